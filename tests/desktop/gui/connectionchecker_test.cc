// The connection checker: what ShowError explains for each status, the
// prompter it takes back, and checks against the built qxd answered as a
// user would, from timers: the depth its fields allow, a login, a password
// set at a server's demand, and a password change through its dialog.

#include "desktop/gui/connectionchecker.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <cstdlib>

#include "desktop/gui/getpassworddialog.h"
#include "desktop/obj/stash.h"
#include "desktop/op/connectionchecker.h"
#include "desktop/op/context.h"
#include "desktop/op/errorprompter.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/op/testutil_op.h"
#include "tests/e2e/e2etest.h"

namespace {

// The client is empty unless given, which makes a configuration without a workspace.
Op::Configuration Config(const std::string& port, const char* user, const char* client = "") {
  Op::Configuration c;
  c.setPort(QString::fromStdString(port));
  c.setUser(QString::fromLatin1(user));
  c.setClient(QString::fromLatin1(client));
  return c;
}

// Answers every window the check shows: message boxes with OK (their texts
// noted), login prompts with the password, new-password dialogs with the
// new one twice (and the old one where asked), unless the engine's own
// new-password prompts are to be declined.
struct User {
  // Left empty, this makes answer() reject the login prompt.
  QString password;
  QString oldPassword;
  // Left empty, this makes answer() cancel any dialog that asks for a new password.
  QString newPassword;
  bool declineEnginePrompt = false;
  QStringList boxes;     // the texts of the message boxes
  QStringList dialogs;   // the titles of the other windows; "changing: "
                         // before those that change the password themselves
  GuiTest::ModalWatch watch{[this](QWidget* modal) { answer(modal); }};

  // Called by the watch with a modal window. It notes the text or title first and then closes the
  // window, because the code under test waits until the window is answered.
  void answer(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes << box->text();
      box->button(QMessageBox::Ok)->click();
      return;
    }
    // Tells the dialog that changes the password itself from the engine's prompt, which merely
    // asks for one. Their titles can be the same, so the prefix keeps them apart in the list.
    const bool changing = qobject_cast<Gui::ChangePasswordDialog*>(modal) != nullptr;
    dialogs << (changing ? QStringLiteral("changing: ") : QString()) + modal->windowTitle();
    auto* dialog = qobject_cast<QDialog*>(modal);
    // The kind of window is told by its field names. findChild() matches the whole name, so
    // "password" does not find "newPassword".
    if (auto* field = modal->findChild<QLineEdit*>(QStringLiteral("password"))) {
      field->setText(password);
    } else if (auto* fresh = modal->findChild<QLineEdit*>(QStringLiteral("newPassword"))) {
      // Declining applies to the engine's prompt alone; a ChangePasswordDialog is still filled in
      // when there is a new password.
      if (newPassword.isEmpty() || (declineEnginePrompt && !changing)) {
        dialog->reject();
        return;
      }
      fresh->setText(newPassword);
      modal->findChild<QLineEdit*>(QStringLiteral("confirmPassword"))->setText(newPassword);
      // The old password field is looked up separately because not every such dialog has one.
      if (auto* old = modal->findChild<QLineEdit*>(QStringLiteral("oldPassword"))) old->setText(oldPassword);
      modal->findChild<QAbstractButton*>(QStringLiteral("ok"))->click();
      return;
    }
    auto* accept = modal->findChild<QAbstractButton*>(QStringLiteral("accept"));
    // Reached by login prompts and by windows with neither field. Without an accept button or a
    // password to give, the window is rejected so that it cannot block the test.
    if (accept && !password.isEmpty())
      accept->click();
    else
      dialog->reject();
  }
};

TEST(ConnectionCheckerTest, ShowErrorExplainsWhatWentWrong) {
  struct Case {
    const char* what;
    Op::CheckConnectionStatus status;
    const char* user;
    QStringList boxes;
    QStringList dialogs;
  } cases[] = {
      {"no workspace", Op::CCS_NoSuchClient, "bob", {"Workspace 'ws9' does not exist"}, {}},
      {"no user", Op::CCS_NoSuchUser, "", {"User '' does not exist."}, {}},
      {"a weak password, dialog cancelled", Op::CCS_WeakPassword, "bob",
       {"The security level of server 'h:1666' requires the password for user 'bob' to be reset."},
       {"changing: Change Password"}},
      {"no password, dialog cancelled", Op::CCS_NeedPassword, "bob",
       {"The security level of server 'h:1666' requires that a password be set for user 'bob'."},
       {"changing: Set Password"}},
      {"nothing wrong", Op::CCS_Ok, "bob", {}, {}},
      {"a status it does not explain", Op::CCS_InvalidPassword, "bob", {}, {}},
  };
  for (const Case& c : cases) {
    Op::Context context;
    context.setConfiguration(Config("h:1666", c.user, "ws9"));
    // Has to exist before ShowError() opens a window. It has no new password, so both password
    // dialogs are cancelled, and a new User per case keeps the lists apart.
    User user;
    // False in all the cases, including CCS_Ok: here nothing was put right that would make another
    // check worthwhile.
    EXPECT_FALSE(Gui::ConnectionChecker::ShowError(c.status, &context)) << c.what;
    EXPECT_EQ(user.boxes, c.boxes) << c.what;
    EXPECT_EQ(user.dialogs, c.dialogs) << c.what;
    context.shutdown(5000);
  }
}

TEST(ConnectionCheckerTest, ThePrompterLeavesTheContextBeforeItIsDeleted) {
  auto* checker = new Gui::ConnectionChecker(Config("h:1666", "bob"));
  Op::Context* context = checker->context();
  Op::ErrorPrompter* prompter = context->errorPrompter();
  ASSERT_TRUE(prompter);
  bool destroyed = false;
  // Starts out non-null, so a null at the end can come only from the reading made in the slot.
  Op::ErrorPrompter* installedThen = prompter;
  QObject::connect(prompter, &QObject::destroyed, [&] {
    destroyed = true;
    // Read while the prompter is being destroyed. Null here means that the context had already let
    // go of it and could not hand out a dangling pointer. The context itself must still be alive
    // at this moment.
    installedThen = context->errorPrompter();
  });
  delete checker;
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(installedThen, nullptr);
}

// Prepares a server with two users: bob, who is given no password, and alice, who has one and owns
// the workspace ws1.
class ConnectionCheckerQxdTest : public QxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    // The desktop's own tickets, apart from the user's and qxrun's.
    tickets = scratch + "/desktop-tickets";
    // Set in the test's own process, where the desktop code runs. alice's login below through Qx()
    // thus leaves the desktop without a ticket, and its check has to prompt.
    setenv("QXTICKETS", tickets.c_str(), 1);
    // A password from the environment could satisfy a check before a dialog is shown.
    unsetenv("QXPASSWD");
    for (const char* who : {"bob", "alice"}) ASSERT_EQ(Qx({"counters"}, As(who)).status, 0);
    // The password goes in twice, as the new one and as its confirmation.
    QxResult r = Qx({"passwd"}, As("alice", "Abcdefg1\nAbcdefg1\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    QxOptions o = As("alice", "Abcdefg1\n");
    ASSERT_EQ(Qx({"login"}, o).status, 0);
    // The options of the login are reused for the client spec, now with the workspace name and the
    // spec text as input.
    o.client = "ws1";
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    r = Qx({"client", "-i"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void TearDown() override {
    // The variable belongs to the whole process and would otherwise carry over into later tests.
    unsetenv("QXTICKETS");
    QxdTest::TearDown();
  }

  std::string tickets;
};

// An empty user ends the check before the workspace is looked at, so "nows" does no harm in the
// first case. With bob the check goes on to the workspace, and the same name fails.
TEST_F(ConnectionCheckerQxdTest, TheCheckGoesAsDeepAsTheFieldsAllow) {
  struct Case {
    const char* user;
    const char* client;
    Op::CheckConnectionStatus status;
    QStringList boxes;
  } cases[] = {
      {"", "nows", Op::CCS_Ok, {}},
      {"nobody", "", Op::CCS_NoSuchUser, {"User 'nobody' does not exist."}},
      {"bob", "", Op::CCS_Ok, {}},
      {"bob", "nows", Op::CCS_NoSuchClient, {"Workspace 'nows' does not exist"}},
  };
  for (const Case& c : cases) {
    User user;
    Gui::ConnectionChecker checker(Config(port, c.user, c.client));
    QSignalSpy done(&checker, &Gui::ConnectionChecker::done);
    EXPECT_EQ(checker.check(), c.status) << c.user << " " << c.client;
    // The signal comes once per check and carries the status that check() returns.
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0][0].value<Op::CheckConnectionStatus>(), c.status);
    EXPECT_EQ(user.boxes, c.boxes) << c.user << " " << c.client;
    EXPECT_TRUE(user.dialogs.isEmpty()) << user.dialogs.join('|').toStdString();
  }
}

TEST_F(ConnectionCheckerQxdTest, ALoginAnsweredFromTheDialogLetsTheCheckThrough) {
  User user;
  user.password = "Abcdefg1";
  Gui::ConnectionChecker checker(Config(port, "alice", "ws1"));
  EXPECT_EQ(checker.check(), Op::CCS_Ok);
  // Exactly one prompt: the login it leads to is enough for the rest of the check, workspace
  // included.
  EXPECT_EQ(user.dialogs, QStringList({"Vostrell Password Required"}));
  EXPECT_TRUE(user.boxes.isEmpty()) << user.boxes.join('|').toStdString();
}

TEST_F(ConnectionCheckerQxdTest, APasswordSetAtTheEnginesPromptLetsTheCheckThrough) {
  // From here on the server demands a password, which bob does not have.
  ASSERT_EQ(QxdMode({"-c", "set security=1"}).status, 0);
  User user;
  user.newPassword = "Bcdefgh2";
  // A checker run with start() deletes itself when it is through, so it lives on the heap and the
  // test waits for its destruction instead of deleting it.
  auto* checker = new Gui::ConnectionChecker(Config(port, "bob"));
  QSignalSpy done(checker, &Gui::ConnectionChecker::done);
  QSignalSpy gone(checker, &QObject::destroyed);
  checker->start();
  ASSERT_TRUE(gone.wait(60000));
  ASSERT_EQ(done.size(), 1);
  EXPECT_EQ(done[0][0].value<Op::CheckConnectionStatus>(), Op::CCS_Ok);
  // No "changing: " in front, so this was the engine's prompt and no second dialog followed.
  EXPECT_EQ(user.dialogs, QStringList({"Set Password"}));
  EXPECT_TRUE(user.boxes.isEmpty()) << user.boxes.join('|').toStdString();
  // A login from outside the desktop code proves that the server really took the new password.
  QxResult r = Qx({"login"}, As("bob", "Bcdefgh2\n"));
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ConnectionCheckerQxdTest, APasswordSetAfterTheCheckIsCheckedAfreshAndReportedOnce) {
  ASSERT_EQ(QxdMode({"-c", "set security=1"}).status, 0);
  User user;
  user.newPassword = "Bcdefgh2";
  // The check then ends needing a password, and its own dialog sets it.
  user.declineEnginePrompt = true;
  Gui::ConnectionChecker checker(Config(port, "bob"));
  QSignalSpy done(&checker, &Gui::ConnectionChecker::done);
  // The engine's prompt is declined, the check ends needing a password, the checker's own dialog
  // sets one, and a second check passes. The caller sees just this last result.
  EXPECT_EQ(checker.check(), Op::CCS_Ok);
  // The first round's status must not be signalled, or a listener would take the check for failed
  // while it is still going on.
  ASSERT_EQ(done.size(), 1);
  EXPECT_EQ(done[0][0].value<Op::CheckConnectionStatus>(), Op::CCS_Ok);
  EXPECT_EQ(user.dialogs, QStringList({"Set Password", "changing: Set Password"}));
  EXPECT_TRUE(user.boxes.isEmpty()) << user.boxes.join('|').toStdString();
  QxResult r = Qx({"login"}, As("bob", "Bcdefgh2\n"));
  EXPECT_EQ(r.status, 0) << r.err;
}

class ChangePasswordDialogQxdTest : public ConnectionCheckerQxdTest {
 protected:
  void SetUp() override {
    ConnectionCheckerQxdTest::SetUp();
    stash = std::make_unique<Obj::Stash>();
    // Comes before setConfiguration(), so that the change of configuration does not set off a
    // check of its own.
    stash->setCheckConnectionAfterConfigChange(false);
    stash->setConfiguration(Config(port, "alice"));
  }
  void TearDown() override {
    // The stash and its connection go first, while the server and the ticket setting of the base
    // fixture are still in place.
    stash.reset();
    ConnectionCheckerQxdTest::TearDown();
  }
  std::unique_ptr<Obj::Stash> stash;
};

TEST_F(ChangePasswordDialogQxdTest, AWrongOldPasswordKeepsTheDialogOpenWithTheServersWord) {
  // Starts before the dialog exists, so the task and scheduler lines of both attempts are there
  // for the search at the end.
  DebugCapture log({{"Op.Task", 2}, {"Op.Scheduler", 2}});
  Gui::ChangePasswordDialog dialog(nullptr, Gui::GetPasswordDialog::ChangePassword);
  dialog.init(stash.get());
  QSignalSpy finished(&dialog, &QDialog::finished);
  // Fills in the new password and its confirmation alike, so a refusal comes from the old password
  // and not from a mismatch.
  auto submit = [&](const char* old, const char* fresh) {
    dialog.findChild<QLineEdit*>(QStringLiteral("oldPassword"))->setText(QString::fromLatin1(old));
    dialog.findChild<QLineEdit*>(QStringLiteral("newPassword"))->setText(QString::fromLatin1(fresh));
    dialog.findChild<QLineEdit*>(QStringLiteral("confirmPassword"))->setText(QString::fromLatin1(fresh));
    dialog.findChild<QAbstractButton*>(QStringLiteral("ok"))->click();
  };
  dialog.show();
  auto* info = dialog.findChild<QLabel*>(QStringLiteral("info"));
  submit("Wrong123", "Cdefghi3");
  // The override cursor is there while the request is under way. Its removal is the sign that the
  // answer has arrived, which the next line waits for.
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return QApplication::overrideCursor() == nullptr; }, 30000));
  EXPECT_EQ(info->text(), "Password invalid.");
  EXPECT_EQ(info->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_TRUE(dialog.isVisible());
  // After a refusal the dialog must not finish, since the same one takes the second attempt.
  EXPECT_EQ(finished.size(), 0);

  // The old password is now the one SetUp() gave alice.
  submit("Abcdefg1", "Cdefghi3");
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The login that followed gave this connection a ticket: no prompt now.
  Op::ConnectionChecker engine(stash->context());
  // No User is there to answer a window, so this check has to pass on the ticket alone.
  EXPECT_EQ(engine.check(Op::CheckPortUserAndPassword), Op::CCS_Ok);

  QxResult r = Qx({"login"}, As("alice", "Cdefghi3\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  const QString lines = log.lines().join('\n');
  // Without this, an empty log would let the search for passwords pass without proving anything.
  EXPECT_FALSE(lines.isEmpty());
  for (const char* secret : {"Wrong123", "Abcdefg1", "Cdefghi3"}) EXPECT_FALSE(lines.contains(secret)) << secret;
}

}  // namespace
