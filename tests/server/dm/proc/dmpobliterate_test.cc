/*
 * Builds revisions, integration records and the rows that refer to them, obliterates a file
 * argument and checks what is left in the tables. Obliterate runs the sequence in order: select
 * through an admin mapper, remove the records, keep archives still in use, then read the rows
 * whose archive revision may be purged. The record counts and the purge list are separate results,
 * since a revision can lose its record while its archive stays. Tables are read back whole, so
 * expected lists depend on everything the test wrote earlier.
 */
#include "server/dm/proc/dmpobliterate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/dm/dmlimitrev.h"
#include "support/error.h"
#include "support/maptable.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

// The defaults are a real run on the plain argument. Tests that only report must clear doIt, since
// otherwise the records are gone for the next step.
struct Flags {
  int doIt = 1;
  int branched = 0;
  int archived = 0;
  int skipArchives = 0;
  int keepHave = 0;
  int bridge = 0;
  int restricted = 1;
};

struct Outcome {
  std::vector<std::string> purged;  // "dfile#rev afile arev" of each selected row
  std::string summary;
  DmpObliterateCounts n;
};

class DmpObliterateTest : public DmWorkspaceTest {
 protected:
  // A revision of file; its archive is its own ("1." and the change)
  // unless afile and arev name another file's, then as a lazy copy.
  void Rev(const char* file, int rev, int action, const char* afile = nullptr,
           const char* arev = nullptr) {
    DmrRev r;
    r.REdfile = file;
    r.RErev = rev;
    r.REaction = static_cast<unsigned char>(action);
    // The change counter runs across all files of a test, and the archive revision is made from
    // it. After three revisions of //depot/a with archives 1.1 to 1.3, //depot/b#1 is change 4, so
    // a test that inserts a revision earlier shifts the archive names expected later.
    r.REchange = ++change;
    r.REafile = afile ? afile : file;
    if (arev)
      r.REarev = arev;
    else
      r.REarev << "1." << change;
    // Naming the file itself as its archive does not make a lazy copy. Only another file's path
    // does, and then the archive map gets a line from this file to that one.
    const bool lazy = afile && strcmp(afile, file);
    r.REalazy = lazy ? 1 : 0;
    Error e;
    dm->SubmitRev(nullptr, nullptr, r, 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    if (lazy) {
      MapTable m;
      m.Insert(StrRef(file), StrRef(afile));
      dm->PutArchMap(m, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
    }
  }
  void Integ(const char* target, const char* source, int sfrev, int efrev, int strev, int etrev,
             int how) {
    DmrInteged r;
    r.INtfile = target;
    r.INffile = source;
    r.INsfrev = sfrev;
    r.INefrev = efrev;
    r.INstrev = strev;
    r.INetrev = etrev;
    r.INhow = static_cast<unsigned char>(how);
    Error e;
    dm->PutInteged(r, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    // Each integration is stored twice, once from either side. The reverse record takes the next
    // code, so a forward 2 is paired with 3 and a forward 0 with 1. Callers must therefore pass
    // the forward code.
    DmrInteged m;
    m.SetReverse(r);
    m.INhow = static_cast<unsigned char>(how + 1);
    dm->PutInteged(m, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  Outcome Obliterate(const char* arg, const Flags& f = Flags()) {
    Outcome out;
    Error e;
    DmFileMapper* fm = Mapper(arg, kDmAccessAdmin, kDmArgExact, "obliterate", mapper, &e);
    EXPECT_TRUE(fm) << Messages(e);
    if (!fm) return out;
    DmpObliterate proc(fm, f.branched, f.archived, f.skipArchives, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    proc.RemoveRecords(f.doIt, f.keepHave, f.branched, f.bridge, f.restricted, out.n, &e);
    // The summary arrives through the same Error as failures would, so it is kept as text and
    // compared by the test instead of being asserted clear.
    out.summary = Messages(e);
    if (f.doIt) {
      // KeepStillUsed comes after the records are removed and before the first Next, so that the
      // rows read below are those left after it. A report changes nothing and skips it.
      Error ke;
      proc.KeepStillUsed(&ke);
      EXPECT_FALSE(ke.Test()) << Messages(ke);
    }
    while (DmrRev* r = proc.Next())
      out.purged.push_back(std::string(r->REdfile.Text()) + "#" + std::to_string(r->RErev) + " " +
                           r->REafile.Text() + " " + r->REarev.Text());
    return out;
  }

  std::vector<std::string> Revs(int table = kDmtTabRev) {
    std::vector<std::string> out;
    for (const DmrRev& r : AllRows<DmrRev>(dm->Tables(), table))
      out.push_back(std::string(r.REdfile.Text()) + "#" + std::to_string(r.RErev));
    return out;
  }
  std::vector<std::string> Integs() {
    std::vector<std::string> out;
    for (const DmrInteged& r : AllRows<DmrInteged>(dm->Tables(), kDmtTabInteged))
      out.push_back(std::string(r.INtfile.Text()) + " " + std::to_string(r.INhow) + " " +
                    r.INffile.Text());
    return out;
  }
  using V = std::vector<std::string>;
};

// An archive revision goes only with its last user: a lazy copy through the
// archive map, or a shelf's copy that has no archive map line.
TEST_F(DmpObliterateTest, SharedArchiveGoesOnlyWithItsLastUser) {
  // The three revisions get archives 1.1, 1.2 and 1.3. The branch below holds on to 1.1 and the
  // shelf to 1.2, which leaves 1.3 as the one archive that can go with //depot/a.
  Rev("//depot/a", 1, DmtActAdd);
  Rev("//depot/a", 2, DmtActEdit);
  Rev("//depot/a", 3, DmtActEdit);
  Rev("//depot/b", 1, DmtActBranch, "//depot/a", "1.1");
  DmrRev shelved;
  shelved.REdfile = "//depot/s";
  shelved.RErev = 1;
  shelved.REchange = 20;
  shelved.REalazy = 1;
  shelved.REafile = "//depot/a";
  shelved.REarev = "1.2";
  PutRow(dm->Tables(), kDmtTabRevsh, shelved);

  Flags report;
  report.doIt = 0;
  Outcome o = Obliterate("//depot/a", report);
  EXPECT_EQ(o.purged, V{"//depot/a#3 //depot/a 1.3"});
  EXPECT_EQ(o.summary, "Would delete 3 revision record(s).\n");
  // A report leaves all four revisions in place, with the higher revisions of a file listed first.
  EXPECT_EQ(Revs(), (V{"//depot/a#3", "//depot/a#2", "//depot/a#1", "//depot/b#1"}));

  o = Obliterate("//depot/a");
  EXPECT_EQ(o.purged, V{"//depot/a#3 //depot/a 1.3"});
  EXPECT_EQ(o.summary, "Deleted 3 revision record(s).\n");
  EXPECT_EQ(Revs(), V{"//depot/b#1"});
  EXPECT_EQ(Revs(kDmtTabRevhx), V{"//depot/b#1"});
  // The index by change loses its rows too: four were written and the one of //depot/b#1 remains.
  EXPECT_EQ(AllRows<DmrRevCx>(dm->Tables(), kDmtTabRevcx).size(), 1u);

  // The branch was the last revision using //depot/a 1.1; the shelf still
  // keeps 1.2.
  o = Obliterate("//depot/b");
  EXPECT_EQ(o.purged, V{"//depot/b#1 //depot/a 1.1"});
  EXPECT_EQ(Revs(), V{});
  EXPECT_EQ(Revs(kDmtTabRevhx), V{});

  // The file has no records now. That is not an error: the summary says so and all counts are
  // zero.
  o = Obliterate("//depot/b");
  EXPECT_EQ(o.summary, "No records to delete.\n");
  EXPECT_FALSE(o.n.Any());
}

TEST_F(DmpObliterateTest, ContentlessAndBranchedRevisions) {
  // A delete never frees an archive revision, even its "own" one.
  Rev("//depot/d", 1, DmtActAdd);
  Rev("//depot/d", 2, DmtActDelete);
  Outcome o = Obliterate("//depot/d#2");
  EXPECT_EQ(o.purged, V{});
  EXPECT_EQ(Revs(), V{"//depot/d#1"});
  // Live heads are in Revhx and deleted ones in Revdx. With the delete at #2 gone, #1 is the head
  // again and the file moves from one table to the other.
  EXPECT_EQ(Revs(kDmtTabRevhx), V{"//depot/d#1"});
  EXPECT_EQ(Revs(kDmtTabRevdx), V{});

  // -b: only heads that started by branch; a lazy copy frees nothing even
  // when nothing else uses the archive revision.
  Rev("//depot/src", 1, DmtActAdd);
  Rev("//depot/lazy", 1, DmtActBranch, "//depot/src", "1.3");
  Rev("//depot/own", 1, DmtActBranch);
  Rev("//depot/edited", 1, DmtActBranch);
  Rev("//depot/edited", 2, DmtActEdit);
  Flags b;
  b.branched = 1;
  o = Obliterate("//depot/...", b);
  EXPECT_EQ(o.purged, V{"//depot/own#1 //depot/own 1.5"});
  // The two records are lazy#1 and own#1, though only own#1 frees an archive. Both revisions of
  // edited stay, because its head is an edit and not the branch.
  EXPECT_EQ(o.n.onRev, 2);
  EXPECT_EQ(Revs(), (V{"//depot/d#1", "//depot/edited#2", "//depot/edited#1", "//depot/src#1"}));
}

TEST_F(DmpObliterateTest, ArchivedRevisionsOnlyWithIncludeArchived) {
  Rev("//depot/f", 1, DmtActAdd);
  Rev("//depot/f", 2, DmtActArchive);
  // Without the archived flag #2 is passed over while #1 goes, so the file stays listed in Revdx
  // by its archived head. The second run takes #2 as well, and its purge list is empty because an
  // archived revision frees nothing here.
  Outcome o = Obliterate("//depot/f");
  EXPECT_EQ(o.n.onRev, 1);
  EXPECT_EQ(Revs(), V{"//depot/f#2"});
  EXPECT_EQ(Revs(kDmtTabRevdx), V{"//depot/f#2"});
  Flags all;
  all.archived = 1;
  o = Obliterate("//depot/f", all);
  EXPECT_EQ(o.n.onRev, 1);
  EXPECT_EQ(o.purged, V{});
  EXPECT_EQ(Revs(), V{});
  EXPECT_EQ(Revs(kDmtTabRevdx), V{});
}

// After add, delete, add, removing #3 leaves the delete at #2 as head, so the file belongs in
// Revdx and not in Revhx. Removing #1 below a surviving #2 must leave the head entry as it is.
TEST_F(DmpObliterateTest, HeadIndexMovesToTheHighestRemainingRevision) {
  struct Case {
    std::vector<int> actions;  // of revisions 1, 2, ...
    const char* arg;
    V revhx;
    V revdx;
  } cases[] = {
      {{DmtActAdd, DmtActEdit, DmtActEdit}, "#3", {"//depot/f#2"}, {}},
      {{DmtActAdd, DmtActDelete, DmtActAdd}, "#3", {}, {"//depot/f#2"}},
      {{DmtActAdd, DmtActEdit, DmtActDelete}, "#3", {"//depot/f#2"}, {}},
      {{DmtActAdd, DmtActEdit}, "#1", {"//depot/f#2"}, {}},
      {{DmtActAdd, DmtActDelete}, "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.actions.size()) + c.arg);
    // Clears the file left by the previous case. On the first pass there is nothing to remove,
    // which is harmless.
    Obliterate("//depot/f");
    for (size_t i = 0; i < c.actions.size(); ++i)
      Rev("//depot/f", static_cast<int>(i) + 1, c.actions[i]);
    Obliterate((std::string("//depot/f") + c.arg).c_str());
    EXPECT_EQ(Revs(kDmtTabRevhx), c.revhx);
    EXPECT_EQ(Revs(kDmtTabRevdx), c.revdx);
  }
}

TEST_F(DmpObliterateTest, SpecRevisionsAreSelectedAtOnceAndLeaveRevsxOnly) {
  DmrDepot d;
  d.DPname = "spec";
  d.DPtype = 2;
  d.DPmap = "spec/...";
  Error e;
  dm->PutDepot(d, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DmrRev r;
  r.REdfile = "//spec/client/x";
  r.RErev = 1;
  r.REafile = r.REdfile;
  r.REarev = "1.1";
  // The row is put into Revsx alone, without the other revision tables, so the selection has to
  // find it there for the count to be 1.
  PutRow(dm->Tables(), kDmtTabRevsx, r);

  Outcome o = Obliterate("//spec/client/x");
  EXPECT_EQ(o.purged, V{"//spec/client/x#1 //spec/client/x 1.1"});
  EXPECT_EQ(o.summary, "Deleted 1 revision record(s).\n");
  EXPECT_EQ(Revs(kDmtTabRevsx), V{});
}

TEST_F(DmpObliterateTest, RowsThatReferToTheRevisionsGoWithThem) {
  Rev("//depot/a", 1, DmtActAdd);
  Rev("//depot/a", 2, DmtActEdit);
  Have("//ws/a", "//depot/a", 2);
  DmrLabel l;
  l.LAname = "rel";
  l.LAfile = "//depot/a";
  l.LArev = 2;
  PutRow(dm->Tables(), kDmtTabLabel, l);
  DmrDomain label;
  label.DOname = "rel";
  label.DOtype = 'l';
  PutRow(dm->Tables(), kDmtTabDomain, label);
  // Opened at #2 with a pending resolve, and an add elsewhere.
  Error e;
  DmrWorking w;
  w.WOcfile = "//ws/a";
  w.WOdfile = "//depot/a";
  w.WOclient = "ws";
  w.WOuser = "bob";
  w.WOaction = DmtActEdit;
  w.WOhrev = w.WOwrev = 2;
  dm->PutWorking(w, &e);
  // No integration record is written in this test. The "1 integration" in the summaries below is
  // this pending resolve.
  DmrResolve res;
  res.RStfile = "//ws/a";
  res.RSffile = "//depot/x";
  res.RSefrev = 1;
  dm->PutResolve(res, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);

  // #1 only: the have, label and opened rows are of #2 and stay.
  Flags report;
  report.doIt = 0;
  Outcome o = Obliterate("//depot/a#1", report);
  EXPECT_EQ(o.summary, "Would delete 1 revision record(s).\n");
  // The have, label and opened rows all name revision 2, so they are counted here and were not for
  // #1.
  o = Obliterate("//depot/a#2", report);
  EXPECT_EQ(o.summary,
            "Would delete 1 client 1 label 1 integration 1 opened 1 revision record(s).\n");
  Flags keepHave = report;
  keepHave.keepHave = 1;
  o = Obliterate("//depot/a#2", keepHave);
  EXPECT_EQ(o.n.onHave, 0);

  o = Obliterate("//depot/a");
  EXPECT_EQ(o.summary, "Deleted 1 client 1 label 1 integration 1 opened 2 revision record(s).\n");
  EXPECT_TRUE(AllRows<DmrHave>(dm->Tables(), kDmtTabHave).empty());
  EXPECT_TRUE(AllRows<DmrLabel>(dm->Tables(), kDmtTabLabel).empty());
  EXPECT_TRUE(AllRows<DmrWorking>(dm->Tables(), kDmtTabWorking).empty());
  EXPECT_TRUE(AllRows<DmrLocks>(dm->Tables(), kDmtTabLocks).empty());
  EXPECT_TRUE(AllRows<DmrResolve>(dm->Tables(), kDmtTabResolve).empty());
}

// a -> b -> c by branch, and b#2 merged from a#2 and into c#2. Bridging
// joins a to c over the obliterated b.
TEST_F(DmpObliterateTest, IntegrationRecordsAreRemovedOrBridged) {
  struct Case {
    const char* what;
    int bridge;
    int restricted;
    int added;
    V integs;
  } cases[] = {
      {"plain", 0, 1, 0, {}},
      {"-i", 1, 1, 2, {"//depot/a 3 //depot/c", "//depot/c 2 //depot/a"}},
      {"-I", 1, 0, 4, {"//depot/a 3 //depot/c", "//depot/a 1 //depot/c", "//depot/c 2 //depot/a",
                       "//depot/c 0 //depot/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the revisions of the previous case and also the records that bridged a to c, which
    // would otherwise appear in this case's list.
    Obliterate("//depot/...");
    Rev("//depot/a", 1, DmtActAdd);
    Rev("//depot/a", 2, DmtActEdit);
    Rev("//depot/b", 1, DmtActBranch);
    Rev("//depot/b", 2, DmtActInteg);
    Rev("//depot/c", 1, DmtActBranch);
    Rev("//depot/c", 2, DmtActInteg);
    // The start of a range is the revision before the first one covered: 0, 1 means #1, and 1, 2
    // means #2. The first two calls are the branches and the last two the merges.
    Integ("//depot/b", "//depot/a", 0, 1, 0, 1, 2);
    Integ("//depot/c", "//depot/b", 0, 1, 0, 1, 2);
    Integ("//depot/b", "//depot/a", 1, 2, 1, 2, 0);
    Integ("//depot/c", "//depot/b", 1, 2, 1, 2, 0);
    Flags f;
    f.bridge = c.bridge;
    f.restricted = c.restricted;
    Outcome o = Obliterate("//depot/b", f);
    // Four calls with two records each make 8, all of them touching b. The restricted bridge adds
    // one pair, the branch codes 2 and 3, and the unrestricted one adds the merge codes 0 and 1 as
    // well, making 4.
    EXPECT_EQ(o.n.onInteg, 8);
    EXPECT_EQ(o.n.synInteg, c.added);
    EXPECT_EQ(Integs(), c.integs);
  }
}

// Both ends of an integration obliterated: each record is counted once.
TEST_F(DmpObliterateTest, RecordsOfTwoObliteratedFilesCountOnce) {
  Rev("//depot/a", 1, DmtActAdd);
  Rev("//depot/b", 1, DmtActBranch);
  Integ("//depot/b", "//depot/a", 0, 1, 0, 1, 2);
  Outcome o = Obliterate("//depot/...");
  EXPECT_EQ(o.n.onInteg, 2);
  EXPECT_EQ(Integs(), V{});
}

}  // namespace
