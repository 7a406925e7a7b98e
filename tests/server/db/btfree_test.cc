// Free pages: runs in the free-space tree, the free list, appending.

#include <gtest/gtest.h>

#include "server/db/btcache.h"
#include "server/db/btcontext.h"
#include "server/db/btfreemgr.h"
#include "server/db/btformat.h"
#include "server/db/btmeta.h"
#include "support/error.h"
#include "tests/server/db/testutil_bt.h"

using namespace BTFmt;

namespace {

// The write lock is held from SetUp to TearDown, so the tests call the manager directly. The
// manager is reached through the tree's context and is not deleted here.
class BTreeFree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, t->Lock(true, false, &e));
    mgr = t->Context()->FreeTree(&e);
    ASSERT_NE(mgr, nullptr);
  }
  void TearDown() override { t->Unlock(&e); }

  // A run is given as its last page and its length: {12, 3} stands for pages 10 to 12.
  std::vector<std::pair<uint32_t, uint32_t>> Stored() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (auto& r : mgr->runs(&e)) out.emplace_back(r.last, r.length);
    return out;
  }

  BTTestDir dir;
  Error e;
  std::unique_ptr<BTree> t = OpenTree(dir.Path("db.free"), &e);
  BTTreeFreeMgr* mgr = nullptr;
};

}  // namespace

using Runs = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(BTreeFree, AFreshFileAppendsPageTwoFirst) {
  // The free-space tree's root is the first page handed out.
  EXPECT_EQ(2u, Get32(ReadPage(dir.Path("db.free"), 0).data() + MoFreeRoot));
}

TEST_F(BTreeFree, FreedPagesCoalesceIntoRuns) {
  mgr->freeRun(10, 1);
  mgr->freeRun(12, 1);
  // Page 11 touches both neighbours, so three runs become one, listed under its last page, 12.
  mgr->freeRun(11, 1);
  EXPECT_EQ((Runs{{12, 3}}), Stored());
  mgr->freeRun(22, 1);
  mgr->freeRun(21, 1);
  EXPECT_EQ((Runs{{12, 3}, {22, 2}}), Stored());
  // Pages 13 to 20 close the gap between 10 to 12 and 21 to 22: 3 + 8 + 2 = 13 pages ending at 22.
  mgr->freeRun(13, 8);
  EXPECT_EQ((Runs{{22, 13}}), Stored());
}

TEST_F(BTreeFree, AllocationIsFirstFitFromTheHintAndWrapsOnce) {
  // Each case starts with pages 4 to 5 and 31 to 40 free. Pages come off the front of a run, so
  // its last page stays: 4 pages from hint 20 are 31 to 34 and leave {40, 6}. The answer 0 means
  // no run is long enough, as for 20 pages, and changes nothing.
  struct Case {
    unsigned count;
    uint32_t hint;
    uint32_t got;
    Runs left;
  } cases[] = {
      {4, 20, 31, {{5, 2}, {40, 6}}},
      {2, 41, 31, {{5, 2}, {40, 8}}},
      {20, 100, 0, {{5, 2}, {40, 10}}},
      {2, 5, 4, {{40, 10}}},
      {1, 2, 4, {{5, 1}, {40, 10}}},
      {10, 6, 31, {{5, 2}}},
  };
  for (const Case& c : cases) {
    // Each case starts from the same two runs.
    for (auto& r : mgr->runs(&e)) ASSERT_EQ(r.FirstPage(), mgr->allocRun(r.length, r.last, &e));
    ASSERT_TRUE(Stored().empty());
    mgr->freeRun(4, 2);
    mgr->freeRun(31, 10);
    EXPECT_EQ(c.got, mgr->allocRun(c.count, c.hint, &e)) << c.count << "@" << c.hint;
    EXPECT_EQ(c.left, Stored()) << c.count << "@" << c.hint;
  }
}

TEST_F(BTreeFree, FreeSpaceTreePagesWaitForTheListWriteBack) {
  // Give the file pages to hand out.
  std::string v(4000, 'v');
  // At most two such rows fit a leaf, so 100 rows need at least 50 leaves and the page numbers
  // used below lie inside the file.
  for (int i = 0; i < 100; ++i) {
    std::string k = "k" + std::to_string(i);
    BTBytes key(k.data(), static_cast<unsigned>(k.size())), val(v.data(), 4000);
    ASSERT_EQ(0, t->Put(key, val, &e));
  }
  BTListFreeMgr* list = t->Context()->Alt()->List();
  ASSERT_NE(list, nullptr);
  list->freeRun(50, 1);
  list->freeRun(40, 2);
  // Freed pages are held back until flush has put them on the list, so none can be handed out yet.
  EXPECT_EQ(0u, list->allocRun(1, 0, &e));
  list->flush(&e);
  ASSERT_FALSE(e.Test());
  BTMeta* meta = t->Context()->getMeta(&e);
  // The list starts at 40 although 50 was freed first: flush orders the pages, and they come back
  // as 40, 41, 50, then 0 for an empty list.
  EXPECT_EQ(40u, meta->FreeHead());
  EXPECT_EQ(40u, list->allocRun(1, 0, &e));
  EXPECT_EQ(41u, list->allocRun(1, 0, &e));
  EXPECT_EQ(50u, list->allocRun(1, 0, &e));
  EXPECT_EQ(0u, list->allocRun(1, 0, &e));
}

namespace {

// Puts keys from to to - 1, each with 1000 bytes of data.
void PutRange(BTree& t, int from, int to, Error* e) {
  const std::string v(1000, 'v');
  for (int i = from; i < to; ++i) {
    std::string k = "k" + std::to_string(100000 + i);
    BTBytes key(k.data(), static_cast<unsigned>(k.size())), val(v.data(), 1000);
    // Put returns 0 for a new key only, and another code for a replaced one, so a range must not
    // be stored already when this is called.
    ASSERT_EQ(0, t.Put(key, val, e));
  }
}

}  // namespace

TEST(BTreeFreeReuse, PagesFreedUnderOneLockAreReusedAfterIt) {
  BTTestDir dir;
  std::string path = dir.Path("db.reuse");
  Error e;
  auto t = OpenTree(path, &e);
  auto put = [&](int from, int to) { PutRange(*t, from, to, &e); };
  ASSERT_EQ(0, t->Lock(true, false, &e));
  put(0, 2000);
  ASSERT_EQ(0, t->Unlock(&e));
  // Deleting and refilling each get a lock of their own, because the pages freed under one lock
  // are expected back only under a later one.
  ASSERT_EQ(0, t->Lock(true, false, &e));
  for (int i = 0; i < 2000; ++i) {
    std::string k = "k" + std::to_string(100000 + i);
    BTBytes key(k.data(), static_cast<unsigned>(k.size()));
    ASSERT_EQ(0, t->Delete(key, &e));
  }
  ASSERT_EQ(0, t->Unlock(&e));
  uint32_t pages = t->Cache()->pageCount();
  ASSERT_EQ(0, t->Lock(true, false, &e));
  put(0, 2000);
  ASSERT_EQ(0, t->Unlock(&e));
  // Refilling the table takes the freed pages, not new ones.
  EXPECT_LE(t->Cache()->pageCount(), pages + 2);
}

TEST(BTreeFreeReuse, PagesReservedAtTheEndAreGivenBackByUnlockAndFlush) {
  BTTestDir dir;
  std::string path = dir.Path("db.reserve");
  Error e;
  auto t = OpenTree(path, &e);
  auto put = [&](int i) { PutRange(*t, i, i + 1, &e); };
  // The file's own end page against its last page: every page handed out
  // was written, so no page past them stays recorded as used.
  auto lastPage = [&] {
    t->Cache()->pageCountStale();
    return t->Cache()->pageCount() - 1;
  };
  auto recordedEnd = [&] {
    uint32_t w = Get32(ReadPage(path, 0).data() + MoEndPage);
    // A stored 0 means that the file's real last page is the end, so nothing is reserved past it.
    return w ? w : lastPage();
  };
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(0, t->Lock(true, false, &e));
    put(i);
    ASSERT_EQ(0, t->Unlock(&e));
    ASSERT_EQ(lastPage(), recordedEnd()) << "after lock " << i;
  }
  ASSERT_EQ(0, t->Lock(true, false, &e));
  // Here many puts share one lock, and Flush has to give back the reserved pages while the lock
  // stays held; it runs after puts 449, 499 and so on to 799.
  for (int i = 400; i < 800; ++i) {
    put(i);
    if (i % 50 == 49) {
      ASSERT_EQ(0, t->Flush(&e));
      ASSERT_EQ(lastPage(), recordedEnd()) << "after flush at " << i;
    }
  }
  ASSERT_EQ(0, t->Unlock(&e));
  // At most 8 of these rows fit a leaf, so 800 rows need at least 100 leaves. This shows that the
  // checks above ran on a file that really grew.
  EXPECT_GT(recordedEnd(), 90u);
}
