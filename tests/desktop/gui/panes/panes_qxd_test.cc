// The panes that fetch, against the built qxd holding change 1 by alice
// from the workspace ws ("first", adding //depot/a.c): the submitted-change
// pane fetches the change, the revision pane fetches //depot/a.c#1 (before
// the change's description makes it known), and the
// folder history pane shows the change as a range of //depot. A second
// server adds change 2 of four files, labels //depot/a.c#2 "rel1" and has
// bob edit a.c in ws2: the labels, files and checked-out-by panes show
// them. ctest runs each test in a process of its own, so each test holds
// the checks of its server.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <memory>

#include "desktop/gui/codetextedit.h"
#include "desktop/gui/panes/checkedoutbypane.h"
#include "desktop/gui/panes/folderdetailspane.h"
#include "desktop/gui/panes/folderfilespane.h"
#include "desktop/gui/panes/revlabelspane.h"
#include "desktop/gui/panes/formdetailspane.h"
#include "desktop/gui/panes/revdetailspane.h"
#include "desktop/obj/change.h"
#include "desktop/obj/checkedoutbymodel.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/op/operation.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/connectionmap.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

// Drives the detail panes against a running server: SetUp submits change 1 by command line, then a
// test connects a workspace, adds panes to a shared tab widget and hands them objects from the
// workspace's stash. Answers come in asynchronously, so a test passes the object, waits until a
// field or model fills, and then compares texts. The workspace must be open before a pane is
// added, because add() passes it to the pane's init. The first test connects by hand; the second
// uses Open(), which also records the scheduled commands.
const int kWaitMs = 20000;

class PanesOnQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  PanesOnQxdTest() : ShellWorkspaceOnQxdTest(Platform::QXVAppKey) {}
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function. Without this check the
    // commands below would run on a half-made fixture.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws"));
    WriteFile("ws/a.c", "one\n");
    ASSERT_EQ(Qx({"add", "a.c"}).status, 0);
    QxResult r = Qx({"submit", "-d", "first"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  void TearDown() override {
    // The panes were given a pointer to the workspace, so they are destroyed before the base class
    // tears down.
    tabs.reset();
    ShellWorkspaceOnQxdTest::TearDown();
  }
  // The pane is a child of the tab widget, which owns it: the returned pointer is good until tabs
  // is reset. Both tabs and ws must be set before the call.
  template <class P>
  P* add(Obj::ObjectType type) {
    auto* pane = new P(tabs.get());
    pane->init(ws.get(), type);
    tabs->addTab(pane, QStringLiteral("Pane"));
    // The newest pane comes to the front, which puts the earlier ones behind it. The tests
    // therefore finish with one pane before they add the next.
    tabs->setCurrentWidget(pane);
    return pane;
  }

  // alice's workspace ws on this server, its tab widget shown, and every
  // command line its context schedules noted.
  Obj::Stash* Open() {
    Op::Configuration c;
    c.setPort(QString::fromStdString(port));
    c.setUser("alice");
    c.setClient("ws");
    const Shell::WorkspaceScopeName scope(c);
    EXPECT_TRUE(scope);
    ws.reset(new Shell::Workspace(scope, nullptr));
    EXPECT_EQ(ws->init(c, false), Op::CCS_Ok);
    EXPECT_TRUE(ws->context()->wait(kWaitMs));
    // Connected after the wait, so what the context ran while the workspace opened is not in sent.
    // An entry is the command and its arguments joined by spaces, as in "labels ...
    // //depot/a.c#2,#2".
    QObject::connect(ws->context(), &Op::Context::schedulingOperation, [this](const Op::Operation& op) {
      sent << (QStringList(op.command()) + op.args()).join(' ');
    });
    tabs = std::make_unique<QTabWidget>();
    // A child widget is visible only if its ancestors are, so the wait on isVisible() in the files
    // check needs the tab widget shown.
    tabs->show();
    return ws->stash();
  }
  // The assertion leaves just this helper: after a failing command the test itself goes on, with
  // the command's name and output reported. The command must not be empty, since its first word is
  // read for the message.
  void Ok(const std::vector<std::string>& command, QxOptions o = QxOptions()) {
    QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.err << r.out;
  }

  std::unique_ptr<QTabWidget> tabs;
  QStringList sent;
};

TEST_F(PanesOnQxdTest, ThePanesFetchTheChangeAndTheRevision) {
  Op::Configuration c;
  c.setPort(QString::fromStdString(port));
  c.setUser("alice");
  c.setClient("ws");
  const Shell::WorkspaceScopeName scope(c);
  ASSERT_TRUE(scope);
  ws.reset(new Shell::Workspace(scope, nullptr));
  ASSERT_EQ(ws->init(c, false), Op::CCS_Ok);
  ASSERT_TRUE(ws->context()->wait(kWaitMs));
  Obj::Stash* stash = ws->stash();
  tabs = std::make_unique<QTabWidget>();
  tabs->show();

  // A missing field gives "(no rev)" instead of a null dereference. As that text is not empty, a
  // wait for the field ends at once and the comparison after it fails with the name.
  auto text = [](QWidget* pane, const char* name) {
    auto* field = pane->findChild<QLineEdit*>(name);
    return field ? field->text() : QString("(no %1)").arg(name);
  };
  auto* revision = add<RevDetailsPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> rev = stash->createFileRevision("//depot/a.c#1");
  ASSERT_TRUE(rev);
  // Gives the wait below its meaning: with a revision already known, the fields could fill without
  // a fetch.
  ASSERT_FALSE(RevDetailsPane::isValidEnough(rev)) << "nothing is known of it yet";
  revision->handleObjectChanged(rev.get());
  // Only this field is waited for. The others are read right after it, so the test relies on the
  // pane filling its fields in one go.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !text(revision, "rev").isEmpty(); }, kWaitMs));
  EXPECT_EQ(text(revision, "rev"), "//depot/a.c#1");
  EXPECT_EQ(text(revision, "action"), "add");
  EXPECT_EQ(text(revision, "submittedBy"), "alice");
  EXPECT_EQ(text(revision, "workspace"), "ws");
  EXPECT_EQ(revision->findChild<QTextEdit*>("mDesc")->toPlainText().trimmed(), "first");

  auto* submitted = add<SubmittedDetailsPane>(Obj::CHANGE);
  Ptr<Obj::Form> form = stash->formForID(Obj::CHANGE, "1");
  ASSERT_TRUE(form);
  submitted->handleObjectChanged(form.get());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !text(submitted, "submittedBy").isEmpty(); }, kWaitMs));
  EXPECT_EQ(text(submitted, "workspace"), "ws");
  EXPECT_EQ(text(submitted, "submittedBy"), "alice");
  EXPECT_EQ(submitted->findChild<QLabel*>("change")->text(), "<a href=\"1\">1</a>");
  EXPECT_FALSE(text(submitted, "date").isEmpty());
  EXPECT_EQ(submitted->findChild<QTextEdit*>("desc")->toPlainText().trimmed(), "first");
  EXPECT_EQ(text(submitted, "accessType"), "public");

  auto* folder = add<FolderDetailsPane>(Obj::CHANGE);
  // The folder text is the filter and the change put together: "//depot/..." and change 1 give
  // "//depot/...@1". No wait follows, as the submitted-change pane has already had the change
  // fetched.
  folder->handleFilterChanged("//depot/...");
  folder->handleObjectChanged(form.get());
  EXPECT_EQ(text(folder, "folder"), "//depot/...@1");
  EXPECT_EQ(text(folder, "submittedBy"), "alice");
}

TEST_F(PanesOnQxdTest, TheLabelsFilesAndOpenersOfARevision) {
  // Change 2: a.c edited, three files added.
  Ok({"edit", "a.c"});
  WriteFile("ws/a.c", "two\n");
  // With a.c these make four files in change 2, one more than the limit of 3 set on the stash
  // below.
  for (const char* f : {"b.c", "c.c", "d.c"}) WriteFile(std::string("ws/") + f, "new\n");
  Ok({"add", "b.c", "c.c", "d.c"});
  Ok({"submit", "-d", "second"});
  QxOptions l;
  l.input = "Label: rel1\nOwner: alice\nView:\n\t//depot/...\n";
  Ok({"label", "-i"}, l);
  // Tags the second revision of a.c alone, so rel1 is the one label the pane can list for it.
  Ok({"labelsync", "-l", "rel1", "//depot/a.c#2"});
  QxOptions b;
  b.user = "bob";
  b.client = "ws2";
  // Bob works in a directory of his own, which keeps his synced files apart from alice's in ws.
  b.dir = "ws2";
  b.input = "Client: ws2\nOwner: bob\nRoot: " + Path("ws2") + "\nView:\n\t//depot/... //ws2/...\n";
  Ok({"client", "-i"}, b);
  // The same options serve the next two commands, which must not be handed the client form as
  // input.
  b.input.clear();
  Ok({"sync"}, b);
  Ok({"edit", "a.c"}, b);

  Obj::Stash* stash = Open();
  ASSERT_TRUE(stash);
  // Four files against a limit of 3 make the files pane use its plain text view rather than its
  // list.
  stash->setMaxChangelistFileCount(3);

  auto* labels = add<RevLabelsPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> rev = stash->createFileRevision("//depot/a.c#2");
  ASSERT_TRUE(rev);
  labels->handleObjectChanged(rev.get());
  // A row without a form adds no name, so the list stays empty, and the wait below goes on, until
  // a real label is there.
  auto labelNames = [labels] {
    QStringList out;
    for (int r = 0; r < labels->model()->rowCount(); ++r)
      if (Ptr<Obj::Form> f = labels->model()->formForRow(r)) out << f->name();
    return out;
  };
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !labels->isFetching() && !labelNames().isEmpty(); }, kWaitMs));
  EXPECT_EQ(labelNames(), QStringList{"rel1"});
  QStringList queries;
  // The space after the word matters: "labelsync" also begins with "labels".
  for (const QString& line : sent)
    if (line.startsWith("labels ")) queries << line;
  ASSERT_EQ(queries.size(), 1) << queries.join('\n').toStdString();
  // The range starts and ends at revision 2, so labels that hold another revision of the file are
  // not asked for.
  EXPECT_TRUE(queries[0].endsWith(" //depot/a.c#2,#2")) << queries[0].toStdString();

  auto* files = add<FolderFilesPane>(Obj::CHANGE);
  Ptr<Obj::Form> two = stash->formForID(Obj::CHANGE, "2");
  ASSERT_TRUE(two);
  files->handleObjectChanged(two.get());
  auto* plain = files->findChild<CodeTextEdit*>("mOverLimitView");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return plain->isVisible(); }, kWaitMs));
  // Splitting at line ends checks the order too, and that no line break follows the last path: one
  // would add an empty fifth entry.
  EXPECT_EQ(plain->toPlainText().split('\n'),
            QStringList({"//depot/a.c#2", "//depot/b.c#1", "//depot/c.c#1", "//depot/d.c#1"}));

  auto* openers = add<CheckedOutByPane>(Obj::FILE);
  Ptr<Obj::File> file = stash->createFile("//depot/a.c");
  ASSERT_TRUE(file);
  // The list that selects a file has its state; here it is asked for.
  file->validate(stash, 0, true);
  openers->handleObjectChanged(file.get());
  Obj::CheckedOutByModel* m = openers->model();
  // One row is expected, bob's: alice's own edit of a.c ended when change 2 was submitted.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return m->rowCount() == 1; }, kWaitMs));
  using Column = Obj::CheckedOutByModel::Column;
  EXPECT_EQ(m->data(m->index(0, Column::UserColumn), Qt::DisplayRole).toString(), "bob");
  EXPECT_EQ(m->data(m->index(0, Column::ActionColumn), Qt::DisplayRole).toString(), "edit");
  EXPECT_EQ(m->data(m->index(0, Column::WorkspaceColumn), Qt::DisplayRole).toString(), "ws2");
}

}  // namespace
