#include "server/dm/dmspecdepot.h"

#include <gtest/gtest.h>

#include <string>

#include "server/db/dbspectypes.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "tests/server/dm/dmtest.h"

namespace {

TEST(DbSpecTypes, EachTypeNamesTheTableThatHoldsIt) {
  struct {
    const char* type;
    const char* table;
    char letter;
    int kind;
  } want[] = {
      {"client", "db.domain", 'c', 3},   {"label", "db.domain", 'l', 8},
      {"branch", "db.domain", 'b', 0},   {"depot", "db.domain", 'd', 5},
      {"typemap", "db.domain", 't', 16}, {"group", "db.group", 'g', 6},
      {"user", "db.user", 'u', 17},      {"job", "db.job", 'j', 7},
      {"stream", "db.domain", 's', 12},  {"server", "db.server", 'S', 11},
      {"protect", "db.protect", 'p', 10}, {"triggers", "db.trigger", 'T', 15},
      {"jobspec", "db.bodtext", 'e', 4},
  };
  int i = 0;
  for (const auto& w : want) {
    const DbSpecType& t = kDbSpecTypes[i++];
    ASSERT_NE(t.name, nullptr);
    EXPECT_STREQ(t.name, w.type);
    EXPECT_EQ(t.table, DbTableIndex(w.table)) << w.type;
    EXPECT_EQ(t.letter, w.letter) << w.type;
    EXPECT_EQ(t.specKind, w.kind) << w.type;
    EXPECT_EQ(DbFindSpecType(w.type), &t);
  }
  EXPECT_EQ(kDbSpecTypes[i].name, nullptr);
  EXPECT_EQ(DbFindSpecType("Client"), nullptr);
  EXPECT_EQ(DbJobDescDefaultNl().Length(), 25);
  EXPECT_EQ(DbJobDescDefault(), "<enter description here>");
  EXPECT_EQ(DbResolveDataName().Length(), 11);
}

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
  std::string Names(const char* type) {
    const DbSpecType* t = DbFindSpecType(type);
    DmSpecDepotScan scan;
    Error e;
    scan.Start(&dm, nullptr, t->table, t->letter, &depot, &e);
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
  EXPECT_EQ(Names("client"), "");
  Domain("ws3", 'c');
  EXPECT_EQ(Names("client"), "ws3 ");
  EXPECT_EQ(Names("label"), "rel ");
}

TEST_F(SpecScan, ABranchAndAClientOfOneNameAreScannedUnderTheirOwnPaths) {
  Domain("x", 'b');
  Domain("x2", 'c');
  Archived("//spec/client/x");
  EXPECT_EQ(Names("branch"), "x ");
  Archived("//spec/branch/x");
  EXPECT_EQ(Names("branch"), "");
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
  EXPECT_EQ(Names("group"), "dev qa ");
  Archived("//spec/group/qa");
  EXPECT_EQ(Names("group"), "dev ");
}

TEST_F(SpecScan, WholeTableSpecsAndTheJobspec) {
  EXPECT_EQ(Names("protect"), "");
  DmrProtect p;
  p.PRuser = "*";
  p.PRdfile = "//...";
  PutRow(dm.Tables(), kDmtTabProtect, p);
  EXPECT_EQ(Names("protect"), " ");  // one empty name
  Archived("//spec/protect");
  EXPECT_EQ(Names("protect"), "");

  EXPECT_EQ(Names("jobspec"), "");
  DmrBodText other;
  other.BTkey = "job000001";
  PutRow(dm.Tables(), kDmtTabBodtext, other);
  EXPECT_EQ(Names("jobspec"), "");
  DmrBodText spec;
  spec.BTkey = "job";
  PutRow(dm.Tables(), kDmtTabBodtext, spec);
  EXPECT_EQ(Names("jobspec"), "job ");
  Archived("//spec/spec/job");
  EXPECT_EQ(Names("jobspec"), "");
}

TEST_F(SpecScan, SpecPaths) {
  depot.DPextra = ".sfx";
  struct {
    const char* type;
    const char* key;
    const char* want;
  } cases[] = {
      {"client", "ws1", "//spec/client/ws1.sfx"},  {"client", "/ws1", "//spec/client/ws1.sfx"},
      {"typemap", "", "//spec/typemap.sfx"},       {"group", "dev", "//spec/group/dev.sfx"},
      {"user", "ann", "//spec/user/ann.sfx"},      {"job", "job1", "//spec/job/job1.sfx"},
      {"server", "s1", "//spec/server/s1.sfx"},    {"triggers", "", "//spec/triggers.sfx"},
      {"jobspec", "job", "//spec/spec/job.sfx"},   {"protect", "//", "//spec/protect.sfx"},
  };
  for (const auto& c : cases) {
    const DbSpecType* t = DbFindSpecType(c.type);
    DmSpecDepotScan scan;
    Error e;
    scan.Start(&dm, nullptr, t->table, t->letter, &depot, &e);
    StrBuf path;
    scan.SpecPath(path, StrRef(c.key));
    EXPECT_EQ(path, c.want) << c.type << " " << c.key;
    if (c.type[0] == 'u') {
      scan.ReportCreated(StrRef(c.key), &e);
      EXPECT_EQ(Messages(e), "//spec/user/ann.sfx - created\n");
      EXPECT_EQ(e.GetSeverity(), E_INFO);
    }
  }
}

}  // namespace
