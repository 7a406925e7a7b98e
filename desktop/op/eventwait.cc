#include "desktop/op/eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace Op {

bool DeliverEventsUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  QEventLoop loop;
  // Wakes the dispatcher at the deadline when nothing else does.
  QTimer deadline;
  deadline.setSingleShot(true);
  for (;;) {
    QCoreApplication::sendPostedEvents();
    if (done()) return true;
    if (timeoutMs > 0) {
      const qint64 left = timeoutMs - elapsed.elapsed();
      if (left <= 0) return false;
      deadline.start(static_cast<int>(left));
    }
    loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
  }
}

}  // namespace Op
