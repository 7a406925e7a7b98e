// The duplicate procedure over real tables: classification of each target,
// the rows one duplicate writes (heads, change index, archive map,
// integration records and their mirrors), the recheck under the write lock
// and the widened change root.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "server/dm/dmtables.h"
#include "server/dm/proc/dmpdup.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

// Runs the duplicate procedure over real tables and checks both the messages of its rows and what
// it leaves in the tables. Dup maps the source, then the target with the same caller, and builds
// the procedure over both; Run drains it, writes the rows in state kDupWrite and formats them all.
// The fixture owns the two mappers, since the procedure is given plain pointers. A further Dup
// call replaces the target mapper, so an earlier procedure must be finished with by then.
class DupProc : public DmWorkspaceTest {
 protected:
  // The procedure over from and to, both mapped as an administrator.
  std::unique_ptr<DmpDup> Dup(const char* from, const char* to, int quiet = 0) {
    Error e;
    Mapper(from, kDmAccessAdmin, kDmArgExact, "duplicate", mapper, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    target = std::make_unique<DmFileMapper>();
    target->Init(dm.get(), env.get(), caller.get(), kDmAccessAdmin, &e);
    StrBuf a(to);
    target->SetArg(&a, kDmArgNoRev1, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    auto p = std::make_unique<DmpDup>(mapper.get(), target.get(), quiet, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return p;
  }
  // Every row's message, duplicating those in state 0 unless preview.
  std::vector<std::string> Run(DmpDup& p, bool preview = false) {
    std::vector<std::string> out;
    while (DmDupRow* r = p.Next()) {
      Error e;
      // Duplicate can change the row's state when it finds the target written meanwhile, so the
      // message is formatted after it.
      if (!preview && r->state == kDupWrite) p.Duplicate(*r, &e);
      EXPECT_FALSE(e.Test()) << Messages(e);
      p.FormatRow(*r, &e);
      std::string m = Messages(e);
      out.push_back(m.substr(0, m.size() - 1));
    }
    return out;
  }
  std::vector<std::string> RevRows(int table) {
    std::vector<std::string> out;
    for (const DmrRev& r : AllRows<DmrRev>(dm->Tables(), table))
      out.push_back(std::string(r.REdfile.Text()) + "#" + std::to_string(r.RErev) +
                    (r.REalazy ? " lazy " + std::string(r.REafile.Text()) : ""));
    return out;
  }
  std::unique_ptr<DmFileMapper> target;
};

TEST_F(DupProc, RevisionsOntoAnEmptyTargetMakeTheLastOneTheHead) {
  struct Case {
    int lastAction;
    int headTable;
    int otherTable;
  } cases[] = {{DmtActEdit, kDmtTabRevhx, kDmtTabRevdx},
               {DmtActDelete, kDmtTabRevdx, kDmtTabRevhx}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastAction);
    // Change numbers start at 1 again, so //depot/a#1 of the second case is in change 1 as well;
    // carried on from 3, it would be in change 4 and the count at the end would be 0.
    change = 0;
    // What the first case left in these tables would show up in the full listings below.
    for (int t : {kDmtTabRev, kDmtTabRevhx, kDmtTabRevdx, kDmtTabRevcx, kDmtTabArchmap}) {
      Error e;
      dm->ClearTable(t, &e);
    }
    Revs("//depot/a", 3, c.lastAction);
    auto p = Dup("//depot/a#1,#3", "//depot/b");
    EXPECT_EQ(Run(*p), (std::vector<std::string>{"//depot/b#1 duplicated from //depot/a#1",
                                                  "//depot/b#2 duplicated from //depot/a#2",
                                                  "//depot/b#3 duplicated from //depot/a#3"}));
    EXPECT_EQ(RevRows(kDmtTabRev),
              (std::vector<std::string>{"//depot/a#3", "//depot/a#2", "//depot/a#1",
                                        "//depot/b#3 lazy //depot/a", "//depot/b#2 lazy //depot/a",
                                        "//depot/b#1 lazy //depot/a"}));
    // The head row follows the last revision copied: a delete at #3 puts //depot/b in the table of
    // deleted heads, and the other head table stays empty.
    EXPECT_EQ(RevRows(c.headTable),
              (std::vector<std::string>{"//depot/a#3", "//depot/b#3 lazy //depot/a"}));
    EXPECT_EQ(RevRows(c.otherTable), std::vector<std::string>{});
    auto map = AllRows<DmrArchmap>(dm->Tables(), kDmtTabArchmap);
    // Three revisions from one archive file to one target need a single map row.
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].AMafile, "//depot/a");
    EXPECT_EQ(map[0].AMdfile, "//depot/b");
    // Each change now holds both files.
    int inChange1 = 0;
    // The copy keeps its source's change number, so //depot/a#1 and //depot/b#1 are both in change
    // 1.
    for (const DmrRevCx& x : AllRows<DmrRevCx>(dm->Tables(), kDmtTabRevcx))
      inChange1 += x.RXchange == 1;
    EXPECT_EQ(inChange1, 2);
  }
}

TEST_F(DupProc, TargetsThatExistAreOpenedOrReadOnlyAreReportedAndLeftAlone) {
  AddDepot("spec", kDmDepotSpec);
  Error e;
  Revs("//depot/src/a", 2);
  Revs("//depot/src/b", 1);
  Revs("//depot/src/c", 1);
  // The check is made for each revision: //depot/dst/a#1 is in the way, while #2 of the same file
  // is still free to be written.
  Revs("//depot/dst/a", 1);  // the target's #1 exists
  DmrWorking w;
  w.WOcfile = "//ws/dst/b";
  w.WOdfile = "//depot/dst/b";
  w.WOclient = "ws";
  w.WOuser = "bob";
  w.WOaction = DmtActAdd;
  // This target has no revision at all; the open file alone is enough to stop the copy.
  dm->PutWorking(w, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  const std::vector<DmrRev> before = AllRows<DmrRev>(dm->Tables(), kDmtTabRev);

  auto p = Dup("//depot/src/...", "//depot/dst/...");
  EXPECT_EQ(Run(*p, true), (std::vector<std::string>{
                               "//depot/dst/a#1 already exists",
                               "//depot/dst/a#2 duplicated from //depot/src/a#2",
                               "//depot/dst/b#1 is opened for add on client ws",
                               "//depot/dst/c#1 duplicated from //depot/src/c#1",
                           }));
  EXPECT_EQ(AllRows<DmrRev>(dm->Tables(), kDmtTabRev).size(), before.size());

  // Quiet drops the existing one only.
  EXPECT_EQ(Run(*Dup("//depot/src/...", "//depot/dst/...", 1), true).size(), 3u);

  auto s = Dup("//depot/src/c", "//spec/c");
  // This is no preview, and still nothing is written, since the row for a target outside a local
  // depot is not in state kDupWrite.
  EXPECT_EQ(Run(*s), std::vector<std::string>{
                         "//spec/c - can only duplicate into file in a local depot"});
  EXPECT_EQ(AllRows<DmrRev>(dm->Tables(), kDmtTabRev).size(), before.size());

  auto none = Dup("//depot/nothing/...", "//depot/dst2/...");
  EXPECT_EQ(none->Count(), 0);
  Error empty;
  StrBuf arg("//depot/nothing/...");
  none->EmptyResult(&arg, &empty);
  EXPECT_EQ(Messages(empty), "//depot/nothing/... - no such file(s).\n");
}

TEST_F(DupProc, ATargetWrittenMeanwhileIsNeverOverwritten) {
  Revs("//depot/a", 1);
  // The procedure is built and the row fetched while //depot/b has no revision, so the row says
  // kDupWrite and Duplicate has to look again.
  auto p = Dup("//depot/a", "//depot/b");
  DmDupRow* row = p->Next();
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->state, kDupWrite);
  // Another command submits //depot/b#1 before this one writes.
  DmrRev other;
  other.REdfile = "//depot/b";
  other.RErev = 1;
  // The source revision is in change 1, so reading 99 back shows whose //depot/b#1 survived.
  other.REchange = 99;
  other.REafile = "//depot/b";
  Error e;
  dm->SubmitRev(nullptr, nullptr, other, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);

  p->Duplicate(*row, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(row->state, kDupExists);
  DmrRev stored;
  stored.REdfile = "//depot/b";
  stored.RErev = 1;
  dm->GetRev(stored, &e);
  EXPECT_EQ(stored.REchange, 99);
  // Nothing of the copy may stay behind, the archive map row included.
  EXPECT_TRUE(AllRows<DmrArchmap>(dm->Tables(), kDmtTabArchmap).empty());
}

TEST_F(DupProc, IntegrationRecordsAndTheirMirrorsFollowTheTarget) {
  Revs("//depot/main/a", 1);
  Revs("//depot/rel/a", 1);
  DmrInteged in;
  in.INtfile = "//depot/rel/a";
  in.INffile = "//depot/main/a";
  in.INefrev = 1;
  in.INetrev = 1;
  in.INhow = DmtHowBranchFrom;
  in.INchange = 2;
  DmrInteged mirror;
  mirror.SetReverse(in);
  // SetReverse turns the files round; the mirror's how is set separately, to the value one above
  // the forward one: 2 and 3 in the list below.
  mirror.INhow = DmtHowBranchFrom + 1;
  PutRow(dm->Tables(), kDmtTabInteged, in);
  PutRow(dm->Tables(), kDmtTabInteged, mirror);

  Run(*Dup("//depot/rel/a", "//depot/dup/a"));
  std::vector<std::string> got;
  for (const DmrInteged& r : AllRows<DmrInteged>(dm->Tables(), kDmtTabInteged))
    got.push_back(std::string(r.INtfile.Text()) + " < " + r.INffile.Text() + " how " +
                  std::to_string(r.INhow));
  // One copy adds two records, //depot/dup/a from main and its mirror on main; the two of
  // //depot/rel/a stay as they were.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "//depot/dup/a < //depot/main/a how 2",
                     "//depot/main/a < //depot/dup/a how 3",
                     "//depot/main/a < //depot/rel/a how 3",
                     "//depot/rel/a < //depot/main/a how 2",
                 }));
}

TEST_F(DupProc, TheCopySharesItsSourcesAttributes) {
  DmrRev r;
  r.REdfile = "//depot/a";
  r.RErev = 1;
  r.REchange = 1;
  r.REafile = "//depot/a";
  r.REarev = "1.1";
  // The lot number ties the revision to its attribute rows: the copy takes the same 7, and the
  // lot's refs value goes from 1 to 2.
  r.REtraitlot = 7;
  Error e;
  dm->SubmitRev(nullptr, nullptr, r, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  const struct {
    const char* name;
    const char* value;
  } traits[] = {{"refs", "1"}, {"color", "blue"}};
  for (const auto& row : traits) {
    DmrTraits t;
    t.TTtraitlot = 7;
    t.TTname = row.name;
    t.TTvalue = row.value;
    PutRow(dm->Tables(), kDmtTabTraits, t);
  }
  auto p = Dup("//depot/a", "//depot/b");
  Run(*p);
  DmrRev copy;
  copy.REdfile = "//depot/b";
  copy.RErev = 1;
  dm->GetRev(copy, &e);
  EXPECT_EQ(copy.REtraitlot, 7);
  EXPECT_EQ(copy.REalazy, 1);
  int refs = -1;
  for (const DmrTraits& t : AllRows<DmrTraits>(dm->Tables(), kDmtTabTraits))
    if (t.TTname == "refs") refs = t.TTvalue.Atoi();
  EXPECT_EQ(refs, 2);
}

TEST_F(DupProc, ChangeRootsCoverTheTargets) {
  Revs("//depot/x/a", 1);
  auto p = Dup("//depot/x/a", "//depot/y/a");
  Run(*p);
  DmDupChange* c = p->NextChange();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->change, 1);
  // Source and target are both in change 1, so one change is listed.
  EXPECT_EQ(p->NextChange(), nullptr);
  Error e;
  p->ChangeRoot(*c, mapper.get(), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // //depot/x/a and //depot/y/a share nothing below //depot/, so the root needs the wildcard that
  // spans directories.
  EXPECT_EQ(c->root, "//depot/...");

  // Files of one directory give that directory's "*".
  Revs("//depot/z/a", 1);
  auto q = Dup("//depot/z/a", "//depot/z/b");
  Run(*q);
  c = q->NextChange();
  ASSERT_NE(c, nullptr);
  q->ChangeRoot(*c, mapper.get(), &e);
  EXPECT_EQ(c->root, "//depot/z/*");
}

}  // namespace
