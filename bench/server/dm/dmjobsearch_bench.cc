// Job search over the word index of 100,000 jobs (five words each: a
// status, a user and three description words), built once per process.
// Each query reports the index rows it read beside the jobs it found; the
// full-scan case evaluates the one-term query the way a search without a
// positioned index range would, reading every index row, for the ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/db/qryparse.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmjobmgr.h"
#include "server/dm/dmjobsearch.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "support/error.h"

namespace {

constexpr int kJobs = 100000;
constexpr int kUsers = 100;
constexpr int kVocabulary = 1000;
const char* const kStatuses[] = {"open", "closed", "suspended"};

// Building this moves the whole process into a new temporary directory, where it stays until the
// destructor moves it back and deletes the directory.
struct Index {
  std::string dir;
  char oldDir[4096];
  std::unique_ptr<DmContext> dm;
  DmCaller caller;
  std::unique_ptr<JobMgr> jobs;
  bool ok = false;

  Index() {
    char tmpl[] = "/tmp/qxbench-jobs-XXXXXX";
    dir = mkdtemp(tmpl);
    // Returning here leaves ok false and dm and jobs null, so callers must test ok before they use
    // either.
    if (!getcwd(oldDir, sizeof oldDir) || chdir(dir.c_str()) != 0) return;
    DmvInstallTypes();
    dm.reset(new DmContext(DmtTableList()));
    Error e;
    Fill(&e);
    // Filling the index and building the manager share one Error, so ok means that both succeeded.
    jobs.reset(new JobMgr(dm.get(), &caller, nullptr, &e));
    ok = !e.Test();
    if (!ok) std::fprintf(stderr, "job search bench: the index could not be built\n");
  }
  ~Index() {
    // The manager was given a raw pointer to dm, so it goes first; both are gone before their
    // directory is deleted.
    jobs.reset();
    dm.reset();
    if (chdir(oldDir) != 0) {
    }
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str())) {
    }
  }

  void Put(DbTable* ix, const char* word, int attr, const char* job, Error* e) {
    DmrIxText row;
    row.ITword = word;
    row.ITattr = attr;
    row.ITvalue = job;
    ix->Put(CRec(&row), e);
  }

  void Fill(Error* e) {
    DbQuery q(dm->Tables());
    DbTable* ix = q.GetDb(kDmtTabIxtext, 2);
    if (!q.LockAll(e)) return;
    char job[32], word[32];
    for (int i = 0; i < kJobs && !e->Test(); ++i) {
      // Six digits hold the largest number, 100000, so the names sort in numeric order.
      std::snprintf(job, sizeof job, "job%06d", i + 1);
      Put(ix, kStatuses[i % 3], kJobFieldStatus, job, e);
      // Seven jobs in a row share a user and the users repeat every 700 jobs: i = 294 to 300 gives
      // u042. That makes 143 runs, or 1001 jobs, for u042.
      std::snprintf(word, sizeof word, "u%03d", (i / 7) % kUsers);
      Put(ix, word, kJobFieldUser, job, e);
      for (int w = 0; w < 3; ++w) {
        // The offsets 0, 331 and 662 stay distinct modulo 1000, so a job never gets the same word
        // twice: job 1 has w0000, w0331 and w0662. Each word ends up in 300 jobs.
        std::snprintf(word, sizeof word, "w%04d", (i * 7 + w * 331) % kVocabulary);
        Put(ix, word, kJobFieldDescription, job, e);
      }
    }
  }
};

Index& Shared() {
  // Built on the first call, outside any timed loop, and destroyed at normal program exit, which
  // removes the directory.
  static Index index;
  return index;
}

void RunQuery(benchmark::State& state, const char* text) {
  Index& x = Shared();
  if (!x.ok) {
    state.SkipWithError("no index");
    return;
  }
  Error e;
  QryParser parser;
  // Parsed once before the timed loop, and the same tree serves each iteration; an error left in e
  // by the parse is noticed at the first test inside the loop.
  std::unique_ptr<QryParse> tree(parser.Parse(text, &e, 1));
  long long rows = 0, found = 0;
  for (auto _ : state) {
    JobSearch search(x.dm.get(), x.jobs->GetSpec());
    std::unique_ptr<DbArray> names(search.Run(tree.get(), &e));
    if (e.Test() || !names) {
      state.SkipWithError("search failed");
      return;
    }
    // Assigned rather than added up, so the counters describe a single search however many
    // iterations ran.
    rows = search.RowsRead();
    found = names->Count();
  }
  state.counters["rows_read"] = static_cast<double>(rows);
  state.counters["jobs_found"] = static_cast<double>(found);
}

void BM_OneTerm(benchmark::State& state) { RunQuery(state, "user=u042"); }
void BM_TwoTerms(benchmark::State& state) { RunQuery(state, "user=u042 status=open"); }
void BM_Negated(benchmark::State& state) { RunQuery(state, "user=u042 ^status=closed"); }

// The one-term query by reading every index row.
void BM_OneTermFullScan(benchmark::State& state) {
  Index& x = Shared();
  if (!x.ok) {
    state.SkipWithError("no index");
    return;
  }
  long long rows = 0, found = 0;
  for (auto _ : state) {
    Error e;
    DbQuery q(x.dm->Tables());
    q.GetDb(kDmtTabIxtext, 1);
    if (!q.LockAll(&e)) {
      state.SkipWithError("lock failed");
      return;
    }
    DbPipeDb scan(&q, kDmtTabIxtext);
    DbArray names(x.dm->Tables()->Info(kDmtTabJob)->schema);
    DmrIxText row;
    DmrJob job;
    while (scan.Fetch(Rec(&row), &e)) {
      // Both tests are needed, since the scan also delivers the status and description rows: of
      // 500,000 rows, 1001 pass.
      if (row.ITattr != kJobFieldUser || row.ITword != StrRef("u042")) continue;
      // Only the job name is set before the record is added under the schema of the job table.
      job.JOjob = row.ITvalue;
      names.Add(CRec(&job));
    }
    rows = scan.Rows();
    found = names.Count();
  }
  state.counters["rows_read"] = static_cast<double>(rows);
  state.counters["jobs_found"] = static_cast<double>(found);
}

BENCHMARK(BM_OneTerm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoTerms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Negated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneTermFullScan)->Unit(benchmark::kMillisecond);

}  // namespace
