// ProgressReport is the base of progress reporting for long operations: it
// keeps the description, units, total and position, marks what changed, and
// lets a subclass show a report at most every half second unless forced.
// The base shows nothing. Owned by the operation; one thread.

#ifndef QX_SUPPORT_PROGRESS_H
#define QX_SUPPORT_PROGRESS_H

#include <functional>

#include "support/strbuf.h"
#include "support/timer.h"

class ProgressReport {
 public:
  // Bits of the changes not yet reported.
  enum { ChangedDesc = 0x1, ChangedUnits = 0x2, ChangedTotal = 0x4, ChangedPos = 0x8 };
  // Kinds of report: ReportNormal may be skipped, any other is forced.
  enum { ReportNormal = 0, ReportDone = 1, ReportFailDone = 2 };
  // Ordinary reports come no closer together than this.
  static constexpr int kIntervalMs = 500;

  ProgressReport();
  virtual ~ProgressReport();

  virtual void Description(const StrPtr& desc);
  virtual void Units(int units);
  virtual void Total(long total);
  virtual void Position(long pos, int kind = ReportNormal);
  virtual void Increment(long step = 1, int kind = ReportNormal);
  virtual void ConsiderReport(int kind);
  virtual void DoReport(int kind);

  // Replaces the wall clock with one that returns milliseconds, for tests
  // and callers with their own time source.
  void SetClock(std::function<long long()> nowMs);

 protected:
  int changes;
  StrBuf description;
  int units;
  long total;
  long position;
  Timer timer;

 private:
  std::function<long long()> clock;
  long long mark;
};

#endif
