#include "support/usagemeter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/strbuf.h"

namespace {

TEST(UsageMeter, TextHasEveryCounterAndAFinalBlank) {
  UsageMeter m;
  m.Start();
  StrBuf t;
  t.Append("x ");
  m.Text(&t);
  // Rebuild the text from the numbers read back: a stray or missing
  // character anywhere breaks the equality.
  long v[8];
  ASSERT_EQ(std::sscanf(t.Text(), "x %ld+%ldus %ld+%ldio %ld+%ldnet %ldk %ldpf ", &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5], &v[6], &v[7]),
            8)
      << t.Text();
  char want[256];
  std::snprintf(want, sizeof want, "x %ld+%ldus %ld+%ldio %ld+%ldnet %ldk %ldpf ", v[0], v[1], v[2], v[3], v[4], v[5],
                v[6], v[7]);
  EXPECT_STREQ(t.Text(), want);
  EXPECT_GT(v[6], 0);
}

TEST(UsageMeter, CountsOnlyWhatFollowsTheStart) {
  UsageMeter m;
  // Burn CPU before the start; none of it may be charged to the meter.
  volatile unsigned long sink = 0;
  for (unsigned long i = 0; i < 200000000UL; ++i) sink += i;
  m.Start();
  UsageRecord r = m.Usage();
  EXPECT_EQ(r.valid, 1);
  EXPECT_LT(r.userMs + r.systemMs, 50);
  EXPECT_GT(r.maxRss, 0);  // the latest value, not a difference
  for (unsigned long i = 0; i < 200000000UL; ++i) sink += i;
  int cpu = m.CpuTime();
  EXPECT_GT(cpu, 0);
  UsageRecord later = m.Usage();
  EXPECT_GE(later.userMs + later.systemMs, cpu);
}

TEST(UsageMeter, UnstartedMeterCountsFromZero) {
  UsageMeter m;
  volatile unsigned long sink = 0;
  for (unsigned long i = 0; i < 100000000UL; ++i) sink += i;
  // Without Start the whole process's time shows.
  EXPECT_GT(m.CpuTime(), 0);
}

}  // namespace
