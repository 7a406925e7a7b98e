// One million random 16-byte keys with 100-byte values: inserts in one
// lock (one transaction), point reads in another order, and a full scan;
// beside SQLite (key as primary key, WAL, one transaction) and LMDB (one
// transaction) doing the same work, when they are installed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "server/db/btkey.h"
#include "server/db/btree.h"
#include "support/error.h"

#ifdef QX_BENCH_SQLITE
#include <sqlite3.h>
#endif
#ifdef QX_BENCH_LMDB
#include <lmdb.h>
#endif

namespace {

const size_t Rows = 1000000;
const size_t KeyLen = 16, ValueLen = 100;

// The input shared by all engines, so that they store the same keys and values in the same order.
// Their database files all lie under dir, which the destructor removes.
struct Data {
  std::vector<std::string> keys;     // insertion order
  std::vector<size_t> readOrder;     // a different order for point reads
  std::string value;
  std::string dir;
  Data() {
    // The fixed seed makes the same keys on each run, so that runs can be compared.
    std::mt19937_64 rng(42);
    keys.resize(Rows);
    for (auto& k : keys) {
      k.resize(KeyLen);
      // Keeps the low 8 bits of each draw, so a key may hold zero bytes; that is why every engine
      // is given KeyLen instead of relying on a terminator. With 16 random bytes a duplicate is
      // practically impossible, and the row checks count on that.
      for (auto& c : k) c = static_cast<char>(rng());
    }
    readOrder.resize(Rows);
    // The indexes 0 to Rows - 1 are shuffled, so a pass over readOrder visits each key exactly
    // once.
    for (size_t i = 0; i < Rows; ++i) readOrder[i] = i;
    std::shuffle(readOrder.begin(), readOrder.end(), rng);
    value.assign(ValueLen, 'v');
    char tmpl[] = "/tmp/qxbenchXXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Data() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str())) {
    }
  }
};

// Built on the first call and kept until normal exit, so the keys are generated once for all
// benchmarks.
Data& D() {
  static Data d;
  return d;
}

// Counts rows, not passes: one iteration is 1,000,000 items.
void Report(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Rows));
}

// qx B-tree with 8192-byte pages and the benchmark's argument as the cache
// in pages: 96 is the table layer's default, the larger one holds the table.
std::string TreePath() { return D().dir + "/db.bench"; }

BTree* OpenBench(const benchmark::State& state, Error* e) {
  unsigned pages = static_cast<unsigned>(state.range(0));
  // The cache size is passed in bytes: 96 pages make 786,432 bytes and 50,000 pages 409,600,000,
  // against 116,000,000 bytes of bare keys and values.
  return new BTree(TreePath().c_str(), O_RDWR | O_CREAT, 0600, 8192 * pages, 0, 8192, 1, 0, e);
}

void BM_BTreeInsert(benchmark::State& state) {
  D();  // the keys are made before the clock starts
  for (auto _ : state) {
    // Removing the file first makes each iteration insert into an empty table; O_CREAT in
    // OpenBench then makes a new one.
    unlink(TreePath().c_str());
    Error e;
    BTree* t = OpenBench(state, &e);
    t->Lock(true, false, &e);
    BTBytes v(D().value.data(), ValueLen);
    for (const auto& k : D().keys) {
      BTBytes key(k.data(), KeyLen);
      t->Put(key, v, &e);
    }
    // Unlocking and closing stay inside the timed loop, so the cost of ending the transaction
    // counts as insert time. The error is tested once, after both.
    t->Unlock(&e);
    delete t;
    if (e.Test()) state.SkipWithError("put failed");
  }
  Report(state);
}

// Opening and locking happen before the timed loop, so only the lookups are measured, all under
// one lock.
void BM_BTreeGet(benchmark::State& state) {
  Error e;
  BTree* t = OpenBench(state, &e);
  t->Lock(false, false, &e);
  size_t found = 0;
  for (auto _ : state) {
    for (size_t i : D().readOrder) {
      BTBytes key(D().keys[i].data(), KeyLen), v;
      // Get returns 0 for a key it finds, so the comparison adds 1 for each hit.
      found += t->Get(key, v, &e) == 0;
    }
  }
  t->Unlock(&e);
  delete t;
  // Every lookup of every iteration must hit; a table that is absent or partly filled is reported
  // as an error, not as a fast result.
  if (found != Rows * state.iterations()) state.SkipWithError("rows missing");
  Report(state);
}

void BM_BTreeScan(benchmark::State& state) {
  Error e;
  BTree* t = OpenBench(state, &e);
  t->Lock(false, false, &e);
  size_t n = 0;
  for (auto _ : state) {
    BTScan* s = t->OpenScan(&e);
    s->SeekStart(&e);
    while (!s->AtEnd()) {
      BTBytes k, v;
      // A nonzero result ends the scan early; the count then falls short and the check after the
      // loop reports it.
      if (s->Next(k, v, &e)) break;
      ++n;
    }
    // The scan is closed while the tree is still locked and open.
    t->CloseScan(s, &e);
  }
  t->Unlock(&e);
  delete t;
  if (n != Rows * state.iterations()) state.SkipWithError("rows missing");
  Report(state);
}

#ifdef QX_BENCH_SQLITE
std::string SqlitePath() { return D().dir + "/bench.sqlite"; }

sqlite3* OpenSqlite() {
  sqlite3* db = nullptr;
  sqlite3_open(SqlitePath().c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  return db;
}

void BM_SqliteInsert(benchmark::State& state) {
  D();  // the keys are made before the clock starts
  for (auto _ : state) {
    // WAL mode keeps side files next to the database, so all three go for an empty start.
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((SqlitePath() + suffix).c_str());
    sqlite3* db = OpenSqlite();
    // WITHOUT ROWID stores the rows in the primary key's own B-tree. An ordinary table would keep
    // a second tree as index, and each insert would write to both.
    sqlite3_exec(db, "CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID", nullptr, nullptr, nullptr);
    // Without an explicit transaction SQLite would commit after each insert.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t VALUES(?, ?)", -1, &st, nullptr);
    for (const auto& k : D().keys) {
      // SQLITE_STATIC tells SQLite not to copy the bytes, so they must stay in place until the
      // statement is done with them; D() outlives it.
      sqlite3_bind_blob(st, 1, k.data(), KeyLen, SQLITE_STATIC);
      sqlite3_bind_blob(st, 2, D().value.data(), ValueLen, SQLITE_STATIC);
      sqlite3_step(st);
      // A statement must be reset before it can run again with the next key.
      sqlite3_reset(st);
    }
    // Finalized before closing, because sqlite3_close refuses to close a connection that still has
    // statements.
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  Report(state);
}

void BM_SqliteGet(benchmark::State& state) {
  sqlite3* db = OpenSqlite();
  // One transaction spans all lookups, as one lock does for the B-tree; otherwise each SELECT
  // would start and end its own.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &st, nullptr);
  size_t found = 0;
  for (auto _ : state) {
    for (size_t i : D().readOrder) {
      sqlite3_bind_blob(st, 1, D().keys[i].data(), KeyLen, SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) {
        // Fetches the value and keeps the compiler from dropping the unused result.
        benchmark::DoNotOptimize(sqlite3_column_blob(st, 0));
        ++found;
      }
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (found != Rows * state.iterations()) state.SkipWithError("rows missing");
  Report(state);
}

void BM_SqliteScan(benchmark::State& state) {
  sqlite3* db = OpenSqlite();
  size_t n = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    // The order asked for is that of the primary key, so SQLite can walk the tree without sorting.
    // Preparing the statement is part of the timed scan.
    sqlite3_prepare_v2(db, "SELECT k, v FROM t ORDER BY k", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_blob(st, 1));
      ++n;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  if (n != Rows * state.iterations()) state.SkipWithError("rows missing");
  Report(state);
}
#endif

#ifdef QX_BENCH_LMDB
std::string LmdbDir() { return D().dir + "/lmdb"; }

MDB_env* OpenLmdb() {
  MDB_env* env = nullptr;
  // LMDB needs an existing folder to open; when the reads come back to it, mkdir fails and leaves
  // it as it is.
  mkdir(LmdbDir().c_str(), 0700);
  mdb_env_create(&env);
  // The map size is the upper limit of the database, here 4 GiB, and must hold all rows before the
  // single commit. The cast matters: shifting a 32-bit int by 32 is undefined.
  mdb_env_set_mapsize(env, size_t(1) << 32);
  mdb_env_open(env, LmdbDir().c_str(), 0, 0600);
  return env;
}

void BM_LmdbInsert(benchmark::State& state) {
  D();  // the keys are made before the clock starts
  for (auto _ : state) {
    std::string cmd = "rm -rf '" + LmdbDir() + "'";
    if (std::system(cmd.c_str())) {
    }
    MDB_env* env = OpenLmdb();
    MDB_txn* txn = nullptr;
    MDB_dbi dbi;
    mdb_txn_begin(env, nullptr, 0, &txn);
    // A null name selects the main database, which exists in every environment, so no create flag
    // is needed.
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    for (const auto& k : D().keys) {
      // MDB_val has a non-const pointer, hence the cast; mdb_put without flags only reads the key
      // and value.
      MDB_val key{KeyLen, const_cast<char*>(k.data())};
      MDB_val val{ValueLen, const_cast<char*>(D().value.data())};
      mdb_put(txn, dbi, &key, &val, 0);
    }
    mdb_txn_commit(txn);
    mdb_env_close(env);
  }
  Report(state);
}

void BM_LmdbGet(benchmark::State& state) {
  MDB_env* env = OpenLmdb();
  MDB_txn* txn = nullptr;
  MDB_dbi dbi;
  mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
  mdb_dbi_open(txn, nullptr, 0, &dbi);
  size_t found = 0;
  for (auto _ : state) {
    for (size_t i : D().readOrder) {
      // On a hit mdb_get points val into the memory map and copies nothing, so the value's bytes
      // aren't read here.
      MDB_val key{KeyLen, const_cast<char*>(D().keys[i].data())}, val;
      found += mdb_get(txn, dbi, &key, &val) == 0;
    }
  }
  // A read-only transaction has nothing to save, so aborting merely ends it; this must precede
  // closing the environment.
  mdb_txn_abort(txn);
  mdb_env_close(env);
  if (found != Rows * state.iterations()) state.SkipWithError("rows missing");
  Report(state);
}

void BM_LmdbScan(benchmark::State& state) {
  MDB_env* env = OpenLmdb();
  MDB_txn* txn = nullptr;
  MDB_dbi dbi;
  mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
  mdb_dbi_open(txn, nullptr, 0, &dbi);
  size_t n = 0;
  for (auto _ : state) {
    MDB_cursor* c = nullptr;
    mdb_cursor_open(txn, dbi, &c);
    MDB_val key, val;
    // MDB_FIRST goes to the smallest key and MDB_NEXT steps on until a nonzero result,
    // MDB_NOTFOUND after the last row. An empty table ends at once with n at 0.
    for (int r = mdb_cursor_get(c, &key, &val, MDB_FIRST); r == 0; r = mdb_cursor_get(c, &key, &val, MDB_NEXT)) {
      benchmark::DoNotOptimize(val.mv_data);
      ++n;
    }
    // A cursor of a read-only transaction isn't freed with it and needs its own close.
    mdb_cursor_close(c);
  }
  mdb_txn_abort(txn);
  mdb_env_close(env);
  if (n != Rows * state.iterations()) state.SkipWithError("rows missing");
  Report(state);
}
#endif

}  // namespace

// Each engine's reads use the table its insert benchmark left behind.
BENCHMARK(BM_BTreeInsert)->Arg(96)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTreeGet)->Arg(96)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTreeScan)->Arg(96)->Iterations(1)->Unit(benchmark::kMillisecond);
// Rebuilds the file with the larger cache, so the two reads after it use this table and no longer
// the one made with 96 pages. Running a read benchmark alone, by a filter, finds no rows.
BENCHMARK(BM_BTreeInsert)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTreeGet)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTreeScan)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
#ifdef QX_BENCH_SQLITE
BENCHMARK(BM_SqliteInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteGet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScan)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
#ifdef QX_BENCH_LMDB
BENCHMARK(BM_LmdbInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbGet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbScan)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
