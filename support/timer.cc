#include "support/timer.h"

#include <sys/time.h>

#include <cstdio>

void Timer::Set(timer& t) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  t.sec = tv.tv_sec;
  t.usec = tv.tv_usec;
}

int Timer::Time() {
  Set(last);
  // Each part is truncated on its own.
  return static_cast<int>((last.usec - start.usec) / 1000 + (last.sec - start.sec) * 1000);
}

void Timer::Fmt(StrBuf& buf) const {
  buf.Clear();
  buf << start.sec * 1000000 + start.usec;
}

void Timer::Parse(const StrPtr& text) {
  long long us = StrPtr::Atoi64(text.Text());
  start.sec = us / 1000000;
  start.usec = us % 1000000;
}

StrMs::StrMs(int ms) {
  // v's digits are the whole seconds, a marker 1 and three millisecond
  // digits; the marker's place becomes the decimal point.
  long long m = ms;
  const char* sign = "";
  if (m < 0) {
    sign = "-";
    m = -m;
  }
  long long v = m % 1000 + (m / 1000) * 10000 + 1000;
  int point = -1;
  if (m > 99999) {
    v /= 10000;
  } else if (m >= 10000) {
    v /= 100;
    point = 2;
  } else if (m >= 1000) {
    v /= 10;
    point = 1;
  } else {
    point = 0;
  }
  int signLen = *sign ? 1 : 0;
  int n = std::snprintf(text, sizeof text, "%s%lld", sign, v);
  if (point >= 0) text[signLen + point] = '.';
  Set(text, n);
}
