// Recovery from failed tasks: logins, password changes, server keys, lost
// connections and Unicode servers. The state machine runs against a
// scheduler whose "server" answers each command on the GUI thread from a
// script that can change as the recovery goes on; the trust of a server
// key runs against the client library's scripted peer over TLS.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/op/connection.h"
#include "desktop/op/context.h"
#include "desktop/op/resultitem.h"
#include "desktop/op/scheduler.h"
#include "desktop/op/task.h"
#include "desktop/op/taskqueue.h"
#include "desktop/op/taskwaiter.h"
#include "net/netsslendpoint.h"
#include "support/msgrpc.h"
#include "support/msgserver.h"
#include "support/ticket.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/client/testutil_ssl.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

// Answers each command from `answer` (the errors it ends with; none: it
// succeeds) instead of running it, with the results in the order a worker
// thread would post them.
class ScriptedScheduler : public Scheduler {
 public:
  // Holds copies of a task's command line and inputs taken as it starts, so that a test can check
  // them after the task has ended.
  struct Run {
    QString line;
    QString password, oldPassword, newPassword;
    bool autopasswd;
  };

  // Called once for each start, including restarts, so a script may count its calls or change
  // flags that later answers depend on.
  std::function<std::vector<Error>(Task*)> answer;
  std::vector<Run> runs;

  QStringList lines() const {
    QStringList out;
    for (const Run& r : runs) out << r.line;
    return out;
  }

 protected:
  // Takes the place of running the command: it notes the run, asks the script for the outcome,
  // posts the results and leaves the completion to the event loop.
  bool startRunner(TaskRunner* runner) override {
    Task* t = runner->task();
    runs.push_back({t->commandLine(), t->input("password"), t->input("oldPassword"),
                    t->input("newPassword"), t->property("autopasswd").toBool()});
    const std::vector<Error> errors = answer ? answer(t) : std::vector<Error>();
    t->postResult(ResultItem(ResultItem::Start));
    // Message() takes a pointer to an error that is not const, so the loop works on copies.
    for (Error e : errors) t->Message(&e);
    // The queued call lets startRunner() return before the scheduler hears that the task has
    // ended, as it would with a real thread. A direct emit would call back into the scheduler
    // while it is still starting the task.
    QMetaObject::invokeMethod(
        runner,
        [runner] {
          emit runner->taskCompleted(runner->task(), runner->connection());
          // The runner is the sender of the signal just emitted, so it is deleted by the event
          // loop and not on the spot.
          runner->deleteLater();
        },
        Qt::QueuedConnection);
    return true;
  }
};

// Each prompt answers through its function (none: declined) and is noted.
class ScriptedPrompter : public ErrorPrompter {
 public:
  using Answer = std::function<bool(const Op::Message&)>;
  // An answer function may run the event loop before it returns. That is how the tests keep a
  // prompt open while other tasks go on to fail.
  Answer login, change, fingerprint, connection;
  // These are handed out by newPassword() and oldPassword(). A script sets them inside its answer,
  // before it returns true; the login takes its password from newPassword() as well.
  QString password, old;
  QStringList asked;

  bool promptLoginPassword(const Configuration&, const Op::Message& m) override {
    return ask("login", login, m);
  }
  bool promptOldAndNewPassword(const Configuration&, const Op::Message& m) override {
    return ask("change", change, m);
  }
  QString newPassword() override { return password; }
  QString oldPassword() override { return old; }
  bool promptFingerprint(const Configuration&, const Op::Message& m) override {
    return ask("fingerprint", fingerprint, m);
  }
  bool promptConnection(const Configuration&, const Op::Message& m) override {
    return ask("connection", connection, m);
  }
  // The error dialogs that would show.
  QStringList errors;
  // Noted apart from `asked`, so a test can show that a declined recovery brings up no further
  // dialog.
  bool promptUnhandledError(const Operation& op, const Op::Message& m) override {
    errors << op.commandLine() + ": " + m.formatted().trimmed();
    return true;
  }

 private:
  bool ask(const char* what, const Answer& a, const Op::Message& m) {
    // The prompt is noted before it is answered, so a declined one is in the list too.
    asked << QString(what) + ":" + m.formatted().trimmed();
    return a && a(m);
  }
};

// Runs the recovery without a server. Log(i) and printed[i] belong to the i-th task scheduled,
// unless a test clears the logs between its cases.
class RecoveryTest : public ClientEnvTest {
 protected:
  void SetUp() override {
    ClientEnvTest::SetUp();
    sched.setErrorPrompter(prompter);
    Configure("");
  }

  void Configure(const QString& charset) {
    Configuration c;
    // Nothing listens there: a command that really runs fails at once.
    c.setPort("127.0.0.1:1");
    c.setUser("bob");
    c.setCharset(charset);
    sched.setConfiguration(c);
  }

  // A scheduled task whose signals are logged.
  Task* Schedule(OperationType type, const QStringList& args = {}) {
    // Create() returns the base class, so the cast holds only for operation types that are tasks.
    auto* t = static_cast<Task*>(Operation::Create(type));
    t->addArgs(args);
    // The log is attached before the task is scheduled, because the scheduler may start it at once
    // and the first "start" would be missed.
    logs.emplace_back(new SignalLog(t));
    printed << describe(*t);
    sched.schedule(t);
    return t;
  }

  QStringList Log(int i) const { return logs[i]->lines; }

  // The time limit turns a recovery that never ends into a failed assertion instead of a test that
  // hangs.
  bool Settle() { return sched.wait(10000); }

  // Members are destroyed in reverse order, so the prompter outlives the scheduler that holds a
  // pointer to it.
  std::unique_ptr<ScriptedPrompter> owned{new ScriptedPrompter};
  ScriptedPrompter* prompter = owned.get();
  ScriptedScheduler sched;
  std::vector<std::unique_ptr<SignalLog>> logs;
  QStringList printed;
};

// The two arguments fill in the text "TCP receive exceeded maximum configured duration of 10
// seconds.".
Error MaxWait() {
  Error e;
  e.Set(MsgRpc::MaxWait) << "receive" << 10;
  return e;
}

const QStringList kRanOnce = {"start", "done", "doneSent", "finished"};
// A task that is retried starts twice but ends once. The error of the failed run is held back, so
// no message line stands between the two starts.
const QStringList kRanTwice = {"start", "start", "done", "doneSent", "finished"};

// Both tasks fail before there is a login, but only the first failure opens a prompt. The second
// task is suspended, and after one login both run again.
TEST_F(RecoveryTest, TasksFailingWhileThePasswordIsAskedRunAgainAfterTheLogin) {
  DebugCapture debug({{"Op.Scheduler", 1}});
  // This is what puts the "-a" on the login in the expected command lines.
  sched.setUseAllHostTicket(true);
  bool loggedIn = false;
  sched.answer = [&](Task* t) -> std::vector<Error> {
    if (t->type() == OP_LOGIN) loggedIn = true;
    if (loggedIn) return {};
    return {MakeError(MsgServer::LoggedOut)};
  };
  // The dialog stays open until the second task has failed too.
  prompter->login = [&](const Op::Message&) {
    prompter->password = "pw";
    // Waiting here runs the event loop, so the second task can fail while the first prompt is
    // still open. Should that not happen in time, the answer is false and the login counts as
    // declined.
    return QxTest::WaitUntil([&] { return sched.taskQueue()->suspendedTasks().size() == 2; });
  };
  Schedule(OP_FILES);
  Schedule(OP_FILES);
  ASSERT_TRUE(Settle());

  EXPECT_EQ(prompter->asked.size(), 1);
  // The message names the second task, so it was that one which found a prompt already open.
  EXPECT_TRUE(debug.lines().contains("Already getting password; suspending" + printed[1]));
  EXPECT_EQ(sched.lines(), QStringList({"qx files", "qx files", "qx login -a", "qx files", "qx files"}));
  EXPECT_EQ(sched.runs[2].password, "pw");
  // Their listeners see only the run that worked.
  EXPECT_EQ(Log(0), kRanTwice);
  EXPECT_EQ(Log(1), kRanTwice);
  EXPECT_EQ(sched.status(), CS_Normal);
  EXPECT_FALSE(sched.isBusy());
}

// With QXLOGINSSO set, the first login goes out without a prompt and without a password. Only when
// the server refuses it is the user asked, and a second login carries what was typed.
TEST_F(RecoveryTest, SingleSignOnLogsInWithoutAPasswordThenAsks) {
  DebugCapture debug({{"Op.Scheduler", 1}});
  setenv("QXLOGINSSO", "sso-agent --secret", 1);
  int logins = 0;
  sched.answer = [&](Task* t) -> std::vector<Error> {
    // The counter rises only for logins, since the type is tested first. The script gives: files
    // fails as expired, login 1 has a bad password, login 2 succeeds, files succeeds.
    if (t->type() == OP_LOGIN && ++logins == 1) return {MakeError(MsgServer::BadPassword0)};
    if (logins < 2) return {MakeError(MsgServer::LoginExpired)};
    return {};
  };
  prompter->login = [&](const Op::Message&) {
    prompter->password = "typed";
    return true;
  };
  Schedule(OP_FILES);
  ASSERT_TRUE(Settle());

  EXPECT_EQ(sched.lines(), QStringList({"qx files", "qx login", "qx login", "qx files"}));
  EXPECT_EQ(sched.runs[1].password, "");
  EXPECT_EQ(sched.runs[2].password, "typed");
  // Asked only once the sign-on had failed.
  EXPECT_EQ(prompter->asked, QStringList{"login:Password invalid."});
  EXPECT_EQ(Log(0), kRanTwice);
  const QStringList lines = debug.lines();
  EXPECT_TRUE(lines.contains("QXLOGINSSO is set"));
  // The log may say that the variable is set, but not what it holds, because a sign-on command can
  // contain secrets.
  for (const QString& line : lines) EXPECT_FALSE(line.contains("secret")) << Str(line);
}

// In each row the first outcome is final: one run, no prompt, and a status that stays normal so
// that later work is not blocked. An error shows up as a single message line between "start" and
// "done". The same password errors do start a recovery in other tests, where they come from an
// ordinary command such as files.
TEST_F(RecoveryTest, FailuresNoCheckTakesChargeOfEndWithTheirError) {
  struct Case {
    const char* what;
    OperationType type;
    QStringList args;
    std::vector<Error> errors;
    QStringList lines;
  } cases[] = {
      {"success", OP_FILES, {}, {}, kRanOnce},
      {"the user's own passwd", OP_PASSWD, {}, {MakeError(MsgServer::BadPassword)},
       {"start", "message:Vostrell password (QXPASSWD) invalid or unset.", "done", "doneSent",
        "finished"}},
      {"a ticket status query", OP_LOGIN, {"-s"}, {MakeError(MsgServer::LoginExpired)},
       {"start", "message:Your session has expired, please login again.", "done", "doneSent",
        "finished"}},
      {"a wait that ran out", OP_FILES, {}, {MaxWait()},
       {"start", "message:TCP receive exceeded maximum configured duration of 10 seconds.",
        "done", "doneSent", "finished"}},
      {"a Unicode server without a charset", OP_FILES, {}, {MakeError(MsgServer::Unicode)},
       {"start", "message:Unicode server permits only unicode enabled clients.", "done",
        "doneSent", "finished"}},
  };
  for (const Case& c : cases) {
    // Log(0) and the count of runs must refer to this row alone, so both lists are emptied first.
    logs.clear();
    sched.runs.clear();
    // The script refers to the row itself, which is fine because Settle() ends the work before the
    // loop moves on.
    sched.answer = [&](Task*) { return c.errors; };
    Schedule(c.type, c.args);
    ASSERT_TRUE(Settle()) << c.what;
    EXPECT_EQ(sched.runs.size(), 1u) << c.what;
    EXPECT_EQ(Log(0), c.lines) << c.what;
    EXPECT_TRUE(prompter->asked.isEmpty()) << c.what;
    EXPECT_EQ(sched.status(), CS_Normal) << c.what;
  }
}

// The configured charset makes the difference: with an empty one, the same error ends the task in
// the test above. No prompt is scripted, as the retry needs nothing from the user.
TEST_F(RecoveryTest, AUnicodeServerIsRetriedWithTheConfiguredCharset) {
  Configure("utf8");
  int runs = 0;
  sched.answer = [&](Task*) -> std::vector<Error> {
    if (++runs == 1) return {MakeError(MsgServer::Unicode)};
    return {};
  };
  Schedule(OP_FILES);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(sched.lines(), QStringList({"qx files", "qx files"}));
  EXPECT_EQ(Log(0), kRanTwice);
}

// An expired password takes two commands to mend, a passwd and then a login with the new password.
// Only after both does the failed task run again.
TEST_F(RecoveryTest, AnExpiredPasswordIsChangedAndTheNewOneLogsIn) {
  bool changed = false;
  sched.answer = [&](Task* t) -> std::vector<Error> {
    if (t->type() == OP_PASSWD) changed = true;
    // Everything but the passwd fails until the password is changed, so a login sent too early
    // would fail as well.
    if (!changed) return {MakeError(MsgServer::PasswordExpired)};
    return {};
  };
  prompter->change = [&](const Op::Message&) {
    prompter->old = "old";
    prompter->password = "new";
    return true;
  };
  Schedule(OP_FILES);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(sched.lines(), QStringList({"qx files", "qx passwd", "qx login", "qx files"}));
  // The recovery sets this property on the passwd it schedules itself.
  EXPECT_TRUE(sched.runs[1].autopasswd);
  EXPECT_EQ(sched.runs[1].oldPassword, "old");
  EXPECT_EQ(sched.runs[1].newPassword, "new");
  EXPECT_EQ(sched.runs[2].password, "new");
  EXPECT_EQ(prompter->asked, QStringList{"change:Your password has expired, please change your password."});
  EXPECT_EQ(Log(0), kRanTwice);
  EXPECT_EQ(sched.status(), CS_Normal);
}

// Here a second step begins while the first is under way: the first task asks for a login and the
// second for a password change. The login already scheduled still runs, then the passwd, then a
// login with the new password, and only then the two tasks.
TEST_F(RecoveryTest, ATaskNeedingAPasswordChangeDuringALoginRunsOnceMore) {
  int runs = 0;
  sched.answer = [&](Task*) -> std::vector<Error> {
    // The outcome depends on the number of the run, not on the command. Run 1 is the first files
    // and run 2 the second; the five that follow succeed.
    switch (++runs) {
      case 1:
        return {MakeError(MsgServer::LoggedOut)};
      case 2:
        return {MakeError(MsgServer::PasswordExpired)};
      default:
        return {};
    }
  };
  prompter->login = [&](const Op::Message&) { return true; };
  prompter->change = [&](const Op::Message&) {
    prompter->password = "new";
    return true;
  };
  Schedule(OP_FILES);
  Schedule(OP_FILES);
  ASSERT_TRUE(Settle());
  // The second task was held once although two steps held it.
  EXPECT_EQ(sched.lines(), QStringList({"qx files", "qx files", "qx login", "qx passwd", "qx login",
                                        "qx files", "qx files"}));
  // Run 4, counted from zero, is the second login, the one after the passwd.
  EXPECT_EQ(sched.runs[4].password, "new");
  EXPECT_EQ(Log(0), kRanTwice);
  EXPECT_EQ(Log(1), kRanTwice);
  EXPECT_EQ(sched.status(), CS_Normal);
}

// A login scheduled by the user is not run again after the change. The recovery sends its own
// login with the new password, and the original one ends with the error it got, so the third
// command belongs to a different task.
TEST_F(RecoveryTest, ALoginThatMustChangeThePasswordEndsWithItsError) {
  bool changed = false;
  sched.answer = [&](Task* t) -> std::vector<Error> {
    if (t->type() == OP_PASSWD) changed = true;
    if (!changed) return {MakeError(MsgServer::MustSetPassword)};
    return {};
  };
  prompter->change = [&](const Op::Message&) {
    prompter->password = "new";
    return true;
  };
  Schedule(OP_LOGIN);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(sched.lines(), QStringList({"qx login", "qx passwd", "qx login"}));
  EXPECT_EQ(sched.runs[2].password, "new");
  EXPECT_EQ(Log(0), QStringList({"start", "message:Password must be set before access can be granted.",
                                 "done", "doneSent", "finished"}));
  EXPECT_EQ(sched.status(), CS_Normal);
}

// No login function is set, so the prompt is declined at once.
TEST_F(RecoveryTest, ADeclinedPasswordFailsEverything) {
  // With a single connection the second task is still waiting when the first one fails, so it is
  // cancelled without having run.
  sched.connectionPool()->setOnlyOneConnection(true);
  sched.answer = [](Task*) { return std::vector<Error>{MakeError(MsgServer::TicketOnly)}; };
  Schedule(OP_FILES);
  Schedule(OP_FILES);  // waits for the only connection
  ASSERT_TRUE(Settle());
  EXPECT_EQ(sched.lines(), QStringList{"qx files"});
  EXPECT_EQ(sched.status(), CS_AuthenticationFailed);
  EXPECT_EQ(Log(0), QStringList({"start",
                                 "message:Password not allowed at this server security level, use 'qx login'.",
                                 "done", "doneSent", "finished"}));
  // A cancelled task still sends the full sequence of signals, so its listeners need no special
  // case for work that never reached the server.
  EXPECT_EQ(Log(1), QStringList({"start", "message:Operation cancelled by user.", "done", "doneSent",
                                 "finished"}));
  // Later work fails as it comes.
  Schedule(OP_FILES);
  // The failed status outlasts the tasks that caused it: this one ends as well, but no new command
  // is started.
  ASSERT_TRUE(Settle());
  EXPECT_EQ(sched.lines(), QStringList{"qx files"});
}

// The password asked again after a wrong one, and declined: the login
// ends, and so does the task it was for, with nothing more shown.
TEST_F(RecoveryTest, ALoginDeclinedAfterAWrongPasswordShowsNoErrorDialog) {
  // Both commands keep failing: files needs a ticket, and the login gets a bad password.
  sched.answer = [](Task* t) {
    return std::vector<Error>{MakeError(t->type() == OP_LOGIN ? MsgServer::BadPassword : MsgServer::TicketOnly)};
  };
  int asked = 0;
  prompter->login = [&](const Op::Message&) {
    prompter->password = "Wrong999";
    // Only the first prompt is accepted. The second follows the refused login, and declining it
    // means that no second login is sent.
    return ++asked == 1;
  };
  Schedule(OP_FILES);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(sched.lines(), QStringList({"qx files", "qx login"}));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(prompter->errors, QStringList());
  EXPECT_EQ(sched.status(), CS_AuthenticationFailed);
}

// The two passes differ only in the answer to the connection prompt. A retry runs the same task
// again and hides the first error; giving up ends the task with it and marks the server
// unavailable.
TEST_F(RecoveryTest, ALostConnectionIsRetriedOrGivenUp) {
  for (bool retry : {true, false}) {
    SCOPED_TRACE(retry);
    logs.clear();
    sched.runs.clear();
    sched.workConnected();
    int runs = 0;
    sched.answer = [&](Task*) -> std::vector<Error> {
      // Only the first run loses its connection, so a retry succeeds.
      if (++runs == 1) return {MakeError(MsgRpc::Closed)};
      return {};
    };
    prompter->connection = [retry](const Op::Message&) { return retry; };
    QPointer<Task> t = Schedule(OP_FILES);
    bool suppressed = false;
    // The flag is read while the done signal is sent, because the operation may no longer exist
    // once Settle() returns.
    QObject::connect(t, &Operation::done, [&](const Operation& op) { suppressed = op.suppressErrorDialog(); });
    ASSERT_TRUE(Settle());
    if (retry) {
      EXPECT_EQ(runs, 2);
      EXPECT_EQ(Log(0), kRanTwice);
      EXPECT_EQ(sched.status(), CS_Normal);
    } else {
      EXPECT_EQ(runs, 1);
      EXPECT_EQ(Log(0), QStringList({"start", "message:Partner exited unexpectedly.", "done",
                                     "doneSent", "finished"}));
      // The user has already seen the problem in the prompt, so the task asks for no error dialog
      // of its own.
      EXPECT_TRUE(suppressed);
      EXPECT_EQ(sched.status(), CS_Unavailable);
    }
  }
}

// As with the password, one prompt serves all tasks that fail on the same key, and each of them
// runs again once the answer is yes.
TEST_F(RecoveryTest, TasksHeldWhileAKeyIsConfirmedGoAgainOnceItIsTrusted) {
  bool trusted = false;
  sched.answer = [&](Task*) -> std::vector<Error> {
    if (trusted) return {};
    Error e;
    // The arguments are the address, the fingerprint and the command that would trust the key.
    e.Set(MsgRpc::HostKeyUnknown) << "127.0.0.1:1" << "AB:CD" << "qx trust";
    return {e};
  };
  prompter->fingerprint = [&](const Op::Message&) {
    // The key counts as trusted only after this wait, so the second task has to fail first and be
    // held instead of simply succeeding.
    const bool second = QxTest::WaitUntil([&] { return sched.taskQueue()->suspendedTasks().size() == 1; });
    trusted = true;
    return second;
  };
  Schedule(OP_FILES);
  Schedule(OP_FILES);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(prompter->asked.size(), 1);
  // Four runs of files and nothing else: confirming a key sends no command through this scheduler,
  // unlike a login or a password change.
  EXPECT_EQ(sched.lines(), QStringList({"qx files", "qx files", "qx files", "qx files"}));
  EXPECT_EQ(Log(0), kRanTwice);
  EXPECT_EQ(Log(1), kRanTwice);
  EXPECT_EQ(sched.status(), CS_Normal);
}

TEST_F(RecoveryTest, AWaitingLoginStartsAheadOfOtherWork) {
  // As after a retried task came back to the front during a login.
  sched.setStatus(CS_LoggingIn, Op::Message());
  Schedule(OP_FILES);
  // While the status says that a login is under way, ordinary work is held back even though
  // nothing else is running.
  EXPECT_TRUE(sched.runs.empty());
  Schedule(OP_LOGIN);
  ASSERT_TRUE(Settle());
  // The login was scheduled last but starts first. If it had to queue behind files, neither could
  // ever start, since files waits for the login.
  EXPECT_EQ(sched.lines(), QStringList({"qx login", "qx files"}));
  EXPECT_EQ(sched.status(), CS_Normal);
}

// A server key over TLS, trusted through the prompter.
class KeyTrustTest : public ClientEnvTest {
 protected:
  static const SharedSslCredentials& Shared() { return SharedSslCredentials::Get(); }

  void SetUp() override {
    ClientEnvTest::SetUp();
    // The TLS transport must be installed before a test creates its peer on an "ssl:" address.
    NetSslEndPoint::Install();
    // Without a fingerprint the comparisons with the trust file would prove nothing, so the test
    // stops here.
    ASSERT_FALSE(Shared().fingerprint.empty());
    setenv("QXSSLDIR", Shared().dir.c_str(), 1);
    // The trust file lies in the scratch directory, so the tests neither read nor change the one
    // of the user running them.
    trust = scratch / "trust";
    setenv("QXTRUST", trust.c_str(), 1);
    sched.setErrorPrompter(prompter);
  }
  void TearDown() override {
    // Open connections are dropped first, while the environment they were made in is still in
    // place.
    sched.connectionPool()->flushConnections();
    unsetenv("QXSSLDIR");
    ClientEnvTest::TearDown();
  }

  // `connections` is the number of links the peer will serve, so it has to match what the test
  // expects: the failed attempt, the trusting and the rerun each take one.
  void Start(ScriptedPeer& peer, int connections) {
    peer.On("files").Send("client-OutputInfo", {{"data", "row"}});
    peer.Start(connections);
    Configuration c;
    c.setPort(QString::fromStdString(peer.Port()));
    c.setUser("bob");
    sched.setConfiguration(c);
  }

  // The fingerprint trusted for the address; empty when none is.
  std::string Trusted(const std::string& address) {
    // Trusted keys are stored in the format of the ticket file, under the fixed user "**++**" in
    // place of a real user name.
    StrBuf path(trust.c_str()), port(address.c_str()), user("**++**");
    Ticket file(&path);
    // The lookup gives null when the address has no entry. That becomes an empty string, because a
    // std::string must not be built from null.
    const char* value = file.GetTicket(port, user);
    return value ? value : "";
  }

  Task* Files() {
    auto* t = static_cast<Task*>(Operation::Create(OP_FILES));
    // The peer serves one link at a time, and the trust needs one too.
    t->setDropConnectionAfter(true);
    // One log is enough, as each test schedules a single task. It is attached before scheduling so
    // that the first "start" is caught.
    log.reset(new SignalLog(t));
    sched.schedule(t);
    return t;
  }

  std::unique_ptr<ScriptedPrompter> owned{new ScriptedPrompter};
  ScriptedPrompter* prompter = owned.get();
  Scheduler sched;
  std::string trust;
  std::unique_ptr<SignalLog> log;
};

// The three links are the refused attempt, the one that trusts the key and the rerun.
TEST_F(KeyTrustTest, AnUnknownKeyTheUserAcceptsIsTrustedAndTheTaskRunsAgain) {
  ScriptedPeer peer("ssl:127.0.0.1:0");
  Start(peer, 3);
  // The prompt is accepted only for an unknown key. Were it reported as a changed one, the answer
  // would be no and the checks below would fail.
  prompter->fingerprint = [](const Op::Message& m) { return m.checkId(MsgRpc::HostKeyUnknown); };
  Files();
  ASSERT_TRUE(sched.wait(30000));
  peer.Join();
  EXPECT_EQ(prompter->asked.size(), 1);
  EXPECT_EQ(log->lines, QStringList({"start", "start", "message:row", "done", "doneSent", "finished"}));
  // substr(4) cuts off the "ssl:" in front, because the entry is stored under the bare address.
  EXPECT_EQ(Trusted(peer.Port().substr(4)), Shared().fingerprint);
  // The peer got the command once although the task started twice: the first attempt ended at the
  // key, before the command was sent.
  EXPECT_EQ(peer.Received("user-files").size(), 1u);
}

TEST_F(KeyTrustTest, AChangedKeyIsToldApartAndDeclinedTrustsNothing) {
  ScriptedPeer peer("ssl:127.0.0.1:0");
  const std::string address = peer.Port().substr(4);
  {
    StrBuf path(trust.c_str()), port(address.c_str()), user("**++**"), value("00:11:22");
    Error e;
    // A different fingerprint is stored for the address before anything connects, so the key the
    // peer shows contradicts a known one instead of being new.
    Ticket(&path).UpdateTicket(port, user, value, 0, &e);
    ASSERT_FALSE(e.Test());
  }
  // One link is enough, since a declined key is neither trusted nor tried again.
  Start(peer, 1);
  bool mismatch = false;
  prompter->fingerprint = [&](const Op::Message& m) {
    mismatch = m.checkId(MsgRpc::HostKeyMismatch);
    return false;
  };
  Files();
  ASSERT_TRUE(sched.wait(30000));
  peer.Join();
  EXPECT_TRUE(mismatch);
  // The old entry stays as it was, so the next connection would meet the same mismatch.
  EXPECT_EQ(Trusted(address), "00:11:22");
  EXPECT_EQ(sched.status(), CS_Unavailable);
  // The size is asserted first because the next line reads entry 1. The five are start, message,
  // done, doneSent and finished.
  ASSERT_EQ(log->lines.size(), 5);
  EXPECT_TRUE(log->lines[1].contains("IDENTIFICATION HAS CHANGED")) << Str(log->lines[1]);
  EXPECT_TRUE(peer.Received("user-files").empty());
}

}  // namespace

namespace {

using namespace Op;

// A context only refers to its prompter and never deletes it. Several contexts can therefore share
// one on the stack, and whoever made a prompter has to delete it.
TEST(ErrorPrompterTest, OnePrompterServesManyContextsAndStaysTheCallers) {
  ScriptedPrompter shared;
  {
    Context a, b;
    // The call returns the prompter that was set before, which is null for a new context.
    EXPECT_EQ(a.setErrorPrompter(&shared), nullptr);
    b.setErrorPrompter(&shared);
    EXPECT_EQ(b.errorPrompter(), &shared);
  }
  // Neither context deleted it.
  shared.asked << "still here";
  Context c;
  auto* gone = new ScriptedPrompter;
  c.setErrorPrompter(gone);
  // The replaced prompter comes back alive, so the caller can delete it, as the next line does.
  EXPECT_EQ(c.setErrorPrompter(&shared), gone);
  delete gone;
  c.setErrorPrompter(new ScriptedPrompter);
  // Deleting a prompter that is still set is allowed: the context notices and returns null
  // afterwards instead of a dangling pointer.
  delete c.errorPrompter();
  EXPECT_EQ(c.errorPrompter(), nullptr);
}

class LoginOverTheWireTest : public PeerContextTest {};

// Here real commands go to a scripted peer. files is refused as logged out, the first password is
// accepted and "login -a" answers the peer's prompt. The rerun of files is refused again, and the
// second prompt is declined, which ends the task with the error.
TEST_F(LoginOverTheWireTest, TheRecoveryLoginIsAnnouncedAndAnswersTheServersPrompt) {
  ScriptedPeer peer;
  // This answer holds for each files the peer receives, so the login does not help and the task
  // fails a second time.
  peer.On("files").Send("client-Message", ErrorVars(MakeError(MsgServer::LoggedOut)));
  // The peer asks for the password and then waits for the client's "dm-Login", so the login cannot
  // finish without an answer.
  peer.On("login")
      .Send("client-Prompt", {{"data", "Enter password: "}, {"confirm", "dm-Login"}, {"noecho", ""}})
      .Await("dm-Login");
  Connect(peer);
  context.setUseAllHostTicket(true);
  ScriptedPrompter owner;
  ScriptedPrompter* prompter = &owner;
  int asked = 0;
  // The first answer logs in; the server still refuses, and the second
  // prompt is declined.
  prompter->login = [&](const Op::Message&) {
    prompter->password = "pw";
    return ++asked == 1;
  };
  context.setErrorPrompter(prompter);
  QStringList announced;
  // The connection is made before the task is handed over, so the first announcement is seen too.
  QObject::connect(&context, &Context::schedulingOperation,
                   [&](const Operation& op) { announced << op.commandLine(); });
  Operation* files = Operation::Create(OP_FILES);
  SignalLog log(files);
  TaskWaiter waiter(files, &context);
  Finish();

  // files is announced once although it runs twice: the signal tells of newly scheduled
  // operations, the recovery's own login among them, but not of a rerun.
  EXPECT_EQ(announced, QStringList({"qx files", "qx login -a"}));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(context.status(), CS_AuthenticationFailed);
  EXPECT_EQ(log.lines, QStringList({"start", "start", "message:Your session was logged out, please login again.",
                                    "done", "doneSent", "finished"}));
  EXPECT_EQ(Commands(peer), QStringList({"files", "login -a", "files"}));
  const auto answers = peer.Received("dm-Login");
  // There is one answer for two prompts, as the declined one sent no login. The assertion also
  // protects the access to answers[0] below.
  ASSERT_EQ(answers.size(), 1u);
  // The password goes as its digest, never in the clear.
  EXPECT_EQ(QString::fromStdString(answers[0].Get("data")).toLower(),
            QCryptographicHash::hash("pw", QCryptographicHash::Md5).toHex());
}

}  // namespace
