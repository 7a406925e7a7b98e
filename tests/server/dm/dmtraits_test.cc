/*
 * Exercises attribute sets, groups of db.traits rows under one lot number that several holders may
 * share. A row named "refs" in the set counts the holders. The first test drives PutTraits through
 * its operations, the second reads sets back with GetTraits, and the fixture tests change
 * attributes with SetRevTraits and look at how the holders' lot numbers move. New lots come from
 * the "traits" counter, which the writing tests set to 10, so a set allocated during a test has
 * lot 11. Results are read straight from the tables as one string.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/maptable.h"
#include "tests/server/dm/dmtest.h"

namespace {

DmrTraits Trait(int lot, const char* name, int type, const char* value) {
  DmrTraits t;
  t.TTtraitlot = lot;
  t.TTname = name;
  t.TTtype = type;
  t.TTvalue = value;
  return t;
}

// "lot:name=type:value" words of db.traits in key order.
std::string Traits(DmContext& dm) {
  std::string out;
  for (const DmrTraits& t : AllRows<DmrTraits>(dm.Tables(), kDmtTabTraits)) {
    if (!out.empty()) out += " ";
    out += std::to_string(t.TTtraitlot) + ":" + t.TTname.Text() + "=" + std::to_string(t.TTtype) +
           ":" + t.TTvalue.Text();
  }
  return out;
}

// The cases of a table share one server root: each starts from no traits.
void ClearTraits(DmContext& dm) {
  // AllRows returns a finished copy and has let go of its cursor, so deleting here does not
  // disturb the scan. Each delete runs under a query and lock set of its own.
  for (const DmrTraits& t : AllRows<DmrTraits>(dm.Tables(), kDmtTabTraits)) {
    DbQuery q(dm.Tables());
    DbTable* d = q.GetDb(kDmtTabTraits, 2);
    Error e;
    ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
    d->Del(reinterpret_cast<const char*>(&t), &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
}

// The counter holds the last lot handed out. Writing it again replaces the value an earlier case
// may have advanced.
void SetTraitsCounter(DmContext& dm, const char* value) {
  DmrCounters c;
  c.COname = "traits";
  c.COvalue = value;
  PutRow(dm.Tables(), kDmtTabCounters, c);
}

std::string Counter(DmContext& dm, const char* name) {
  for (const DmrCounters& c : AllRows<DmrCounters>(dm.Tables(), kDmtTabCounters))
    if (c.COname == name) return c.COvalue.Text();
  return "";
}

using TraitSets = DmRootTest;

// Modify and propagate allocate only when needed. Modifying a set with two holders leaves lot 7
// with a count of 1 and copies its rows to lot 11, also with a count of 1; a sole holder keeps lot
// 7. Propagating looks at type 2 rows: if all attributes have it the set is shared, if some do
// they are copied to a new lot, and if none do the lot becomes 0.
TEST_F(TraitSets, PutTraitsSharesReleasesPropagatesAndCopiesOnWrite) {
  // Trait set 3 belongs to another holder throughout and must never change.
  const std::vector<DmrTraits> bystander = {Trait(3, "a", 1, "x"), Trait(3, "refs", 0, "1")};
  // lotAfter is what the caller's lot variable holds afterwards. A release leaves it at 7 even
  // when the last holder goes and the rows are deleted.
  struct Case {
    const char* name;
    std::vector<DmrTraits> rows;
    int lot;
    int op;
    bool allocated;
    int lotAfter;
    const char* after;  // trait set 3 left out
  } cases[] = {
      {"share of none", {}, 0, DmContext::TraitsShare, false, 0, ""},
      {"release of none", {}, 0, DmContext::TraitsRelease, false, 0, ""},
      {"propagate of none", {}, 0, DmContext::TraitsPropagate, false, 0, ""},
      {"modify of none", {}, 0, DmContext::TraitsModify, true, 11, "11:refs=0:1"},
      {"share", {Trait(7, "a", 1, "x"), Trait(7, "refs", 0, "1")}, 7, DmContext::TraitsShare,
       false, 7, "7:a=1:x 7:refs=0:2"},
      {"modify of a sole holder",
       {Trait(7, "a", 1, "x"), Trait(7, "refs", 0, "1")}, 7, DmContext::TraitsModify, false, 7,
       "7:a=1:x 7:refs=0:1"},
      {"modify of a shared set",
       {Trait(7, "a", 1, "x"), Trait(7, "p", 2, "y"), Trait(7, "refs", 0, "2")}, 7,
       DmContext::TraitsModify, true, 11,
       "7:a=1:x 7:p=2:y 7:refs=0:1 11:a=1:x 11:p=2:y 11:refs=0:1"},
      {"release of a sole holder",
       {Trait(7, "a", 1, "x"), Trait(7, "p", 2, "y"), Trait(7, "refs", 0, "1")}, 7,
       DmContext::TraitsRelease, false, 7, ""},
      {"release of a shared set", {Trait(7, "a", 1, "x"), Trait(7, "refs", 0, "3")}, 7,
       DmContext::TraitsRelease, false, 7, "7:a=1:x 7:refs=0:2"},
      {"release without a count", {Trait(7, "a", 1, "x")}, 7, DmContext::TraitsRelease, false,
       7, "7:a=1:x"},
      {"propagate of propagating attributes",
       {Trait(7, "p", 2, "y"), Trait(7, "q", 2, "z"), Trait(7, "refs", 0, "1")}, 7,
       DmContext::TraitsPropagate, false, 7, "7:p=2:y 7:q=2:z 7:refs=0:2"},
      {"propagate of mixed attributes",
       {Trait(7, "a", 1, "x"), Trait(7, "p", 2, "y"), Trait(7, "refs", 0, "1")}, 7,
       DmContext::TraitsPropagate, true, 11,
       "7:a=1:x 7:p=2:y 7:refs=0:1 11:p=2:y 11:refs=0:1"},
      {"propagate of plain attributes", {Trait(7, "a", 1, "x"), Trait(7, "refs", 0, "2")}, 7,
       DmContext::TraitsPropagate, false, 0, "7:a=1:x 7:refs=0:2"},
      {"damaged count", {Trait(7, "a", 1, "x"), Trait(7, "refs", 0, "-4")}, 7,
       DmContext::TraitsModify, false, 7, "7:a=1:x 7:refs=0:-4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DmContext dm(DmtTableList());
    ClearTraits(dm);
    SetTraitsCounter(dm, "10");
    for (const DmrTraits& t : bystander) PutRow(dm.Tables(), kDmtTabTraits, t);
    for (const DmrTraits& t : c.rows) PutRow(dm.Tables(), kDmtTabTraits, t);
    // PutTraits may replace the lot through the pointer, so it works on a copy of the table's
    // value.
    int lot = c.lot;
    Error e;
    int result = dm.PutTraits(&lot, c.op, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(result != 0, c.allocated);
    EXPECT_EQ(lot, c.lotAfter);
    std::string all = Traits(dm);
    // Lots sort as numbers, so the untouched set 3 comes before 7 and 11 in the listing.
    std::string expected = "3:a=1:x 3:refs=0:1";
    if (*c.after) expected += std::string(" ") + c.after;
    EXPECT_EQ(all, expected);
    // The counter must move exactly when a lot was allocated; a case that merely shares or
    // releases may not use up a number.
    EXPECT_EQ(Counter(dm, "traits"), c.allocated ? "11" : "10");
  }
}

// The name map filters only if it has at least one including line. A map of exclusions alone is
// ignored, so "b" still comes back, whereas "*" followed by an exclusion of "refs" drops that row.
// Lots 6 and 8 are neighbours that a scan running too far would pick up.
TEST_F(TraitSets, GetTraitsFiltersByNamesWhenAnyLineSelects) {
  DmContext dm(DmtTableList());
  for (const DmrTraits& t : {Trait(6, "z", 1, "0"), Trait(7, "a", 1, "x"), Trait(7, "b", 2, "y"),
                             Trait(7, "refs", 0, "1"), Trait(8, "a", 1, "w")})
    PutRow(dm.Tables(), kDmtTabTraits, t);
  MapTable onlyA;
  onlyA.Insert(StrRef("a"), StrRef("a"));
  MapTable exclusionsOnly;
  exclusionsOnly.Insert(StrRef("b"), StrRef("b"), MapFlagUnmap);
  MapTable wild;
  wild.Insert(StrRef("*"), StrRef("*"));
  wild.Insert(StrRef("refs"), StrRef("refs"), MapFlagUnmap);
  struct Case {
    int lot;
    MapTable* names;
    const char* expected;
  } cases[] = {
      {7, nullptr, "a b refs"},
      {7, &onlyA, "a"},
      {7, &exclusionsOnly, "a b refs"},
      {7, &wild, "a b"},
      {0, nullptr, ""},
      {9, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lot) + " " + c.expected);
    DbArray rows(dm.Tables()->Info(kDmtTabTraits)->schema);
    // A leftover row shows that GetTraits empties the array before filling it, even for lot 0 and
    // for a lot that has no rows.
    DmrTraits stale = Trait(1, "stale", 1, "");
    rows.Add(reinterpret_cast<const char*>(&stale));
    Error e;
    dm.GetTraits(&c.lot, rows, c.names, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    std::string got;
    for (int i = 0; i < rows.Count(); ++i) {
      const DmrTraits& t = *reinterpret_cast<const DmrTraits*>(rows.Get(i));
      EXPECT_EQ(t.TTtraitlot, c.lot);
      if (!got.empty()) got += " ";
      got += t.TTname.Text();
    }
    EXPECT_EQ(got, c.expected);
  }
}

// Sets up a submitted revision and an opened file that share lot 7, matching its count of 2, plus
// an opened file with lot 0. Whatever one holder changes must therefore leave the other on lot 7
// with its old attributes.
class SetRevTraits : public DmRootTest {
 protected:
  void SetUp() override {
    DmRootTest::SetUp();
    dm = new DmContext(DmtTableList());
    SetTraitsCounter(*dm, "10");
    // Revision 2 (the head) and the opened file share trait set 7; the
    // opened file //ws/b has no attributes.
    DmrRev r;
    r.REdfile = "//depot/a";
    r.RErev = 2;
    r.REaction = DmtActEdit;
    r.REtraitlot = 7;
    PutRow(dm->Tables(), kDmtTabRev, r);
    // The head revision is stored a second time in this table, and both rows have to get the same
    // lot when attributes change.
    PutRow(dm->Tables(), kDmtTabRevhx, r);
    DmrWorking w;
    w.WOcfile = "//ws/a";
    w.WOdfile = "//depot/a";
    w.WOtraitlot = 7;
    PutRow(dm->Tables(), kDmtTabWorking, w);
    w.WOcfile = "//ws/b";
    w.WOdfile = "//depot/b";
    w.WOtraitlot = 0;
    PutRow(dm->Tables(), kDmtTabWorking, w);
    for (const DmrTraits& t : {Trait(7, "a", 1, "x"), Trait(7, "refs", 0, "2")})
      PutRow(dm->Tables(), kDmtTabTraits, t);
  }
  void TearDown() override {
    // The context goes first, while the server root its tables live in still exists.
    delete dm;
    DmRootTest::TearDown();
  }
  // The caller owns the returned array; the tests hold it in a unique_ptr.
  DbArray* Rows(std::vector<DmrTraits> rows) {
    DbArray* a = new DbArray(dm->Tables()->Info(kDmtTabTraits)->schema);
    for (const DmrTraits& t : rows) a->Add(reinterpret_cast<const char*>(&t));
    return a;
  }
  // Opened files are found by client path and revisions by depot path. The -1 for a missing row
  // stays distinct from 0, which means a row without attributes. The first match is enough because
  // the fixture stores one revision per file.
  int Lot(int table, const char* file) {
    if (table == kDmtTabWorking) {
      for (const DmrWorking& w : AllRows<DmrWorking>(dm->Tables(), table))
        if (w.WOcfile == file) return w.WOtraitlot;
    } else {
      for (const DmrRev& r : AllRows<DmrRev>(dm->Tables(), table))
        if (r.REdfile == file) return r.REtraitlot;
    }
    return -1;
  }

  DmContext* dm = nullptr;
};

// Lot 7 has two holders, so the change goes to a copy: lot 11 gets the old "a" and the new "b"
// with a count of 1, and lot 7 falls from 2 to 1.
TEST_F(SetRevTraits, ARevisionSharingItsSetGetsACopyAndItsHeadIndexFollows) {
  std::unique_ptr<DbArray> rows(Rows({Trait(7, "b", 2, "new")}));
  int rev = 2;
  Error e;
  EXPECT_EQ(dm->SetRevTraits(*rows, 0, 0, 0, StrRef("//depot/a"), &rev, &e), 1);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Traits(*dm), "7:a=1:x 7:refs=0:1 11:a=1:x 11:b=2:new 11:refs=0:1");
  EXPECT_EQ(Lot(kDmtTabRev, "//depot/a"), 11);
  EXPECT_EQ(Lot(kDmtTabRevhx, "//depot/a"), 11);
  // The other holder stays where it was and does not see "b".
  EXPECT_EQ(Lot(kDmtTabWorking, "//ws/a"), 7);
}

TEST_F(SetRevTraits, AnOpenedFileWithoutAttributesGetsANewSet) {
  std::unique_ptr<DbArray> rows(Rows({Trait(0, "c", 1, "v")}));
  Error e;
  // The 1 after the rows picks opened files, named by client path, and no revision number is
  // passed. The row was built with lot 0 but is stored under the new lot 11.
  EXPECT_EQ(dm->SetRevTraits(*rows, 1, 0, 0, StrRef("//ws/b"), nullptr, &e), 1);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Lot(kDmtTabWorking, "//ws/b"), 11);
  EXPECT_EQ(Traits(*dm), "7:a=1:x 7:refs=0:2 11:c=1:v 11:refs=0:1");
}

// The first 1 in the later arguments asks for deletion when it stands third. One unknown name is
// enough to refuse the whole request: the result is 0 with no error, and "a" is kept although it
// exists.
TEST_F(SetRevTraits, DeletesAreRefusedWholeWhenOneAttributeIsMissing) {
  std::unique_ptr<DbArray> rows(Rows({Trait(7, "a", 1, ""), Trait(7, "nope", 1, "")}));
  int rev = 2;
  Error e;
  EXPECT_EQ(dm->SetRevTraits(*rows, 0, 1, 0, StrRef("//depot/a"), &rev, &e), 0);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Traits(*dm), "7:a=1:x 7:refs=0:2");
  // The unchanged counter shows that the names are checked before a new lot is taken.
  EXPECT_EQ(Counter(*dm, "traits"), "10");

  // Deleting the existing one from the shared set leaves trait set 7 whole.
  rows.reset(Rows({Trait(7, "a", 1, "")}));
  // The opened file moves to lot 11, which is left with nothing but its count, while the revision
  // still has "a" through lot 7.
  EXPECT_EQ(dm->SetRevTraits(*rows, 1, 1, 0, StrRef("//ws/a"), nullptr, &e), 1);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Traits(*dm), "7:a=1:x 7:refs=0:1 11:refs=0:1");
  EXPECT_EQ(Lot(kDmtTabWorking, "//ws/a"), 11);
  EXPECT_EQ(Lot(kDmtTabRev, "//depot/a"), 7);
}

// Revision 1 does not exist in the fixture. The set is copied before the holder is looked up, so
// lot 7 has already lost a count and lot 11 exists when the lookup finds nothing. The caller
// learns of it from the return value 0, as no error is set.
TEST_F(SetRevTraits, AMissingHolderIsReportedAndTheNewSetStays) {
  std::unique_ptr<DbArray> rows(Rows({Trait(7, "b", 1, "v")}));
  int rev = 1;
  Error e;
  EXPECT_EQ(dm->SetRevTraits(*rows, 0, 0, 0, StrRef("//depot/a"), &rev, &e), 0);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Traits(*dm), "7:a=1:x 7:refs=0:1 11:a=1:x 11:b=1:v 11:refs=0:1");
  EXPECT_EQ(Lot(kDmtTabRev, "//depot/a"), 7);
}

}  // namespace
