// The wizard's bounded waits on a server: their deadline, a prompt that
// keeps it from running out, and Cancel.

#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include "desktop/sandboxconfig/serverwait.h"
#include "support/tunable.h"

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

}  // namespace
