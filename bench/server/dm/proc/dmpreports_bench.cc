// fstat and changes -m 10 over a million revisions: an argument that names
// a directory of a thousand revisions, or one file, should read about as
// many rows as it returns, however large the depot. Counters give the rows
// read from db.rev, its indexes and db.change beside the rows returned; the
// whole depot is measured too, as the scale the narrow paths avoid.

#include <benchmark/benchmark.h>

#include "bench/server/dm/milliondepot.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/proc/dmpfstat.h"
#include "server/dm/proc/dmplists.h"

namespace {

long long Read(DbTables* t) {
  long long n = 0;
  for (int table : {kDmtTabRev, kDmtTabRevcx, kDmtTabRevhx, kDmtTabRevdx, kDmtTabChange})
    n += million::RowsRead(t, table);
  return n;
}

// Runs one report per iteration over arg (null: no argument); the rows it
// returned.
template <class F>
void Report(benchmark::State& state, const char* arg, int argKind, F run) {
  million::Depot& d = million::D();
  if (!d.ok) {
    state.SkipWithError("no depot");
    return;
  }
  DbTables* t = d.dm->Tables();
  long long returned = 0, read0 = Read(t);
  for (auto _ : state) {
    Error e;
    DmFileMapper fm;
    fm.Init(d.dm.get(), d.env.get(), &d.caller, kDmAccessList, &e);
    StrRef a(arg ? arg : "");
    fm.SetArg(arg ? &a : nullptr, argKind, &e);
    returned += run(fm, arg != nullptr, &e);
    if (e.Test()) {
      state.SkipWithError("the report failed");
      return;
    }
  }
  double n = static_cast<double>(state.iterations());
  state.counters["rows_returned"] = static_cast<double>(returned) / n;
  state.counters["rows_read"] = static_cast<double>(Read(t) - read0) / n;
}

int Fstat(DmFileMapper& fm, int, Error* e) {
  DmpFstatSwitches s;
  DmpFstat p(&fm, s, e);
  return p.Count();
}

int Changes10(DmFileMapper& fm, int hasArg, Error* e) {
  DmpChangesOptions o;
  o.max = 10;
  DmpChanges p(&fm, hasArg, o, e);
  return p.Count();
}

void BM_FstatOneFile(benchmark::State& state) {
  Report(state, "//depot/src/d100/f0500", kDmArgPending, Fstat);
}
BENCHMARK(BM_FstatOneFile)->Unit(benchmark::kMicrosecond);

void BM_FstatDirectory(benchmark::State& state) {
  Report(state, "//depot/dir/...", kDmArgPending, Fstat);
}
BENCHMARK(BM_FstatDirectory)->Unit(benchmark::kMicrosecond);

void BM_FstatWholeDepot(benchmark::State& state) {
  Report(state, "//depot/...", kDmArgPending, Fstat);
}
BENCHMARK(BM_FstatWholeDepot)->Unit(benchmark::kMillisecond)->Iterations(2);

// fstat -c N (from set) or -e N: only the rows of the changes asked for
// are read.
int FstatOfChanges(DmFileMapper& fm, int from, int change, Error* e) {
  DmpFstatSwitches s;
  (from ? s.changesFrom : s.changeExact) = 1;
  s.change = change;
  DmpFstat p(&fm, s, e);
  return p.Count();
}

void BM_FstatTheNewestChange(benchmark::State& state) {
  const int newest = million::kFiles * million::kRevs / million::kPerChange;
  Report(state, "//depot/...", kDmArgPending,
         [&](DmFileMapper& fm, int, Error* e) { return FstatOfChanges(fm, 1, newest, e); });
}
BENCHMARK(BM_FstatTheNewestChange)->Unit(benchmark::kMicrosecond);

void BM_FstatOneOldChange(benchmark::State& state) {
  Report(state, "//depot/...", kDmArgPending,
         [](DmFileMapper& fm, int, Error* e) { return FstatOfChanges(fm, 0, 10, e); });
}
BENCHMARK(BM_FstatOneOldChange)->Unit(benchmark::kMicrosecond);

void BM_Changes10OfADirectory(benchmark::State& state) {
  Report(state, "//depot/dir/...", kDmArgAtOrBefore, Changes10);
}
BENCHMARK(BM_Changes10OfADirectory)->Unit(benchmark::kMicrosecond);

void BM_Changes10OfTheDepot(benchmark::State& state) {
  Report(state, "//depot/...", kDmArgAtOrBefore, Changes10);
}
BENCHMARK(BM_Changes10OfTheDepot)->Unit(benchmark::kMicrosecond);

void BM_Changes10(benchmark::State& state) {
  Report(state, nullptr, kDmArgAtOrBefore, Changes10);
}
BENCHMARK(BM_Changes10)->Unit(benchmark::kMicrosecond);

}  // namespace
