// The time since a loop last let its thread process events; the loop pumps
// events when it is over its interval and restarts the time. One thread.

#ifndef QX_DESKTOP_CORE_UTIL_PROCESSEVENTSTIMER_H
#define QX_DESKTOP_CORE_UTIL_PROCESSEVENTSTIMER_H

#include <QElapsedTimer>

class ProcessEventsTimer {
 public:
  ProcessEventsTimer() { time.start(); }
  virtual ~ProcessEventsTimer() = default;

  qint64 elapsed() const { return time.elapsed(); }
  void restart() { time.restart(); }

 private:
  QElapsedTimer time;
};

#endif
