// Times as whole seconds since the POSIX epoch, held in 64 bits, with the
// text forms users see (year/month/day hour:minute:second). The formatters
// write into a caller's buffer of at least DateTimeBufSize bytes. Plain
// values; the formatters use the reentrant time functions, so several
// threads may format at once.

#ifndef QX_SUPPORT_DATETIME_H
#define QX_SUPPORT_DATETIME_H

class Error;

// Room for any text a formatter below writes, terminator included.
constexpr int DateTimeBufSize = 80;

class DateTime {
 public:
  DateTime() : tval(0), wholeDay(0) {}
  explicit DateTime(long long t) : tval(t), wholeDay(0) {}
  DateTime(const char* date, Error* e) : tval(0), wholeDay(0) { Set(date, e); }

  // Parses "now", plain seconds, year/month/day or month/day/year with an
  // optional hour:minute:second after a blank or a colon.
  void Set(const char* date, Error* e);
  void Set(long long t) { tval = t; wholeDay = 0; }
  void SetNow() { Set(Now()); }

  long long Value() const { return tval; }
  // 1 when the time came from a date without a time of day.
  int IsWholeDay() const { return wholeDay; }
  int Compare(const DateTime& other) const {
    return tval < other.tval ? -1 : tval > other.tval;
  }

  static long long Now();

  // Local time as 2012/03/04 10:00:00.
  void Fmt(char* buf) const;
  // Local date as 2012/03/04.
  void FmtDay(char* buf) const;
  // other minus this as hours:minutes:seconds; hours are not wrapped.
  void FmtElapsed(char* buf, const DateTime& other) const;
  // The local offset from UTC as +0100, then the zone's name when printable.
  void FmtTz(char* buf) const;
  // 2012-03-04 10:00:00.000000000 0100, local time and offset.
  void FmtUnifiedDiff(char* buf) const;

  // Seconds east of UTC at this time; isdst, when given, receives the local
  // daylight-saving flag. 0 when the time cannot be broken down.
  int TzOffset(int* isdst = nullptr) const;

  // Server-central time and local time are both POSIX seconds on this
  // platform, so these leave the time unchanged; they mark where a time
  // crosses between the two.
  static long long Centralize(long long t);
  static long long Localize(long long t);

 private:
  long long tval;
  int wholeDay;
};

// A time stamp with nanoseconds (microsecond resolution) for log lines.
class DateTimeHighPrecision {
 public:
  DateTimeHighPrecision() : seconds(0), nanos(0) {}

  void Now();
  // Local time as 2012/03/04 10:00:00 123456000.
  void Fmt(char* buf) const;

  long long Seconds() const { return seconds; }
  int Nanos() const { return nanos; }

 private:
  long long seconds;
  int nanos;
};

// Reads decimal digits from the cursor up to a non-digit or the terminator,
// and steps over a non-NUL terminator that follows. 0 when no digit; a value
// past the 64-bit range saturates.
long long DateTimeParse(const char*& cursor, char terminator);

#endif
