// The panes that fetch, against the built qxd holding change 1 by alice
// from the workspace ws ("first", adding //depot/a.c): the submitted-change
// pane fetches the change, the revision pane fetches //depot/a.c#1 (before
// the change's description makes it known), and the
// folder history pane shows the change as a range of //depot. ctest runs
// each test in a process of its own, so one test holds the checks.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <memory>

#include "desktop/gui/panes/folderdetailspane.h"
#include "desktop/gui/panes/formdetailspane.h"
#include "desktop/gui/panes/revdetailspane.h"
#include "desktop/obj/change.h"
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

const int kWaitMs = 20000;

class PanesOnQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  PanesOnQxdTest() : ShellWorkspaceOnQxdTest(Platform::QXVAppKey) {}
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    QxOptions o;
    o.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    WriteFile("ws/a.c", "one\n");
    ASSERT_EQ(Qx({"add", "a.c"}).status, 0);
    QxResult r = Qx({"submit", "-d", "first"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  void TearDown() override {
    tabs.reset();
    ShellWorkspaceOnQxdTest::TearDown();
  }
  template <class P>
  P* add(Obj::ObjectType type) {
    auto* pane = new P(tabs.get());
    pane->init(ws.get(), type);
    tabs->addTab(pane, QStringLiteral("Pane"));
    tabs->setCurrentWidget(pane);
    return pane;
  }

  std::unique_ptr<QTabWidget> tabs;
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

  auto text = [](QWidget* pane, const char* name) {
    auto* field = pane->findChild<QLineEdit*>(name);
    return field ? field->text() : QString("(no %1)").arg(name);
  };
  auto* revision = add<RevDetailsPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> rev = stash->createFileRevision("//depot/a.c#1");
  ASSERT_TRUE(rev);
  ASSERT_FALSE(RevDetailsPane::isValidEnough(rev)) << "nothing is known of it yet";
  revision->handleObjectChanged(rev.get());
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
  folder->handleFilterChanged("//depot/...");
  folder->handleObjectChanged(form.get());
  EXPECT_EQ(text(folder, "folder"), "//depot/...@1");
  EXPECT_EQ(text(folder, "submittedBy"), "alice");
}

}  // namespace
