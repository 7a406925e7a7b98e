/*
 * Runs the revision, have, label and spec writes of DmContext against real tables and compares
 * what the tables hold afterwards. A typical test opens a context over DmtTableList(), builds rows
 * with small helpers, calls one write method and reads whole tables back, often as strings of
 * short words. Comparing a whole table rather than one row also catches rows that were left behind
 * or written to the wrong place. Steps inside a test share one context, so each starts from the
 * rows the previous step left and their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "tests/server/dm/dmtest.h"

namespace {

// Builds a revision whose archive file is the depot file itself and whose type is 0. The archive
// revision follows the change, not the revision number: change 103 gives "1.103", and change 0
// gives the "1.0" that a later test looks for.
DmrRev Rev(const char* file, int rev, int action, int change) {
  DmrRev r;
  r.REdfile = file;
  r.RErev = rev;
  r.REaction = static_cast<unsigned char>(action);
  r.REchange = change;
  r.REtype = 0;
  r.REafile = file;
  r.REarev.Set(("1." + std::to_string(change)).c_str());
  return r;
}

// The revisions of a table as "file#rev/action" words, in key order.
std::string Revs(DmContext& dm, int table) {
  // An empty table gives "", which is how the expectations below say that an index holds no row at
  // all.
  std::string out;
  for (const DmrRev& r : AllRows<DmrRev>(dm.Tables(), table)) {
    if (!out.empty()) out += " ";
    out += std::string(r.REdfile.Text()) + "#" + std::to_string(r.RErev) + "/" +
           std::to_string(r.REaction);
  }
  return out;
}

std::string ChangeIndex(DmContext& dm) {
  std::string out;
  for (const DmrRevCx& r : AllRows<DmrRevCx>(dm.Tables(), kDmtTabRevcx)) {
    if (!out.empty()) out += " ";
    out += std::to_string(r.RXchange) + ":" + r.RXdfile.Text() + "#" + std::to_string(r.RXrev) +
           "/" + std::to_string(r.RXaction);
  }
  return out;
}

// Fills an opened file so that every field a reopen resets starts with some other value: have and
// work revision 2, change 12, and the virtual, locked and tampered flags at 1. A reset that was
// skipped then shows up in the row.
DmrWorking Opened(const char* cfile, const char* dfile) {
  DmrWorking w;
  w.WOcfile = cfile;
  w.WOdfile = dfile;
  w.WOclient = "ws";
  w.WOuser = "bob";
  w.WOhrev = 2;
  w.WOwrev = 2;
  w.WOvirtual = 1;
  w.WOaction = DmtActMoveAdd;
  w.WOchange = 12;
  w.WOislocked = 1;
  w.WOtampered = 1;
  w.WOmfile = "//depot/old";
  return w;
}

using Revisions = DmRootTest;

// Takes one file through ten submits. Delete, move-delete, purge and archive put the head row into
// db.revdx, the other actions put it into db.revhx, and the row must leave the opposite index at
// the same time. Step 3, for example, empties db.revhx and leaves "//depot/a#3/2" in db.revdx.
TEST_F(Revisions, SubmitMovesTheHeadBetweenTheLiveAndDeletedIndexes) {
  DmContext dm(DmtTableList());
  // The two strings are the full contents of the indexes after the step, so a stale row in either
  // one fails the comparison.
  struct Step {
    int rev;
    int action;
    const char* live;
    const char* deleted;
  } steps[] = {
      {1, DmtActAdd, "//depot/a#1/0", ""},
      {2, DmtActEdit, "//depot/a#2/1", ""},
      {3, DmtActDelete, "", "//depot/a#3/2"},
      {4, DmtActAdd, "//depot/a#4/0", ""},
      {5, DmtActMoveDelete, "", "//depot/a#5/7"},
      {6, DmtActBranch, "//depot/a#6/3", ""},
      {7, DmtActPurge, "", "//depot/a#7/6"},
      {8, DmtActMoveAdd, "//depot/a#8/8", ""},
      {9, DmtActArchive, "", "//depot/a#9/9"},
      {10, DmtActImport, "//depot/a#10/5", ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.rev);
    // Changes run 100 above the revisions, which keeps the two numbers apart in the index text:
    // revision 7 is change 107.
    DmrRev r = Rev("//depot/a", s.rev, s.action, 100 + s.rev);
    Error e;
    // No opened file and no lock are passed, so the submit has only revision tables to update.
    dm.SubmitRev(nullptr, nullptr, r, 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(Revs(dm, kDmtTabRevhx), s.live);
    EXPECT_EQ(Revs(dm, kDmtTabRevdx), s.deleted);
  }
  // Every revision stays in db.rev and is indexed by change (both newest
  // first).
  EXPECT_EQ(AllRows<DmrRev>(dm.Tables(), kDmtTabRev).size(), 10u);
  // Revision numbers sort downwards within a file, so the first row is the head.
  EXPECT_EQ(AllRows<DmrRev>(dm.Tables(), kDmtTabRev).front().RErev, 10);
  EXPECT_EQ(ChangeIndex(dm),
            "110://depot/a#10/5 109://depot/a#9/9 108://depot/a#8/8 107://depot/a#7/6 "
            "106://depot/a#6/3 105://depot/a#5/7 104://depot/a#4/0 103://depot/a#3/2 "
            "102://depot/a#2/1 101://depot/a#1/0");
}

TEST_F(Revisions, SubmitLeavesOtherFilesIndexesAlone) {
  DmContext dm(DmtTableList());
  Error e;
  DmrRev b = Rev("//depot/b", 2, DmtActDelete, 1);
  dm.SubmitRev(nullptr, nullptr, b, 0, &e);
  DmrRev c = Rev("//depot/c", 1, DmtActAdd, 2);
  dm.SubmitRev(nullptr, nullptr, c, 0, &e);
  // A re-add of a neighbour and a delete of another leave b's row alone.
  DmrRev a = Rev("//depot/a", 3, DmtActAdd, 3);
  dm.SubmitRev(nullptr, nullptr, a, 0, &e);
  DmrRev cGone = Rev("//depot/c", 2, DmtActDelete, 4);
  dm.SubmitRev(nullptr, nullptr, cGone, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Revs(dm, kDmtTabRevhx), "//depot/a#3/0");
  EXPECT_EQ(Revs(dm, kDmtTabRevdx), "//depot/b#2/2 //depot/c#2/2");
}

// The same opened file is submitted once without and once with reopen. In the first case its
// db.working and db.locks rows must disappear, in the second both must stay and be reset.
TEST_F(Revisions, SubmitClosesOrReopensTheOpenedFile) {
  for (int reopen : {0, 1}) {
    SCOPED_TRACE(reopen);
    DmContext dm(DmtTableList());
    DmrWorking w = Opened("//ws/a", "//depot/a");
    DmrLocks l;
    // The lock is derived from the opened file so that the two rows agree on client, action,
    // change and lock state before the submit.
    l.SetFromWorking(w);
    PutRow(dm.Tables(), kDmtTabWorking, w);
    PutRow(dm.Tables(), kDmtTabLocks, l);
    // Another client's opened file of the same depot file is not touched.
    DmrWorking other = Opened("//ws2/a", "//depot/a");
    // The client has to change before the lock is derived; otherwise the second lock would carry
    // client "ws" like the first one.
    other.WOclient = "ws2";
    DmrLocks otherLock;
    otherLock.SetFromWorking(other);
    PutRow(dm.Tables(), kDmtTabWorking, other);
    PutRow(dm.Tables(), kDmtTabLocks, otherLock);

    // Revision 3 is one above the have revision 2 of the opened file, so the reopened row must be
    // seen to move up.
    DmrRev r = Rev("//depot/a", 3, DmtActMoveAdd, 12);
    Error e;
    // Without reopen the lock row is derived from the opened file.
    dm.SubmitRev(&w, reopen ? &l : nullptr, r, reopen, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);

    std::vector<DmrWorking> opened = AllRows<DmrWorking>(dm.Tables(), kDmtTabWorking);
    std::vector<DmrLocks> locks = AllRows<DmrLocks>(dm.Tables(), kDmtTabLocks);
    // Closing leaves just the rows of ws2. The checks after this branch apply to a reopened file.
    if (!reopen) {
      ASSERT_EQ(opened.size(), 1u);
      ASSERT_EQ(locks.size(), 1u);
      EXPECT_EQ(opened[0].WOcfile, "//ws2/a");
      EXPECT_EQ(locks[0].LOclient, "ws2");
      continue;
    }
    ASSERT_EQ(opened.size(), 2u);
    ASSERT_EQ(locks.size(), 2u);
    // The submitted move-add comes back as a plain edit of revision 3: have and work revision move
    // from 2 to 3, the move source is emptied, and the change and all flags return to 0.
    const DmrWorking& o = opened[0];
    EXPECT_EQ(o.WOcfile, "//ws/a");
    EXPECT_EQ(o.WOhrev, 3);
    EXPECT_EQ(o.WOwrev, 3);
    EXPECT_EQ(o.WOvirtual, 0);
    EXPECT_EQ(o.WOaction, DmtActEdit);
    EXPECT_EQ(o.WOislocked, 0);
    EXPECT_EQ(o.WOtampered, 0);
    EXPECT_EQ(o.WOchange, 0);
    EXPECT_EQ(o.WOmfile, "");
    // The lock row must be reset together with the opened file, or the two tables would disagree
    // about action, change and lock state.
    const DmrLocks& k = locks[0];
    EXPECT_EQ(k.LOclient, "ws");
    EXPECT_EQ(k.LOaction, DmtActEdit);
    EXPECT_EQ(k.LOislocked, 0);
    EXPECT_EQ(k.LOchange, 0);
    // The ws2 rows still hold change 12 and the lock set by Opened(), which shows that the reset
    // is limited to the submitting client.
    EXPECT_EQ(opened[1].WOchange, 12);
    EXPECT_EQ(locks[1].LOislocked, 1);
  }
}

// PutRev stores over an existing revision. It must carry the new row into the head index when that
// revision is the head, and leave the index alone when it is older.
TEST_F(Revisions, PutRevRewritesTheHeadIndexOnlyForTheHead) {
  DmContext dm(DmtTableList());
  Error e;
  for (int i = 1; i <= 2; ++i) {
    DmrRev r = Rev("//depot/a", i, i == 1 ? DmtActAdd : DmtActEdit, i);
    dm.SubmitRev(nullptr, nullptr, r, 0, &e);
  }
  // A deleted head lives in db.revdx, so this file makes PutRev find the head in the other index.
  DmrRev gone = Rev("//depot/g", 2, DmtActDelete, 3);
  dm.SubmitRev(nullptr, nullptr, gone, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);

  // Each case writes a different type, so the type found shows which write reached the row.
  // Rewriting a#1 with 0x101 leaves the head row of a at type 0, then rewriting a#2 puts 0x102
  // there. The order counts: after the second case the head type would no longer be 0.
  struct Case {
    const char* file;
    int rev;
    int action;
    int type;
    int specDepot;
    int headType;  // REtype of the file's head index row afterwards
    int headTable;
  } cases[] = {
      {"//depot/a", 1, DmtActAdd, 0x101, 0, 0, kDmtTabRevhx},
      {"//depot/a", 2, DmtActEdit, 0x102, 0, 0x102, kDmtTabRevhx},
      {"//depot/g", 2, DmtActDelete, 0x103, 0, 0x103, kDmtTabRevdx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + "#" + std::to_string(c.rev));
    DmrRev r = Rev(c.file, c.rev, c.action, 9);
    r.REtype = c.type;
    dm.PutRev(r, c.specDepot, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    // Only file and revision are filled in before GetRev, which completes the row from db.rev.
    DmrRev stored;
    stored.REdfile = c.file;
    stored.RErev = c.rev;
    dm.GetRev(stored, &e);
    EXPECT_EQ(stored.REtype, c.type);
    // Without this flag an index that had lost the file would pass, since the loop would compare
    // nothing.
    bool seen = false;
    for (const DmrRev& h : AllRows<DmrRev>(dm.Tables(), c.headTable)) {
      if (!(h.REdfile == c.file)) continue;
      seen = true;
      EXPECT_EQ(h.REtype, c.headType);
    }
    EXPECT_TRUE(seen);
  }
  // A spec depot revision goes to db.revsx and nowhere else.
  DmrRev spec = Rev("//spec/client/ws", 1, DmtActAdd, 0);
  dm.PutRev(spec, 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Revs(dm, kDmtTabRevsx), "//spec/client/ws#1/0");
  // The three rows are a#1, a#2 and g#2: the rewrites replaced rows instead of adding any, and the
  // spec revision added none.
  EXPECT_EQ(AllRows<DmrRev>(dm.Tables(), kDmtTabRev).size(), 3u);
}

// PurgeRev changes the action to 6 in the caller's row, in db.rev and in db.revcx. The head index
// keeps action 1, unlike a submit with the purge action, which moves the head to db.revdx.
TEST_F(Revisions, PurgeMarksTheRevisionButKeepsTheHeadIndex) {
  DmContext dm(DmtTableList());
  Error e;
  DmrRev r = Rev("//depot/a", 1, DmtActEdit, 5);
  dm.SubmitRev(nullptr, nullptr, r, 0, &e);
  dm.PurgeRev(r, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(r.REaction, DmtActPurge);
  EXPECT_EQ(Revs(dm, kDmtTabRev), "//depot/a#1/6");
  EXPECT_EQ(ChangeIndex(dm), "5://depot/a#1/6");
  EXPECT_EQ(Revs(dm, kDmtTabRevhx), "//depot/a#1/1");
  EXPECT_EQ(Revs(dm, kDmtTabRevdx), "");
}

// Works on one have row and one label row throughout. Every case that removes them directly
// follows one that writes them, so each removal has something to remove.
TEST_F(Revisions, HaveAndLabelRowsFollowTheAction) {
  DmContext dm(DmtTableList());
  struct Case {
    int action;
    bool present;
  } cases[] = {
      {DmtActAdd, true},     {DmtActDelete, false},    {DmtActEdit, true},
      {DmtActPurge, false},  {DmtActMoveAdd, true},    {DmtActMoveDelete, false},
      {DmtActBranch, true},  {DmtActInteg, true},      {DmtActArchive, false},
  };
  // The list ends with an archive, which removes the have row. The first table is therefore empty
  // again when the second pass checks that the table not in use has no rows.
  for (int haveTable : {kDmtTabHave, kDmtTabHaveRp}) {
    dm.SetHaveTable(haveTable);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(haveTable) + "/" + std::to_string(c.action));
      DmrHave h;
      h.HAcfile = "//ws/a";
      h.HAdfile = "//depot/a";
      // The revision is the action plus one, so add (0) stores 1 and branch (3) stores 4. A row
      // left over from an earlier case would show a different number.
      h.HArev = c.action + 1;
      DmrLabel l;
      l.LAname = "rel";
      l.LAfile = "//depot/a";
      l.LArev = c.action + 1;
      Error e;
      dm.UpdateHave(c.action, h, &e);
      dm.UpdateLabel(c.action, l, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
      // Only the table in use is written.
      int otherTable = haveTable == kDmtTabHave ? kDmtTabHaveRp : kDmtTabHave;
      EXPECT_TRUE(AllRows<DmrHave>(dm.Tables(), otherTable).empty());
      std::vector<DmrHave> have = AllRows<DmrHave>(dm.Tables(), haveTable);
      std::vector<DmrLabel> label = AllRows<DmrLabel>(dm.Tables(), kDmtTabLabel);
      ASSERT_EQ(have.size(), c.present ? 1u : 0u);
      ASSERT_EQ(label.size(), c.present ? 1u : 0u);
      if (c.present) {
        EXPECT_EQ(have[0].HArev, c.action + 1);
        EXPECT_EQ(label[0].LArev, c.action + 1);
      }
    }
  }
}

// Deleting a shelved revision must journal the full stored row, although the caller passes a row
// without its archive file.
TEST_F(Revisions, ShelvedRevisionDeleteJournalsTheStoredRow) {
  {
    // The inner block ends the context's life before the journal is read back from disk.
    DmContext dm(DmtTableList());
    StrRef path("journal");
    Error e;
    dm.OpenJournal(&path, &e);
    DmrRev r = Rev("//depot/a", 2, DmtActEdit, 7);
    // This name serves as the marker searched for in the journal. The key row below does not carry
    // it, so the delete record can contain it only if the stored row was read first.
    r.REafile = "//depot/archive-of-a";
    dm.PutRevSh(r, &e);
    // The caller knows the key only.
    DmrRev key;
    key.REdfile = r.REdfile;
    key.RErev = r.RErev;
    key.REtype = r.REtype;
    key.REaction = r.REaction;
    key.REchange = r.REchange;
    dm.DeleteRevSh(key, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_TRUE(AllRows<DmrRev>(dm.Tables(), kDmtTabRevsh).empty());
    // Deleting what is not there writes nothing and is no error.
    dm.DeleteRevSh(key, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    dm.Flush(&e);
  }
  std::string j = Contents("journal");
  // Exactly two hits are expected, one from the put and one from the first delete. A third would
  // mean that the second delete, which found no row, still wrote a record.
  size_t put = j.find("archive-of-a");
  ASSERT_NE(put, std::string::npos) << j;
  size_t del = j.find("archive-of-a", put + 1);
  ASSERT_NE(del, std::string::npos) << j;
  EXPECT_EQ(j.find("archive-of-a", del + 1), std::string::npos) << j;
}

// One spec's revisions as "rev/action/arev" words, newest first.
std::string SpecRevs(DmContext& dm, const char* file) {
  // A word such as "4/0/1.4" is revision 4, action 0, archive revision 1.4. Other specs in
  // db.revsx are skipped by exact file name.
  std::string out;
  for (const DmrRev& r : AllRows<DmrRev>(dm.Tables(), kDmtTabRevsx)) {
    if (!(r.REdfile == file)) continue;
    if (!out.empty()) out += " ";
    out += std::to_string(r.RErev) + "/" + std::to_string(r.REaction) + "/" + r.REarev.Text();
  }
  return out;
}

// Turns a type name into its type word with the ordinary scanner, so expectations can be written
// as names instead of bits.
int TypeOf(const char* name) {
  int type = 0;
  Error e;
  DmtScanFileTypeFull(type, StrRef(name), &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  return type;
}

// NextSpecRev picks revision and action from the spec's history. The first edit is stored as an
// add because there is no history, a delete of an already deleted spec writes nothing and returns
// 0, and a later add continues at revision 4 instead of starting over at 1.
TEST_F(Revisions, SpecRevisionsAddEditDeleteAndReAdd) {
  DmContext dm(DmtTableList());
  // Neighbours on both sides must not be taken for the spec's history.
  DmrRev before = Rev("//spec/client/ws0", 4, DmtActEdit, 0);
  // The neighbours hold revisions 4 and 7, so taking either for the head of ws1 would number its
  // first revision 5 or 8 instead of 1.
  DmrRev after = Rev("//spec/client/ws2", 7, DmtActEdit, 0);
  PutRow(dm.Tables(), kDmtTabRevsx, before);
  PutRow(dm.Tables(), kDmtTabRevsx, after);
  const unsigned char digest[kDmtDigestSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Step {
    int action;
    int written;
    const char* history;
  } steps[] = {
      {DmtActEdit, 1, "1/0/1.1"},
      {DmtActEdit, 1, "2/1/1.2 1/0/1.1"},
      {DmtActDelete, 1, "3/2/1.3 2/1/1.2 1/0/1.1"},
      {DmtActDelete, 0, "3/2/1.3 2/1/1.2 1/0/1.1"},
      {DmtActAdd, 1, "4/0/1.4 3/2/1.3 2/1/1.2 1/0/1.1"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.history);
    DmrRev r;
    Error e;
    EXPECT_EQ(dm.NextSpecRev(s.action, StrRef("//spec/client/ws1"),
                             StrRef("//spec/client/ws1,v"), r, digest, 321, &e),
              s.written);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(SpecRevs(dm, "//spec/client/ws1"), s.history);
  }
  // Index 0 is the single row of ws0, so index 1 is the newest revision of ws1.
  DmrRev latest = AllRows<DmrRev>(dm.Tables(), kDmtTabRevsx)[1];
  ASSERT_EQ(latest.REdfile, "//spec/client/ws1");
  EXPECT_EQ(latest.RErev, 4);
  EXPECT_EQ(latest.REchange, 0);
  EXPECT_EQ(latest.REsize, 321);
  EXPECT_EQ(latest.REdigest[15], 16);
  EXPECT_EQ(latest.REafile, "//spec/client/ws1,v");
  EXPECT_EQ(latest.REtype, TypeOf("ctext"));
  EXPECT_EQ(latest.REatype, latest.REtype);
  // The date is set inside NextSpecRev, so only its being set can be checked.
  EXPECT_GT(latest.REdate, 0);
  EXPECT_EQ(SpecRevs(dm, "//spec/client/ws2"), "7/1/1.0");
  // Nothing reached db.rev or its indexes.
  EXPECT_TRUE(AllRows<DmrRev>(dm.Tables(), kDmtTabRev).empty());
}

// The type of a spec revision comes from the "typemap" rows of db.view, where VIdfile is the path
// pattern and VIvfile the type name. A path without a match gets ctext, and so does one whose
// mapped type name cannot be scanned, as with the label.
TEST_F(Revisions, SpecRevisionTypesComeFromTheTypemap) {
  DmContext dm(DmtTableList());
  const char* lines[][2] = {
      {"//spec/client/...", "text"},
      {"//spec/label/...", "no-such-type"},
      {"//spec/group/...", "binary+k"},
  };
  for (int i = 0; i < 3; ++i) {
    DmrView v;
    v.VIname = "typemap";
    v.VIseq = i;
    v.VIdfile = lines[i][0];
    v.VIvfile = lines[i][1];
    PutRow(dm.Tables(), kDmtTabView, v);
  }
  struct Case {
    const char* file;
    const char* type;
  } cases[] = {
      {"//spec/client/ws1", "text"},
      {"//spec/label/rel", "ctext"},
      {"//spec/user/bob", "ctext"},
      {"//spec/group/dev", "binary+k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DmrRev r;
    Error e;
    // No file has a history yet, so each call writes a first revision and returns 1. A null digest
    // with size 0 is accepted.
    ASSERT_EQ(dm.NextSpecRev(DmtActEdit, StrRef(c.file), StrRef(c.file), r, nullptr, 0, &e), 1);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(r.REtype, TypeOf(c.type));
    EXPECT_EQ(r.REatype, r.REtype);
  }
}

}  // namespace
