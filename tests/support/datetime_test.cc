/*
 * Checks how DateTime turns text into POSIX seconds and seconds into local dates, zone offsets and
 * elapsed times, along with the digit parser and the microsecond clock. Tests whose results depend
 * on local time first create a Zone, which changes TZ for the whole process until it goes out of
 * scope. Formatting writes into a caller's buffer of DateTimeBufSize characters.
 */
#include "support/datetime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "support/error.h"
#include "support/msgsupp.h"
#include "tests/support/testutil_capture.h"

namespace {

// Puts a time zone in force for one scope.
class Zone {
 public:
  explicit Zone(const char* tz) {
    const char* old = getenv("TZ");
    // Tells an unset TZ from an empty one, so the destructor can remove the variable or put the
    // old value back.
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (had_) saved_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ; the destructor repeats it after restoring.
    tzset();
  }
  ~Zone() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  std::string saved_;
};

// The rule is spelled out in POSIX form, so no zone database is needed: five hours behind UTC,
// with summer time from the second Sunday in March to the first Sunday in November.
const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";

TEST(DateTime, ParsesTheDateForms) {
  Zone utc("UTC0");
  struct Case {
    const char* text;
    long long want;
    // 1 only for a date given without a time. The number 4102444800 is also a midnight, yet it
    // gives 0 because it was not written as a date.
    int wholeDay;
  } cases[] = {
      {"2012/3/4", 1330819200, 1},
      {"3/4/2012 10:00:00", 1330855200, 0},
      {"2012/03/04:10:00:00", 1330855200, 0},
      {"2012/3/4 10:20", 1330856400, 0},
      {"112/3/4", 1330819200, 1},
      {"99/1/1", 915148800, 1},
      {"2100/1/1", 4102444800LL, 1},
      {"1234567890", 1234567890, 0},
      {"4102444800", 4102444800LL, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    Error e;
    DateTime d;
    d.Set(c.text, &e);
    EXPECT_FALSE(e.Test()) << c.text;
    EXPECT_EQ(d.Value(), c.want) << c.text;
    EXPECT_EQ(d.IsWholeDay(), c.wholeDay) << c.text;
  }
}

TEST(DateTime, MidnightIsLocal) {
  Zone eastern(kEastern);
  Error e;
  DateTime d("2012/3/4", &e);
  EXPECT_FALSE(e.Test());
  // Midnight in this zone is 05:00 UTC, hence five hours more than the UTC value for the same
  // date.
  EXPECT_EQ(d.Value(), 1330819200 + 5 * 3600);
}

TEST(DateTime, RejectsLeftoversAndNumbersTooLarge) {
  Zone utc("UTC0");
  // Trailing text is an error even after a complete date, and digits too many for the number must
  // be refused rather than wrapped.
  const char* bad[] = {"2012/3/4 10:00:00x", "2012/3/4x", "abc", "99999999999999999999999",
                       "2012/3/99999999999"};
  for (const char* text : bad) {
    Error e;
    DateTime d;
    d.Set(text, &e);
    ASSERT_TRUE(e.Test()) << text;
    EXPECT_TRUE(e.CheckId(MsgSupp::InvalidDate)) << text;
    StrBuf msg;
    e.Fmt(msg);
    EXPECT_EQ(std::string(msg.Text()), std::string("Invalid date '") + text + "'.");
    // A failed parse leaves the object at zero, not at the part read before the fault.
    EXPECT_EQ(d.Value(), 0);
    EXPECT_EQ(d.IsWholeDay(), 0);
  }
}

TEST(DateTime, NowAndNull) {
  Error e;
  DateTime d;
  // The clock is read before and after, so the test holds even if the second changes in between.
  long long before = time(nullptr);
  d.Set("now", &e);
  EXPECT_GE(d.Value(), before);
  EXPECT_LE(d.Value(), time(nullptr));
  d.Set(nullptr, &e);
  EXPECT_EQ(d.Value(), 0);
  EXPECT_FALSE(e.Test());
}

TEST(DateTime, FormatsLocalTime) {
  Zone eastern(kEastern);
  char buf[DateTimeBufSize];
  struct Case {
    long long t;
    const char* fmt;
    const char* day;
    const char* tz;
    const char* unified;
  } cases[] = {
      {1326628800, "2012/01/15 07:00:00", "2012/01/15", "-0500 EST",
       "2012-01-15 07:00:00.000000000 -0500"},
      {1341158400, "2012/07/01 12:00:00", "2012/07/01", "-0400 EDT",
       "2012-07-01 12:00:00.000000000 -0400"},
      {4102444800LL, "2099/12/31 19:00:00", "2099/12/31", "-0500 EST",
       "2099-12-31 19:00:00.000000000 -0500"},
  };
  for (const Case& c : cases) {
    DateTime d(c.t);
    d.Fmt(buf);
    EXPECT_STREQ(buf, c.fmt);
    d.FmtDay(buf);
    EXPECT_STREQ(buf, c.day);
    d.FmtTz(buf);
    EXPECT_STREQ(buf, c.tz);
    d.FmtUnifiedDiff(buf);
    EXPECT_STREQ(buf, c.unified);
  }

  // Starts at a value that is neither answer, so the check shows that TzOffset wrote it.
  int isdst = -1;
  EXPECT_EQ(DateTime(1341158400).TzOffset(&isdst), -4 * 3600);
  EXPECT_EQ(isdst, 1);
  EXPECT_EQ(DateTime(1326628800).TzOffset(&isdst), -5 * 3600);
  EXPECT_EQ(isdst, 0);
}

TEST(DateTime, OffsetsWithMinutes) {
  // POSIX zone strings count hours west of UTC as positive, so -5:30 lies east: 5 * 3600 + 30 * 60
  // = 19800.
  Zone india("<+0530>-5:30");
  char buf[DateTimeBufSize];
  DateTime d(1330855200);
  EXPECT_EQ(d.TzOffset(), 19800);
  d.FmtTz(buf);
  EXPECT_STREQ(buf, "+0530 +0530");
  d.FmtUnifiedDiff(buf);
  EXPECT_STREQ(buf, "2012-03-04 15:30:00.000000000 0530");
}

TEST(DateTime, TimesThatCannotBeBrokenDown) {
  Zone utc("UTC0");
  char buf[DateTimeBufSize];
  // About three billion years ahead, so the year overflows the int in struct tm and the local-time
  // conversion fails. Fixed text and a zero offset are expected instead.
  DateTime far(100000000000000000LL);
  far.Fmt(buf);
  EXPECT_STREQ(buf, "1970/01/01");
  far.FmtDay(buf);
  EXPECT_STREQ(buf, "1970/01/01");
  far.FmtUnifiedDiff(buf);
  EXPECT_STREQ(buf, "1970/01/01 00:00:01.000000000 -0000");
  EXPECT_EQ(far.TzOffset(), 0);
}

// Hours run past 24 and widen as needed: 90000 / 3600 = 25 and 360000000 / 3600 = 100000. A
// negative span gets one sign in front, so -3725 is 1 hour, 2 minutes and 5 seconds with a minus.
TEST(DateTime, FmtElapsedDoesNotWrapHours) {
  struct Case {
    long long seconds;
    const char* want;
  } cases[] = {
      {0, "00:00:00"},          {3725, "01:02:05"},        {90000, "25:00:00"},
      {-3725, "-01:02:05"},     {360000000, "100000:00:00"},
  };
  char buf[DateTimeBufSize];
  for (const Case& c : cases) {
    DateTime start(1000000), end(1000000 + c.seconds);
    start.FmtElapsed(buf, end);
    EXPECT_STREQ(buf, c.want) << c.seconds;
  }
}

TEST(DateTime, CentralAndLocalTimesArePosixSeconds) {
  EXPECT_EQ(DateTime::Centralize(1330855200), 1330855200);
  EXPECT_EQ(DateTime::Localize(4102444800LL), 4102444800LL);
}

// The pointer moves past the digits and past the terminator only if it is there: "12/34" leaves
// "34", but "12x" leaves "x". With terminator 0 it must stop on the closing zero byte, not beyond
// it.
TEST(DateTimeParse, ReadsDigitsAndStepsOverTheTerminator) {
  struct Case {
    const char* text;
    char term;
    long long want;
    const char* rest;
  } cases[] = {
      {"12/34", '/', 12, "34"}, {"12x", '/', 12, "x"}, {"", '/', 0, ""},
      {"/5", '/', 0, "5"},      {"42", 0, 42, ""},    {"7:", ':', 7, ""},
  };
  for (const Case& c : cases) {
    const char* p = c.text;
    EXPECT_EQ(DateTimeParse(p, c.term), c.want) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
  }
}

TEST(DateTimeHighPrecision, StampsWithMicroseconds) {
  DateTimeHighPrecision t;
  long long before = time(nullptr);
  t.Now();
  EXPECT_GE(t.Seconds(), before);
  // The clock supplies microseconds, so the nanoseconds are a multiple of 1000.
  EXPECT_EQ(t.Nanos() % 1000, 0);
  EXPECT_LT(t.Nanos(), 1000000000);
  char buf[DateTimeBufSize];
  t.Fmt(buf);
  // The text differs on each run, so only its layout is compared.
  EXPECT_TRUE(MatchesShape(buf, "####/##/## ##:##:## #########")) << buf;
}

}  // namespace
