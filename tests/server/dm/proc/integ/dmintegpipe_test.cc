// The second-generation history stage: credit from earlier integrations,
// direct and through third files, the narrowed range and the base.

#include "server/dm/proc/integ/dmintegpipe.h"

#include <gtest/gtest.h>

#include "support/tunable.h"
#include "tests/server/dm/proc/integ/integtest.h"

namespace {

TEST(IntegRanges, MergeMeetingRangesAndKeepAtMostThirty) {
  DmIntegRanges r;
  EXPECT_EQ(r.Add(0, 0), 0);
  EXPECT_EQ(r.Add(0, 3), 1);
  EXPECT_EQ(r.Add(4, 6), 1);
  EXPECT_EQ(r.High(), 3);
  EXPECT_EQ(r.Add(1, 2), 0);  // already held
  StrBuf text;
  r.Format(text);
  EXPECT_STREQ(text.Text(), "#1,#3;#5,#6");
  EXPECT_EQ(r.Find(5), 4);
  EXPECT_EQ(r.Find(4), 4);
  EXPECT_EQ(r.Find(7), 7);
  // Touching ranges meet.
  EXPECT_EQ(r.Add(3, 4), 1);
  EXPECT_EQ(r.Count(), 1);
  EXPECT_EQ(r.High(), 6);

  DmIntegRanges many;
  for (int i = 0; i < 40; ++i) many.Add(10 + 2 * i, 11 + 2 * i);
  EXPECT_EQ(many.Count(), DmIntegRanges::kMax);
  EXPECT_EQ(many.Find(11 + 2 * 35), 11 + 2 * 35);  // past the limit: not kept
  // A range from 0 still raises high past the limit.
  EXPECT_EQ(many.Add(0, 5), 1);
  EXPECT_EQ(many.High(), 5);
}

class IntegPipe2 : public IntegTest {
 protected:
  std::vector<IntegOut> Integrate(Engine engine = Engine::Gen2, std::string* empty = nullptr,
                                  const std::string& from = "//m/...", const std::string& to = "//b/...") {
    Options o;
    o.engine = engine;
    Error e;
    std::vector<IntegOut> rows = Run(from, to, o, &e, empty);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return rows;
  }
};

TEST_F(IntegPipe2, ACreditedRowIsDroppedAndTheEmptyResultSaysWhy) {
  for (int i = 0; i < 3; ++i) AddRev("//m/f", i ? DmtActEdit : DmtActAdd);
  std::vector<IntegOut> rows = Integrate();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Range(), "(0,3)");
  EXPECT_EQ(rows[0].baselessRev, 1);

  Integ("//b/f", "//m/f", 0, 3, DmtHowBranchFrom);
  std::string empty;
  EXPECT_TRUE(Integrate(Engine::Gen2, &empty).empty());
  EXPECT_EQ(empty, "//m/... - all revision(s) already integrated.");

  // A later edit is all that is left; the base is the revision both hold.
  AddRev("//m/f", DmtActEdit);
  rows = Integrate();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Range(), "(3,4)");
  EXPECT_EQ(rows[0].Base(), "//m/f#3");
  EXPECT_EQ(rows[0].baselessRev, 0);
  EXPECT_EQ(rows[0].etrev, 1);
}

TEST_F(IntegPipe2, CopiesAndIgnoresCreditWholeRanges) {
  struct Case {
    int how;
    int s;
    bool left;
  } cases[] = {
      {DmtHowCopyFrom, 0, false},
      {DmtHowIgnored, 0, false},
      {DmtHowIgnored, 2, true},  // only #3 was ignored: #1 and #2 are still due
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::string m = "//m" + std::to_string(n), b = "//b" + std::to_string(n++);
    AddRev(b + "/f", DmtActAdd);
    for (int i = 0; i < 3; ++i) AddRev(m + "/f", i ? DmtActEdit : DmtActAdd);
    Integ(b + "/f", m + "/f", c.s, 3, c.how);
    std::vector<IntegOut> rows = Integrate(Engine::Gen2, nullptr, m + "/...", b + "/...");
    ASSERT_EQ(rows.size(), c.left ? 1u : 0u);
    if (c.left) {
      EXPECT_EQ(rows[0].Range(), "(0,2)");
    }
  }
}

TEST_F(IntegPipe2, TwoMergesLeaveTheRevisionBetweenThem) {
  AddRev("//b/f", DmtActAdd);
  for (int i = 0; i < 6; ++i) AddRev("//m/f", i ? DmtActEdit : DmtActAdd);
  Integ("//b/f", "//m/f", 0, 3, DmtHowMergeFrom);
  Integ("//b/f", "//m/f", 4, 6, DmtHowMergeFrom);
  std::vector<IntegOut> rows = Integrate();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Range(), "(3,6)");
}

TEST_F(IntegPipe2, ChainsThroughAThirdFileCreditOnlyWhenIndirect) {
  // //m/f -> //x/f -> //b/f, each a branch.
  for (int i = 0; i < 2; ++i) AddRev("//m/f", i ? DmtActEdit : DmtActAdd);
  Integ("//x/f", "//m/f", 0, 2, DmtHowBranchFrom);
  Integ("//b/f", "//x/f", 0, 1, DmtHowBranchFrom);
  EXPECT_TRUE(Integrate(Engine::Gen2).empty());
  std::vector<IntegOut> rows = Integrate(Engine::Gen2Direct);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Range(), "(0,2)");
}

TEST_F(IntegPipe2, ATieOfReachKeepsTheFirstChainsBase) {
  for (int i = 0; i < 4; ++i) AddRev("//m/f", i ? DmtActEdit : DmtActAdd);
  AddRev("//b/f", DmtActAdd);
  AddRev("//x/f", DmtActAdd);
  // Directly: //b/f#2 holds //m/f#1,#2 (reach 2 + 2).
  Integ("//b/f", "//m/f", 0, 2, DmtHowMergeFrom);
  // Through //x/f: //x/f#2 holds //m/f#1 and //b/f#3 holds //x/f#1,#2
  // (reach 3 + 1).
  Integ("//x/f", "//m/f", 0, 1, DmtHowMergeFrom);
  Integ("//b/f", "//x/f", 0, 2, DmtHowMergeFrom);
  std::vector<IntegOut> rows = Integrate();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Range(), "(2,4)");
  EXPECT_EQ(rows[0].Base(), "//m/f#2");
}

// The source was deleted and added again after the target took content
// from it: the base is the last source revision the target holds, never
// the re-add, whose own changes would then be taken as already merged.
TEST_F(IntegPipe2, AfterADeleteAndReAddBothStagesTakeTheBaseFromTheEarlierLife) {
  struct Case {
    const char* name;
    int branchEnd;      // //b/f branched from //m/f#1,#branchEnd; 0: added on its own
    const char* base;
  } cases[] = {
      {"branched-from-2", 2, "//m/f#2"},
      {"branched-from-1", 1, "//m/f#1"},
      {"no-shared-history", 0, "//m/f#4"},
  };
  int n = 0;
  for (Engine engine : {Engine::Gen2, Engine::Gen3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(engine == Engine::Gen2 ? "second generation" : "third generation");
      std::string m = "//m" + std::to_string(n), b = "//b" + std::to_string(n++);
      // #1 add, #2 edit, #3 delete, #4 add, #5 edit.
      const int actions[] = {DmtActAdd, DmtActEdit, DmtActDelete, DmtActAdd, DmtActEdit};
      for (int i = 0; i < 2; ++i) AddRev(m + "/f", actions[i]);
      if (c.branchEnd) {
        Integ(b + "/f", m + "/f", 0, c.branchEnd, DmtHowBranchFrom);
      } else {
        AddRev(b + "/f", DmtActAdd);
      }
      for (int i = 2; i < 5; ++i) AddRev(m + "/f", actions[i]);

      std::vector<IntegOut> rows = Integrate(engine, nullptr, m + "/...", b + "/...");
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].Range(), "(3,5)");
      EXPECT_EQ(rows[0].Base(), std::string(c.base).replace(0, 3, m));
      // Still a new life to the integrate: it wants its baseless flag.
      EXPECT_EQ(rows[0].baselessRev, 4);
    }
  }
}

// Both files were deleted and added again: each on its own, or the
// source's delete integrated into the target (straight, or through a
// middle file that took it first). A deleted revision has no content, so
// under both stages the base is the newest revision before the deletes
// that the target holds, whichever way the merge goes; the record of a
// delete taken is history the files share.
TEST_F(IntegPipe2, AfterBothSidesWereDeletedTheBaseIsTheRevisionBeforeTheDelete) {
  enum Flow { kOwn, kTaken, kViaX };
  struct Case {
    const char* name;
    Flow flow;
    bool toB;  // merged from //m/f into //b/f, else the other way
    const char* base;
  } cases[] = {
      {"own-into-b", kOwn, true, "//m/f#2"},
      {"own-into-m", kOwn, false, "//b/f#1"},
      {"taken-into-b", kTaken, true, "//m/f#2"},
      {"taken-into-m", kTaken, false, "//b/f#1"},
      {"via-x-into-b", kViaX, true, "//m/f#2"},
  };
  int n = 0;
  struct Stage {
    Engine engine;
    int throughDeletes;  // -Di
  } stages[] = {{Engine::Gen2, 0}, {Engine::Gen2, 1}, {Engine::Gen3, 0}, {Engine::Gen3, 1}};
  for (const Stage& st : stages) {
    const Engine engine = st.engine;
    const int throughDeletes = st.throughDeletes;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(engine == Engine::Gen2 ? "second generation" : "third generation");
      SCOPED_TRACE(throughDeletes ? "-Di" : "-i");
      std::string k = std::to_string(n++);
      std::string m = "//m" + k + "/f", b = "//b" + k + "/f", x = "//x" + k + "/f";
      // m: #1 add, #2 edit, #3 delete, #4 add. b: #1 branched from m#1,#2
      // (or from x#1, itself branched from them), #2 the delete, #3 add.
      AddRev(m, DmtActAdd);
      AddRev(m, DmtActEdit);
      if (c.flow == kViaX) {
        Integ(x, m, 0, 2, DmtHowBranchFrom);
        Integ(b, x, 0, 1, DmtHowBranchFrom);
      } else {
        Integ(b, m, 0, 2, DmtHowBranchFrom);
      }
      AddRev(m, DmtActDelete);
      if (c.flow == kViaX) {
        AddRev(x, DmtActDelete);
        Record(x, m, 2, 3, 1, 2, 8);  // delete from
        AddRev(b, DmtActDelete);
        Record(b, x, 1, 2, 1, 2, 8);
      } else {
        AddRev(b, DmtActDelete);
        if (c.flow == kTaken) Record(b, m, 2, 3, 1, 2, 8);
      }
      AddRev(m, DmtActAdd);
      AddRev(b, DmtActAdd);
      std::string mp = "//m" + k + "/...", bp = "//b" + k + "/...";
      Options o;
      o.engine = engine;
      o.deleteFlags = throughDeletes;
      Error e;
      std::vector<IntegOut> rows = c.toB ? Run(mp, bp, o, &e) : Run(bp, mp, o, &e);
      EXPECT_FALSE(e.Test()) << Messages(e);
      ASSERT_EQ(rows.size(), 1u);
      std::string want = c.base;
      EXPECT_EQ(rows[0].Base(), want.insert(3, k));
      if (engine == Engine::Gen2 && !throughDeletes) {
        EXPECT_EQ(rows[0].baselessRev == 0, c.flow != kOwn);
      }
    }
  }
}

class IntegMaxAct : public IntegTest {
 protected:
  void TearDown() override {
    qxtunable.Set("dm.integ.maxact=100000");
    IntegTest::TearDown();
  }
};

TEST_F(IntegMaxAct, TheQueueOfIndirectPathsStopsPastTheBound) {
  AddRev("//m/f", DmtActAdd);
  AddRev("//b/f", DmtActAdd);
  // Twenty third files feed the target, none of them from the source.
  for (int i = 0; i < 20; ++i) {
    std::string x = "//x" + std::to_string(i) + "/f";
    AddRev(x, DmtActAdd);
    Integ("//b/f", x, 0, 1, DmtHowMergeFrom);
  }
  for (int bound : {100, 5}) {
    qxtunable.Set(("dm.integ.maxact=" + std::to_string(bound)).c_str());
    MapTable map;
    map.Insert(StrRef("//m/..."), StrRef("//b/..."));
    DbQuery q(dm->Tables());
    DmIntegPipe p(new DmIntegBranch(new DbPipeDb(&q, kDmtTabRev), &map, 0, 0, nullptr),
                  new DbPipeDb(&q, kDmtTabInteged), nullptr, 1, 1, 0);
    Error e;
    ASSERT_TRUE(q.LockAll(&e));
    DmpBranchOut row;
    ASSERT_TRUE(p.Fetch(Rec(&row), &e));
    EXPECT_EQ(p.LongestQueue(), bound == 100 ? 22 : 6) << bound;
  }
}

}  // namespace
