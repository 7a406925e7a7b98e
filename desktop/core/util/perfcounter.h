// Counts events and the milliseconds they took, for a rate in debug output.
// A value type used by one thread at a time.

#ifndef QX_DESKTOP_CORE_UTIL_PERFCOUNTER_H
#define QX_DESKTOP_CORE_UTIL_PERFCOUNTER_H

#include <QElapsedTimer>

class PerfCounter {
 public:
  PerfCounter() { clear(); }

  void clear();
  // Starts or restarts the clock; the count and a frozen time stay.
  void start() { timer.start(); }
  // Starts the clock on the first event.
  void countEvent();
  // Freezes elapsed() at the time since the start (nothing is frozen when
  // that is still 0 ms).
  void stop();

  int count() const { return events; }
  int elapsed() const;
  // Events per whole second elapsed; 0 before the first second.
  int eventsPerSecond() const;

 private:
  QElapsedTimer timer;
  int events;
  int stoppedElapsed;
};

#endif
