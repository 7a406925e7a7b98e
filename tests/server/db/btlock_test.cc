// The locking protocol between processes: generation, writer pid, cache
// revalidation and the count of writers that stopped without unlocking.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server/db/btcache.h"
#include "server/db/btformat.h"
#include "support/error.h"
#include "tests/server/db/testutil_bt.h"

using namespace BTFmt;

namespace {

// Reads a word of page 0 from the file by its path, not through an open handle, so a test sees
// what is on disk while a handle still holds its lock and cache.
uint32_t MetaWord(const std::string& path, unsigned off) { return Get32(ReadPage(path, 0).data() + off); }

// The range is half-open: 1000, 1001 writes row1000 alone. The caller must already hold the write
// lock, and since Put's result is not looked at here, a failure shows in e only.
void PutRows(BTree& t, int from, int to, Error* e) {
  for (int i = from; i < to; ++i) {
    std::string k = "row" + std::to_string(i), v = "value" + std::to_string(i);
    BTBytes key(k.data(), static_cast<unsigned>(k.size())), val(v.data(), static_cast<unsigned>(v.size()));
    t.Put(key, val, e);
  }
}

// A child that changes a page under the write lock and dies holding it.
pid_t CrashWriter(const std::string& path) {
  // The child opens a handle of its own after the fork, so the parent shares no lock or cache with
  // it.
  pid_t p = fork();
  if (p == 0) {
    Error e;
    auto t = OpenTree(path, &e);
    if (e.Test() || t->Lock(true, false, &e)) _exit(1);
    PutRows(*t, 1000, 1001, &e);
    // SIGKILL cannot be caught, so neither Unlock nor the destructor of t runs and the change
    // stays uncommitted.
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  // Waiting here means the writer is gone before the caller takes its next lock. The pid returned
  // is the one the caller looks for in the meta page.
  waitpid(p, &status, 0);
  return p;
}

}  // namespace

TEST(BTreeLock, CrashedWriterIsCountedOnceAndReadersDropTheirCache) {
  BTTestDir dir;
  std::string path = dir.Path("db.crash");
  Error e;
  // Opened before any row exists and kept through the whole crash, because the cache of this one
  // handle is what must be dropped later.
  auto reader = OpenTree(path, &e);
  ASSERT_FALSE(e.Test());
  {
    auto w = OpenTree(path, &e);
    ASSERT_EQ(0, w->Lock(true, false, &e));
    PutRows(*w, 0, 200, &e);
    ASSERT_EQ(0, w->Unlock(&e));
  }
  // The reader caches the tree.
  ASSERT_EQ(0, reader->Lock(false, false, &e));
  BTBytes k("row7", 4), v;
  ASSERT_EQ(0, reader->Get(k, v, &e));
  ASSERT_EQ(0, reader->Unlock(&e));

  pid_t dead = CrashWriter(path);
  // The child never unlocked, so its pid must have reached the file at its first change, not at
  // commit.
  EXPECT_EQ(static_cast<uint32_t>(dead), MetaWord(path, MoWriterPid));

  {
    // The capture starts before Lock, since the messages about the dead writer are printed while
    // the lock is being taken.
    DebugCapture cap(1);
    unsigned before = reader->Cache()->pagesRead;
    ASSERT_EQ(0, reader->Lock(false, false, &e));
    BTBytes k2("row7", 4), v2;
    ASSERT_EQ(0, reader->Get(k2, v2, &e));
    // At least two pages must be read again. A lock that read one page afresh and kept the rest of
    // the cache would fail here.
    EXPECT_GT(reader->Cache()->pagesRead, before + 1);
    ASSERT_EQ(0, reader->Unlock(&e));
    EXPECT_TRUE(cap.Has(">>> Locked Pid " + std::to_string(dead) + " - invalidating cache")) << cap.All();
    // The first lock after the crash, a read's too, settles what the dead
    // writer left, and counts it.
    EXPECT_EQ(1, cap.Count(">>>> BAD LOCK RELEASE by " + std::to_string(dead) + " <<<<<")) << cap.All();
    EXPECT_EQ(0u, MetaWord(path, MoWriterPid));
    EXPECT_EQ(1u, MetaWord(path, MoBadUnlocks));
  }
  auto w = OpenTree(path, &e);
  DebugCapture cap(1);
  ASSERT_EQ(0, w->Lock(true, false, &e));
  PutRows(*w, 300, 310, &e);
  ASSERT_FALSE(e.Test());
  // The new handle reports the count the reader left in MoBadUnlocks, so the crash is not counted
  // a second time.
  EXPECT_EQ(1, w->UnlockCount());
  EXPECT_EQ(static_cast<uint32_t>(getpid()), MetaWord(path, MoWriterPid));
  ASSERT_EQ(0, w->Unlock(&e));
  EXPECT_EQ(0u, MetaWord(path, MoWriterPid));
  EXPECT_EQ(1u, MetaWord(path, MoBadUnlocks));
  // Later writers find a clean pid and count nothing.
  ASSERT_EQ(0, w->Lock(true, false, &e));
  PutRows(*w, 310, 311, &e);
  ASSERT_EQ(0, w->Unlock(&e));
  EXPECT_EQ(0, cap.Count("BAD LOCK RELEASE"));
}

TEST(BTreeLock, UnchangedTableKeepsTheCacheAndAChangeDropsIt) {
  BTTestDir dir;
  std::string path = dir.Path("db.cache");
  Error e;
  auto w = OpenTree(path, &e);
  ASSERT_EQ(0, w->Lock(true, false, &e));
  PutRows(*w, 0, 2000, &e);
  ASSERT_EQ(0, w->Unlock(&e));
  auto r = OpenTree(path, &e);
  // Each read takes and releases its own lock, because a kept lock would give the handle no
  // occasion to check whether the table changed.
  auto get = [&](const char* key) {
    BTBytes k(key, static_cast<unsigned>(strlen(key))), v;
    EXPECT_EQ(0, r->Lock(false, false, &e));
    EXPECT_EQ(0, r->Get(k, v, &e));
    EXPECT_EQ(0, r->Unlock(&e));
  };
  get("row1500");
  // The first get filled the cache, so the second must leave this number exactly as it is.
  unsigned read = r->Cache()->pagesRead;
  get("row1500");
  EXPECT_EQ(read, r->Cache()->pagesRead);
  ASSERT_EQ(0, w->Lock(true, false, &e));
  // The row written is not the one the reader asks for. Any commit to the table has to make the
  // reader read pages again.
  PutRows(*w, 5000, 5001, &e);
  ASSERT_EQ(0, w->Unlock(&e));
  get("row1500");
  EXPECT_GT(r->Cache()->pagesRead, read);
}

TEST(BTreeLock, FlushUnderAKeptLockStartsAFreshFirstChange) {
  BTTestDir dir;
  std::string path = dir.Path("db.flush");
  Error e;
  auto w = OpenTree(path, &e);
  ASSERT_EQ(0, w->Lock(true, false, &e));
  PutRows(*w, 0, 10, &e);
  EXPECT_EQ(static_cast<uint32_t>(getpid()), MetaWord(path, MoWriterPid));
  // Taken after the first change and before the flush, so the two steps below can be told apart:
  // Flush adds one and the final Unlock adds one more.
  uint32_t gen = MetaWord(path, MoGeneration);
  ASSERT_EQ(0, w->Flush(&e));
  EXPECT_EQ(0u, MetaWord(path, MoWriterPid));
  EXPECT_EQ(gen + 1, MetaWord(path, MoGeneration));
  // Everything flushed is on disk for a reader that opens now.
  {
    Error e2;
    BTTestDir other;
    auto copy = OpenTree(path, &e2, 8192, false);
    ASSERT_FALSE(e2.Test());
  }
  // Flush cleared the pid, so this change has to record it again. Otherwise a crash between here
  // and Unlock would leave no trace.
  PutRows(*w, 10, 11, &e);
  EXPECT_EQ(static_cast<uint32_t>(getpid()), MetaWord(path, MoWriterPid));
  ASSERT_EQ(0, w->Unlock(&e));
  EXPECT_EQ(gen + 2, MetaWord(path, MoGeneration));
  EXPECT_EQ(0u, MetaWord(path, MoBadUnlocks));
}

TEST(BTreeLock, GenerationWrapsToOneNeverZero) {
  BTTestDir dir;
  std::string path = dir.Path("db.gen");
  {
    Error e;
    auto t = OpenTree(path, &e);
  }
  auto meta = ReadPage(path, 0);
  // The largest 32-bit value: adding one gives 0, which the commit must skip and store 1. The
  // handle is opened after the edit so that it starts from this number.
  Put32(meta.data() + MoGeneration, 0xFFFFFFFFu);
  WritePage(path, 0, meta);
  Error e;
  auto t = OpenTree(path, &e);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  PutRows(*t, 0, 1, &e);
  ASSERT_EQ(0, t->Unlock(&e));
  EXPECT_EQ(1u, MetaWord(path, MoGeneration));
}

TEST(BTreeLock, NonWaitingLockReportsBusy) {
  BTTestDir dir;
  std::string path = dir.Path("db.busy");
  Error e;
  auto a = OpenTree(path, &e);
  auto b = OpenTree(path, &e);
  ASSERT_EQ(0, a->Lock(true, false, &e));
  // The second argument asks Lock not to wait. A busy table is an ordinary answer, NotLocked with
  // no error set, even between two handles of one process.
  EXPECT_EQ(BTree::NotLocked, b->Lock(false, true, &e));
  EXPECT_FALSE(e.Test());
  ASSERT_EQ(0, a->Unlock(&e));
  EXPECT_EQ(0, b->Lock(false, true, &e));
  EXPECT_EQ(0, b->Unlock(&e));
}

TEST(BTreeLock, TwoProcessesWritingLoseNoRow) {
  BTTestDir dir;
  std::string path = dir.Path("db.two");
  {
    // The table is created and its handle closed before the fork, so the children open a finished
    // file and inherit no handle.
    Error e;
    auto t = OpenTree(path, &e);
  }
  const int rows = 1500;
  std::vector<pid_t> kids;
  for (int w = 0; w < 2; ++w) {
    pid_t p = fork();
    if (p == 0) {
      Error e;
      auto t = OpenTree(path, &e);
      for (int i = 0; i < rows && !e.Test(); ++i) {
        // A lock for each round, not for the whole loop, lets the two writers interleave up to
        // 1500 times.
        if (t->Lock(true, false, &e)) _exit(2);
        // Both writers touch shared rows too, so each must see the other's pages.
        PutRows(*t, w * rows + i, w * rows + i + 1, &e);
        // Shared rows are 1000000 to 1000049, each written 30 times by each child. The rows of
        // their own are 0 to 1499 and 1500 to 2999.
        PutRows(*t, 1000000 + i % 50, 1000000 + i % 50 + 1, &e);
        if (t->Unlock(&e)) _exit(3);
      }
      _exit(e.Test() ? 1 : 0);
    }
    kids.push_back(p);
  }
  for (pid_t p : kids) {
    int status = 0;
    waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Error e;
  auto t = OpenTree(path, &e);
  ASSERT_EQ(0, t->Lock(false, false, &e));
  for (int i = 0; i < 2 * rows; ++i) {
    std::string k = "row" + std::to_string(i);
    BTBytes key(k.data(), static_cast<unsigned>(k.size())), v;
    ASSERT_EQ(0, t->Get(key, v, &e)) << k;
    EXPECT_EQ("value" + std::to_string(i), Str(v));
  }
  DebugCapture cap(1);
  // Validate's findings are looked for in the debug output as well as in its result, hence the
  // capture just before it.
  EXPECT_EQ(0, t->Validate(0, nullptr));
  EXPECT_FALSE(cap.Has("Problems")) << cap.All();
  EXPECT_FALSE(cap.Has("Checksum mismatch")) << cap.All();
  ASSERT_EQ(0, t->Unlock(&e));
}
