// The connection checker against the built qxd: a server that has stopped
// answering (SIGSTOP: its port still takes connections) is waited for
// asleep until the check's deadline, which ends the check with a status
// and a message that say so; the time the user takes at a prompt of the
// check, or over one of its messages, does not count.

#include <gtest/gtest.h>
#include <signal.h>

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include "desktop/op/connectionchecker.h"
#include "desktop/op/context.h"
#include "desktop/op/eventwait.h"
#include "tests/desktop/op/testutil_op.h"
#include "tests/e2e/e2etest.h"

namespace {

using namespace Op;

constexpr int kLimitMs = 2000;
// Past it the test lets the server go on, so a wait without end ends.
constexpr int kGiveUpMs = 20000;

// Spins a nested event loop for ms, as a dialog the user reads would.
void HoldFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Answers a login prompt with the password, after holding it open.
class SlowUser : public ErrorPrompter {
 public:
  bool promptLoginPassword(const Configuration&, const Op::Message&) override {
    ++prompts;
    HoldFor(holdMs);
    return true;
  }
  bool promptOldAndNewPassword(const Configuration&, const Op::Message&) override { return false; }
  QString newPassword() override { return password; }
  QString oldPassword() override { return QString(); }
  bool promptFingerprint(const Configuration&, const Op::Message&) override { return false; }

  int holdMs = 0;
  int prompts = 0;
  QString password;
};

class CheckerAgainstQxdTest : public QxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    if (HasFatalFailure()) return;
    // The desktop's own tickets, apart from the user's and qxrun's.
    setenv("QXTICKETS", (scratch + "/desktop-tickets").c_str(), 1);
    unsetenv("QXPASSWD");
    SetServerWaitLimitMsForTesting(kLimitMs);
  }
  void TearDown() override {
    SetServerWaitLimitMsForTesting(0);
    Resume();
    QxdTest::TearDown();
  }
  Configuration Config(const QString& client = QStringLiteral("ws")) const {
    Configuration c;
    c.setPort(QString::fromStdString(port));
    c.setUser("alice");
    c.setClient(client);
    return c;
  }
  // alice's workspace of the name, rooted at the scratch folder of its
  // name, with the extra field lines.
  void MakeClient(const std::string& name, const std::string& extra = "") {
    QxOptions o;
    o.client = name;
    o.input = "Client: " + name + "\nOwner: alice\n" + extra + "Root: " + Path(name) + "\nView:\n\t//depot/... //" +
              name + "/...\n";
    QxResult r = Qx({"client", "-i"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void Pause() {
    ASSERT_EQ(kill(ServerPid(), SIGSTOP), 0);
    paused = true;
  }
  void Resume() {
    if (paused) kill(ServerPid(), SIGCONT);
    paused = false;
  }

  EnvGuard env{{"QXTICKETS", "QXPASSWD"}};
  bool paused = false;
};

TEST_F(CheckerAgainstQxdTest, AStoppedServerIsAwaitedAsleepUntilTheDeadline) {
  ASSERT_NO_FATAL_FAILURE(MakeClient("ws"));
  struct Case {
    const char* what;
    bool blocking;  // check; else start and done
  } cases[] = {{"check", true}, {"start", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A context of its own: no link of an earlier case is still served.
    Context context;
    context.setConfiguration(Config());
    ConnectionChecker checker(&context);
    QStringList said;
    QObject::connect(&checker, &ConnectionChecker::message,
                     [&](const Operation&, const Op::Message& m) { said << m.formatted().trimmed(); });
    QSignalSpy done(&checker, &ConnectionChecker::done);
    ASSERT_NO_FATAL_FAILURE(Pause());
    bool gaveUp = false;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
      gaveUp = true;
      Resume();
    });
    giveUp.start(kGiveUpMs);
    const qint64 cpuBefore = ProcessCpuMs();
    QElapsedTimer clock;
    clock.start();
    CheckConnectionStatus status = CheckOk;
    if (c.blocking) {
      status = checker.check(CheckAll);
    } else {
      checker.start(CheckAll);
      ASSERT_TRUE(done.wait(kGiveUpMs * 2));
      status = done[0][0].value<CheckConnectionStatus>();
    }
    const qint64 elapsed = clock.elapsed();
    const qint64 cpu = ProcessCpuMs() - cpuBefore;
    giveUp.stop();
    Resume();
    EXPECT_FALSE(gaveUp) << "the check waited for the server to come back";
    EXPECT_EQ(status, CheckTimedOut) << CheckConnectionStatusToString(status).toStdString();
    EXPECT_EQ(checker.status(), CheckTimedOut);
    EXPECT_EQ(done.size(), 1);
    EXPECT_FALSE(checker.isBusy());
    EXPECT_GE(elapsed, kLimitMs);
    EXPECT_LT(elapsed, kLimitMs + 3000);
    // Asleep while it waits: a small share of one core.
    EXPECT_LT(cpu, elapsed / 4) << cpu << " ms of CPU in " << elapsed << " ms";
    EXPECT_EQ(said, QStringList("The server " + QString::fromStdString(port) + " did not answer within 2 seconds."));
    // The server back, the same context checks through.
    EXPECT_EQ(checker.check(CheckAll), CheckOk);
    EXPECT_TRUE(context.wait(20000));
  }
}

TEST_F(CheckerAgainstQxdTest, TheTimeTheUserTakesDoesNotCount) {
  ASSERT_NO_FATAL_FAILURE(MakeClient("ws"));
  ASSERT_NO_FATAL_FAILURE(MakeClient("locked", "Host: elsewhere\n"));
  ASSERT_EQ(Qx({"passwd"}, As("alice", "Abcdefg1\nAbcdefg1\n")).status, 0);
  struct Case {
    const char* what;
    const char* client;
    bool atPrompt;  // else over the check's first message
    CheckConnectionStatus status;
  } cases[] = {
      {"a login prompt", "ws", true, CheckOk},
      {"a message of the check", "locked", false, CheckClientLockedToHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No ticket: the check's first command asks for the password.
    unlink((scratch + "/desktop-tickets").c_str());
    Context context;
    context.setConfiguration(Config(c.client));
    SlowUser user;
    user.holdMs = c.atPrompt ? kLimitMs * 2 : 0;
    user.password = "Abcdefg1";
    context.setErrorPrompter(&user);
    ConnectionChecker checker(&context);
    int held = 0;
    QObject::connect(&checker, &ConnectionChecker::message, [&](const Operation&, const Op::Message&) {
      if (!c.atPrompt && held++ == 0) HoldFor(kLimitMs * 2);
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(checker.check(CheckAll), c.status) << CheckConnectionStatusToString(checker.status()).toStdString();
    EXPECT_GE(clock.elapsed(), kLimitMs * 2);
    EXPECT_EQ(user.prompts, 1);
    EXPECT_EQ(held, c.atPrompt ? 0 : 1);
    EXPECT_TRUE(context.wait(20000));
    context.setErrorPrompter(nullptr);
  }
}

}  // namespace
