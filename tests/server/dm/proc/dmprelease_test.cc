/*
 * Runs the revert procedure over opened files written into the tables and compares the state it
 * gives for each depot file. One mapper covers the argument, a second the whole client, so that
 * the other half of a move can be given even when the argument does not name it.
 */
#include "server/dm/proc/dmprelease.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "server/dm/dmlimitrev.h"
#include "support/error.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class DmpReleaseTest : public DmWorkspaceTest {
 protected:
  // An opened file of ws with its lock row, as an open would leave it.
  void Open(const char* file, int action, int hrev, const char* user = "bob",
            const char* mfile = "", int type = 0) {
    DmrWorking w;
    w.WOcfile = (std::string("//ws/") + file).c_str();
    w.WOdfile = (std::string("//depot/") + file).c_str();
    w.WOclient = "ws";
    w.WOuser = user;
    w.WOaction = static_cast<unsigned char>(action);
    w.WOhrev = hrev;
    // A file opened without a have revision still works on revision 1: hrev 0 gives WOwrev 1,
    // while hrev 1 is taken over as it is.
    w.WOwrev = hrev ? hrev : 1;
    w.WOtype = type;
    if (*mfile) w.WOmfile = (std::string("//depot/") + mfile).c_str();
    Error e;
    dm->PutWorking(w, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // depot file -> state of each row the procedure gives for arg; the
  // empty-result message in empty.
  std::map<std::string, int> Run(const char* arg, int unchangedOnly, std::string* empty = nullptr) {
    std::map<std::string, int> out;
    Error e;
    std::unique_ptr<DmFileMapper> whole;
    Mapper(nullptr, kDmAccessList, kDmArgNoRev1, "revert", whole, &e);
    DmFileMapper* fm = Mapper(arg, kDmAccessList, kDmArgNoRev1, "revert", mapper, &e);
    EXPECT_TRUE(fm) << Messages(e);
    if (!fm) return out;
    DmpRelease proc(fm, whole.get(), 0, 0, unchangedOnly, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    while (DmpReleaseRow* r = proc.Next(&e))
      if (!r->superseded) out[r->work.WOdfile.Text()] = r->state;
    EXPECT_FALSE(e.Test()) << Messages(e);
    Error m;
    // empty is written when EmptyResult() reports a message and otherwise stays as the caller had
    // it.
    if (empty && proc.EmptyResult(nullptr, &m)) *empty = Messages(m);
    return out;
  }
};

TEST_F(DmpReleaseTest, VerdictsByHowTheFileWasOpened) {
  Revs("//depot/e", 1);
  Revs("//depot/m", 1);
  Revs("//depot/d", 1);
  Open("a", DmtActAdd, 0);
  Open("b", DmtActBranch, 0);
  Open("e", DmtActEdit, 1);
  Open("d", DmtActDelete, 1);
  // The halves of a move name each other through WOmfile, which is how an argument of m2 also
  // brings in m.
  Open("m", DmtActMoveDelete, 1, "bob", "m2");
  Open("m2", DmtActMoveAdd, 1, "bob", "m");
  Open("o", DmtActAdd, 0, "carol");
  struct Case {
    const char* arg;
    std::map<std::string, int> want;
  } cases[] = {
      {"//depot/a", {{"//depot/a", DmpReleaseAbandon}}},
      {"//depot/b", {{"//depot/b", DmpReleaseDelete}}},
      {"//depot/e", {{"//depot/e", DmpReleaseRevert}}},
      {"//depot/d", {{"//depot/d", DmpReleaseRevert}}},
      {"//depot/o", {{"//depot/o", DmpReleaseNotOwner}}},
      // The move/delete half alone cannot go; with its move/add half the
      // new file is deleted and the old one restored.
      {"//depot/m", {{"//depot/m", DmpReleaseMoved}}},
      {"//depot/m2", {{"//depot/m2", DmpReleaseDelete}, {"//depot/m", DmpReleaseRevert}}},
      {"//depot/m...", {{"//depot/m2", DmpReleaseDelete}, {"//depot/m", DmpReleaseRevert}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.arg, 0), c.want) << c.arg;
}

// A delete gives no row and the message that nothing is opened for edit. The retyped file is
// opened for edit, so it drops out without that message.
TEST_F(DmpReleaseTest, UnchangedOnlySkipsWhatCannotBeCompared) {
  Revs("//depot/d", 1);
  Revs("//depot/t", 1);
  Open("d", DmtActDelete, 1);
  Open("t", DmtActEdit, 1, "bob", "", 0x1);  // retyped since the have revision
  std::string empty;
  EXPECT_TRUE(Run("//depot/d", 1, &empty).empty());
  EXPECT_EQ(empty, "File(s) not opened for edit.\n");
  // Run() leaves the string alone when there is no message, so the old text would otherwise pass
  // for this result.
  empty.clear();
  EXPECT_TRUE(Run("//depot/t", 1, &empty).empty());
  EXPECT_EQ(empty, "");
}

TEST_F(DmpReleaseTest, AnOpenedFileWithoutItsLockRowIsFatal) {
  // Unlike Open() above, this leaves out the lock row. The constructor reports the mismatch and
  // must leave no row that a caller could still revert.
  Opened("//ws/x", "//depot/x", DmtActEdit, 1, 1);
  Error e;
  std::unique_ptr<DmFileMapper> whole;
  Mapper(nullptr, kDmAccessList, kDmArgNoRev1, "revert", whole, &e);
  DmFileMapper* fm = Mapper("//depot/x", kDmAccessList, kDmArgNoRev1, "revert", mapper, &e);
  ASSERT_TRUE(fm);
  DmpRelease proc(fm, whole.get(), 0, 0, 0, &e);
  EXPECT_EQ(Messages(e), "Working and locked tables out of sync!\n");
  EXPECT_EQ(proc.Count(), 0);
}

}  // namespace
