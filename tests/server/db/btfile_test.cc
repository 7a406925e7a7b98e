// Whole pages written at scattered places of a table file in one go: what
// reaches the file, what a failure reports, a forked child's writes, and a
// write cut by a kill completed from its record of pages in flight.

#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "server/db/btfile.h"
#include "server/db/btinflight.h"
#include "support/error.h"
#include "tests/server/db/testutil_bt.h"

namespace {

const unsigned Page = 8192;

std::vector<unsigned> hooked;
void Hook(void*, unsigned pgno, const unsigned char*, unsigned) { hooked.push_back(pgno); }

class BTreeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.Path("pages");
    fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> zero(Page * 40);
    ASSERT_EQ(static_cast<ssize_t>(zero.size()), pwrite(fd, zero.data(), zero.size(), 0));
  }
  void TearDown() override { close(fd); }

  // Writes the pages, each filled with a byte of its number, through f;
  // true when every page says it was written.
  bool Write(BTFile& f, const std::vector<unsigned>& pgnos, Error* e) {
    bufs.assign(pgnos.size(), std::vector<unsigned char>());
    std::vector<const unsigned char*> ptrs;
    for (size_t i = 0; i < pgnos.size(); ++i) {
      bufs[i].assign(Page, static_cast<unsigned char>(pgnos[i] + 1));
      ptrs.push_back(bufs[i].data());
    }
    bool written[BTFile::MaxScattered];
    int r = f.writeScattered(pgnos.data(), ptrs.data(), static_cast<unsigned>(pgnos.size()), written, e);
    bool all = true;
    for (size_t i = 0; i < pgnos.size(); ++i) all = all && written[i];
    EXPECT_EQ(all, r == 1);
    return all;
  }

  bool Holds(unsigned pgno, unsigned char byte) {
    std::vector<unsigned char> p = ReadPage(path, pgno);
    return p.size() == Page && p.front() == byte && p.back() == byte;
  }

  BTTestDir dir;
  std::string path;
  int fd = -1;
  std::vector<std::vector<unsigned char>> bufs;
};

}  // namespace

TEST_F(BTreeFile, ScatteredPagesReachTheFileEachOnce) {
  const std::vector<std::vector<unsigned>> cases = {
      {7},
      {30, 2, 17},
      {5, 6, 39, 0},
      {},
  };
  std::vector<unsigned> most;
  for (unsigned i = 0; i < BTFile::MaxScattered; ++i) most.push_back((i * 7) % 40);
  std::vector<std::vector<unsigned>> all = cases;
  all.push_back(most);
  for (const auto& pgnos : all) {
    BTFile f(fd, Page, nullptr, nullptr, nullptr);
    Error e;
    hooked.clear();
    BTFile::SetWriteHook(Hook, nullptr);
    EXPECT_TRUE(Write(f, pgnos, &e));
    BTFile::SetWriteHook(nullptr, nullptr);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(pgnos, hooked);
    for (unsigned n : pgnos) EXPECT_TRUE(Holds(n, static_cast<unsigned char>(n + 1))) << n;
  }
  // A page outside the batches kept its bytes.
  EXPECT_TRUE(Holds(38, 0));
}

TEST_F(BTreeFile, AFileThatCannotBeWrittenSaysSoForEveryPage) {
  int ro = open(path.c_str(), O_RDONLY);
  ASSERT_GE(ro, 0);
  BTFile f(ro, Page, nullptr, nullptr, nullptr);
  Error e;
  hooked.clear();
  BTFile::SetWriteHook(Hook, nullptr);
  EXPECT_FALSE(Write(f, {3, 9, 12}, &e));
  BTFile::SetWriteHook(nullptr, nullptr);
  close(ro);
  EXPECT_TRUE(e.Test());
  EXPECT_TRUE(hooked.empty());
  EXPECT_TRUE(Holds(9, 0));
}

TEST_F(BTreeFile, AForkedChildWritesWhatItsParentStartedTo) {
  BTFile f(fd, Page, nullptr, nullptr, nullptr);
  Error e;
  ASSERT_TRUE(Write(f, {1, 2, 3}, &e));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Error ce;
    _exit(Write(f, {20, 4, 33}, &ce) && !ce.Test() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (unsigned n : {20u, 4u, 33u}) EXPECT_TRUE(Holds(n, static_cast<unsigned char>(n + 1))) << n;
  // The parent's own way of writing still works after the child's.
  EXPECT_TRUE(Write(f, {10, 11}, &e));
  EXPECT_TRUE(Holds(10, 11));
}

#ifdef QX_CRASH_POINTS
// A writer killed inside a write of scattered pages, at any page of it or
// inside its record of pages in flight, leaves the file as the next lock
// completes it from the record: every page new, or (a record cut short
// stands for a write not begun) every page old.
TEST_F(BTreeFile, AScatteredWriteCutAnywhereIsCompletedFromItsRecord) {
  const std::vector<unsigned> pgnos = {12, 3, 30, 4, 39, 1, 20};
  std::vector<std::string> cuts = {"inflight:1"};
  for (size_t k = 1; k <= pgnos.size(); ++k) cuts.push_back("page:" + std::to_string(k));
  struct stat st;
  ASSERT_EQ(0, fstat(fd, &st));
  const uint64_t inode = static_cast<uint64_t>(st.st_ino);
  for (const std::string& cut : cuts) {
    SCOPED_TRACE(cut);
    // Old pages hold their number's byte plus 100, which no new page does.
    for (unsigned n = 1; n < 40; ++n)
      WritePage(path, n, std::vector<unsigned char>(Page, static_cast<unsigned char>(n + 100)));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("QX_CRASH_AT", cut.c_str(), 1);
      BTInFlight record(path.c_str(), inode);
      BTFile f(fd, Page, nullptr, nullptr, nullptr);
      f.setInFlight(&record);
      Error ce;
      Write(f, pgnos, &ce);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const bool recorded = cut != "inflight:1";
    BTInFlight record(path.c_str(), inode);
    Error e;
    EXPECT_EQ(recorded ? 1 : 0, record.replay(fd, Page, 0, &e));
    EXPECT_FALSE(e.Test());
    for (unsigned n : pgnos) {
      const unsigned char want = static_cast<unsigned char>(recorded ? n + 1 : n + 100);
      EXPECT_TRUE(ReadPage(path, n) == std::vector<unsigned char>(Page, want)) << n;
    }
    EXPECT_TRUE(Holds(2, 102));
  }
}

// A disk that fills inside a write of scattered pages cuts one of them
// without stopping the process: its record stays the one to complete, so
// no later page goes to the file (a record of it would replace the only
// copy of the cut page) until the record was written again.
TEST_F(BTreeFile, AScatteredWriteThatFailsPartWayKeepsItsRecordUntilCompleted) {
  const std::vector<unsigned> pgnos = {12, 3, 30, 4, 39, 1, 20};
  struct stat st;
  ASSERT_EQ(0, fstat(fd, &st));
  const uint64_t inode = static_cast<uint64_t>(st.st_ino);
  for (size_t k = 1; k <= pgnos.size(); ++k) {
    const std::string failAt = "page:" + std::to_string(k);
    SCOPED_TRACE(failAt);
    for (unsigned n = 1; n < 40; ++n)
      WritePage(path, n, std::vector<unsigned char>(Page, static_cast<unsigned char>(n + 100)));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("QX_FAIL_AT", failAt.c_str(), 1);
      BTInFlight record(path.c_str(), inode);
      BTFile f(fd, Page, nullptr, nullptr, nullptr);
      f.setInFlight(&record);
      Error first, later;
      const bool wrote = Write(f, pgnos, &first);
      // The process goes on and writes other pages of the table.
      const bool again = Write(f, {5, 6}, &later);
      _exit(!wrote && first.Test() && again != later.Test() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    BTInFlight record(path.c_str(), inode);
    Error e;
    EXPECT_EQ(1, record.replay(fd, Page, 0, &e));
    EXPECT_FALSE(e.Test());
    for (unsigned n : pgnos)
      EXPECT_TRUE(ReadPage(path, n) == std::vector<unsigned char>(Page, static_cast<unsigned char>(n + 1))) << n;
    EXPECT_TRUE(Holds(5, 105));
    EXPECT_TRUE(Holds(6, 106));
  }
}
#endif
