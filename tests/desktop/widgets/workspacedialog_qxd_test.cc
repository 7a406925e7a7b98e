// The workspace dialog against the built qxd, as bob: a new workspace gets
// a name the server does not hold and the home root; editing ws1 shows the
// server's root and options with nothing changed.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "desktop/obj/client.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/widgets/workspacedialog.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

class WorkspaceDialogAgainstQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
    QxOptions o;
    o.input = "User: bob\nEmail: bob@example.com\nFullName: Bob\n";
    ASSERT_EQ(Qx({"user", "-f", "-i"}, o).status, 0);
  }
  void TearDown() override {
    EXPECT_TRUE(seen.isEmpty()) << seen.join(" | ").toStdString();
    dialog.reset();
    ShellWorkspaceOnQxdTest::TearDown();
  }
  // bob's workspace on this server, in client.
  void openAsBob(const QString& client) {
    Op::Configuration c = Config(client);
    c.setUser("bob");
    const Shell::WorkspaceScopeName scope(c);
    ASSERT_TRUE(scope);
    ws.reset(new Shell::Workspace(scope, nullptr));
    ASSERT_EQ(ws->init(c, false), Op::CCS_Ok);
    ASSERT_TRUE(ws->context()->wait(20000));
  }
  // Any box that opens is noted and closed, so no exec() waits forever.
  GuiTest::ModalWatch boxes{[this](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) seen << box->text();
    GuiTest::PressKey(Qt::Key_Escape)(w);
  }};
  QStringList seen;
  QLineEdit* edit(const char* name) const { return dialog->findChild<QLineEdit*>(QLatin1String(name)); }

  std::unique_ptr<WorkspaceDialog> dialog;
};

TEST_F(WorkspaceDialogAgainstQxdTest, ANewWorkspaceGetsAFreeNameAndTheHomeRoot) {
  openAsBob(QString());
  dialog.reset(new WorkspaceDialog(ws->stash(), ws.get(), WorkspaceDialog::New_Workspace, nullptr));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !edit("nameEdit")->text().isEmpty(); }, 20000)) << seen.join("|").toStdString();
  const QString name = edit("nameEdit")->text();
  EXPECT_TRUE(name.startsWith("bob_")) << name.toStdString();
  EXPECT_EQ(edit("rootEdit")->text(), QDir::toNativeSeparators(QDir::homePath()) + "/Vostrell/" + name);
  EXPECT_EQ(edit("ownerEdit")->text(), "bob");
  EXPECT_TRUE(dialog->button(QDialogButtonBox::Ok)->isEnabled());
  // Nothing was saved: the server still holds ws1 only.
  const QxResult clients = Qx({"clients"});
  ASSERT_EQ(clients.status, 0);
  EXPECT_EQ(clients.out.find(name.toStdString()), std::string::npos) << clients.out;
  EXPECT_NE(clients.out.find("ws1"), std::string::npos) << clients.out;
}

TEST_F(WorkspaceDialogAgainstQxdTest, EditingWs1ShowsTheServersSpecUnchanged) {
  openAsBob(QString());
  auto client = Ptr<Obj::Client>(qobject_cast<Obj::Client*>(ws->stash()->formForID(Obj::CLIENT, "ws1").get()));
  ASSERT_TRUE(client);
  dialog.reset(new WorkspaceDialog(ws->stash(), ws.get(), WorkspaceDialog::Edit_Workspace, nullptr, client));
  QSignalSpy complete(dialog.get(), &WorkspaceDialog::initComplete);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return complete.count() == 1; }, 20000)) << seen.join("|").toStdString();
  EXPECT_EQ(edit("nameEdit")->text(), "ws1");
  EXPECT_EQ(edit("rootEdit")->text(), QString::fromStdString(Path("ws1")));
  EXPECT_EQ(edit("ownerEdit")->text(), "alice");
  const QStringList options = client->value("Options").toString().split(' ', Qt::SkipEmptyParts);
  ASSERT_FALSE(options.isEmpty());
  struct Box {
    const char* name;
    const char* word;
  };
  for (const Box& b : {Box{"allwrite", "allwrite"}, Box{"clobber", "clobber"}, Box{"compress", "compress"},
                       Box{"modtime", "modtime"}, Box{"Removedir", "rmdir"}, Box{"lockedCheckbox", "locked"}}) {
    auto* box = dialog->findChild<QCheckBox*>(QLatin1String(b.name));
    ASSERT_TRUE(box) << b.name;
    EXPECT_EQ(box->isChecked(), options.contains(QLatin1String(b.word))) << b.name;
  }
  ws->context()->wait(20000);
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog->button(QDialogButtonBox::Apply)->isEnabled());
}

TEST_F(WorkspaceDialogAgainstQxdTest, SavingANewWorkspaceCreatesItOnceAndAsksAboutAnUnknownOwner) {
  openAsBob(QString());
  QTemporaryDir roots;
  ASSERT_TRUE(roots.isValid());
  // A new dialog with its generated name replaced by name.
  auto open = [&](const QString& name) {
    dialog.reset(new WorkspaceDialog(ws->stash(), ws.get(), WorkspaceDialog::New_Workspace, nullptr));
    EXPECT_TRUE(QxTest::WaitUntil([&] { return !edit("nameEdit")->text().isEmpty(); }, 20000));
    edit("nameEdit")->setText(name);
    edit("rootEdit")->setText(roots.path() + "/" + name);
  };
  open("bobnew");
  QSignalSpy accepted(dialog.get(), &QDialog::accepted);
  dialog->button(QDialogButtonBox::Ok)->click();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return accepted.count() == 1; }, 20000)) << seen.join("|").toStdString();
  const QxResult clients = Qx({"clients"});
  ASSERT_EQ(clients.status, 0);
  EXPECT_NE(clients.out.find("bobnew"), std::string::npos) << clients.out;
  EXPECT_EQ(dialog->clientName(), "bobnew");

  open("bobnew");
  dialog->button(QDialogButtonBox::Ok)->click();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !seen.isEmpty(); }, 20000));
  EXPECT_EQ(seen, QStringList{"Unable to create a workspace named 'bobnew'.\nWorkspace 'bobnew' already exists."});
  seen.clear();

  open("bobnobody");
  edit("ownerEdit")->setText("nobody");
  dialog->button(QDialogButtonBox::Ok)->click();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !seen.isEmpty(); }, 20000));
  EXPECT_EQ(seen.first(), "This user does not exist:\nnobody\n\nContinue with saving workspace?");
  ws->context()->wait(20000);
  QxTest::WaitUntil([&] { return !ws->context()->isBusy(); }, 20000);
  QCoreApplication::processEvents();
  seen.clear();
}

}  // namespace
