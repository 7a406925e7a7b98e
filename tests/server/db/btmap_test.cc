// Pages read again come from the file's map: under a read lock used in
// place, made the writer's own copies when a write lock follows, copied by
// a writer, mapped anew when the file has grown; and a file that shrank
// under the map gives an error, not a fault; and pages once read stay in
// the map for the reads that come back to them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "server/db/btcache.h"
#include "support/error.h"
#include "tests/server/db/testutil_bt.h"

namespace {

std::string Key(int i) { return "key" + std::to_string(100000 + i); }

void PutRows(BTree& t, int from, int to, const std::string& value, Error* e) {
  for (int i = from; i < to && !e->Test(); ++i) {
    std::string k = Key(i), v = value + std::to_string(i);
    BTBytes key(k.data(), static_cast<unsigned>(k.size()));
    BTBytes val(v.data(), static_cast<unsigned>(v.size()));
    t.Put(key, val, e);
  }
}

// PutRows under a write lock of its own; false when anything failed.
bool Write(BTree& t, int from, int to, const std::string& value) {
  Error e;
  if (t.Lock(true, false, &e)) return false;
  PutRows(t, from, to, value, &e);
  return t.Unlock(&e) == 0 && !e.Test();
}

// The value stored under key i, or "" when there is none.
std::string Value(BTree& t, int i, Error* e) {
  std::string k = Key(i);
  BTBytes key(k.data(), static_cast<unsigned>(k.size())), v;
  return t.Get(key, v, e) == BTree::Ok ? Str(v) : std::string();
}

// A table of 3000 rows and a handle on it with room for two pages, so that
// pages leave the handle's cache and are read again; null when the rows
// could not be written.
std::unique_ptr<BTree> FewPagesOver(const std::string& path, const std::string& value, Error* e) {
  if (!Write(*OpenTree(path, e), 0, 3000, value)) return nullptr;
  return OpenTree(path, e, 8192, true, 1, 2);
}

int InPlace(BTree& t) {
  int n = 0;
  t.Cache()->forEachInUse([&](BTPage* p) { n += p->InPlace(); });
  return n;
}

}  // namespace

TEST(BTreeMap, PagesUsedInPlaceAreCopiedBeforeAWriterChangesThem) {
  BTTestDir dir;
  std::string path = dir.Path("db.map");
  Error e;
  auto t = FewPagesOver(path, "old", &e);
  ASSERT_TRUE(t);
  ASSERT_EQ(0, t->Lock(false, false, &e));
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 3000; i += 100) EXPECT_EQ("old" + std::to_string(i), Value(*t, i, &e));
  EXPECT_GT(InPlace(*t), 0);
  ASSERT_EQ(0, t->Unlock(&e));

  // Nothing changed meanwhile, so the cache is kept; its pages change now.
  ASSERT_EQ(0, t->Lock(true, false, &e));
  EXPECT_EQ(0, InPlace(*t));
  PutRows(*t, 0, 3000, "new", &e);
  ASSERT_FALSE(e.Test());
  ASSERT_EQ(0, t->Unlock(&e));

  auto other = OpenTree(path, &e);
  ASSERT_EQ(0, other->Lock(false, false, &e));
  for (int i = 0; i < 3000; i += 7) ASSERT_EQ("new" + std::to_string(i), Value(*other, i, &e)) << i;
  ASSERT_EQ(0, other->Unlock(&e));
  EXPECT_EQ(0, other->Validate(0, nullptr));
}

TEST(BTreeMap, AFileThatGrewIsMappedAnew) {
  BTTestDir dir;
  std::string path = dir.Path("db.grow");
  Error e;
  auto w = OpenTree(path, &e);
  ASSERT_TRUE(Write(*w, 0, 10, "v"));
  auto r = OpenTree(path, &e, 8192, true, 1, 4);
  ASSERT_EQ(0, r->Lock(false, false, &e));
  EXPECT_EQ("v5", Value(*r, 5, &e));
  ASSERT_EQ(0, r->Unlock(&e));

  // Far more pages than the reader's first map covers.
  const std::string big(900, 'x');
  ASSERT_TRUE(Write(*w, 10, 12000, big));

  ASSERT_EQ(0, r->Lock(false, false, &e));
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 11999; i >= 0; i -= 997) {
      std::string want = (i < 10 ? "v" : big) + std::to_string(i);
      ASSERT_EQ(want, Value(*r, i, &e)) << i;
    }
  }
  EXPECT_GT(InPlace(*r), 0);
  ASSERT_EQ(0, r->Unlock(&e));
  EXPECT_FALSE(e.Test());
}

TEST(BTreeMap, AFileCutShortUnderTheMapGivesAnError) {
  BTTestDir dir;
  std::string path = dir.Path("db.cut");
  Error e;
  auto r = FewPagesOver(path, "v", &e);
  ASSERT_TRUE(r);
  ASSERT_EQ(0, r->Lock(false, false, &e));
  for (int i = 0; i < 3000; i += 50) EXPECT_EQ("v" + std::to_string(i), Value(*r, i, &e));
  ASSERT_EQ(0, r->Unlock(&e));
  // Damage from outside: the file loses all but its meta page and root.
  ASSERT_EQ(0, truncate(path.c_str(), 2 * 8192));

  ASSERT_EQ(0, r->Lock(false, false, &e));
  std::string got;
  for (int i = 0; i < 3000 && !e.Test(); i += 50) got = Value(*r, i, &e);
  EXPECT_EQ("", got);
  EXPECT_TRUE(e.Test());
  r->Unlock(&e);
}

TEST(BTreeMap, AWriterReadsBackWhatItWroteWhileTheFileGrows) {
  BTTestDir dir;
  std::string path = dir.Path("db.writer");
  Error e;
  // Room for few pages: the writer's pages leave the cache, reach the file
  // and are read again, from maps that the growing file outruns.
  auto w = OpenTree(path, &e, 8192, true, 1, 3);
  const std::string big(900, 'x');
  ASSERT_EQ(0, w->Lock(true, false, &e));
  PutRows(*w, 0, 9000, big, &e);
  for (int i = 0; i < 9000; i += 2) PutRows(*w, i, i + 1, "new", &e);
  ASSERT_FALSE(e.Test());
  for (int i = 8999; i >= 0; i -= 7)
    ASSERT_EQ((i % 2 ? big : "new") + std::to_string(i), Value(*w, i, &e)) << i;
  ASSERT_EQ(0, w->Unlock(&e));

  auto other = OpenTree(path, &e);
  ASSERT_EQ(0, other->Lock(false, false, &e));
  for (int i = 0; i < 9000; i += 11)
    ASSERT_EQ((i % 2 ? big : "new") + std::to_string(i), Value(*other, i, &e)) << i;
  ASSERT_EQ(0, other->Unlock(&e));
  EXPECT_EQ(0, other->Validate(0, nullptr));
  EXPECT_FALSE(e.Test());
}

namespace {

// Kilobytes of the process's memory that hold pages of the file at path
// through its maps.
long MappedKb(const std::string& path) {
  std::ifstream smaps("/proc/self/smaps");
  long kb = 0;
  bool ours = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.empty()) continue;
    // A map's first line begins with its address, in lower-case hex; the
    // lines of its figures with a capitalised name.
    const char c = line[0];
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      ours = line.size() >= path.size() &&
             line.compare(line.size() - path.size(), path.size(), path) == 0;
    } else if (ours && line.rfind("Rss:", 0) == 0) {
      kb += std::atol(line.c_str() + 4);
    }
  }
  return kb;
}

}  // namespace

TEST(BTreeMap, PagesReadOnceStayMappedForThePointReadsThatComeBack) {
  BTTestDir dir;
  std::string path = dir.Path("db.points");
  Error e;
  // About 20 MB of rows, read by a handle with room for four pages, so
  // nearly every read goes to the map.
  const int rows = 10000;
  const std::string big(1800, 'x');
  auto w = OpenTree(path, &e);
  ASSERT_TRUE(Write(*w, 0, rows, big));
  auto r = OpenTree(path, &e, 8192, true, 1, 4);
  ASSERT_EQ(0, r->Lock(false, false, &e));
  long least = -1;
  for (int pass = 0; pass < 3; ++pass) {
    // Rows far apart, so that no two reads in a row share a page.
    for (int j = 0; j < rows; ++j) {
      const int i = static_cast<int>((static_cast<long>(j) * 7919) % rows);
      ASSERT_EQ(big + std::to_string(i), Value(*r, i, &e)) << pass << " " << i;
      if (pass && j % 500 == 0) {
        const long kb = MappedKb(path);
        least = least < 0 ? kb : std::min(least, kb);
      }
    }
  }
  EXPECT_GT(InPlace(*r), 0);
  ASSERT_EQ(0, r->Unlock(&e));
  EXPECT_FALSE(e.Test());
  // The first pass brought the pages of the rows into the map and there
  // they stay: they are the system's cached pages of the file, and a page
  // let go would only fault in again at the next read of it. Half of the
  // rows' bytes, so that the system reclaiming some under pressure is no
  // failure.
  const long rowsKb = static_cast<long>(rows * big.size() / 1024);
  EXPECT_GT(least, rowsKb / 2) << "kB of the map in memory, of " << rowsKb << " kB of rows";
}
