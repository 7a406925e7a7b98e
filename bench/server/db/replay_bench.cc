// Replaying a journal of one million db.rev records into an empty root
// (the work of a restore), with rows per second and the peak memory of
// the replaying process; beside SQLite importing the same rows in one
// transaction, when it is installed. Each run happens in a fresh program
// (this one, started again for the run), which notes the peak of its own
// memory (RssAnon, sampled) and its peak resident size, which also counts
// the pages of the files it maps (the system's cache of them): the peak
// that wait4 reports would also count the forked copy of this process
// from before the exec, and with it every page of the benchmarks run
// before.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/benchutil.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbreplay.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/db/dbvtype.h"
#include "support/error.h"

#ifdef QX_BENCH_SQLITE
#include <sqlite3.h>
#endif

namespace {

const int kRecords = 1000000;
// Records between transaction markers, as a busy server flushes them.
const int kPerTransaction = 1000;

// The values of record i, by column name; the same for both engines.
std::string File(int i) {
  return "//depot/main/dir" + std::to_string(i / 500) + "/file" + std::to_string(i) + ".c";
}
int Rev(int i) { return i % 7 + 1; }

struct Journal {
  std::string dir, path;
  Journal() {
    char tmpl[] = "/tmp/qxreplaybenchXXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/journal";
    DbTableInfo* rev = DmtTableList() + DbTableIndex("db.rev");
    DbSchema* s = rev->schema;
    char* rec = s->New();
    DbJournalFile out(StrRef(path.c_str()), FileText);
    Error e;
    out.Open(OpenWrite, &e);
    for (int i = 0; i < kRecords && !e.Test(); ++i) {
      s->Reset(rec);
      for (int f = 0; f < s->Count(); ++f) {
        const DbField& fd = s->GetField(f);
        std::string v = std::to_string((i * 31 + f) % 100000);
        if (!std::string(fd.name).compare("REdfile")) v = File(i);
        else if (!std::string(fd.name).compare("RErev")) v = std::to_string(Rev(i));
        else if (fd.type->IsString()) v = "//depot/archive/file" + std::to_string(i) + ",v";
        fd.type->Parse(StrRef(v.c_str()), rec + fd.offset);
      }
      out.PutRecord(rev->name, s, DbJnlPv, rec, &e);
      if ((i + 1) % kPerTransaction == 0) out.Flush(&e);
    }
    out.Flush(&e);
    out.Close(&e);
    s->Free(rec);
    if (e.Test()) std::fprintf(stderr, "replay bench: the journal could not be written\n");
  }
  ~Journal() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str())) {
    }
  }
};

Journal& J() {
  static Journal j;
  return j;
}

// The program started again for one run: the work to do and its journal.
const char kWorkVariable[] = "QX_REPLAY_BENCH_WORK";
const char kJournalVariable[] = "QX_REPLAY_BENCH_JOURNAL";
// Where a run notes its peak, in the directory it runs in.
const char kPeakFile[] = "peak-kb";

// Runs the named work in a fresh program in a fresh directory; the seconds
// it took, the peak of its own memory and its peak resident size in
// kilobytes; false when it failed.
bool InChild(const char* name, double* seconds, long* anonKb, long* peakKb) {
  std::string root = J().dir + "/" + name;
  std::string cmd = "rm -rf '" + root + "'";
  if (std::system(cmd.c_str())) return false;
  mkdir(root.c_str(), 0700);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(root.c_str()) != 0) _exit(1);
    setenv(kWorkVariable, name, 1);
    setenv(kJournalVariable, J().path.c_str(), 1);
    execl("/proc/self/exe", "server_db_bench", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FILE* f = std::fopen((root + "/" + kPeakFile).c_str(), "r");
  bool noted = f && std::fscanf(f, "%ld %ld", anonKb, peakKb) == 2;
  if (f) std::fclose(f);
  return noted && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Notes the peak of this process's own memory and the peak resident size
// of its address space, in kilobytes, in the current directory; false when
// they cannot be read.
bool NotePeak(long anonKb) {
  const long kb = bench::StatusKb("VmHWM");
  FILE* out = kb < 0 || anonKb < 0 ? nullptr : std::fopen(kPeakFile, "w");
  if (!out) return false;
  std::fprintf(out, "%ld %ld\n", anonKb, kb);
  return std::fclose(out) == 0;
}

void Run(benchmark::State& state, const char* name) {
  long anon = 0, peak = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!InChild(name, &seconds, &anon, &peak)) {
      state.SkipWithError("the run failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRecords));
  state.counters["peak_anon_MB"] = static_cast<double>(anon) / 1024.0;
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
}

bool Replay(const char* journal) {
  DbTables t(DmtTableList());
  DbJournalFile in(StrRef(journal), FileText);
  Error e;
  in.Open(OpenRead, &e);
  if (!e.Test()) t.Replay(&in, DbReplayLockAll, 5000, nullptr, &e);
  in.Close(&e);
  return !e.Test();
}

void BM_JournalReplay(benchmark::State& state) {
  J();
  Run(state, "replay");
}
BENCHMARK(BM_JournalReplay)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

#ifdef QX_BENCH_SQLITE
bool SqliteImport(const char*) {
  sqlite3* db = nullptr;
  if (sqlite3_open("import.sqlite", &db) != SQLITE_OK) return false;
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "CREATE TABLE rev(dfile TEXT, rev INT, type INT, action INT, change INT, "
               "date INT, modtime INT, digest BLOB, size INT, traitlot INT, alazy INT, "
               "afile TEXT, arev TEXT, atype INT, PRIMARY KEY(dfile, rev)) WITHOUT ROWID",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO rev VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1,
                     &st, nullptr);
  bool ok = true;
  unsigned char digest[16] = {};
  for (int i = 0; i < kRecords && ok; ++i) {
    std::string file = File(i), archive = "//depot/archive/file" + std::to_string(i) + ",v";
    sqlite3_bind_text(st, 1, file.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, Rev(i));
    for (int c = 3; c <= 7; ++c) sqlite3_bind_int(st, c, (i * 31 + c) % 100000);
    sqlite3_bind_blob(st, 8, digest, sizeof digest, SQLITE_STATIC);
    for (int c = 9; c <= 11; ++c) sqlite3_bind_int(st, c, (i * 31 + c) % 100000);
    sqlite3_bind_text(st, 12, archive.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 13, "1.1", -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 14, i % 100000);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

void BM_SqliteImport(benchmark::State& state) {
  J();
  Run(state, "sqlite");
}
BENCHMARK(BM_SqliteImport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

// The work of a run, by the name the benchmark gives it.
int RunWork(const char* name, const char* journal) {
  struct {
    const char* name;
    bool (*work)(const char*);
  } works[] = {
      {"replay", Replay},
#ifdef QX_BENCH_SQLITE
      {"sqlite", SqliteImport},
#endif
  };
  for (const auto& w : works) {
    if (std::strcmp(w.name, name)) continue;
    bench::AnonPeak own;
    const bool done = w.work(journal);
    return NotePeak(own.end()) && done ? 0 : 1;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* work = std::getenv(kWorkVariable)) {
    const char* journal = std::getenv(kJournalVariable);
    return RunWork(work, journal ? journal : "");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
