// The handle's operations: result codes, scans, case spelling, byte-swapped
// files and resequencing.

#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <random>
#include <unistd.h>
#include <vector>

#include "server/db/btformat.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "tests/server/db/testutil_bt.h"

using namespace BTFmt;

namespace {

// Exercises a BTree handle through small wrappers that turn strings into BTBytes and hand back the
// handle's own result code. Work on the tree runs between Lock and Unlock, and changes need Lock
// called with true first. Most tests build their table through the handle. The byte-swapped and
// corruption tests also write page bytes straight to the file, before the handle under test is
// opened, and read pages back to see what reached the disk.
int Put(BTree& t, const std::string& k, const std::string& v, Error* e) {
  BTBytes key(k.data(), static_cast<unsigned>(k.size())), val(v.data(), static_cast<unsigned>(v.size()));
  return t.Put(key, val, e);
}

int Del(BTree& t, const std::string& k, Error* e) {
  BTBytes key(k.data(), static_cast<unsigned>(k.size()));
  return t.Delete(key, e);
}

int Get(BTree& t, const std::string& k, std::string* v, Error* e) {
  BTBytes key(k.data(), static_cast<unsigned>(k.size())), val;
  int r = t.Get(key, val, e);
  // A null v asks for the result code alone, and on a result other than 0 the caller's string
  // keeps its old text.
  if (r == 0 && v) *v = Str(val);
  return r;
}

// The zero padding makes byte order agree with number order: k00099 sorts before k00100, where
// unpadded k99 would sort after k100. Scans that expect consecutive numbers depend on this.
std::string K(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "k%05d", i);
  return b;
}

// Compares ignoring letter case, as the case-insensitive key layouts do.
class FoldKey : public BTBytes {
 public:
  FoldKey(const char* s) : BTBytes(s, static_cast<unsigned>(strlen(s))) {}
  // Follows the memcmp convention: negative, zero or positive. When the common part matches,
  // length decides, so "ab" against "ABC" gives 2 - 3 = -1 and the shorter key sorts first.
  int compare(const unsigned char* b, int n) const override {
    int m = std::min(length(), n);
    for (int i = 0; i < m; ++i) {
      int a = std::tolower(data()[i]), c = std::tolower(b[i]);
      if (a != c) return a - c;
    }
    return length() - n;
  }
};

}  // namespace

TEST(BTreeHandle, ResultCodes) {
  BTTestDir dir;
  std::string path = dir.Path("db.codes");
  Error e;
  auto t = OpenTree(path, &e);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  ASSERT_EQ(BTree::Ok, Put(*t, "a", "1", &e));
  EXPECT_EQ(BTree::Replaced, Put(*t, "a", "2", &e));
  EXPECT_EQ(BTree::NotFound, Del(*t, "b", &e));
  EXPECT_EQ(BTree::NotFound, Get(*t, "b", nullptr, &e));
  ASSERT_EQ(0, t->Unlock(&e));
  EXPECT_EQ(BTree::NotLocked, Get(*t, "a", nullptr, &e));
  ASSERT_EQ(0, t->Lock(false, false, &e));
  // A lock taken with false allows look-ups but refuses changes with the same code as no lock at
  // all.
  EXPECT_EQ(BTree::NotLocked, Put(*t, "c", "3", &e));
  EXPECT_EQ(BTree::NotLocked, Del(*t, "a", &e));
  ASSERT_EQ(0, t->Unlock(&e));
  EXPECT_FALSE(e.Test());
  // Opened with false as the last argument, the handle still grants Lock(true), yet changes then
  // give ReadOnly, not NotLocked.
  auto ro = OpenTree(path, &e, 8192, false);
  ASSERT_EQ(0, ro->Lock(true, false, &e));
  EXPECT_EQ(BTree::ReadOnly, Put(*ro, "c", "3", &e));
  EXPECT_EQ(BTree::ReadOnly, Del(*ro, "a", &e));
  BTBytes key;
  EXPECT_EQ(BTree::ReadOnly, ro->Resequence(key, 0, 1, nullptr, &e));
  std::string v;
  EXPECT_EQ(BTree::Ok, Get(*ro, "a", &v, &e));
  EXPECT_EQ("2", v);
  ASSERT_EQ(0, ro->Unlock(&e));
  EXPECT_FALSE(e.Test());
}

// Look-ups reuse where the one before landed: in every order, over keys
// present and absent, each finds its own entry or none, and replaces in
// key order leave every value where it belongs.
TEST(BTreeHandle, LookUpsInAnyOrderFindTheirOwnEntry) {
  BTTestDir dir;
  Error e;
  auto t = OpenTree(dir.Path("db.order"), &e);
  constexpr int kKeys = 1200;  // the even ones are stored, over many leaves
  // The length runs from 20 to 24 and moves with the round, so each rewrite changes it: key 0 has
  // 20 letters in round 0 and 21 in round 1, while key 4 goes from 24 back to 20.
  auto value = [](int i, int round) { return std::string(20 + (i + round) % 5, 'a' + i % 26); };
  ASSERT_EQ(0, t->Lock(true, false, &e));
  for (int i = 0; i < kKeys; i += 2) ASSERT_EQ(BTree::Ok, Put(*t, K(i), value(i, 0), &e));
  std::vector<int> ascending, descending, strided, repeated;
  for (int i = 0; i < kKeys; ++i) ascending.push_back(i);
  descending.assign(ascending.rbegin(), ascending.rend());
  for (int i = 0; i < kKeys; i += 3) strided.push_back(i);
  // Asks for the same key twice, then its neighbour, then the first again: 7, 7, 8, 7. Since one
  // of the two is odd, each group mixes stored and absent keys.
  for (int i = 0; i < kKeys; i += 7) repeated.insert(repeated.end(), {i, i, i + 1, i});
  const struct {
    const char* name;
    const std::vector<int>& keys;
  } orders[] = {{"ascending", ascending}, {"descending", descending}, {"strided", strided},
                {"repeated", repeated}};
  int round = 0;
  for (const auto& o : orders) {
    SCOPED_TRACE(o.name);
    for (int i : o.keys) {
      std::string v;
      const int r = Get(*t, K(i), &v, &e);
      if (i % 2) {
        EXPECT_EQ(BTree::NotFound, r) << K(i);
      } else {
        ASSERT_EQ(BTree::Ok, r) << K(i);
        // The round here is the one last written; it is raised only after the look-ups, just
        // before the values are replaced.
        EXPECT_EQ(value(i, round), v) << K(i);
      }
    }
    // Every stored key again in order, with a value of another length.
    ++round;
    for (int i = 0; i < kKeys; i += 2) ASSERT_EQ(BTree::Replaced, Put(*t, K(i), value(i, round), &e));
  }
  ASSERT_FALSE(e.Test());
  ASSERT_EQ(0, t->Unlock(&e));
}

TEST(BTreeHandle, AScanContinuesPastTheEntryDeletedUnderIt) {
  BTTestDir dir;
  Error e;
  auto t = OpenTree(dir.Path("db.scan"), &e);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  for (int i = 0; i < 500; ++i) ASSERT_EQ(0, Put(*t, K(i), std::string(200, 'x'), &e));
  BTScan* s = t->OpenScan(&e);
  BTBytes from(K(100).data(), 6);
  ASSERT_EQ(0, s->Seek(from, &e));
  std::vector<std::string> got;
  for (int i = 0; i < 100 && !s->AtEnd(); ++i) {
    BTBytes k, v;
    ASSERT_EQ(0, s->Next(k, v, &e));
    got.push_back(Str(k));
    // Delete what the scan stands on, every other step.
    if (i % 2 == 0) {
      // Deleting goes through the tree handle, not the scan, and hits 50 of the 100 keys read. The
      // scan must still deliver k00100 to k00199 with none skipped or repeated.
      ASSERT_EQ(0, Del(*t, got.back(), &e));
    }
  }
  for (int i = 0; i < 100; ++i) EXPECT_EQ(K(100 + i), got[static_cast<size_t>(i)]);
  EXPECT_FALSE(s->NeedsReposition());
  // The deletes left the scan's position usable, but an insert makes it ask to be repositioned
  // until the next Seek.
  ASSERT_EQ(0, Put(*t, "zzz", "1", &e));
  EXPECT_TRUE(s->NeedsReposition());
  // The loop's first step deleted k00100, so this Seek is for a key no longer stored and still
  // returns 0.
  ASSERT_EQ(0, s->Seek(from, &e));
  EXPECT_FALSE(s->NeedsReposition());
  ASSERT_EQ(0, t->Unlock(&e));
  // A scan's cursor does not outlive its lock.
  ASSERT_EQ(0, t->Lock(false, false, &e));
  BTBytes k, v;
  EXPECT_EQ(1, s->Next(k, v, &e));
  EXPECT_TRUE(e.HasId(MsgDb::InternalUsage));
  // A separate Error is needed because e already holds the one from the refused Next, which would
  // hide whether CloseScan raised its own.
  Error e2;
  t->CloseScan(s, &e2);
  EXPECT_FALSE(e2.Test());
  t->CloseScan(s, &e2);
  EXPECT_TRUE(e2.HasId(MsgDb::InternalUsage));
  ASSERT_EQ(0, t->Unlock(&e2));
}

TEST(BTreeHandle, CaseInsensitiveGetReturnsTheStoredSpelling) {
  BTTestDir dir;
  Error e;
  auto t = OpenTree(dir.Path("db.case"), &e);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  FoldKey stored("MixedCase"), value("v");
  ASSERT_EQ(0, t->Put(stored, value, &e));
  int saved = StrPtr::caseUse;
  for (int mode : {1, 0}) {
    StrPtr::caseUse = mode;
    // Built afresh for each mode, because Get may overwrite the probe: with caseUse 1 it comes
    // back as "MixedCase", with 0 it stays as given. The value is found either way.
    FoldKey probe("mixedcase");
    BTBytes out;
    ASSERT_EQ(0, t->Get(probe, out, &e));
    EXPECT_EQ(mode == 1 ? "MixedCase" : "mixedcase", Str(probe)) << mode;
    EXPECT_EQ("v", Str(out));
  }
  StrPtr::caseUse = saved;
  ASSERT_EQ(0, t->Unlock(&e));
}

TEST(BTreeHandle, AByteSwappedFileKeepsItsOwnOrder) {
  BTTestDir dir;
  std::string path = dir.Path("db.swapped");
  // Swapping before the store leaves the bytes in the opposite order to what Put32 alone writes,
  // which is what ByteSwapped must detect.
  auto be32 = [](unsigned char* p, uint32_t v) { Put32(p, Swap32(v)); };
  auto be16 = [](unsigned char* p, uint16_t v) { Put16(p, Swap16(v)); };
  std::vector<unsigned char> meta(8192, 0), leaf(8192, 0);
  be32(meta.data() + MoMagic, MetaMagic);
  be32(meta.data() + MoVersion, 5);
  be32(meta.data() + MoPageSize, 8192);
  be32(meta.data() + MoGeneration, 7);
  be32(leaf.data() + PhPgno, 1);
  be32(leaf.data() + PhTreeId, 1);
  be32(leaf.data() + PhFlags, PageLeaf);
  // The lower bound is the end of the slot array: it starts at 20 and holds two slots of 2 bytes,
  // giving 24. The upper bound, 8160, is the offset of the lowest entry.
  be16(leaf.data() + PhLower, 24);
  be16(leaf.data() + PhUpper, 8160);
  be16(leaf.data() + 20, 8176);
  be16(leaf.data() + 22, 8160);
  // An entry is two 4-byte lengths, one byte left zero here, then key and value. "cd" at 8160
  // takes 9 + 2 + 5 = 16 bytes and so ends exactly where "ab" begins, at 8176.
  auto entry = [&](unsigned o, const std::string& k, const std::string& v) {
    be32(leaf.data() + o, static_cast<uint32_t>(k.size()));
    be32(leaf.data() + o + 4, static_cast<uint32_t>(v.size()));
    memcpy(leaf.data() + o + 9, k.data(), k.size());
    memcpy(leaf.data() + o + 9 + k.size(), v.data(), v.size());
  };
  entry(8176, "ab", "xyz");
  entry(8160, "cd", "uvwxy");
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(meta.data(), 1, 8192, f);
    std::fwrite(leaf.data(), 1, 8192, f);
    std::fclose(f);
  }
  Error e;
  {
    auto t = OpenTree(path, &e, 8192, false);
    ASSERT_FALSE(e.Test());
    EXPECT_TRUE(t->ByteSwapped());
    ASSERT_EQ(0, t->Lock(false, false, &e));
    std::string v;
    EXPECT_EQ(0, Get(*t, "ab", &v, &e));
    EXPECT_EQ("xyz", v);
    EXPECT_EQ(0, Get(*t, "cd", &v, &e));
    EXPECT_EQ("uvwxy", v);
    ASSERT_EQ(0, t->Unlock(&e));
  }
  {
    auto t = OpenTree(path, &e);
    ASSERT_EQ(0, t->Lock(true, false, &e));
    ASSERT_EQ(0, Put(*t, "ef", "123", &e));
    ASSERT_EQ(0, t->Unlock(&e));
  }
  auto p0 = ReadPage(path, 0), p1 = ReadPage(path, 1);
  // The writing lock raised the generation from 7 to 8. Reading it needs the swap, which shows
  // that the page was written back in the file's own order.
  EXPECT_EQ(8u, Swap32(Get32(p0.data() + MoGeneration)));
  EXPECT_EQ(1u, Swap32(Get32(p1.data() + PhPgno)));
  // The third key added one 2-byte slot, moving the bound from 24 to 26.
  EXPECT_EQ(26u, Swap16(Get16(p1.data() + PhLower)));
  auto t = OpenTree(path, &e, 8192, false);
  ASSERT_EQ(0, t->Lock(false, false, &e));
  std::string v;
  for (auto kv : {std::make_pair("ab", "xyz"), std::make_pair("cd", "uvwxy"), std::make_pair("ef", "123")}) {
    EXPECT_EQ(0, Get(*t, kv.first, &v, &e));
    EXPECT_EQ(kv.second, v);
  }
  ASSERT_EQ(0, t->Unlock(&e));
}

TEST(BTreeHandle, ResequencingPutsEachNodesLeavesInFileOrder) {
  BTTestDir dir;
  std::string path = dir.Path("db.reseq");
  Error e;
  auto t = OpenTree(path, &e);
  std::vector<int> order(3000);
  for (int i = 0; i < 3000; ++i) order[static_cast<size_t>(i)] = i;
  // Inserting in shuffled order splits leaves all over the key range, so key neighbours end up far
  // apart in the file. The fixed seed repeats the same starting order with a given library.
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  const std::string pad(200, '-');
  ASSERT_EQ(0, t->Lock(true, false, &e));
  for (int i : order) ASSERT_EQ(0, Put(*t, K(i) + pad, "value" + std::to_string(i), &e));
  ASSERT_EQ(0, t->Unlock(&e));
  // Takes and releases its own read lock, so it is called only while no lock is held. The 16
  // skipped characters are the length of the label; -1 means that the label was not printed.
  auto ordered = [&]() {
    StrBuf out;
    EXPECT_EQ(0, t->Lock(false, false, &e));
    t->PrintStats(out, 0, &e);
    EXPECT_EQ(0, t->Unlock(&e));
    std::string s = out.Text();
    size_t at = s.find("ordered leaves: ");
    return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + 16);
  };
  int before = ordered();
  ASSERT_GE(before, 0);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  BTBytes key;
  unsigned moved = 0;
  int calls = 0;
  do {
    // The key carries the position between calls: it starts empty, each call leaves the place to
    // go on from, and an empty key afterwards means the end. The limit of 1000 calls keeps a
    // position that never ends from hanging the test.
    ASSERT_EQ(0, t->Resequence(key, 0.0, 1.0, &moved, &e)) << calls;
    ++calls;
  } while (key.length() > 0 && calls < 1000);
  ASSERT_EQ(0, t->Unlock(&e));
  EXPECT_GT(moved, 100u);
  int after = ordered();
  EXPECT_GT(after, before + 20) << before << " -> " << after;
  ASSERT_EQ(0, t->Lock(false, false, &e));
  for (int i = 0; i < 3000; ++i) {
    std::string v;
    ASSERT_EQ(0, Get(*t, K(i) + pad, &v, &e)) << i;
    EXPECT_EQ("value" + std::to_string(i), v);
  }
  DebugCapture cap(1);
  EXPECT_EQ(0, t->Validate(0, nullptr));
  EXPECT_TRUE(cap.lines.empty()) << cap.All();
  ASSERT_EQ(0, t->Unlock(&e));
}

TEST(BTreeHandle, ALockThatMetCorruptionWritesNothingMore) {
  BTTestDir dir;
  std::string path = dir.Path("db.bad");
  Error e;
  {
    auto t = OpenTree(path, &e);
    ASSERT_EQ(0, t->Lock(true, false, &e));
    for (int i = 0; i < 400; ++i) ASSERT_EQ(0, Put(*t, K(i), std::string(200, 'x'), &e));
    ASSERT_EQ(0, t->Unlock(&e));
  }
  // The last leaf's slots point past its page.
  auto root = ReadPage(path, 1);
  // Slots are 2-byte offsets that follow the header, so their count comes from the lower bound:
  // with a 20-byte header and a bound of 26, (26 - 20) / 2 = 3. Each slot leads to an entry with
  // its child's page number at offset 4.
  unsigned count = (Get16(root.data() + PhLower) - HeaderSize) / 2;
  unsigned slot = Get16(root.data() + HeaderSize + 2 * (count - 1));
  uint32_t lastLeaf = Get32(root.data() + slot + 4);
  auto leaf = ReadPage(path, lastLeaf);
  // An offset of 8190 leaves 2 bytes before the page ends at 8192, too few even for the lengths at
  // the start of an entry.
  for (unsigned i = HeaderSize; i < Get16(leaf.data() + PhLower); i += 2) Put16(leaf.data() + i, 8190);
  WritePage(path, lastLeaf, leaf);
  auto first = Get32(root.data() + Get16(root.data() + HeaderSize) + 4);
  // Copied before the new lock starts, so that the comparison at the end shows whether the Put
  // below reached the file.
  auto before = ReadPage(path, first);

  auto t = OpenTree(path, &e);
  ASSERT_EQ(0, t->Lock(true, false, &e));
  // This change succeeds because it touches only the first leaf, which is intact. It gives the
  // lock something to write before the damage is met.
  EXPECT_EQ(BTree::Replaced, Put(*t, K(0), std::string(200, 'y'), &e));
  std::string v;
  EXPECT_EQ(BTree::Failed, Get(*t, K(399), &v, &e));
  EXPECT_TRUE(e.HasId(MsgDb::TreeCorrupt));
  // The fresh Error shows that Unlock itself reports the corruption again, rather than leaving it
  // to the Get that found it.
  Error u;
  EXPECT_EQ(BTree::Failed, t->Unlock(&u));
  EXPECT_TRUE(u.HasId(MsgDb::TreeCorrupt));
  EXPECT_EQ(before, ReadPage(path, first));
  // The writer's process id is still in the meta page after the failed Unlock.
  EXPECT_EQ(static_cast<uint32_t>(getpid()), Get32(ReadPage(path, 0).data() + MoWriterPid));
}
