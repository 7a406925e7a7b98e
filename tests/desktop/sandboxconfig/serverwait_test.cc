// The wizard's bounded waits on a server: their deadline, a prompt that
// keeps it from running out, and Cancel.

#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "desktop/sandboxconfig/serverwait.h"
#include "desktop/sandboxconfig/serverwatch.h"
#include "support/tunable.h"
#include "tests/desktop/sandboxconfig/testutil_heldport.h"

namespace {

TEST(ServerWaitTest, TheDeadlineIsTheConnectionsOwnElseThirtySeconds) {
  struct Case {
    const char* maxwait;  // the net.maxwait tunable, or none
    int testMs;
    int limitMs;
  } cases[] = {{nullptr, 0, 30000}, {"net.maxwait=7", 0, 7000}, {"net.maxwait=7", 250, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxwait ? c.maxwait : "none");
    if (c.maxwait) qxtunable.Set(c.maxwait);
    ServerWait::SetLimitMsForTesting(c.testMs);
    EXPECT_EQ(ServerWait::LimitMs(), c.limitMs);
    ServerWait::SetLimitMsForTesting(0);
    qxtunable.Unset("net.maxwait");
  }
}

// What a wait came to, and after how long.
struct Ended {
  ServerWait::Outcome outcome;
  qint64 ms;
};

// A wait of limitMs for a condition that holds after doneMs; while it
// runs, a modal dialog is open from 50 ms to promptMs when promptMs > 0,
// and Cancel comes at cancelMs when that is positive.
Ended Wait(int limitMs, int doneMs, int promptMs, int cancelMs) {
  ServerWait::Reset();
  QElapsedTimer clock;
  clock.start();
  // The timers go with the case.
  QObject scope;
  QDialog prompt;
  if (promptMs > 0) {
    QTimer::singleShot(50, &scope, [&] {
      QTimer::singleShot(promptMs - 50, &prompt, &QDialog::accept);
      prompt.exec();
    });
  }
  if (cancelMs > 0) QTimer::singleShot(cancelMs, &scope, [] { ServerWait::CancelAll(); });
  // As a server's answer, the condition comes with an event.
  bool done = false;
  QTimer::singleShot(doneMs, &scope, [&] { done = true; });
  const ServerWait::Outcome outcome = ServerWait::Until(nullptr, [&] { return done; }, limitMs);
  const Ended ended{outcome, clock.elapsed()};
  ServerWait::Reset();
  return ended;
}

TEST(ServerWaitTest, AWaitEndsAtItsDeadlineAtCancelOrWhenDoneNotWhileAPromptIsOpen) {
  struct Case {
    const char* name;
    int limitMs, doneMs, promptMs, cancelMs;
    ServerWait::Outcome outcome;
    qint64 atLeastMs, atMostMs;
  } cases[] = {
      {"done in time", 2000, 200, 0, 0, ServerWait::Done, 150, 1500},
      {"past the deadline", 300, 5000, 0, 0, ServerWait::TimedOut, 250, 2500},
      // The user answering a prompt is no server keeping us waiting.
      {"a prompt open past the deadline", 300, 850, 800, 0, ServerWait::Done, 800, 2500},
      {"cancelled", 5000, 8000, 0, 300, ServerWait::Cancelled, 250, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended e = Wait(c.limitMs, c.doneMs, c.promptMs, c.cancelMs);
    EXPECT_EQ(e.outcome, c.outcome);
    EXPECT_GE(e.ms, c.atLeastMs);
    EXPECT_LE(e.ms, c.atMostMs);
  }
}

// A quiet command watched on a server that takes connections and never
// answers: silent() comes once the limit has passed, the wait its text
// states, and waiting() named the server before; a word of the command
// while the server is asked starts the watch again.
TEST(ServerWatchTest, AServerSilentForTheLimitIsToldWithThatLimit) {
  constexpr int kLimitMs = 4000;
  HeldPort silentServer(HeldPort::Listening);
  ASSERT_GT(silentServer.port, 0);
  const QString port = QStringLiteral("localhost:%1").arg(silentServer.port);
  ServerWait::SetLimitMsForTesting(kLimitMs);
  for (const bool speaks : {false, true}) {
    SCOPED_TRACE(speaks ? "the command speaks while the server is asked" : "quiet");
    ServerWatch watch;
    watch.setServers({port});
    QStringList waitedFor;
    QString said;
    qint64 saidAt = -1;
    QElapsedTimer clock;
    QEventLoop loop;
    QObject::connect(&watch, &ServerWatch::waiting, [&](const QStringList& ports) {
      waitedFor = ports;
      // Once: afterwards the command is quiet again.
      if (speaks && saidAt == -1) {
        saidAt = -2;
        watch.heard();
      }
    });
    QObject::connect(&watch, &ServerWatch::silent, [&](const QString& text) {
      said = text;
      if (saidAt < 0) saidAt = clock.elapsed();
      loop.quit();
    });
    QTimer::singleShot(4 * kLimitMs, &loop, &QEventLoop::quit);
    clock.start();
    watch.start();
    loop.exec();
    EXPECT_EQ(waitedFor, QStringList{port});
    EXPECT_EQ(said, ServerWait::TimeoutText(port, kLimitMs));
    // From the last word: the start, or the word while the server was asked.
    EXPECT_GE(saidAt, speaks ? kLimitMs + kLimitMs / 3 : kLimitMs);
    EXPECT_LT(saidAt, (speaks ? kLimitMs + kLimitMs / 3 : kLimitMs) + 3 * kLimitMs / 4) << saidAt << " ms";
  }
  ServerWait::SetLimitMsForTesting(0);
}

}  // namespace
