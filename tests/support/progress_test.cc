/*
 * Checks when progress reports are let through and which changes they carry, on a fake clock so
 * that no test has to sleep. A recording subclass installs a clock that reads the test's own
 * variable and stores what it is handed; the tests move that variable by hand, call the setters
 * and inspect the list.
 */
#include "support/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records each report with the clock reading and the changes it saw.
class Recorder : public ProgressReport {
 public:
  // The clock keeps the pointer, so the variable must outlive the recorder; the tests declare it
  // first.
  explicit Recorder(long long* clockMs) {
    SetClock([clockMs] { return *clockMs; });
  }
  void DoReport(int kind) override {
    reports.push_back({now ? *now : 0, kind, changes, position});
    // Cleared here so that the next report shows just the marks set since this one.
    changes = 0;
  }
  struct Seen {
    long long at;
    int kind, changes;
    long pos;
  };
  std::vector<Seen> reports;
  long long* now = nullptr;
};

TEST(ProgressReport, OrdinaryReportsAreThrottled) {
  long long ms = 0;
  Recorder r(&ms);
  r.now = &ms;
  r.Total(5000);
  // Calls at 1 to 499 ms give nothing; reports come at 500, 1000 and so on up to 3000, which makes
  // six.
  for (ms = 1; ms <= 3000; ++ms) r.Position(ms);
  ASSERT_EQ(r.reports.size(), 6u);
  for (size_t i = 0; i < r.reports.size(); ++i) {
    EXPECT_EQ(r.reports[i].at, static_cast<long long>(500 * (i + 1)));
    if (i) {
      EXPECT_GE(r.reports[i].at - r.reports[i - 1].at, ProgressReport::kIntervalMs);
    }
  }
  // Total was called at time 0, too early for a report, and its mark waited for the first one.
  EXPECT_EQ(r.reports[0].changes, ProgressReport::ChangedTotal | ProgressReport::ChangedPos);
  EXPECT_EQ(r.reports[1].changes, ProgressReport::ChangedPos);
}

TEST(ProgressReport, AFinalReportIsNeverSkipped) {
  long long ms = 0;
  Recorder r(&ms);
  r.now = &ms;
  ms = 600;
  r.Increment(10);
  ms = 601;
  r.Increment(10, ProgressReport::ReportDone);
  ASSERT_EQ(r.reports.size(), 2u);
  EXPECT_EQ(r.reports[1].kind, ProgressReport::ReportDone);
  EXPECT_EQ(r.reports[1].pos, 20);
  ms = 1099;
  // 499 ms after the report at 600, so still held back.
  r.Increment(1);
  EXPECT_EQ(r.reports.size(), 2u);
  ms = 1100;  // measured from 600: the forced report did not restart it
  r.Increment(1);
  EXPECT_EQ(r.reports.size(), 3u);
}

TEST(ProgressReport, TheSamePositionMarksNothingButIsConsidered) {
  long long ms = 0;
  Recorder r(&ms);
  r.now = &ms;
  r.Position(7, ProgressReport::ReportDone);
  r.Position(7, ProgressReport::ReportDone);
  r.Increment(0, ProgressReport::ReportDone);
  ASSERT_EQ(r.reports.size(), 3u);
  EXPECT_EQ(r.reports[0].changes, ProgressReport::ChangedPos);
  EXPECT_EQ(r.reports[1].changes, 0);
  EXPECT_EQ(r.reports[2].changes, 0);
}

TEST(ProgressReport, DescriptionAndUnitsAreKeptAndMarked) {
  long long ms = 0;
  Recorder r(&ms);
  r.now = &ms;
  r.Description(StrRef("sending"));
  r.Units(2);
  // The clock has stayed at 0, so the two setters reported nothing and this forced report carries
  // both marks.
  r.ConsiderReport(ProgressReport::ReportDone);
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0].changes, ProgressReport::ChangedDesc | ProgressReport::ChangedUnits);
  EXPECT_EQ(r.reports[0].pos, 0);
}

}  // namespace
