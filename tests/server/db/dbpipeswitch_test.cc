#include "server/db/dbpipeswitch.h"

#include <gtest/gtest.h>

#include "support/msgdb.h"
#include "tests/server/db/pipetest.h"

namespace {

// "//a/..." lives in the pipe of "//x/...", "//b/..." in that of "//y/...".
// Pipes are indexed from the line of highest precedence, the last inserted.
MapTable TwoLines() {
  MapTable m;
  m.Insert(StrRef("//a/..."), StrRef("//x/..."));
  m.Insert(StrRef("//b/..."), StrRef("//y/..."));
  return m;
}

TEST(DbPipeSwitch, PositionPicksTheLinesPipeAndRowsMapBack) {
  Counting* forA = new Counting(RowSource("//x/1:1 //x/2:2 //z/9:3"));
  Counting* forB = new Counting(RowSource("//y/1:4 //y/2:5"));
  DbPipeSwitch p({forB, forA}, "NAname", TwoLines());
  // Before any position: the pipe of the line at index 0.
  EXPECT_EQ(Drain(p), "//b/1:4 //b/2:5");
  PositionAt(p, "//a/");
  // The first row outside the line's range ends the stream.
  EXPECT_EQ(Drain(p), "//a/1:1 //a/2:2");
  PositionAt(p, "//b/2");
  EXPECT_EQ(Drain(p), "//b/2:5");
  EXPECT_EQ(forA->positions, 1);
  EXPECT_EQ(forB->positions, 1);
  // A key the mapping does not map.
  PositionAt(p, "//c/1");
  EXPECT_EQ(Drain(p), "");
  EXPECT_EQ(p.Rows(), 5);
}

TEST(DbPipeSwitch, APipeServingSeveralLinesIsReleasedAndDeletedOnce) {
  Counting* both = new Counting(RowSource("//x/1:1 //y/1:2"));
  MapTable m;
  m.Insert(StrRef("//a/..."), StrRef("//x/..."));
  m.Insert(StrRef("//b/..."), StrRef("//y/..."));
  DbPipeSwitch p({both, both}, "NAname", m);
  PositionAt(p, "//a/");
  EXPECT_EQ(Drain(p), "//a/1:1");
  PositionAt(p, "//b/");
  EXPECT_EQ(Drain(p), "//b/1:2");
  p.Release();
  EXPECT_EQ(both->releases, 1);
}

TEST(DbPipeSwitch, EmptyReasonIsTheFirstPipesReasonThatIsSet) {
  Counting* first = new Counting(RowSource(""));
  Counting* second = new Counting(RowSource(""));
  second->reason = &MsgDb::MaxResults;
  DbPipeSwitch p({first, second}, "NAname", TwoLines());
  EXPECT_EQ(p.EmptyReason(1), &MsgDb::MaxResults);
  first->reason = &MsgDb::MaxScanRows;
  EXPECT_EQ(p.EmptyReason(1), &MsgDb::MaxScanRows);
}

}  // namespace
