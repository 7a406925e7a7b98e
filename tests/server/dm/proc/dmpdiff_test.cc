// The diff procedures over a workspace written straight into the tables:
// which files diff compares with which revision, and how diff2 classifies
// its pairs; and the loop check of the directory listing.

#include "server/dm/proc/dmpdiff.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/dm/proc/dmpdirs.h"
#include "support/msgdm.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

// Puts revisions, have rows, open files and resolves into a test server's tables, runs the diff
// procedures over them and compares the rows that come back with fixed lists. Select goes the
// whole way for one mode: it maps the workspace, builds the procedure on that mapper, drains it
// and, when asked, takes its message for an empty result. The tests write their rows before they
// build the procedure that reads them. The loop check at the end needs no tables and is called
// directly.
class DiffProc : public DmWorkspaceTest {
 protected:
  // "client file dfile#rev" of each row diff selects over the workspace.
  std::vector<std::string> Select(int mode, int maxFiles = 0, Error* empty = nullptr) {
    Error e;
    Mapper(nullptr, kDmAccessRead, kDmArgPendingNoRange, "user-diff", mapper, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    DmpDiff diff(mapper.get(), mode, maxFiles, nullptr, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    std::vector<std::string> out;
    while (DmpDiffRow* r = diff.Next())
      out.push_back(std::string(r->file.Text()) + " " + r->rev.REdfile.Text() + "#" +
                    std::to_string(r->rev.RErev));
    if (empty) diff.EmptyResult(nullptr, empty);
    return out;
  }
};

TEST_F(DiffProc, AMoveAddIsComparedWithTheFileItWasMovedFrom) {
  Revs("//depot/old", 2);
  // The have row ties the new client path to the old depot path, and //depot/new gets no revision
  // at all, so //depot/old#2 is the newest revision there is to compare with.
  Have("//ws/new", "//depot/old", 2);
  DmrWorking w;
  w.WOcfile = "//ws/new";
  w.WOdfile = "//depot/new";
  w.WOmfile = "//depot/old";
  w.WOclient = "ws";
  w.WOuser = "bob";
  w.WOaction = DmtActMoveAdd;
  w.WOhrev = 2;
  w.WOwrev = 0;
  PutRow(dm->Tables(), kDmtTabWorking, w);
  EXPECT_EQ(Select(kDiffOpened), std::vector<std::string>{"//ws/new //depot/old#2"});
}

TEST_F(DiffProc, RowsByModeLimitAndDeletedRevisions) {
  for (const char* f : {"//depot/a", "//depot/b", "//depot/c", "//depot/d"}) Revs(f, 2);
  Revs("//depot/gone", 2, DmtActDelete);
  Revs("//depot/i", 1);
  Have("//ws/a", "//depot/a", 2);
  Have("//ws/b", "//depot/b", 1);
  Have("//ws/c", "//depot/c", 2);
  Have("//ws/d", "//depot/d", 2);
  Opened("//ws/a", "//depot/a", DmtActEdit, 2, 2);
  Opened("//ws/b", "//depot/b", DmtActEdit, 1, 1);
  Opened("//ws/gone", "//depot/gone", DmtActEdit, 2, 2);  // its revision deleted
  // The have revision is 0 and the working revision 1, so the #1 expected below can't come from
  // what the client has.
  Opened("//ws/i", "//depot/i", DmtActInteg, 0, 1);

  using V = std::vector<std::string>;
  EXPECT_EQ(Select(kDiffOpened), (V{"//ws/a //depot/a#2", "//ws/b //depot/b#1", "//ws/i //depot/i#1"}));
  EXPECT_EQ(Select(kDiffOpened, 2), (V{"//ws/a //depot/a#2", "//ws/b //depot/b#1"}));
  EXPECT_EQ(Select(kDiffUnopened), (V{"//ws/c //depot/c#2", "//ws/d //depot/d#2"}));
  EXPECT_EQ(Select(kDiffResolved), V{"//ws/i //depot/i#1"});
  // Against the head: the opened and the had files.
  EXPECT_EQ(Select(kDiffAll), (V{"//ws/a //depot/a#2", "//ws/b //depot/b#2", "//ws/c //depot/c#2",
                                 "//ws/d //depot/d#2", "//ws/i //depot/i#1"}));
}

TEST_F(DiffProc, IntegratedFilesAreResolvedOnceNoResolveWaits) {
  Revs("//depot/i", 1);
  Revs("//depot/j", 1);
  Revs("//depot/src", 1);
  Opened("//ws/i", "//depot/i", DmtActInteg, 1, 1);
  Opened("//ws/j", "//depot/j", DmtActInteg, 1, 1);
  // Bit 0x1 means content still to resolve, so //depot/i with state 0 is done and //depot/j is
  // waiting.
  for (auto [target, state] : {std::pair<const char*, int>{"//depot/i", 0}, {"//depot/j", 0x1}}) {
    DmrResolve r;
    r.RStfile = target;
    r.RSffile = "//depot/src";
    r.RSefrev = 1;
    r.RSstate = state;
    PutRow(dm->Tables(), kDmtTabResolve, r);
  }
  Error e;
  // Select would drop the resolved flag, so the procedure is run by hand here. The mode returns
  // both files, and the flag tells them apart.
  Mapper(nullptr, kDmAccessRead, kDmArgPendingNoRange, "user-diff", mapper, &e);
  DmpDiff diff(mapper.get(), kDiffResolved, 0, nullptr, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  std::vector<std::pair<std::string, int>> got;
  while (DmpDiffRow* r = diff.Next()) got.emplace_back(r->file.Text(), r->resolved);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"//ws/i", 1}, {"//ws/j", 0}}));
}

TEST_F(DiffProc, NothingToCompareSaysWhy) {
  Revs("//depot/a", 1);
  Have("//ws/a", "//depot/a", 1);
  Error empty;
  EXPECT_TRUE(Select(kDiffOpened, 0, &empty).empty());
  EXPECT_EQ(Messages(empty), "File(s) not opened on this client.\n");
  // Now a file is open, but for delete, which leaves no content to compare: still no row, yet a
  // different message.
  Opened("//ws/a", "//depot/a", DmtActDelete, 1, 1);
  Error notEdit;
  EXPECT_TRUE(Select(kDiffOpened, 0, &notEdit).empty());
  EXPECT_EQ(Messages(notEdit), "File(s) not opened for edit.\n");
}

TEST_F(DiffProc, Diff2ClassifiesPairs) {
  // Stores revision 1 of a file in a change of its own. The archive revision is always 1.1, so two
  // files share content exactly when they name the same archive file.
  auto rev = [&](const char* file, const char* afile, int type, int action = DmtActAdd) {
    DmrRev r;
    r.REdfile = file;
    r.RErev = 1;
    r.REaction = static_cast<unsigned char>(action);
    r.REchange = ++change;
    r.REafile = afile;
    r.REarev = "1.1";
    r.REtype = type;
    Error e;
    dm->SubmitRev(nullptr, nullptr, r, 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  };
  rev("//depot/l/lazy", "//depot/l/lazy", 0);
  rev("//depot/r/lazy", "//depot/l/lazy", 0);   // a lazy copy of the left
  rev("//depot/l/own", "//depot/l/own", 0);
  rev("//depot/r/own", "//depot/r/own", 0);     // same text, its own archive
  rev("//depot/l/type", "//depot/l/type", 0);
  // The archive is the left file's, so the type bits alone make the pair differ: status 4 instead
  // of 0.
  rev("//depot/r/type", "//depot/l/type", 0x10000);
  rev("//depot/l/del", "//depot/l/del", 0);
  // A deleted revision counts as absent: status 1 stands for left only, as 2 does for
  // //depot/r/new on the right.
  rev("//depot/r/del", "//depot/r/del", 0, DmtActDelete);
  rev("//depot/r/new", "//depot/r/new", 0);

  for (int quiet : {0, 1}) {
    Error e;
    std::unique_ptr<DmFileMapper> left;
    Mapper("//depot/l/...", kDmAccessRead, kDmArgPendingNoRange, "user-diff2", left, &e);
    // The second mapper shares the command's caller.
    auto right = std::make_unique<DmFileMapper>();
    right->Init(dm.get(), env.get(), caller.get(), kDmAccessRead, &e);
    StrBuf arg("//depot/r/...");
    right->SetArg(&arg, kDmArgPendingNoRange, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    DmpDiff2Switches s;
    s.quiet = quiet;
    DmpDiff2 pairs(left.get(), right.get(), s, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    std::vector<std::string> got;
    while (DmpDiff2Row* r = pairs.Next()) {
      // A file found on the right alone leaves the left path empty, so the name comes from the
      // right, as for //depot/r/new.
      std::string name = r->left.REdfile.Length() ? r->left.REdfile.Text() : r->right.REdfile.Text();
      got.push_back(name + " " + std::to_string(r->status));
    }
    // In the order of the right-side paths.
    std::vector<std::string> want = {"//depot/l/del 1", "//depot/r/new 2", "//depot/l/own 8",
                                     "//depot/l/type 4"};
    // Quiet drops just the identical pair. Its right path //depot/r/lazy sorts between del and
    // new, hence the second place.
    if (!quiet) want.insert(want.begin() + 1, "//depot/l/lazy 0");
    EXPECT_EQ(got, want) << quiet;
  }
}

// The list holds the directories seen so far and the path tested is the next one, so a count of 99
// means the 100th is arriving. The last ten are then indexes 89 to 98: a repeat of 89 is caught,
// one of 88 is not.
TEST(DirsLoopCheck, RepeatsAreLookedForEveryHundredthAndTenThousandthDirectory) {
  auto dirs = [](size_t n) {
    std::vector<StrBuf> v(n);
    for (size_t i = 0; i < n; ++i) v[i] << "//depot/d" << static_cast<int>(i);
    return v;
  };
  struct Case {
    size_t count;
    int repeatOf;
    bool caught;
  } cases[] = {
      {98, 97, false},     // not a checking count
      {99, 98, true},      // the last 10 are compared
      {99, 89, true},
      {99, 88, false},     // older ones are not
      {199, 190, true},
      {9999, 0, true},     // every 10000th: all of them
      {9998, 9997, false},
  };
  for (const Case& c : cases) {
    std::vector<StrBuf> seen = dirs(c.count);
    EXPECT_EQ(DmpDirs::Repeats(seen, seen[c.repeatOf]), c.caught) << c.count << " " << c.repeatOf;
  }
  Error e;
  e.Set(MsgDm::TwistedMap);
  EXPECT_EQ(Messages(e), "Client map too twisted for directory list.\n");
}

}  // namespace
