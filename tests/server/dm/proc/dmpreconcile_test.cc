/*
 * Checks reconcile against tables filled by hand. A case writes revisions, have rows and opened
 * rows, builds the mapper and constructs DmReconcileData over it. Next() walks the rows,
 * NextLock() walks the locks of the row Next() gave last, and Reset() starts a second walk. The
 * caller writes its decision into the returned row, and DropUndecided() keeps the rows that got
 * one. Adds take another path: Known(), AddRevision() and AddNewFile() work from depot paths.
 */
#include "server/dm/proc/dmpreconcile.h"

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>

#include "server/dm/dmtfiletype.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class DmReconcileTest : public DmWorkspaceTest {
 protected:
  void SetUp() override {
    DmWorkspaceTest::SetUp();
    RemoteDepot();
  }
  // An opened row of another client with its lock row.
  void OpenedElsewhere(const char* dfile, int locked) {
    DmrWorking w;
    // Skips the eight characters of //depot/, so dfile must lie in that depot: //depot/excl
    // becomes //other/excl.
    w.WOcfile = (std::string("//other/") + (dfile + 8)).c_str();
    w.WOdfile = dfile;
    w.WOclient = "other";
    w.WOuser = "carol";
    w.WOaction = DmtActEdit;
    w.WOislocked = locked;
    Error e;
    dm->PutWorking(w, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // Client file -> "state outOfDate headRev" of each candidate.
  std::map<std::string, std::string> Candidates(DmReconcileData& proc) {
    // Walks to the end of the rows, so a caller that wants them again has to call Reset() first.
    // The map is keyed by client file, so the order of the rows is not compared.
    std::map<std::string, std::string> out;
    while (DmReconcileRow* r = proc.Next())
      out[r->open.work.WOcfile.Text()] = std::to_string(r->open.state) + " " +
                                          std::to_string(r->open.outOfDate) + " " +
                                          std::to_string(r->open.headRev);
    return out;
  }
};

TEST_F(DmReconcileTest, CandidatesOfTheFilesTheClientHas) {
  int exclusive = 0;
  Error e;
  DmtScanFileType(exclusive, StrRef("text+l"), &e);
  Revs("//depot/plain", 1);
  // The client has revision 1 of this file, so its row shows outOfDate 1 - 3 = -2 with headRev 3,
  // and the warning lists #2 and #3.
  Revs("//depot/behind", 3);
  Revs("//depot/edited", 1);
  Revs("//depot/added", 1);
  Revs("//depot/gone", 2, DmtActDelete);
  Revs("//depot/excl", 1, DmtActEdit, exclusive);
  Revs("//rem/f", 1);
  for (const char* f : {"plain", "edited", "added", "excl"})
    Have((std::string("//ws/") + f).c_str(), (std::string("//depot/") + f).c_str(), 1);
  Have("//ws/behind", "//depot/behind", 1);
  Have("//ws/gone", "//depot/gone", 2);
  Have("//ws/rem/f", "//rem/f", 1);
  DmrHave h;
  h.HAcfile = "//ws/excl";
  h.HAdfile = "//depot/excl";
  h.HArev = 1;
  h.HAtype = exclusive;
  PutRow(dm->Tables(), dm->HaveTable(), h);
  Opened("//ws/edited", "//depot/edited", DmtActEdit, 1, 1);
  Opened("//ws/added", "//depot/added", DmtActAdd, 0, 1);
  OpenedElsewhere("//depot/excl", 1);
  // Locks of files next to a candidate's are not its own.
  OpenedElsewhere("//depot/excl2", 1);
  OpenedElsewhere("//depot/edited", 0);

  MakeMapper(nullptr, kDmAccessOpen, "reconcile", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DmReconcileData proc(mapper.get(), 0, 1, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Opened for edit: never a candidate; opened for add: as not opened;
  // deleted at the revision the client has: nothing to reconcile.
  EXPECT_EQ(Candidates(proc), (std::map<std::string, std::string>{
                                  {"//ws/added", "26 0 1"},
                                  {"//ws/behind", "26 -2 3"},
                                  {"//ws/excl", "12 0 1"},
                                  {"//ws/plain", "26 0 1"},
                                  {"//ws/rem/f", "11 0 1"},
                              }));

  proc.Reset();
  Error msg;
  while (DmReconcileRow* r = proc.Next()) {
    if (r->open.work.WOcfile == StrRef("//ws/behind")) {
      EXPECT_EQ(DmReconcileData::OutOfDateWarning(*r, &msg), 1);
      StrBuf text;
      msg.Fmt(text);
      EXPECT_STREQ(text.Text(), "//depot/behind - must sync/resolve #2,#3 before submitting");
    }
    if (r->open.work.WOcfile == StrRef("//ws/excl")) {
      // NextLock() belongs to the row Next() returned last. The lock on //depot/excl2 shares the
      // prefix //depot/excl, so a comparison by prefix would give a second lock here.
      const DmrLocks* lock = proc.NextLock();
      ASSERT_NE(lock, nullptr);
      Error lm;
      DmReconcileData::LockMessage(*lock, &lm);
      StrBuf text;
      lm.Fmt(text);
      EXPECT_STREQ(text.Text(), "//depot/excl - locked by carol@other");
      EXPECT_EQ(proc.NextLock(), nullptr);
    } else {
      EXPECT_EQ(proc.NextLock(), nullptr) << r->open.work.WOcfile.Text();
    }
  }

  // Indexes from the client are checked before use.
  for (int bad : {-1, proc.Count()}) {
    // The nearest values on either side of the range 0 to Count() - 1; both must give null and an
    // error, not a row.
    Error be;
    EXPECT_EQ(proc.FileAt(bad, &be), nullptr);
    EXPECT_TRUE(be.CheckId(MsgDm::SyncIndexOutOfBounds)) << bad;
  }

  // The client found the exclusive file edited, the rest unchanged: only
  // that row stays, with its lock, and no index names a row any more.
  proc.Reset();
  // The pointer from Next() leads to the stored row, so the action set here is what
  // DropUndecided() goes by. Rows left alone are still undecided and are dropped.
  while (DmReconcileRow* r = proc.Next())
    if (r->open.work.WOcfile == StrRef("//ws/excl")) r->open.work.WOaction = DmtActEdit;
  proc.DropUndecided();
  ASSERT_EQ(proc.Count(), 1);
  // No Reset() in between: dropping rows also puts the walk back at the start. The locks must stay
  // matched to their row although the rows ahead of it are gone.
  DmReconcileRow* kept = proc.Next();
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(kept->open.work.WOcfile.Text(), "//ws/excl");
  const DmrLocks* lock = proc.NextLock();
  ASSERT_NE(lock, nullptr);
  EXPECT_STREQ(lock->LOdfile.Text(), "//depot/excl");
  EXPECT_EQ(proc.NextLock(), nullptr);
  EXPECT_EQ(proc.Next(), nullptr);
  Error late;
  // Count() is 1, so 0 would be in range, yet it is refused: an index given out before the drop
  // could now name a different file.
  EXPECT_EQ(proc.FileAt(0, &late), nullptr);
  EXPECT_TRUE(late.CheckId(MsgDm::SyncIndexOutOfBounds));
}

// Known() is true for a live head and for a file this client has opened with both rows in place. A
// deleted head is not known, and AddRevision() returns that head's own revision: 2 for dead, not
// 3.
TEST_F(DmReconcileTest, KnownFilesAreNeverAddsAndADeletedHeadIsAddedAtItsRevision) {
  Revs("//depot/live", 1);
  Revs("//depot/dead", 2, DmtActDelete);
  // An apple file also claims its name with a leading percent sign, written %25, so
  // //depot/mac/%25icon is known without a revision of its own.
  Revs("//depot/mac/icon", 1, DmtActEdit, kFtApple);
  Opened("//ws/new", "//depot/new", DmtActAdd, 0, 1);
  Error e;
  DmrWorking w;
  w.WOcfile = "//ws/new2";
  w.WOdfile = "//depot/new2";
  w.WOclient = "ws";
  w.WOuser = "bob";
  dm->PutWorking(w, &e);
  MakeMapper(nullptr, kDmAccessOpen, "reconcile", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Adds only: the have scan does not run.
  Have("//ws/live", "//depot/live", 1);
  DmReconcileData proc(mapper.get(), 0, 0, 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(proc.Count(), 0);
  struct Case {
    const char* dfile;
    bool known;
    int addRev;
  } cases[] = {
      {"//depot/live", true, 1},
      {"//depot/dead", false, 2},
      {"//depot/mac/icon", true, 1},
      {"//depot/mac/%25icon", true, 1},
      {"//depot/new2", true, 1},   // opened here, with its lock row
      {"//depot/new", false, 1},   // an opened row without its lock row
      {"//depot/other", false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proc.Known(StrRef(c.dfile)), c.known) << c.dfile;
    EXPECT_EQ(proc.AddRevision(StrRef(c.dfile)), c.addRev) << c.dfile;
  }
  // Without a type map the row's type stays kDmpOpenNoType. The revision passed in, the same 2
  // that AddRevision() gave for this file, ends up in WOwrev.
  proc.AddNewFile(nullptr, StrRef("//depot/dead"), StrRef("//ws/dead"), 2, &e);
  proc.AddNewFile(nullptr, StrRef("//rem/x"), StrRef("//ws/rem/x"), 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  proc.SortResults();
  DmReconcileRow* r = proc.Next();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->open.state, DmpOpenAdd);
  EXPECT_EQ(r->open.work.WOwrev, 2);
  EXPECT_EQ(r->open.work.WOtype, kDmpOpenNoType);
  r = proc.Next();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->open.state, DmpOpenNotLocal);

  // An add the type map makes exclusive is refused while anyone has it open.
  MapTable typeMap;
  typeMap.Insert(StrRef("//depot/x/..."), StrRef("binary+l"));
  proc.AddNewFile(&typeMap, StrRef("//depot/x/held"), StrRef("//ws/x/held"), 1, &e);
  proc.AddNewFile(&typeMap, StrRef("//depot/x/free"), StrRef("//ws/x/free"), 1, &e);
  // Opened after the row was added and without a lock, so CheckExclusiveAdd() has to look at the
  // tables when it is called, and a plain open is enough to turn the add down.
  OpenedElsewhere("//depot/x/held", 0);
  std::map<std::string, int> states;
  while (DmReconcileRow* a = proc.Next()) {
    if (strncmp(a->open.work.WOdfile.Text(), "//depot/x/", 10)) continue;
    EXPECT_EQ(DmtFmtFileType(&a->open.work.WOtype, 0), StrRef("binary+l"));
    proc.CheckExclusiveAdd(*a, &e);
    states[a->open.work.WOdfile.Text()] = a->open.state;
  }
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(states, (std::map<std::string, int>{{"//depot/x/free", DmpOpenAdd},
                                                {"//depot/x/held", DmpOpenExclusive}}));
}

// View lines out of depot order, and two lines mapping one depot file:
// every head is known once, whichever order the view gives them in.
TEST_F(DmReconcileTest, KnownFilesOfAViewOutOfOrderAndOverlapping) {
  Revs("//depot/a/live", 1);
  Revs("//depot/a/dead", 3, DmtActDelete);
  Revs("//depot/m/live", 2);
  Revs("//depot/z/dead", 2, DmtActDelete);
  Revs("//depot/z/live", 1);
  // z is listed ahead of a and m, and //depot/a/... appears twice with different client sides. A
  // scan that follows the view line by line would meet the heads out of order, and those of a
  // twice.
  View({{"//depot/z/...", "//ws/z/..."},
        {"//depot/a/...", "//ws/a/..."},
        {"+//depot/a/...", "//ws/b/..."},
        {"//depot/m/...", "//ws/m/..."}});
  Error e;
  MakeMapper(nullptr, kDmAccessOpen, "reconcile", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DmReconcileData proc(mapper.get(), 0, 0, 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  struct Case {
    const char* dfile;
    bool known;
    int addRev;
  } cases[] = {
      {"//depot/a/live", true, 1}, {"//depot/a/dead", false, 3}, {"//depot/m/live", true, 1},
      {"//depot/z/dead", false, 2}, {"//depot/z/live", true, 1},  {"//depot/z/new", false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proc.Known(StrRef(c.dfile)), c.known) << c.dfile;
    EXPECT_EQ(proc.AddRevision(StrRef(c.dfile)), c.addRev) << c.dfile;
  }
}

TEST(DmReconcileAnswer, TheClientsFindingsSetTheAction) {
  constexpr int kNone = kDmReconcileUndecided;
  // The first word limits which findings count: edits ignores a missing file and deletes an
  // existing one, both staying undecided. An empty word acts like all here, while an unsupported
  // one leaves even a missing file undecided.
  struct Case {
    const char* what;
    const char* status;
    int action;
  } cases[] = {
      {"all", "same", kNone},        {"all", "exists", DmtActEdit},
      {"all", "missing", DmtActDelete}, {"edits", "exists", DmtActEdit},
      {"edits", "same", kNone},      {"edits", "missing", kNone},
      {"deletes", "missing", DmtActDelete}, {"deletes", "exists", kNone},
      {"unsupported", "missing", kNone}, {"", "missing", DmtActDelete},
      {"", "exists", DmtActEdit},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DmReconcileData::ActionOf(StrRef(c.what), StrRef(c.status)), c.action)
        << c.what << " " << c.status;
}

}  // namespace
