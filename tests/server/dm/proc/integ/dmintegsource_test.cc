// The source stages: candidates from a source file's revisions, from
// source and target pairs for copy, and from an opened file.

#include "server/dm/proc/integ/dmintegsource.h"

#include <gtest/gtest.h>

#include "server/db/dbarray.h"
#include "server/db/dbpipemap.h"
#include "server/dm/dmtwords.h"
#include "tests/server/dm/proc/integ/integtest.h"

namespace {

// Runs three candidate stages with no history stage behind them and checks the rows they hand on.
// The two fixtures write revisions into db.rev, build a stage over it on a query, take the locks,
// then fetch until the stage runs dry. The branch fixture also collects the baseless actions in a
// member that grows from call to call, while the copy fixture turns its rows into strings that are
// compared as a list. The last test needs no tables: it hands a working record straight to the
// stage.
class IntegSource : public IntegTest {
 protected:
  // The branch stage alone over db.rev.
  std::vector<IntegOut> Branch(const char* from, const char* to, int rangeGiven, int throughDeletes,
                               int* highChange = nullptr, DbPipe* revisions = nullptr) {
    MapTable map;
    map.Insert(StrRef(from), StrRef(to));
    DbQuery q(dm->Tables());
    // The default scan is made here and not by the caller because it has to hang on this call's
    // query.
    if (!revisions) revisions = new DbPipeDb(&q, kDmtTabRev);
    DmIntegBranch p(revisions, &map, rangeGiven, throughDeletes, highChange);
    Error e;
    EXPECT_TRUE(q.LockAll(&e)) << Messages(e);
    std::vector<IntegOut> out;
    DmpBranchOut row;
    while (p.Fetch(Rec(&row), &e)) {
      out.push_back(Out(row));
      // IntegOut has no field for this action, so it is kept beside the rows. A test that calls
      // Branch again must clear the list first if it wants to index from 0.
      actions.push_back(row.baselessAction);
    }
    EXPECT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(p.Rows(), static_cast<int>(out.size()));
    return out;
  }
  std::vector<int> actions;
};

TEST_F(IntegSource, BranchCoversTheCurrentLifeOrEveryLifeThroughDeletes) {
  for (int action : {DmtActAdd, DmtActEdit, DmtActDelete, DmtActAdd, DmtActEdit}) AddRev("//m/f", action);
  std::vector<IntegOut> rows = Branch("//m/...", "//b/...", 0, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].target, "//b/f");
  EXPECT_EQ(rows[0].source, "//m/f");
  // The start is exclusive: (3,5) means #4 and #5, the life that began after the delete at #3.
  EXPECT_EQ(rows[0].Range(), "(3,5)");
  EXPECT_EQ(rows[0].baselessRev, 4);
  EXPECT_EQ(actions[0], DmtActAdd);
  EXPECT_EQ(rows[0].Base(), "//m/f#4");
  EXPECT_EQ(rows[0].state, 1);

  actions.clear();
  // Going through deletes moves the start to 0 and the base to #1, yet the baseless revision stays
  // at the newest add, #4.
  rows = Branch("//m/...", "//b/...", 0, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Range(), "(0,5)");
  EXPECT_EQ(rows[0].Base(), "//m/f#1");
  EXPECT_EQ(rows[0].baselessRev, 4);
}

TEST_F(IntegSource, BranchMakesOneCandidatePerMappedFileAndSkipsSelfMaps) {
  AddRev("//m/a", DmtActAdd);
  AddRev("//m/a", DmtActEdit);
  AddRev("//m/b", DmtActBranch);
  AddRev("//n/c", DmtActAdd);
  int high = 0;
  std::vector<IntegOut> rows = Branch("//m/...", "//b/...", 0, 0, &high);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].target + rows[0].Range(), "//b/a(0,2)");
  EXPECT_EQ(rows[1].target + rows[1].Range(), "//b/b(0,1)");
  EXPECT_EQ(actions, (std::vector<int>{DmtActAdd, DmtActBranch}));
  // AddRev numbers changes from 1, so //m/a has 1 and 2, //m/b has 3 and //n/c has 4. The last is
  // outside the map and must not raise the result.
  EXPECT_EQ(high, 3);

  EXPECT_TRUE(Branch("//m/...", "//m/...", 0, 0).empty());
}

TEST_F(IntegSource, BranchWithoutALifeStartInRange) {
  for (int action : {DmtActAdd, DmtActEdit, DmtActEdit}) AddRev("//m/f", action);
  // Only revisions 3 and 2 were asked for.
  auto Revisions = [this] {
    DbArray* a = new DbArray(dm->Tables()->Info(kDmtTabRev)->schema);
    // Newest first, and without the add at #1, so the stage meets no revision that starts a life.
    for (int rev : {3, 2}) {
      DmrRev r;
      r.REdfile = "//m/f";
      r.RErev = rev;
      r.REaction = DmtActEdit;
      a->Add(CRec(&r));
    }
    return new DbPipeArray(a, 1);
  };
  std::vector<IntegOut> rows = Branch("//m/...", "//b/...", 1, 0, nullptr, Revisions());
  ASSERT_EQ(rows.size(), 1u);
  // With a given range the start is one below the lowest revision seen, 2 - 1 = 1, and the base is
  // that start.
  EXPECT_EQ(rows[0].Range(), "(1,3)");
  EXPECT_EQ(rows[0].baselessRev, 0);
  EXPECT_EQ(rows[0].baseRev, 1);

  rows = Branch("//m/...", "//b/...", 0, 0, nullptr, Revisions());
  ASSERT_EQ(rows.size(), 1u);
  // Without a given range the lowest revision seen, #2, stands in as both the baseless revision
  // and the base.
  EXPECT_EQ(rows[0].baselessRev, 2);
  EXPECT_EQ(rows[0].baseRev, 2);
}

class IntegCopySource : public IntegTest {
 protected:
  void SetUp() override {
    IntegTest::SetUp();
    // The pairs cover equal content, different content, one side absent and, in the three "dead"
    // names, no live revision on either side.
    Pair("same", DmtActEdit, DmtActEdit, true);
    Pair("diff", DmtActEdit, DmtActEdit, false);
    Pair("new", DmtActAdd, -1, false);
    Pair("gone", -1, DmtActEdit, false);
    Pair("dead", DmtActDelete, -1, false);
    Pair("dead2", DmtActDelete, DmtActDelete, false);
    Pair("deadt", -1, DmtActDelete, false);
  }

  // A source file under //m and its target under //b, each with one
  // revision (or none for -1).
  void Pair(const std::string& name, int source, int target, bool same) {
    // The source goes in before the target, so the source's change is one less than the target's;
    // the digest below counts on that.
    if (source >= 0) AddRev("//m/" + name, source);
    if (target >= 0) AddRev("//b/" + name, target);
    if (same) {
      // Give the target the source's content.
      DmrRev r;
      r.REdfile = ("//b/" + name).c_str();
      r.RErev = 1;
      r.REaction = static_cast<unsigned char>(target);
      r.REchange = change;
      // AddRev derives the digest from the change number. For "same" the source got change 1 and
      // the target 2, so 2 - 1 gives the target the source's digest.
      r.REdigest[0] = static_cast<unsigned char>(change - 1);
      r.REafile = r.REdfile;
      PutRow(dm->Tables(), kDmtTabRev, r);
    }
  }

  // target:how:source#end for each candidate, and the copy stage's target
  // revision after it.
  std::vector<std::string> Copy(int force) {
    MapTable map;
    map.Insert(StrRef("//m/..."), StrRef("//b/..."));
    DbQuery q(dm->Tables());
    // Both inputs read db.rev; this one is narrowed to files on the map's right side, here //b.
    DbPipe* targets = new DbPipeMapCheck(new DbPipeDb(&q, kDmtTabRev), "REdfile", &map, RHS);
    DmIntegCopy p(new DbPipeDb(&q, kDmtTabRev), targets, &map, force);
    Error e;
    EXPECT_TRUE(q.LockAll(&e)) << Messages(e);
    std::vector<std::string> out;
    DmpBranchOut row;
    while (p.Fetch(Rec(&row), &e)) {
      EXPECT_EQ(row.res.RShow, 4);
      EXPECT_EQ(row.res.RSstate, 2);
      EXPECT_EQ(row.res.RSsfrev, 0);
      // CurrentTarget belongs to the row just fetched, so it is read before the next Fetch. Its
      // name is empty when the target has no revision, which is why some expected strings end in a
      // colon.
      out.push_back(std::string(row.res.RStfile.Text()) + ":" + row.res.RSffile.Text() + "#" +
                    std::to_string(row.res.RSefrev) + ":" + DmtFmtAction(row.rev.REaction, 99).Text() +
                    ":" + p.CurrentTarget()->REdfile.Text());
    }
    EXPECT_FALSE(e.Test()) << Messages(e);
    return out;
  }
};

TEST_F(IntegCopySource, PairsThatDifferGiveBranchCopyAndDeleteCandidates) {
  // "gone" has no source revision, so its candidate ends at #0 with a delete. "same" and the pairs
  // with nothing live on either side are left out.
  EXPECT_EQ(Copy(0), (std::vector<std::string>{
                         "//b/diff://m/diff#1:edit://b/diff",
                         "//b/gone://m/gone#0:delete://b/gone",
                         "//b/new://m/new#1:add:",
                     }));
}

TEST_F(IntegCopySource, ForceGivesEveryPair) {
  EXPECT_EQ(Copy(1), (std::vector<std::string>{
                         "//b/dead://m/dead#1:delete:",
                         "//b/dead2://m/dead2#1:delete://b/dead2",
                         "//b/deadt://m/deadt#0:delete://b/deadt",
                         "//b/diff://m/diff#1:edit://b/diff",
                         "//b/gone://m/gone#0:delete://b/gone",
                         "//b/new://m/new#1:add:",
                         "//b/same://m/same#1:edit://b/same",
                     }));
}

TEST(IntegOpenSource, OneCandidateFromTheOpenedFile) {
  struct Case {
    int action;
    const char* source;
    int start, state;
  } cases[] = {
      {DmtActEdit, "//d/f", 3, 1},
      {DmtActDelete, "//d/f", 3, 2},
      {DmtActMoveAdd, "//d/old", 2, 1},  // from the moved-from file's have revision
  };
  // No fixture runs for this test, so the record types are installed here before a record is used.
  DmvInstallTypes();
  for (const Case& c : cases) {
    DmrWorking w;
    w.WOcfile = "//client/f";
    w.WOdfile = "//d/f";
    w.WOmfile = "//d/old";
    w.WOhrev = 2;
    w.WOaction = static_cast<unsigned char>(c.action);
    DmIntegOpen p;
    // Start 3 and end 6 are offered in all cases. The move add takes its source from WOmfile and
    // its start from WOhrev, 2, instead of the 3.
    p.Set(&w, 3, 6);
    Error e;
    DmrResolve r;
    ASSERT_TRUE(p.Fetch(Rec(&r), &e));
    EXPECT_STREQ(r.RStfile.Text(), "//client/f");
    EXPECT_STREQ(r.RSffile.Text(), c.source);
    EXPECT_STREQ(r.RSbfile.Text(), c.source);
    EXPECT_EQ(r.RSsfrev, c.start);
    EXPECT_EQ(r.RSbrev, c.start);
    EXPECT_EQ(r.RSefrev, 6);
    EXPECT_EQ(r.RShow, 6);
    EXPECT_EQ(r.RSstate, c.state);
    // The stage gives a single row per Set, and having run out it still reports no reason for an
    // empty result.
    EXPECT_FALSE(p.Fetch(Rec(&r), &e));
    EXPECT_EQ(p.EmptyReason(0), nullptr);
  }
}

}  // namespace
