// The per-server object: keys of its depot-side objects, shelved files,
// and its collection cycle with steps that resume where they stopped.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/server.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

// In milliseconds. Advancing the manual clock by this much makes unheld objects old enough to be
// collected.
const qint64 kHour = 3600000;

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stash = std::make_unique<Obj::Stash>(QString(), &context);
    // Switched off before the configuration is set, so that setting it does not start a connection
    // check.
    stash->setCheckConnectionAfterConfigChange(false);
    Op::Configuration c;
    c.setPort("127.0.0.1:1");
    c.setUser("alice");
    stash->setConfiguration(c);
    server = Obj::ObjectCache::Instance()->server(stash.get());
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the server
    // without checking it again.
    ASSERT_TRUE(server);
  }
  void TearDown() override {
    // The server reference goes before the stash, and both go before the context the stash points
    // to.
    server.reset();
    stash.reset();
  }

  // Members are built in this order and destroyed in reverse, so the clock and the context exist
  // before the stash and outlive it.
  ManualClock clock;
  FakeContext context;
  std::unique_ptr<Obj::Stash> stash;
  Ptr<Obj::Server> server;
};

TEST_F(ServerTest, KeysFoldOnACaseInsensitiveServerAndShelvedFilesTakeTheFilesName) {
  // The folding checked below depends on this. Were the server case-sensitive, the two spellings
  // would be different files.
  ASSERT_FALSE(stash->isServerCaseSenstive());
  const Ptr<Obj::File> f = stash->createFile("//depot/Main/A.c");
  EXPECT_EQ(stash->findFile("//depot/main/a.c"), f);
  // The key is folded but the path is not: the object keeps the spelling it was first created
  // with.
  EXPECT_EQ(f->path(), "//depot/Main/A.c");
  EXPECT_EQ(server->directoryCount(), 1) << "the depot root";

  const Ptr<Obj::ShelvedFile> s = stash->createShelveFile("//depot/main/a.c", "12");
  ASSERT_TRUE(s);
  // The shelved file was asked for in lower case and takes the spelling of the file object already
  // known for that key.
  EXPECT_EQ(s->path(), "//depot/Main/A.c");
  EXPECT_EQ(s->pendingChangeString(), "12");
  EXPECT_EQ(stash->createShelveFile("//depot/main/a.c", "12"), s);
  // The change number is part of a shelved file's key, so the same path under another change is
  // another object. The next line shows that a local path gets no shelved file at all.
  EXPECT_FALSE(stash->findShelveFile("//depot/main/a.c", "13"));
  EXPECT_FALSE(stash->createShelveFile("/ws/a.c", "12"));
}

TEST_F(ServerTest, ANewServersStepsGoRevisionsFoldersShelvedFilesListsAndDepotFiles) {
  // The returned references are dropped at once. That leaves the objects without an outside
  // holder, which is what makes them collectable.
  stash->createFileRevision("//depot/a#1");
  stash->createDirectory("//depot/d");
  stash->createShelveFile("//depot/s", "5");
  stash->createFile("//depot/f");
  clock.advance(kHour);
  struct Counts {
    int revisions, folders, shelved, files;
    bool operator==(const Counts& o) const {
      return revisions == o.revisions && folders == o.folders && shelved == o.shelved && files == o.files;
    }
  };
  auto counts = [this] {
    return Counts{server->revisionCount(), server->directoryCount(), server->shelvedFileCount(),
                  server->fileCount()};
  };
  // The depot root stays throughout.
  const Counts expected[] = {{0, 2, 1, 1}, {0, 1, 1, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 0}};
  // Before the first step there are one revision, two folders (the root and //depot/d), one
  // shelved file and one file. The step from phase 4 handles the form lists and changes none of
  // these counts; the phase then wraps to 0, where the depot file goes.
  const int phases[] = {2, 3, 4, 0, 1};
  EXPECT_EQ(server->gcPhase(), 1);
  for (int step = 0; step < 5; ++step) {
    server->collectGarbage();
    EXPECT_TRUE(counts() == expected[step]) << step;
    EXPECT_EQ(server->gcPhase(), phases[step]);
  }
}

TEST_F(ServerTest, RevisionStepsReachEveryOldRevisionWhateverTheHashOrder) {
  std::vector<Ptr<Obj::FileRevision>> held;
  for (int i = 0; i < 2500; ++i) {
    Ptr<Obj::FileRevision> r = stash->createFileRevision(QString("//depot/f%1#1").arg(i));
    // Holds two of every five revisions, 1000 of 2500, so that kept and dropped ones are mixed
    // throughout the table.
    if (i % 5 < 2) held.push_back(r);
  }
  ASSERT_EQ(held.size(), 1000u);
  clock.advance(kHour);
  const qint64 now = Obj::Clock::Now();
  // The result counts the revisions looked at, not those removed: 1000, 1000 and 500 make 2500,
  // though only the 1500 unheld ones go. Removals within one step must not make the next one skip
  // entries or visit them twice.
  EXPECT_EQ(server->checkRevisions(now), 1000);
  EXPECT_EQ(server->checkRevisions(now), 1000);
  EXPECT_EQ(server->checkRevisions(now), 500);
  EXPECT_EQ(server->revisionCount(), 1000);
  for (const Ptr<Obj::FileRevision>& r : held) EXPECT_EQ(stash->findFileRevision(r->path()), r);
}

TEST_F(ServerTest, FolderChecksResumeAndNeverDropTheDepotRoot) {
  std::vector<Ptr<Obj::Directory>> held;
  for (int i = 0; i < 2499; ++i) held.push_back(stash->createDirectory(QString("//depot/d%1").arg(i)));
  clock.advance(kHour);
  QHash<QString, Ptr<Obj::Directory>> table;
  for (const Ptr<Obj::Directory>& d : held) table.insert(d->path(), d);
  table.insert("//", stash->createDirectory("//"));
  held.push_back(table.value("//"));
  QString resume;
  // One call looks at no more than 1000 folders and leaves in resume the place where the next call
  // goes on. With 2499 folders and the root, the third call handles the last 500.
  EXPECT_EQ(Obj::Server::CheckDirectories(table, &resume), 1000);
  EXPECT_EQ(Obj::Server::CheckDirectories(table, &resume), 1000);
  EXPECT_EQ(Obj::Server::CheckDirectories(table, &resume), 500);
  // An empty resume means the end was reached, so the following call starts over and looks at 1000
  // again.
  EXPECT_TRUE(resume.isEmpty());
  EXPECT_EQ(Obj::Server::CheckDirectories(table, &resume), 1000);
  EXPECT_EQ(table.size(), 2500);

  // Unheld, the folders go and the root stays.
  held.clear();
  // The table holds references just as the vector does, so both must be cleared before the folders
  // count as unheld.
  table.clear();
  // From phase 1 four steps cover revisions, folders, shelved files and lists, which includes one
  // folder step.
  for (int i = 0; i < 4; ++i) server->collectGarbage();
  const Ptr<Obj::Directory> root = stash->findDirectory("//");
  EXPECT_TRUE(root);
  // Fifteen steps are three full cycles. With the earlier folder step this gives four of up to
  // 1000 folders, enough for all 2500.
  for (int pass = 0; pass < 15; ++pass) server->collectGarbage();
  EXPECT_EQ(server->directoryCount(), 1);
  EXPECT_EQ(stash->findDirectory("//"), root);
}

TEST_F(ServerTest, AFolderWhoseParentRefreshesStaysForALaterPass) {
  Ptr<Obj::Directory> parent = stash->createDirectory("//depot/p");
  stash->createDirectory("//depot/p/child");
  clock.advance(kHour);
  // Marks the parent as being refreshed. The child is old and unheld, yet it has to stay while its
  // parent's answer is outstanding.
  parent->updateRequested();
  server->collectGarbage();                 // revisions
  server->collectGarbage();                 // folders
  EXPECT_TRUE(stash->findDirectory("//depot/p/child"));
  // Ends the refresh even though the parent is not valid afterwards. The five steps that follow
  // are one whole cycle and so include a folder step.
  parent->markValid(false);
  for (int i = 0; i < 5; ++i) server->collectGarbage();
  EXPECT_FALSE(stash->findDirectory("//depot/p/child"));
  EXPECT_TRUE(stash->findDirectory("//depot/p")) << "still held";
}

TEST_F(ServerTest, AnOpenDepotFileOrOneWhoseLocalTwinIsHeldStays) {
  stash->createFile("//depot/open.c");
  stash->fileManager()->fileStateFromKey("//depot/open.c")->openAction = Op::FileAction_Edit;
  stash->createFile("//depot/twin.c");
  // The depot file's state names the local path of its twin. The check uses this link to see that
  // the local file object is still held outside.
  stash->fileManager()->fileStateFromKey("//depot/twin.c")->localPath = "/ws/twin.c";
  Ptr<Obj::File> localTwin = stash->createFile("/ws/twin.c");
  stash->createFile("//depot/gone.c");
  clock.advance(kHour);
  const qint64 now = Obj::Clock::Now();
  server->checkDepotFiles(now);
  EXPECT_TRUE(stash->findFile("//depot/open.c"));
  EXPECT_TRUE(stash->findFile("//depot/twin.c"));
  EXPECT_FALSE(stash->findFile("//depot/gone.c"));
  // With the last outside reference to the local file gone, the same check at the same time
  // removes the depot file too.
  localTwin.reset();
  server->checkDepotFiles(now);
  EXPECT_FALSE(stash->findFile("//depot/twin.c"));
}

}  // namespace

namespace {

TEST_F(ServerTest, TheListStepEmptiesUnwatchedLabelBranchAndGroupListsAndKeepsTheirObjects) {
  const Obj::ObjectType types[] = {Obj::BRANCH, Obj::GROUP, Obj::LABEL};
  Ptr<Obj::FormList> held;
  for (Obj::ObjectType type : types) {
    Ptr<Obj::FormList> list = server->formList(type);
    ASSERT_TRUE(list) << type;
    EXPECT_EQ(server->formList(type), list) << "made once";
    list->formForID("one");
    list->markValid(true);
    // Only the group list keeps a reference beyond this loop; the other two lists are then held by
    // the server alone.
    if (type == Obj::GROUP) held = list;
  }
  // The result counts the lists looked at. No time has passed since they were filled, so this
  // first check is not the one that empties them.
  EXPECT_EQ(server->checkSpecLists(Obj::Clock::Now()), 3);
  clock.advance(kHour);
  server->checkSpecLists(Obj::Clock::Now());
  for (Obj::ObjectType type : types) {
    const Ptr<Obj::FormList> list = server->formList(type);
    const bool kept = type == Obj::GROUP;
    // An unwatched list loses its forms and its validity, so its next user has to fetch it again.
    EXPECT_EQ(list->count(), kept ? 1 : 0) << type;
    EXPECT_EQ(list->isValid(), kept) << type;
  }
  EXPECT_EQ(held, server->formList(Obj::GROUP));
}

}  // namespace
