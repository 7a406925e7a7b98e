// A writer killed with SIGKILL at random points, many times over one file:
// after each kill the file opens, validates clean or repairs to clean, and
// every change whose unlock had returned is there. Two kinds of writer:
// short locks of scattered changes, and long locks that insert runs of
// neighbouring keys (as a replayed batch does), which split the pages
// they have just made again and again. Writers are also stopped inside a
// write, with half of one page (or of the record of pages in flight)
// written, as a kill inside the system call leaves it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server/db/btformat.h"
#include "server/db/btinflight.h"
#include "support/error.h"
#include "tests/server/db/testutil_bt.h"

namespace {

// Operation j of run r: a put (some with long values) or a delete.
struct Op {
  bool del;
  std::string key, value;
};

Op MakeOp(int run, int j) {
  std::mt19937 rng(static_cast<unsigned>(run * 1000003 + j));
  Op op;
  char k[32];
  std::snprintf(k, sizeof k, "key%05u", static_cast<unsigned>(rng() % 4000));
  op.key = k;
  op.del = rng() % 4 == 0;
  if (!op.del) {
    unsigned r = rng() % 100;
    size_t n = r < 85 ? 20 + rng() % 200 : r < 97 ? 1000 + rng() % 3000 : 9000 + rng() % 20000;
    op.value.assign(n, static_cast<char>('a' + rng() % 26));
    op.value += std::to_string(run) + ":" + std::to_string(j);
  }
  return op;
}

// Lock l of run r puts keys start, start + 1, ... and deletes a few.
Op MakeRunOp(int run, int j, int perLock) {
  std::mt19937 lockRng(static_cast<unsigned>(run * 7919 + j / perLock));
  const unsigned start = lockRng() % 3800;
  std::mt19937 rng(static_cast<unsigned>(run * 1000003 + j));
  Op op;
  char k[32];
  std::snprintf(k, sizeof k, "key%05u", start + static_cast<unsigned>(j % perLock));
  op.key = k;
  op.del = rng() % 10 == 0;
  if (!op.del) {
    op.value.assign(100 + rng() % 200, static_cast<char>('a' + rng() % 26));
    op.value += std::to_string(run) + ":" + std::to_string(j);
  }
  return op;
}

struct Workload {
  int opsPerLock;
  int maxLocks;  // locks a writer finishes at most before it is killed
  bool runs;     // runs of neighbouring keys, else scattered changes
  int options = BTree::OptFormat;
  Op Make(int run, int j) const { return runs ? MakeRunOp(run, j, opsPerLock) : MakeOp(run, j); }
};

// Runs ops from 0 in locks of the workload's size, reporting each
// finished lock.
[[noreturn]] void Writer(const std::string& path, const Workload& w, int run, int wfd) {
  Error e;
  auto t = OpenTree(path, &e, 8192, true, w.options);
  if (e.Test()) _exit(1);
  for (int j = 0;; j += w.opsPerLock) {
    if (t->Lock(true, false, &e)) _exit(2);
    for (int i = j; i < j + w.opsPerLock; ++i) {
      Op op = w.Make(run, i);
      BTBytes k(op.key.data(), static_cast<unsigned>(op.key.size()));
      if (op.del) {
        t->Delete(k, &e);
      } else {
        BTBytes v(op.value.data(), static_cast<unsigned>(op.value.size()));
        t->Put(k, v, &e);
      }
      if (e.Test()) _exit(3);
    }
    if (t->Unlock(&e)) _exit(4);
    int done = j + w.opsPerLock;
    if (write(wfd, &done, sizeof done) != sizeof done) _exit(5);
  }
}

// Sound, saying nothing but, once a writer was killed, that one was.
bool Clean(BTree& t, std::string* log) {
  DebugCapture cap(1);
  int r = t.Validate(0, nullptr);
  *log = cap.All();
  for (const std::string& line : cap.lines)
    if (line.find("**** UnlockCount=") == std::string::npos) return false;
  return r == 0;
}

// cutKind: stop each writer at a cut write of that kind ("page" or
// "inflight"), the n-th of them for n in 1..cutMost, instead of a kill at a
// random moment.
void KillWriters(const Workload& w, const char* cutKind = nullptr, unsigned cutMost = 0,
                 int cutRuns = 12) {
  BTTestDir dir;
  std::string path = dir.Path("db.crash");
  std::map<std::string, std::string> model;
  std::mt19937 rng(99);
  int repairs = 0;
  std::map<std::string, int> seen;
  const char* soak = std::getenv("QX_BTREE_CRASH_RUNS");
  const int runs = soak ? std::atoi(soak) : cutKind ? cutRuns : 40;
  for (int run = 0; run < runs; ++run) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const std::string cutAt =
        cutKind ? std::string(cutKind) + ":" + std::to_string(1 + rng() % cutMost) : std::string();
    pid_t p = fork();
    if (p == 0) {
      close(fds[0]);
      if (cutKind) setenv("QX_CRASH_AT", cutAt.c_str(), 1);
      Writer(path, w, run, fds[1]);
    }
    close(fds[1]);
    int done = 0, n = 0;
    if (!cutKind) {
      // Let the writer get some locks done, then kill it anywhere.
      int target = 1 + static_cast<int>(rng() % static_cast<unsigned>(w.maxLocks));
      while (n < target && read(fds[0], &done, sizeof done) == sizeof done) ++n;
      usleep(static_cast<useconds_t>(rng() % 3000));
      kill(p, SIGKILL);
    }
    int status = 0;
    waitpid(p, &status, 0);
    int more;
    while (read(fds[0], &more, sizeof more) == sizeof more) done = more;
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "run " << run << " writer ended with " << status;
    // The cut, not a failure of the writer, ended it.
    if (cutKind) {
      ASSERT_EQ(SIGKILL, WTERMSIG(status)) << "run " << run << " " << cutAt;
    }

    for (int j = 0; j < done; ++j) {
      Op op = w.Make(run, j);
      if (op.del) model.erase(op.key);
      else model[op.key] = op.value;
    }
    Error e;
    // A creation cut short is made again only while nothing was committed.
    auto t = OpenTree(path, &e, 8192, true, w.options | (model.empty() ? BTree::OptRemakeCut : 0));
    ASSERT_FALSE(e.Test()) << "run " << run << " " << cutAt;
    ASSERT_EQ(0, t->Lock(false, false, &e));
    std::string log;
    bool clean = Clean(*t, &log);
    ASSERT_EQ(0, t->Unlock(&e));
    // What a killed writer lawfully leaves (pages written that its tree
    // never came to name, a checksum it kept in memory) is settled by the
    // first lock after it: nothing is left for a repair.
    EXPECT_TRUE(clean) << "run " << run << " " << cutAt << ":\n" << log;
    if (!clean) {
      ++repairs;
      for (const char* what : {"Checksum mismatch", "UnlockCount", "not connected", "visited multiple"})
        if (log.find(what) != std::string::npos) ++seen[what];
      ASSERT_EQ(0, t->Lock(true, false, &e));
      {
        DebugCapture quiet(1);
        t->Validate(1, nullptr);
      }
      ASSERT_EQ(0, t->Unlock(&e));
      ASSERT_EQ(0, t->Lock(false, false, &e));
      std::string after;
      EXPECT_TRUE(Clean(*t, &after)) << "run " << run << " before repair:\n" << log << "after:\n" << after;
      ASSERT_EQ(0, t->Unlock(&e));
    }
    // The lock in flight may or may not have reached the file.
    std::map<std::string, std::string> inFlight;
    for (int j = done; j < done + w.opsPerLock; ++j) {
      Op op = w.Make(run, j);
      inFlight[op.key] = op.del ? std::string() : op.value;
    }
    ASSERT_EQ(0, t->Lock(false, false, &e));
    std::map<std::string, std::string> actual;
    BTScan* s = t->OpenScan(&e);
    ASSERT_EQ(0, s->SeekStart(&e));
    while (!s->AtEnd()) {
      BTBytes k, v;
      ASSERT_EQ(0, s->Next(k, v, &e)) << "run " << run;
      actual[Str(k)] = Str(v);
    }
    t->CloseScan(s, &e);
    ASSERT_EQ(0, t->Unlock(&e));
    std::set<std::string> keys;
    for (auto& kv : model) keys.insert(kv.first);
    for (auto& kv : actual) keys.insert(kv.first);
    for (const std::string& k : keys) {
      auto m = model.find(k);
      auto a = actual.find(k);
      std::string want = m == model.end() ? std::string() : m->second;
      std::string got = a == actual.end() ? std::string() : a->second;
      bool present = a != actual.end();
      if (inFlight.count(k)) {
        bool asBefore = got == want && present == (m != model.end());
        bool asAfter = got == inFlight[k] && present == !inFlight[k].empty();
        ASSERT_TRUE(asBefore || asAfter) << "run " << run << " key " << k;
      } else {
        ASSERT_EQ(present, m != model.end()) << "run " << run << " key " << k;
        ASSERT_EQ(got, want) << "run " << run << " key " << k;
      }
    }
    model = actual;
  }
  std::printf("crash runs %d, repaired %d:", runs, repairs);
  for (auto& kv : seen) std::printf(" %s %d", kv.first.c_str(), kv.second);
  std::printf("\n");
}

}  // namespace

TEST(BTreeCrash, KilledWritersLoseNoCommittedChange) { KillWriters({3, 60, false}); }

TEST(BTreeCrash, KilledWritersOfKeyRunsLoseNoCommittedChange) { KillWriters({80, 12, true}); }

#ifdef QX_CRASH_POINTS
// Scattered changes rewrite leaves in place, so half a page of them loses
// rows of earlier locks unless the write is completed; runs of keys cut
// inside a write of many neighbouring pages; a cut record of pages in
// flight stands for a table write that never began. A table that keeps no
// writer's mark has its record looked at by every lock.
TEST(BTreeCrash, WritersCutInsideAPageWriteLoseNoCommittedChange) {
  struct Case {
    const char* name;
    Workload w;
    const char* kind;
    unsigned most;
  } cases[] = {
      {"scattered, cut page", {3, 60, false}, "page", 240},
      {"key runs, cut page", {80, 12, true}, "page", 400},
      {"scattered, cut record", {3, 60, false}, "inflight", 120},
      {"key runs, cut record", {80, 12, true}, "inflight", 40},
      {"key runs, cut page, no writer's mark",
       {80, 12, true, BTree::OptFormat | BTree::OptNoWriterPid}, "page", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KillWriters(c.w, c.kind, c.most);
    if (HasFatalFailure()) return;
  }
}

std::string Bytes(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

// The record a writer cut inside a page write leaves is written again only
// into the file it was made for, and only while the mark left in page 0 is
// that writer's: a copy of the table put in its place, or a mark of a
// later writer, means the pages it holds are not what the file needs.
TEST(BTreeCrash, ARecordOfPagesInFlightCompletesOnlyItsOwnFileAndWriter) {
  enum Change { None, CopiedInPlace, OtherMark };
  struct Case {
    const char* name;
    Change change;
    bool completed;
  } cases[] = {
      {"as the writer left it", None, true},
      {"a copy of the file in its place", CopiedInPlace, false},
      {"another writer's mark", OtherMark, false},
  };
  auto value = [](int i, char c) { return std::string(300, c) + std::to_string(i); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BTTestDir dir;
    const std::string path = dir.Path("db.cut");
    {
      Error e;
      auto t = OpenTree(path, &e);
      ASSERT_EQ(0, t->Lock(true, false, &e));
      for (int i = 0; i < 200; ++i) {
        std::string k = "key" + std::to_string(1000 + i), v = value(i, 'a');
        BTBytes kb(k.data(), static_cast<unsigned>(k.size())), vb(v.data(), static_cast<unsigned>(v.size()));
        ASSERT_EQ(0, t->Put(kb, vb, &e));
      }
      ASSERT_EQ(0, t->Unlock(&e));
    }
    // Every row rewritten in place; the first page write after the writer's
    // mark (page 0) is cut.
    pid_t p = fork();
    if (p == 0) {
      setenv("QX_CRASH_AT", "page:2", 1);
      Error e;
      auto t = OpenTree(path, &e);
      if (t->Lock(true, false, &e)) _exit(1);
      for (int i = 0; i < 200; ++i) {
        std::string k = "key" + std::to_string(1000 + i), v = value(i, 'b');
        BTBytes kb(k.data(), static_cast<unsigned>(k.size())), vb(v.data(), static_cast<unsigned>(v.size()));
        if (t->Put(kb, vb, &e) > BTree::Replaced) _exit(2);
      }
      t->Unlock(&e);
      _exit(3);
    }
    int status = 0;
    waitpid(p, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string record = path + BTInFlight::kSuffix;
    struct stat st;
    ASSERT_EQ(0, stat(record.c_str(), &st));
    ASSERT_GT(st.st_size, 0);

    if (c.change == CopiedInPlace) {
      const std::string copy = path + ".copy", bytes = Bytes(path);
      FILE* f = std::fopen(copy.c_str(), "wb");
      ASSERT_TRUE(f);
      ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
      std::fclose(f);
      ASSERT_EQ(0, rename(copy.c_str(), path.c_str()));
    } else if (c.change == OtherMark) {
      int fd = open(path.c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      uint32_t other = static_cast<uint32_t>(p) + 1;
      ASSERT_EQ(4, pwrite(fd, &other, 4, BTFmt::MoWriterPid));
      close(fd);
    }
    const std::string before = Bytes(path);
    // The pages the record holds, and their images there.
    const std::string kept = Bytes(record);
    ASSERT_GT(kept.size(), 4096u + 48);
    uint32_t count = 0;
    std::memcpy(&count, kept.data() + 4096 + 12, 4);
    ASSERT_GT(count, 0u);
    const size_t images = 4096 + 48 + 4 * static_cast<size_t>(count);
    ASSERT_GE(kept.size(), images + static_cast<size_t>(count) * 8192);
    Error e;
    auto t = OpenTree(path, &e);
    ASSERT_FALSE(e.Test());
    ASSERT_EQ(0, t->Lock(false, false, &e));
    const std::string after = Bytes(path);
    // Each recorded page but the meta page (which the next lock's own
    // writes change) as the record has it when completed, else as the
    // file had it.
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t n = 0;
      std::memcpy(&n, kept.data() + 4096 + 48 + 4 * i, 4);
      if (n == 0) continue;
      const size_t at = static_cast<size_t>(n) * 8192;
      const std::string want =
          c.completed ? kept.substr(images + static_cast<size_t>(i) * 8192, 8192) : before.substr(at, 8192);
      EXPECT_TRUE(after.compare(at, 8192, want) == 0) << "page " << n;
    }
    // Used or not, the record is gone.
    ASSERT_EQ(0, stat(record.c_str(), &st));
    {
      BTInFlight left(path.c_str(), static_cast<uint64_t>(st.st_ino));
      EXPECT_FALSE(left.pending());
    }
    if (c.completed) {
      for (int i = 0; i < 200; ++i) {
        std::string k = "key" + std::to_string(1000 + i);
        BTBytes kb(k.data(), static_cast<unsigned>(k.size()));
        BTBytes got;
        ASSERT_EQ(0, t->Get(kb, got, &e)) << k;
        const std::string v = Str(got);
        EXPECT_TRUE(v == value(i, 'a') || v == value(i, 'b')) << k;
      }
    }
    ASSERT_EQ(0, t->Unlock(&e));
  }
}
#endif

#ifdef QX_CRASH_POINTS
namespace {

// Locks of the workload until maxLocks, going on after a lock that fails;
// reports each lock as its index, negated (less one) when it failed.
[[noreturn]] void FailingWriter(const std::string& path, const Workload& w, int run, int wfd,
                                unsigned cachePages) {
  Error open;
  auto t = OpenTree(path, &open, 8192, true, w.options, cachePages);
  if (open.Test()) _exit(1);
  for (int l = 0; l < w.maxLocks; ++l) {
    Error e;
    bool ok = t->Lock(true, false, &e) == 0;
    for (int i = l * w.opsPerLock; ok && i < (l + 1) * w.opsPerLock; ++i) {
      Op op = w.Make(run, i);
      BTBytes k(op.key.data(), static_cast<unsigned>(op.key.size()));
      BTBytes v(op.value.data(), static_cast<unsigned>(op.value.size()));
      ok = (op.del ? t->Delete(k, &e) : t->Put(k, v, &e)) == 0 && !e.Test();
    }
    if (t->Unlock(&e)) ok = false;
    const int report = ok ? l : -l - 1;
    if (write(wfd, &report, sizeof report) != sizeof report) _exit(5);
  }
  _exit(0);
}

}  // namespace

// A disk that fills inside a page write leaves a page part new, and the
// writer goes on (a server process serves its next command): whatever it
// writes next, the cut page is completed from its record first, so the
// file validates clean and holds every lock that succeeded.
TEST(BTreeCrash, AWriteFailedPartWayIsCompletedBeforeTheWriterGoesOn) {
  struct Case {
    const char* name;
    Workload w;
    unsigned cachePages;  // few: pages leave the cache inside a lock
    unsigned most;
  } cases[] = {
      {"scattered, pages evicted inside locks", {40, 30, false}, 12, 300},
      {"key runs", {80, 12, true}, 96, 300},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BTTestDir dir;
    const std::string path = dir.Path("db.full");
    std::map<std::string, std::string> model;
    for (int run = 0; run < 10; ++run) {
      const std::string failAt = "page:" + std::to_string(1 + rng() % c.most);
      SCOPED_TRACE(failAt);
      int fds[2];
      ASSERT_EQ(0, pipe(fds));
      pid_t p = fork();
      if (p == 0) {
        close(fds[0]);
        setenv("QX_FAIL_AT", failAt.c_str(), 1);
        FailingWriter(path, c.w, run, fds[1], c.cachePages);
      }
      close(fds[1]);
      // Keys a failed lock touched may hold what they held or what it put.
      std::map<std::string, std::set<std::string>> either;
      for (int report; read(fds[0], &report, sizeof report) == sizeof report;) {
        const bool ok = report >= 0;
        const int l = ok ? report : -report - 1;
        for (int i = l * c.w.opsPerLock; i < (l + 1) * c.w.opsPerLock; ++i) {
          Op op = c.w.Make(run, i);
          const std::string after = op.del ? std::string() : op.value;
          if (ok) {
            either.erase(op.key);
            if (op.del) model.erase(op.key);
            else model[op.key] = after;
            continue;
          }
          auto m = model.find(op.key);
          if (!either.count(op.key)) either[op.key].insert(m == model.end() ? std::string() : m->second);
          either[op.key].insert(after);
        }
      }
      close(fds[0]);
      int status = 0;
      ASSERT_EQ(p, waitpid(p, &status, 0));
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

      Error e;
      auto t = OpenTree(path, &e);
      ASSERT_FALSE(e.Test());
      ASSERT_EQ(0, t->Lock(false, false, &e));
      std::string log;
      if (!Clean(*t, &log)) {
        // As after a kill inside a lock: the part of the failed lock that
        // reached the file is repaired away; every lock that succeeded
        // stays whole.
        ASSERT_EQ(0, t->Unlock(&e));
        ASSERT_EQ(0, t->Lock(true, false, &e));
        {
          DebugCapture quiet(1);
          t->Validate(1, nullptr);
        }
        ASSERT_EQ(0, t->Unlock(&e));
        ASSERT_EQ(0, t->Lock(false, false, &e));
        EXPECT_TRUE(Clean(*t, &log)) << log;
      }
      std::map<std::string, std::string> actual;
      BTScan* s = t->OpenScan(&e);
      ASSERT_EQ(0, s->SeekStart(&e));
      while (!s->AtEnd()) {
        BTBytes k, v;
        ASSERT_EQ(0, s->Next(k, v, &e));
        actual[Str(k)] = Str(v);
      }
      t->CloseScan(s, &e);
      ASSERT_EQ(0, t->Unlock(&e));
      std::set<std::string> keys;
      for (auto& kv : model) keys.insert(kv.first);
      for (auto& kv : actual) keys.insert(kv.first);
      for (const std::string& k : keys) {
        auto a = actual.find(k);
        const std::string got = a == actual.end() ? std::string() : a->second;
        if (either.count(k)) {
          EXPECT_TRUE(either[k].count(got)) << "run " << run << " key " << k;
        } else {
          auto m = model.find(k);
          EXPECT_EQ(got, m == model.end() ? std::string() : m->second) << "run " << run << " key " << k;
        }
      }
      if (HasFailure()) return;
      model = actual;
    }
  }
}
#endif
