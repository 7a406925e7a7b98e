// What a crash between any two page writes leaves: every page a writer
// sends to the file is recorded in order, and the file as it stood after
// each of those writes must repair to a clean tree holding, for every key,
// its value from before or from after the lock in flight. The writer has a
// small cache, so pages leave it while the lock goes on, and inserts runs
// of neighbouring keys, so it splits the pages it has just made again.
// Its keys are long, so internal nodes split often, and the ones a lock
// made split again under it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <algorithm>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "server/db/btcache.h"
#include "server/db/btfile.h"
#include "support/error.h"
#include "tests/server/db/testutil_bt.h"

namespace {

const unsigned PageSize = 8192;

struct Written {
  unsigned pgno;
  std::vector<unsigned char> bytes;
};

void Record(void* context, unsigned pgno, const unsigned char* page, unsigned size) {
  static_cast<std::vector<Written>*>(context)->push_back({pgno, {page, page + size}});
}

std::vector<unsigned char> Slurp(const std::string& path) {
  std::vector<unsigned char> out;
  int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return out;
  out.resize(static_cast<size_t>(st.st_size));
  if (pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) out.clear();
  close(fd);
  return out;
}

// The file as it was, then the first n recorded writes: image holds the
// file after the writes before n (the base at first) and takes write n - 1
// on the way, so each prefix costs one write of the file, not of every
// page written before it. Pages never written read as zeros, as the holes
// of a file written page by page do.
void Rebuild(const std::string& path, std::vector<unsigned char>& image,
             const std::vector<Written>& writes, size_t n) {
  if (n > 0) {
    const Written& w = writes[n - 1];
    const size_t at = static_cast<size_t>(w.pgno) * PageSize;
    if (image.size() < at + PageSize) image.resize(at + PageSize, 0);
    std::copy(w.bytes.begin(), w.bytes.begin() + PageSize, image.begin() + static_cast<long>(at));
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(image.size()), pwrite(fd, image.data(), image.size(), 0));
  close(fd);
}

typedef std::map<std::string, std::string> Rows;

void Apply(BTree& t, Rows& model, const std::string& key, const std::string& value, Error* e) {
  BTBytes k(key.data(), static_cast<unsigned>(key.size()));
  if (value.empty()) {
    if (!model.count(key)) return;
    EXPECT_EQ(0, t.Delete(k, e)) << key;
    model.erase(key);
  } else {
    BTBytes v(value.data(), static_cast<unsigned>(value.size()));
    EXPECT_LE(t.Put(k, v, e), 11) << key;
    model[key] = value;
  }
}

std::string Key(unsigned i) {
  char k[16];
  std::snprintf(k, sizeof k, "key%05u", i);
  return k + std::string(300, '-');
}

Rows Scan(BTree& t, Error* e) {
  Rows out;
  BTScan* s = t.OpenScan(e);
  if (!s || s->SeekStart(e)) return out;
  while (!s->AtEnd()) {
    BTBytes k, v;
    if (s->Next(k, v, e)) break;
    // A scan runs in key order: each row goes in at the end without a
    // search (a row out of order or twice lands where the map puts it).
    auto at = out.emplace_hint(out.end(), Str(k), std::string());
    at->second = Str(v);
  }
  t.CloseScan(s, e);
  return out;
}

// Whether every key of the three has in got what it has in before (a
// value, or no row) or what it has in after; else the first that has
// neither goes to stray. One walk over the three in key order.
bool EachKeyAsBeforeOrAfter(const Rows& before, const Rows& after, const Rows& got,
                            std::string* stray) {
  auto b = before.begin(), a = after.begin(), g = got.begin();
  while (b != before.end() || a != after.end() || g != got.end()) {
    const std::string* key = nullptr;
    for (auto* it : {&b, &a, &g}) {
      const Rows& rows = it == &b ? before : it == &a ? after : got;
      if (*it != rows.end() && (!key || (*it)->first < *key)) key = &(*it)->first;
    }
    const bool inB = b != before.end() && b->first == *key;
    const bool inA = a != after.end() && a->first == *key;
    const bool inG = g != got.end() && g->first == *key;
    const bool asBefore = inG == inB && (!inG || g->second == b->second);
    const bool asAfter = inG == inA && (!inG || g->second == a->second);
    if (!asBefore && !asAfter) {
      *stray = *key;
      return false;
    }
    if (inB) ++b;
    if (inA) ++a;
    if (inG) ++g;
  }
  return true;
}

// Whether rows are exactly old with added put over it, in one walk.
bool IsUnion(const Rows& rows, const Rows& old, const Rows& added) {
  auto o = old.begin();
  auto a = added.begin();
  for (const auto& kv : rows) {
    if (o == old.end() && a == added.end()) return false;
    const bool fromAdded = a != added.end() && (o == old.end() || !(o->first < a->first));
    const auto& want = fromAdded ? *a : *o;
    if (kv.first != want.first || kv.second != want.second) return false;
    if (fromAdded) {
      if (o != old.end() && o->first == a->first) ++o;
      ++a;
    } else {
      ++o;
    }
  }
  return o == old.end() && a == added.end();
}

struct Case {
  const char* name;
  // Held as a group of changes is (no page written until the write-back).
  bool held;
  // Every so many keys of a run, a value kept in overflow pages, whose leaf
  // the run's next keys split.
  unsigned bigEvery;
  // Every so many keys of a run, the key before it (there from the start)
  // gets a value too long for its place.
  unsigned growEvery;
  // Whether a run removes the keys there from the start, emptying leaves.
  bool removing;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BTreeWriteOrder : public ::testing::TestWithParam<Case> {};

TEST_P(BTreeWriteOrder, EveryPrefixOfTheWritesRepairsToBeforeOrAfter) {
  const Case& c = GetParam();
  BTTestDir dir;
  const std::string path = dir.Path("db.order"), probe = dir.Path("db.probe");
  std::vector<Rows> states(1);
  {
    Error e;
    auto t = OpenTree(path, &e);
    ASSERT_EQ(0, t->Lock(true, false, &e));
    for (unsigned i = 0; i < 3000; i += 2) Apply(*t, states[0], Key(i), std::string(150, 'b'), &e);
    ASSERT_EQ(0, t->Unlock(&e));
  }
  const std::vector<unsigned char> base = Slurp(path);
  ASSERT_FALSE(base.empty());

  // Two locks: the second reuses the pages the first one freed.
  std::vector<Written> writes;
  std::vector<size_t> lockEnds;
  {
    Error e;
    auto t = OpenTree(path, &e, PageSize, true, 1, 16);
    BTFile::SetWriteHook(Record, &writes);
    for (int lock = 0; lock < 2; ++lock) {
      Rows next = states.back();
      ASSERT_EQ(0, t->Lock(true, false, &e));
      BTCache::HoldDirty(c.held);
      for (unsigned start : {400u + 900u * lock, 1500u + 700u * lock, 2600u - 1000u * lock}) {
        for (unsigned i = start + 1; i < start + 240; i += 2) {
          const bool big = c.bigEvery && (i - start) % c.bigEvery == 1;
          Apply(*t, next, Key(i), std::string(big ? 6000 : 120 + i % 90, static_cast<char>('c' + lock)), &e);
          if (c.growEvery && (i - start) % c.growEvery == 1)
            Apply(*t, next, Key(i - 1), std::string(1500, static_cast<char>('g' + lock)), &e);
          if (c.removing) Apply(*t, next, Key(i - 1), "", &e);
        }
        Apply(*t, next, Key(start - 100), "", &e);
        Apply(*t, next, Key(start - 98), std::string(9000 + lock * 3000, 'o'), &e);
      }
      BTCache::HoldDirty(false);
      ASSERT_EQ(0, t->Unlock(&e));
      ASSERT_FALSE(e.Test());
      states.push_back(next);
      lockEnds.push_back(writes.size());
    }
    BTFile::SetWriteHook(nullptr, nullptr);
  }
  ASSERT_GT(lockEnds[0], 20u);
  ASSERT_GT(lockEnds[1], lockEnds[0] + 20);

  std::vector<unsigned char> image = base;
  for (size_t n = 0; n <= writes.size(); ++n) {
    const size_t lock = n <= lockEnds[0] ? 0 : 1;
    Rebuild(probe, image, writes, n);
    Error e;
    auto t = OpenTree(probe, &e);
    ASSERT_FALSE(e.Test()) << "after write " << n;
    {
      // A crash may leave pages that no tree names (written before the
      // page that would have named them), holes, and a stale checksum;
      // never a page named twice, a named page offered as free, or keys
      // out of order.
      DebugCapture found(1);
      ASSERT_EQ(0, t->Lock(true, false, &e));
      t->Validate(0, nullptr);
      for (const char* fault : {"beyond the size", "circular", "not marked as free", "not readable",
                                "visited multiple", "out of order", "level count", "uninterpretable contents",
                                "structual", "overflow items"})
        ASSERT_FALSE(found.Has(fault)) << "after write " << n << ":\n" << found.All();
      DebugCapture quiet(1);
      t->Validate(1, nullptr);
      ASSERT_EQ(0, t->Unlock(&e));
    }
    DebugCapture cap(1);
    ASSERT_EQ(0, t->Lock(false, false, &e));
    EXPECT_EQ(0, t->Validate(0, nullptr)) << "after write " << n;
    EXPECT_TRUE(cap.lines.empty()) << "after write " << n << ":\n" << cap.All();
    const Rows got = Scan(*t, &e);
    ASSERT_EQ(0, t->Unlock(&e));
    ASSERT_FALSE(e.Test()) << "after write " << n;
    const Rows& before = states[lock];
    const Rows& after = states[lock + 1];
    std::string stray;
    ASSERT_TRUE(EachKeyAsBeforeOrAfter(before, after, got, &stray))
        << "after write " << n << " of " << writes.size() << ", key " << stray;
    if (n == lockEnds[0] || n == writes.size()) {
      EXPECT_TRUE(after == got) << "after write " << n;
    }
    // Pages the file offers as free are really free: filling them with new
    // rows leaves every row that was there intact.
    Rows added;
    ASSERT_EQ(0, t->Lock(true, false, &e));
    for (unsigned i = 0; i < 40; ++i) Apply(*t, added, "new" + Key(i), std::string(3000, 'n'), &e);
    ASSERT_EQ(0, t->Unlock(&e));
    ASSERT_EQ(0, t->Lock(false, false, &e));
    EXPECT_TRUE(IsUnion(Scan(*t, &e), got, added)) << "after write " << n;
    ASSERT_EQ(0, t->Unlock(&e));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BTreeWriteOrder,
                         ::testing::Values(Case{"pages_leave_the_cache", false, 0, 0, false},
                                           Case{"a_group_held_until_written_back", true, 0, 0, false},
                                           Case{"big_values_in_leaves_split_again", false, 16, 0, false},
                                           Case{"values_grown_past_their_place", false, 0, 6, false},
                                           Case{"leaves_emptied_and_merged", false, 0, 0, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
