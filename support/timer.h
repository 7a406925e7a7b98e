// Timer measures elapsed wall-clock time in milliseconds; StrMs prints a
// number of milliseconds as seconds with three significant digits. Plain
// values, one thread at a time each.

#ifndef QX_SUPPORT_TIMER_H
#define QX_SUPPORT_TIMER_H

#include "support/strbuf.h"

class Timer {
 public:
  // A time point: the seconds and microseconds of the time of day.
  struct timer {
    long long sec;
    long long usec;
  };

  Timer() : start{0, 0}, last{0, 0} {}

  void Start() { Set(start); }
  // Milliseconds from the start to now; now becomes the last reading.
  int Time();
  // The next Time measures from the last reading.
  void Restart() { start = last; }

  static void Set(timer& t);

  // The start as one decimal number of microseconds; replaces buf.
  void Fmt(StrBuf& buf) const;
  // The inverse of Fmt.
  void Parse(const StrPtr& text);

 private:
  timer start;
  timer last;
};

class StrMs : public StrPtr {
 public:
  explicit StrMs(int ms);

 private:
  char text[32];
};

#endif
