#include "server/dm/proc/dmpshelve.h"

#include <gtest/gtest.h>

#include <string>

#include "server/dm/dmlimitrev.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/proc/dmpunshelve.h"
#include "support/error.h"
#include "support/tunable.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class DmpShelveTest : public DmWorkspaceTest {
 protected:
  void TearDown() override {
    qxtunable.Unset("dm.shelve.maxfiles");
    DmWorkspaceTest::TearDown();
  }
  void Open(const char* file, int action, int hrev, int change, int type = 0,
            const char* client = "ws") {
    DmrWorking w;
    w.WOcfile = (std::string("//") + client + "/" + file).c_str();
    w.WOdfile = (std::string("//depot/") + file).c_str();
    w.WOclient = client;
    w.WOuser = "bob";
    w.WOaction = static_cast<unsigned char>(action);
    w.WOhrev = hrev;
    w.WOwrev = hrev ? hrev : 1;
    w.WOchange = change;
    w.WOtype = w.WOctype = type;
    Error e;
    dm->PutWorking(w, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // A shelved copy of file in change, as a shelve leaves it.
  void Shelved(const char* file, int action, int hrev, int change, int locked = 0, int type = 0,
               int traitlot = 0) {
    DmrWorking w;
    w.WOdfile = (std::string("//depot/") + file).c_str();
    DmpShelvedName(change, w.WOdfile, w.WOcfile);
    w.WOclient = std::to_string(change).c_str();
    w.WOuser = "bob";
    w.WOaction = static_cast<unsigned char>(action);
    w.WOhrev = hrev;
    w.WOwrev = hrev ? hrev : 1;
    w.WOchange = change;
    w.WOislocked = locked;
    w.WOtype = w.WOctype = type;
    w.WOdigest[0] = 7;
    PutRow(dm->Tables(), kDmtTabWorkingx, w);
    DmrRev r;
    r.REdfile = w.WOdfile;
    r.RErev = hrev;
    r.REaction = w.WOaction;
    r.REchange = change;
    r.REtype = type;
    r.REtraitlot = traitlot;
    r.REafile = w.WOdfile;
    r.REarev = "1.12";
    r.REatype = 3;
    PutRow(dm->Tables(), kDmtTabRevsh, r);
  }
  // "depot file op state atype" of each row of a run over change 12.
  std::vector<std::string> Run(int force, int replace, int del, std::string* err = nullptr) {
    std::vector<std::string> out;
    Error e;
    DmFileMapper* fm = Mapper(nullptr, kDmAccessOpen, kDmArgNoRev1, "shelve", mapper, &e);
    EXPECT_TRUE(fm) << Messages(e);
    if (!fm) return out;
    DmpShelve proc(fm, 12);
    proc.AddFiles(fm, del, nullptr, &e, &e);
    proc.Run(force, replace, del, 1, &e);
    if (err) *err = Messages(e);
    else EXPECT_FALSE(e.Test()) << Messages(e);
    while (DmpShelveRow* r = proc.Next())
      out.push_back(std::string(r->rev.REdfile.Text()) + " " + std::to_string(r->shelveop) +
                    " " + std::to_string(r->shelvestate) + " " +
                    DmtFmtFileType(&r->rev.REatype, 0).Text());
    return out;
  }
};

TEST_F(DmpShelveTest, ShelvedFilesAreNamedAfterTheirChange) {
  StrBuf name;
  DmpShelvedName(12, StrRef("//depot/a/f.c"), name);
  EXPECT_STREQ(name.Text(), "//12/depot/a/f.c");
}

TEST_F(DmpShelveTest, StoreReplaceAndRemoveRows) {
  Revs("//depot/a", 1);
  Revs("//depot/b", 1);
  Open("a", DmtActEdit, 1, 12);
  Open("n", DmtActAdd, 0, 12, 0x1);  // text kept whole
  Open("elsewhere", DmtActAdd, 0, 13);
  // Text kept as deltas is shelved compressed whole.
  EXPECT_EQ(Run(0, 0, 0), (std::vector<std::string>{"//depot/a 0 0 ctext", "//depot/n 0 0 ltext"}));

  Shelved("a", DmtActEdit, 1, 12);
  Shelved("b", DmtActEdit, 1, 12);
  std::string err;
  EXPECT_TRUE(Run(0, 0, 0, &err).size() <= 1);
  EXPECT_EQ(err, "//depot/a - already shelved, use -f to update.\n");
  // -f replaces what is shelved of the opened files; -r also removes b.
  EXPECT_EQ(Run(1, 0, 0), (std::vector<std::string>{"//depot/a 1 0 ctext", "//depot/n 0 0 ltext"}));
  EXPECT_EQ(Run(0, 1, 0), (std::vector<std::string>{"//depot/a 1 0 ctext",
                                                    "//depot/b 2 0 ctext",
                                                    "//depot/n 0 0 ltext"}));
  // -d removes the shelved files only.
  EXPECT_EQ(Run(0, 1, 1), (std::vector<std::string>{"//depot/a 2 0 ctext",
                                                    "//depot/b 2 0 ctext"}));
}

TEST_F(DmpShelveTest, RefusalsAndTheFileLimit) {
  Revs("//depot/a", 1);
  Revs("//depot/r", 1);
  Open("a", DmtActEdit, 1, 12);
  Open("r", DmtActEdit, 1, 12);
  // r has a resolve pending from shelf 9.
  DmrResolve res;
  res.RStfile = "//ws/r";
  res.RSffile = "//9/depot/r";
  res.RSefrev = 1;
  res.RSstate = 0x1;
  PutRow(dm->Tables(), kDmtTabResolve, res);
  std::vector<std::string> rows = Run(0, 0, 0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], "//9/depot/r 0 5 ctext");

  // Locked by a shelve in progress.
  Shelved("a", DmtActEdit, 1, 12, 1);
  EXPECT_EQ(Run(1, 0, 0)[0], "//depot/a 1 1 ctext");

  std::string err;
  qxtunable.Set("dm.shelve.maxfiles=1");
  Run(1, 0, 0, &err);
  EXPECT_EQ(err, "Shelve file limit exceeded (over 1).\n");
}

class DmpUnshelveTest : public DmpShelveTest {
 protected:
  // "depot file state" of each row of an unshelve of shelf 12 into ws.
  std::vector<std::string> Unshelve(int merging, std::string* err = nullptr) {
    std::vector<std::string> out;
    Error e;
    DmFileMapper* fm = Mapper(nullptr, kDmAccessOpen, kDmArgNoRev1, "unshelve", mapper, &e);
    EXPECT_TRUE(fm) << Messages(e);
    if (!fm) return out;
    DmUnshelveData proc(fm, 12, merging);
    proc.AddFiles(fm, nullptr, &e, &e);
    proc.Run(&e);
    if (err) *err = Messages(e);
    else EXPECT_FALSE(e.Test()) << Messages(e);
    proc.CheckMovePairs();
    while (DmpUnshelveRow* r = proc.Next())
      out.push_back(std::string(r->shelved.WOdfile.Text()) + " " + std::to_string(r->state));
    return out;
  }
};

TEST_F(DmpUnshelveTest, StatesByWhatTheWorkspaceHolds) {
  Revs("//depot/e", 1);
  Revs("//depot/h", 1);
  Revs("//depot/x", 1);
  Shelved("e", DmtActEdit, 1, 12);   // ws has it opened for edit
  Shelved("h", DmtActEdit, 1, 12);   // ws has it synced
  Shelved("n", DmtActEdit, 1, 12);   // no such file in the depot
  Shelved("x", DmtActAdd, 0, 12);    // added meanwhile by someone else
  Shelved("d", DmtActDelete, 1, 12);
  Revs("//depot/d", 1);
  Open("e", DmtActEdit, 1, 0);
  Have("//ws/h", "//depot/h", 1);
  EXPECT_EQ(Unshelve(1), (std::vector<std::string>{"//depot/d 1", "//depot/e 9", "//depot/h 2",
                                                   "//depot/n 5", "//depot/x 4"}));
  // Older clients cannot merge: the opened file is refused.
  EXPECT_EQ(Unshelve(0)[1], "//depot/e 3");
}

TEST_F(DmpUnshelveTest, ALockedShelfRowStopsTheRun) {
  Revs("//depot/a", 1);
  Shelved("a", DmtActEdit, 1, 12, 1);
  std::string err;
  Unshelve(1, &err);
  EXPECT_EQ(err, "File(s) in this shelve are locked - try again later!\n");
}

TEST_F(DmpUnshelveTest, MergesCarryTheAttributeAndTypeResolvesTheyNeed) {
  const int binary = 0x0010003, link = 0x0040000;
  struct Case {
    const char* file;
    int type, traitlot;  // of the shelved revision; ws has the file as text
    int state, openedType;
  } cases[] = {
      {"same", 0, 0, 0x0, 0},
      {"attr", 0, 5, 0x400, 0},
      {"bin", binary, 0, 0x4, 0},
      // Content that cannot merge: the opened file takes the shelved type.
      {"link", link, 0, 0x0, link},
  };
  for (const Case& c : cases) {
    std::string dfile = std::string("//depot/") + c.file;
    Revs(dfile.c_str(), 1);
    Shelved(c.file, DmtActEdit, 1, 12, 0, c.type, c.traitlot);
    Open(c.file, DmtActEdit, 1, 0);
  }
  Error e;
  DmFileMapper* fm = Mapper(nullptr, kDmAccessOpen, kDmArgNoRev1, "unshelve", mapper, &e);
  ASSERT_TRUE(fm) << Messages(e);
  DmUnshelveData proc(fm, 12, 1);
  proc.AddFiles(fm, nullptr, &e, &e);
  proc.Run(&e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  proc.CheckMovePairs();
  int seen = 0;
  while (DmpUnshelveRow* r = proc.Next()) {
    for (const Case& c : cases) {
      if (r->shelved.WOdfile != (std::string("//depot/") + c.file).c_str()) continue;
      ++seen;
      EXPECT_EQ(r->state, DmpUnshelveMerge) << c.file;
      DmrResolve* m = proc.NextMerge();
      ASSERT_TRUE(m) << c.file;
      EXPECT_EQ(m->RSstate, c.state) << c.file;
      EXPECT_EQ(r->work.WOtype, c.openedType) << c.file;
      EXPECT_EQ(r->retyped, c.openedType != 0) << c.file;
    }
  }
  EXPECT_EQ(seen, 4);
}

}  // namespace

namespace {

// A shelf's owner removes a file another client unshelved: refused while
// that client still has to resolve from it, wherever a move took its
// file, whatever its name's place beside the shelf's own resolve records
// (from //depot/...), and only then.
TEST_F(DmpShelveTest, RemovalWaitsOnlyForAnUnshelveStillToResolve) {
  struct Case {
    const char* client;  // sorts before or after "depot"
    const char* target;  // the client's file holding the resolve
    int state;           // of that resolve
    bool blocked;
  } cases[] = {
      {"alpha", "a", 0x1, true},    {"zed", "a", 0x1, true},    {"zed", "a-m", 0x1, true},
      {"alpha", "a", 0x2, false},   {"zed", "a", 0x2, false},   {"zed", "a-m", 0x2, false},
  };
  Revs("//depot/a", 1);
  Revs("//depot/x", 3);
  Shelved("a", DmtActEdit, 1, 12);
  // The shelf's own resolve record, as a shelve copies it.
  DmrResolve own;
  own.RStfile = "//12/depot/a";
  own.RSffile = "//depot/x";
  own.RSsfrev = 2;
  own.RSefrev = 3;
  own.RSstate = 0x2;
  PutRow(dm->Tables(), kDmtTabResolvex, own);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.client) + " " + c.target + " " + std::to_string(c.state));
    const std::string client = c.client;
    DmrResolve track;
    track.Init(StrRef(("//" + client + "/a").c_str()), StrRef("//12/depot/a"));
    PutRow(dm->Tables(), kDmtTabResolvex, track);
    DmrLocks lock;
    lock.LOdfile = "//depot/a";
    lock.LOclient = c.client;
    lock.LOuser = "carol";
    PutRow(dm->Tables(), kDmtTabLocks, lock);
    DmrResolve merge;
    merge.RStfile = ("//" + client + "/" + c.target).c_str();
    merge.RSffile = "//12/depot/a";
    merge.RSsfrev = 0;
    merge.RSefrev = 1;
    merge.RSstate = c.state;
    PutRow(dm->Tables(), kDmtTabResolve, merge);

    EXPECT_EQ(Run(0, 1, 1), std::vector<std::string>{c.blocked ? "//depot/a 2 6 ctext" : "//depot/a 2 0 ctext"});

    Error e;
    dm->DeleteResolveX(track, &e);
    dm->DeleteResolve(merge, &e);
    DbQuery q(dm->Tables());
    DbTable* locks = q.GetDb(kDmtTabLocks, 2);
    ASSERT_TRUE(q.LockAll(&e));
    locks->Del(CRec(&lock), &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
}

}  // namespace
