// The shell workspace and its scope name against the built qxd: the one
// "info" an unknown port costs, init of a real workspace, and switches to
// another workspace and to one the server does not have; a failed check as
// init's answer, and a stopped server's deadline.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <regex>
#include <signal.h>

#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/eventwait.h"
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
  EXPECT_EQ(ws->init(Config("nows"), false), Op::CCS_NoSuchClient);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(ws->lastCheckStatus(), Op::CCS_NoSuchClient);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return ws->configuration().client().isEmpty(); }));
  EXPECT_EQ(ws->stash()->configuration().client(), "");
}

// A check that fails is what init answers, in the interactive program as
// from the command line: a refused password (the prompt declined) and a
// server that has stopped answering, whose check ends at its deadline.
TEST_F(ShellWorkspaceAgainstQxdTest, AFailedCheckIsWhatInitAnswers) {
  EnvGuard env({"QXTICKETS", "QXPASSWD"});
  // The desktop's own tickets, apart from qxrun's.
  setenv("QXTICKETS", (scratch + "/desktop-tickets").c_str(), 1);
  unsetenv("QXPASSWD");
  constexpr int kLimitMs = 2000;
  Op::SetServerWaitLimitMsForTesting(kLimitMs);
  struct Case {
    const char* what;
    Platform::AppKey program;
    bool stopped;  // else alice has a password and no ticket
    Op::CheckConnectionStatus status;
    QStringList dialogs;
  } cases[] = {
      {"a declined password prompt", Platform::QXSandboxConfigAppKey, false, Op::CCS_InvalidPassword,
       {"Vostrell Password Required"}},
      {"a declined password prompt, command line", Platform::QXVCommandLineAppKey, false,
       Op::CCS_InvalidPassword, {"Vostrell Password Required"}},
      {"a stopped server", Platform::QXSandboxConfigAppKey, true, Op::CCS_TimedOut, {}},
  };
  QxResult set = Qx({"passwd"}, As("alice", "Abcdefg1\nAbcdefg1\n"));
  ASSERT_EQ(set.status, 0) << set.err;
  const Shell::WorkspaceScopeName scope(Config());
  ASSERT_TRUE(scope);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Platform::SetApplication(c.program);
    QStringList dialogs;
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      dialogs << modal->windowTitle();
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      else
        modal->close();
    });
    ws.reset(new Shell::Workspace(scope, nullptr));
    if (c.stopped) {
      ASSERT_EQ(kill(ServerPid(), SIGSTOP), 0);
    }
    QElapsedTimer clock;
    clock.start();
    const Op::CheckConnectionStatus status = ws->init(Config(), false);
    const qint64 elapsed = clock.elapsed();
    if (c.stopped) kill(ServerPid(), SIGCONT);
    EXPECT_EQ(status, c.status) << Op::CheckConnectionStatusToString(status).toStdString();
    EXPECT_EQ(ws->lastCheckStatus(), c.status);
    EXPECT_FALSE(ws->isValid());
    EXPECT_EQ(dialogs, c.dialogs);
    if (c.stopped) {
      EXPECT_LT(elapsed, kLimitMs + 3000);
    }
    ws->context()->shutdown(20000);
    ws.reset();
  }
  Op::SetServerWaitLimitMsForTesting(0);
}

// The scope name of a port nobody has seen yet asks the server; one that
// has stopped answering costs the check's deadline, one box naming the
// server, and no name.
TEST_F(ShellWorkspaceAgainstQxdTest, TheScopeNameOfAStoppedServerEndsAtTheDeadline) {
  constexpr int kLimitMs = 2000;
  Op::SetServerWaitLimitMsForTesting(kLimitMs);
  QStringList boxes;
  GuiTest::ModalWatch watch([&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) boxes << box->text().trimmed();
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  });
  ASSERT_EQ(kill(ServerPid(), SIGSTOP), 0);
  // A wait without end is let go by the server coming back.
  bool gaveUp = false;
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [&] {
    gaveUp = true;
    kill(ServerPid(), SIGCONT);
  });
  giveUp.start(20000);
  QElapsedTimer clock;
  clock.start();
  const Shell::WorkspaceScopeName scope(Config());
  const qint64 elapsed = clock.elapsed();
  giveUp.stop();
  kill(ServerPid(), SIGCONT);
  Op::SetServerWaitLimitMsForTesting(0);
  EXPECT_FALSE(gaveUp) << "the check waited for the server to come back";
  EXPECT_FALSE(scope);
  EXPECT_GE(elapsed, kLimitMs);
  EXPECT_LT(elapsed, kLimitMs + 3000);
  EXPECT_EQ(boxes, QStringList("The server " + QString::fromStdString(port) + " did not answer within 2 seconds."));
  // Answering again, the port gets its name.
  EXPECT_TRUE(Shell::WorkspaceScopeName(Config()));
}

}  // namespace
