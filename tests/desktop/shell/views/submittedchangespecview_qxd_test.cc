// The submitted-change list against the built qxd: two changes of a list
// filtered to one file, whose neighbour's name begins with it, diff exactly
// that file's two revisions once the changes have read their file lists.

#include <gtest/gtest.h>

#include <memory>

#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/changelistmodel.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/shell/views/submittedchangespecview.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_specmodels.h"
#include "tests/desktop/gui/testutil_workspaceqxd.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

namespace {

// Records the revisions a command carries as "path#rev".
class RevisionHandler : public Gui::CommandHandler {
 public:
  // The list belongs to the test; the handler appends one entry per run, so the list's size is the
  // number of times the command ran.
  explicit RevisionHandler(QList<QStringList>* runs) : runs(runs) {}
  bool handle(const Gui::Command& command, Gui::Workspace*, const QVariant&) override {
    QStringList revisions;
    for (const Ptr<Obj::Object>& o : command.getObjects()) {
      // An object that isn't a file revision, such as a change passed through unconverted, is
      // recorded as "other" and so can't match an expected path.
      auto* r = qobject_cast<Obj::FileRevision*>(o.get());
      revisions << (r ? r->depotPath() + '#' + QString::number(r->revision()) : QStringLiteral("other"));
    }
    *runs << revisions;
    return true;
  }
  QList<QStringList>* runs;
};

class SubmittedChangeSpecViewAgainstQxdTest : public WorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    WorkspaceOnQxdTest::SetUp();
    // A fatal assertion in the base's SetUp returns from that function alone, so this one has to
    // stop itself before using the server.
    if (HasFatalFailure()) return;
    ASSERT_FALSE(port.empty());
    QxOptions w;
    w.client = w.dir = "ws1";
    QxOptions o = w;
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    // Changes 1 to 12; 7 adds a/foo.c and a/foo.cc, 12 edits both.
    for (int i = 1; i <= 12; ++i) {
      // Every turn submits exactly once, so i is also the change's number. The filler changes keep
      // the two interesting ones apart at 7 and 12, numbers whose order as text ("12" before "7")
      // differs from their order by value.
      if (i == 7) {
        WriteFile("ws1/a/foo.c", "one\n");
        WriteFile("ws1/a/foo.cc", "one\n");
        ASSERT_EQ(Qx({"add", "a/foo.c", "a/foo.cc"}, w).status, 0);
      } else if (i == 12) {
        // Submitting this edit makes revision 2 of both files, so each of the two changes holds
        // one revision of the file and one of its neighbour.
        ASSERT_EQ(Qx({"edit", "a/foo.c", "a/foo.cc"}, w).status, 0);
        WriteFile("ws1/a/foo.c", "two\n");
        WriteFile("ws1/a/foo.cc", "two\n");
      } else {
        const std::string name = "b/f" + std::to_string(i) + ".c";
        WriteFile("ws1/" + name, "x\n");
        ASSERT_EQ(Qx({"add", name}, w).status, 0);
      }
      ASSERT_EQ(Qx({"submit", "-d", "change " + std::to_string(i)}, w).status, 0);
    }
    UsePrefs();
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
    HandStashTo(QStringLiteral("0790Clients"));
  }
  // The view goes before the model its proxy was made over, and both go before the base's
  // TearDown, since they were set up with its workspace and list.
  void TearDown() override {
    view.reset();
    model.reset();
    WorkspaceOnQxdTest::TearDown();
  }

  std::unique_ptr<Obj::ChangeListModel> model;
  std::unique_ptr<Shell::SubmittedChangeSpecView> view;
};

TEST_F(SubmittedChangeSpecViewAgainstQxdTest, DiffingTwoChangesFilteredToAFileTakesOnlyThatFile) {
  QList<QStringList> runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_DIFF, new RevisionHandler(&runs));
  model.reset(new Obj::ChangeListModel(list));
  model->setRootItem(new Obj::Testing::SpecItem(list));
  // foo.c is a leading part of foo.cc, so a match by prefix would let the neighbour's revisions
  // in.
  model->filter()->setPath(Op::QXPath::FromUnescapedPath("//depot/a/foo.c"));
  view.reset(new Shell::SubmittedChangeSpecView);
  view->setObjectName("changes");
  view->init(workspace.get());
  view->setModel(view->createProxy(model.get()));
  view->configureDefaultColumns();
  // Gives null when the form is missing or isn't a change; the assertion below stops the test on
  // that before either pointer is used.
  auto change = [&](const char* number) {
    Ptr<Obj::Form> form = list->formForID(Obj::CHANGE, number);
    return Ptr<Obj::Change>(qobject_cast<Obj::Change*>(form.get()));
  };
  Ptr<Obj::Change> c12 = change("12");
  Ptr<Obj::Change> c7 = change("7");
  ASSERT_TRUE(c12 && c7);
  // The higher change is passed first, so the ascending order expected below can't simply be the
  // order of the arguments.
  EXPECT_TRUE(view->launchChangeCommand({Ptr<Obj::Object>(c12.get()), Ptr<Obj::Object>(c7.get())}, CMD_DIFF,
                                        QVariant()));
  // The file lists come from a running server, so the diff may run well after
  // launchChangeCommand() has returned true.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !runs.isEmpty(); }, 20000));
  ASSERT_EQ(runs.size(), 1);
  // Change 7 added the file as #1 and change 12 made #2. Full depot paths are compared, so a
  // revision of foo.cc would show up here.
  EXPECT_EQ(runs[0], QStringList({"//depot/a/foo.c#1", "//depot/a/foo.c#2"}));
  // Both changes hold the neighbour too.
  EXPECT_EQ(c7->value("Files").toStringList(), QStringList({"//depot/a/foo.c#1", "//depot/a/foo.cc#1"}));
}

}  // namespace
