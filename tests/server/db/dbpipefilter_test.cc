/*
 * Builds small in-memory sources from text such as "a:1 b:2", puts the pipe under test on top and
 * compares the drained rows with expected text. A row is a name and a number, held in the NAname
 * and NAnum columns of a shared layout. Projections and probes can bring a layout of their own,
 * and a record must be made, read and freed through the layout it belongs to. Several tests drain
 * a pipe, position or probe it and drain it again, so a pass must not depend on where the last one
 * ended.
 */
#include "server/db/dbpipefilter.h"

#include <gtest/gtest.h>

#include <string>

#include "support/msgdb.h"
#include "tests/server/db/pipetest.h"

namespace {

TEST(DbPipeRestrict, KeepsRowsMatchingTheProbeUnderTheFlags) {
  // The name in the probe x:2 occurs in no row, so those cases show that columns outside the spec
  // are ignored. Against 2, g keeps 2 and 3, G keeps 3 alone and L keeps the two rows holding 1.
  struct {
    const char* rows;
    const char* probe;
    const char* spec;
    const char* want;
  } cases[] = {
      {"a:1 b:2 b:3 c:1", "b:0", "NAname", "b:2 b:3"},
      {"a:1 b:2 b:3 c:1", "x:2", "NAnum=g", "b:2 b:3"},
      {"a:1 b:2 b:3 c:1", "x:2", "NAnum=G", "b:3"},
      {"a:1 b:2 b:3 c:1", "x:2", "NAnum=L", "a:1 c:1"},
      {"a:1 b:2 b:3 c:1", "b:2", "NAname,NAnum=!", "b:3"},
      // Not positioned, it does not stop at the first row that differs.
      {"a:1 b:1 a:2", "a:0", "NAname", "a:1 a:2"},
      {"a:1 b:1", "z:0", "NAname", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.spec) + " " + c.probe);
    char* probe = Rows3().New();
    SetRow(Rows3(), probe, c.probe);
    {
      // The inner block ends the pipe's life before the probe record it was given is freed.
      DbPipeRestrict p(RowSource(c.rows), probe, c.spec);
      EXPECT_EQ(Drain(p), c.want);
      // A row takes three characters plus a separator: "b:2 b:3" has 7, and (7 + 1) / 4 is 2,
      // while the empty text gives 1 / 4, which is 0. Longer names or numbers in the table would
      // break this count.
      EXPECT_EQ(p.Rows(), static_cast<int>(std::string(c.want).size() + 1) / 4);
    }
    Rows3().Free(probe);
  }
}

TEST(DbPipeRestrictPos, ReturnsExactlyTheRowsOfThePositionKey) {
  DbPipeRestrictPos p(RowSource("a:1 b:2 b:3 c:1"), "NAname");
  PositionAt(p, "b");
  EXPECT_EQ(Drain(p), "b:2 b:3");
  PositionAt(p, "c");
  EXPECT_EQ(Drain(p), "c:1");
  // bb sorts between b and c, so the next row is c:1, which is not equal to the key and must not
  // come out.
  PositionAt(p, "bb");
  EXPECT_EQ(Drain(p), "");
}

class EvenNumbers : public DbPipeSelector {
 public:
  // The counter must outlive the selector, because the destructor writes to it.
  explicit EvenNumbers(int* d) : deleted(d) {}
  ~EvenNumbers() override { ++*deleted; }
  const ErrorId* Reason() override { return &MsgDb::MaxResults; }
  int Select(const char* r) override {
    return Rows3().Field("NAnum")->type->GetInt(r + Rows3().Field("NAnum")->offset) % 2 == 0;
  }
  int* deleted;
};

TEST(DbPipeSelect, KeepsSelectedRowsAndReportsTheSelectorsReason) {
  int deleted = 0;
  {
    DbPipeSelect p(RowSource("a:1 b:2 c:3 d:4"), new EvenNumbers(&deleted));
    EXPECT_EQ(Drain(p), "b:2 d:4");
    EXPECT_EQ(p.Rows(), 2);
  }
  // The pipe owns its selector: leaving the block deleted it exactly once.
  EXPECT_EQ(deleted, 1);
  DbPipeSelect none(RowSource("a:1 c:3"), new EvenNumbers(&deleted));
  EXPECT_EQ(Drain(none), "");
  EXPECT_EQ(none.EmptyReason(1), &MsgDb::MaxResults);
}

TEST(DbPipeUniq, DropsKeyDuplicatesAndAStartingValueFirstRow) {
  struct {
    const char* rows;
    const char* spec;
    const char* want;
  } cases[] = {
      {"a:1 a:2 b:1 b:1 c:0", "NAname", "a:1 b:1 c:0"},
      {"a:1 a:2 b:1 b:1 c:0", "NAname,NAnum", "a:1 a:2 b:1 c:0"},
      // The empty name is the text type's starting value.
      {":5 a:1", "NAname", "a:1"},
      {"", "NAname", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.rows) + " by " + c.spec);
    DbPipeUniq p(RowSource(c.rows), c.spec);
    EXPECT_EQ(Drain(p), c.want);
  }
}

TEST(DbPipeUniq, PositionForgetsTheLastRow) {
  DbPipeUniq p(RowSource("a:1 a:2 b:1"), "NAname");
  EXPECT_EQ(Drain(p), "a:1 b:1");
  PositionAt(p, "a");
  EXPECT_EQ(Drain(p), "a:1 b:1");
}

TEST(DbPipeProject, BuildsItsOwnLayoutFromTheChosenColumns) {
  DbPipeProject p(RowSource("a:1 b:2"), "NAnum,NAname", nullptr, "");
  const DbRecord& l = *p.Layout();
  ASSERT_EQ(l.Count(), 2);
  EXPECT_STREQ(l.GetField(0).name, "NAnum");
  EXPECT_STREQ(l.GetField(1).name, "NAname");
  char* r = l.New();
  Error e;
  std::string out;
  while (p.Fetch(r, &e))
    out += std::to_string(l.GetField(0).type->GetInt(r + l.GetField(0).offset)) +
           l.GetField(1).type->GetStr(r + l.GetField(1).offset)->Text() + " ";
  l.Free(r);
  EXPECT_EQ(out, "1a 2b ");
}

TEST(DbPipeProject, FillsNamedColumnsOfAGivenLayout) {
  DbPipeProject p(RowSource("a:1 b:2"), "NAname", &Rows3(), "NAval");
  EXPECT_EQ(p.Layout(), &Rows3());
  char* r = Rows3().New();
  // Set once, before the loop. The projection writes NAval alone, so keep:7 has to survive both
  // fetches.
  SetRow(Rows3(), r, "keep:7");
  Error e;
  std::string out;
  while (p.Fetch(r, &e))
    out += RowText(Rows3(), r) + "=" +
           Rows3().Field("NAval")->type->GetStr(r + Rows3().Field("NAval")->offset)->Text() + " ";
  Rows3().Free(r);
  EXPECT_EQ(out, "keep:7=a keep:7=b ");
}

void PositionAProjection() {
  DbPipeProject p(RowSource("a:1"), "NAname", nullptr, "");
  PositionAt(p, "a");
}

TEST(DbPipeProject, PositionIsFatal) {
  EXPECT_EXIT(PositionAProjection(), ::testing::ExitedWithCode(255),
              "Position against non-positionable pipe!");
}

// A probe layout of its own: only a name.
const DbRecord& Probes() {
  // Built on the first call and never deleted, so a pipe may hold its address for its whole life.
  static DbRecord* l = [] {
    DbRecord* r = new DbRecord;
    r->AddField("PRname", DbvType::ForKind(DbvKindText));
    return r;
  }();
  return *l;
}

std::string ProbeFor(DbPipeProbe& p, const char* name) {
  char* k = Probes().New();
  Probes().Field("PRname")->type->Parse(StrRef(name), k + Probes().Field("PRname")->offset);
  p.Probe(k);
  // The key is freed before the drain, so the pipe must not need this record once Probe has
  // returned.
  Probes().Free(k);
  return Drain(p);
}

TEST(DbPipeProbe, ReturnsTheRowsEqualToEachProbe) {
  Counting* in = new Counting(RowSource("a:1 b:2 b:3 c:1"));
  DbPipeProbe p(&Probes(), in, "PRname/NAname");
  EXPECT_EQ(ProbeFor(p, "b"), "b:2 b:3");
  EXPECT_EQ(ProbeFor(p, "a"), "a:1");
  EXPECT_EQ(ProbeFor(p, "bb"), "");
  // Above every row.
  EXPECT_EQ(ProbeFor(p, "z"), "");
  EXPECT_EQ(in->positions, 4);
  // The count runs on across probes: 2 + 1 + 0 + 0.
  EXPECT_EQ(p.Rows(), 3);
}

TEST(DbPipeProbe, AnInitialProbeRecordProbesAtOnce) {
  char* k = Probes().New();
  Probes().Field("PRname")->type->Parse(StrRef("c"), k + Probes().Field("PRname")->offset);
  DbPipeProbe p(&Probes(), RowSource("a:1 b:2 c:1 c:4"), "PRname/NAname", k);
  Probes().Free(k);
  EXPECT_EQ(Drain(p), "c:1 c:4");
}

TEST(DbPipeProbe, PositionNeverGoesBelowTheProbedKey) {
  DbPipeProbe p(&Probes(), RowSource("a:1 b:2 b:3 c:1"), "PRname/NAname");
  EXPECT_EQ(ProbeFor(p, "b"), "b:2 b:3");
  // a lies below the probed b, so reading starts at b:2. The probe still sets the end as well,
  // which keeps c:1 out.
  PositionAt(p, "a");
  EXPECT_EQ(Drain(p), "b:2 b:3");
  PositionAt(p, "b:3");
  EXPECT_EQ(Drain(p), "b:3");
}

}  // namespace
