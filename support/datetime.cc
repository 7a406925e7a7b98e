#include "support/datetime.h"

#include <sys/time.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "support/error.h"
#include "support/msgsupp.h"

namespace {

constexpr long long kMaxValue = std::numeric_limits<long long>::max();

long long ParseNumber(const char*& p, char terminator, bool* overflow) {
  long long v = 0;
  for (; *p >= '0' && *p <= '9' && *p != terminator; ++p) {
    int digit = *p - '0';
    if (v > (kMaxValue - digit) / 10) {
      v = kMaxValue;
      if (overflow) *overflow = true;
    } else {
      v = v * 10 + digit;
    }
  }
  if (terminator && *p == terminator) ++p;
  return v;
}

bool ToTimeT(long long t, time_t* out) {
  if (t < std::numeric_limits<time_t>::min() || t > std::numeric_limits<time_t>::max())
    return false;
  *out = static_cast<time_t>(t);
  return true;
}

bool Local(long long t, struct tm* tm) {
  time_t tt;
  return ToTimeT(t, &tt) && localtime_r(&tt, tm) != nullptr;
}

bool Utc(long long t, struct tm* tm) {
  time_t tt;
  return ToTimeT(t, &tt) && gmtime_r(&tt, tm) != nullptr;
}

// tm_year counts from 1900.
long long Year(const struct tm& tm) {
  return tm.tm_year < 1900 ? static_cast<long long>(tm.tm_year) + 1900 : tm.tm_year;
}

bool FitsInt(long long v) { return v <= INT_MAX; }

// Hours times 100 plus minutes, with truncating division.
int OffsetDigits(int s) { return s / 60 + (s / 3600) * 40; }

}  // namespace

long long DateTimeParse(const char*& cursor, char terminator) {
  return ParseNumber(cursor, terminator, nullptr);
}

long long DateTime::Now() { return static_cast<long long>(time(nullptr)); }

void DateTime::Set(const char* date, Error* e) {
  tval = 0;
  wholeDay = 0;
  if (!date) return;

  if (std::strcmp(date, "now") == 0) {
    tval = Now();
    return;
  }

  bool overflow = false;
  const char* p = date;
  long long first = ParseNumber(p, '/', &overflow);
  bool slash = p > date && p[-1] == '/';
  if (!*p && !slash) {
    if (overflow) {
      e->Set(MsgSupp::InvalidDate) << date;
      return;
    }
    tval = first;
    return;
  }

  long long second = ParseNumber(p, '/', &overflow);
  long long third = ParseNumber(p, ' ', &overflow);
  if (*p == ':') ++p;

  long long year = first, month = second, day = third;
  if (third > 31) {
    year = third;
    month = first;
    day = second;
  }
  if (year > 1900) year -= 1900;

  long long hour = 0, minute = 0, second_ = 0;
  bool dayOnly = !*p;
  if (!dayOnly) {
    hour = ParseNumber(p, ':', &overflow);
    minute = ParseNumber(p, ':', &overflow);
    second_ = ParseNumber(p, 0, &overflow);
  }

  bool ok = !*p && !overflow && FitsInt(year) && FitsInt(month) && FitsInt(day) &&
            FitsInt(hour) && FitsInt(minute) && FitsInt(second_);
  time_t t = -1;
  if (ok) {
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_year = static_cast<int>(year);
    tm.tm_mon = static_cast<int>(month) - 1;
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second_);
    tm.tm_isdst = -1;
    t = mktime(&tm);
  }
  if (t == static_cast<time_t>(-1)) {
    e->Set(MsgSupp::InvalidDate) << date;
    return;
  }
  tval = static_cast<long long>(t);
  wholeDay = dayOnly;
}

void DateTime::Fmt(char* buf) const {
  struct tm tm;
  if (!Local(tval, &tm)) {
    std::snprintf(buf, DateTimeBufSize, "1970/01/01");
    return;
  }
  std::snprintf(buf, DateTimeBufSize, "%04lld/%02d/%02d %02d:%02d:%02d", Year(tm),
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void DateTime::FmtDay(char* buf) const {
  struct tm tm;
  if (!Local(tval, &tm)) {
    std::snprintf(buf, DateTimeBufSize, "1970/01/01");
    return;
  }
  std::snprintf(buf, DateTimeBufSize, "%04lld/%02d/%02d", Year(tm), tm.tm_mon + 1,
                tm.tm_mday);
}

void DateTime::FmtElapsed(char* buf, const DateTime& other) const {
  long long d = other.tval - tval;
  // A negative span keeps one sign in front instead of one per field.
  const char* sign = "";
  if (d < 0) {
    sign = "-";
    d = -d;
  }
  std::snprintf(buf, DateTimeBufSize, "%s%02lld:%02d:%02d", sign, d / 3600,
                static_cast<int>(d / 60 % 60), static_cast<int>(d % 60));
}

int DateTime::TzOffset(int* isdst) const {
  struct tm local, utc;
  if (!Local(tval, &local) || !Utc(tval, &utc)) return 0;
  if (isdst) *isdst = local.tm_isdst;
  utc.tm_isdst = local.tm_isdst;
  time_t back = mktime(&utc);
  if (back == static_cast<time_t>(-1)) return 0;
  return static_cast<int>(tval - static_cast<long long>(back));
}

void DateTime::FmtTz(char* buf) const {
  int n = std::snprintf(buf, DateTimeBufSize, "%+05d", OffsetDigits(TzOffset()));
  struct tm tm;
  if (n < 0 || !Local(tval, &tm) || !tm.tm_zone || !*tm.tm_zone) return;
  for (const char* z = tm.tm_zone; *z; ++z)
    if (*z < 0x20 || *z > 0x7e) return;
  std::snprintf(buf + n, DateTimeBufSize - n, " %s", tm.tm_zone);
}

void DateTime::FmtUnifiedDiff(char* buf) const {
  struct tm tm;
  if (!Local(tval, &tm)) {
    std::snprintf(buf, DateTimeBufSize, "1970/01/01 00:00:01.000000000 -0000");
    return;
  }
  std::snprintf(buf, DateTimeBufSize, "%04lld-%02d-%02d %02d:%02d:%02d.000000000 %-.4d",
                Year(tm), tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                OffsetDigits(TzOffset()));
}

long long DateTime::Centralize(long long t) { return t; }
long long DateTime::Localize(long long t) { return t; }

void DateTimeHighPrecision::Now() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  seconds = static_cast<long long>(tv.tv_sec);
  nanos = static_cast<int>(tv.tv_usec) * 1000;
}

void DateTimeHighPrecision::Fmt(char* buf) const {
  struct tm tm;
  if (!Local(seconds, &tm)) {
    std::snprintf(buf, DateTimeBufSize, "1970/01/01");
    return;
  }
  std::snprintf(buf, DateTimeBufSize, "%04lld/%02d/%02d %02d:%02d:%02d %09d", Year(tm),
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, nanos);
}
