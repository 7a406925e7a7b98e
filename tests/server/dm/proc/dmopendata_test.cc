// The open procedure over a workspace written straight into the tables:
// which verdict each file gets from what the client has, has open and what
// the depot holds, the rows of new files, the locks of other clients, the
// partner of a moved file and the empty results.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/proc/dmpopen.h"
#include "support/msgdm.h"
#include "support/tunable.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

struct Options {
  int action = DmtActEdit;
  int argKind = kDmArgNoRev1;
  int virtualDelete = 0;
  int readd = 0;
  int changeGiven = 0;
  int change = 0;
  int type = kDmpOpenNoType;
};

class OpenProc : public DmWorkspaceTest {
 protected:
  void TearDown() override {
    data.reset();
    whole.reset();
    mapper.reset();
    DmWorkspaceTest::TearDown();
  }

  // Runs the procedure over arg; e holds its outcome.
  DmOpenData* Run(const char* arg, const Options& o, Error* e) {
    data.reset();
    whole.reset();
    if (!Mapper(arg, kDmAccessOpen, o.argKind, "user-edit", mapper, e)) return nullptr;
    whole = std::make_unique<DmFileMapper>();
    whole->Init(dm.get(), env.get(), caller.get(), kDmAccessOpen, e);
    whole->SetArg(nullptr, kDmArgNoRev1, e);
    StrBuf a(arg);
    data = std::make_unique<DmOpenData>(mapper.get(), whole.get(), o.changeGiven,
                                        o.virtualDelete, o.action, o.change, o.type, 1, o.readd,
                                        &a, e);
    return data.get();
  }
  // The one row of arg.
  DmpOpenRow Only(const char* arg, const Options& o) {
    Error e;
    DmOpenData* od = Run(arg, o, &e);
    EXPECT_FALSE(e.Test()) << arg << ": " << Messages(e);
    DmpOpenRow row;
    if (!od) return row;
    EXPECT_EQ(od->Count(), 1) << arg;
    if (DmpOpenRow* r = od->Next(&e)) row = *r;
    return row;
  }
  // The message of arg when it yields no row (the run must succeed).
  std::string EmptyOf(const char* arg, const Options& o) {
    Error e;
    DmOpenData* od = Run(arg, o, &e);
    EXPECT_FALSE(e.Test()) << arg << ": " << Messages(e);
    if (!od) return "";
    EXPECT_EQ(od->Count(), 0) << arg;
    StrBuf a(arg);
    Error msg;
    od->EmptyResult(&a, &msg);
    return Messages(msg);
  }
  void Lock(const char* dfile, const char* client, const char* user) {
    DmrLocks l;
    l.LOdfile = dfile;
    l.LOclient = client;
    l.LOuser = user;
    l.LOaction = DmtActEdit;
    PutRow(dm->Tables(), kDmtTabLocks, l);
  }
  void TypeMap(const char* path, const char* type) {
    Error e;
    PutViewLines(*dm, "typemap", {{path, type}}, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  std::unique_ptr<DmFileMapper> whole;
  std::unique_ptr<DmOpenData> data;
};

Options Add() {
  Options o;
  o.action = DmtActAdd;
  o.argKind = kDmArgAddFile;
  return o;
}
Options Act(int action) {
  Options o;
  o.action = action;
  return o;
}

TEST_F(OpenProc, EachFileGetsTheVerdictOfWhatTheClientAndTheDepotHold) {
  Revs("//depot/live", 2);
  Have("//ws/live", "//depot/live", 2);
  Revs("//depot/dead", 2, DmtActDelete);
  Have("//ws/dead", "//depot/dead", 1);
  Revs("//depot/br", 1);
  Have("//ws/br", "//depot/br", 1);
  Opened("//ws/br", "//depot/br", DmtActBranch, 1, 1);
  Revs("//depot/in", 1);
  Have("//ws/in", "//depot/in", 1);
  Opened("//ws/in", "//depot/in", DmtActInteg, 1, 1);
  Revs("//depot/behind", 3);
  Have("//ws/behind", "//depot/behind", 1);
  struct Case {
    const char* arg;
    Options o;
    int state, warn, action, hrev, wrev, outOfDate;
  } cases[] = {
      {"//depot/live", Add(), DmpOpenExists, DmpOpenSame, DmtActAdd, 2, 2, 0},
      {"//depot/dead", Add(), DmpOpenAdd, DmpOpenSame, DmtActAdd, 1, 2, 0},
      {"//depot/live", Act(DmtActEdit), DmpOpenEdit, DmpOpenSame, DmtActEdit, 2, 2, 0},
      {"//depot/dead", Act(DmtActEdit), DmpOpenEdit, DmpOpenDeleted, DmtActEdit, 1, 1, 0},
      {"//depot/live", Act(DmtActDelete), DmpOpenDelete, 31, DmtActDelete, 2, 2, 0},
      {"//depot/br", Act(DmtActEdit), DmpOpenReAdd, DmpOpenEdit, DmtActAdd, 1, 1, 0},
      {"//depot/in", Act(DmtActEdit), DmpOpenReEdit, DmpOpenEdit, DmtActEdit, 1, 1, 0},
      {"//depot/behind", Act(DmtActEdit), DmpOpenEdit, DmpOpenSame, DmtActEdit, 1, 1, 1},
  };
  for (const Case& c : cases) {
    DmpOpenRow r = Only(c.arg, c.o);
    std::string what = std::string(c.arg) + " action " + std::to_string(c.o.action);
    EXPECT_EQ(r.state, c.state) << what;
    EXPECT_EQ(r.warn, c.warn) << what;
    EXPECT_EQ(r.work.WOaction, c.action) << what;
    EXPECT_EQ(r.work.WOhrev, c.hrev) << what;
    EXPECT_EQ(r.work.WOwrev, c.wrev) << what;
    EXPECT_EQ(r.outOfDate, c.outOfDate) << what;
    EXPECT_STREQ(r.work.WOclient.Text(), "ws") << what;
    EXPECT_STREQ(r.work.WOuser.Text(), "bob") << what;
  }

  // A re-add over a file the client still has records a resolve from it.
  DmpOpenRow readd = Only("//depot/dead", Add());
  DmrResolve res;
  DmpOpenResolveOfReadd(readd, res);
  EXPECT_STREQ(res.RStfile.Text(), "//ws/dead");
  EXPECT_STREQ(res.RSffile.Text(), "//depot/dead");
  EXPECT_EQ(res.RSefrev, 1);
  EXPECT_EQ(res.RSetrev, 2);
  EXPECT_EQ(res.RShow, 13);
  EXPECT_EQ(res.RSbrev, 1);
}

TEST_F(OpenProc, AVirtualDeleteOpensAFileTheClientDoesNotHave) {
  Revs("//depot/far", 3);
  Revs("//depot/gone", 2, DmtActDelete);
  Options v = Act(DmtActDelete);
  v.virtualDelete = 1;
  DmpOpenRow r = Only("//depot/far", v);
  EXPECT_EQ(r.state, DmpOpenDelete);
  EXPECT_EQ(r.work.WOvirtual, 1);
  EXPECT_EQ(r.work.WOhrev, 0);
  EXPECT_EQ(r.work.WOwrev, 3);
  EXPECT_STREQ(r.work.WOcfile.Text(), "//ws/far");

  // Without -v the same file is not on the client; a deleted head gives
  // nothing even with it, and the client's have rows tell why.
  struct Case {
    const char* arg;
    int virtualDelete;
    std::string empty;
  } cases[] = {
      {"//depot/far", 0, "//depot/far - file(s) not on client.\n"},
      {"//depot/gone", 1, "//depot/gone - file(s) not on client.\n"},
      {"//depot/none", 0, "//depot/none - file(s) not on client.\n"},
  };
  for (const Case& c : cases) {
    Options o = Act(DmtActDelete);
    o.virtualDelete = c.virtualDelete;
    EXPECT_EQ(EmptyOf(c.arg, o), c.empty);
  }
}

TEST_F(OpenProc, ANewFileIsAddedUnlessTheArgumentHoldsWildcards) {
  DmpOpenRow r = Only("//ws/new.c", Add());
  EXPECT_EQ(r.state, DmpOpenAdd);
  EXPECT_STREQ(r.work.WOdfile.Text(), "//depot/new.c");
  EXPECT_STREQ(r.work.WOcfile.Text(), "//ws/new.c");
  EXPECT_EQ(r.work.WOwrev, 1);
  EXPECT_EQ(r.work.WOtype, kDmpOpenNoType);
  EXPECT_EQ(r.typeUndetermined, 1);

  // A live file the client never synced exists; a deleted one comes back
  // at its head revision.
  Revs("//depot/there.c", 1);
  Revs("//depot/gone.c", 2, DmtActDelete);
  EXPECT_EQ(Only("//ws/there.c", Add()).state, DmpOpenExists);
  r = Only("//ws/gone.c", Add());
  EXPECT_EQ(r.state, DmpOpenAdd);
  EXPECT_EQ(r.work.WOwrev, 2);
  EXPECT_EQ(r.headAction, DmtActDelete);

  struct Case {
    const char* arg;
    std::string error;
  } cases[] = {
      {"//ws/dir/...", "Can't add filenames containing the ellipsis wildcard (...).\n"},
      {"//ws/a/.../b", "Can't add filenames containing the ellipsis wildcard (...).\n"},
  };
  for (const Case& c : cases) {
    // An add's own argument check refuses the ellipsis first; the
    // procedure refuses it too for an argument taken in another mode.
    Error e;
    EXPECT_FALSE(Run(c.arg, Add(), &e)) << c.arg;
    EXPECT_EQ(Messages(e), c.error) << c.arg;
    Options mapped = Add();
    mapped.argKind = kDmArgNoRev1;
    Error me;
    DmOpenData* od = Run(c.arg, mapped, &me);
    ASSERT_TRUE(od) << c.arg;
    EXPECT_EQ(Messages(me), c.error) << c.arg;
    EXPECT_EQ(od->Count(), 0) << c.arg;
  }
}

TEST_F(OpenProc, AFileOutsideTheViewIsNotAdded) {
  View({{"//depot/in/...", "//ws/in/..."}});
  EXPECT_EQ(EmptyOf("//ws/out/f", Add()), "//ws/out/f - file(s) not in client view.\n");
}

TEST_F(OpenProc, ANewFileIsAddedOnlyWhereTheUserMayOpenFiles) {
  Protect({{0x07, 0, "//..."}, {0x0f, 0, "//depot/ok/..."}});

  EXPECT_EQ(Only("//ws/ok/new", Add()).state, DmpOpenAdd);
  EXPECT_EQ(EmptyOf("//ws/ro/new", Add()),
            "//ws/ro/new - no permission for operation on file(s).\n");
}

TEST_F(OpenProc, OtherClientsOpensAreReportedAndAnExclusiveTypeRefused) {
  Revs("//depot/f", 1);
  Have("//ws/f", "//depot/f", 1);
  Lock("//depot/f", "other", "ann");
  Error e;
  DmOpenData* od = Run("//depot/f", Act(DmtActEdit), &e);
  ASSERT_TRUE(od) << Messages(e);
  DmpOpenRow* r = od->Next(&e);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, DmpOpenEdit);
  const DmrLocks* l = od->NextLock();
  ASSERT_TRUE(l);
  EXPECT_STREQ(l->LOclient.Text(), "other");
  EXPECT_FALSE(od->NextLock());

  // The type map gives a new file the exclusive bit, and the type it gives
  // is the row's; this client's own open under another name is its own
  // refusal.
  TypeMap("//depot/....bin", "binary+l");
  Lock("//depot/x.bin", "other", "ann");
  DmpOpenRow added = Only("//ws/x.bin", Add());
  EXPECT_EQ(added.state, DmpOpenExclusive);
  EXPECT_STREQ(DmtFmtFileType(&added.work.WOtype, 0).Text(), "binary+l");
  EXPECT_EQ(added.typeUndetermined, 1);
  Lock("//depot/y.bin", "ws", "bob");
  EXPECT_EQ(Only("//ws/y.bin", Add()).state, DmpOpenThisClient);
}

// Under a view that swaps two folders the have and opened rows come in
// client order, not the depot's, and past the spill bound: each file
// still gets the verdict of its own rows, handed out in depot order.
TEST_F(OpenProc, EachFileIsJoinedWithItsOwnRowsWhateverOrderTheyComeIn) {
  View({{"//depot/b/...", "//ws/a/..."}, {"//depot/a/...", "//ws/b/..."}});
  std::map<std::string, std::string> clientOf;
  std::vector<std::string> opened, depotOnly;
  for (const char* folder : {"a", "b"}) {
    const std::string other = *folder == 'a' ? "b" : "a";
    for (int i = 10; i < 40; ++i) {
      const std::string d = std::string("//depot/") + folder + "/f" + std::to_string(i);
      const std::string c = "//ws/" + other + "/f" + std::to_string(i);
      clientOf[d] = c;
      Revs(d.c_str(), 1);
      if (i % 7 == 0) {
        depotOnly.push_back(d);
        continue;
      }
      Have(c.c_str(), d.c_str(), 1);
      if (i % 3 == 0) {
        Opened(c.c_str(), d.c_str(), DmtActEdit, 1, 1);
        opened.push_back(d);
      }
    }
  }
  auto has = [](const std::vector<std::string>& list, const std::string& d) {
    return std::find(list.begin(), list.end(), d) != list.end();
  };
  struct Case {
    const char* name;
    Options o;
    int opened, had, depotOnly;  // the states; -1: no row
  } cases[] = {
      {"edit", Act(DmtActEdit), DmpOpenSame, DmpOpenEdit, -1},
      {"delete -v", [] { Options o = Act(DmtActDelete); o.virtualDelete = 1; return o; }(),
       DmpOpenOtherAction, DmpOpenDelete, DmpOpenDelete},
  };
  qxtunable.Set("dbjournal.bufsize=1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> want, got;
    for (const auto& f : clientOf) {
      const int state = has(opened, f.first) ? c.opened : has(depotOnly, f.first) ? c.depotOnly : c.had;
      if (state >= 0) want.push_back(f.first + " " + f.second + " " + std::to_string(state));
    }
    Error e;
    DmOpenData* od = Run("//depot/...", c.o, &e);
    ASSERT_TRUE(od) << Messages(e);
    while (DmpOpenRow* r = od->Next(&e))
      got.push_back(std::string(r->work.WOdfile.Text()) + " " + r->work.WOcfile.Text() + " " +
                    std::to_string(r->state));
    EXPECT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(got, want);
  }
  qxtunable.Unset("dbjournal.bufsize");
}

// A file's lock rows are all of its own: other clients' rows of the same
// file, however many, and none of the names beside it in key order.
TEST_F(OpenProc, EveryLockRowOfTheFileAndNoNeighboursAreReported) {
  Revs("//depot/f", 1);
  Have("//ws/f", "//depot/f", 1);
  const char* const neighbours[] = {"//depot/e", "//depot/f.c", "//depot/f/g", "//depot/ff"};
  for (const char* n : neighbours) Lock(n, "other", "ann");
  Lock("//depot/f", "other", "ann");
  Lock("//depot/f", "third", "cy");
  Error e;
  DmOpenData* od = Run("//depot/f", Act(DmtActEdit), &e);
  ASSERT_TRUE(od) << Messages(e);
  ASSERT_TRUE(od->Next(&e));
  std::vector<std::string> seen;
  while (const DmrLocks* l = od->NextLock())
    seen.push_back(std::string(l->LOdfile.Text()) + " " + l->LOclient.Text());
  EXPECT_EQ(seen, (std::vector<std::string>{"//depot/f other", "//depot/f third"}));
}

// The add of many files decides them in groups: each argument's verdict
// is the one it gets alone, while the tables stay locked from the first
// argument to the group's end instead of being locked again for each.
TEST_F(OpenProc, ArgumentsDecidedInAGroupGetTheirOwnVerdictsUnderTheFirstsLocks) {
  Revs("//depot/there.c", 1);
  Revs("//depot/gone.c", 2, DmtActDelete);
  TypeMap("//depot/....bin", "binary+l");
  Lock("//depot/x.bin", "other", "ann");
  struct Case {
    const char* arg;
    int state, wrev;
  } cases[] = {
      {"//ws/new.c", DmpOpenAdd, 1},
      {"//ws/there.c", DmpOpenExists, 1},
      {"//ws/gone.c", DmpOpenAdd, 2},
      {"//ws/x.bin", DmpOpenExclusive, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Only(c.arg, Add()).state, c.state) << c.arg << " alone";

  Error e;
  ASSERT_TRUE(Mapper(nullptr, kDmAccessOpen, kDmArgAddFile, "user-add", mapper, &e))
      << Messages(e);
  whole = std::make_unique<DmFileMapper>();
  whole->Init(dm.get(), env.get(), caller.get(), kDmAccessOpen, &e);
  whole->SetArg(nullptr, kDmArgNoRev1, &e);
  DbTables* t = dm->Tables();
  const int tables[] = {dm->HaveTable(), kDmtTabWorking, kDmtTabRev, kDmtTabLocks};
  DmOpenGroup group;
  std::vector<std::unique_ptr<DmOpenData>> decided;
  for (const Case& c : cases) {
    StrBuf a(c.arg);
    mapper->SetArg(&a, kDmArgAddFile, &e);
    Options o = Add();
    decided.push_back(std::make_unique<DmOpenData>(mapper.get(), whole.get(), o.changeGiven,
                                                   o.virtualDelete, o.action, o.change, o.type,
                                                   1, o.readd, &a, &e, &group));
    ASSERT_FALSE(e.Test()) << c.arg << ": " << Messages(e);
    for (int i : tables) {
      EXPECT_EQ(t->GetSlot(i).heldMode, 1) << c.arg << " " << t->Info(i)->name;
      EXPECT_EQ(t->GetSlot(i).lockCount, 1) << c.arg << " " << t->Info(i)->name;
    }
  }
  group.End();
  for (int i : tables) EXPECT_EQ(t->GetSlot(i).heldMode, 0) << t->Info(i)->name;
  for (size_t i = 0; i < decided.size(); ++i) {
    ASSERT_EQ(decided[i]->Count(), 1) << cases[i].arg;
    DmpOpenRow* r = decided[i]->Next(&e);
    EXPECT_EQ(r->state, cases[i].state) << cases[i].arg;
    EXPECT_EQ(r->work.WOwrev, cases[i].wrev) << cases[i].arg;
    std::string dfile = std::string("//depot/") + (cases[i].arg + 5);
    EXPECT_EQ(r->work.WOdfile.Text(), dfile);
    // The type map read for the first argument serves the last.
    if (cases[i].state == DmpOpenExclusive) {
      EXPECT_STREQ(DmtFmtFileType(&r->work.WOtype, 0).Text(), "binary+l");
    }
  }
}

TEST_F(OpenProc, ReAddingAMovedFileReopensItAndItsSource) {
  Revs("//depot/old", 1);
  Have("//ws/old", "//depot/old", 1);
  // The two halves of a move name each other.
  struct Half {
    const char* cfile;
    const char* dfile;
    int action, hrev;
    const char* mfile;
  } halves[] = {{"//ws/old", "//depot/old", DmtActMoveDelete, 1, "//depot/new"},
                {"//ws/new", "//depot/new", DmtActMoveAdd, 0, "//depot/old"}};
  for (const Half& h : halves) {
    DmrWorking w;
    w.WOcfile = h.cfile;
    w.WOdfile = h.dfile;
    w.WOclient = "ws";
    w.WOuser = "bob";
    w.WOaction = static_cast<unsigned char>(h.action);
    w.WOhrev = h.hrev;
    w.WOwrev = 1;
    w.WOmfile = h.mfile;
    PutRow(dm->Tables(), kDmtTabWorking, w);
  }
  Options o = Add();
  o.readd = 1;
  Error e;
  DmOpenData* od = Run("//ws/new", o, &e);
  ASSERT_TRUE(od) << Messages(e);
  ASSERT_EQ(od->Count(), 2);
  DmpOpenRow* moved = od->Next(&e);
  EXPECT_EQ(moved->state, DmpOpenReAdd);
  EXPECT_EQ(moved->work.WOaction, DmtActAdd);
  EXPECT_EQ(moved->workingAction, DmtActMoveAdd);
  DmpOpenRow* source = od->Next(&e);
  EXPECT_EQ(source->state, DmpOpenReDelete);
  EXPECT_EQ(source->work.WOaction, DmtActDelete);
  EXPECT_STREQ(source->work.WOcfile.Text(), "//ws/old");
  EXPECT_EQ(source->work.WOmfile.Length(), 0);

  // Without -d the moved file stays opened for move/add.
  DmpOpenRow plain = Only("//ws/new", Add());
  EXPECT_EQ(plain.state, DmpOpenSame);
}

}  // namespace
