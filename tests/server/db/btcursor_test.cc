// Positioning and stepping cursors, and the leaf-order scan.

#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <random>

#include "server/db/btcontext.h"
#include "server/db/btcursor.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "tests/server/db/testutil_bt.h"

namespace {

// The number is padded to five digits, so byte order and numeric order agree: K(7) is "k00007" and
// sorts before K(10), "k00010". Each key used here is 6 bytes long, the length the tests pass to
// BTBytes as a constant.
std::string K(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "k%05d", i);
  return b;
}

class BTreeCursor : public ::testing::Test {
 protected:
  // Takes and releases the write lock itself. An ASSERT that fails in here returns from Fill
  // alone: the lock stays held and the calling test goes on.
  void Fill(int n, size_t valueLen) {
    ASSERT_EQ(0, t->Lock(true, false, &e));
    std::string v(valueLen, 'v');
    for (int i = 0; i < n; ++i) {
      std::string k = K(i);
      BTBytes key(k.data(), 6), val(v.data(), static_cast<unsigned>(v.size()));
      ASSERT_EQ(0, t->Put(key, val, &e));
    }
    ASSERT_EQ(0, t->Unlock(&e));
  }
  std::string Current(BTCursor& c) {
    BTBytes k, v;
    EXPECT_EQ(0, c.retrieve(&k, &v, &e));
    return Str(k);
  }

  // Members are initialized in this order and destroyed in reverse: t needs the path from dir and
  // reports into e, so it must stay last.
  BTTestDir dir;
  Error e;
  std::unique_ptr<BTree> t = OpenTree(dir.Path("db.cur"), &e);
};

}  // namespace

TEST_F(BTreeCursor, AnEmptyTreeIsBothStartAndEnd) {
  ASSERT_EQ(0, t->Lock(false, false, &e));
  // The flag picks the way of searching: 0 may start from where the cursor stands, 1 searches in
  // full. A null key asks for the end of the tree.
  for (int flag : {0, 1}) {
    BTCursor c(t->Context());
    BTBytes key("any", 3);
    ASSERT_EQ(0, c.find(&key, flag, &e));
    EXPECT_TRUE(c.atStart() && c.atEnd());
    ASSERT_EQ(0, c.find(nullptr, flag, &e));
    EXPECT_TRUE(c.atStart() && c.atEnd());
  }
  BTScan* s = t->OpenScan(&e);
  ASSERT_EQ(0, s->SeekStart(&e));
  EXPECT_TRUE(s->AtEnd());
  t->CloseScan(s, &e);
  ASSERT_EQ(0, t->Unlock(&e));
}

TEST_F(BTreeCursor, StepsCrossLeavesBothWays) {
  const int n = 600;
  // 600 rows of 306 bytes are 183,600 bytes, at least 23 pages of 8192, so the steps below cross
  // many leaf boundaries.
  Fill(n, 300);
  ASSERT_EQ(0, t->Lock(false, false, &e));
  BTCursor c(t->Context());
  // Backward from the end over every key.
  ASSERT_EQ(0, c.find(nullptr, 0, &e));
  // markRead(false) puts the cursor before the entry just read; without it the next move would
  // have no reason to leave that entry. After K(0) is marked, the cursor stands at the start.
  for (int i = n - 1; i >= 0; --i) {
    ASSERT_EQ(0, c.move(false, &e)) << i;
    ASSERT_EQ(K(i), Current(c));
    c.markRead(false);
  }
  EXPECT_TRUE(c.atStart());
  // From each key found, one step back and one forward.
  for (int i = 1; i < n - 1; ++i) {
    std::string k = K(i);
    BTBytes key(k.data(), 6);
    ASSERT_EQ(0, c.find(&key, 0, &e));
    ASSERT_TRUE(c.OnEntry());
    c.markRead(false);
    ASSERT_EQ(0, c.move(false, &e));
    ASSERT_EQ(K(i - 1), Current(c));
    // The direction of the mark decides the side: marked forward, the cursor stands after K(i -
    // 1), so the next forward move gives K(i) and not K(i - 1) again.
    c.markRead(true);
    ASSERT_EQ(0, c.move(true, &e));
    ASSERT_EQ(K(i), Current(c));
    c.markRead(true);
    ASSERT_EQ(0, c.move(true, &e));
    ASSERT_EQ(K(i + 1), Current(c));
  }
  // Between keys: before the next one.
  BTBytes gap("k00100x", 7);
  // K(100) is a prefix of this key, so the key sorts after K(100) and before K(101).
  ASSERT_EQ(0, c.find(&gap, 1, &e));
  ASSERT_EQ(0, c.move(true, &e));
  EXPECT_EQ(K(101), Current(c));
  ASSERT_EQ(0, t->Unlock(&e));
}

TEST_F(BTreeCursor, StepPastTheEndIsAUsageError) {
  Fill(50, 10);
  ASSERT_EQ(0, t->Lock(false, false, &e));
  BTCursor c(t->Context());
  std::string last = K(49);
  BTBytes key(last.data(), 6);
  ASSERT_EQ(0, c.find(&key, 0, &e));
  c.markRead(true);
  EXPECT_TRUE(c.atEnd());
  EXPECT_EQ(1, c.move(true, &e));
  EXPECT_TRUE(e.HasId(MsgDb::InternalUsage));
  ASSERT_EQ(0, t->Unlock(&e));
}

TEST_F(BTreeCursor, LeafOrderScanSkipsEveryOtherKindOfPage) {
  // Overflow chains, internal pages, free pages and free-space tree pages.
  std::map<std::string, std::string> model;
  // The fixed seed gives the same puts and deletes on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  for (int i = 0; i < 3000; ++i) {
    std::string k = K(static_cast<int>(rng() % 2000));
    if (rng() % 4 == 0) {
      BTBytes key(k.data(), 6);
      // The key may be absent, so the result is not checked; the test of e after the loop still
      // requires that deleting an absent key sets no error.
      t->Delete(key, &e);
      model.erase(k);
    } else {
      // 10000 bytes exceed a page and go to an overflow chain; replacing or deleting such a row
      // frees pages among the leaves.
      std::string v(rng() % 10 == 0 ? 10000 : 200, static_cast<char>('a' + i % 26));
      BTBytes key(k.data(), 6), val(v.data(), static_cast<unsigned>(v.size()));
      t->Put(key, val, &e);
      model[k] = v;
    }
  }
  ASSERT_FALSE(e.Test());
  ASSERT_EQ(0, t->Unlock(&e));
  ASSERT_EQ(0, t->Lock(false, false, &e));
  BTScan* s = t->OpenScan(&e, true);
  ASSERT_EQ(0, s->SeekStart(&e));
  std::map<std::string, std::string> seen;
  while (!s->AtEnd()) {
    BTBytes k, v;
    ASSERT_EQ(0, s->Next(k, v, &e));
    // Leaf order need not be key order, so rows are gathered in a map and compared whole; emplace
    // fails when a key comes twice.
    EXPECT_TRUE(seen.emplace(Str(k), Str(v)).second) << Str(k);
  }
  EXPECT_EQ(model, seen);
  t->CloseScan(s, &e);
  ASSERT_EQ(0, t->Unlock(&e));
}

TEST_F(BTreeCursor, TheFastPathLandsWhereAFullSearchDoes) {
  // Long keys make a tree of three levels from a few thousand of them.
  const int n = 3000;
  auto key = [](int i, char tail) { return K(i) + std::string(400, tail); };
  ASSERT_EQ(0, t->Lock(true, false, &e));
  // Only even numbers with tail 'm' are stored, 1500 keys of 406 bytes. Odd numbers and the tails
  // 'a' and 'z' then probe the gaps.
  for (int i = 0; i < n; i += 2) {
    std::string k = key(i, 'm');
    BTBytes kb(k.data(), static_cast<unsigned>(k.size())), v("v", 1);
    ASSERT_EQ(0, t->Put(kb, v, &e));
  }
  ASSERT_EQ(0, t->Unlock(&e));
  ASSERT_EQ(0, t->Lock(false, false, &e));
  // Keys stored, between two stored ones, before the first and after the
  // last; visited in order (the fast path mostly holds) and at random.
  std::vector<std::string> probes;
  // K(-1) is "k-0001", and '-' sorts below '0', so it precedes each stored key; K(3000) follows
  // the last one, K(2998).
  for (int i = -1; i <= n; ++i)
    for (char tail : {'a', 'm', 'z'}) probes.push_back(key(i, tail));
  std::vector<std::string> shuffled = probes;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  probes.insert(probes.end(), shuffled.begin(), shuffled.end());
  // This cursor lives through all probes, so each find starts with the position the last one left.
  // The full cursor is made anew for each probe and serves as the reference.
  BTCursor fast(t->Context());
  for (const std::string& k : probes) {
    BTBytes kb(k.data(), static_cast<unsigned>(k.size()));
    BTCursor full(t->Context());
    ASSERT_EQ(0, fast.find(&kb, 0, &e));
    ASSERT_EQ(0, full.find(&kb, 1, &e));
    ASSERT_GE(full.Depth(), 3);
    const BTPathEntry* a = fast.Top();
    const BTPathEntry* b = full.Top();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->pgno, a->pgno) << k.substr(0, 8);
    EXPECT_EQ(b->index, a->index) << k.substr(0, 8);
    EXPECT_EQ(b->relation, a->relation) << k.substr(0, 8);
    EXPECT_EQ(full.atStart(), fast.atStart()) << k.substr(0, 8);
    EXPECT_EQ(full.atEnd(), fast.atEnd()) << k.substr(0, 8);
  }
  ASSERT_EQ(0, t->Unlock(&e));
}
