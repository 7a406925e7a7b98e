#include "server/dm/dmspecdepotmgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "tests/server/dm/dmspectest.h"

namespace {

class DepotSpec : public SpecTest {
 protected:
  std::unique_ptr<DepotMgr> Mgr(int force = 0) {
    Error e;
    std::unique_ptr<DepotMgr> m(new DepotMgr(dm.get(), &caller, &text, force, &e));
    EXPECT_FALSE(e.Test()) << Messages(e);
    return m;
  }
  std::string Show(const char* name) {
    Error e;
    std::string f = FormOf(*Mgr(), name, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return f;
  }
  // Creates a depot from its new form with the lines replaced.
  std::string Create(const char* name,
                     const std::vector<std::pair<std::string, std::string>>& edits = {},
                     int force = 0) {
    std::string f = Show(name);
    for (const auto& ed : edits) f = Replace(f, ed.first, ed.second);
    return Submit(*Mgr(force), f);
  }
  // The messages; a delete that happened reports them as information.
  std::string Delete(const char* name, int force) {
    Error e;
    if (Mgr()->Delete(StrRef(name), force, &e)) {
      EXPECT_FALSE(e.Test()) << Messages(e);
    }
    return Messages(e);
  }
  std::vector<DmrDepot> Depots() { return AllRows<DmrDepot>(dm->Tables(), kDmtTabDepot); }
};

TEST_F(DepotSpec, ANewDepotIsLocalWithItsOwnMap) {
  std::string f = Show("lib");
  EXPECT_EQ(f.rfind("# A Vostrell Depot Specification.\n", 0), 0u) << f;
  for (const char* line : {"\nDepot:\tlib\n", "\nOwner:\tbob\n", "\nDescription:\n\tCreated by bob.\n",
                           "\nType:\tlocal\n", "\nAddress:\tlocal\n", "\nSuffix:\t.qxs\n",
                           "\nMap:\tlib/...\n"})
    EXPECT_NE(f.find(line), std::string::npos) << line << " in\n" << f;

  int ret;
  EXPECT_EQ(Submit(*Mgr(), f, &ret), "Depot lib saved.\n");
  EXPECT_EQ(ret, 1);
  std::vector<DmrDepot> d = Depots();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].DPtype, 0);
  EXPECT_EQ(std::string(d[0].DPmap.Text()), "lib/...");
  EXPECT_EQ(std::string(d[0].DPextra.Text()), "");

  // An existing local depot shows neither Address nor Suffix.
  f = Show("lib");
  EXPECT_EQ(f.find("\nAddress:\t"), std::string::npos) << f;
  EXPECT_EQ(f.find("\nSuffix:\t"), std::string::npos) << f;
  EXPECT_EQ(Submit(*Mgr(), f, &ret), "Depot lib not changed.\n");
  EXPECT_EQ(ret, 0);
}

TEST_F(DepotSpec, FormsAreChecked) {
  struct Case {
    const char* what;
    std::string from, to;
    const char* messages;
  } cases[] = {
      {"two wildcards", "\nMap:\tx/...\n", "\nMap:\tx/.../...\n",
       "Map entry 'x/.../...' must have only 1 wildcard which must be a trailing '/...' or '\\...'.\n"},
      {"a star", "\nMap:\tx/...\n", "\nMap:\tx/*\n",
       "Map entry 'x/*' must have only 1 wildcard which must be a trailing '/...' or '\\...'.\n"},
      {"an unknown type", "\nType:\tlocal\n", "\nType:\tcloud\n", "Invalid depot type 'cloud'.\n"},
      {"a SpecMap on a local depot", "\nMap:\tx/...\n", "\nMap:\tx/...\n\nSpecMap:\n\t//x/...\n",
       "SpecMap entries may only be added for a depot of type 'spec'.\n"},
      {"a remote depot keeps its address", "\nType:\tlocal\n\nAddress:\tlocal\n",
       "\nType:\tremote\n\nAddress:\tcentral:1666\n", "Depot x saved.\n"},
  };
  for (const Case& c : cases) {
    std::string m = Create("x", {{c.from, c.to}});
    EXPECT_NE(m.find(c.messages), std::string::npos) << c.what << ": " << m;
  }
  std::vector<DmrDepot> d = Depots();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(std::string(d[0].DPextra.Text()), "central:1666");
  EXPECT_NE(Show("x").find("\nAddress:\tcentral:1666\n"), std::string::npos);
}

TEST_F(DepotSpec, TypesChangeWithForceAndOneSpecDepotIsAllowed) {
  ASSERT_EQ(Create("lib"), "Depot lib saved.\n");
  std::string f = Replace(Show("lib"), "\nType:\tlocal\n", "\nType:\tstream\n");
  EXPECT_EQ(Submit(*Mgr(), f), "Depot type cannot be changed.\n");
  EXPECT_EQ(Submit(*Mgr(1), f, nullptr, 1), "Depot lib saved.\n");

  // The first spec depot is fine, with its SpecMap lines; a second is
  // refused even with -f.
  EXPECT_EQ(Create("spec", {{"\nType:\tlocal\n", "\nType:\tspec\n"},
                            {"\nMap:\tspec/...\n", "\nMap:\tspec/...\n\nSpecMap:\n\t//spec/...\n\t-//spec/job/...\n"}}),
            "Depot spec saved.\n");
  f = Show("spec");
  EXPECT_NE(f.find("\nSuffix:\t.qxs\n"), std::string::npos) << f;
  EXPECT_NE(f.find("\nSpecMap:\n\t//spec/...\n\t-//spec/job/...\n"), std::string::npos) << f;
  EXPECT_EQ(Submit(*Mgr(), f), "Depot spec not changed.\n");
  EXPECT_EQ(Create("spec2", {{"\nType:\tlocal\n", "\nType:\tspec\n"}}, 1),
            "There is already a spec depot called 'spec'.\n");

  // Its SpecMap lines go with it.
  EXPECT_EQ(Delete("spec", 0), "Depot spec deleted.\n");
  EXPECT_TRUE(AllRows<DmrView>(dm->Tables(), kDmtTabView).empty());
}

TEST_F(DepotSpec, ADepotInUseCannotBeDeleted) {
  ASSERT_EQ(Create("lib"), "Depot lib saved.\n");
  const char* inUse =
      "Depot lib isn't empty. To delete a depot, all file revisions must be removed and all "
      "lazy copy references from other depots must be severed. Use 'qx obliterate' or 'qx "
      "snap' to break file linkages from other depots, then clear this depot with 'qx "
      "obliterate', then retry the deletion.\n";
  for (int table : {kDmtTabRev, kDmtTabRevbx, kDmtTabRevsx, kDmtTabLocks}) {
    Error e;
    dm->ClearTable(kDmtTabRev, &e);
    dm->ClearTable(kDmtTabRevbx, &e);
    dm->ClearTable(kDmtTabRevsx, &e);
    dm->ClearTable(kDmtTabLocks, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    if (table == kDmtTabLocks) {
      DmrLocks l;
      l.LOdfile = "//lib/a.c";
      l.LOclient = "ws";
      PutRow(dm->Tables(), table, l);
    } else {
      DmrRev r;
      r.REdfile = "//lib/a.c";
      r.RErev = 1;
      PutRow(dm->Tables(), table, r);
    }
    // Another depot's rows do not count.
    DmrRev other;
    other.REdfile = "//libs/a.c";
    other.RErev = 1;
    PutRow(dm->Tables(), kDmtTabRev, other);
    EXPECT_EQ(Delete("lib", 1), inUse) << table;
  }
  Error e;
  dm->ClearTable(kDmtTabRev, &e);
  dm->ClearTable(kDmtTabLocks, &e);

  // Archive files left in the depot's directory need -f; an empty tree
  // of directories does not.
  ASSERT_EQ(mkdir("lib", 0777), 0);
  ASSERT_EQ(mkdir("lib/sub", 0777), 0);
  EXPECT_EQ(DepotMgr::ArchivesPresent(StrRef("lib/...")), 0);
  std::ofstream("lib/sub/a.c,v") << "x";
  EXPECT_EQ(Delete("lib", 0),
            "Depot lib isn't empty of archive contents; other depots may have branched or "
            "integrated from files in this depot; break those linkages with 'qx snap' or remove "
            "references from other depots with 'qx obliterate' first.\n");
  EXPECT_EQ(Delete("lib", 1), "Depot lib deleted.\n");
  EXPECT_TRUE(Depots().empty());
  EXPECT_EQ(Delete("lib", 1), "Depot 'lib' doesn't exist.\n");

  // A remote depot has no archives here.
  ASSERT_EQ(Create("far", {{"\nType:\tlocal\n", "\nType:\tremote\n"}, {"\nMap:\tfar/...\n", "\nMap:\tlib/...\n"}}),
            "Depot far saved.\n");
  EXPECT_EQ(Delete("far", 0), "Depot far deleted.\n");
}

TEST_F(DepotSpec, TheArchiveDirectoryTest) {
  ASSERT_EQ(mkdir("d", 0777), 0);
  std::ofstream("plain") << "x";
  struct Case {
    const char* map;
    int present;
  } cases[] = {{"missing/...", 0}, {"d/...", 0}, {"plain/...", 1}, {"d/*", 1}, {"/...", 1}};
  for (const Case& c : cases) EXPECT_EQ(DepotMgr::ArchivesPresent(StrRef(c.map)), c.present) << c.map;
}

}  // namespace
