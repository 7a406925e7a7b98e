// The page cache: soft buffer limit, LRU reuse and write ordering.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "server/db/btcache.h"
#include "server/db/btformat.h"
#include "support/error.h"
#include "tests/server/db/testutil_bt.h"

namespace {

class BTreeCache : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.Path("pages");
    fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    std::vector<unsigned char> page(8192);
    for (unsigned n = 0; n < 8; ++n) {
      std::fill(page.begin(), page.end(), static_cast<unsigned char>(n));
      ASSERT_EQ(8192, pwrite(fd, page.data(), 8192, static_cast<off_t>(n) * 8192));
    }
  }
  void TearDown() override { close(fd); }

  BTPage* Get(BTCache& c, uint32_t n, int* status = nullptr) {
    int s = 0;
    BTPage* p = c.get(n, &s, false, &e);
    if (status) *status = s;
    return p;
  }

  BTTestDir dir;
  std::string path;
  int fd = -1;
  Error e;
};

}  // namespace

TEST_F(BTreeCache, TheBufferLimitNeverMakesAGetFail) {
  BTCache c(fd, 8192, 2, nullptr, nullptr, nullptr, &e);
  BTPage* p[4];
  for (uint32_t i = 0; i < 4; ++i) {
    p[i] = Get(c, i + 1);
    ASSERT_NE(p[i], nullptr);
    EXPECT_EQ(i + 1, p[i]->data[100]);
  }
  EXPECT_EQ(4u, c.buffersAllocated);
  for (BTPage* x : p) c.release(x);
  c.invalidate();
  EXPECT_EQ(2u, c.buffersAllocated);
  // An unpinned page is reused once the limit is met.
  BTPage* a = Get(c, 1);
  c.release(a);
  BTPage* b = Get(c, 2);
  c.release(b);
  BTPage* d = Get(c, 3);
  c.release(d);
  EXPECT_EQ(2u, c.buffersAllocated);
}

TEST_F(BTreeCache, EvictionWritesTheWriteBeforeSetFirst) {
  BTCache c(fd, 8192, 2, nullptr, nullptr, nullptr, &e);
  BTPage* a = Get(c, 2);
  BTPage* b = Get(c, 3);
  a->data[0] = 0xAA;
  a->MarkDirty();
  // b is clean, yet it goes out before a.
  b->data[0] = 0xBB;
  c.writeAfter(a, b);
  c.release(a);
  c.release(b);
  BTPage* x = Get(c, 4);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(2u, c.pagesWritten);
  EXPECT_EQ(0xAA, ReadPage(path, 2)[0]);
  EXPECT_EQ(0xBB, ReadPage(path, 3)[0]);
  c.release(x);
}

TEST_F(BTreeCache, PagesOrderedAfterEachOtherAreWrittenOnceEach) {
  BTCache c(fd, 8192, 8, nullptr, nullptr, nullptr, &e);
  ASSERT_EQ(0, c.lockFile(true, false, &e));
  BTPage* a = Get(c, 2);
  BTPage* b = Get(c, 3);
  a->MarkDirty();
  b->MarkDirty();
  c.writeAfter(a, b);
  c.writeAfter(b, a);
  c.release(a);
  c.release(b);
  EXPECT_EQ(0, c.flushAll(false, &e));
  EXPECT_EQ(2u, c.pagesWritten);
  EXPECT_FALSE(a->dirty);
  EXPECT_FALSE(b->dirty);
  EXPECT_TRUE(a->before.empty() && a->waitedBy.empty() && b->before.empty() && b->waitedBy.empty());
  EXPECT_EQ(0, c.unlockFile(&e));
}

TEST_F(BTreeCache, PagesPastTheEndExistOnlyAsNewPages) {
  BTCache c(fd, 8192, 4, nullptr, nullptr, nullptr, &e);
  int status = 0;
  EXPECT_EQ(nullptr, Get(c, 20, &status));
  EXPECT_EQ(2, status);
  BTPage* p = c.get(20, &status, true, &e);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(1, status);
  c.release(p);
  EXPECT_EQ(8u, c.pageCount());
  BTPage* n = c.getNewPage(&e);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(8u, n->pgno);
  EXPECT_EQ(9u, c.pageCount());
  c.release(n);
}

namespace {

std::vector<unsigned>* written = nullptr;
void Note(void*, unsigned pgno, const unsigned char*, unsigned) { written->push_back(pgno); }

}  // namespace

TEST_F(BTreeCache, EvictionWritesTheOldDirtyPagesThatWaitForNoneTogether) {
  BTCache c(fd, 8192, 6, nullptr, nullptr, nullptr, &e);
  ASSERT_EQ(0, c.lockFile(true, false, &e));
  BTPage* p[7];
  for (uint32_t n = 1; n <= 6; ++n) p[n] = Get(c, n);
  // 1 and 5 go out; 2 is pinned, 3 waits for the clean 4, 6 is clean.
  for (uint32_t n : {1, 2, 3, 5}) {
    p[n]->data[0] = static_cast<unsigned char>(0xA0 + n);
    p[n]->MarkDirty();
  }
  c.writeAfter(p[3], p[4]);
  for (uint32_t n : {1, 3, 4, 5, 6}) c.release(p[n]);
  std::vector<unsigned> seen;
  written = &seen;
  BTFile::SetWriteHook(Note, nullptr);
  BTPage* x = Get(c, 7);
  BTFile::SetWriteHook(nullptr, nullptr);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(7u, x->pgno);
  EXPECT_EQ((std::vector<unsigned>{1, 5}), seen);
  EXPECT_EQ(2u, c.pagesWritten);
  EXPECT_EQ(0xA1, ReadPage(path, 1)[0]);
  EXPECT_EQ(0xA5, ReadPage(path, 5)[0]);
  EXPECT_EQ(3, ReadPage(path, 3)[0]);
  EXPECT_FALSE(p[5]->dirty);
  EXPECT_TRUE(p[2]->dirty && p[3]->dirty);
  EXPECT_EQ(1u, p[3]->before.size());
  c.release(x);
  c.release(p[2]);
  c.invalidate();
  EXPECT_EQ(0, c.unlockFile(&e));
}

TEST_F(BTreeCache, InternalNodesStayWhileOtherPagesCanGo) {
  std::vector<unsigned char> node(8192, 0);
  BTFmt::Put32(node.data() + BTFmt::PhFlags, BTFmt::PageInternal);
  for (off_t n : {1, 2}) ASSERT_EQ(8192, pwrite(fd, node.data(), 8192, n * 8192));
  struct Case {
    std::vector<uint32_t> before;  // pages read in this order into two buffers
    uint32_t next;                 // the page read then
    uint32_t kept;                 // the older page still cached after it
  };
  // Pages 1 and 2 are internal nodes, the others are not.
  const Case cases[] = {
      {{1, 3}, 4, 1},  // the leaf goes though the node is older
      {{3, 1}, 4, 1},
      {{1, 2}, 4, 2},  // only nodes: the oldest goes
      {{5, 3}, 4, 3},  // no nodes: the oldest goes
  };
  for (const Case& k : cases) {
    BTCache c(fd, 8192, 2, nullptr, nullptr, nullptr, &e);
    for (uint32_t n : k.before) c.release(Get(c, n));
    c.release(Get(c, k.next));
    const unsigned reads = c.pagesRead;
    c.release(Get(c, k.kept));
    EXPECT_EQ(reads, c.pagesRead) << k.before[0] << " " << k.before[1];
  }
}

// Past the first pages that may go: a reader still finds the oldest other
// page behind forty internal nodes, where a writer lets the oldest node go
// (its dirty pages leave with the oldest ones, so it looks no further);
// within them, a writer too lets the other page go first.
TEST_F(BTreeCache, AReaderKeepsEveryNodeWhileAnotherPageCanGo) {
  const uint32_t nodes = 40, leaf = nodes + 1, next = nodes + 2;
  std::vector<unsigned char> node(8192, 0);
  BTFmt::Put32(node.data() + BTFmt::PhFlags, BTFmt::PageInternal);
  for (uint32_t n = 1; n <= nodes; ++n)
    ASSERT_EQ(8192, pwrite(fd, node.data(), 8192, static_cast<off_t>(n) * 8192));
  std::vector<unsigned char> other(8192, 0);
  BTFmt::Put32(other.data() + BTFmt::PhFlags, BTFmt::PageLeaf);
  for (uint32_t n : {leaf, next})
    ASSERT_EQ(8192, pwrite(fd, other.data(), 8192, static_cast<off_t>(n) * 8192));
  std::vector<uint32_t> all, few = {1, 2, 3, leaf};
  for (uint32_t n = 1; n <= leaf; ++n) all.push_back(n);
  struct Case {
    bool write;
    const std::vector<uint32_t>* before;  // read in this order, filling the cache
    uint32_t kept, gone;                  // once page next is read
  };
  const Case cases[] = {
      {false, &all, 1, leaf},
      {true, &all, 2, 1},
      {false, &few, 1, leaf},
      {true, &few, 1, leaf},
  };
  for (const Case& k : cases) {
    BTCache c(fd, 8192, static_cast<unsigned>(k.before->size()), nullptr, nullptr, nullptr, &e);
    ASSERT_EQ(0, c.lockFile(k.write, false, &e));
    for (uint32_t n : *k.before) c.release(Get(c, n));
    c.release(Get(c, next));
    const unsigned reads = c.pagesRead;
    c.release(Get(c, k.kept));
    EXPECT_EQ(reads, c.pagesRead) << "write lock " << k.write << ", " << k.before->size() << " pages";
    c.release(Get(c, k.gone));
    EXPECT_EQ(reads + 1, c.pagesRead) << "write lock " << k.write << ", " << k.before->size() << " pages";
    EXPECT_EQ(0, c.unlockFile(&e));
  }
}
