/*
 * Stores revision, integration and change rows, runs DmPipeIntegSources, DmPipeChanges4 and
 * DmPipeChanges3 over them and compares what comes out. Each test writes its rows first, then
 * builds a DbQuery and the pipe on it, and calls LockAll before the first Fetch. Small builders
 * fill just the fields the joins look at. FileRevs flattens a pipe's rows into one string, so
 * order and duplicates are checked together with content.
 */
#include "server/dm/dmpipechanges.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbpipefilter.h"
#include "server/dm/dmtables.h"
#include "server/db/dbvtype.h"
#include "tests/server/dm/dmtest.h"

namespace {

// The action defaults to 1, which the range test below treats as an edit, so that only rows
// standing for deletes have to name one.
DmrRev Rev(const char* file, int rev, int change, int action = 1) {
  DmrRev r;
  r.REdfile = file;
  r.RErev = rev;
  r.REchange = change;
  r.REaction = static_cast<unsigned char>(action);
  return r;
}

// The start of a range is exclusive and its end inclusive: sfrev 0 with efrev 1 covers source
// revision #1 alone.
DmrInteged Integ(const char* to, const char* from, int sfrev, int efrev, int strev, int etrev,
                 int how) {
  DmrInteged i;
  i.INtfile = to;
  i.INffile = from;
  i.INsfrev = sfrev;
  i.INefrev = efrev;
  i.INstrev = strev;
  i.INetrev = etrev;
  i.INhow = static_cast<unsigned char>(how);
  return i;
}

// "file#rev" of every row a pipe yields, space separated.
std::string FileRevs(DbPipe& p, const char* fileCol, const char* revCol) {
  // Built from the pipe's own layout and read by column name, so a projected row of three columns
  // works as well as a full revision row.
  TestRecord r(*p.layout);
  Error e;
  std::string out;
  while (p.Fetch(r.get(), &e)) {
    if (!out.empty()) out += " ";
    out += std::string(r.str(fileCol)->Text()) + "#" + std::to_string(r.i(revCol));
  }
  // The loop stops the same way for whatever reason Fetch returns zero, so the error is tested
  // here; the text gathered so far is still returned.
  EXPECT_FALSE(e.Test()) << Messages(e);
  return out;
}

using PipeChanges = DmRootTest;

// Traced from //c/f#1: the copy record leads to //b/f#1, whose branch record leads to //a/f#1,
// whose record leads back to //c/f#1, already in the result, so the walk ends there. //c/f#2 adds
// no source, since the records ending at #2 are an ignored one and one that points the other way.
// That is why the seed "second" yields just itself.
TEST_F(PipeChanges, IntegSourcesFollowOnlyFromRecordsEndingAtEachRevision) {
  DmContext dm(DmtTableList());
  DbTables* t = dm.Tables();
  for (const DmrRev& r : {Rev("//a/f", 2, 2), Rev("//a/f", 1, 1), Rev("//b/f", 1, 3),
                          Rev("//c/f", 2, 5), Rev("//c/f", 1, 4), Rev("//d/f", 1, 6), Rev("//e/f", 1, 7)})
    PutRow(t, kDmtTabRev, r);
  // The last argument decides whether a record is followed. Here 0, 2 and 4 lead from the target
  // to its source, 1, 3 and 5 are the opposite direction, and 6 is skipped.
  const DmrInteged integs[] = {
      Integ("//b/f", "//a/f", 0, 1, 0, 1, 2),  // branch from
      Integ("//a/f", "//b/f", 0, 1, 0, 1, 3),  // its "into" mirror
      Integ("//c/f", "//b/f", 0, 1, 0, 1, 4),  // copy from
      Integ("//b/f", "//c/f", 0, 1, 0, 1, 5),
      Integ("//c/f", "//a/f", 1, 2, 1, 2, 6),  // ignored: carries nothing
      Integ("//c/f", "//e/f", 0, 1, 1, 2, 1),  // merge into: the other way
      Integ("//c/f", "//d/f", 0, 1, 1, 3, 0),  // ends at #3, not at #2
      Integ("//a/f", "//c/f", 0, 1, 0, 1, 0),  // a cycle back to //c/f#1
  };
  for (const DmrInteged& i : integs) PutRow(t, kDmtTabInteged, i);

  struct Case {
    const char* projection;
    const char* seed;
    const char* want;
  } cases[] = {
      {nullptr, "both", "//a/f#1 //b/f#1 //c/f#2 //c/f#1"},
      {"REdfile,RErev,REchange", "both", "//a/f#1 //b/f#1 //c/f#2 //c/f#1"},
      {nullptr, "second", "//c/f#2"},
      {nullptr, "none", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.projection ? c.projection : "-") + " " + c.seed);
    // Nothing in the test frees this array: it goes to DbPipeArray along with a 1 and is not
    // touched again.
    DbArray* seed = new DbArray(t->Info(kDmtTabRev)->schema);
    std::string s = c.seed;
    DmrRev second = Rev("//c/f", 2, 5), first = Rev("//c/f", 1, 4);
    // The newer revision goes in first, matching the expected output, which lists the revisions of
    // one file newest first.
    if (s == "both" || s == "second") seed->Add(reinterpret_cast<const char*>(&second));
    if (s == "both") seed->Add(reinterpret_cast<const char*>(&first));
    DbQuery q(t);
    std::unique_ptr<DbPipe> p(DmPipeIntegSources(new DbPipeArray(seed, 1), &q, c.projection, nullptr));
    Error e;
    ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
    EXPECT_EQ(FileRevs(*p, "REdfile", "RErev"), c.want);
    // The projection names three columns, so the pipe's layout must shrink to three; the rows
    // compared above have to stay the same either way.
    if (c.projection) {
      EXPECT_EQ(p->layout->Count(), 3);
    }
  }
}

DmrChange Change(int number, const char* root) {
  DmrChange c;
  c.CHchange = number;
  c.CHroot = root;
  return c;
}

DmrRevCx Cx(int change, const char* file) {
  DmrRevCx x;
  x.RXchange = change;
  x.RXdfile = file;
  x.RXrev = 1;
  return x;
}

// Change 1 stays because one of its two files, //a/x/f, is mapped. Change 3 passes on its root but
// has only //a/y/f, and change 6 only a file under the excluded //a/x/z. Change 4 has a mapped
// file yet an empty root, and is dropped. Change 5 passes on both counts.
TEST_F(PipeChanges, Changes4KeepsChangesWhoseRootAndFilesMeetTheMapping) {
  DmContext dm(DmtTableList());
  DbTables* t = dm.Tables();
  for (const DmrChange& c : {Change(1, "//a/..."), Change(2, "//b/..."), Change(3, "//a/..."),
                             Change(4, ""), Change(5, "//a/x/*"), Change(6, "//a/...")})
    PutRow(t, kDmtTabChange, c);
  // Change 2's root excludes it before its files are looked at.
  for (const DmrRevCx& x : {Cx(1, "//a/y/f"), Cx(1, "//a/x/f"), Cx(2, "//a/x/g"), Cx(3, "//a/y/f"),
                            Cx(4, "//a/x/f"), Cx(5, "//a/x/h"), Cx(6, "//a/x/z/deep")})
    PutRow(t, kDmtTabRevcx, x);
  // The exclusion is inserted after the line it cuts into, because later lines of a mapping
  // override earlier ones.
  MapTable map;
  map.Insert(StrRef("//a/x/..."), StrRef("//a/x/..."));
  map.Insert(StrRef("//a/x/z/..."), StrRef("//a/x/z/..."), MapFlagUnmap);

  DbQuery q(t);
  DmPipeChanges4 p(new DbPipeDb(&q, kDmtTabChange), new DbPipeDb(&q, kDmtTabRevcx), &map);
  Error e;
  ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
  std::vector<int> got;
  // The row struct doubles as the fetch buffer, so its memory layout has to match the record the
  // pipe yields.
  DmrChange c;
  while (p.Fetch(reinterpret_cast<char*>(&c), &e)) got.push_back(c.CHchange);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Changes come newest first.
  EXPECT_EQ(got, (std::vector<int>{5, 1}));
}

// A layout of ranges of source revisions: the resolve row's columns and a
// file action.
struct RangeLayout {
  // The extra column takes its type from REaction, so an action can be stored in a range row just
  // as in a revision row. The array, the probe and the pipe are given the layout's address, so
  // this object has to outlive them.
  explicit RangeLayout(DbTables* t) {
    layout.CopyFields(*t->Info(kDmtTabResolve)->schema);
    layout.AddField("RSaction", t->Info(kDmtTabRev)->schema->Field("REaction")->type, 1);
  }
  DbRecord layout;
};

// The range 0 to 3 of //s/a gives #3, #2 and #1 but not the head, #4. The range of //s/b ends in a
// delete and its head #3 is a delete too, so #2 is lost with it. //s/c also ends in a delete, but
// its newest revision is an edit, so both revisions stay.
TEST_F(PipeChanges, Changes3KeepsRevisionsInsideRangesAndDropsRangesEndingInDeletes) {
  DmContext dm(DmtTableList());
  DbTables* t = dm.Tables();
  const int kDelete = 2;
  for (const DmrRev& r :
       {Rev("//s/a", 4, 1), Rev("//s/a", 3, 1), Rev("//s/a", 2, 1), Rev("//s/a", 1, 1),
        Rev("//s/b", 3, 1, kDelete), Rev("//s/b", 2, 1), Rev("//s/b", 1, 1),
        Rev("//s/c", 2, 1), Rev("//s/c", 1, 1), Rev("//s/d", 2, 1), Rev("//s/d", 1, 1)})
    PutRow(t, kDmtTabRev, r);

  // Declared before the probe and the pipe, so it is destroyed after them.
  RangeLayout rl(t);
  DbArray* ranges = new DbArray(&rl.layout);
  struct Range {
    const char* file;
    int sfrev, efrev, action;
  } rows[] = {
      {"//s/a", 0, 3, 1},        // an edit: every revision of the range
      {"//s/b", 1, 3, kDelete},  // ends deleted, and the file's head is deleted
      {"//s/c", 0, 2, kDelete},  // ends deleted, but the head lives
      {"//s/d", 0, 2, 1},        // judged on its own after //s/b
  };
  for (const Range& r : rows) {
    TestRecord rec(rl.layout);
    rec.set("RSffile", r.file);
    rec.set("RStfile", "//t/x");
    *reinterpret_cast<int*>(rec.at("RSsfrev")) = r.sfrev;
    *reinterpret_cast<int*>(rec.at("RSefrev")) = r.efrev;
    *reinterpret_cast<unsigned char*>(rec.at("RSaction")) = static_cast<unsigned char>(r.action);
    ranges->Add(rec.get());
  }

  DbQuery q(t);
  // The probe yields the newest revision of the source file.
  std::unique_ptr<DbPipe> probe(new DbPipeProbe(&rl.layout, new DbPipeDb(&q, kDmtTabRev), "RSffile/REdfile"));
  // The probe stays owned by the test and is declared before the pipe, so it outlives it. Both use
  // the same join, pairing a range's source file with the file of a revision row.
  DmPipeChanges3 p(new DbPipeArray(ranges, 1), new DbPipeDb(&q, kDmtTabRev), probe.get(),
                   "RSffile/REdfile");
  Error e;
  ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
  EXPECT_EQ(FileRevs(p, "REdfile", "RErev"), "//s/a#3 //s/a#2 //s/a#1 //s/c#2 //s/c#1 //s/d#2 //s/d#1");
}

}  // namespace
