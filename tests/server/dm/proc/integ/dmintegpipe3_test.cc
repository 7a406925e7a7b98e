// The third-generation history stage: what the walks of its revision graph
// leave outstanding, moved targets, split debits, copies, and pending
// resolves (with the second-generation stage beside it where both serve).

#include "server/dm/proc/integ/dmintegpipe3.h"

#include <gtest/gtest.h>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbpipemap.h"
#include "server/dm/proc/integ/dmintegraph.h"
#include "support/debug.h"
#include "support/msgdm.h"
#include "support/tunable.h"
#include "tests/server/dm/proc/integ/integtest.h"

namespace {

class IntegPipe3 : public IntegTest {
 protected:
  std::vector<IntegOut> Integrate(const std::string& m, const std::string& b, Options o = Options(),
                                  std::string* empty = nullptr) {
    o.engine = Engine::Gen3;
    Error e;
    std::vector<IntegOut> rows = Run(m + "/...", b + "/...", o, &e, empty);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return rows;
  }
};

TEST_F(IntegPipe3, RevisionsTheTargetHoldsAreNotOfferedAgain) {
  struct Case {
    int how;
    int s;
    const char* left;
  } cases[] = {
      {DmtHowMergeFrom, 0, ""},
      {DmtHowCopyFrom, 0, ""},
      {DmtHowIgnored, 0, ""},
      {DmtHowIgnored, 2, "(0,2)"},  // only #3 was ignored
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string m = "//m" + std::to_string(n), b = "//b" + std::to_string(n++);
    SCOPED_TRACE(m);
    AddRev(b + "/f", DmtActAdd);
    for (int i = 0; i < 3; ++i) AddRev(m + "/f", i ? DmtActEdit : DmtActAdd);
    Integ(b + "/f", m + "/f", c.s, 3, c.how);
    std::string empty;
    std::vector<IntegOut> rows = Integrate(m, b, Options(), &empty);
    std::string got;
    for (const IntegOut& r : rows) got += r.Range();
    EXPECT_EQ(got, c.left);
    if (!*c.left) {
      EXPECT_EQ(empty, m + "/... - all revision(s) already integrated.");
    }
  }
}

TEST_F(IntegPipe3, ANewEditIsOutstandingWithTheLastSharedRevisionAsBase) {
  for (int i = 0; i < 3; ++i) AddRev("//m/f", i ? DmtActEdit : DmtActAdd);
  Integ("//b/f", "//m/f", 0, 3, DmtHowBranchFrom);
  AddRev("//m/f", DmtActEdit);
  AddRev("//b/f", DmtActEdit);
  std::vector<IntegOut> rows = Integrate("//m", "//b");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Range(), "(3,4)");
  EXPECT_EQ(rows[0].Base(), "//m/f#3");
  EXPECT_EQ(rows[0].baselessRev, 0);
}

TEST_F(IntegPipe3, OnlyRecordsUpToTheChangeLimitCount) {
  for (int i = 0; i < 3; ++i) AddRev("//m/f", i ? DmtActEdit : DmtActAdd);
  Integ("//b/f", "//m/f", 0, 3, DmtHowBranchFrom);
  int recorded = change;
  for (Engine engine : {Engine::Gen2, Engine::Gen3}) {
    Options o;
    o.engine = engine;
    Error e;
    o.changeLimit = recorded;
    EXPECT_TRUE(Run("//m/...", "//b/...", o, &e).empty());
    o.changeLimit = recorded - 1;
    std::vector<IntegOut> rows = Run("//m/...", "//b/...", o, &e);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Range(), "(0,3)");
    EXPECT_FALSE(e.Test()) << Messages(e);
  }
}

// A whole tree reads its targets' records in one forward pass: each file
// comes out as it does integrated alone, whatever other records lie
// between its pair's and the next file's, a move's records read between
// two files, or a change limit.
TEST_F(IntegPipe3, AWholeTreeFindsWhatEachFileFindsAlone) {
  auto Edits = [&](const std::string& f, int n) {
    for (int i = 0; i < n; ++i) AddRev(f, heads[f] ? DmtActEdit : DmtActAdd);
  };
  // a merged, nothing since; b edited since; c never merged; d deleted
  // since; e and f merged with many and a few records of other files
  // after the pair's; g merged, then its target moved to gz, then edited;
  // h merged at a late change; i's target holds records of another file
  // only.
  for (const char* f : {"a", "b", "d", "e", "f", "g", "h"}) {
    Edits(std::string("//m/") + f, 2);
    if (*f != 'h') Integ(std::string("//b/") + f, std::string("//m/") + f, 0, 2, DmtHowBranchFrom);
  }
  Edits("//m/b", 1);
  Edits("//m/c", 1);
  AddRev("//m/d", DmtActDelete);
  for (int k = 0; k < 8; ++k) {
    const std::string x = "//x/e" + std::to_string(k);
    Edits(x, 1);
    if (k < 2) Record("//b/f", x, 0, 1, 1, 1, DmtHowIgnored);
    Record("//b/e", x, 0, 1, 1, 1, DmtHowIgnored);
  }
  AddRev("//b/g", DmtActMoveDelete);
  AddRev("//b/gz", DmtActMoveAdd);
  Record("//b/gz", "//b/g", 0, 1, 0, 1, DmtHowMoveFrom);
  Edits("//m/g", 1);
  Edits("//m/i", 1);
  Edits("//x/i", 1);
  Integ("//b/i", "//x/i", 0, 1, DmtHowBranchFrom);
  const int beforeH = change;
  Integ("//b/h", "//m/h", 0, 2, DmtHowBranchFrom);

  auto Text = [](const std::vector<IntegOut>& rows) {
    std::string t;
    for (const IntegOut& r : rows)
      t += r.target + " " + r.source + r.Range() + " " + std::to_string(r.strev) + "," +
           std::to_string(r.etrev) + " " + r.Base() + " " + std::to_string(r.baselessRev) + " " +
           std::to_string(r.state) + "\n";
    return t;
  };
  struct Case {
    Engine engine;
    int changeLimit;
    const char* targets;
  } cases[] = {
      {Engine::Gen3, 0, "//b/b //b/c //b/d //b/gz //b/i "},
      {Engine::Gen3, beforeH, "//b/b //b/c //b/d //b/gz //b/h //b/i "},
      {Engine::Gen2, 0, "//b/b //b/c //b/d //b/g //b/i "},
      {Engine::Gen2, beforeH, "//b/b //b/c //b/d //b/g //b/h //b/i "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.engine)) + " limit " +
                 std::to_string(c.changeLimit));
    Options o;
    o.engine = c.engine;
    o.changeLimit = c.changeLimit;
    Error e;
    std::vector<IntegOut> tree = Run("//m/...", "//b/...", o, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    std::string targets, alone;
    for (const IntegOut& r : tree) targets += r.target + " ";
    EXPECT_EQ(targets, c.targets);
    for (const char* f : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) {
      alone += Text(Run(std::string("//m/") + f, std::string("//b/") + f, o, &e));
      ASSERT_FALSE(e.Test()) << Messages(e);
    }
    EXPECT_EQ(Text(tree), alone);
  }
}

// Gives up after a number of calls, as a caller past its limits does.
class Impatient : public DbKeepAlive {
 public:
  explicit Impatient(int calls) : left(calls) {}
  bool IsAlive(Opt, int, Error* e) override {
    if (--left > 0) return true;
    e->Set(MsgDm::MaxScanRows) << "1";
    return false;
  }

 private:
  int left;
};

TEST_F(IntegPipe3, AWalkStopsWhenTheCallerGivesUpAndTheRowIsKept) {
  for (int i = 0; i < 3; ++i) AddRev("//m/f", i ? DmtActEdit : DmtActAdd);
  Integ("//b/f", "//m/f", 0, 3, DmtHowBranchFrom);
  Impatient impatient(3);
  Options o;
  o.engine = Engine::Gen3;
  o.keepAlive = &impatient;
  Error e;
  std::vector<IntegOut> rows = Run("//m/...", "//b/...", o, &e);
  EXPECT_TRUE(e.Test());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Range(), "(0,3)");
}

TEST_F(IntegPipe3, EmptyAndBackwardRangesPassOrDrop) {
  DbArray* in = new DbArray(dm->Tables()->Info(kDmtTabResolve)->schema);
  struct Case {
    int s, e;
  } cases[] = {{0, 0}, {5, 5}, {6, 5}, {0, 2}};
  for (const Case& c : cases) {
    DmrResolve r;
    r.RStfile = "//c/f";
    r.RSffile = "//d/f";
    r.RSsfrev = c.s;
    r.RSefrev = c.e;
    in->Add(CRec(&r));
  }
  DmIntegPipe3 p(new DbPipeArray(in, 1), nullptr, nullptr, nullptr, nullptr, 1, 1, 0, 0, 0, 0, 0,
                 nullptr);
  Error e;
  DmrResolve row;
  std::string got;
  while (p.Fetch(Rec(&row), &e)) got += "(" + std::to_string(row.RSsfrev) + "," + std::to_string(row.RSefrev) + ")";
  EXPECT_FALSE(e.Test()) << Messages(e);
  // A range ending at 0 is never narrowed; an empty or backward one goes.
  EXPECT_EQ(got, "(0,0)(0,2)");
}

TEST_F(IntegPipe3, AMovedTargetGivesAMoveResolveBeforeTheRedirectedRow) {
  MovedTarget();

  Options o;
  o.engine = Engine::Gen3;
  Error e;
  std::vector<DebitOut> rows = RunDebit("//m/...", "//b/...", "//c/...", o, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  ASSERT_EQ(rows.size(), 2u);
  const IntegOut& move = rows[0].row;
  EXPECT_EQ(move.state, 256);
  EXPECT_EQ(move.target, "//b/g");
  EXPECT_EQ(move.source, "//b/f");
  EXPECT_EQ(move.base, "//b/f");
  EXPECT_EQ(rows[0].client, "//c/g");
  const IntegOut& content = rows[1].row;
  EXPECT_EQ(content.target, "//b/g");
  EXPECT_EQ(content.source, "//m/f");
  EXPECT_EQ(content.Range(), "(2,3)");
  EXPECT_EQ(content.Base(), "//m/f#2");
  EXPECT_EQ(rows[1].client, "//c/g");
  EXPECT_EQ(rows[1].movedFrom, "//b/f");

  // Without move following (-Ro) the old path is the target.
  o.resolveFlags = 8;
  rows = RunDebit("//m/...", "//b/...", "//c/...", o, &e);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].row.target, "//b/f");
  EXPECT_EQ(rows[0].row.state, 1);
}

TEST_F(IntegPipe3, SplitDebitsLeaveOutWhatWasCherryPicked) {
  for (int i = 0; i < 5; ++i) AddRev("//m/f", i ? DmtActEdit : DmtActAdd);
  Integ("//b/f", "//m/f", 0, 1, DmtHowBranchFrom);
  Integ("//b/f", "//m/f", 2, 3, DmtHowMergeFrom);  // #3 alone
  Options o;
  std::vector<IntegOut> whole = Integrate("//m", "//b", o);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].Range(), "(1,5)");
  o.resolveFlags = 1;
  std::vector<IntegOut> pieces = Integrate("//m", "//b", o);
  std::string got;
  for (const IntegOut& r : pieces) got += r.Range() + r.Base() + " ";
  EXPECT_EQ(got, "(1,2)//m/f#1 (3,5)//m/f#3 ");
}

TEST_F(IntegPipe3, PendingResolvesCreditTheClientFile) {
  for (int i = 0; i < 3; ++i) AddRev("//m/f", i ? DmtActEdit : DmtActAdd);
  AddRev("//b/f", DmtActAdd);
  // An integrate of //m/f#1,#3 into //c/f is waiting to be resolved.
  DmrResolve r;
  r.RStfile = "//c/f";
  r.RSffile = "//m/f";
  r.RSsfrev = 0;
  r.RSefrev = 3;
  r.RShow = DmtHowIgnored;
  r.RSstate = 1;
  r.RSbfile = "//m/f";
  PutRow(dm->Tables(), kDmtTabResolve, r);
  for (Engine engine : {Engine::Gen2, Engine::Gen3}) {
    Options o;
    o.engine = engine;
    Error e;
    std::string empty;
    EXPECT_TRUE(RunDebit("//m/...", "//b/...", "//c/...", o, &e, &empty).empty());
    EXPECT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(empty, "//m/... - all revision(s) already integrated in pending changelist.");
  }
}

// Under inetd standard output is the client's connection: every trace
// line must reach the debug output's own destination.
class IntegTrace : public IntegTest {
 protected:
  void TearDown() override {
    qxtunable.Set("dmc=0");
    IntegTest::TearDown();
  }
  static void Keep(void* lines, const StrPtr& line) {
    static_cast<std::string*>(lines)->append(line.Text(), line.Length());
  }
};

TEST_F(IntegTrace, TracesGoToTheDebugOutputNeverStandardOutput) {
  MovedTarget();

  std::string lines;
  QXDebugConfig config;
  config.SetHook(Keep, &lines);
  config.Install();
  qxtunable.Set("dmc=5");
  ::testing::internal::CaptureStdout();
  for (Engine engine : {Engine::Gen2, Engine::Gen3}) {
    Options o;
    o.engine = engine;
    Error e;
    EXPECT_FALSE(RunDebit("//m/...", "//b/...", "//c/...", o, &e).empty());
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  for (const char* want : {"start debit //b/f //m/f#1,#3\n", "base 0 found //m/f#2", "start //b/f //m/f#1,#3\n",
                           "=========== Target walk", "Found target ancestor //b/f#", "... found move to //b/g\n",
                           "end //b/g"})
    EXPECT_NE(lines.find(want), std::string::npos) << want;
}

class IntegCopyMode : public IntegTest {
 protected:
  // The head revision of every file, by file.
  DbPipe* Heads() {
    DbArray* a = new DbArray(dm->Tables()->Info(kDmtTabRev)->schema);
    std::vector<DmrRev> all = AllRows<DmrRev>(dm->Tables(), kDmtTabRev);
    for (size_t i = 0; i < all.size(); ++i)
      if (!i || all[i].REdfile != all[i - 1].REdfile) a->Add(CRec(&all[i]));
    return new DbPipeArray(a, 1);
  }

  // Copy of //m into //b through the copy stage (every pair, forced) and
  // the stage in copy mode; target:range of each row.
  std::string Copy(std::string* empty) {
    MapTable map;
    map.Insert(StrRef("//m/..."), StrRef("//b/..."));
    DbQuery q(dm->Tables());
    DbPipe* targets = new DbPipeMapCheck(Heads(), "REdfile", &map, RHS);
    DmIntegCopy* copy = new DmIntegCopy(Heads(), targets, &map, 1);
    DmIntegPipe3 p(copy, new DbPipeDb(&q, kDmtTabInteged), nullptr, &map, nullptr, 1, 1, 0, 0, 1, 0,
                   0, nullptr);
    p.SetCopyTarget(copy->CurrentTarget());
    Error e;
    EXPECT_TRUE(q.LockAll(&e));
    std::string got;
    DmpBranchOut row;
    while (p.Fetch(Rec(&row), &e)) got += std::string(row.res.RStfile.Text()) + Out(row).Range() + " ";
    EXPECT_FALSE(e.Test()) << Messages(e);
    if (got.empty()) *empty = EmptyText(&p, "");
    return got;
  }
};

TEST_F(IntegCopyMode, NothingOutstandingStillCopiesUnlessTheHeadIsTheSourceByAWholeLink) {
  // //b/f merged all of //m/f and then changed on its own: a copy is due.
  for (int i = 0; i < 3; ++i) AddRev("//m/f", i ? DmtActEdit : DmtActAdd);
  Integ("//b/f", "//m/f", 0, 3, DmtHowBranchFrom);
  AddRev("//b/f", DmtActEdit);
  std::string empty;
  EXPECT_EQ(Copy(&empty), "//b/f(2,3) ");

  // //b/f#3 is a copy of //m/f#3: nothing to do.
  Integ("//b/f", "//m/f", 0, 3, DmtHowCopyFrom);
  EXPECT_EQ(Copy(&empty), "");
  EXPECT_EQ(empty, "File(s) up-to-date.");
}

// A graph emptied for the next candidate hands out its old nodes: each
// must come back as a new one would, whatever the last candidate left on it.
TEST(IntegGraph, AnEmptiedGraphGivesNodesAsNew) {
  DmIntegGraph g;
  for (const char* name : {"//b/f", "//m/f"}) {
    DmIntegFile* f = g.FileOf(StrRef(name));
    f->weight = 3;
    f->loaded = 1;
    f->pendingRev = 4;
    for (int v = 1; v <= 4; ++v) {
      DmIntegRev* r = f->Rev(v);
      r->links.push_back(DmIntegLink{f, 0, v, kLinkContent});
      r->b = r->i = r->o = v;
      r->movedTo = r;
      r->cherryBound = r;
      r->cherryId = v;
      r->flags = kRevWhole | kRevLifeEnds;
      for (int& s : r->stamps) s = v;
    }
  }
  EXPECT_FALSE(g.PairLoaded(g.files[0].get(), g.files[1].get()));
  g.Reset();
  EXPECT_TRUE(g.files.empty());
  const DmIntegRev fresh;
  for (const char* name : {"//x/f", "//b/f", "//y/f"}) {
    SCOPED_TRACE(name);
    DmIntegFile* f = g.FileOf(StrRef(name));
    EXPECT_STREQ(f->name.Text(), name);
    EXPECT_EQ(f->Last(), 0);
    EXPECT_EQ(f->weight, 0);
    EXPECT_EQ(f->loaded, 0);
    EXPECT_EQ(f->pendingRev, 0);
    for (int v = 1; v <= 3; ++v) {
      const DmIntegRev* r = f->Rev(v);
      EXPECT_EQ(r->rev, v);
      EXPECT_EQ(r->file, f);
      EXPECT_TRUE(r->links.empty());
      EXPECT_EQ(r->b + r->i + r->o, 0);
      EXPECT_EQ(r->movedTo, nullptr);
      EXPECT_EQ(r->cherryBound, nullptr);
      EXPECT_EQ(r->cherryId, fresh.cherryId);
      EXPECT_EQ(r->flags, 0);
      for (int k = 0; k < kDmIntegStamps; ++k) EXPECT_EQ(r->stamps[k], fresh.stamps[k]) << k;
    }
  }
  EXPECT_EQ(g.files.size(), 3u);
  // The pairs read for the last candidate are unread for the next.
  EXPECT_FALSE(g.PairLoaded(g.files[1].get(), g.files[0].get()));
}

TEST(IntegGraph, RecordsBecomeLinksAndFlags) {
  DmIntegGraph g;
  DmIntegFile* t = g.FileOf(StrRef("//b/f"));
  struct Case {
    int how;
    int links;  // links on the target's revision #2
    int flags;  // its flags
  } cases[] = {
      {0, 1, 0},                  // merge from
      {4, 1, kRevWhole},          // copy from
      {10, 0, 0},                 // edit into links nothing
      {8, 1, kRevIntegrated | kRevLifeEnds | kRevDeleted},
  };
  for (const Case& c : cases) {
    DmIntegGraph h;
    DmIntegFile* f = h.FileOf(StrRef("//b/f"));
    DmrInteged r;
    r.INtfile = "//b/f";
    r.INffile = "//m/f";
    r.INsfrev = 1;
    r.INefrev = 3;
    r.INstrev = 1;
    r.INetrev = 2;
    r.INhow = static_cast<unsigned char>(c.how);
    h.Add(f, r, 0, 0);
    EXPECT_EQ(static_cast<int>(f->Rev(2)->links.size()), c.links) << c.how;
    EXPECT_EQ(f->Rev(2)->flags, c.flags) << c.how;
  }
  // A record with source end 0 adds nothing; with tweaks a copy is a merge.
  DmrInteged none;
  none.INffile = "//m/f";
  none.INetrev = 1;
  g.Add(t, none, 0, 0);
  EXPECT_EQ(t->Last(), 0);
  DmrInteged copy;
  copy.INffile = "//m/f";
  copy.INefrev = 3;
  copy.INstrev = 0;
  copy.INetrev = 1;
  copy.INhow = 4;
  g.Add(t, copy, 0, 1);
  EXPECT_EQ(t->Rev(1)->flags & kRevWhole, 0);
  ASSERT_EQ(t->Rev(1)->links.size(), 1u);
  EXPECT_EQ(t->Rev(1)->links[0].s, 0);
}

}  // namespace
