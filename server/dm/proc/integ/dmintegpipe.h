// DmIntegPipe: the second-generation history stage of the integration
// engine. For each candidate it takes off the source revisions the target
// already holds through earlier integrations (directly, or through chains
// of records over third files), drops the candidate when nothing is left,
// and picks the base of the merge among the chains that gave credit. Its
// working state is rebuilt for every row. Owns its input and probes. One
// thread.

#ifndef QX_SERVER_DM_PROC_INTEG_DMINTEGPIPE_H
#define QX_SERVER_DM_PROC_INTEG_DMINTEGPIPE_H

#include <memory>

#include "server/dm/proc/integ/dminteg.h"

// At most kMax disjoint revision ranges (start exclusive, end inclusive)
// of one file, and high: revisions 1 to high are all in the set. Ranges
// past the limit are not kept, but still raise high.
class DmIntegRanges {
 public:
  static constexpr int kMax = 30;

  void Clear() { count = high = 0; }
  // 1 when the range was applied, 0 when it was empty or already held.
  int Add(int lo, int hi);
  // The start of the range holding rev, or rev when none does.
  int Find(int rev) const;
  int High() const { return high; }
  int Count() const { return count; }
  int Start(int i) const { return lo[i]; }
  int End(int i) const { return hi[i]; }
  // "#a,#b;#c" or "none".
  void Format(StrBuf& out) const;

 private:
  int lo[kMax] = {};
  int hi[kMax] = {};
  int count = 0;
  int high = 0;
};

class DmIntegPipeWork;

class DmIntegPipe : public DmIntegHistory {
 public:
  // integedPipe (db.integed) and resolvePipe (the client's db.resolve rows)
  // may be null. indirect: credit through third files; findBase: choose the
  // base; changeLimit: only records of changes up to it (0 all).
  DmIntegPipe(DbPipe* in, DbPipe* integedPipe, DbPipe* resolvePipe, int indirect, int findBase,
              int changeLimit);
  ~DmIntegPipe() override;
  int Fetch(char* row, Error* e) override;

  // The most indirect paths one file queued for the last row.
  int LongestQueue() const;

 private:
  std::unique_ptr<DmIntegPipeWork> work;
};

#endif
