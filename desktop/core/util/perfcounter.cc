#include "desktop/core/util/perfcounter.h"

void PerfCounter::clear() {
  timer.invalidate();
  events = 0;
  stoppedElapsed = 0;
}

void PerfCounter::countEvent() {
  if (!timer.isValid()) timer.start();
  ++events;
}

void PerfCounter::stop() {
  stoppedElapsed = timer.isValid() ? static_cast<int>(timer.elapsed()) : 0;
}

int PerfCounter::elapsed() const {
  if (stoppedElapsed != 0) return stoppedElapsed;
  return timer.isValid() ? static_cast<int>(timer.elapsed()) : 0;
}

int PerfCounter::eventsPerSecond() const {
  if (events == 0) return 0;
  const int seconds = elapsed() / 1000;
  return seconds == 0 ? 0 : events / seconds;
}
