/*
 * Follows a file argument from its text to the rows it selects: DmFileMapper parses the argument,
 * and pipes over revisions, have rows, opened files, resolves and changes read their tables
 * through the mapper. The Pipes fixture supplies a context, a depot and two clients, with the
 * caller acting as client "ws". A test stores its rows, calls Map, builds a query and a pipe on
 * it, and hands both to a helper that locks the query and joins the fetched rows into one string.
 * The DmPipeSync and DmPipeAccess tests use no fixture and work on maps and hand-made rows alone.
 */
#include "server/dm/dmpipes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipechanges.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtwords.h"
#include "support/errorid.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/tunable.h"
#include "tests/server/dm/dmtest.h"

namespace {

// Ten days apart, so a date text names a day between two of them in any
// time zone.
constexpr int kDay0 = 1577836800;  // 2020/01/01 00:00 UTC
constexpr int kStep = 10 * 86400;

// The action comes before the change here. Both are plain ints, so swapping them compiles and
// silently gives wrong rows.
DmrRev Rev(const char* file, int rev, int action, int change) {
  DmrRev r;
  r.REdfile = file;
  r.RErev = rev;
  r.REaction = static_cast<unsigned char>(action);
  r.REchange = change;
  // The date follows from the change number: change 2 falls on 2020/01/21, 3 on 01/31, 4 on 02/10
  // and 5 on 02/20. The date limits in the tests are chosen to lie between these days.
  r.REdate = kDay0 + change * kStep;
  r.REafile = file;
  r.REarev.Set(("1." + std::to_string(change)).c_str());
  return r;
}

// "file#rev" words of the rows of a revision pipe, in the order fetched.
std::string Fetch(DbQuery& q, DbPipe* p, Error* e) {
  // The lock is taken here, so the pipe must already be built on the query when this is called. A
  // failed lock returns a text that matches no expected list, which makes the comparison fail as
  // well.
  if (!q.LockAll(e)) return "lock failed";
  std::string out;
  // A fixed revision struct serves as the buffer, so this fits only pipes that yield full revision
  // rows. Changes, further down, reads projected rows by column name.
  DmrRev r;
  while (p->Fetch(reinterpret_cast<char*>(&r), e)) {
    if (!out.empty()) out += " ";
    out += std::string(r.REdfile.Text()) + "#" + std::to_string(r.RErev);
  }
  return out;
}

// The pointer to member picks the column to print and also fixes the row type, so one helper
// serves have, opened and resolve rows.
template <class Row>
std::string FetchFiles(DbQuery& q, DbPipe* p, StrBuf Row::*file, Error* e) {
  if (!q.LockAll(e)) return "lock failed";
  std::string out;
  Row r;
  while (p->Fetch(reinterpret_cast<char*>(&r), e)) {
    if (!out.empty()) out += " ";
    out += (r.*file).Text();
  }
  return out;
}

// Returns the raw message format, with its placeholders unexpanded, and an empty string when the
// pipe gives no reason. Tests ask for it after the rows have been fetched.
std::string Reason(DbPipe* p) {
  const ErrorId* r = p->EmptyReason(0);
  return r ? r->fmt : "";
}

// Holds the chain of objects an argument needs: the context, the command environment built on it,
// and the mapper initialized with both and with the caller. Tests refill the mapper through Map
// and add rows with the small helpers below.
class Pipes : public DmRootTest {
 protected:
  void SetUp() override {
    // The base fixture has to be ready before the context opens its tables, and the context has to
    // exist before the helpers below can store rows.
    DmRootTest::SetUp();
    dm.reset(new DmContext(DmtTableList()));
    Depot("depot");
    Domain("ws", 'c');
    Domain("other", 'c');
    // The second line excludes //depot/hidden from "ws" only. The helper turns the leading minus
    // into a map flag.
    View("ws", {{"//depot/...", "//ws/..."}, {"-//depot/hidden/...", "//ws/hidden/..."}});
    View("other", {{"//depot/...", "//other/..."}});
    // Makes "ws" the current client, so #have means the have rows of "ws" and depot paths are
    // translated through its view.
    caller.Client().DOname = "ws";
    caller.Client().DOtype = 'c';
    Error e;
    env.reset(new DmCommandEnv(dm.get(), &server, &e));
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  void TearDown() override {
    // Torn down from the user to the used: the mapper was initialized with the environment and the
    // context, and the environment was built on the context. The base fixture goes last.
    fm.reset();
    env.reset();
    dm.reset();
    DmRootTest::TearDown();
  }

  void Depot(const char* name) {
    DmrDepot d;
    d.DPname = name;
    d.DPtype = kDmDepotLocal;
    // The depot maps to a directory of its own name, so "depot" gets "depot/...".
    d.DPmap = (std::string(name) + "/...").c_str();
    PutRow(dm->Tables(), kDmtTabDepot, d);
  }
  void Domain(const char* name, char type) {
    DmrDomain d;
    d.DOname = name;
    d.DOtype = static_cast<unsigned char>(type);
    PutRow(dm->Tables(), kDmtTabDomain, d);
  }
  // A leading minus is stored as map flag 1 and cut from the path: "-//depot/hidden/..." becomes
  // "//depot/hidden/..." with the flag set. Sequence numbers count from 0 in the order given,
  // which keeps an exclusion after the line it cuts into.
  void View(const char* name, std::vector<std::pair<const char*, const char*>> lines) {
    int seq = 0;
    for (auto [depot, client] : lines) {
      DmrView v;
      v.VIname = name;
      v.VIseq = seq++;
      v.VImapflag = depot[0] == '-' ? 1 : 0;
      v.VIdfile = depot[0] == '-' ? depot + 1 : depot;
      v.VIvfile = client;
      PutRow(dm->Tables(), kDmtTabView, v);
    }
  }
  // Goes through the context's own submit instead of writing a bare revision row, unlike the other
  // helpers. A fatal assertion here ends only this helper.
  void Submit(const char* file, int rev, int action, int change) {
    Error e;
    DmrRev r = Rev(file, rev, action, change);
    dm->SubmitRev(nullptr, nullptr, r, 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // The client is given only by the prefix of the client path, as in "//ws/a" or "//other/a".
  void Have(const char* cfile, const char* dfile, int rev) {
    DmrHave h;
    h.HAcfile = cfile;
    h.HAdfile = dfile;
    h.HArev = rev;
    PutRow(dm->Tables(), kDmtTabHave, h);
  }
  // a#1..3 (changes 1, 2, 5), dir/b#1 (3) and #2 deleted (5), dir/c#1 (4).
  void History() {
    // Change 5 touches two files, an edit of a and the delete of dir/b, so a limit on it must find
    // both and a list of changes must show it once.
    Submit("//depot/a", 1, DmtActAdd, 1);
    Submit("//depot/a", 2, DmtActEdit, 2);
    Submit("//depot/dir/b", 1, DmtActAdd, 3);
    Submit("//depot/dir/c", 1, DmtActAdd, 4);
    Submit("//depot/a", 3, DmtActEdit, 5);
    Submit("//depot/dir/b", 2, DmtActDelete, 5);
  }

  // A mapper of the argument; the test fails on a mapping error.
  DmFileMapper* Map(const char* arg, int argKind = kDmArgPlain) {
    // Replaces the previous mapper, so the pointer from an earlier call is dead after this. Pipes
    // built on the old mapper have to be gone first, which holds in the loops below because the
    // pipe is local to the loop body.
    fm.reset(new DmFileMapper);
    Error e;
    fm->Init(dm.get(), env.get(), &caller, kDmAccessList, &e);
    // Fatal assertions need a void function, so these only record the failure and the mapper is
    // returned regardless.
    EXPECT_FALSE(e.Test()) << Messages(e);
    StrRef a(arg);
    fm->SetArg(&a, argKind, &e);
    EXPECT_FALSE(e.Test()) << arg << ": " << Messages(e);
    return fm.get();
  }

  // Members are declared with the used before the user: the mapper comes last because it is
  // initialized with the context, the environment and the caller.
  std::unique_ptr<DmContext> dm;
  DmServer server;
  std::unique_ptr<DmCommandEnv> env;
  DmCaller caller;
  std::unique_ptr<DmFileMapper> fm;
};

// Runs one history through the limits and head modes. Without a limit, kDmHeadAll gives every
// revision, kDmHeadWithDeleted the newest of each file, and kDmHeadExisting drops a file whose
// newest is a delete, here dir/b. A limit is applied before the newest is chosen: at @3 the file
// dir/b still exists, so kDmHeadExisting returns its #1.
TEST_F(Pipes, RevisionLimitsSelectTheRevisionsOfEachHeadMode) {
  History();
  // The label holds a#2 and dir/b#1 and leaves out dir/c, which therefore appears in neither @lab
  // nor @>=lab.
  DmrDomain label;
  label.DOname = "lab";
  label.DOtype = 'l';
  PutRow(dm->Tables(), kDmtTabDomain, label);
  for (auto [file, rev] : std::vector<std::pair<const char*, int>>{{"//depot/a", 2},
                                                                   {"//depot/dir/b", 1}}) {
    DmrLabel l;
    l.LAname = "lab";
    l.LAfile = file;
    l.LArev = rev;
    PutRow(dm->Tables(), kDmtTabLabel, l);
  }
  // "ws" has a#1 and dir/c#1, "other" has a#3. So #have gives the first two, @other gives a#3, and
  // #>have gives a#3 and a#2 but nothing of dir/c, which has no later revision.
  Have("//ws/a", "//depot/a", 1);
  Have("//ws/dir/c", "//depot/dir/c", 1);
  Have("//other/a", "//depot/a", 3);

  // A plain #2 selects exactly that revision, so dir/c with its single revision drops out. A plain
  // @3 under kDmHeadAll reaches back to every earlier revision, whereas @=5 takes that change
  // alone.
  struct Case {
    const char* arg;
    int head;
    const char* want;
  } cases[] = {
      {"//depot/...", kDmHeadAll,
       "//depot/a#3 //depot/a#2 //depot/a#1 //depot/dir/b#2 //depot/dir/b#1 //depot/dir/c#1"},
      {"//depot/...", kDmHeadWithDeleted, "//depot/a#3 //depot/dir/b#2 //depot/dir/c#1"},
      {"//depot/...", kDmHeadExisting, "//depot/a#3 //depot/dir/c#1"},
      {"//depot/dir/...", kDmHeadAll, "//depot/dir/b#2 //depot/dir/b#1 //depot/dir/c#1"},
      {"//ws/dir/...", kDmHeadAll, "//depot/dir/b#2 //depot/dir/b#1 //depot/dir/c#1"},
      {"//depot/...#2", kDmHeadAll, "//depot/a#2 //depot/dir/b#2"},
      {"//depot/...#1,#2", kDmHeadAll,
       "//depot/a#2 //depot/a#1 //depot/dir/b#2 //depot/dir/b#1 //depot/dir/c#1"},
      {"//depot/...#head", kDmHeadAll, "//depot/a#3 //depot/dir/b#2 //depot/dir/c#1"},
      {"//depot/...@=5", kDmHeadAll, "//depot/a#3 //depot/dir/b#2"},
      {"//depot/...@>=3", kDmHeadAll, "//depot/a#3 //depot/dir/b#2 //depot/dir/b#1 //depot/dir/c#1"},
      {"//depot/...@>3", kDmHeadAll, "//depot/a#3 //depot/dir/b#2 //depot/dir/c#1"},
      {"//depot/...@3,@4", kDmHeadAll, "//depot/dir/b#1 //depot/dir/c#1"},
      {"//depot/...@3", kDmHeadAll, "//depot/a#2 //depot/a#1 //depot/dir/b#1"},
      {"//depot/...@3", kDmHeadExisting, "//depot/a#2 //depot/dir/b#1"},
      {"//depot/...@<3", kDmHeadAll, "//depot/a#2 //depot/a#1"},
      // Between changes 2 and 3, then between 4 and 5.
      {"//depot/...@2020/01/25", kDmHeadExisting, "//depot/a#2"},
      {"//depot/...@2020/02/15", kDmHeadWithDeleted, "//depot/a#2 //depot/dir/b#1 //depot/dir/c#1"},
      {"//depot/...@>2020/02/15", kDmHeadAll, "//depot/a#3 //depot/dir/b#2"},
      {"//depot/...@lab", kDmHeadAll, "//depot/a#2 //depot/dir/b#1"},
      {"//depot/...@>=lab", kDmHeadAll, "//depot/a#3 //depot/a#2 //depot/dir/b#2 //depot/dir/b#1"},
      {"//depot/dir/...@lab", kDmHeadAll, "//depot/dir/b#1"},
      {"//depot/a@lab", kDmHeadAll, "//depot/a#2"},
      {"//depot/...#have", kDmHeadAll, "//depot/a#1 //depot/dir/c#1"},
      {"//depot/...#>have", kDmHeadAll, "//depot/a#3 //depot/a#2"},
      {"//depot/...@other", kDmHeadAll, "//depot/a#3"},
      {"//depot/...#add", kDmHeadAll, "//depot/a#1 //depot/dir/b#1 //depot/dir/c#1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arg) + " head " + std::to_string(c.head));
    DmFileMapper* m = Map(c.arg);
    DbQuery q(dm->Tables());
    // An argument in client syntax, such as //ws/dir/..., is matched through the client map, and
    // one in depot syntax through the limit map.
    MapTable* files = m->ClientSyntax() ? m->ClientMap() : m->LimitMap();
    std::unique_ptr<DbPipe> p(DmPipeRevisions(&q, m, m, files, 0, c.head));
    Error e;
    EXPECT_EQ(Fetch(q, p.get(), &e), c.want);
    EXPECT_FALSE(e.Test()) << Messages(e);
  }
}

// A change limit reads the change index under the mapping; when the
// mapping rejects too many index rows the query falls back to scanning
// the revisions and must still return exactly the change's revisions.
TEST_F(Pipes, ChangeLimitStaysRightWhenTheIndexCheckGivesUp) {
  // Change 7 holds dir/a#2 and dir/b#1 within the argument. Its neighbours, change 3, 6 and 8, are
  // there to show that a fallback scan still applies the limit. For @>=7, dir/b has two revisions
  // that qualify, so only there do the full list and the newest-per-file list differ.
  Submit("//depot/dir/a", 1, DmtActAdd, 3);
  Submit("//depot/dir/a", 2, DmtActEdit, 7);
  Submit("//depot/dir/b", 1, DmtActAdd, 7);
  Submit("//depot/dir/b", 2, DmtActEdit, 8);
  Submit("//depot/dir/c", 1, DmtActAdd, 6);
  struct Case {
    int others;  // revisions of change 7 outside the argument
    const char* arg;
    const char* all;    // every revision
    const char* heads;  // the newest of each file
  } cases[] = {
      {10, "//depot/dir/...@=7", "//depot/dir/a#2 //depot/dir/b#1", "//depot/dir/a#2 //depot/dir/b#1"},
      {4500, "//depot/dir/...@=7", "//depot/dir/a#2 //depot/dir/b#1",
       "//depot/dir/a#2 //depot/dir/b#1"},
      {4500, "//depot/dir/...@>=7", "//depot/dir/a#2 //depot/dir/b#2 //depot/dir/b#1",
       "//depot/dir/a#2 //depot/dir/b#2"},
      {4500, "//depot/dir/...@>=6,@7", "//depot/dir/a#2 //depot/dir/b#1 //depot/dir/c#1",
       "//depot/dir/a#2 //depot/dir/b#1 //depot/dir/c#1"},
  };
  // Counts the filler revisions over all cases. The first case adds 10, the second tops them up to
  // 4500, and the remaining cases reuse them, so the cases depend on their order of rising counts.
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arg) + " with " + std::to_string(c.others));
    if (c.others > made) {
      // One locked query writes all the filler rows, which saves taking the lock for each of
      // several thousand rows. Both tables are requested before LockAll.
      DbQuery w(dm->Tables());
      DbTable* rev = w.GetDb(kDmtTabRev, 2);
      DbTable* cx = w.GetDb(kDmtTabRevcx, 2);
      Error e;
      ASSERT_TRUE(w.LockAll(&e));
      for (; made < c.others; ++made) {
        // Adding to 10000 keeps the numbers five digits wide, so the names sort as text in the
        // order they are made. They lie under //depot/more, outside the argument.
        std::string f = "//depot/more/f" + std::to_string(10000 + made);
        DmrRev r = Rev(f.c_str(), 1, DmtActAdd, 7);
        DmrRevCx x;
        x.RXchange = 7;
        x.RXdfile = r.REdfile;
        x.RXrev = 1;
        // Each revision goes into the revision table and, under its change number, into the change
        // index. A row missing from one of them would let the index path and the scan give
        // different answers.
        rev->Put(reinterpret_cast<const char*>(&r), &e);
        cx->Put(reinterpret_cast<const char*>(&x), &e);
      }
      ASSERT_FALSE(e.Test()) << Messages(e);
    }
    DmFileMapper* m = Map(c.arg);
    // The two modes share one mapper, but each gets its own query and pipe.
    for (int head : {kDmHeadAll, kDmHeadWithDeleted}) {
      DbQuery q(dm->Tables());
      std::unique_ptr<DbPipe> p(DmPipeRevisions(&q, m, m, m->LimitMap(), 0, head));
      Error e;
      EXPECT_EQ(Fetch(q, p.get(), &e), head == kDmHeadAll ? c.all : c.heads) << "head " << head;
      EXPECT_FALSE(e.Test()) << Messages(e);
    }
  }
}

// Three places other than the submitted revisions can answer a limit: pending revisions for @=9,
// shelved ones for @=10, and a named list held by the environment for @picked. Submitted history
// is present throughout, so rows from the wrong source would show up.
TEST_F(Pipes, PendingShelvedAndListedRevisions) {
  History();
  // Change 9 is pending with an opened revision, 10 is shelved.
  for (auto [change, status] : std::vector<std::pair<int, int>>{{9, 0}, {10, 2}}) {
    DmrChange c;
    c.CHchange = change;
    c.CHstatus = static_cast<unsigned char>(status);
    PutRow(dm->Tables(), kDmtTabChange, c);
  }
  PutRow(dm->Tables(), kDmtTabRevpx, Rev("//depot/dir/c", 2, DmtActEdit, 9));
  // Sits in the same table as the revision of change 9 but belongs to change 11, so @=9 must not
  // return it.
  PutRow(dm->Tables(), kDmtTabRevpx, Rev("//depot/a", 4, DmtActEdit, 11));
  for (const char* file : {"//depot/a", "//depot/dir/b"}) {
    DmrWorking w;
    // Skipping two characters drops the leading slashes, so //depot/a becomes //10/depot/a. The
    // shelf's client name is the change number written as text.
    w.WOcfile = (std::string("//10/") + (file + 2)).c_str();
    w.WOdfile = file;
    w.WOclient = "10";
    w.WOhrev = 4;
    w.WOaction = DmtActEdit;
    w.WOchange = 10;
    // "//depot/" is eight characters long, so index 8 is the first letter after it: 'a' for
    // //depot/a, which is locked, and 'd' for //depot/dir/b, which is not.
    w.WOislocked = file[8] == 'a';
    PutRow(dm->Tables(), kDmtTabWorkingx, w);
    DmrRev r = Rev(file, 4, DmtActEdit, 10);
    PutRow(dm->Tables(), kDmtTabRevsh, r);
  }
  // The list has to be in the environment before Map runs, because the argument refers to it by
  // name.
  DbArray* list = env->Lists().Add(StrRef("picked"));
  for (auto [file, rev] : std::vector<std::pair<const char*, int>>{{"//depot/a", 2},
                                                                   {"//depot/dir/c", 1}}) {
    DmrListRow r;
    r.LLfile = file;
    r.LLrev = rev;
    Error e;
    list->Put(reinterpret_cast<char*>(&r), &e);
  }
  // @>picked gives only a#3: the list holds a#2 and dir/c#1, and dir/c has no later revision. In
  // the last row kDmHeadRaw leaves the #1 unused, so dir/b#2 comes back too.
  struct Case {
    const char* arg;
    int head;
    const char* want;
  } cases[] = {
      {"//depot/...@=9", kDmHeadAll, "//depot/dir/c#2"},
      {"//depot/...@=10", kDmHeadAll, "//depot/a#4 //depot/dir/b#4"},
      {"//depot/dir/...@=10", kDmHeadAll, "//depot/dir/b#4"},
      {"//depot/...@picked", kDmHeadAll, "//depot/a#2 //depot/dir/c#1"},
      {"//depot/...@>picked", kDmHeadAll, "//depot/a#3"},
      // No limit processing at all.
      {"//depot/dir/...#1", kDmHeadRaw, "//depot/dir/b#2 //depot/dir/b#1 //depot/dir/c#1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    DmFileMapper* m = Map(c.arg, kDmArgPending);
    // The flag must not change the rows, so each argument runs with and without it against the
    // same expected text.
    for (int flags : {0, static_cast<int>(kDmRevReleasePerRow)}) {
      DbQuery q(dm->Tables());
      std::unique_ptr<DbPipe> p(DmPipeRevisions(&q, m, m, m->LimitMap(), flags, c.head));
      Error e;
      EXPECT_EQ(Fetch(q, p.get(), &e), c.want);
      EXPECT_FALSE(e.Test()) << Messages(e);
    }
  }
}

// A label with a revision of its own is its view at that revision; lazy
// copies name one revision per file.
TEST_F(Pipes, AutomaticLabelsAndLazyCopies) {
  // The label stores no label rows; its content comes from its view and the "@3" in DOextra. At
  // change 3 the directory holds only dir/b#1. dir/c#1 came with change 4, yet @>auto leaves it
  // out, because the label has no revision of that file to be later than. //depot/a lies outside
  // the view, so it gives nothing.
  History();
  DmrDomain label;
  label.DOname = "auto";
  label.DOtype = 'l';
  label.DOextra = "@3";
  PutRow(dm->Tables(), kDmtTabDomain, label);
  View("auto", {{"//depot/dir/...", "//depot/dir/..."}});
  for (auto [arg, want] : std::vector<std::pair<const char*, const char*>>{
           {"//depot/...@auto", "//depot/dir/b#1"},
           {"//depot/...@>auto", "//depot/dir/b#2"},
           {"//depot/a@auto", ""}}) {
    SCOPED_TRACE(arg);
    DmFileMapper* m = Map(arg);
    DbQuery q(dm->Tables());
    std::unique_ptr<DbPipe> p(DmPipeRevisions(&q, m, m, m->LimitMap(), 0, kDmHeadAll));
    Error e;
    EXPECT_EQ(Fetch(q, p.get(), &e), want);
    EXPECT_FALSE(e.Test()) << Messages(e);
  }

  DmFileMapper m;
  Error e;
  m.Init(dm.get(), env.get(), &caller, kDmAccessList, &e);
  // //depot/a is named twice, as #2 and then as #1, and only #2 may come back.
  StrRef lazy[] = {StrRef("//depot/a#2"), StrRef("//depot/dir/c#1"), StrRef("//depot/a#1")};
  int argc = 3;
  const StrPtr* argv = lazy;
  // The list is loaded before SetArg handles the pattern as kDmArgLazy, so the mapper already
  // knows the copies when it sets up the limit.
  m.ListLazyCopies(argc, argv, &e);
  StrRef all("//depot/...");
  m.SetArg(&all, kDmArgLazy, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DbQuery q(dm->Tables());
  std::unique_ptr<DbPipe> p(DmPipeRevisions(&q, &m, &m, m.LimitMap(), 0, kDmHeadAll));
  EXPECT_EQ(Fetch(q, p.get(), &e), "//depot/a#2 //depot/dir/c#1");
  EXPECT_FALSE(e.Test()) << Messages(e);
}

// The reason follows the kind of limit that left nothing. #9 and #>3 are past the highest
// revision, a#3. The date lies before change 1, which falls on 2020/01/11. The label "empty"
// exists but holds no rows. The last argument has no limit, so the missing path itself is the
// reason.
TEST_F(Pipes, EmptyResultsExplainThemselves) {
  History();
  DmrDomain label;
  label.DOname = "empty";
  label.DOtype = 'l';
  PutRow(dm->Tables(), kDmtTabDomain, label);
  struct Case {
    const char* arg;
    const char* reason;
  } cases[] = {
      {"//depot/...#9", "[%argc% - no|No] file(s) at that revision."},
      {"//depot/...#>3", "[%argc% - no|No] revision(s) above that revision."},
      {"//depot/...@<1", "[%argc% - no|No] revision(s) below those at that changelist number."},
      {"//depot/...@2019/06/01", "[%argc% - no|No] file(s) as of that date."},
      {"//depot/...@empty", "[%argc% - file(s)|File(s)] not in label."},
      {"//depot/nothing/...", "[%argc% - no|No] such file(s)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    DmFileMapper* m = Map(c.arg);
    DbQuery q(dm->Tables());
    std::unique_ptr<DbPipe> p(DmPipeRevisions(&q, m, m, m->LimitMap(), 0, kDmHeadAll));
    Error e;
    EXPECT_EQ(Fetch(q, p.get(), &e), "");
    // Asked only after Fetch has run through, when it is certain that no row came.
    EXPECT_EQ(Reason(p.get()), c.reason);
  }
}

// Rows of client "other" must never appear, although //other/dir/b has the same depot file as a
// row of "ws". The pattern with * stops at the next slash, so dir/sub/c is left out there, while
// ... reaches it. The mode varies from row to row, and //depot/dir/... has to give the same files
// under 0 and 1.
TEST_F(Pipes, HaveAndOpenedFilesOfTheArgument) {
  Have("//ws/a", "//depot/a", 1);
  Have("//ws/dir/b", "//depot/dir/b", 1);
  Have("//ws/dir/sub/c", "//depot/dir/sub/c", 1);
  Have("//other/dir/b", "//depot/dir/b", 1);
  for (auto [cfile, dfile] : std::vector<std::pair<const char*, const char*>>{
           {"//ws/dir/b", "//depot/dir/b"}, {"//other/dir/x", "//depot/dir/x"}}) {
    DmrWorking w;
    w.WOcfile = cfile;
    w.WOdfile = dfile;
    PutRow(dm->Tables(), kDmtTabWorking, w);
  }
  struct Case {
    const char* arg;
    int mode;
    const char* have;
    const char* opened;
  } cases[] = {
      {"//depot/dir/...", 0, "//depot/dir/b //depot/dir/sub/c", "//depot/dir/b"},
      {"//depot/dir/*", 2, "//depot/dir/b", "//depot/dir/b"},
      {"//ws/dir/...", 0, "//depot/dir/b //depot/dir/sub/c", "//depot/dir/b"},
      {"//ws/dir/sub/...", 1, "//depot/dir/sub/c", ""},
      {"//depot/dir/...", 1, "//depot/dir/b //depot/dir/sub/c", "//depot/dir/b"},
      {"//depot/a", 0, "//depot/a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arg) + " mode " + std::to_string(c.mode));
    DmFileMapper* m = Map(c.arg);
    {
      // The inner block ends this query and its pipe before the query on the opened files is built
      // and locked.
      DbQuery q(dm->Tables());
      std::unique_ptr<DbPipe> p(DmPipeHave(&q, m, c.mode));
      Error e;
      EXPECT_EQ(FetchFiles(q, p.get(), &DmrHave::HAdfile, &e), c.have);
      EXPECT_FALSE(e.Test()) << Messages(e);
    }
    DbQuery q(dm->Tables());
    std::unique_ptr<DbPipe> p(DmPipeWorking(&q, m, c.mode));
    Error e;
    EXPECT_EQ(FetchFiles(q, p.get(), &DmrWorking::WOdfile, &e), c.opened);
    // An empty expected text stands for "nothing opened", and only then does the pipe have to
    // explain itself.
    if (!*c.opened) {
      EXPECT_EQ(Reason(p.get()), "[%argc% - file(s)|File(s)] not opened on this client.");
    }
  }

  DmFileMapper* m = Map("//depot/nothing/...");
  DbQuery q(dm->Tables());
  std::unique_ptr<DbPipe> p(DmPipeHave(&q, m, 0));
  Error e;
  EXPECT_EQ(FetchFiles(q, p.get(), &DmrHave::HAdfile, &e), "");
  EXPECT_EQ(Reason(p.get()), "[%argc% - file(s)|File(s)] not on client.");
}

// Rows are chosen by their target, the client file, but printed by their source. So
// //depot/dir/... is first translated to //ws/dir/... and finds //depot/y, a source that the
// argument itself does not cover. The row of "other" is never selected.
TEST_F(Pipes, ResolvesAreScannedByTheirClientFile) {
  for (auto [t, f] : std::vector<std::pair<const char*, const char*>>{
           {"//ws/a", "//depot/x"}, {"//ws/dir/b", "//depot/y"}, {"//other/dir/b", "//depot/z"}}) {
    DmrResolve r;
    r.RStfile = t;
    r.RSffile = f;
    r.RSetrev = 1;
    PutRow(dm->Tables(), kDmtTabResolve, r);
  }
  for (auto [arg, want] : std::vector<std::pair<const char*, const char*>>{
           {"//depot/dir/...", "//depot/y"}, {"//ws/...", "//depot/x //depot/y"}}) {
    SCOPED_TRACE(arg);
    DmFileMapper* m = Map(arg);
    DbQuery q(dm->Tables());
    std::unique_ptr<DbPipe> p(DmPipeResolves(&q, m));
    Error e;
    EXPECT_EQ(FetchFiles(q, p.get(), &DmrResolve::RSffile, &e), want);
  }
}

// One matching side is enough. //ws/b is kept through the client map although //depot/b is outside
// the limit, and //elsewhere/b is kept through its depot file. The skipped directory is unmapped
// on the client side and its depot file has moved out of the limit, so neither side holds it.
// Select is called directly, with no input pipe or query.
TEST(DmPipeSync, KeepsRowsMappedByEitherSide) {
  MapTable limit;
  limit.Insert(StrRef("//depot/dir/..."), StrRef("//depot/dir/..."));
  MapTable client;
  client.Insert(StrRef("//depot/..."), StrRef("//ws/..."));
  client.Insert(StrRef("//depot/dir/skip/..."), StrRef("//ws/dir/skip/..."), MapFlagUnmap);
  const DbRecord* layout = DmtTableList()[kDmtTabHave].schema;
  DmPipeSync s(layout, "HAdfile", "HAcfile", &limit, &client);
  struct Case {
    const char* cfile;
    const char* dfile;
    int want;
  } cases[] = {
      {"//ws/dir/b", "//depot/dir/b", 1},
      {"//elsewhere/b", "//depot/dir/b", 1},
      {"//ws/b", "//depot/b", 1},
      {"//ws/dir/skip/b", "//depot/moved/b", 0},
      {"//other/b", "//depot/b", 0},
  };
  for (const Case& c : cases) {
    DmrHave h;
    h.HAcfile = c.cfile;
    h.HAdfile = c.dfile;
    EXPECT_EQ(s.Select(reinterpret_cast<const char*>(&h)), c.want) << c.cfile;
  }
}

// The joined map covers only //depot/dir, with the secret directory still cut out. All three rows
// lie in that directory, so checking against it or against the full access map must keep the same
// two.
TEST(DmPipeAccess, DropsRevisionsTheAccessMapExcludesWithOrWithoutTheJoinedMap) {
  MapTable access;
  access.Insert(StrRef("//depot/..."), StrRef("//depot/..."));
  access.Insert(StrRef("//depot/dir/secret/..."), StrRef("//depot/dir/secret/..."), MapFlagUnmap);
  MapTable files;
  files.Insert(StrRef("//depot/dir/..."), StrRef("//depot/dir/..."));
  const DbRecord* layout = DmtTableList()[kDmtTabRev].schema;
  for (bool joined : {false, true}) {
    SCOPED_TRACE(joined ? "joined" : "access map");
    DbArray* rows = new DbArray(layout);
    for (const char* f : {"//depot/dir/a", "//depot/dir/secret/b", "//depot/dir/z"}) {
      DmrRev r = Rev(f, 1, DmtActAdd, 1);
      rows->Add(reinterpret_cast<const char*>(&r));
    }
    DmPipeAccess p(new DbPipeArray(rows, 1), &access,
                   joined ? files.Join(LHS, &access, LHS) : nullptr);
    Error e;
    std::string got;
    DmrRev r;
    while (p.Fetch(reinterpret_cast<char*>(&r), &e)) got += std::string(r.REdfile.Text()) + " ";
    EXPECT_EQ(got, "//depot/dir/a //depot/dir/z ");
  }
}

// Rows the check refuses are refused for the access map's reason whether
// the access map or the narrower joined map checked them; with no row to
// refuse, the check gives none of its own.
TEST(DmPipeAccess, ARefusedRowGivesTheAccessMapsReasonWithOrWithoutTheJoinedMap) {
  // The reason is set on the access map alone, yet it has to be reported even when the joined map
  // makes the check. The only row lies in the excluded directory, so nothing is left after the
  // join either.
  MapTable access;
  access.emptyReason = &MsgDm::ExPROTECT2;
  access.Insert(StrRef("//depot/..."), StrRef("//depot/..."));
  access.Insert(StrRef("//depot/dir/secret/..."), StrRef("//depot/dir/secret/..."), MapFlagUnmap);
  MapTable files;
  files.Insert(StrRef("//depot/dir/secret/b"), StrRef("//depot/dir/secret/b"));
  const DbRecord* layout = DmtTableList()[kDmtTabRev].schema;
  for (bool joined : {false, true}) {
    for (bool held : {true, false}) {
      SCOPED_TRACE(std::string(joined ? "joined" : "access map") + (held ? ", held" : ", none"));
      DbArray* rows = new DbArray(layout);
      if (held) {
        DmrRev r = Rev("//depot/dir/secret/b", 1, DmtActAdd, 1);
        rows->Add(reinterpret_cast<const char*>(&r));
      }
      DmPipeAccess p(new DbPipeArray(rows, 1), &access, joined ? files.Join(LHS, &access, LHS) : nullptr);
      Error e;
      DmrRev r;
      EXPECT_EQ(p.Fetch(reinterpret_cast<char*>(&r), &e), 0);
      // Compares addresses, so the very ErrorId set on the access map must come back, and a null
      // pointer when there was no row to refuse.
      EXPECT_EQ(p.EmptyReason(0), held ? &MsgDm::ExPROTECT2 : nullptr);
    }
  }
}

// Reads REchange by name from a record in the pipe's own layout, so it does not depend on which
// other columns the pipe keeps.
std::string Changes(DbQuery& q, DbPipe* p, Error* e) {
  if (!q.LockAll(e)) return "lock failed";
  std::string out;
  TestRecord r(*p->layout);
  while (p->Fetch(r.get(), e)) {
    if (!out.empty()) out += " ";
    out += std::to_string(r.i("REchange"));
  }
  return out;
}

// Change 5 touches both a and dir/b but is listed once. With integs set, the history follows the
// branch record: dir/c contributes change 4, and its sources a#1 and a#2 contribute 1 and 2,
// giving "4 2 1". dir/b has no integration record, so the setting adds nothing to its 5 and 3.
TEST_F(Pipes, ChangesOfFilesAreDistinctAndNewestFirst) {
  History();
  // dir/c#1 was branched from a#1..#2.
  DmrInteged from;
  from.INtfile = "//depot/dir/c";
  from.INffile = "//depot/a";
  from.INsfrev = 0;
  from.INefrev = 2;
  from.INstrev = 0;
  from.INetrev = 1;
  from.INhow = 2;
  PutRow(dm->Tables(), kDmtTabInteged, from);
  struct Case {
    const char* arg;
    int integs;
    const char* want;
  } cases[] = {
      {"//depot/...", 0, "5 4 3 2 1"},
      {"//depot/dir/...", 0, "5 4 3"},
      {"//ws/dir/c", 0, "4"},
      {"//depot/dir/c", 1, "4 2 1"},
      {"//depot/dir/b", 1, "5 3"},
      {"//depot/nothing", 1, ""},
  };
  for (const Case& c : cases) {
    DbQuery q(dm->Tables());
    // The fixture keeps the mapper alive until the next Map call, and by then this iteration's
    // pipe is gone.
    std::unique_ptr<DbPipe> p(DmPipeChangesOfFiles(&q, Map(c.arg), c.integs));
    Error e;
    EXPECT_EQ(Changes(q, p.get(), &e), c.want) << c.arg << " " << c.integs;
    EXPECT_FALSE(e.Test()) << Messages(e);
  }
}

// In change 7 the only file is excluded by the second line of "check", so no trigger matches. In
// change 8, dir/g matches "check" and a matches "form". "other" stays out, because the two rows
// for //depot/z/h belong to another user and another client. Change 9 has no open files and gives
// an empty array, not a null pointer.
TEST_F(Pipes, TriggersMatchTheFilesOpenedInTheChange) {
  DbArray lines(dm->Tables()->Info(kDmtTabTrigger)->schema);
  // Appends to the shared array, so call order is line order; the exclusion in "check" has to
  // follow the line it narrows.
  auto trigger = [&](const char* name, int type, const char* path, int mapflag) {
    DmrTrigger r;
    r.TRname = name;
    r.TRtrigger = type;
    r.TRdfile = path;
    r.TRmapflag = mapflag;
    r.TRaction = "run";
    lines.Add(reinterpret_cast<const char*>(&r));
  };
  trigger("check", 2, "//depot/dir/...", 0);
  trigger("check", 2, "//depot/dir/x/...", 1);
  trigger("form", 3, "//depot/a", 0);
  trigger("other", 2, "//depot/z/...", 0);
  Error e;
  dm->PutTriggers(lines, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Together with the client set in SetUp, this says whose opened files count.
  caller.User().USuser = "alice";
  auto open = [&](const char* cfile, const char* dfile, const char* client, const char* user,
                  int change) {
    DmrWorking w;
    w.WOcfile = cfile;
    w.WOdfile = dfile;
    w.WOclient = client;
    w.WOuser = user;
    w.WOchange = change;
    w.WOaction = DmtActEdit;
    PutRow(dm->Tables(), kDmtTabWorking, w);
  };
  open("//ws/dir/x/f", "//depot/dir/x/f", "ws", "alice", 7);  // excluded from "check"
  open("//ws/a", "//depot/a", "ws", "alice", 8);
  open("//ws/dir/g", "//depot/dir/g", "ws", "alice", 8);
  open("//ws/z/h", "//depot/z/h", "ws", "bob", 8);             // another user's
  open("//other/z/h", "//depot/z/h", "other", "alice", 8);     // another client's

  struct Case {
    int change;
    std::vector<std::string> want;
  } cases[] = {{7, {}}, {8, {"check", "form"}}, {9, {}}};
  for (const Case& c : cases) {
    std::unique_ptr<DbArray> got(Map("//ws/...")->MatchTriggers(c.change, &e));
    ASSERT_TRUE(got) << Messages(e);
    std::vector<std::string> names;
    for (int i = 0; i < got->Count(); ++i)
      names.push_back(reinterpret_cast<DmrTrigger*>(got->Get(i))->TRname.Text());
    EXPECT_EQ(names, c.want) << c.change;
  }
}

}  // namespace
