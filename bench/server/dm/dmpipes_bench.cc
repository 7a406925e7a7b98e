// A million revisions (250,000 files of four revisions, a thousand
// revisions to a change), built once per process. A command's argument
// that selects a thousand of them - a directory, or one change - should
// read about as many rows as it returns: the counters give rows read from
// db.rev and db.revcx beside the rows returned.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "bench/server/dm/milliondepot.h"

namespace {

using million::D;
using million::Depot;
using million::kFiles;
using million::kRevs;
using million::RowsRead;

void Query(benchmark::State& state, const char* arg) {
  Depot& d = D();
  if (!d.ok) {
    state.SkipWithError("no depot");
    return;
  }
  DbTables* t = d.dm->Tables();
  long long returned = 0, read0 = RowsRead(t, kDmtTabRev) + RowsRead(t, kDmtTabRevcx);
  for (auto _ : state) {
    Error e;
    DmFileMapper fm;
    fm.Init(d.dm.get(), d.env.get(), &d.caller, kDmAccessList, &e);
    StrRef a(arg);
    fm.SetArg(&a, kDmArgPlain, &e);
    DbQuery q(t);
    std::unique_ptr<DbPipe> p(DmPipeRevisions(&q, &fm, &fm, fm.LimitMap(), 0, kDmHeadAll));
    if (!q.LockAll(&e)) break;
    DmrRev r;
    while (p->Fetch(reinterpret_cast<char*>(&r), &e)) ++returned;
    if (e.Test()) {
      state.SkipWithError("the query failed");
      return;
    }
  }
  long long read = RowsRead(t, kDmtTabRev) + RowsRead(t, kDmtTabRevcx) - read0;
  double n = static_cast<double>(state.iterations());
  state.counters["rows_returned"] = static_cast<double>(returned) / n;
  state.counters["rows_read"] = static_cast<double>(read) / n;
  state.counters["rev_rows"] = static_cast<double>(kFiles) * kRevs;
}

void BM_DirectoryOfAMillion(benchmark::State& state) { Query(state, "//depot/dir/..."); }
BENCHMARK(BM_DirectoryOfAMillion)->Unit(benchmark::kMicrosecond);

void BM_ChangeOfAMillion(benchmark::State& state) { Query(state, "//depot/...@=500"); }
BENCHMARK(BM_ChangeOfAMillion)->Unit(benchmark::kMicrosecond);

}  // namespace
