// The integrate and interchanges procedures over a depot and workspace written straight into
// the tables: the outcome each target file gets from its head, the
// client's have and opened rows and the command's flags, and the order and
// bounds the handler relies on.

#include "server/dm/proc/dmpinteg.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "server/dm/proc/dmpinterchanges.h"
#include "server/dm/proc/integ/dminteg.h"
#include "support/msgdm.h"
#include "tests/server/dm/proc/integ/integtest.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

using Outcomes = std::vector<std::pair<std::string, int>>;

class IntegProc : public DmWorkspaceTest {
 protected:
  // //depot/main/<name>#1..n branched into //depot/rel/<name>#1, with the
  // records a submit of that branch stores on both files.
  void Branched(const std::string& name, int n) {
    std::string from = "//depot/main/" + name, to = "//depot/rel/" + name;
    Revs(from.c_str(), n);
    Revs(to.c_str(), 1, DmtActBranch);
    Record(to, from, 0, n, 0, 1, DmtHowBranchFrom);
  }
  void Record(const std::string& to, const std::string& from, int sf, int ef, int st, int et,
              int how) {
    DmrInteged r = Integed(to, from, sf, ef, st, et, how, change);
    PutRow(dm->Tables(), kDmtTabInteged, r);
    DmrInteged m;
    m.SetReverse(r);
    m.INhow = static_cast<unsigned char>(DmIntegMirror(how));
    PutRow(dm->Tables(), kDmtTabInteged, m);
  }
  // One revision of the action to file, in a change of its own unless
  // one is given.
  void Rev(const char* file, int rev, int action, int changeNumber = 0) {
    DmrRev r;
    r.REdfile = file;
    r.RErev = rev;
    r.REaction = static_cast<unsigned char>(action);
    r.REchange = changeNumber ? changeNumber : ++change;
    r.REdigest[0] = static_cast<unsigned char>(r.REchange);
    r.REafile = file;
    Error e;
    dm->SubmitRev(nullptr, nullptr, r, 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  // The procedure over //depot/main/... into //depot/rel/...; its rows in
  // Next order as target client path and outcome.
  Outcomes Run(DmpIntegArgs a, Error* failed = nullptr, std::string* empty = nullptr) {
    Error e;
    StrBuf fromArg("//depot/main/...");
    DmFileMapper* to = Mapper("//depot/rel/...", kDmAccessOpen, kDmArgPlain,
                              a.isCopy ? "user-copy" : "user-integ", mapper, &e);
    EXPECT_TRUE(to) << Messages(e);
    DmFileMapper from;
    from.Init(dm.get(), env.get(), caller.get(), kDmAccessBranch, &e);
    from.SetArg(&fromArg, kDmArgAtOrBefore, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    DmpInteg di(a, &from, &from, to, &e);
    if (failed)
      *failed = e;
    else
      EXPECT_FALSE(e.Test()) << Messages(e);
    Outcomes out;
    while (DmpIntegResult* r = di.Next()) {
      out.emplace_back(r->res.RStfile.Text(), r->outcome);
      last.push_back(*r);
    }
    if (empty) {
      Error m;
      di.EmptyResult(&fromArg, nullptr, 1, &m);
      *empty = Messages(m);
    }
    return out;
  }
  std::vector<DmpIntegResult> last;
};

TEST_F(IntegProc, ABranchIntoAMissingTargetSendsContentUnlessVirtual) {
  Revs("//depot/main/a", 2);
  DmpIntegArgs a;
  EXPECT_EQ(Run(a), (Outcomes{{"//ws/rel/a", kIntegDeliverNew}}));
  const DmpIntegResult& r = last.back();
  EXPECT_EQ(r.work.WOaction, DmtActBranch);
  EXPECT_EQ(r.work.WOdfile, "//depot/rel/a");
  EXPECT_EQ(r.rev.REdfile, "//depot/main/a");  // the content to deliver
  EXPECT_EQ(r.rev.RErev, 2);
  EXPECT_EQ(r.res.RShow, DmtHowBranchFrom);
  EXPECT_EQ(r.res.RSstate & 3, 2);  // nothing left to resolve
  a.virtualOpen = 1;
  EXPECT_EQ(Run(a), (Outcomes{{"//ws/rel/a", kIntegOpenVirtual}}));
  EXPECT_EQ(last.back().work.WOvirtual, 1);
}

TEST_F(IntegProc, AnEditedSourceOpensTheTargetForIntegrateBySyncOrHave) {
  Branched("a", 1);
  Rev("//depot/main/a", 2, DmtActEdit);
  Rev("//depot/rel/a", 2, DmtActEdit);
  struct Case {
    int haveRev;  // 0: no have row
    int haveRevs;
    int outcome;
  } cases[] = {
      {0, 0, kIntegSyncOpen},  {1, 0, kIntegSyncOpen}, {1, 1, kIntegOpen},
      {2, 0, kIntegOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.haveRev) + "/" + std::to_string(c.haveRevs));
    if (c.haveRev) Have("//ws/rel/a", "//depot/rel/a", c.haveRev);
    DmpIntegArgs a;
    a.haveRevs = c.haveRevs;
    EXPECT_EQ(Run(a), (Outcomes{{"//ws/rel/a", c.outcome}}));
    const DmpIntegResult& r = last.back();
    EXPECT_EQ(r.work.WOaction, DmtActInteg);
    EXPECT_EQ(r.res.RSsfrev, 1);
    EXPECT_EQ(r.res.RSefrev, 2);
    EXPECT_EQ(r.res.RSbfile, "//depot/main/a");
    EXPECT_EQ(r.res.RSstate & 1, 1);  // content to resolve
    // Synced first, the opened file is at the head.
    EXPECT_EQ(r.work.WOwrev, c.outcome == kIntegSyncOpen ? 2 : c.haveRev);
  }
}

// Each target finds its own have row among the many of a synced client
// (more than one block of them): it is opened at once only where the
// client already has the head. Few targets look their rows up one by one,
// many read them all: both ways must find the same rows.
TEST_F(IntegProc, EachOfManyTargetsFindsItsOwnHaveRow) {
  const std::string deep(300, 'h');
  int made = 0;
  for (const int kFiles : {600, 2100}) {
    SCOPED_TRACE(kFiles);
    for (; made < kFiles; ++made) {
      const std::string name = deep + "/f" + std::to_string(10000 + made);
      Branched(name, 1);
      Rev(("//depot/main/" + name).c_str(), 2, DmtActEdit);
      Rev(("//depot/rel/" + name).c_str(), 2, DmtActEdit);
      // None, behind, at the head.
      if (made % 3) Have(("//ws/rel/" + name).c_str(), ("//depot/rel/" + name).c_str(), made % 3);
    }
    last.clear();
    Outcomes got = Run(DmpIntegArgs());
    ASSERT_EQ(got.size(), static_cast<size_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) {
      SCOPED_TRACE(i);
      const size_t at = static_cast<size_t>(i);
      EXPECT_EQ(got[at].first, "//ws/rel/" + deep + "/f" + std::to_string(10000 + i));
      EXPECT_EQ(got[at].second, i % 3 == 2 ? kIntegOpen : kIntegSyncOpen);
      EXPECT_EQ(last[at].work.WOhrev, i % 3);  // the have row found, or none
      if (HasFailure()) return;
    }
  }
}

TEST_F(IntegProc, AnOpenedTargetGetsOneMoreResolveOrIsRefused) {
  Branched("a", 1);
  Rev("//depot/main/a", 2, DmtActEdit);
  Have("//ws/rel/a", "//depot/rel/a", 1);
  struct Case {
    int action;
    const char* user;
    int outcome;
  } cases[] = {
      {DmtActInteg, "bob", kIntegAddResolve},
      {DmtActEdit, "bob", kIntegAddResolve},
      {DmtActDelete, "bob", kIntegOpenedOther},
      {DmtActInteg, "eve", kIntegOtherUser},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Opened("//ws/rel/a", "//depot/rel/a", c.action, 1, 1, 0, 0, "ws", c.user);
    EXPECT_EQ(Run(DmpIntegArgs()), (Outcomes{{"//ws/rel/a", c.outcome}}));
  }
  Error m;
  DmpInteg::FormatRow(last[2], 0, 9, &m);
  EXPECT_EQ(Messages(m), "//depot/rel/a - can't integrate (already opened for delete)\n");
}

TEST_F(IntegProc, MergeNeverDeletesOrBranchesAndDeletesComeFirst) {
  // a: deleted on main, live on rel, the client at rel's head.
  Branched("a", 1);
  Rev("//depot/main/a", 2, DmtActDelete);
  Have("//ws/rel/a", "//depot/rel/a", 1);
  // b: edited on main, deleted on rel, the client still has #1.
  Branched("b", 1);
  Rev("//depot/main/b", 2, DmtActEdit);
  Rev("//depot/rel/b", 2, DmtActDelete);
  Have("//ws/rel/b", "//depot/rel/b", 1);
  // c: deleted on main, live on rel, not on the client.
  Branched("c", 1);
  Rev("//depot/main/c", 2, DmtActDelete);

  DmpIntegArgs merge;
  merge.isMerge = 1;
  EXPECT_EQ(Run(merge), (Outcomes{{"//ws/rel/b", kIntegDeleteHave},
                                  {"//ws/rel/a", kIntegOpen},
                                  {"//ws/rel/c", kIntegSyncOpen}}));
  for (const DmpIntegResult& r : last) {
    SCOPED_TRACE(r.res.RStfile.Text());
    EXPECT_EQ(r.work.WOaction, r.outcome == kIntegDeleteHave ? DmtActDelete : DmtActInteg);
  }
  // Integrate deletes where merge integrates.
  last.clear();
  Outcomes plain = Run(DmpIntegArgs());
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(last[0].work.WOaction, DmtActDelete);
}

TEST_F(IntegProc, AMaximumOfOneStopsAfterTheFirstRowEvenARefusal) {
  Branched("a", 1);
  Rev("//depot/main/a", 2, DmtActEdit);
  Opened("//ws/rel/a", "//depot/rel/a", DmtActDelete, 1, 1);
  Revs("//depot/main/b", 1);
  DmpIntegArgs a;
  EXPECT_EQ(Run(a).size(), 2u);
  a.maxFiles = 1;
  EXPECT_EQ(Run(a), (Outcomes{{"//ws/rel/a", kIntegOpenedOther}}));
}

TEST_F(IntegProc, NothingToIntegrateAndUnrelatedFiles) {
  Branched("a", 2);
  std::string empty;
  EXPECT_EQ(Run(DmpIntegArgs(), nullptr, &empty), Outcomes{});
  EXPECT_EQ(empty, "//depot/main/... - all revision(s) already integrated.\n");

  // Unrelated files need -i with the second-generation engine; the third
  // accepts them without a base.
  Revs("//depot/main/u", 1);
  Revs("//depot/rel/u", 1);
  EXPECT_EQ(Run(DmpIntegArgs()), (Outcomes{{"//ws/rel/u", kIntegNoHistory}}));
  Error m;
  DmpInteg::FormatRow(last.back(), 0, 9, &m);
  EXPECT_EQ(Messages(m), "//depot/rel/u - can't integrate from //depot/main/u#1 without -i flag\n");
  DmpIntegArgs g3;
  g3.engine3 = 1;
  EXPECT_EQ(Run(g3), (Outcomes{{"//ws/rel/u", kIntegSyncOpen}}));
  EXPECT_EQ(last.back().res.RSbrev, 0);
}

TEST_F(IntegProc, CopyRefusesARevisionRange) {
  Revs("//depot/main/a", 2);
  Error e;
  StrBuf fromArg("//depot/main/...#1,#2");
  DmFileMapper* to = Mapper("//depot/rel/...", kDmAccessOpen, kDmArgPlain, "user-copy", mapper, &e);
  ASSERT_TRUE(to) << Messages(e);
  DmFileMapper from;
  from.Init(dm.get(), env.get(), caller.get(), kDmAccessBranch, &e);
  from.SetArg(&fromArg, kDmArgAtOrBefore, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DmpIntegArgs a;
  a.isCopy = 1;
  DmpInteg di(a, &from, &from, to, &e);
  EXPECT_EQ(Messages(e), "A revision range cannot be used here.\n");
  EXPECT_FALSE(di.Next());
}

}  // namespace

namespace {

class IchangesProc : public IntegProc {
 protected:
  // Change number -> its revisions, in list order.
  std::vector<std::pair<int, std::vector<std::string>>> Run() {
    Error e;
    StrBuf fromArg("//depot/main/...");
    DmFileMapper* to = Mapper("//depot/rel/...", kDmAccessList, kDmArgPlain, "user-interchanges",
                              mapper, &e);
    EXPECT_TRUE(to) << Messages(e);
    DmFileMapper from;
    from.Init(dm.get(), env.get(), caller.get(), kDmAccessList, &e);
    from.SetArg(&fromArg, kDmArgAtOrBefore, &e);
    DmpInterchangesArgs a;
    a.listFiles = 1;
    DmpInterchanges ic(a, &from, &from, to, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    std::vector<std::pair<int, std::vector<std::string>>> out;
    while (const DmpInterchangesRow* r = ic.Next()) {
      std::vector<std::string> revs;
      for (int i = r->first; i < r->end; ++i)
        revs.push_back(std::string(ic.Revision(i).REdfile.Text()) + "#" +
                       std::to_string(ic.Revision(i).RErev));
      out.emplace_back(r->change.CHchange, revs);
    }
    return out;
  }
};

TEST_F(IchangesProc, AChangeIsListedOnceWithTheRevisionsStillOutstanding) {
  for (const char* f : {"a", "b", "c"}) Branched(f, 1);
  // Change 50 edits all three; c's edit is integrated already. Change 60
  // edits b again; a file deleted at its head whose target is missing adds
  // nothing.
  Rev("//depot/main/c", 2, DmtActEdit, 50);
  Rev("//depot/main/a", 2, DmtActEdit, 50);
  Rev("//depot/main/b", 2, DmtActEdit, 50);
  Rev("//depot/rel/c", 2, DmtActInteg, 51);
  Record("//depot/rel/c", "//depot/main/c", 1, 2, 1, 2, DmtHowCopyFrom);
  Rev("//depot/main/b", 3, DmtActEdit, 60);
  Revs("//depot/main/d", 2, DmtActDelete);
  using Rows = std::vector<std::pair<int, std::vector<std::string>>>;
  EXPECT_EQ(Run(), (Rows{{50, {"//depot/main/a#2", "//depot/main/b#2"}},
                         {60, {"//depot/main/b#3"}}}));
}

}  // namespace

namespace {

TEST_F(IntegProc, AMovedTargetIsFollowedToItsNewPath) {
  Branched("f", 2);
  Rev("//depot/rel/f", 2, DmtActMoveDelete);
  Rev("//depot/rel/g", 1, DmtActMoveAdd);
  Record("//depot/rel/g", "//depot/rel/f", 0, 1, 0, 1, DmtHowMoveFrom);
  Rev("//depot/main/f", 3, DmtActEdit);
  Have("//ws/rel/g", "//depot/rel/g", 1);
  DmpIntegArgs a;
  a.engine3 = 1;
  Outcomes got = Run(a);
  // The move's own resolve follows the target's row, with no message.
  EXPECT_EQ(got, (Outcomes{{"//ws/rel/g", kIntegOpen}, {"//ws/rel/g", kIntegExtraResolve}}));
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[1].res.RSffile, "//depot/rel/f");
  EXPECT_EQ(last[1].work.WOdfile, "//depot/rel/g");
  EXPECT_EQ(last[0].work.WOdfile, "//depot/rel/g");
  EXPECT_EQ(last[0].moveFile, "//depot/rel/f");
  Error m;
  DmpInteg::FormatRow(last[0], 0, 9, &m);
  EXPECT_EQ(Messages(m), "//depot/rel/g#1 - integrate from //depot/main/f#3 (remapped from //depot/rel/f)\n");
  Error none;
  DmpInteg::FormatRow(last[1], 0, 9, &none);
  EXPECT_FALSE(none.Test());
}

}  // namespace

namespace {

// The base of a merge is the newest source revision the target already
// holds, however it got there, and it reaches the pending resolve even
// though the target was edited since.
TEST_F(IntegProc, TheBaseIsTheLastSourceRevisionTheTargetHolds) {
  // a: rel#1 branched from main#2.
  Branched("a", 2);
  // b: rel#1 from main#1, then main#2 copied over rel (#2).
  Branched("b", 1);
  Rev("//depot/main/b", 2, DmtActEdit);
  Rev("//depot/rel/b", 2, DmtActInteg);
  Record("//depot/rel/b", "//depot/main/b", 1, 2, 1, 2, DmtHowCopyFrom);
  // c: rel#1 from main#1, both edited, main#2 merged into rel#3.
  Branched("c", 1);
  Rev("//depot/main/c", 2, DmtActEdit);
  Rev("//depot/rel/c", 2, DmtActEdit);
  Rev("//depot/rel/c", 3, DmtActInteg);
  Record("//depot/rel/c", "//depot/main/c", 1, 2, 2, 3, DmtHowMergeFrom);
  // d: dev#1 branched from main#2 and rel#1 from dev#1: main and rel meet
  // only through dev.
  Revs("//depot/main/d", 2);
  Revs("//depot/dev/d", 1, DmtActBranch);
  Record("//depot/dev/d", "//depot/main/d", 0, 2, 0, 1, DmtHowBranchFrom);
  Revs("//depot/rel/d", 1, DmtActBranch);
  Record("//depot/rel/d", "//depot/dev/d", 0, 1, 0, 1, DmtHowBranchFrom);
  // e: rel and dev both branched from main#1; main#2 merged into dev#2,
  // and dev#2 into rel#2: rel holds main#2 only through dev.
  Branched("e", 1);
  Revs("//depot/dev/e", 1, DmtActBranch);
  Record("//depot/dev/e", "//depot/main/e", 0, 1, 0, 1, DmtHowBranchFrom);
  Rev("//depot/main/e", 2, DmtActEdit);
  Rev("//depot/dev/e", 2, DmtActInteg);
  Record("//depot/dev/e", "//depot/main/e", 1, 2, 1, 2, DmtHowMergeFrom);
  Rev("//depot/rel/e", 2, DmtActInteg);
  Record("//depot/rel/e", "//depot/dev/e", 1, 2, 1, 2, DmtHowMergeFrom);
  // f: rel#1 from main#1 and edited; rel#2 copied up over main (#2): the
  // merge back down starts from what was copied.
  Branched("f", 1);
  Rev("//depot/rel/f", 2, DmtActEdit);
  Rev("//depot/main/f", 2, DmtActInteg);
  Record("//depot/main/f", "//depot/rel/f", 1, 2, 1, 2, DmtHowCopyFrom);
  // Then each target is edited, and each source after it.
  struct Case {
    const char* name;
    int relHead;
    int mainHead;
    const char* base;  // for both history stages
    int baseRev;
  } cases[] = {
      {"a", 2, 3, "//depot/main/a", 2},
      {"b", 3, 3, "//depot/main/b", 2},
      {"c", 4, 3, "//depot/main/c", 2},
      {"d", 2, 3, "//depot/main/d", 2},
      {"e", 3, 3, "//depot/main/e", 2},
      {"f", 3, 3, "//depot/main/f", 2},
  };
  for (const Case& c : cases) {
    Rev(("//depot/rel/" + std::string(c.name)).c_str(), c.relHead, DmtActEdit);
    Rev(("//depot/main/" + std::string(c.name)).c_str(), c.mainHead, DmtActEdit);
  }
  for (int engine3 : {0, 1}) {
    SCOPED_TRACE(engine3 ? "engine 3" : "engine 2");
    last.clear();
    DmpIntegArgs a;
    a.engine3 = engine3;
    Outcomes got = Run(a);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
      const Case& c = cases[i];
      const DmpIntegResult& r = last[i];
      SCOPED_TRACE(c.name);
      EXPECT_EQ(got[i], std::make_pair("//ws/rel/" + std::string(c.name), int(kIntegSyncOpen)));
      EXPECT_EQ(r.res.RSbfile, c.base);
      EXPECT_EQ(r.res.RSbrev, c.baseRev);
      // Only main's newest revision is left to merge.
      EXPECT_EQ(r.res.RSsfrev, c.mainHead - 1);
      EXPECT_EQ(r.res.RSefrev, c.mainHead);
      EXPECT_EQ(r.res.RSstate & 1, 1);
    }
  }
}

}  // namespace

namespace {

// A file the source moved arrives by copy as the same move in the target,
// unless the target already holds the new name: f moved to g, h to i,
// with the target holding f, h and i.
TEST_F(IntegProc, ACopyOfAMovedFileMovesTheTargetToo) {
  Branched("f", 1);
  Branched("h", 1);
  Branched("i", 1);
  Rev("//depot/main/f", 2, DmtActMoveDelete);
  Rev("//depot/main/g", 1, DmtActMoveAdd);
  Record("//depot/main/g", "//depot/main/f", 0, 1, 0, 1, DmtHowMoveFrom);
  Rev("//depot/main/h", 2, DmtActMoveDelete);
  Rev("//depot/main/i", 2, DmtActMoveAdd);
  Record("//depot/main/i", "//depot/main/h", 0, 1, 1, 2, DmtHowMoveFrom);
  for (const char* f : {"f", "h", "i"})
    Have((std::string("//ws/rel/") + f).c_str(), (std::string("//depot/rel/") + f).c_str(), 1);
  DmpIntegArgs a;
  a.isCopy = 1;
  Run(a);
  struct Want {
    int action;
    std::string movedFile;
  };
  std::map<std::string, Want> want = {
      {"//depot/rel/f", {DmtActMoveDelete, "//depot/rel/g"}},
      {"//depot/rel/g", {DmtActMoveAdd, "//depot/rel/f"}},
      {"//depot/rel/h", {DmtActDelete, ""}},
      {"//depot/rel/i", {DmtActInteg, ""}},
  };
  ASSERT_EQ(last.size(), want.size());
  for (const DmpIntegResult& r : last) {
    const std::string file = r.work.WOdfile.Text();
    ASSERT_TRUE(want.count(file)) << file;
    EXPECT_EQ(r.work.WOaction, want[file].action) << file;
    EXPECT_EQ(r.work.WOmfile.Text(), want[file].movedFile) << file;
    // Only the move's new half carries the move's own record.
    EXPECT_EQ(r.recordIndex >= 0, r.work.WOaction == DmtActMoveAdd) << file;
  }
}

// A preview of a whole depot: every row comes back with all its fields,
// in order, however many there are (far more than fit one block of the
// packed rows), and the delete the client must make first still leads.
TEST_F(IntegProc, ManyRowsComeBackWholeAndInOrder) {
  const std::string deep(180, 'd');
  const int kFiles = 1500;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back(deep + "/f" + std::to_string(10000 + i));
    Revs(("//depot/main/" + names.back()).c_str(), 1 + i % 3);
  }
  // zz: edited on main, deleted on rel, the client still has #1.
  Branched("zz", 1);
  Rev("//depot/main/zz", 2, DmtActEdit);
  Rev("//depot/rel/zz", 2, DmtActDelete);
  Have("//ws/rel/zz", "//depot/rel/zz", 1);

  DmpIntegArgs merge;
  merge.isMerge = 1;
  Outcomes merged = Run(merge);
  ASSERT_EQ(merged.size(), static_cast<size_t>(kFiles) + 1);
  EXPECT_EQ(merged[0], (std::pair<std::string, int>("//ws/rel/zz", kIntegDeleteHave)));
  for (int i = 0; i < kFiles; ++i)
    ASSERT_EQ(merged[static_cast<size_t>(i) + 1].first, "//ws/rel/" + names[static_cast<size_t>(i)]);

  last.clear();
  Outcomes got = Run(DmpIntegArgs());
  ASSERT_EQ(got.size(), static_cast<size_t>(kFiles) + 1);
  EXPECT_EQ(got.back().first, "//ws/rel/zz");
  for (int i = 0; i < kFiles; ++i) {
    const DmpIntegResult& r = last[static_cast<size_t>(i)];
    SCOPED_TRACE(names[static_cast<size_t>(i)]);
    EXPECT_EQ(r.outcome, kIntegDeliverNew);
    EXPECT_EQ(r.res.RStfile, ("//ws/rel/" + names[static_cast<size_t>(i)]).c_str());
    EXPECT_EQ(r.work.WOdfile, ("//depot/rel/" + names[static_cast<size_t>(i)]).c_str());
    EXPECT_EQ(r.work.WOaction, DmtActBranch);
    EXPECT_EQ(r.rev.REdfile, ("//depot/main/" + names[static_cast<size_t>(i)]).c_str());
    EXPECT_EQ(r.rev.RErev, 1 + i % 3);
    EXPECT_EQ(r.res.RSefrev, 1 + i % 3);
    if (HasFailure()) break;
  }
}

}  // namespace
