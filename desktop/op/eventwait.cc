/*
 * Runs a nested event loop on the calling thread until a condition holds or time runs out, and
 * supplies the time limit for waits on a server.
 */
#include "desktop/op/eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "support/tunable.h"

namespace Op {

namespace {

constexpr int kDefaultServerWaitMs = 30000;
int testServerWaitMs = 0;

}  // namespace

bool DeliverEventsUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  QEventLoop loop;
  // Wakes the dispatcher at the deadline when nothing else does.
  QTimer deadline;
  deadline.setSingleShot(true);
  for (;;) {
    QCoreApplication::sendPostedEvents();
    // Checked before the deadline, so a result delivered just as time runs out still counts as
    // success.
    if (done()) return true;
    if (timeoutMs > 0) {
      const qint64 left = timeoutMs - elapsed.elapsed();
      if (left <= 0) return false;
      deadline.start(static_cast<int>(left));
    }
    loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
  }
}

int ServerWaitLimitMs() {
  if (testServerWaitMs > 0) return testServerWaitMs;
  const int maxwait = qxtunable.Get(TUN_NET_MAXWAIT);
  // The tunable is in seconds: 10 gives 10000 ms.
  return maxwait > 0 ? maxwait * 1000 : kDefaultServerWaitMs;
}

void SetServerWaitLimitMsForTesting(int ms) { testServerWaitMs = ms; }

}  // namespace Op
