/*
 * Tests the environment that finds depots, maps revisions to archives, hands out change numbers,
 * checks disk space and picks the pipes to read revisions and users from. It runs against real
 * tables in a DmContext, while the Fake classes take the place of the librarian and remote
 * servers: the environment reaches them through the object given to DmSetExternal, and they log
 * requests as text in a shared Calls. The fake librarians are null, so a successful mapping shows
 * in those logs and the Error rather than in the returned pointer.
 */
#include "server/dm/dmcommandenv.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "support/diskspace.h"
#include "support/filesys.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmexternal.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "support/maptable.h"
#include "support/strarray.h"
#include "tests/server/dm/dmtest.h"

namespace {

TEST(DmRevList, FindsByKeyUnderTheCaseModeAndKeepsTheHighestRevision) {
  int oldCase = StrPtr::caseUse;
  StrPtr::caseUse = StrPtr::ST_WINDOWS;
  DmRevList lists;
  // An empty key gives a list that exists before any Add. The first Add takes that same list over
  // and names it, so a and head are one.
  DbArray* head = lists.Find(StrRef(""));
  ASSERT_NE(head, nullptr);
  DbArray* a = lists.Add(StrRef("Mine"));
  EXPECT_EQ(a, head);
  EXPECT_EQ(lists.Find(StrRef("mine")), a);
  DbArray* b = lists.Add(StrRef("other"));
  EXPECT_NE(b, a);
  EXPECT_EQ(lists.Add(StrRef("OTHER")), b);
  EXPECT_EQ(lists.Find(StrRef("none")), nullptr);
  StrBuf key;
  DbArray* u = lists.AddUnique(key);
  EXPECT_EQ(key.Length(), 36);
  EXPECT_EQ(lists.Find(key), u);

  Error e;
  for (auto [file, rev] : std::vector<std::pair<const char*, int>>{
           {"//d/b", 2}, {"//d/a", 1}, {"//d/b", 5}, {"//d/a", 3}, {"//d/c", 1}}) {
    DmrListRow r;
    r.LLfile = file;
    r.LLrev = rev;
    b->Put(reinterpret_cast<char*>(&r), &e);
  }
  // Rows are ordered by file and each file keeps its highest revision: 2 and 5 of b leave 5, 1 and
  // 3 of a leave 3, so five rows become three.
  DmRevList::SortUnique(b);
  ASSERT_EQ(b->Count(), 3);
  std::vector<std::string> got;
  for (int i = 0; i < b->Count(); ++i) {
    const DmrListRow* r = reinterpret_cast<const DmrListRow*>(b->Get(i));
    got.push_back(std::string(r->LLfile.Text()) + "#" + std::to_string(r->LLrev));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"//d/a#3", "//d/b#5", "//d/c#1"}));
  StrPtr::caseUse = oldCase;
}

// Records what the environment asks of the librarian and remote servers.
struct Calls {
  std::vector<std::string> lbrs, links, remoteLbrs, remotePipes;
  std::string sequenceAnswer = "12";
  std::vector<DmrUser> authUsers;
};

// Answers only the sequence and table requests; the authentication calls do nothing. The log
// belongs to the fixture, so it stays readable after the link is gone.
class FakeLink : public DmRemoteLink {
 public:
  explicit FakeLink(Calls* c) : calls(c) {}
  void Auth(const StrPtr&, const StrPtr&, const StrPtr&, int, const StrPtr&,
            DmRemoteAuthAnswer&, DbArray&, DbArray&, Error*) override {}
  void AuthCheck(const StrPtr&, const StrPtr*, const StrPtr&, DmRemoteAuthVerdict&,
                 Error*) override {}
  void Sequence(const StrPtr& counter, int value, StrBuf& out, Error*) override {
    calls->links.push_back(std::string("seq ") + counter.Text() + " " + std::to_string(value));
    out = calls->sequenceAnswer.c_str();
  }
  int DbPipe(const StrPtr& table, DbArray& rows, Error* e) override {
    calls->links.push_back(std::string("pipe ") + table.Text());
    for (DmrUser& u : calls->authUsers) rows.Put(reinterpret_cast<char*>(&u), e);
    return rows.Count();
  }
  Calls* calls;
};

// Depots are referred to by index, counted from 0 in the order Add was called: with five depots
// set up, rmt is 0 and zrmt is 1.
class FakeDepots : public DmRemoteDepotSet {
 public:
  explicit FakeDepots(Calls* c) : calls(c) {}
  void Add(const StrPtr& depot, const StrPtr& address) override {
    added.push_back(std::string(depot.Text()) + "@" + address.Text());
  }
  Lbr* NewLbr(int index, const StrPtr& kind, const StrPtr& file, const StrPtr& rev) override {
    calls->remoteLbrs.push_back(std::to_string(index) + " " + kind.Text() + " " + file.Text() +
                                " " + rev.Text());
    return nullptr;
  }
  // Logged are index, range, dirs and whether a map was given, so "0 2 1 map" is the first remote
  // depot with range 2, dirs 1 and a limiting map.
  DbPipe* NewPipe(int index, int range, int dirs, const MapTable* map,
                  const DbRecord* layout) override {
    calls->remotePipes.push_back(std::to_string(index) + " " + std::to_string(range) + " " +
                                 std::to_string(dirs) + " " + (map ? "map" : "nomap"));
    return new DbPipeDummy(layout);
  }
  void Stats(int, StrBuf&) override {}
  int Killed(int) override { return 0; }
  void Reset() override {}
  Calls* calls;
  std::vector<std::string> added;
};

class FakeExternal : public DmExternal {
 public:
  explicit FakeExternal(Calls* c) : calls(c) {}
  // Logged are the kind, depot path, archive path, revision and case flag. Null is returned even
  // for a mapping that worked.
  Lbr* NewLbr(int kind, const StrPtr& depotFile, const StrPtr& file, const StrPtr& rev,
              int caseFold, Error*) override {
    calls->lbrs.push_back(std::to_string(kind) + " " + depotFile.Text() + " " + file.Text() +
                          " " + rev.Text() + " " + std::to_string(caseFold));
    return nullptr;
  }
  DmRemoteLink* NewLink(const StrPtr& label, const StrPtr& address, int, DmServer*) override {
    calls->links.push_back(std::string("link ") + label.Text() + "@" + address.Text());
    return new FakeLink(calls);
  }
  DmRemoteDepotSet* NewDepotSet(int, int, DmServer*) override {
    depots = new FakeDepots(calls);
    return depots;
  }
  Calls* calls;
  FakeDepots* depots = nullptr;
};

class Env : public DmRootTest {
 protected:
  void SetUp() override {
    DmRootTest::SetUp();
    oldCase = StrPtr::caseUse;
    // Case-sensitive matching is fixed here so that expected paths do not depend on the mode in
    // force before the test; tests that fold case set it themselves.
    StrPtr::caseUse = StrPtr::ST_UNIX;
    dm = new DmContext(DmtTableList());
    x = new FakeExternal(&calls);
    DmSetExternal(x);
  }
  void TearDown() override {
    // The global pointer is cleared before the object goes, so it is not left referring to a
    // deleted one. Deleting through x also works when a test has already cleared the pointer.
    DmSetExternal(nullptr);
    delete x;
    delete dm;
    StrPtr::caseUse = oldCase;
    DmRootTest::TearDown();
  }

  void Depot(const char* name, int type, const char* map, const char* extra = "") {
    DmrDepot d;
    d.DPname = name;
    d.DPtype = type;
    d.DPmap = map;
    d.DPextra = extra;
    Error e;
    dm->PutDepot(d, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  // A local, a remote, a spec, a stream and a second remote depot.
  void FiveDepots() {
    Depot("depot", kDmDepotLocal, "depot/...");
    Depot("rmt", kDmDepotRemote, "//theirs/...", "other:1666");
    Depot("spec", kDmDepotSpec, "spec/...");
    Depot("streams", kDmDepotStream, "streams/...");
    Depot("zrmt", kDmDepotRemote, "//more/...", "other:1666");
  }

  // The environment is handed dm and the fixture's server by pointer. Held in a local of the test
  // body, it is destroyed before TearDown deletes dm.
  std::unique_ptr<DmCommandEnv> NewEnv(Error* e) {
    return std::make_unique<DmCommandEnv>(dm, &server, e);
  }

  int oldCase = 0;
  DmContext* dm = nullptr;
  DmServer server;
  Calls calls;
  FakeExternal* x = nullptr;
};

TEST_F(Env, DepotsAreFoundByPathAndRemoteOnesRegistered) {
  FiveDepots();
  Error e;
  auto env = NewEnv(&e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // A depot matches by its whole first path component: //depotx/f is not in depot. A path in no
  // depot gives null, and its type reads as local.
  struct Case {
    const char* path;
    const char* depot;
    int type;
  } cases[] = {
      {"//depot/a/b.c", "depot", kDmDepotLocal}, {"//rmt/x", "rmt", kDmDepotRemote},
      {"//spec/client/ws", "spec", kDmDepotSpec}, {"//streams/main/f", "streams", kDmDepotStream},
      {"//zrmt/y", "zrmt", kDmDepotRemote},      {"//nosuch/f", nullptr, kDmDepotLocal},
      {"//depotx/f", nullptr, kDmDepotLocal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const DmrDepot* d = env->FindDepot(StrRef(c.path));
    if (c.depot) {
      ASSERT_NE(d, nullptr);
      EXPECT_STREQ(d->DPname.Text(), c.depot);
    } else {
      EXPECT_EQ(d, nullptr);
    }
    EXPECT_EQ(env->DepotTypeOf(StrRef(c.path)), c.type);
  }
  ASSERT_NE(x->depots, nullptr);
  EXPECT_EQ(x->depots->added, (std::vector<std::string>{"rmt@other:1666", "zrmt@other:1666"}));
  ASSERT_NE(env->SpecDepot(), nullptr);
  EXPECT_STREQ(env->SpecDepot()->DPname.Text(), "spec");

  // A lazy copy in a local depot belongs to the depot of its archive.
  DmrRev lazy;
  lazy.REdfile = "//depot/a";
  lazy.REafile = "//streams/main/a";
  EXPECT_STREQ(env->FindArchiveDepot(lazy)->DPname.Text(), "streams");
  lazy.REafile = "//depot/a";
  EXPECT_STREQ(env->FindArchiveDepot(lazy)->DPname.Text(), "depot");
  // The archive path is not followed for a file in the stream depot, unlike for one in a local
  // depot, so streams is the answer although the archive lies in depot.
  DmrRev inStream;
  inStream.REdfile = "//streams/main/a";
  inStream.REafile = "//depot/a";
  EXPECT_STREQ(env->FindArchiveDepot(inStream)->DPname.Text(), "streams");
}

TEST_F(Env, ArchivesMapThroughTheDepotMapAndReloadOnAMiss) {
  Depot("depot", kDmDepotLocal, "depot/...");
  Error e;
  auto env = NewEnv(&e);
  // Added by another connection after this environment was built.
  Depot("late", kDmDepotLocal, "archives/late/...");

  // The map "depot/..." turns //depot/a/B.c into depot/a/B.c. Of type 0x0103 the librarian gets 3,
  // without the 0x0100 bit.
  env->MapToArchive(StrRef("//depot/a/B.c"), StrRef("1.3"), 0x0103, &e);
  // The depots read at construction do not hold late, so this lookup misses, reads the depot table
  // again and then maps to archives/late/x.
  env->MapToArchive(StrRef("//late/x"), StrRef("1.1"), 0x0001, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(calls.lbrs, (std::vector<std::string>{"3 //depot/a/B.c depot/a/B.c 1.3 0",
                                                  "1 //late/x archives/late/x 1.1 0"}));

  EXPECT_EQ(env->MapToArchive(StrRef("//nosuch/x"), StrRef("1.1"), 0, &e), nullptr);
  EXPECT_EQ(Messages(e), "Can't map //nosuch/x to archive!\n");

  // A case-insensitive server keeps archive paths in lower case.
  StrPtr::caseUse = StrPtr::ST_WINDOWS;
  calls.lbrs.clear();
  Error e2;
  // The depot path is passed on as typed; only the archive path is folded, and the case flag
  // becomes 1. The environment built earlier still serves, since the mode in force at the call
  // counts.
  env->MapToArchive(StrRef("//Depot/A/B.c"), StrRef("1.1"), 0, &e2);
  EXPECT_EQ(calls.lbrs, std::vector<std::string>{"0 //Depot/A/B.c depot/a/b.c 1.1 1"});
}

TEST_F(Env, ArchivePathOfARevisionGoesRemoteOnlyForRemoteDepots) {
  FiveDepots();
  Error e;
  auto env = NewEnv(&e);
  // The first file is in a local depot with its archive in streams, so the local librarian gets
  // the archive's path. The other two go to the remote set by index, with the type reduced to its
  // low part: 0x0101 gives 1.
  struct Case {
    const char* dfile;
    const char* afile;
    int atype;
  } cases[] = {
      {"//depot/a", "//streams/main/a", 0x0003},
      {"//rmt/r", "//rmt/r", 0x0101},
      {"//zrmt/z", "//zrmt/z", 0x0000},
  };
  for (const Case& c : cases) {
    DmrRev r;
    r.REdfile = c.dfile;
    r.REafile = c.afile;
    r.REarev = "1.2";
    r.REatype = c.atype;
    env->ArchivePathOf(r, &e);
  }
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(calls.lbrs,
            std::vector<std::string>{"3 //streams/main/a streams/main/a 1.2 0"});
  EXPECT_EQ(calls.remoteLbrs, (std::vector<std::string>{"0 1 //rmt/r 1.2", "1 0 //zrmt/z 1.2"}));

  DmrRev lost;
  lost.REdfile = "//nosuch/a";
  EXPECT_EQ(env->ArchivePathOf(lost, &e), nullptr);
  EXPECT_EQ(Messages(e), "Can't find //nosuch/a in depot map!\n");
}

TEST_F(Env, ChangeNumbersComeFromTheCounterOrTheChangeServer) {
  Error e;
  auto env = NewEnv(&e);
  EXPECT_EQ(env->NextChangeNumber(0, &e), 1);
  EXPECT_EQ(env->NextChangeNumber(0, &e), 2);
  ASSERT_FALSE(e.Test()) << Messages(e);

  server.SetConfigurable(StrRef("QXCHANGE"), StrRef("central:1666"), &e);
  ASSERT_TRUE(server.ChangeServer().Length()) << "QXCHANGE is not the change-server setting";
  EXPECT_EQ(env->NextChangeNumber(0, &e), 12);
  EXPECT_EQ(dm->GetCounterInt(StrRef("change"), 0, &e), 12);
  EXPECT_EQ(calls.links,
            (std::vector<std::string>{"link changeServer@central:1666", "seq change 0"}));

  // An answer of 3 lies below the local 12 and could hand out numbers already used, so it is
  // refused: the result is 0 and the counter keeps 12.
  calls.sequenceAnswer = "3";
  EXPECT_EQ(env->NextChangeNumber(0, &e), 0);
  EXPECT_EQ(Messages(e), "Sequence error:  local 'change' counter '12' vs remote '3'!\n");
  Error e2;
  EXPECT_EQ(dm->GetCounterInt(StrRef("change"), 0, &e2), 12);

  DmSetExternal(nullptr);
  Error e3;
  EXPECT_EQ(env->NextChangeNumber(0, &e3), 0);
  EXPECT_EQ(Messages(e3), "Remote 'change' counter update failed.\n");
  // No link to ask is a failure of this command alone.
  EXPECT_FALSE(e3.IsFatal());
}

// A connection's rows of the trigger table are read once while the table
// stands, and again once a change to it was committed.
TEST_F(Env, TriggersAreReadAgainOnlyOnceTheTableChanged) {
  DmrTrigger t;
  t.TRname = "check";
  t.TRdfile = "//depot/...";
  t.TRaction = "check.sh %change%";
  PutRow(dm->Tables(), kDmtTabTrigger, t);
  Error e;
  auto env = NewEnv(&e);
  DbArray* first = env->Triggers(&e);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Count(), 1);
  EXPECT_EQ(env->Triggers(&e), first);
  // A different sequence number makes this a second row instead of a rewrite of the first, hence
  // the count of 2.
  t.TRseq = 1;
  PutRow(dm->Tables(), kDmtTabTrigger, t);
  DbArray* again = env->Triggers(&e);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Count(), 2);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

TEST_F(Env, FreeSpaceChecksCompareWithTheMinimumThenTheEstimate) {
  Depot("depot", kDmDepotLocal, "depot/...");
  Depot("rmt", kDmDepotRemote, "//theirs/...", "other:1666");
  DiskSpace here;
  Error e;
  std::unique_ptr<FileSys> probe(FileSys::Create(FileText));
  probe->Set(StrRef("./x"));
  here.Get(probe.get(), &e);
  ASSERT_FALSE(e.Test());
  const long long huge = 1LL << 60;
  std::string freeText = SizeText(here.freeBytes).Text();

  // A minimum of 0 switches the check off even for a huge estimate. A minimum of 1 passes with no
  // estimate and fails with 2 to the power 60 bytes needed. Under the journal flag alone that
  // estimate brings no message about the root. The last case falls short of the minimum itself,
  // with no estimate at all.
  struct Case {
    const char* setting;
    int flags;
    long long estimate;
    std::string message;
  } cases[] = {
      {"filesys.QXROOT.min=0", kDmFsRoot, huge, ""},
      {"filesys.QXROOT.min=1", kDmFsRoot, 0, ""},
      {"filesys.QXROOT.min=1", kDmFsJournal, huge, ""},
      {"filesys.QXROOT.min=1", kDmFsRoot, huge,
       "The filesystem 'QXROOT' has only " + freeText +
           " free, but the command estimates it needs at least " + SizeText(huge).Text() +
           " available.\n"},
      {"filesys.QXROOT.min=1000000T", kDmFsAll, 0,
       "The filesystem 'QXROOT' has only " + freeText +
           " free, but the server configuration requires at least " +
           SizeText(1000000LL << 40).Text() + " available.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // A new server for each case keeps one minimum from leaking into the next, and its settings
    // are in place before the environment is built.
    DmServer s;
    Error ce;
    s.ApplySettingList(StrRef(c.setting), &ce);
    DmCommandEnv env(dm, &s, &ce);
    ASSERT_FALSE(ce.Test()) << Messages(ce);
    env.CheckDiskSpace(c.flags, c.estimate, &ce);
    EXPECT_EQ(Messages(ce), c.message);
  }

  StrArray names;
  DmCommandEnv env(dm, &server, &e);
  env.FilesystemNames(names);
  std::vector<std::string> got;
  for (int i = 0; i < names.Count(); ++i) got.push_back(names.Get(i)->Text());
  EXPECT_EQ(got, (std::vector<std::string>{"QXROOT", "QXJOURNAL", "QXLOG", "TEMP",
                                           "journalPrefix", "depot"}));
}

// The temporary folder's free space is read without a file made there: a
// command killed in between would leave it for good.
TEST_F(Env, TheTemporaryFolderIsMeasuredWithoutAFileMadeThere) {
  ASSERT_EQ(mkdir("temp", 0700), 0);
  // An old time: any file made and removed there since moves it.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "temp", old, 0), 0);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const char* was = getenv("TEMP");
  // The text is copied before setenv, which may invalidate the pointer from getenv; afterwards was
  // only tells whether the variable had been set.
  const std::string saved = was ? was : "";
  setenv("TEMP", (std::string(here) + "/temp").c_str(), 1);

  DmServer s;
  Error e;
  // A minimum this large is sure to fail, and the message proves that the folder was measured.
  s.ApplySettingList(StrRef("filesys.TEMP.min=1000000T"), &e);
  DmCommandEnv env(dm, &s, &e);
  env.CheckDiskSpace(kDmFsTemp, 0, &e);
  const std::string said = Messages(e);
  struct stat st;
  // The folder is examined and TEMP restored before any further assertion, so that a failing one
  // cannot return early with the variable still changed.
  const int statted = stat("temp", &st);
  if (was) setenv("TEMP", saved.c_str(), 1);
  else unsetenv("TEMP");

  EXPECT_NE(said.find("The filesystem 'TEMP' has only "), std::string::npos) << said;
  ASSERT_EQ(statted, 0);
  EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, 0);
}

TEST_F(Env, PercentageMinimumsBecomeBytesOfTheirFilesystem) {
  Depot("depot", kDmDepotLocal, "depot/...");
  DiskSpace here;
  Error e;
  std::unique_ptr<FileSys> probe(FileSys::Create(FileText));
  probe->Set(StrRef("./x"));
  here.Get(probe.get(), &e);
  server.ApplySettingList(StrRef("filesys.QXROOT.min=50%,filesys.depot.min=10%"), &e);
  // A percentage is held as a negative number, 50% as -50, until an environment is built and swaps
  // it for bytes of the filesystem: of 1000 bytes in total it would be 500.
  ASSERT_EQ(server.FreeSpaceMin(kFsRoot), -50);
  DmCommandEnv env(dm, &server, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(server.FreeSpaceMin(kFsRoot), static_cast<long long>(0.5 * here.totalBytes));
  // The depot's archive directory does not exist yet: no size to take.
  EXPECT_EQ(server.FreeSpaceMin(kFsDepot), 0);

  ASSERT_EQ(mkdir("depot", 0700), 0);
  // The first server already has its percentage replaced by 0, so a new one is needed to see 10%
  // resolved now that the directory exists.
  DmServer again;
  again.ApplySettingList(StrRef("filesys.depot.min=10%"), &e);
  DmCommandEnv env2(dm, &again, &e);
  EXPECT_EQ(again.FreeSpaceMin(kFsDepot), static_cast<long long>(0.1 * here.totalBytes));
}

// A branch of a whole tree asks for every folder of it: the limits held
// stay a bounded few, and a name past them is refused in every folder,
// those met again once the held ones were let go among them.
TEST_F(Env, ArchiveNameLimitsAreHeldForABoundedNumberOfFolders) {
  Depot("depot", kDmDepotLocal, "depot/...");
  ASSERT_EQ(mkdir("depot", 0700), 0);
  Error e;
  auto env = NewEnv(&e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // At 300 characters the name is over the 255 bytes that common filesystems allow for one name.
  const std::string tooLong(300, 'x');
  size_t most = 0;
  // The second round returns to folders whose limits were dropped during the first, and they must
  // be found again with the same outcome.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 1500; ++i) {
      const std::string folder = "//depot/d" + std::to_string(i) + "/";
      Error fe;
      EXPECT_TRUE(env->ArchiveNameFits(StrRef((folder + "f.c").c_str()), &fe)) << Messages(fe);
      if (i % 100 == 7) {
        EXPECT_FALSE(env->ArchiveNameFits(StrRef((folder + tooLong).c_str()), &fe)) << folder;
        EXPECT_NE(Messages(fe).find(tooLong), std::string::npos) << Messages(fe);
      }
      most = std::max(most, env->NameLimitsHeld());
    }
  }
  EXPECT_GT(most, 0u);
  EXPECT_LE(most, 256u);
}

TEST_F(Env, RevisionPipeSwitchesOnlyWhenASpecOrRemoteDepotIsInRange) {
  FiveDepots();
  Error e;
  auto env = NewEnv(&e);
  // Without a map both remote depots get a pipe. noRemote drops those, yet the spec depot still
  // needs the switch; localOnly keeps the given pipe. A limit of //depot/... touches neither kind,
  // and //rmt/sub/... brings in rmt alone, with the map passed on.
  struct Case {
    const char* limit;  // null: no map
    int noRemote, localOnly;
    bool switched;
    std::vector<std::string> remote;
  } cases[] = {
      {nullptr, 0, 0, true, {"0 2 1 nomap", "1 2 1 nomap"}},
      {nullptr, 1, 0, true, {}},
      {nullptr, 0, 1, false, {}},
      {"//depot/...", 0, 0, false, {}},
      {"//rmt/sub/...", 0, 0, true, {"0 2 1 map"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit ? c.limit : "no map");
    calls.remotePipes.clear();
    DbQuery q(dm->Tables());
    DbPipe* local = new DbPipeDb(&q, kDmtTabRev);
    std::unique_ptr<MapTable> map;
    if (c.limit) {
      map.reset(new MapTable);
      map->Insert(StrRef(c.limit), StrRef(c.limit));
    }
    DbPipe* p = env->RevisionPipe(&q, local, c.noRemote, c.localOnly, 2, 1, map.get());
    EXPECT_EQ(p != local, c.switched);
    EXPECT_EQ(calls.remotePipes, c.remote);
    // p is either local itself or the switch built around it, so this one delete covers both
    // cases.
    delete p;
  }
}

TEST_F(Env, TheSwitchReadsSpecRevisionsFromTheirOwnTable) {
  Depot("depot", kDmDepotLocal, "depot/...");
  Depot("spec", kDmDepotSpec, "spec/...");
  DmrRev local, spec;
  local.REdfile = "//depot/a";
  local.RErev = 1;
  spec.REdfile = "//spec/client/ws";
  spec.RErev = 4;
  PutRow(dm->Tables(), kDmtTabRev, local);
  // The spec row goes only into kDmtTabRevsx, so finding it below proves that the switch read that
  // table and not kDmtTabRev.
  PutRow(dm->Tables(), kDmtTabRevsx, spec);
  ASSERT_EQ(AllRows<DmrRev>(dm->Tables(), kDmtTabRevsx).size(), 1u);
  Error e;
  auto env = NewEnv(&e);
  DbQuery q(dm->Tables());
  std::unique_ptr<DbPipe> p(env->RevisionPipe(&q, new DbPipeDb(&q, kDmtTabRev), 0, 0, 0, 0,
                                              nullptr));
  ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
  for (const DmrRev* want : {&local, &spec}) {
    DmrRev key, got;
    key.REdfile = want->REdfile;
    key.RErev = want->RErev;
    p->Position(reinterpret_cast<char*>(&key));
    ASSERT_TRUE(p->Fetch(reinterpret_cast<char*>(&got), &e)) << want->REdfile.Text() << Messages(e);
    EXPECT_STREQ(got.REdfile.Text(), want->REdfile.Text());
    EXPECT_EQ(got.RErev, want->RErev);
  }
}

TEST_F(Env, UserTablesComeFromTheAuthenticationServerWhenThereIsOne) {
  DmrUser u;
  u.USuser = "local";
  PutRow(dm->Tables(), kDmtTabUser, u);
  Error e;
  auto env = NewEnv(&e);
  // Locks the query's tables, reads the pipe to its end and deletes it, so the caller must not use
  // the pipe afterwards. A null pipe gives an empty list.
  auto names = [&](DbQuery& q, DbPipe* p) {
    std::vector<std::string> out;
    EXPECT_TRUE(q.LockAll(&e)) << Messages(e);
    DmrUser r;
    while (p && p->Fetch(reinterpret_cast<char*>(&r), &e)) out.push_back(r.USuser.Text());
    delete p;
    return out;
  };
  {
    DbQuery q(dm->Tables());
    EXPECT_EQ(names(q, env->AuthTablePipe(&q, kDmtTabUser, &e)),
              std::vector<std::string>{"local"});
  }
  // From here the same environment asks the link instead: the stored user local no longer shows,
  // only the two rows the fake server returns.
  server.SetConfigurable(StrRef("QXAUTH"), StrRef("auth:1666"), &e);
  DmrUser r1, r2;
  r1.USuser = "central1";
  r2.USuser = "central2";
  calls.authUsers = {r1, r2};
  DbQuery q(dm->Tables());
  EXPECT_EQ(names(q, env->AuthTablePipe(&q, kDmtTabUser, &e)),
            (std::vector<std::string>{"central1", "central2"}));
  EXPECT_EQ(calls.links,
            (std::vector<std::string>{"link authServer@auth:1666", "pipe db.user"}));
}

}  // namespace
