// Rows kept packed: every row of many comes back field for field as it
// went in (records reused between reads, texts sharing parts with the
// text before them, numbers at their limits, digests set and unset), in
// less room than the records' message form; and an index gives its keys
// in order with the record of the one kept of equal keys.
//
// The packed index of the sync's inputs: whatever order the records come
// in, sorted or not, the walk is in key order with one record a key, the
// first or the last added of those that share it.
//
// Opened rows by depot file, then client: those in order wait in the
// spill file; once one comes out of order, every row (the spilled ones
// read back) is sorted, ties in the order added.

#include "server/dm/proc/dmppacked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/proc/dmpworkingorder.h"
#include "support/tunable.h"

namespace {

struct SmallBound {
  SmallBound() { qxtunable.Set("dbjournal.bufsize=1"); }
  ~SmallBound() { qxtunable.Unset("dbjournal.bufsize"); }
};

TEST(DmpPackedIndex, WalksInKeyOrderKeepingOneRecordAKey) {
  struct Case {
    const char* name;
    std::vector<const char*> keys;  // in the order added; the n-th added is revision n
    bool keepFirst;
    std::vector<std::string> walk;  // key#revision in the walk's order
  } cases[] = {
      {"sorted", {"a", "b", "c"}, false, {"a#1", "b#2", "c#3"}},
      {"reversed", {"c", "b", "a"}, false, {"a#3", "b#2", "c#1"}},
      {"sorted, a key twice, the last kept", {"a", "b", "b", "c"}, false, {"a#1", "b#3", "c#4"}},
      {"sorted, a key twice, the first kept", {"a", "b", "b", "c"}, true, {"a#1", "b#2", "c#4"}},
      {"unsorted, a key twice, the last kept", {"b", "a", "b"}, false, {"a#2", "b#3"}},
      {"unsorted, a key twice, the first kept", {"b", "a", "b"}, true, {"a#2", "b#1"}},
      // Byte order: a shorter key before the longer one it begins.
      {"prefixes", {"ab", "a", "b"}, false, {"a#2", "ab#1", "b#3"}},
      {"empty", {}, false, {}},
  };
  // Spilled, with a bound small enough that the records go past it.
  SmallBound small;
  for (const char* spill : {static_cast<const char*>(nullptr), "test.spill"})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (spill ? ", spilled" : ""));
    DmpPackedIndex index(kDmtTabHave, false, spill);
    int added = 0;
    for (const char* k : c.keys) {
      DmrHave h;
      h.HAcfile = k;
      h.HAdfile = "//depot/x";
      h.HArev = ++added;
      index.Add(h.HAcfile, &h);
    }
    index.Seal(c.keepFirst);
    std::vector<std::string> walk;
    for (size_t i = 0; i < index.Count(); ++i) {
      DmrHave h;
      index.Get(i, &h);
      EXPECT_EQ(std::string(index.Key(i).Text(), static_cast<size_t>(index.Key(i).Length())),
                h.HAcfile.Text());
      walk.push_back(std::string(h.HAcfile.Text()) + "#" + std::to_string(h.HArev));
      EXPECT_EQ(index.Find(h.HAcfile), i);
    }
    EXPECT_EQ(walk, c.walk);
    EXPECT_EQ(index.Find(StrRef("zz")), index.Count());
  }
}


// The message form of a record: equal for records equal in every field.
std::string Form(int table, const void* record) {
  StrBuf b;
  DmtTableList()[table].schema->Put(static_cast<const char*>(record), b);
  return std::string(b.Text(), static_cast<size_t>(b.Length()));
}

std::string Path(const char* top, int i) {
  char b[96];
  std::snprintf(b, sizeof b, "//%s/tree/dir%03d/file%03d.c", top, i / 100 % 1000, i % 100);
  return b;
}

struct Row {
  DmrRev rev;
  DmrHave have;
  DmrWorking opened;
};

// Row i: most like a mirror's file, the rest at the edges of each field.
Row Make(int i) {
  Row r;
  const std::string dfile = Path("streams/main", i);
  r.rev.REdfile = dfile.c_str();
  r.rev.RErev = i % 7 == 0 ? INT_MAX : i % 11 == 0 ? INT_MIN : i % 50;
  r.rev.REtype = i * 37;
  r.rev.REaction = static_cast<unsigned char>(i % 256);
  r.rev.REchange = -i;
  r.rev.REdate = 1798580646 + i;
  r.rev.REsize = i % 5 == 0 ? -1 : static_cast<long long>(i) << (i % 40);
  if (i % 3) {
    for (int b = 0; b < kDmtDigestSize; ++b) r.rev.REdigest[b] = static_cast<unsigned char>(i + b);
  } else if (i % 9 == 0) {
    r.rev.REdigest[kDmtDigestSize - 1] = 1;  // set only in its last byte
  }
  switch (i % 6) {
    case 0: r.rev.REafile = dfile.c_str(); break;
    case 1: r.rev.REafile = Path("remote/depot/main", i).c_str(); break;
    case 2: break;  // no archive
    case 3: r.rev.REafile = (dfile + dfile).c_str(); break;  // the text before, twice
    case 4: r.rev.REafile = dfile.substr(0, 5).c_str(); break;
    default: r.rev.REafile = std::string(300 + i % 200, static_cast<char>('a' + i % 26)).c_str();
  }
  r.rev.REarev = i % 4 ? "1.1" : "";
  r.have.HAcfile = Path("bench-ws", i).c_str();
  r.have.HAdfile = i % 10 ? dfile.c_str() : Path("streams/dev", i).c_str();
  r.have.HArev = i % 13;
  r.have.HAtype = -(i % 3);
  if (i % 8 == 0) {
    r.opened.WOcfile = r.have.HAcfile;
    r.opened.WOdfile = r.have.HAdfile;
    r.opened.WOclient = "bench-ws";
    r.opened.WOuser = "bench";
    r.opened.WOaction = 1;
    r.opened.WOsize = LLONG_MAX;
    r.opened.WOmfile.Set("\0x", 2);  // a byte no path holds
  }
  return r;
}

}  // namespace

TEST(DmpPackedRows, EveryRowOfManyComesBackAsItWasInLessRoom) {
  constexpr int kRows = 30000;
  DmpPackedRows rows;
  size_t formBytes = 0;
  for (int i = 0; i < kRows; ++i) {
    const Row r = Make(i);
    StrBuf& p = rows.Begin();
    DmpPackedRows::PutRecord(kDmtTabRev, &r.rev, p);
    DmpPackedRows::PutRecord(kDmtTabHave, &r.have, p);
    DmpPackedRows::PutRecord(kDmtTabWorking, &r.opened, p);
    rows.End();
    formBytes += Form(kDmtTabRev, &r.rev).size() + Form(kDmtTabHave, &r.have).size() +
                 Form(kDmtTabWorking, &r.opened).size();
  }
  ASSERT_EQ(rows.Count(), static_cast<size_t>(kRows));

  // Read into the same records throughout, the way the procedures do: no
  // field may keep what the row before left in it.
  Row got;
  size_t packedBytes = 0;
  for (int i = 0; i < kRows; ++i) {
    const Row want = Make(i);
    StrRef in = rows.Get(static_cast<size_t>(i));
    packedBytes += static_cast<size_t>(in.Length());
    DmpPackedRows::GetRecord(kDmtTabRev, in, &got.rev);
    DmpPackedRows::GetRecord(kDmtTabHave, in, &got.have);
    DmpPackedRows::GetRecord(kDmtTabWorking, in, &got.opened);
    EXPECT_EQ(in.Length(), 0) << "row " << i;
    ASSERT_EQ(Form(kDmtTabRev, &want.rev), Form(kDmtTabRev, &got.rev)) << "row " << i;
    ASSERT_EQ(Form(kDmtTabHave, &want.have), Form(kDmtTabHave, &got.have)) << "row " << i;
    ASSERT_EQ(Form(kDmtTabWorking, &want.opened), Form(kDmtTabWorking, &got.opened)) << "row " << i;
  }
  // What a server holds at its peak is these rows.
  EXPECT_LT(packedBytes * 3, formBytes * 2)
      << packedBytes << " packed, " << formBytes << " as messages";
}

TEST(DmpPackedRows, EveryTablesEmptyRecordComesBackEmpty) {
  for (int t = 0; t < kDbTableCount; ++t) {
    DbSchema* s = DmtTableList()[t].schema->Newest();
    char* empty = s->New();
    s->Reset(empty);
    char* got = s->New();
    s->Reset(got);
    // A field of every kind set first, so that reading the empty row must
    // clear it.
    StrBuf full;
    {
      char* r = s->New();
      s->Reset(r);
      for (int f = 0; f < s->Count(); ++f) s->GetField(f).type->SetMax(r + s->GetField(f).offset);
      DmpPackedRows::PutRecord(t, r, full);
      StrRef in = full;
      DmpPackedRows::GetRecord(t, in, got);
      EXPECT_EQ(Form(t, r), Form(t, got)) << DmtTableList()[t].name;
      s->Free(r);
    }
    StrBuf packed;
    DmpPackedRows::PutRecord(t, empty, packed);
    StrRef in = packed;
    DmpPackedRows::GetRecord(t, in, got);
    EXPECT_EQ(in.Length(), 0) << DmtTableList()[t].name;
    EXPECT_EQ(Form(t, empty), Form(t, got)) << DmtTableList()[t].name;
    s->Free(empty);
    s->Free(got);
  }
}

TEST(DmpPackedIndex, KeysInOrderWithTheRecordOfTheOneKept) {
  constexpr int kFiles = 5000;
  std::vector<std::string> keys;
  for (int i = 0; i < kFiles; ++i) keys.push_back(Path("bench-ws", i));
  std::vector<int> byKey(kFiles);
  for (int i = 0; i < kFiles; ++i) byKey[i] = i;
  std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return keys[a] < keys[b]; });
  std::sort(keys.begin(), keys.end());
  struct Case {
    const char* name;
    std::vector<int> added;  // file + kFiles * n: file's n-th
    bool keepFirst;
    const char* spill;
  };
  // Each key twice, the second time with another revision: the last added
  // stays, or the first with keepFirst.
  std::vector<int> twice;
  for (int i = 0; i < kFiles; ++i) twice.insert(twice.end(), {i, i + kFiles});
  std::shuffle(twice.begin(), twice.end(), std::mt19937(7));
  const Case cases[] = {
      {"shuffled, the last kept", twice, false, nullptr},
      {"shuffled, the first kept", twice, true, nullptr},
      {"shuffled, spilled", twice, false, "test.spill"},
      {"in key order, spilled", byKey, false, "test.spill"},
  };
  SmallBound small;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DmpPackedIndex index(kDmtTabHave, false, c.spill);
    std::vector<int> firstOf(kFiles, -1), lastOf(kFiles, -1);
    for (int a : c.added) {
      const int file = a % kFiles;
      DmrHave h;
      h.HAcfile = Path("bench-ws", file).c_str();
      h.HAdfile = Path("streams/main", file).c_str();
      h.HArev = a;
      index.Add(h.HAcfile, &h);
      if (firstOf[file] < 0) firstOf[file] = a;
      lastOf[file] = a;
    }
    index.Seal(c.keepFirst);
    ASSERT_EQ(index.Count(), static_cast<size_t>(kFiles));
    // Records in key order wait in the file; others are sorted in memory.
    if (c.added.size() == static_cast<size_t>(kFiles)) {
      EXPECT_LT(index.InMemory(), 10u);
    }
    DmrHave got;
    for (size_t i = 0; i < index.Count(); ++i) {
      const StrRef k = index.Key(i);
      ASSERT_EQ(keys[i], std::string(k.Text(), static_cast<size_t>(k.Length())));
      index.Get(i, &got);
      EXPECT_EQ(keys[i], got.HAcfile.Text());
      const int file = got.HArev % kFiles;
      EXPECT_EQ(Path("streams/main", file), got.HAdfile.Text());
      EXPECT_EQ(c.keepFirst ? firstOf[file] : lastOf[file], got.HArev) << keys[i];
      EXPECT_EQ(index.Find(StrRef(keys[i].c_str())), i);
    }
    EXPECT_EQ(index.Find(StrRef("//bench-ws/tree/dir000/file000.d")), index.Count());
    EXPECT_FALSE(index.Lost(nullptr));
  }
}

TEST(DmpWorkingByFile, HandsOutByFileThenClientKeepingTheOrderOfTies) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> added;  // depot file, client
    std::vector<std::string> got;  // file client #n, n the order added
    bool spills;
  } cases[] = {
      {"in order", {{"a", "x"}, {"a", "y"}, {"b", "x"}, {"c", "x"}}, {"a x #0", "a y #1", "b x #2", "c x #3"},
       true},
      // The client breaks a tie of files; a shorter file before one it begins.
      {"out of order after spilling", {{"b", "x"}, {"c", "x"}, {"ab", "y"}, {"a", "y"}, {"a", "x"}},
       {"a x #4", "a y #3", "ab y #2", "b x #0", "c x #1"}, false},
      // The same file and client twice: the first added first.
      {"ties", {{"b", "x"}, {"b", "x"}, {"a", "x"}, {"b", "x"}}, {"a x #2", "b x #0", "b x #1", "b x #3"},
       false},
      {"none", {}, {}, true},
  };
  SmallBound small;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DmpWorkingByFile rows("test.spill");
    Error e;
    int n = 0;
    for (const auto& [file, client] : c.added) {
      DmrWorking w;
      w.WOdfile = file;
      w.WOclient = client;
      w.WOcfile = (std::string("//") + client + "/" + file).c_str();
      w.WOhrev = n++;
      rows.Add(w, &e);
      ASSERT_FALSE(e.Test());
    }
    rows.Seal();
    if (c.spills) {
      EXPECT_LT(rows.InMemory(), 2u);
    } else {
      EXPECT_EQ(rows.InMemory(), c.added.size());
    }
    std::vector<std::string> got;
    DmrWorking w;
    for (size_t i = 0; i < rows.Count(); ++i) {
      ASSERT_TRUE(rows.Get(i, w, &e));
      got.push_back(std::string(w.WOdfile.Text()) + " " + w.WOclient.Text() + " #" + std::to_string(w.WOhrev));
      EXPECT_EQ(std::string("//") + w.WOclient.Text() + "/" + w.WOdfile.Text(), w.WOcfile.Text());
    }
    EXPECT_EQ(got, c.got);
  }
}
