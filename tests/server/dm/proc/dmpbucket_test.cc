// The archive, restore and purge procedure over real tables: how each
// revision is classified, the archive depot's mapping, and what the three
// writers leave in db.rev, db.revbx and the head indexes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/proc/dmpbucket.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class BucketProc : public DmWorkspaceTest {
 protected:
  void SetUp() override {
    DmWorkspaceTest::SetUp();
    Depot("arch", kDmDepotArchive);
  }
  void Depot(const char* name, int type) {
    AddDepot(name, type);
    env.reset();
  }
  // Revision rev of file owning archive revision "1.<change>", full
  // copies unless type says otherwise.
  DmrRev Rev(const char* file, int rev, int action = DmtActEdit, int type = kFtStorageFull) {
    DmrRev r;
    r.REdfile = file;
    r.RErev = rev;
    r.REaction = static_cast<unsigned char>(action);
    r.REtype = type;
    r.REatype = type & kFtStorageMask;
    r.REchange = ++change;
    r.REafile = file;
    r.REarev << "1." << change;
    return r;
  }
  void Submit(DmrRev r) {
    Error e;
    dm->SubmitRev(nullptr, nullptr, r, 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // A lazy copy in target of source's revision.
  void LazyCopy(const char* target, int rev, const DmrRev& source) {
    DmrRev r = Rev(target, rev, DmtActBranch);
    r.REalazy = 1;
    r.REafile = source.REafile;
    r.REarev = source.REarev;
    Submit(r);
    DmrArchmap m;
    m.AMafile = source.REafile;
    m.AMdfile = target;
    PutRow(dm->Tables(), kDmtTabArchmap, m);
  }
  std::unique_ptr<DmpBucket> Bucket(const char* arg, int mode, int deltas, int heads, Error* e) {
    if (!env) env = std::make_unique<DmCommandEnv>(dm.get(), &server, e);
    archiveMap.reset(CheckArchiveDepot(dm.get(), StrRef("arch"), e));
    if (!archiveMap) return nullptr;
    Mapper(arg, kDmAccessAdmin, kDmArgAtOrBefore, "archive", mapper, e);
    if (e->Test()) return nullptr;
    return std::make_unique<DmpBucket>(mapper.get(), StrRef("arch"), archiveMap.get(), mode,
                                       deltas, heads, e);
  }
  // "file#rev state" for each row.
  static std::vector<std::string> States(DmpBucket& b) {
    std::vector<std::string> out;
    while (DmpBucketRow* r = b.Next())
      out.push_back(std::string(r->revision.REdfile.Text()) + "#" +
                    std::to_string(r->revision.RErev) + " " + DmpBucket::StateName(r->state));
    return out;
  }
  DmrRev Stored(int table, const char* file, int rev) {
    for (const DmrRev& r : AllRows<DmrRev>(dm->Tables(), table))
      if (r.REdfile == file && (!rev || r.RErev == rev)) return r;
    return DmrRev();
  }
  std::unique_ptr<MapTable> archiveMap;
};

TEST_F(BucketProc, TheArchiveDepotMapsEveryLocalFileBelowIt) {
  Depot("streams", kDmDepotStream);
  Depot("old", kDmDepotLocal);
  Error e;
  std::unique_ptr<MapTable> m(CheckArchiveDepot(dm.get(), StrRef("arch"), &e));
  ASSERT_TRUE(m) << Messages(e);
  StrBuf to;
  for (auto& c : std::vector<std::pair<const char*, const char*>>{
           {"//depot/dir/a.c", "//arch/depot/dir/a.c"},
           {"//streams/main/b", "//arch/streams/main/b"},
           {"//old/x", "//arch/old/x"}}) {
    ASSERT_TRUE(m->Translate(LHS, StrRef(c.first), to)) << c.first;
    EXPECT_STREQ(to.Text(), c.second);
  }
  EXPECT_FALSE(m->Translate(LHS, StrRef("//arch/depot/a"), to));

  for (const char* name : {"depot", "nosuch"}) {
    Error ne;
    EXPECT_FALSE(CheckArchiveDepot(dm.get(), StrRef(name), &ne));
    EXPECT_EQ(Messages(ne), std::string(name) + " is not an archive depot.\n");
  }
}

TEST_F(BucketProc, EachRevisionGetsItsState) {
  Submit(Rev("//depot/a", 1, DmtActAdd));
  DmrRev a2 = Rev("//depot/a", 2);
  Submit(a2);
  Submit(Rev("//depot/a", 3));
  // A deleted revision is no candidate, unless it is stored as deltas.
  Submit(Rev("//depot/d", 1, DmtActAdd));
  Submit(Rev("//depot/d", 2, DmtActDelete));
  Submit(Rev("//depot/rcs", 1, DmtActAdd, kFtText));
  Submit(Rev("//depot/rcs", 2, DmtActDelete, kFtText));
  // The source of a lazy copy and the copy itself.
  LazyCopy("//depot/b", 1, a2);
  // Shelved copies of d#1 and rcs#1 keep their archives alive too, one
  // on a shelf of its own file at its own revision number.
  DmrRev shelved = Stored(kDmtTabRev, "//depot/d", 1);
  shelved.REdfile = "//depot/s";
  shelved.REalazy = 1;
  shelved.REchange = 90;
  PutRow(dm->Tables(), kDmtTabRevsh, shelved);
  shelved = Stored(kDmtTabRev, "//depot/rcs", 1);
  shelved.REchange = 91;
  PutRow(dm->Tables(), kDmtTabRevsh, shelved);
  // A revision with the attribute that keeps it out of archives.
  DmrRev t = Rev("//depot/t", 1, DmtActAdd);
  t.REtraitlot = 7;
  Submit(t);
  DmrTraits trait;
  trait.TTtraitlot = 7;
  trait.TTname = "archiveBucket";
  trait.TTvalue = "1";
  PutRow(dm->Tables(), kDmtTabTraits, trait);

  struct Case {
    int deltas, heads;
    std::vector<std::string> states;
  } cases[] = {
      {0, 1,
       {"//depot/a#3 archived", "//depot/a#2 branched", "//depot/a#1 archived",
        "//depot/b#1 lazy", "//depot/d#2 delete", "//depot/d#1 branched", "//depot/rcs#2 type",
        "//depot/rcs#1 type", "//depot/t#1 bucketed"}},
      {1, 0,
       {"//depot/a#3 head", "//depot/a#2 branched", "//depot/a#1 archived",
        "//depot/b#1 lazy", "//depot/d#2 delete", "//depot/d#1 branched",
        "//depot/rcs#2 delete", "//depot/rcs#1 branched", "//depot/t#1 bucketed"}},
  };
  for (const Case& c : cases) {
    Error e;
    std::unique_ptr<DmpBucket> b = Bucket("//depot/...", DmpBucketArchiveMode, c.deltas,
                                          c.heads, &e);
    ASSERT_TRUE(b && !e.Test()) << Messages(e);
    EXPECT_EQ(States(*b), c.states) << c.deltas << c.heads;
    EXPECT_EQ(b->BucketCount(), 0);
  }
}

TEST_F(BucketProc, FilesOfRemoteAndSpecDepotsAreNeverClassified) {
  RemoteDepot();
  Depot("spec", kDmDepotSpec);
  Submit(Rev("//rem/x", 1, DmtActAdd));
  DmrRev s = Rev("//spec/client/ws", 1, DmtActAdd);
  Error e;
  dm->PutRev(s, 1, &e);
  ASSERT_FALSE(e.Test());
  for (const char* arg : {"//rem/...", "//spec/..."}) {
    std::unique_ptr<DmpBucket> b = Bucket(arg, DmpBucketArchiveMode, 1, 1, &e);
    ASSERT_TRUE(b) << Messages(e);
    EXPECT_EQ(States(*b), std::vector<std::string>{}) << arg;
    Error empty;
    b->CheckResult(nullptr, &empty);
    EXPECT_EQ(Messages(empty), "No such file(s).\n") << arg;
  }
}

TEST_F(BucketProc, ArchiveRestoreAndPurgeMoveTheHeadBetweenTheIndexes) {
  Submit(Rev("//depot/a", 1, DmtActAdd));
  Submit(Rev("//depot/a", 2));
  Error e;
  std::unique_ptr<DmpBucket> b = Bucket("//depot/a", DmpBucketArchiveMode, 0, 1, &e);
  ASSERT_TRUE(b) << Messages(e);
  b->Archive(1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(States(*b), (std::vector<std::string>{"//depot/a#2 archived", "//depot/a#1 archived"}));
  EXPECT_EQ(Stored(kDmtTabRev, "//depot/a", 2).REaction, DmtActArchive);
  EXPECT_EQ(Stored(kDmtTabRevhx, "//depot/a", 0).REdfile.Length(), 0);
  EXPECT_EQ(Stored(kDmtTabRevdx, "//depot/a", 2).REaction, DmtActArchive);
  DmrRev bucket = Stored(kDmtTabRevbx, "//arch/depot/a", 2);
  EXPECT_EQ(bucket.REaction, DmtActEdit);
  EXPECT_STREQ(bucket.REafile.Text(), "//arch/depot/a");
  EXPECT_STREQ(bucket.REarev.Text(), "1.2");

  // Archived rows are what restore and purge find.
  b = Bucket("//depot/a", DmpBucketRestoreMode, 1, 1, &e);
  ASSERT_TRUE(b) << Messages(e);
  EXPECT_EQ(b->BucketCount(), 2);
  EXPECT_EQ(b->ArchivableCount(), 0);
  // Restore #2 only, purge #1.
  b = Bucket("//depot/a#2,#2", DmpBucketRestoreMode, 1, 1, &e);
  ASSERT_TRUE(b) << Messages(e);
  b->Restore(100, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Stored(kDmtTabRev, "//depot/a", 2).REaction, DmtActEdit);
  EXPECT_EQ(Stored(kDmtTabRevhx, "//depot/a", 2).REaction, DmtActEdit);
  EXPECT_EQ(Stored(kDmtTabRevdx, "//depot/a", 0).REdfile.Length(), 0);
  EXPECT_EQ(Stored(kDmtTabRevbx, "//arch/depot/a", 2).REdfile.Length(), 0);

  b = Bucket("//depot/a", DmpBucketPurgeMode, 1, 1, &e);
  ASSERT_TRUE(b) << Messages(e);
  b->Purge(100, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // The restored #2 is classified as any revision is; purge leaves it.
  EXPECT_EQ(States(*b),
            (std::vector<std::string>{"//depot/a#2 archived", "//depot/a#1 restored"}));
  EXPECT_EQ(Stored(kDmtTabRev, "//depot/a", 2).REaction, DmtActEdit);
  EXPECT_EQ(Stored(kDmtTabRev, "//depot/a", 1).REaction, DmtActPurge);
  EXPECT_EQ(Stored(kDmtTabRevbx, "//arch/depot/a", 0).REdfile.Length(), 0);
  EXPECT_EQ(Stored(kDmtTabRevhx, "//depot/a", 2).REaction, DmtActEdit);
}

// Bucket rows are found for exactly the revisions that have them, across
// files and revisions interleaved with ones that have none.
TEST_F(BucketProc, EachRevisionMeetsItsOwnBucketRow) {
  for (const char* f : {"//depot/a", "//depot/b", "//depot/c"}) {
    Submit(Rev(f, 1, DmtActAdd));
    Submit(Rev(f, 2));
    Submit(Rev(f, 3));
  }
  Error e;
  for (const char* arg : {"//depot/a#2,#2", "//depot/b#3,#3", "//depot/b#1,#1", "//depot/c#2"}) {
    std::unique_ptr<DmpBucket> b = Bucket(arg, DmpBucketArchiveMode, 0, 1, &e);
    ASSERT_TRUE(b) << Messages(e);
    b->Archive(100, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  std::unique_ptr<DmpBucket> b = Bucket("//depot/...", DmpBucketRestoreMode, 1, 1, &e);
  ASSERT_TRUE(b) << Messages(e);
  EXPECT_EQ(States(*b),
            (std::vector<std::string>{"//depot/a#3 archived", "//depot/a#2 restored",
                                      "//depot/a#1 archived", "//depot/b#3 restored",
                                      "//depot/b#2 archived", "//depot/b#1 restored",
                                      "//depot/c#3 archived", "//depot/c#2 restored",
                                      "//depot/c#1 restored"}));
  EXPECT_EQ(b->BucketCount(), 5);
}

TEST_F(BucketProc, APurgedHeadIsRewrittenInTheDeletedIndex) {
  Submit(Rev("//depot/a", 1, DmtActAdd));
  Error e;
  std::unique_ptr<DmpBucket> b = Bucket("//depot/a", DmpBucketArchiveMode, 0, 1, &e);
  ASSERT_TRUE(b) << Messages(e);
  b->Archive(100, &e);
  b = Bucket("//depot/a", DmpBucketPurgeMode, 1, 1, &e);
  ASSERT_TRUE(b) << Messages(e);
  b->Purge(100, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Stored(kDmtTabRevdx, "//depot/a", 1).REaction, DmtActPurge);
  EXPECT_EQ(Stored(kDmtTabRevhx, "//depot/a", 0).REdfile.Length(), 0);
}

TEST_F(BucketProc, ARowChangedSinceItWasClassifiedIsNotWritten) {
  DmrRev a1 = Rev("//depot/a", 1, DmtActAdd);
  Submit(a1);
  Submit(Rev("//depot/a", 2));
  Submit(Rev("//depot/c", 1, DmtActAdd));
  Error e;
  std::unique_ptr<DmpBucket> b = Bucket("//depot/...", DmpBucketArchiveMode, 0, 1, &e);
  ASSERT_TRUE(b) << Messages(e);
  // Meanwhile a#1 gets a lazy copy and c#1 is rewritten.
  LazyCopy("//depot/b", 1, a1);
  DmrRev c = Stored(kDmtTabRev, "//depot/c", 1);
  c.REarev = "1.99";
  dm->PutRev(c, 0, &e);
  b->Archive(1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Only a#2 was written; the others keep their state no more.
  EXPECT_EQ(States(*b), (std::vector<std::string>{"//depot/a#2 archived", "//depot/a#1 none",
                                                  "//depot/c#1 none"}));
  EXPECT_EQ(Stored(kDmtTabRev, "//depot/a", 1).REaction, DmtActAdd);
  EXPECT_EQ(Stored(kDmtTabRev, "//depot/c", 1).REaction, DmtActAdd);
  EXPECT_EQ(Stored(kDmtTabRevbx, "//arch/depot/a", 1).REdfile.Length(), 0);
  EXPECT_EQ(Stored(kDmtTabRev, "//depot/a", 2).REaction, DmtActArchive);
}

TEST_F(BucketProc, EmptyResultsByMode) {
  Submit(Rev("//depot/a", 1, DmtActAdd));
  struct Case {
    const char* arg;
    int mode;
    const char* message;
  } cases[] = {
      {"//depot/none", DmpBucketArchiveMode, "//depot/none - no such file(s).\n"},
      {"//depot/a", DmpBucketArchiveMode, "//depot/a - no revisions can be archived.\n"},
      {"//depot/a", DmpBucketRestoreMode, "//depot/a - no revisions can be restored.\n"},
      {"//depot/a", DmpBucketPurgeMode, "//depot/a - no revisions can be purged.\n"},
  };
  for (const Case& c : cases) {
    Error e;
    // Heads excluded: the only revision is the head.
    std::unique_ptr<DmpBucket> b = Bucket(c.arg, c.mode, 0, 0, &e);
    ASSERT_TRUE(b) << Messages(e);
    Error empty;
    StrRef arg(c.arg);
    b->CheckResult(&arg, &empty);
    EXPECT_EQ(Messages(empty), c.message) << c.arg << " " << c.mode;
  }
}

}  // namespace
