// The fstat procedure over real tables: lock states, resolve counts, all
// revisions, and the joins that keep or drop files without a revision.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/dm/dmtables.h"
#include "server/dm/proc/dmpfstat.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

// Fills the tables with revisions, open files, have rows, locks and resolves, lists them through
// the fstat procedure and checks the joined fields. Rows does the listing: it maps the argument,
// copies each row out and, before it asks for the next one, counts what NextLock gives for the
// current one. Resolve and Lock write single rows straight into their tables, so they have to run
// before Rows.
class FstatProc : public DmWorkspaceTest {
 protected:
  std::vector<DmpFstatRow> Rows(const char* arg, const DmpFstatSwitches& s,
                                std::vector<int>* lockCounts = nullptr) {
    Error e;
    Mapper(arg, kDmAccessList, kDmArgPending, "fstat", mapper, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    DmpFstat p(mapper.get(), s, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    std::vector<DmpFstatRow> out;
    while (DmpFstatRow* r = p.Next(&e)) {
      out.push_back(*r);
      int n = 0;
      while (p.NextLock()) ++n;
      if (lockCounts) lockCounts->push_back(n);
    }
    return out;
  }
  void Resolve(const char* target, int efrev, int state) {
    DmrResolve r;
    r.RStfile = target;
    r.RSffile = "//depot/src";
    // A start revision of its own for each row keeps several resolves of one target and source
    // distinct.
    r.RSsfrev = ++resolves;
    r.RSefrev = efrev;
    r.RSstate = state;
    r.RShow = 0;
    PutRow(dm->Tables(), kDmtTabResolve, r);
  }
  void Lock(const char* dfile, const char* client, int locked) {
    DmrLocks l;
    l.LOdfile = dfile;
    l.LOclient = client;
    l.LOuser = "carol";
    l.LOislocked = locked;
    PutRow(dm->Tables(), kDmtTabLocks, l);
  }
  int resolves = 0;
};

TEST_F(FstatProc, LockStatesAndResolveCounts) {
  Revs("//depot/mine", 2);
  Revs("//depot/theirs", 1);
  Opened("//ws/mine", "//depot/mine", DmtActEdit, 1, 1);
  Lock("//depot/mine", "ws", 1);
  Lock("//depot/theirs", "other", 1);
  // Pending, resolved (re-resolvable) and one with no end revision, which
  // does not count.
  Resolve("//ws/mine", 3, 0x1);
  // Bit 0x2 without 0x1 is a finished resolve that can be done again, so this row adds to both the
  // resolved and the re-resolvable count.
  Resolve("//ws/mine", 4, 0x2);
  Resolve("//ws/mine", 0, 0x1);
  std::vector<int> locks;
  std::vector<DmpFstatRow> rows = Rows("//depot/...", DmpFstatSwitches(), &locks);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].lockState, 1);
  EXPECT_EQ(locks[0], 0);  // our own open is no other open
  EXPECT_EQ(rows[0].unresolved, 1);
  EXPECT_EQ(rows[0].resolved, 1);
  EXPECT_EQ(rows[0].reresolvable, 1);
  // Have is not called in this test; the 1 comes with the open file.
  EXPECT_EQ(rows[0].haveRev, 1);
  EXPECT_EQ(rows[1].lockState, 2);
  EXPECT_EQ(locks[1], 1);

  DmpFstatSwitches s;
  s.unresolvedOnly = s.openedOnly = 1;
  EXPECT_EQ(Rows("//depot/...", s).size(), 1u);
  s = DmpFstatSwitches();
  s.allRevisions = 1;
  // Rows appends to the counts, so those of the first listing must go first.
  locks.clear();
  rows = Rows("//depot/...", s, &locks);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].rev.RErev, 2);
  EXPECT_EQ(rows[1].rev.RErev, 1);
  // Listing all revisions leaves out lock and resolve data: //depot/mine and //depot/theirs, the
  // latter now at index 2, had them in the plain listing above.
  EXPECT_EQ(rows[0].lockState + rows[0].unresolved + locks[0] + locks[2], 0);
}

TEST_F(FstatProc, FilesWithoutARevisionNeedTheFullJoin) {
  Revs("//depot/old", 1);
  Opened("//ws/new", "//depot/new", DmtActAdd, 0, 1);
  Have("//ws/gone", "//depot/gone", 3);
  std::vector<std::string> files;
  // Each file is in one table only: gone in the have rows, new among the open files, old in the
  // revisions.
  for (const DmpFstatRow& r : Rows("//depot/...", DmpFstatSwitches()))
    files.push_back(r.rev.REdfile.Text());
  EXPECT_EQ(files, (std::vector<std::string>{"//depot/gone", "//depot/new", "//depot/old"}));
  DmpFstatSwitches s;
  // A change filter selects by revision, so files without one drop out.
  s.changesFrom = 1;
  s.change = 1;
  files.clear();
  for (const DmpFstatRow& r : Rows("//depot/...", s)) files.push_back(r.rev.REdfile.Text());
  EXPECT_EQ(files, (std::vector<std::string>{"//depot/old"}));
}

// A view out of the depot's order gives the have and opened rows out of
// file order: each still joins its own file's row.
TEST_F(FstatProc, HaveRowsOfAViewOutOfDepotOrderJoinTheirFiles) {
  View({{"//depot/a/...", "//ws/z/..."}, {"//depot/b/...", "//ws/a/..."}});
  Revs("//depot/a/f", 2);
  Revs("//depot/b/f", 2);
  Have("//ws/a/f", "//depot/b/f", 2);
  Have("//ws/z/f", "//depot/a/f", 1);
  // //depot/a/g has a have row and no revision, //depot/b/h just an open row; a row joined to the
  // wrong file would show up as a wrong client path.
  Have("//ws/z/g", "//depot/a/g", 1);
  Opened("//ws/a/h", "//depot/b/h", DmtActAdd, 0, 1);
  Opened("//ws/z/f", "//depot/a/f", DmtActEdit, 1, 2);
  std::vector<std::string> got;
  for (const DmpFstatRow& r : Rows("//depot/...", DmpFstatSwitches()))
    got.push_back(std::string(r.rev.REdfile.Text()) + " " + r.clientFile.Text() + " #" +
                  std::to_string(r.haveRev) + (r.isOpen ? " open" : ""));
  EXPECT_EQ(got, (std::vector<std::string>{"//depot/a/f //ws/z/f #1 open",
                                           "//depot/a/g //ws/z/g #1", "//depot/b/f //ws/a/f #2",
                                           "//depot/b/h //ws/a/h #0 open"}));
}

// -c takes the files changed by N or later at their newest revision there,
// -e the files of N alone.
TEST_F(FstatProc, ChangesFromAndChangeExact) {
  Revs("//depot/a", 2);  // changes 1, 2
  Revs("//depot/b", 1);  // change 3
  Revs("//depot/c", 2);  // changes 4, 5
  struct Case {
    int from, exact, change;
    std::vector<std::string> want;
  } cases[] = {
      {1, 0, 2, {"//depot/a#2", "//depot/b#1", "//depot/c#2"}},
      {1, 0, 4, {"//depot/c#2"}},
      {1, 0, 6, {}},
      {0, 1, 1, {"//depot/a#1"}},
      {0, 1, 3, {"//depot/b#1"}},
      {0, 1, 4, {"//depot/c#1"}},
      {0, 1, 9, {}},
  };
  // From change 4 on, //depot/c qualifies with #1 and #2 and is listed once, at #2; exactly 4
  // gives #1, although that is not the head. Past the last change, 5, nothing is listed.
  for (const Case& c : cases) {
    DmpFstatSwitches s;
    s.changesFrom = c.from;
    s.changeExact = c.exact;
    s.change = c.change;
    std::vector<std::string> got;
    for (const DmpFstatRow& r : Rows("//depot/...", s))
      got.push_back(std::string(r.rev.REdfile.Text()) + "#" + std::to_string(r.rev.RErev));
    EXPECT_EQ(got, c.want) << c.from << " " << c.change;
  }
}

}  // namespace
