/*
 * Checks that opened files, their lock rows and their pending resolves stay in step when a context
 * writes, reverts, merges or retargets them. A test sets up rows through the context or directly
 * with PutRow, makes the call and reads whole tables back; Resolves turns resolve rows into one
 * string. Table-driven tests give each case its own directory and context, so no row of one case
 * reaches the next. Two tests install a journal that fails on a chosen record, to show which rows
 * remain when a call stops half way.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/db/dbjournalfile.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/msgdb.h"
#include "support/msgdm.h"
#include "tests/server/dm/dmtest.h"

namespace {

// A journal that writes nothing and fails the first record of one
// operation on one table, as a full disk would.
class FailingJournal : public DbJournalFile {
 public:
  FailingJournal(const char* table, int op)
      : DbJournalFile(StrRef("unused.jnl"), FileAppend), table(table), op(op) {}
  void PutRecord(const char* t, DbSchema*, int o, const char*, Error* e) override {
    // Once failed is set, later records pass, so the same call can be tried again with the same
    // journal.
    if (!failed && o == op && !std::strcmp(t, table)) {
      failed = true;
      e->Set(MsgDb::Delete) << t;
    }
  }
  bool failed = false;

 private:
  // Kept as a bare pointer, so the name must outlive the journal; the tests pass literals.
  const char* table;
  int op;
};

// The fixed values are the baseline that the submit cases depart from, such as have revision 3
// against 2 and type 1 against 3. Size and lock flag are left unset.
DmrWorking OpenedFile(const char* cfile, const char* dfile, int change = 7) {
  DmrWorking w;
  w.WOcfile = cfile;
  w.WOdfile = dfile;
  w.WOclient = "cli";
  w.WOuser = "bob";
  w.WOhrev = 3;
  w.WOwrev = 4;
  w.WOtype = 1;
  w.WOaction = DmtActEdit;
  w.WOchange = change;
  return w;
}

// The defaults describe an unresolved-looking plain row with an end revision; passing efrev 0
// gives a row without one, which PutResolve and PutResolveX treat differently.
DmrResolve Resolve(const char* target, const char* source, int how = DmtHowMergeFrom,
                   int state = 1, int efrev = 2) {
  DmrResolve r;
  r.RStfile = target;
  r.RSffile = source;
  r.RSsfrev = 1;
  r.RSefrev = efrev;
  r.RShow = static_cast<unsigned char>(how);
  r.RSstate = state;
  return r;
}

// "target<source:how" for each row, in key order.
std::string Resolves(DbTables* t, int table) {
  std::string out;
  for (const DmrResolve& r : AllRows<DmrResolve>(t, table)) {
    if (!out.empty()) out += " ";
    out += std::string(r.RStfile.Text()) + "<" + r.RSffile.Text() + ":" + std::to_string(r.RShow);
  }
  return out;
}

// A table set of its own for one case of a table: a fresh subdirectory as
// the current one while it lives.
class CaseDir {
 public:
  CaseDir() {
    // Shared by all tests in the process, so a directory name is not used twice in one run.
    static int n = 0;
    std::string name = "case" + std::to_string(++n);
    EXPECT_EQ(mkdir(name.c_str(), 0700), 0);
    EXPECT_EQ(chdir(name.c_str()), 0);
  }
  // Locals are destroyed in reverse order, so a context declared after the CaseDir closes while
  // its directory is still current.
  ~CaseDir() { EXPECT_EQ(chdir(".."), 0); }
  // A copy would leave the directory twice.
  CaseDir(const CaseDir&) = delete;
  CaseDir& operator=(const CaseDir&) = delete;
};

class Opened : public DmRootTest {
 protected:
  // Built with the fixture object, before SetUp runs, and destroyed after TearDown.
  DmContext dm{DmtTableList()};
};

TEST_F(Opened, TheLockRowFollowsTheOpenedFile) {
  Error e;
  DmrWorking w = OpenedFile("//cli/a", "//depot/a");
  dm.PutWorkingLocked(w, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  w.WOaction = DmtActDelete;
  w.WOchange = 9;
  // The same key is written again, so both tables keep one row. The lock row must take the new
  // action and change, and the flag is cleared by the choice of call, as the test never sets
  // WOislocked.
  dm.PutWorkingUnlocked(w, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);

  auto opened = AllRows<DmrWorking>(dm.Tables(), kDmtTabWorking);
  auto locks = AllRows<DmrLocks>(dm.Tables(), kDmtTabLocks);
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(opened[0].WOislocked, 0);
  EXPECT_EQ(locks[0].LOislocked, 0);
  EXPECT_STREQ(locks[0].LOdfile.Text(), "//depot/a");
  EXPECT_STREQ(locks[0].LOclient.Text(), "cli");
  EXPECT_STREQ(locks[0].LOuser.Text(), "bob");
  EXPECT_EQ(locks[0].LOaction, DmtActDelete);
  EXPECT_EQ(locks[0].LOchange, 9);
}

TEST_F(Opened, LockingSetsTheFlagInBothRows) {
  Error e;
  DmrWorking w = OpenedFile("//cli/a", "//depot/a");
  dm.PutWorkingLocked(w, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(AllRows<DmrWorking>(dm.Tables(), kDmtTabWorking)[0].WOislocked, 1);
  EXPECT_EQ(AllRows<DmrLocks>(dm.Tables(), kDmtTabLocks)[0].LOislocked, 1);
}

// The stored row must match the submitted one in change, have revision, type and action. Digest,
// size and user may differ, since the submit itself supplies them.
TEST_F(Opened, ASubmitTransferIsRefusedWhenAnotherCommandChangedTheFile) {
  struct Case {
    const char* name;
    bool stored;
    void (*alter)(DmrWorking&);
    bool written;
  } cases[] = {
      {"unchanged", true, [](DmrWorking&) {}, true},
      {"digest only", true, [](DmrWorking& w) { w.WOdigest[0] = 0x5a; }, true},
      {"missing", false, [](DmrWorking&) {}, false},
      {"reopened", true, [](DmrWorking& w) { w.WOchange = 8; }, false},
      {"have rev", true, [](DmrWorking& w) { w.WOhrev = 2; }, false},
      {"type", true, [](DmrWorking& w) { w.WOtype = 3; }, false},
      {"action", true, [](DmrWorking& w) { w.WOaction = DmtActDelete; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseDir dir;
    DmContext fresh(DmtTableList());
    Error e;
    DmrWorking stored = OpenedFile("//cli/a", "//depot/a");
    if (c.stored) {
      fresh.PutWorking(stored, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
    }
    DmrWorking submit = stored;
    // Altering the submitted copy rather than the stored row gives the same mismatch as another
    // command's change would.
    c.alter(submit);
    // Size and user change in all cases, so it shows at once which of the two rows is in the
    // tables.
    submit.WOsize = 1234;
    submit.WOuser = "carol";
    fresh.PutWorkingIfUnaltered(submit, &e);

    auto opened = AllRows<DmrWorking>(fresh.Tables(), kDmtTabWorking);
    auto locks = AllRows<DmrLocks>(fresh.Tables(), kDmtTabLocks);
    if (c.written) {
      EXPECT_FALSE(e.Test()) << Messages(e);
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].WOsize, 1234);
      ASSERT_EQ(locks.size(), 1u);
      EXPECT_STREQ(locks[0].LOuser.Text(), "carol");
    } else {
      EXPECT_TRUE(e.CheckId(MsgDm::ConcurrentFileChange));
      EXPECT_EQ(Messages(e),
                "//cli/a was altered during the course of the submit. Verify the contents of "
                "the changelist and retry the submit.\n");
      // A refusal must leave both tables as they were: the old row with size 0 and user bob, or no
      // row at all when none was stored.
      ASSERT_EQ(opened.size(), c.stored ? 1u : 0u);
      ASSERT_EQ(locks.size(), c.stored ? 1u : 0u);
      if (c.stored) {
        EXPECT_EQ(opened[0].WOsize, 0);
        EXPECT_STREQ(locks[0].LOuser.Text(), "bob");
      }
    }
  }
}

TEST_F(Opened, RevertRemovesTheFileItsLockAndItsPendingResolves) {
  DbTables* t = dm.Tables();
  DmrWorking a = OpenedFile("//cli/a", "//depot/a");
  DmrWorking b = OpenedFile("//cli/b", "//depot/b");
  Error e;
  dm.PutWorking(a, &e);
  dm.PutWorking(b, &e);
  for (const char* source : {"//depot/x", "//depot/y", "//depot/z"})
    PutRow(t, kDmtTabResolve, Resolve("//cli/a", source));
  // It shares the source //depot/x with a resolve of //cli/a, so it shows that rows are removed by
  // target, not by source.
  PutRow(t, kDmtTabResolve, Resolve("//cli/b", "//depot/x"));
  ASSERT_FALSE(e.Test()) << Messages(e);

  dm.DeleteWorking(a, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Resolves(t, kDmtTabResolve), "//cli/b<//depot/x:0");
  auto opened = AllRows<DmrWorking>(t, kDmtTabWorking);
  auto locks = AllRows<DmrLocks>(t, kDmtTabLocks);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_STREQ(opened[0].WOcfile.Text(), "//cli/b");
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_STREQ(locks[0].LOdfile.Text(), "//depot/b");
}

TEST_F(Opened, RevertWithShelvedResolvesRemovesOnlyTheClientsRowsOfTheShelf) {
  DbTables* t = dm.Tables();
  DmrWorking a = OpenedFile("//cli/a", "//depot/a");
  Error e;
  dm.PutWorking(a, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//1234/depot/a"));
  PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//depot/b"));
  // This is the row to be removed: its target is the shelved file that //cli/a resolves from, and
  // its source belongs to the client. The others are near misses: cli2 merely begins with the
  // client's name, other is a different client, //1234/depot/c has no resolve from //cli/a, and
  // //depot/b is not under a change number.
  PutRow(t, kDmtTabResolvex, Resolve("//1234/depot/a", "//cli/a"));
  PutRow(t, kDmtTabResolvex, Resolve("//1234/depot/a", "//cli2/a"));
  PutRow(t, kDmtTabResolvex, Resolve("//1234/depot/a", "//other/a"));
  PutRow(t, kDmtTabResolvex, Resolve("//1234/depot/c", "//cli/c"));
  PutRow(t, kDmtTabResolvex, Resolve("//depot/b", "//cli/b"));
  const std::string before = Resolves(t, kDmtTabResolvex);

  // Without the flag the shelved resolves stay.
  dm.DeleteWorking(a, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Resolves(t, kDmtTabResolvex), before);

  // The first revert took the opened file and its resolves away, so they are put back; the shelved
  // rows are still there.
  dm.PutWorking(a, &e);
  PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//1234/depot/a"));
  PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//depot/b"));
  dm.DeleteWorking(a, 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Resolves(t, kDmtTabResolve), "");
  EXPECT_EQ(Resolves(t, kDmtTabResolvex),
            "//1234/depot/a<//cli2/a:0 //1234/depot/a<//other/a:0 //1234/depot/c<//cli/c:0 "
            "//depot/b<//cli/b:0");
  EXPECT_TRUE(AllRows<DmrWorking>(t, kDmtTabWorking).empty());
  EXPECT_TRUE(AllRows<DmrLocks>(t, kDmtTabLocks).empty());
}

// A failure among the pending resolves leaves the opened file and its lock
// row in place together, so the revert can be run again.
TEST_F(Opened, AFailedRevertKeepsTheOpenedFileWithItsLockRow) {
  // Declared before the context, which is given a pointer to it, so the journal is destroyed last.
  FailingJournal journal("db.resolve", DbJnlDv);
  DmContext failing(DmtTableList());
  failing.Tables()->SetJournal(&journal);
  DbTables* t = failing.Tables();
  DmrWorking a = OpenedFile("//cli/a", "//depot/a");
  Error e;
  failing.PutWorking(a, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//depot/x"));
  PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//depot/y"));

  failing.DeleteWorking(a, 0, &e);
  EXPECT_TRUE(journal.failed);
  EXPECT_TRUE(e.CheckId(MsgDb::Delete));
  // Resolves are deleted before the opened file and its lock row, so an error among them ends the
  // call while those two rows are still untouched.
  EXPECT_EQ(AllRows<DmrWorking>(t, kDmtTabWorking).size(), 1u);
  EXPECT_EQ(AllRows<DmrLocks>(t, kDmtTabLocks).size(), 1u);
  // The walk stopped at the failed row.
  EXPECT_EQ(Resolves(t, kDmtTabResolve), "//cli/a<//depot/y:0");

  // A fresh Error is needed because e is still set. The journal fails just once, so this run gets
  // through the remaining resolve and both rows.
  Error again;
  failing.DeleteWorking(a, 0, &again);
  EXPECT_FALSE(again.Test()) << Messages(again);
  EXPECT_TRUE(AllRows<DmrWorking>(t, kDmtTabWorking).empty());
  EXPECT_TRUE(AllRows<DmrLocks>(t, kDmtTabLocks).empty());
  EXPECT_EQ(Resolves(t, kDmtTabResolve), "");
}

TEST_F(Opened, AFailedOpenedFileWriteWritesNoLockRow) {
  // The put of the opened file fails, and the lock row depends on its success; otherwise a lock
  // could stand without its file.
  FailingJournal journal("db.working", DbJnlPv);
  DmContext failing(DmtTableList());
  failing.Tables()->SetJournal(&journal);
  DmrWorking a = OpenedFile("//cli/a", "//depot/a");
  Error e;
  failing.PutWorking(a, &e);
  EXPECT_TRUE(e.Test());
  EXPECT_TRUE(AllRows<DmrLocks>(failing.Tables(), kDmtTabLocks).empty());
}

TEST_F(Opened, ShelvedFilesAreDeletedWithTheirShelvedResolves) {
  struct Case {
    // With keep set, resolves without an end revision survive: //depot/z was written with efrev 0
    // and stays, while //depot/x and //depot/y, with efrev 2, go.
    int keep;
    const char* left;
  } cases[] = {
      {0, "//9/depot/b<//depot/x:0"},
      {1, "//9/depot/a<//depot/z:0 //9/depot/b<//depot/x:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    CaseDir dir;
    DmContext fresh(DmtTableList());
    DbTables* t = fresh.Tables();
    DmrWorking a = OpenedFile("//9/depot/a", "//depot/a");
    DmrWorking b = OpenedFile("//9/depot/b", "//depot/b");
    Error e;
    fresh.PutWorkingX(a, &e);
    fresh.PutWorkingX(b, &e);
    fresh.PutResolveX(Resolve("//9/depot/a", "//depot/x"), &e);
    fresh.PutResolveX(Resolve("//9/depot/a", "//depot/y"), &e);
    // Unlike PutResolve, PutResolveX does store a row whose end revision is 0.
    fresh.PutResolveX(Resolve("//9/depot/a", "//depot/z", 0, 1, 0), &e);
    fresh.PutResolveX(Resolve("//9/depot/b", "//depot/x"), &e);
    ASSERT_FALSE(e.Test()) << Messages(e);

    fresh.DeleteWorkingX(a, c.keep, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(Resolves(t, kDmtTabResolvex), c.left);
    auto shelved = AllRows<DmrWorking>(t, kDmtTabWorkingx);
    ASSERT_EQ(shelved.size(), 1u);
    EXPECT_STREQ(shelved[0].WOcfile.Text(), "//9/depot/b");
  }
}

TEST_F(Opened, AResolveWithoutEndRevisionIsNotWritten) {
  Error e;
  // The row is dropped silently: no error is set, and the next call goes on as usual.
  dm.PutResolve(Resolve("//cli/a", "//depot/x", 0, 1, 0), &e);
  dm.PutResolve(Resolve("//cli/a", "//depot/y"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Resolves(dm.Tables(), kDmtTabResolve), "//cli/a<//depot/y:0");
  dm.DeleteResolve(Resolve("//cli/a", "//depot/y"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Resolves(dm.Tables(), kDmtTabResolve), "");
}

// Each case stores one resolve, merges a second one for the same target and checks the how of
// both. The numbers are 0 merge, 2 branch, 4 copy, 6 ignored, 12 edit, 13 add and 14 moved. For
// example, a new copy turns a stored merge from 0 to 6, but under "theirs" the merge stays 0 and a
// stored copy goes from 4 to 0.
TEST_F(Opened, MergingAdjustsTheOtherResolvesOfTheTarget) {
  struct Case {
    const char* name;
    int storedHow, storedState;
    int newHow, newState;
    const char* force;
    // The new row's how changes in one case: the stored row has state 0x200 and keeps its 4, so
    // the new row is the one that gives way, from 6 to 0.
    int wantStored, wantNew;
  } cases[] = {
      {"copy ignores a merge", 0, 0x100, 4, 1, nullptr, 6, 4},
      {"copy with yes", 0, 1, 4, 1, "yes", 6, 4},
      {"copy leaves moved-from", 14, 1, 4, 1, nullptr, 14, 4},
      {"copy theirs makes a copy a merge", 4, 1, 4, 1, "theirs", 0, 4},
      {"copy theirs keeps a merge", 0, 1, 4, 1, "theirs", 0, 4},
      {"copy other force word", 0, 1, 4, 1, "accept", 0, 4},
      {"merge turns a branch into add", 2, 1, 0, 1, nullptr, 13, 0},
      {"merge turns a copy into merge", 4, 1, 0, 1, nullptr, 0, 0},
      {"edit keeps ignored", 6, 1, 12, 1, nullptr, 6, 12},
      {"edit turns a merge into edit", 0, 1, 12, 1, nullptr, 12, 12},
      {"resolved move is never rewritten", 4, 0x200, 6, 1, nullptr, 4, 0},
      {"resolved move, no rule", 0, 0x200, 2, 1, nullptr, 0, 2},
      {"new resolved move applies rule A", 6, 1, 0, 0x200, nullptr, 0, 0},
      {"new resolved move, no rule", 2, 1, 4, 0x200, nullptr, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseDir dir;
    DmContext fresh(DmtTableList());
    DbTables* t = fresh.Tables();
    PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//depot/old", c.storedHow, c.storedState));
    // The same resolve for another target, which must keep its how whatever happens to //cli/a.
    PutRow(t, kDmtTabResolve, Resolve("//cli/b", "//depot/old", c.storedHow, c.storedState));
    DmrResolve r = Resolve("//cli/a", "//depot/new", c.newHow, c.newState);
    Error e;
    fresh.MergeResolve(r, c.force, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    // Rows come back in key order, and //depot/new sorts before //depot/old.
    std::string want = "//cli/a<//depot/new:" + std::to_string(c.wantNew) +
                       " //cli/a<//depot/old:" + std::to_string(c.wantStored) +
                       " //cli/b<//depot/old:" + std::to_string(c.storedHow);
    EXPECT_EQ(Resolves(t, kDmtTabResolve), want);
  }
}

TEST_F(Opened, MergingTheSameKeyReplacesTheRowUnadjusted) {
  DbTables* t = dm.Tables();
  // With a different source, a new merge would turn this branch from 2 into 13. The key is the
  // same here, so the row is simply replaced, base file included.
  PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//depot/x", DmtHowBranchFrom));
  DmrResolve r = Resolve("//cli/a", "//depot/x", DmtHowMergeFrom);
  r.RSbfile = "//depot/base";
  Error e;
  dm.MergeResolve(r, nullptr, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  auto rows = AllRows<DmrResolve>(t, kDmtTabResolve);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].RShow, DmtHowMergeFrom);
  EXPECT_STREQ(rows[0].RSbfile.Text(), "//depot/base");
}

TEST_F(Opened, OpeningTurnsMovedFromIntoBranchFrom) {
  DbTables* t = dm.Tables();
  // Only this row may change, from 14 to 2: the next one has the right target but is a copy, and
  // the last is a move for another file.
  PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//depot/x", DmtHowMoveFrom));
  PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//depot/y", DmtHowCopyFrom));
  PutRow(t, kDmtTabResolve, Resolve("//cli/b", "//depot/x", DmtHowMoveFrom));
  Error e;
  dm.ResolveMovedToBranch(OpenedFile("//cli/a", "//depot/a"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Resolves(t, kDmtTabResolve),
            "//cli/a<//depot/x:2 //cli/a<//depot/y:4 //cli/b<//depot/x:14");
}

TEST_F(Opened, RetargetingMovesTheResolvesToTheNewFile) {
  struct Case {
    const char* name;
    // dropMoved leaves out rows with the moved how, here //depot/m. dropSelf leaves out the row
    // whose source is the opened file's own depot path, here //depot/a.
    int dropMoved, dropSelf;
    bool merge;
    const char* want;
  } cases[] = {
      {"all", 0, 0, false,
       "//cli/b<//depot/a:0 //cli/b<//depot/m:14 //cli/b<//depot/x:6 //cli/z<//depot/x:6"},
      {"drop moved", 1, 0, false, "//cli/b<//depot/a:0 //cli/b<//depot/x:6 //cli/z<//depot/x:6"},
      {"drop self", 0, 1, false, "//cli/b<//depot/m:14 //cli/b<//depot/x:6 //cli/z<//depot/x:6"},
      // Against the merge row "copy from" the ignored resolve becomes a
      // merge; the merge row's own key takes its how.
      {"merge", 1, 1, true, "//cli/b<//depot/x:0 //cli/z<//depot/x:6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseDir dir;
    DmContext fresh(DmtTableList());
    DbTables* t = fresh.Tables();
    PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//depot/a", DmtHowMergeFrom));
    PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//depot/m", DmtHowMoveFrom));
    PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//depot/x", DmtHowIgnored, 0x101));
    // Belongs to another target and must come through all cases unchanged.
    PutRow(t, kDmtTabResolve, Resolve("//cli/z", "//depot/x", DmtHowIgnored));
    DmrResolve merge = Resolve("//cli/a", "//depot/m", DmtHowCopyFrom);
    Error e;
    fresh.RetargetResolves(OpenedFile("//cli/a", "//depot/a"), StrRef("//cli/b"), c.dropMoved,
                           c.dropSelf, c.merge ? &merge : nullptr, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(Resolves(t, kDmtTabResolve), c.want);
    for (const DmrResolve& r : AllRows<DmrResolve>(t, kDmtTabResolve)) {
      EXPECT_EQ(r.RSefrev, 2);
      if (r.RStfile == "//cli/b" && r.RSffile == "//depot/x") {
        // The state travels with the row, even in the merge case, where its how goes from 6 to 0.
        EXPECT_EQ(r.RSstate, 0x101);
      }
    }
  }
}

TEST_F(Opened, RetargetingMarksTheMergeRowsMoveResolved) {
  DbTables* t = dm.Tables();
  PutRow(t, kDmtTabResolve, Resolve("//cli/a", "//depot/m", DmtHowMoveFrom, 0x101));
  DmrResolve merge = Resolve("//cli/a", "//depot/m", DmtHowEditFrom);
  Error e;
  dm.RetargetResolves(OpenedFile("//cli/a", "//depot/a"), StrRef("//cli/b"), 0, 0, &merge, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  auto rows = AllRows<DmrResolve>(t, kDmtTabResolve);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_STREQ(rows[0].RStfile.Text(), "//cli/b");
  EXPECT_EQ(rows[0].RShow, DmtHowEditFrom);
  // The stored row came in with 0x101 and the merge row with 1. The result has 0x200 in place of
  // 0x100 and keeps the low bit, and the how is taken from the merge row.
  EXPECT_EQ(rows[0].RSstate, 0x201);
}

}  // namespace
