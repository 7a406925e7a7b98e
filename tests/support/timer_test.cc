/*
 * Checks a stopwatch, a short text form for milliseconds, process IDs and a bit array. The timer
 * test really sleeps, so it bounds its readings loosely, and the process test forks a real child.
 * The others compare fixed results.
 */
#include "support/timer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/bitarray.h"
#include "support/pid.h"

namespace {

void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  // A signal can cut nanosleep short; it then writes the time left into ts, so the next turn
  // sleeps only for the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

TEST(Timer, MeasuresFromStartAndFromTheLastReading) {
  Timer t;
  t.Start();
  // The time itself is what is measured here.
  SleepMs(200);
  int first = t.Time();
  EXPECT_GE(first, 199);
  EXPECT_LT(first, 2000);
  t.Restart();
  EXPECT_LT(t.Time(), 50);
}

TEST(Timer, FmtAndParseRestoreTheStart) {
  Timer t;
  t.Start();
  StrBuf text;
  // Fmt has to replace this text: a leftover prefix would make it differ from the copy formatted
  // into an empty buffer.
  text.Append("junk");
  t.Fmt(text);
  Timer u;
  u.Parse(text);
  StrBuf again;
  u.Fmt(again);
  EXPECT_STREQ(again.Text(), text.Text());

  u.Parse(StrRef("1500000123456"));
  u.Fmt(again);
  EXPECT_STREQ(again.Text(), "1500000123456");
}

TEST(StrMs, PrintsThreeSignificantDigitsTruncated) {
  struct Case {
    int ms;
    const char* want;
  } cases[] = {
      {0, ".000"},        {5, ".005"},        {999, ".999"},      {1000, "1.00"},
      {1234, "1.23"},     {9999, "9.99"},     {10000, "10.0"},    {12345, "12.3"},
      {99999, "99.9"},    {100000, "100"},    {123456, "123"},    {2147483647, "2147483"},
      {-1234, "-1.23"},
  };
  // 99999 gives 99.9 and 100000 gives 100; beyond that all whole seconds are kept, so 2147483647
  // gives 2147483.
  for (const Case& c : cases) {
    StrMs s(c.ms);
    EXPECT_STREQ(s.Text(), c.want) << c.ms;
    EXPECT_EQ(s.Length(), static_cast<int>(strlen(c.want))) << c.ms;
  }
}

TEST(Pid, NamesThisProcessAndTellsWhetherAnotherExists) {
  Pid p;
  EXPECT_EQ(p.GetID(), getpid());
  EXPECT_EQ(p.CheckID(getpid()), 1);

  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status;
  // An exited child keeps its process ID until it is waited for, so this comes before the check
  // for 0.
  waitpid(child, &status, 0);
  EXPECT_EQ(p.CheckID(child), 0);

  // 0 and negative ids name process groups, not one process.
  EXPECT_EQ(p.CheckID(0), 0);
  EXPECT_EQ(p.CheckID(-1), 0);
}

TEST(BitArray, TestAndSetAndClear) {
  BitArray bits(32);
  // Index 32 is usable too, so 33 bits are needed and take two 32-bit words.
  EXPECT_EQ(bits.Words(), 2u);
  for (unsigned i = 0; i <= 32; ++i) EXPECT_EQ(bits[i], 0) << i;

  EXPECT_EQ(bits.tas(32), 0);
  EXPECT_EQ(bits.tas(32), 1);
  EXPECT_EQ(bits[32], 1);
  EXPECT_EQ(bits[31], 0);
  EXPECT_EQ(bits[0], 0);

  EXPECT_EQ(bits.tas(0), 0);
  EXPECT_EQ(bits.tas(31), 0);
  EXPECT_EQ(bits.clear(31), 1);
  EXPECT_EQ(bits.clear(31), 0);
  EXPECT_EQ(bits[0], 1);
  EXPECT_EQ(bits[32], 1);

  // Past the last word nothing is read or written.
  EXPECT_EQ(bits.tas(64), 0);
  EXPECT_EQ(bits[64], 0);
  EXPECT_EQ(bits.clear(1000), 0);
}

}  // namespace
