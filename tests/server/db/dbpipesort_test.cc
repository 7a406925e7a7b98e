/*
 * Feeds unsorted rows to a sorting pipe and checks their order, searches by key, and when the
 * input is released. The pipe collects its input before it returns a row, so a failure while
 * collecting must leave no partial result. In rerun mode the input is kept and collected afresh
 * for the next pass.
 */
#include "server/db/dbpipesort.h"

#include <gtest/gtest.h>

#include "server/db/dbquery.h"
#include "support/msgdb.h"
#include "tests/server/db/pipetest.h"

namespace {

TEST(DbPipeSort, SortsByTheKeyWithDescendingColumns) {
  struct {
    const char* spec;
    const char* want;
  } cases[] = {
      {"NAname,NAnum", "a:1 a:2 b:1 c:3"},
      {"NAname,NAnum=d", "a:2 a:1 b:1 c:3"},
      {"NAname=d,NAnum", "c:3 b:1 a:1 a:2"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.spec);
    Counting* in = new Counting(RowSource("b:1 a:2 c:3 a:1"));
    DbPipeSort p(in, c.spec);
    EXPECT_EQ(Drain(p), c.want);
    // Draining has already released the input, and the explicit Release below must not do so
    // twice.
    EXPECT_EQ(in->releases, 1);
    p.Release();
    EXPECT_EQ(in->releases, 1);
  }
}

TEST(DbPipeSort, PositionSearchesTheSortedRows) {
  // Sorted, the rows are a:2 b:3 b:1 c:3 d:1. With NAnum descending, the key b:2 falls between b:3
  // and b:1, so the search lands on b:1.
  DbPipeSort p(RowSource("d:1 b:1 a:2 b:3 c:3"), "NAname,NAnum=d");
  PositionAt(p, "b");
  EXPECT_EQ(Drain(p), "b:3 b:1 c:3 d:1");
  PositionAt(p, "b:2");
  EXPECT_EQ(Drain(p), "b:1 c:3 d:1");
  PositionAt(p, "e");
  EXPECT_EQ(Drain(p), "");
}

TEST(DbPipeSort, ReleaseBeforeFillingReleasesTheInput) {
  Counting* in = new Counting(RowSource("b:1 a:2"));
  DbPipeSort p(in, "NAname");
  p.Release();
  EXPECT_EQ(in->releases, 1);
  EXPECT_EQ(Drain(p), "");
}

TEST(DbPipeSort, RerunCollectsTheInputAgainAfterEachPass) {
  DbArray* rows = RowArray("c:1 a:1");
  DbPipeArray* source = new DbPipeArray(rows, 1);
  Counting* in = new Counting(source);
  DbPipeSort p(in, "NAname");
  p.rerun = 1;
  EXPECT_EQ(Drain(p), "a:1 c:1");
  rows->Clear();
  SetRow(*rows, rows->Add(), "z:2");
  SetRow(*rows, rows->Add(), "m:2");
  // The source has been read to its end, so it is put back to the start directly, without going
  // through the sort.
  PositionAt(*source, "");
  EXPECT_EQ(Drain(p), "m:2 z:2");
  EXPECT_EQ(in->releases, 0);
  p.Release();
  EXPECT_EQ(in->releases, 1);
}

// Refuses growth once the array holds ten rows.
class TenRows : public DbKeepAlive {
 public:
  bool IsAlive(Opt, int count, Error* e) override {
    if (count < 10) return true;
    e->Set(MsgDb::MaxMemory);
    return false;
  }
};

TEST(DbPipeSort, AFailedFillClearsTheRowsAndHandsOnTheError) {
  std::string many;
  // Fifteen rows, a to o, are enough to run into the limit of ten.
  for (char c = 'a'; c <= 'o'; ++c) many += std::string(1, c) + ":1 ";
  TenRows keepAlive;
  DbPipeSort p(RowSource(many), "NAname", &keepAlive);
  Error e;
  EXPECT_EQ(Drain(p, &e), "");
  EXPECT_TRUE(e.CheckId(MsgDb::MaxMemory));
  Error again;
  char* r = p.Layout()->New();
  // A fetch after the failure must report an error again; a plain end would look like an empty
  // result.
  EXPECT_FALSE(p.Fetch(r, &again));
  p.Layout()->Free(r);
  EXPECT_TRUE(again.Test());
}

}  // namespace
