// The folder view's commands against the built qxd: ws1's //depot/main at
// its first change compared with the workspace folder through the diff
// engine, and "syncRevision" on the revision cell of a.c#1 brings ws1 back
// to that revision.

#include <gtest/gtest.h>

#include <QAction>

#include "desktop/gui/commandids.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

// Starts the run once the sides are verified, as the diff's owner does.
class RunningContext : public DiffContext {
 public:
  void verificationDone() override {
    // On success the count stays at zero until done() reports the finished run. A failed
    // verification starts no run, so it is counted here; the test's wait then ends at once and the
    // status check prints the hint instead of timing out.
    if (agent->status()->statusCode() == Obj::Diff::ERROR_NONE) agent->start();
    else ++dones;
  }
  void done() override { ++dones; }
  DiffAgent* agent = nullptr;
  int dones = 0;
};

class FolderViewCommandsOnQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // before its setup is used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
    WriteFile("ws1/main/a.c", "first\n");
    WriteFile("ws1/main/b.c", "b\n");
    Ok({"add", "main/a.c", "main/b.c"});
    Ok({"submit", "-d", "first"});
    // a.c gets a second revision while b.c keeps its first, so the workspace ends at a.c#2 and
    // b.c#1.
    Ok({"edit", "main/a.c"});
    WriteFile("ws1/main/a.c", "second\n");
    Ok({"submit", "-d", "second"});
    ws.reset(new Shell::Workspace(Shell::WorkspaceScopeName(Config("ws1")), nullptr));
    ASSERT_EQ(ws->init(Config("ws1"), false), Op::CCS_Ok);
  }
  void TearDown() override {
    // Null when the test stopped before building the view, which delete accepts.
    delete view;
    if (agent) {
      if (ws && ws->context()) ws->context()->wait(20000);
      agent->deleteLater();
      // deleteLater only posts an event, so it is delivered here to destroy the agent before the
      // base class tears down.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ShellWorkspaceOnQxdTest::TearDown();
  }
  // A failed ASSERT leaves only this helper: SetUp goes on to its next command, but gtest then
  // skips the test body.
  void Ok(const std::vector<std::string>& command) {
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.err << r.out;
  }
  // Returns the raw tagged output, in which callers look for text such as "haveRev 1". That would
  // match revision 10 too, but no file here goes past 2.
  std::string HaveOf(const std::string& path) {
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    o.tagged = true;
    return Qx({"fstat", "-T", "haveRev", path}, o).out;
  }

  RunningContext context;
  DiffAgent* agent = nullptr;
  FolderView* view = nullptr;
};

TEST_F(FolderViewCommandsOnQxdTest, SyncRevisionBringsTheWorkspaceToTheCellsRevision) {
  ASSERT_NE(HaveOf("//depot/main/a.c").find("haveRev 2"), std::string::npos) << HaveOf("//depot/main/a.c");
  Obj::Stash* stash = ws->stash();
  agent = new DiffAgent(stash);
  agent->mContext = &context;
  // Must be set before startVerification, because verificationDone() dereferences it.
  context.agent = agent;
  Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(stash));
  depot->setPath("//depot/main");
  depot->mLimit = Op::FileSpecLimit(Op::ChangeLimit, QStringLiteral("1"), Op::OperatorNone);
  depot->setMatchesDirectory(true);
  Ptr<Obj::Object> folder(stash->createDirectory(QString::fromStdString(Path("ws1")) + "/main"));
  agent->startVerification({Ptr<Obj::Object>(depot), folder});
  ASSERT_TRUE(QxTest::WaitUntil([&] { return context.dones > 0; }, 60000));
  ASSERT_EQ(agent->status()->statusCode(), Obj::Diff::ERROR_NONE) << agent->status()->statusHint().toStdString();
  ASSERT_TRUE(agent->mRootRow);
  view = new FolderView(ws.get(), nullptr, 2);
  const QList<Ptr<Obj::DiffQuery>> queries = agent->queryList();
  ASSERT_EQ(queries.size(), 2);
  for (int k = 0; k < 2; ++k) view->addPane(queries[k], k, queries[k]->mPath.unescaped());
  FolderRow* root = agent->mRootRow;
  // Cleared before the view gets the tree, since TearDown deletes the view first and the agent
  // after it.
  agent->mOwnsRootRow = false;
  view->startLoading(root, false);
  view->expandAll();

  FolderRow* a = nullptr;
  for (SwooshRow* s = root->nextRow(0, 0, -1); s; s = s->nextRow(0, 0, -1))
    if (s->name == "a.c") a = static_cast<FolderRow*>(s);
  ASSERT_TRUE(a) << root->rdump(true, 0).toStdString();
  // The order of the queries is not assumed: if the first one matches local files, the depot side
  // is pane 1, otherwise pane 0.
  const int depotPane = queries[0]->matchesLocal() ? 1 : 0;
  ASSERT_EQ(a->getRevision(depotPane), "1") << root->rdump(true, 0).toStdString();
  view->togglePaneSelection(depotPane, a);
  const FolderView::SelState s = view->calcSelState();
  EXPECT_EQ(s.mCellCount, 1);
  EXPECT_EQ(s.mType, FolderView::SelState::REV_MENU);
  QAction action(nullptr);
  // A new QAction starts enabled, so the check below shows that doCustomize leaves it so.
  view->doCustomize(CMD_FILEREVISION_SYNC, &action, 1, 1);
  EXPECT_TRUE(action.isEnabled());

  view->doAction(CMD_FILEREVISION_SYNC);
  EXPECT_TRUE(QxTest::WaitUntil([&] { return HaveOf("//depot/main/a.c").find("haveRev 1") != std::string::npos; },
                                60000))
      << HaveOf("//depot/main/a.c");
  // The file's content is polled separately from the have revision, as the two are read from
  // different places.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return ReadFile("ws1/main/a.c") == "first\n"; }, 20000))
      << ReadFile("ws1/main/a.c");
  // Only the revision asked for: b.c stays where it was.
  EXPECT_NE(HaveOf("//depot/main/b.c").find("haveRev 1"), std::string::npos);
}

}  // namespace
