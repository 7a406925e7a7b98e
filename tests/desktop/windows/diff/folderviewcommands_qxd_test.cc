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
#include "tests/desktop/windows/diff/testutil_diffqxd.h"

namespace {

class FolderViewCommandsOnQxdTest : public FolderCompareOnQxdTest {
 protected:
  void SetUp() override {
    FolderCompareOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
    WriteFile("ws1/main/a.c", "first\n");
    WriteFile("ws1/main/b.c", "b\n");
    Ok({"add", "main/a.c", "main/b.c"});
    Ok({"submit", "-d", "first"});
    Ok({"edit", "main/a.c"});
    WriteFile("ws1/main/a.c", "second\n");
    Ok({"submit", "-d", "second"});
    ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  }
  std::string HaveOf(const std::string& path) {
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    o.tagged = true;
    return Qx({"fstat", "-T", "haveRev", path}, o).out;
  }
};

TEST_F(FolderViewCommandsOnQxdTest, SyncRevisionBringsTheWorkspaceToTheCellsRevision) {
  ASSERT_NE(HaveOf("//depot/main/a.c").find("haveRev 2"), std::string::npos) << HaveOf("//depot/main/a.c");
  ASSERT_NO_FATAL_FAILURE(
      Compare("//depot/main", Op::FileSpecLimit(Op::ChangeLimit, QStringLiteral("1"), Op::OperatorNone)));
  view->startLoading(root, false);
  view->expandAll();

  FolderRow* a = nullptr;
  for (SwooshRow* s = root->nextRow(0, 0, -1); s; s = s->nextRow(0, 0, -1))
    if (s->name == "a.c") a = static_cast<FolderRow*>(s);
  ASSERT_TRUE(a) << root->rdump(true, 0).toStdString();
  const int depotPane = queries[0]->matchesLocal() ? 1 : 0;
  ASSERT_EQ(a->getRevision(depotPane), "1") << root->rdump(true, 0).toStdString();
  view->togglePaneSelection(depotPane, a);
  const FolderView::SelState s = view->calcSelState();
  EXPECT_EQ(s.mCellCount, 1);
  EXPECT_EQ(s.mType, FolderView::SelState::REV_MENU);
  QAction action(nullptr);
  view->doCustomize(CMD_FILEREVISION_SYNC, &action, 1, 1);
  EXPECT_TRUE(action.isEnabled());

  view->doAction(CMD_FILEREVISION_SYNC);
  EXPECT_TRUE(QxTest::WaitUntil([&] { return HaveOf("//depot/main/a.c").find("haveRev 1") != std::string::npos; },
                                60000))
      << HaveOf("//depot/main/a.c");
  EXPECT_TRUE(QxTest::WaitUntil([&] { return ReadFile("ws1/main/a.c") == "first\n"; }, 20000))
      << ReadFile("ws1/main/a.c");
  // Only the revision asked for: b.c stays where it was.
  EXPECT_NE(HaveOf("//depot/main/b.c").find("haveRev 1"), std::string::npos);
}

}  // namespace
