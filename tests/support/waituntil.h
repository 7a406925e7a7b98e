// Test helpers: the monotonic clock in milliseconds, and a bounded wait for
// a condition, looked at again every 20 ms.

#ifndef QX_TESTS_SUPPORT_WAITUNTIL_H
#define QX_TESTS_SUPPORT_WAITUNTIL_H

#include <time.h>

#include <functional>

inline long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Whether `holds` came true within `ms`; it is looked at once more at the
// end, so a condition that came true as time ran out still counts.
inline bool WaitUntil(const std::function<bool()>& holds, long long ms = 60000) {
  const long long deadline = NowMs() + ms;
  while (!holds()) {
    if (NowMs() >= deadline) return holds();
    timespec pause = {0, 20 * 1000000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

#endif  // QX_TESTS_SUPPORT_WAITUNTIL_H
