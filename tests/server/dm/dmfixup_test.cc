#include "server/dm/dmfixup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/debug.h"
#include "tests/server/dm/dmtest.h"

namespace {

class Fixup : public DmRootTest {
 protected:
  DbTables* T() { return dm.Tables(); }

  // Runs f with standard output captured; returns what it printed.
  template <class F>
  std::string Output(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }
  // The repair journal's records without headers, one per line.
  std::string Repairs() {
    std::string text = Contents(kDmFixJournal), out, line;
    std::istringstream in(text);
    while (std::getline(in, line))
      if (line.compare(0, 4, "@nx@") && line.compare(0, 4, "@ex@")) out += line + "\n";
    return out;
  }

  DmContext dm{DmtTableList()};
};

const char* const kArgs[] = {"0", "1", "2"};

TEST_F(Fixup, WrongArgumentCountsGiveTheUsage) {
  struct {
    void (*fix)(DbTables*, int, const char* const*, Error*);
    int argc;
    const char* want;
  } cases[] = {
      {DmFixAuthTriggers, 1, "Usage: qxd -xf 18362 \"runcommand %args%\"\n"},
      {DmFixAuthTriggers, 3, "Usage: qxd -xf 18362 \"runcommand %args%\"\n"},
      {DmFixClientSlashes, 2, "Usage: qxd -xf 12904\n"},
      {DmFixLazyCopies, 2, "Usage: qxd -xf 4164\n"},
      {DmFixReverseIntegs, 1, "Usage: qxd -xf 3104 startChange\n"},
  };
  for (const auto& c : cases) {
    Error e;
    c.fix(T(), c.argc, kArgs, &e);
    EXPECT_EQ(Messages(e), c.want);
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
  }
  Error e;
  const char* bad[] = {"3104", "x12"};
  DmFixReverseIntegs(T(), 2, bad, &e);
  EXPECT_EQ(Messages(e), "Invalid changelist number 'x12'.\n");
}

TEST_F(Fixup, AuthTriggersOfEachTypeGetTheNewCommand) {
  struct {
    int seq;
    const char* path;
    int type;
  } rows[] = {{0, "auth", 8}, {1, "auth", 8}, {2, "auth", 17}, {3, "//depot/...", 8}};
  for (const auto& r : rows) {
    DmrTrigger t;
    t.TRseq = r.seq;
    t.TRname = "t";
    t.TRdfile = r.path;
    t.TRtrigger = r.type;
    t.TRaction = "old";
    PutRow(T(), kDmtTabTrigger, t);
  }
  const char* argv[] = {"18362", "newcheck %user%"};
  Error e;
  std::string out = Output([&] { DmFixAuthTriggers(T(), 2, argv, &e); });
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(out,
            "External authentication trigger replaced successfully.\n"
            "External authentication trigger replaced successfully.\n");
  std::string actions;
  for (const DmrTrigger& t : AllRows<DmrTrigger>(T(), kDmtTabTrigger))
    actions += std::string(t.TRaction.Text()) + ";";
  // Only the first of each type; type 9 has none; other paths stay.
  EXPECT_EQ(actions, "newcheck %user%;old;newcheck %user%;old;");
}

TEST_F(Fixup, ClientNamesWithSlashesAreRenamedWithTheirRows) {
  for (const char* name : {"a/b", "c"}) {
    DmrDomain d;
    d.DOname = name;
    d.DOtype = 'c';
    PutRow(T(), kDmtTabDomain, d);
    DmrView v;
    v.VIname = name;
    v.VIdfile = "//depot/...";
    v.VIvfile = (std::string("//") + name + "/...").c_str();
    PutRow(T(), kDmtTabView, v);
    DmrHave h;
    h.HAcfile = (std::string("//") + name + "/f").c_str();
    h.HAdfile = "//depot/f";
    h.HArev = 1;
    PutRow(T(), kDmtTabHave, h);
    DmrWorking w;
    w.WOcfile = (std::string("//") + name + "/g").c_str();
    w.WOdfile = "//depot/g";
    w.WOclient = name;
    PutRow(T(), kDmtTabWorking, w);
    DmrChange c;
    c.CHchange = name[0] == 'a' ? 5 : 6;
    c.CHclient = name;
    PutRow(T(), kDmtTabChangex, c);
  }
  const char* argv[] = {"12904"};
  Error e;
  std::string out = Output([&] { DmFixClientSlashes(T(), 1, argv, &e); });
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(out, "Replacing a/b with a_b\n");

  std::string s;
  for (const DmrDomain& d : AllRows<DmrDomain>(T(), kDmtTabDomain)) s += d.DOname.Text() + std::string(" ");
  EXPECT_EQ(s, "a_b c ");
  s.clear();
  for (const DmrView& v : AllRows<DmrView>(T(), kDmtTabView))
    s += std::string(v.VIname.Text()) + ":" + v.VIvfile.Text() + " ";
  EXPECT_EQ(s, "a_b://a_b/... c://c/... ");
  s.clear();
  for (const DmrHave& h : AllRows<DmrHave>(T(), kDmtTabHave)) s += h.HAcfile.Text() + std::string(" ");
  EXPECT_EQ(s, "//a_b/f //c/f ");
  s.clear();
  for (const DmrWorking& w : AllRows<DmrWorking>(T(), kDmtTabWorking))
    s += std::string(w.WOcfile.Text()) + ":" + w.WOclient.Text() + " ";
  EXPECT_EQ(s, "//a_b/g:a_b //c/g:c ");
  s.clear();
  for (const DmrChange& c : AllRows<DmrChange>(T(), kDmtTabChangex))
    s += std::to_string(c.CHchange) + ":" + c.CHclient.Text() + " ";
  EXPECT_EQ(s, "6:c 5:a_b ");  // changes newest first
}

TEST_F(Fixup, LazyCopiesTakeTheirSourcesArchive) {
  auto rev = [&](const char* file, int n, int lazy, int action, const char* afile) {
    DmrRev r;
    r.REdfile = file;
    r.RErev = n;
    r.REalazy = lazy;
    r.REaction = static_cast<unsigned char>(action);
    r.REafile = afile;
    r.REarev = "1.1";
    PutRow(T(), kDmtTabRev, r);
  };
  rev("//d/src", 1, 0, DmtActAdd, "//d/src");
  rev("//d/lazy", 1, 1, DmtActBranch, "//d/wrong");
  rev("//d/copied", 1, 0, DmtActBranch, "//d/copied");
  rev("//d/same", 1, 1, DmtActBranch, "//d/src");
  auto integ = [&](const char* to, const char* from, int how) {
    DmrInteged i;
    i.INtfile = to;
    i.INffile = from;
    i.INefrev = 1;
    i.INetrev = 1;
    i.INhow = static_cast<unsigned char>(how);
    i.INchange = 3;
    PutRow(T(), kDmtTabInteged, i);
  };
  for (const char* to : {"//d/lazy", "//d/copied", "//d/same", "//d/missing"})
    integ(to, "//d/src", DmtHowCopyFrom);
  integ("//d/lazy", "//d/gone", DmtHowCopyFrom);
  integ("//d/lazy", "//d/other", DmtHowMergeFrom);  // not a copy: never looked at

  const char* argv[] = {"4164"};
  Error e;
  std::string out = Output([&] { DmFixLazyCopies(T(), 1, argv, &e); });
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(out,
            "Updated 1 revision records affected by bug 4164.\n"
            "Ignored 1 pre-2000.1 not-so-lazy copies.\n");
  for (const DmrRev& r : AllRows<DmrRev>(T(), kDmtTabRev)) {
    if (r.REdfile == "//d/lazy") {
      EXPECT_EQ(r.REafile, "//d/src");
      EXPECT_EQ(r.REalazy, 1);
    }
    if (r.REdfile == "//d/copied") {
      EXPECT_EQ(r.REafile, "//d/copied");
    }
  }
}

TEST_F(Fixup, ReverseIntegrationRowsGetTheMirrorHow) {
  struct {
    const char* to;
    const char* from;
    int how;
    int change;
    int wantHow;
  } rows[] = {
      // merge from (0) whose reverse wrongly says branch into (3)
      {"//d/b", "//d/a", 0, 10, 0},
      {"//d/a", "//d/b", 3, 10, 1},
      // already consistent: copy from (4) and copy into (5)
      {"//d/c", "//d/a", 4, 11, 4},
      {"//d/a", "//d/c", 5, 11, 5},
      // below the starting change: left alone
      {"//d/e", "//d/a", 2, 2, 2},
      {"//d/a", "//d/e", 1, 2, 1},
  };
  for (const auto& r : rows) {
    DmrInteged i;
    i.INtfile = r.to;
    i.INffile = r.from;
    i.INefrev = 1;
    i.INetrev = 1;
    i.INhow = static_cast<unsigned char>(r.how);
    i.INchange = r.change;
    PutRow(T(), kDmtTabInteged, i);
  }
  const char* argv[] = {"3104", "5"};
  Error e;
  std::string out = Output([&] { DmFixReverseIntegs(T(), 2, argv, &e); });
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(out, "Updated 1 integration records affected by bug 3104.\n");
  for (const DmrInteged& i : AllRows<DmrInteged>(T(), kDmtTabInteged))
    for (const auto& r : rows)
      if (i.INtfile == r.to && i.INffile == r.from) {
        EXPECT_EQ(i.INhow, r.wantHow) << r.to << r.from;
      }

  const char* later[] = {"3104", "99"};
  out = Output([&] { DmFixReverseIntegs(T(), 2, later, &e); });
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(out, "Updated 0 integration records affected by bug 3104.\n");
}

TEST_F(Fixup, LockRowsFollowTheOpenedFiles) {
  DmrWorking w;
  w.WOcfile = "//ws/a";
  w.WOdfile = "//d/a";
  w.WOclient = "ws";
  w.WOuser = "ann";
  w.WOislocked = 1;
  PutRow(T(), kDmtTabWorking, w);
  w.WOcfile = "//ws/b";
  w.WOdfile = "//d/b";
  PutRow(T(), kDmtTabWorking, w);
  DmrLocks l;
  l.LOdfile = "//d/b";
  l.LOclient = "ws";
  PutRow(T(), kDmtTabLocks, l);
  l.LOdfile = "//d/stale";
  PutRow(T(), kDmtTabLocks, l);

  Error e;
  std::string out = Output([&] { DmFixLockRows(T(), 1, kArgs, &e); });
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(out, "Deleted 1 extra and synthesized 1 missing lock records.\n");
  std::string s;
  for (const DmrLocks& r : AllRows<DmrLocks>(T(), kDmtTabLocks))
    s += std::string(r.LOdfile.Text()) + ":" + r.LOuser.Text() + " ";
  EXPECT_EQ(s, "//d/a:ann //d/b: ");
}

TEST_F(Fixup, TinyDumpsToStandardOutputAndRestoresFromAFile) {
  // Values are octets, journalled as a length and hexadecimal ("v1").
  const std::string rows = "@pv@ 0 @tiny.db@ @k1@ 2 7631 \n@pv@ 0 @tiny.db@ @k2@ 2 7632 \n";
  std::ofstream("tiny.jnl") << rows;
  const char* restore[] = {"857", "tiny.jnl"};
  Error e;
  std::string out = Output([&] { DmFixTinyDump(2, restore, &e); });
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(out, "Recovering from tiny.jnl...\n");
  out = Output([&] { DmFixTinyDump(1, restore, &e); });
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_NE(out.find(rows), std::string::npos) << out;
  EXPECT_EQ(out.find("Recovering"), std::string::npos);
}

class Check : public Fixup {
 protected:
  void Rev(const char* file, int n, int action, int change = 1) {
    DmrRev r;
    r.REdfile = file;
    r.RErev = n;
    r.REaction = static_cast<unsigned char>(action);
    r.REchange = change;
    PutRow(T(), kDmtTabRev, r);
  }
  int Run(std::vector<const char*> args, std::string* output = nullptr) {
    Error e;
    DmDepotTypeOf types = [](const StrPtr& p) {
      return !strncmp(p.Text(), "//spec/", 7) ? 2 : !strncmp(p.Text(), "//remote/", 9) ? 1 : 0;
    };
    int n = 0;
    std::string out = Output([&] {
      n = DmCheckTables(T(), types, nullptr, static_cast<int>(args.size()), args.data(), &e);
    });
    EXPECT_FALSE(e.Test()) << Messages(e);
    if (output) *output = out;
    return n;
  }
};

TEST_F(Check, HaveRowsOfRemoteAndSpecDepotsAreSkipped) {
  Rev("//depot/kept", 1, DmtActAdd);
  for (const char* f : {"//depot/kept", "//depot/gone", "//spec/user/ann", "//remote/x"}) {
    DmrHave h;
    h.HAcfile = (std::string("//ws/") + (f + 2)).c_str();
    h.HAdfile = f;
    h.HArev = 1;
    PutRow(T(), kDmtTabHave, h);
  }
  std::string out;
  EXPECT_EQ(Run({"db.have"}, &out), 1);
  EXPECT_EQ(out, "Check db.have/db.rev...\n");
  EXPECT_EQ(Repairs(), "@dv@ " + std::to_string(T()->Info(kDmtTabHave)->schema->Version()) +
                           " @db.have@ @//ws/depot/gone@ @//depot/gone@ 1 0 \n");
}

TEST_F(Check, HeadIndexesAreRepairedBothWays) {
  // A live head missing from db.revhx; a deleted head present in it.
  Rev("//d/live", 2, DmtActEdit);
  Rev("//d/live", 1, DmtActAdd);
  Rev("//d/dead", 2, DmtActDelete);
  DmrRev idx;
  idx.REdfile = "//d/dead";
  idx.RErev = 2;
  idx.REaction = DmtActDelete;
  PutRow(T(), kDmtTabRevhx, idx);
  // An index row of a file without revisions.
  idx.REdfile = "//d/none";
  PutRow(T(), kDmtTabRevhx, idx);

  EXPECT_EQ(Run({"db.rev", "db.revhx"}), 3);
  std::string r = Repairs();
  EXPECT_NE(r.find("@pv@ "), std::string::npos);
  EXPECT_NE(r.find("@db.revhx@ @//d/live@ 2 "), std::string::npos) << r;
  EXPECT_NE(r.find("@dv@ "), std::string::npos);
  EXPECT_NE(r.find("@db.revhx@ @//d/dead@ 2 "), std::string::npos) << r;
  EXPECT_NE(r.find("@db.revhx@ @//d/none@ 2 "), std::string::npos) << r;
  EXPECT_EQ(r.find("@//d/live@ 1 "), std::string::npos) << r;
}

TEST_F(Check, ChangeIndexesAndPendingChanges) {
  Rev("//d/a", 1, DmtActAdd, 4);
  Rev("//d/z", 1, DmtActAdd, 0);  // change 0 has no index row
  DmrRevCx stale;
  stale.RXchange = 9;
  stale.RXdfile = "//d/q";
  stale.RXrev = 3;
  PutRow(T(), kDmtTabRevcx, stale);
  DmrChange pending;
  pending.CHchange = 7;
  pending.CHstatus = 0;
  PutRow(T(), kDmtTabChange, pending);
  DmrChange submitted = pending;
  submitted.CHchange = 8;
  submitted.CHstatus = 1;
  PutRow(T(), kDmtTabChange, submitted);
  PutRow(T(), kDmtTabChangex, submitted);

  EXPECT_EQ(Run({"db.rev", "db.revcx"}), 2);
  std::string r = Repairs();
  EXPECT_NE(r.find("@pv@ "), std::string::npos);
  EXPECT_NE(r.find("@db.revcx@ 4 @//d/a@ 1 "), std::string::npos) << r;
  EXPECT_NE(r.find("@db.revcx@ 9 @//d/q@ 3 "), std::string::npos) << r;
  EXPECT_EQ(r.find("//d/z"), std::string::npos) << r;

  EXPECT_EQ(Run({"db.change", "db.changex"}), 2);
  r = Repairs();
  EXPECT_NE(r.find("@pv@ "), std::string::npos);
  EXPECT_NE(r.find("@db.changex@ 7 "), std::string::npos) << r;
  EXPECT_NE(r.find("@dv@ "), std::string::npos);
  EXPECT_NE(r.find("@db.changex@ 8 "), std::string::npos) << r;
}

TEST_F(Check, EveryRowRunsWithoutArgumentsAndTheHeaderLeadsTheJournal) {
  Error e;
  DmDepotTypeOf local = [](const StrPtr&) { return 0; };
  DmCheckHeader h{9, StrBuf("/srv/root")};
  std::string out = Output([&] { DmCheckTables(T(), local, &h, 0, nullptr, &e); });
  EXPECT_FALSE(e.Test()) << Messages(e);
  int checks = 0;
  for (size_t at = 0; (at = out.find("Check ", at)) != std::string::npos; ++at) ++checks;
  EXPECT_EQ(checks, 13);
  std::string j = Contents(kDmFixJournal);
  EXPECT_EQ(j.find("@nx@ 2 "), 0u) << j;
  EXPECT_NE(j.find(" 9 3 0 0 0 @/srv/root@ @jnl.fix@"), std::string::npos) << j;
}

TEST_F(Check, Utf8OnlyInTextColumns) {
  Error e;
  EXPECT_EQ(DmCheckUtf8(T(), &e), 0);
  EXPECT_FALSE(e.Test()) << Messages(e);

  DmrTraits t;
  t.TTname = "bin";
  t.TTvalue = "\xff\xfe";
  PutRow(T(), kDmtTabTraits, t);
  EXPECT_EQ(DmCheckUtf8(T(), &e), 0) << "octets have no text form";
  EXPECT_FALSE(e.Test()) << Messages(e);

  for (const char* name : {"ann\xc3", "bob\xe9", "chl\xc3\xa9"}) {
    DmrUser u;
    u.USuser = name;
    u.USfullname = "\xff";  // a second bad column counts the row once
    if (name[0] == 'c') u.USfullname = "ok";
    PutRow(T(), kDmtTabUser, u);
  }
  std::string out = Output([&] { EXPECT_EQ(DmCheckUtf8(T(), &e), 1); });
  EXPECT_EQ(out, "Table db.user has 2 rows with invalid UTF8.\n");
  EXPECT_EQ(Messages(e),
            "Database has 1 tables with non-UTF8 text and can't be switched to Unicode mode.\n");
}

}  // namespace
