// The shell workspace and its scope name against the built qxd: the one
// "info" an unknown port costs, init of a real workspace, and switches to
// another workspace and to one the server does not have.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDomDocument>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>
#include <regex>

#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/appprefs.h"
#include "desktop/shell/connectionmap.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

class ShellWorkspaceAgainstQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"ws1", "ws2"}) ASSERT_TRUE(MakeClient(name)) << name;
  }
  void TearDown() override {
    ShellWorkspaceOnQxdTest::TearDown();
  }
  int InfosLogged() {
    const std::string log = ReadFile("qxd.log");
    int n = 0;
    for (size_t at = log.find("user-info"); at != std::string::npos; at = log.find("user-info", at + 1)) ++n;
    return n;
  }
  int MapElements() const {
    QFile f(settings.filePath(Shell::CONNECTIONMAPFILENAME));
    QDomDocument doc;
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f)) return -1;
    return doc.elementsByTagName("ConnectionMap").size();
  }
  void Open() {
    const Shell::WorkspaceScopeName scope(Config());
    ASSERT_TRUE(scope);
    ws.reset(new Shell::Workspace(scope, nullptr));
    ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
    ASSERT_TRUE(ws->isValid());
    // The first refresh's commands are done: a switch then asks nothing.
    ASSERT_TRUE(ws->context()->wait(20000));
  }

};

TEST_F(ShellWorkspaceAgainstQxdTest, AFreshPortCostsOneInfoAndAKnownOneNone) {
  ASSERT_EQ(QxdMode({"-c", "set server=2"}).status, 0);
  const int before = InfosLogged();
  const Shell::WorkspaceScopeName first(Config());
  EXPECT_EQ(first.name(), "0001Clients");
  EXPECT_TRUE(first.isNewConnection());
  EXPECT_EQ(InfosLogged() - before, 1) << ReadFile("qxd.log");
  const Shell::WorkspaceScopeName second(Config("ws2"));
  EXPECT_EQ(second.name(), "0001Clients");
  EXPECT_FALSE(second.isNewConnection());
  EXPECT_EQ(InfosLogged() - before, 1) << "the sniffer knows the port now";
  EXPECT_EQ(MapElements(), 1);
}

TEST_F(ShellWorkspaceAgainstQxdTest, InitOpensTheWorkspaceAndRecordsTheConnection) {
  Open();
  EXPECT_EQ(ws->configuration().client(), "ws1");
  EXPECT_EQ(ws->lastCheckStatus(), Op::CCS_Ok);
  EXPECT_TRUE(Gui::GetRecentConnections().contains(ws->configuration().serializedString()));
  EXPECT_EQ(Shell::WorkspaceId(ws->configuration()).id(), "alice@" + QByteArray::fromStdString(port) + "/ws1");
}

TEST_F(ShellWorkspaceAgainstQxdTest, SwitchesToAnotherWorkspaceAndNotToOneTheServerLacks) {
  Open();
  QStringList shown;
  GuiTest::ModalWatch watch([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    shown << (box ? box->windowTitle() + ": " + box->text() : QString("?"));
    if (box && box->button(QMessageBox::Ok))
      box->button(QMessageBox::Ok)->click();
    else
      modal->close();
  });
  QSignalSpy changed(ws.get(), &Gui::Workspace::workspaceChanged);
  EXPECT_TRUE(ws->changeWorkspace("ws2", Shell::Workspace::CheckRunningOperations));
  EXPECT_EQ(shown, QStringList());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(ws->configuration().client(), "ws2");
  EXPECT_EQ(ws->context()->configuration().client(), "ws2");

  shown.clear();
  EXPECT_FALSE(ws->changeWorkspace("nows", Shell::Workspace::CheckRunningOperations));
  EXPECT_EQ(shown, QStringList{"Workspace switch error: Switching to workspace \"nows\" failed."});
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(ws->configuration().client(), "ws2");
  EXPECT_EQ(ws->stash()->configuration().client(), "ws2");
}

TEST_F(ShellWorkspaceAgainstQxdTest, AWorkspaceTheServerLacksOpensAsNoClient) {
  const Shell::WorkspaceScopeName scope(Config());
  ws.reset(new Shell::Workspace(scope, nullptr));
  // The check explains the missing workspace to the user.
  int boxes = 0;
  GuiTest::ModalWatch watch([&](QWidget* modal) {
    ++boxes;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  });
  EXPECT_EQ(ws->init(Config("nows"), false), Op::CCS_Ok);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(ws->lastCheckStatus(), Op::CCS_NoSuchClient);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return ws->configuration().client().isEmpty(); }));
  EXPECT_EQ(ws->stash()->configuration().client(), "");
}

}  // namespace
