/*
 * Records progress values and marks changes as bits; Position and Increment then go through
 * ConsiderReport, which drops an ordinary report that comes too soon and hands the rest to
 * DoReport.
 */
#include "support/progress.h"

ProgressReport::ProgressReport() : changes(0), units(0), total(-1), position(0), mark(0) { timer.Start(); }

ProgressReport::~ProgressReport() {}

void ProgressReport::Description(const StrPtr& desc) {
  if (&desc != &description) description.Set(desc);
  changes |= ChangedDesc;
}

void ProgressReport::Units(int u) {
  units = u;
  changes |= ChangedUnits;
}

void ProgressReport::Total(long t) {
  total = t;
  changes |= ChangedTotal;
}

void ProgressReport::Position(long pos, int kind) {
  if (pos != position) {
    position = pos;
    changes |= ChangedPos;
  }
  ConsiderReport(kind);
}

void ProgressReport::Increment(long step, int kind) {
  if (step) {
    position += step;
    changes |= ChangedPos;
  }
  ConsiderReport(kind);
}

// A forced kind skips the interval test and does not restart it, so an ordinary report may follow
// at once if the interval had already run out.
void ProgressReport::ConsiderReport(int kind) {
  if (kind == ReportNormal) {
    if (clock) {
      long long now = clock();
      if (now - mark < kIntervalMs) return;
      mark = now;
    } else {
      if (timer.Time() < kIntervalMs) return;
      timer.Restart();
    }
  }
  DoReport(kind);
}

void ProgressReport::DoReport(int) {}

void ProgressReport::SetClock(std::function<long long()> nowMs) {
  clock = std::move(nowMs);
  if (clock) mark = clock();
}
