// What rows look like in the file: inline and overflow entries, chains,
// key limits, leaf filling, the item checksum, and the node mechanics.

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <zlib.h>

#include "server/db/btcache.h"
#include "server/db/btcontext.h"
#include "server/db/btformat.h"
#include "server/db/btnode.h"
#include "support/error.h"
#include "tests/server/db/testutil_bt.h"

using namespace BTFmt;

namespace {

// An entry as its bytes stand in the file. On a leaf, word is the length of the data stored there;
// on an internal page it is the child's page number and data stays empty.
struct RawEntry {
  uint32_t keyLen, word;
  unsigned flags;
  std::string key, data;
};

// Decodes a page without the node class, so the tests check the format itself. Two-byte slots run
// from the header up to the lower mark, each holding the offset of an entry: key length, word, one
// flag byte, then key and data. A lower mark of HeaderSize + 4 means two entries.
std::vector<RawEntry> Entries(const std::vector<unsigned char>& p) {
  std::vector<RawEntry> out;
  unsigned lower = Get16(p.data() + PhLower);
  for (unsigned i = 0; HeaderSize + 2 * i < lower; ++i) {
    unsigned o = Get16(p.data() + HeaderSize + 2 * i);
    RawEntry r;
    r.keyLen = Get32(p.data() + o);
    r.word = Get32(p.data() + o + 4);
    r.flags = p[o + 8];
    r.key.assign(reinterpret_cast<const char*>(p.data() + o + 9), r.keyLen);
    // The flags must equal PageLeaf exactly, so a freed leaf, which carries one more bit, yields
    // no data.
    if (Get32(p.data() + PhFlags) == PageLeaf)
      r.data.assign(reinterpret_cast<const char*>(p.data() + o + 9 + r.keyLen), r.word);
    out.push_back(r);
  }
  return out;
}

// The sum runs on from the key into the data with nothing between them, so "ab" with "c" gives the
// same sum as "a" with "bc".
uint32_t ItemCrc(const std::string& k, const std::string& v) {
  uLong c = crc32(0, reinterpret_cast<const Bytef*>(k.data()), static_cast<uInt>(k.size()));
  return static_cast<uint32_t>(crc32(c, reinterpret_cast<const Bytef*>(v.data()), static_cast<uInt>(v.size())));
}

// Passes on the tree's result: 0 for a new key, BTree::Replaced for one already stored,
// BTree::KeyTooLong for one refused.
int Put(BTree& t, const std::string& k, const std::string& v, Error* e) {
  BTBytes key(k.data(), static_cast<unsigned>(k.size())), val(v.data(), static_cast<unsigned>(v.size()));
  return t.Put(key, val, e);
}

int Del(BTree& t, const std::string& k, Error* e) {
  BTBytes key(k.data(), static_cast<unsigned>(k.size()));
  return t.Delete(key, e);
}

// The i / 97 term keeps the text from repeating every 26 bytes. Overflow pages holding 8172 bytes
// each therefore start differently, the first with 'A' and the second with 'K', and swapped pages
// would not compare equal.
std::string Pattern(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 97) % 26);
  return s;
}

}  // namespace

TEST(BTreeLayout, ItemsUpToTheInlineBoundStayInTheLeaf) {
  // An inline item with its 9 head bytes and 2-byte slot takes at most half the page after the
  // 20-byte header: 4075 + 9 + 2 = 4086, and twice that is 8172 = 8192 - 20. For 16384 the same
  // sum gives 8171.
  struct Case {
    unsigned pageSize;
    size_t item;  // key plus data
    bool overflow;
  } cases[] = {
      {8192, 4075, false}, {8192, 4076, true}, {16384, 8171, false}, {16384, 8172, true},
      {8192, 9, false},  // 8 data bytes inline are not an overflow reference
  };
  for (const Case& c : cases) {
    BTTestDir dir;
    std::string path = dir.Path("db.inline");
    Error e;
    auto t = OpenTree(path, &e, c.pageSize);
    ASSERT_EQ(0, t->Lock(true, false, &e));
    std::string v = Pattern(c.item - 1);
    ASSERT_EQ(0, Put(*t, "k", v, &e));
    ASSERT_EQ(0, t->Unlock(&e));
    auto entries = Entries(ReadPage(path, 1, c.pageSize));
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(c.overflow ? 1u : 0u, entries[0].flags) << c.item;
    // With the overflow flag set, word counts the 8 bytes of the reference kept in the leaf and
    // not the length of the data.
    EXPECT_EQ(c.overflow ? 8u : c.item - 1, entries[0].word) << c.item;
    ASSERT_EQ(0, t->Lock(false, false, &e));
    BTBytes k("k", 1), out;
    ASSERT_EQ(0, t->Get(k, out, &e));
    EXPECT_EQ(v, Str(out));
    ASSERT_EQ(0, t->Unlock(&e));
  }
}

TEST(BTreeLayout, LongDataSpansAChainOfOverflowPages) {
  BTTestDir dir;
  std::string path = dir.Path("db.chain");
  Error e;
  auto t = OpenTree(path, &e);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  std::string v = Pattern(20000);
  ASSERT_EQ(0, Put(*t, "big", v, &e));
  ASSERT_EQ(0, t->Unlock(&e));
  auto entries = Entries(ReadPage(path, 1));
  ASSERT_EQ(1u, entries.size());
  ASSERT_EQ(1u, entries[0].flags);
  ASSERT_EQ(8u, entries[0].word);
  // The reference is two 32-bit numbers: the first page of the chain, then the full length of the
  // data.
  uint32_t page = Get32(reinterpret_cast<const unsigned char*>(entries[0].data.data()));
  EXPECT_EQ(20000u, Get32(reinterpret_cast<const unsigned char*>(entries[0].data.data()) + 4));
  std::vector<size_t> shares;
  std::string joined;
  // The guard ends the walk after ten pages, so a chain that loops fails the comparison below and
  // does not hang the test.
  for (int guard = 0; page && guard < 10; ++guard) {
    auto p = ReadPage(path, page);
    EXPECT_EQ(page, Get32(p.data() + PhPgno));
    EXPECT_EQ(PageOverflow, Get32(p.data() + PhFlags));
    EXPECT_EQ(HeaderSize, Get16(p.data() + PhLower));
    EXPECT_EQ(8192u, Get16(p.data() + PhUpper));
    // The page header does not tell how much of an overflow page is used, so the share follows
    // from the total length: 20000 - 2 * 8172 leaves 3656 for the last page.
    size_t n = std::min<size_t>(8172, 20000 - joined.size());
    shares.push_back(n);
    joined.append(reinterpret_cast<const char*>(p.data() + HeaderSize), n);
    page = Get32(p.data() + PhNext);
  }
  EXPECT_EQ((std::vector<size_t>{8172, 8172, 3656}), shares);
  EXPECT_EQ(v, joined);
}

TEST(BTreeLayout, KeyLengthLimitIsCheckedBeforeAnythingChanges) {
  BTTestDir dir;
  std::string path = dir.Path("db.keys");
  Error e;
  auto t = OpenTree(path, &e);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  // 4067 key bytes and the 8 bytes of an overflow reference make 4075, the inline bound, so a key
  // of the greatest length still fits a leaf when its data moves to a chain.
  EXPECT_EQ(0, Put(*t, std::string(4067, 'k'), "v", &e));
  ASSERT_EQ(0, t->Unlock(&e));
  // Copied after the unlock, when the first put has reached the file; the refused put must leave
  // both pages the same byte for byte.
  auto before0 = ReadPage(path, 0), before1 = ReadPage(path, 1);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  EXPECT_EQ(BTree::KeyTooLong, Put(*t, std::string(4068, 'k'), "v", &e));
  // A key that is too long is told by the return value alone, and the Error stays unset.
  EXPECT_FALSE(e.Test());
  ASSERT_EQ(0, t->Unlock(&e));
  EXPECT_EQ(before0, ReadPage(path, 0));
  EXPECT_EQ(before1, ReadPage(path, 1));
  ASSERT_EQ(0, t->Lock(false, false, &e));
  BTBytes k(std::string(4067, 'k').data(), 4067), v;
  EXPECT_EQ(0, t->Get(k, v, &e));
  ASSERT_EQ(0, t->Unlock(&e));
}

TEST(BTreeLayout, AscendingInsertsLeaveFullLeavesMinusTheReserve) {
  for (int pct : {0, 25}) {
    BTTestDir dir;
    std::string path = dir.Path("db.asc");
    Error e;
    BTree t(path.c_str(), O_RDWR | O_CREAT, 0600, 8192 * 96, 0, 8192, 1, pct, &e);
    ASSERT_EQ(0, t.Lock(true, false, &e));
    const std::string v(100, 'v');
    for (int i = 0; i < 3000; ++i) {
      char k[16];
      std::snprintf(k, sizeof k, "k%06d", i);
      ASSERT_EQ(0, Put(t, k, v, &e));
    }
    ASSERT_EQ(0, t.Unlock(&e));
    // For 25 percent the reserve is 2048 bytes of each 8192-byte page; for 0 a leaf may fill up
    // entirely.
    const unsigned item = FitSpace(7 + 100), reserve = 8192 * pct / 100;
    int leaves = 0, roomy = 0;
    uint32_t pages = t.Cache()->pageCount();
    for (uint32_t n = 2; n < pages; ++n) {
      auto p = ReadPage(path, n);
      // The exact match on the flags passes over freed leaves, and the tree id passes over leaves
      // of the free-space tree.
      if (Get32(p.data() + PhFlags) != PageLeaf || Get32(p.data() + PhTreeId) != TreeMain) continue;
      ++leaves;
      unsigned fs = Get16(p.data() + PhUpper) - Get16(p.data() + PhLower);
      // A leaf is roomy when one more item would fit without touching the reserve. Ascending keys
      // go to the right end, so just the last leaf may still be so; a second one would mean a
      // split left space that no later key fills.
      if (fs >= item + reserve) ++roomy;
      else EXPECT_GE(fs + 4, reserve) << pct;
    }
    EXPECT_GT(leaves, 10);
    EXPECT_EQ(1, roomy) << pct;
  }
}

TEST(BTreeLayout, ChecksumFollowsEveryItemChange) {
  BTTestDir dir;
  std::string path = dir.Path("db.sum");
  Error e;
  auto t = OpenTree(path, &e);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  const std::string big = Pattern(9000), big2 = Pattern(12000);
  // The value goes from inline to another of equal length, to a chain, to a longer chain, back to
  // inline, and then away. The sum must follow the real data, also where the leaf holds just a
  // reference.
  struct Step {
    bool del;
    std::string value;
  } steps[] = {{false, "first"}, {false, "other"}, {false, big}, {false, big2}, {false, "x"}, {true, ""}};
  uint32_t base = 0;
  ASSERT_EQ(0, Put(*t, "stays", "here", &e));
  // The table's sum is the XOR of its items' sums, so the order of rows does not matter and taking
  // an item out is the same XOR as putting it in.
  base = ItemCrc("stays", "here");
  EXPECT_EQ(base, t->Checksum());
  for (const Step& s : steps) {
    if (s.del) {
      ASSERT_EQ(0, Del(*t, "key", &e));
      EXPECT_EQ(base, t->Checksum());
    } else {
      // The result differs between the first put and the replaces after it, so it is left alone
      // here; e is tested after the loop.
      Put(*t, "key", s.value, &e);
      EXPECT_EQ(base ^ ItemCrc("key", s.value), t->Checksum()) << s.value.size();
    }
  }
  ASSERT_FALSE(e.Test());
  ASSERT_EQ(0, t->Unlock(&e));
  EXPECT_EQ(base, Get32(ReadPage(path, 0).data() + MoChecksum));
}

TEST(BTreeLayout, EqualLengthReplaceChangesThePageInPlace) {
  BTTestDir dir;
  std::string path = dir.Path("db.inplace");
  Error e;
  auto t = OpenTree(path, &e);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  ASSERT_EQ(0, Put(*t, "a", "1111", &e));
  ASSERT_EQ(0, Put(*t, "b", "2222", &e));
  ASSERT_EQ(0, t->Unlock(&e));
  auto before = ReadPage(path, 1);
  uint32_t sum = Get32(ReadPage(path, 0).data() + MoChecksum);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  ASSERT_EQ(BTree::Replaced, Put(*t, "a", "9999", &e));
  ASSERT_EQ(0, t->Unlock(&e));
  auto after = ReadPage(path, 1);
  EXPECT_EQ(Get16(before.data() + PhUpper), Get16(after.data() + PhUpper));
  // 24 bytes are the 20-byte header and the two slots. Their equality shows that no entry moved
  // and that the count stayed.
  EXPECT_EQ(std::vector<unsigned char>(before.begin(), before.begin() + 24),
            std::vector<unsigned char>(after.begin(), after.begin() + 24));
  // XOR with the old item's sum takes it out, and XOR with the new one's puts it in; the other row
  // need not be read.
  EXPECT_EQ(sum ^ ItemCrc("a", "1111") ^ ItemCrc("a", "9999"), Get32(ReadPage(path, 0).data() + MoChecksum));
}

// A replace whose entry takes the space the old one took is written where
// the old one was, its length and padding with it; one that needs more
// moves. Either way the page reads back whole and the checksum follows.
TEST(BTreeLayout, AReplaceThatTakesTheSameSpaceIsWrittenInPlace) {
  // An entry uses 9 head bytes, the key and the data, rounded up. "1111" needs 14 bytes and
  // "99999" 15, which round to the same space; "99999999" needs 18 and does not fit there.
  const struct Case {
    const char* was;
    const char* now;
    bool inPlace;
  } cases[] = {
      {"1111", "9999", true},
      {"1111", "99999", true},     // one byte longer, the same space
      {"11111", "999", true},      // shorter: the freed bytes are zero again
      {"1111", "99999999", false}, // past the space
      {"11111111", "9", false},    // into less space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.was) + " -> " + c.now);
    BTTestDir dir;
    std::string path = dir.Path("db.replace");
    Error e;
    auto t = OpenTree(path, &e);
    ASSERT_EQ(0, t->Lock(true, false, &e));
    ASSERT_EQ(0, Put(*t, "a", c.was, &e));
    ASSERT_EQ(0, Put(*t, "b", "2222", &e));
    ASSERT_EQ(0, t->Unlock(&e));
    const auto before = ReadPage(path, 1);
    const uint32_t sum = Get32(ReadPage(path, 0).data() + MoChecksum);
    ASSERT_EQ(0, t->Lock(true, false, &e));
    ASSERT_EQ(BTree::Replaced, Put(*t, "a", c.now, &e));
    ASSERT_EQ(0, t->Unlock(&e));
    const auto after = ReadPage(path, 1);
    const unsigned lower = Get16(after.data() + PhLower);
    // Compares the header and the slots but not the entries. An entry that moved has a new offset
    // in its slot, so the ranges then differ.
    EXPECT_EQ(c.inPlace, std::equal(before.begin(), before.begin() + lower, after.begin()));
    const auto entries = Entries(after);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("a", entries[0].key);
    EXPECT_EQ(c.now, entries[0].data);
    EXPECT_EQ("2222", entries[1].data);
    // Every byte of the space up to the next entry past what the entry uses
    // is zero.
    const unsigned o = Get16(after.data() + HeaderSize);
    // For "11111" replaced by "999" the entry shrinks from 15 bytes to 13, so the two bytes left
    // over from the old data have to be cleared.
    for (unsigned i = o + EntryHead + 1 + static_cast<unsigned>(strlen(c.now));
         i < o + EntrySpace(1 + static_cast<unsigned>(strlen(c.now))); ++i)
      EXPECT_EQ(0, after[i]) << i;
    EXPECT_EQ(sum ^ ItemCrc("a", c.was) ^ ItemCrc("a", c.now),
              Get32(ReadPage(path, 0).data() + MoChecksum));
    DebugCapture cap(1);
    ASSERT_EQ(0, t->Lock(false, false, &e));
    EXPECT_EQ(0, t->Validate(0, nullptr));
    ASSERT_EQ(0, t->Unlock(&e));
  }
}

TEST(BTreeLayout, EmptiedLeavesLeaveTheTreeAndTheRootEndsAnEmptyLeaf) {
  BTTestDir dir;
  std::string path = dir.Path("db.empty");
  Error e;
  auto t = OpenTree(path, &e);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  const std::string v(300, 'v');
  for (int i = 0; i < 200; ++i) ASSERT_EQ(0, Put(*t, "k" + std::to_string(1000 + i), v, &e));
  ASSERT_EQ(0, t->Unlock(&e));
  auto root = ReadPage(path, 1);
  // At most 25 of these rows fit a leaf, so 200 rows split the root. It stays page 1 and becomes
  // internal.
  ASSERT_EQ(PageInternal, Get32(root.data() + PhFlags));
  auto children = Entries(root);
  ASSERT_GE(children.size(), 3u);
  // Every key of the first leaf goes: the leaf leaves its parent.
  uint32_t first = children[0].word;
  // The keys are read from the file before the deletes, since the page they name is freed with the
  // last of them.
  auto leafKeys = Entries(ReadPage(path, first));
  ASSERT_EQ(0, t->Lock(true, false, &e));
  for (auto& k : leafKeys) ASSERT_EQ(0, Del(*t, k.key, &e));
  ASSERT_EQ(0, t->Unlock(&e));
  auto now = Entries(ReadPage(path, 1));
  EXPECT_EQ(children.size() - 1, now.size());
  for (auto& c : now) EXPECT_NE(first, c.word);
  EXPECT_EQ(PageLeaf | PageFreed, Get32(ReadPage(path, first).data() + PhFlags));
  ASSERT_EQ(0, t->Lock(true, false, &e));
  // The first leaf's keys are already gone, so some of these deletes find nothing; the results are
  // ignored, and e must still be clear.
  for (int i = 0; i < 200; ++i) Del(*t, "k" + std::to_string(1000 + i), &e);
  ASSERT_FALSE(e.Test());
  ASSERT_EQ(0, t->Unlock(&e));
  auto p1 = ReadPage(path, 1);
  EXPECT_EQ(PageLeaf, Get32(p1.data() + PhFlags));
  // A lower mark right after the header means there are no slots: the root is an empty leaf, still
  // on page 1.
  EXPECT_EQ(HeaderSize, Get16(p1.data() + PhLower));
  DebugCapture cap(1);
  ASSERT_EQ(0, t->Lock(false, false, &e));
  EXPECT_EQ(0, t->Validate(0, nullptr));
  ASSERT_EQ(0, t->Unlock(&e));
  EXPECT_TRUE(cap.lines.empty()) << cap.All();
}

// Node mechanics on pages of a scratch file, under its write lock.
class BTreeNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    t = OpenTree(dir.Path("db.nodes"), &e);
    ASSERT_EQ(0, t->Lock(true, false, &e));
    ctx = t->Context();
  }
  void TearDown() override { t->Unlock(&e); }

  // Appends keys with even numbers until an insert is refused, which a nonzero result tells. The
  // caller owns the node and deletes it.
  BTNode* FullLeaf(unsigned dataLen) {
    BTNode* n = BTNode::newLeaf(ctx, &e);
    std::string v(dataLen, 'd');
    for (int i = 0;; ++i) {
      char k[16];
      std::snprintf(k, sizeof k, "k%05d", i * 2);
      BTBytes key(k, 6), val(v.data(), dataLen);
      if (n->insertLeafEntry(key, val, n->Count(), 0)) break;
    }
    return n;
  }

  BTTestDir dir;
  Error e;
  std::unique_ptr<BTree> t;
  // Borrowed from t, so it is valid only while the tree is open.
  BTMainContext* ctx = nullptr;
};

TEST_F(BTreeNodes, LeafSplitSharesByWhereTheNewItemGoes) {
  BTNode* old = FullLeaf(100);
  const int n = old->Count();
  // An item added at the end leaves about three quarters on the left, so that ascending keys find
  // room on the right; elsewhere the halves are about equal. With 70 items in all, the left gets
  // 49 to 56 in the first case and 32 to 39 in the others.
  struct Case {
    int at;
    double low, high;
  } cases[] = {{n, 0.70, 0.80}, {0, 0.45, 0.56}, {n / 2, 0.45, 0.56}};
  for (const Case& c : cases) {
    BTNode* left = BTNode::newLeaf(ctx, &e);
    BTNode* right = BTNode::newLeaf(ctx, &e);
    std::string v(100, 'n');
    BTBytes key("new", 3), val(v.data(), 100);
    // The position passed in decides where the item goes, not its key: "new" sorts after each "k"
    // key and is still put at 0. The old node keeps its entries, so one full leaf serves all the
    // cases.
    ASSERT_EQ(0, BTNode::split(old, left, right, key, &val, 0, 0, c.at, &e));
    EXPECT_EQ(n + 1, left->Count() + right->Count());
    double share = double(left->Count()) / (n + 1);
    EXPECT_GE(share, c.low) << c.at;
    EXPECT_LE(share, c.high) << c.at;
    BTEntry en;
    // A position past the left node's entries counts on into the right one, so the left count is
    // taken off.
    ASSERT_TRUE((c.at <= left->Count() - 1 ? left : right)
                    ->entry(c.at <= left->Count() - 1 ? c.at : c.at - left->Count(), &en));
    EXPECT_EQ("new", std::string(reinterpret_cast<const char*>(en.key), en.keyLen)) << c.at;
    delete left;
    delete right;
  }
  delete old;
}

TEST_F(BTreeNodes, InternalSplitSendsTheSeparatorUpAndBareFirstEntries) {
  BTNode* old = BTNode::newInternal(ctx, &e);
  // The first entry of an internal node has a child but no key; the keys of the later entries
  // separate their children from the ones before.
  ASSERT_EQ(0, old->insertFirstChild(100));
  std::string pad(200, 'p');
  for (uint32_t i = 1;; ++i) {
    std::string k = std::to_string(100000 + i) + pad;
    BTBytes key(k.data(), static_cast<unsigned>(k.size()));
    if (!old->canFit(static_cast<unsigned>(k.size()))) break;
    ASSERT_EQ(0, old->insertInternalEntry(key, 100 + i, old->Count()));
  }
  const int n = old->Count();
  BTNode* left = BTNode::newInternal(ctx, &e);
  BTNode* right = BTNode::newInternal(ctx, &e);
  std::string k = "999999" + pad;
  BTBytes key(k.data(), static_cast<unsigned>(k.size()));
  // There is no data for an internal node, so a null value is passed, and 7777 is the child that
  // goes with the new key.
  ASSERT_EQ(0, BTNode::split(old, left, right, key, nullptr, 7777, 0, n, &e));
  // The separator's key goes up, but its child stays as the first entry on the right with no key.
  // No entry is lost, so the counts still add up to n + 1.
  EXPECT_EQ(n + 1, left->Count() + right->Count());
  // The left node keeps old entries until it passes four fifths.
  unsigned T = 8192 - 18 - old->FreeSpace() + 9 + static_cast<unsigned>(k.size());
  EXPECT_GT(8192 - left->FreeSpace(), 4 * T / 5);
  BTEntry first, last;
  ASSERT_TRUE(right->entry(0, &first));
  EXPECT_EQ(0u, first.keyLen);
  ASSERT_TRUE(left->entry(0, &first));
  EXPECT_EQ(0u, first.keyLen);
  EXPECT_EQ(100u, first.word);
  ASSERT_TRUE(right->entry(right->Count() - 1, &last));
  EXPECT_EQ(7777u, last.word);
  delete left;
  delete right;
  delete old;
}

TEST_F(BTreeNodes, MergeFoldsRightIntoLeftOrRefusesUnchanged) {
  // build(10, 3, "") gives child 10 without a key, then "10001" with child 11 and "10002" with
  // child 12.
  auto build = [&](uint32_t firstChild, int entries, const std::string& pad) {
    BTNode* n = BTNode::newInternal(ctx, &e);
    n->insertFirstChild(firstChild);
    for (int i = 1; i < entries; ++i) {
      std::string k = std::to_string(firstChild * 1000 + static_cast<uint32_t>(i)) + pad;
      BTBytes key(k.data(), static_cast<unsigned>(k.size()));
      n->insertInternalEntry(key, firstChild + static_cast<uint32_t>(i), n->Count());
    }
    return n;
  };
  BTNode* left = build(10, 3, "");
  BTNode* right = build(20, 3, "");
  BTBytes sep("20000", 5);
  // The right node's first entry has no key, so on its way into the middle of the left node it
  // takes the separator: "20000" sorts between "10002" and "20001" and leads to child 20.
  ASSERT_EQ(0, BTNode::merge(left, right, &sep, &e));
  ASSERT_EQ(6, left->Count());
  const uint32_t children[] = {10, 11, 12, 20, 21, 22};
  for (int i = 0; i < 6; ++i) {
    BTEntry en;
    ASSERT_TRUE(left->entry(i, &en));
    EXPECT_EQ(children[i], en.word);
  }
  BTEntry mid;
  ASSERT_TRUE(left->entry(3, &mid));
  EXPECT_EQ("20000", std::string(reinterpret_cast<const char*>(mid.key), mid.keyLen));
  delete left;
  delete right;

  // Room for right's entries and slots but not for all of its used space.
  BTNode* small = build(30, 2, "");
  BTNode* full = build(40, 1, "");
  std::string fill(100, 'f');
  // Long entries fill most of the page quickly, and the one-byte keys after them bring the free
  // space just below what the small node uses. Keys repeat freely, as the insert goes by position.
  while (full->FreeSpace() > (8192 - small->FreeSpace()) - 10 + 120) {
    BTBytes key(fill.data(), 100);
    full->insertInternalEntry(key, 41, full->Count());
  }
  unsigned smallUsed = 8192 - small->FreeSpace();
  while (full->FreeSpace() >= smallUsed) {
    BTBytes key("z", 1);
    full->insertInternalEntry(key, 42, full->Count());
  }
  // The free space is short by less than a page header, so this is the closest refusal: the small
  // node's space counted with its header does not fit, though without the header it would.
  ASSERT_GE(full->FreeSpace() + HeaderSize, smallUsed);
  // Both pages are copied first, because a refused merge, told by the result 1, must leave each of
  // them unchanged so that the caller can go on using both.
  std::vector<unsigned char> a(full->Data(), full->Data() + 8192), b(small->Data(), small->Data() + 8192);
  EXPECT_EQ(1, BTNode::merge(full, small, nullptr, &e));
  EXPECT_EQ(a, std::vector<unsigned char>(full->Data(), full->Data() + 8192));
  EXPECT_EQ(b, std::vector<unsigned char>(small->Data(), small->Data() + 8192));
  delete full;
  delete small;
}
