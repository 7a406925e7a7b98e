#include "server/dm/dmspecdepot.h"

#include <gtest/gtest.h>

#include <string>

#include "server/db/dbspectypes.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "tests/server/dm/dmtest.h"

namespace {

TEST(DbSpecTypes, CommandWorkNamesAndTheDefaultJobDescription) {
  EXPECT_EQ(DbJobDescDefaultNl().Length(), 25);
  EXPECT_EQ(DbJobDescDefault(), "<enter description here>");
  EXPECT_EQ(DbResolveDataName().Length(), 11);
}

// The table and type letter under which the spec depot update lists each
// kind of spec (the admin command's list, tested with it).
struct Kind {
  int table;
  char letter;
};
const Kind kClient{kDmtTabDomain, 'c'}, kLabel{kDmtTabDomain, 'l'}, kBranch{kDmtTabDomain, 'b'},
    kTypemap{kDmtTabDomain, 't'}, kGroup{kDmtTabGroup, 'g'}, kUser{kDmtTabUser, 'u'},
    kJob{kDmtTabJob, 'j'}, kServer{kDmtTabServer, 'S'}, kProtect{kDmtTabProtect, 'p'},
    kTriggers{kDmtTabTrigger, 'T'}, kJobspec{kDmtTabBodtext, 'e'};

class SpecScan : public DmRootTest {
 protected:
  void SetUp() override {
    DmRootTest::SetUp();
    depot.DPname = "spec";
    depot.DPtype = 2;
  }
  void Archived(const char* path) {
    DmrRev r;
    r.REdfile = path;
    r.RErev = 1;
    PutRow(dm.Tables(), kDmtTabRevsx, r);
  }
  void Domain(const char* name, char type) {
    DmrDomain d;
    d.DOname = name;
    d.DOtype = static_cast<unsigned char>(type);
    PutRow(dm.Tables(), kDmtTabDomain, d);
  }
  // The names the scan of a type yields, each followed by a space.
  std::string Names(const Kind& k) {
    DmSpecDepotScan scan;
    Error e;
    scan.Start(&dm, nullptr, k.table, k.letter, &depot, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    std::string out;
    while (const StrPtr* n = scan.NextName()) out += std::string(n->Text()) + " ";
    EXPECT_EQ(scan.NextName(), nullptr);
    return out;
  }

  DmContext dm{DmtTableList()};
  DmrDepot depot;
};

TEST_F(SpecScan, ClientsWithoutARevisionAreFound) {
  Domain("ws1", 'c');
  Domain("ws2", 'c');
  Domain("rel", 'l');
  Archived("//spec/client/ws1");
  Archived("//spec/client/ws2");
  EXPECT_EQ(Names(kClient), "");
  Domain("ws3", 'c');
  EXPECT_EQ(Names(kClient), "ws3 ");
  EXPECT_EQ(Names(kLabel), "rel ");
}

TEST_F(SpecScan, ABranchAndAClientOfOneNameAreScannedUnderTheirOwnPaths) {
  Domain("x", 'b');
  Domain("x2", 'c');
  Archived("//spec/client/x");
  EXPECT_EQ(Names(kBranch), "x ");
  Archived("//spec/branch/x");
  EXPECT_EQ(Names(kBranch), "");
}

TEST_F(SpecScan, GroupMembersGiveOneEntryPerGroup) {
  for (const char* member : {"ann", "bob"}) {
    DmrGroup g;
    g.GRuser = member;
    g.GRgroup = "dev";
    PutRow(dm.Tables(), kDmtTabGroup, g);
  }
  DmrGroup qa;
  qa.GRuser = "carl";
  qa.GRgroup = "qa";
  PutRow(dm.Tables(), kDmtTabGroup, qa);
  EXPECT_EQ(Names(kGroup), "dev qa ");
  Archived("//spec/group/qa");
  EXPECT_EQ(Names(kGroup), "dev ");
}

TEST_F(SpecScan, WholeTableSpecsAndTheJobspec) {
  EXPECT_EQ(Names(kProtect), "");
  DmrProtect p;
  p.PRuser = "*";
  p.PRdfile = "//...";
  PutRow(dm.Tables(), kDmtTabProtect, p);
  EXPECT_EQ(Names(kProtect), " ");  // one empty name
  Archived("//spec/protect");
  EXPECT_EQ(Names(kProtect), "");

  EXPECT_EQ(Names(kJobspec), "");
  DmrBodText other;
  other.BTkey = "job000001";
  PutRow(dm.Tables(), kDmtTabBodtext, other);
  EXPECT_EQ(Names(kJobspec), "");
  DmrBodText spec;
  spec.BTkey = "job";
  PutRow(dm.Tables(), kDmtTabBodtext, spec);
  EXPECT_EQ(Names(kJobspec), "job ");
  Archived("//spec/spec/job");
  EXPECT_EQ(Names(kJobspec), "");
}

TEST_F(SpecScan, SpecPaths) {
  depot.DPextra = ".sfx";
  struct {
    Kind kind;
    const char* key;
    const char* want;
  } cases[] = {
      {kClient, "ws1", "//spec/client/ws1.sfx"},  {kClient, "/ws1", "//spec/client/ws1.sfx"},
      {kTypemap, "", "//spec/typemap.sfx"},       {kGroup, "dev", "//spec/group/dev.sfx"},
      {kUser, "ann", "//spec/user/ann.sfx"},      {kJob, "job1", "//spec/job/job1.sfx"},
      {kServer, "s1", "//spec/server/s1.sfx"},    {kTriggers, "", "//spec/triggers.sfx"},
      {kJobspec, "job", "//spec/spec/job.sfx"},   {kProtect, "//", "//spec/protect.sfx"},
  };
  for (const auto& c : cases) {
    DmSpecDepotScan scan;
    Error e;
    scan.Start(&dm, nullptr, c.kind.table, c.kind.letter, &depot, &e);
    StrBuf path;
    scan.SpecPath(path, StrRef(c.key));
    EXPECT_EQ(path, c.want) << c.kind.letter << " " << c.key;
    if (c.kind.letter == 'u') {
      scan.ReportCreated(StrRef(c.key), &e);
      EXPECT_EQ(Messages(e), "//spec/user/ann.sfx - created\n");
      EXPECT_EQ(e.GetSeverity(), E_INFO);
    }
  }
}

}  // namespace
