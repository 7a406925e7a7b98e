// The file manager's queues (one command per queue, in a fixed order),
// its records, folder mappings, the reset after a view change, the bounded
// collection that resumes where it stopped, dirty notices, and deleting a
// workspace file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/pendingchange.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// The store has no workspace until a test calls workspace(). The manager belongs to the stash, so
// fm() must not be used after the store is gone.
struct ManagerStore : FormStore {
  explicit ManagerStore(bool caseSensitive = true) : FormStore(caseSensitive, 31, false) {}
  Obj::FileManager* fm() { return stash->fileManager(); }
  // Lists the commands sent since the records were last cleared, so a second call returns the
  // earlier ones again. Events are delivered first, which lets commands that follow from an answer
  // show up too. Reading of specs is left out as noise from the set-up.
  QStringList sent() {
    context.deliver();
    QStringList out;
    for (const QString& c : context.commandLines())
      if (!c.startsWith("spec")) out << c;
    return out;
  }
};

// Paths with a revision go into a queue of their own, which leaves before the plain one even
// though its path was added last. A plain path queued twice is sent once.
TEST(FileManagerQueueTest, EachQueueLeavesAsOneCommandInItsOrder) {
  ManagerStore store;
  Obj::FileManager* fm = store.fm();
  fm->scheduleForFstat(Op::QXPath::FromUnescapedPath("//d/a"));
  fm->scheduleForFstat(Op::QXPath::FromUnescapedPath("//d/a"));
  fm->scheduleForFstat(Op::QXPath::FromUnescapedPathWithLimit("//d/a#3"));
  EXPECT_TRUE(fm->doAllWork());
  EXPECT_EQ(store.sent(), QStringList({"fstat -Olp //d/a#3", "fstat -Olhp //d/a"}));
  // The return value tells whether there was anything to send, so a second call on empty queues
  // gives false.
  EXPECT_FALSE(fm->doAllWork());

  // Without this, sent() would repeat the two commands of the first round.
  store.context.records.clear();
  Ptr<Obj::FileRevision> r = store.stash->createFileRevision("//d/b#2");
  fm->scheduleRevisionUpdate(r);
  // Revisions are not merged as the fstat paths are: queued twice, "//d/b#2" stands twice in the
  // filelog command. That command goes out ahead of both fstat commands.
  fm->scheduleRevisionUpdate(r);
  fm->scheduleForFstat(Op::QXPath::FromUnescapedPathWithLimit("//d/c#1"));
  fm->scheduleForFstat(Op::QXPath::FromUnescapedPath("//d/c"));
  EXPECT_TRUE(fm->doAllWork());
  EXPECT_EQ(store.sent(), QStringList({"filelog -l -m 1 //d/b#2 //d/b#2", "fstat -Olp //d/c#1", "fstat -Olhp //d/c"}));
  // The answers are read as tagged rows, so each of these commands has to ask for tagged output.
  for (const FakeContext::Record& rec : store.context.records) EXPECT_TRUE(rec.tagged) << rec.commandLine.toStdString();
}

TEST(FileManagerQueueTest, TheWorkTimerSendsWhatWasQueuedWithinOnePeriod) {
  ManagerStore store;
  for (int i = 0; i < 50; ++i) store.fm()->scheduleForFstat(Op::QXPath::FromUnescapedPath(QString("//d/f%1").arg(i)));
  // Nothing calls doAllWork() here. The wait only runs the event loop, so the manager's own timer
  // has to empty the queue.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return store.fm()->queuedPathCount() == 0; }, 2000));
  const QStringList sent = store.sent();
  ASSERT_EQ(sent.size(), 1);
  // All fifty paths share the one command, since the text "//d/f" occurs once in each of them.
  EXPECT_EQ(sent[0].count("//d/f"), 50);
}

TEST(FileManagerTest, RecordsByPathAndKey) {
  for (bool caseSensitive : {true, false}) {
    ManagerStore store(caseSensitive);
    Obj::FileManager* fm = store.fm();
    EXPECT_FALSE(fm->fileState(""));
    // The count is taken as a base because the manager may hold records of its own from the start.
    const int before = fm->count();
    Ptr<Obj::FileState> local = fm->fileState("/nowhere/new.c");
    ASSERT_TRUE(local);
    // Asking for an unknown local path creates its record, already marked as not in the depot.
    // Asking again returns that record, so the count rises by one only. An empty path gives no
    // record.
    EXPECT_EQ(local->disposition, Op::FileDisp_NotInDepot);
    EXPECT_EQ(fm->fileState("/nowhere/new.c"), local);
    EXPECT_EQ(fm->count(), before + 1);
    // The key folds upper and lower case only on a server that ignores case, where "//d/A" and
    // "//d/a" share one record.
    EXPECT_EQ(fm->fileState("//d/A") == fm->fileState("//d/a"), !caseSensitive) << caseSensitive;
  }
}

// Limiting a listing to the workspace needs a valid one. Without it that restriction adds no
// argument and only "-D" remains. The stream restriction doesn't depend on a workspace and keeps
// its "-S" with the stream's path, placed before "-D".
TEST(FileManagerTest, ADirsCommandWithoutAWorkspaceKeepsOnlyTheDeletedFlag) {
  ManagerStore store;
  ASSERT_FALSE(store.stash->isClientValid());
  const struct {
    Obj::DirsRestrictType restrict;
    bool deleted;
    QStringList args;
  } cases[] = {{Obj::DirsRestrict_Client, true, {"-D"}},
               {Obj::DirsRestrict_None, false, {}},
               {Obj::DirsRestrict_Stream, true, {"-S", "//s/main", "-D"}}};
  for (const auto& c : cases) {
    // The operation is never scheduled, so no context takes it over and the test has to delete it.
    std::unique_ptr<Op::Operation> op(store.fm()->createDirsOperation(c.restrict, c.deleted, "//s/main"));
    EXPECT_EQ(op->args(), c.args);
  }
}

// A local record loses whatever came from the old view: depot path, have revision and disposition.
// Its local path stays. A file that was never in the depot has nothing to lose and keeps its mask.
// Depot records stay as they are, while both queues are emptied and a waiting revision turns
// invalid.
TEST(FileManagerTest, AViewChangeForgetsWhatDependsOnTheWorkspace) {
  ManagerStore store;
  Obj::FileManager* fm = store.fm();
  Ptr<Obj::FileState> added = fm->fileState("/ws/new.c");
  added->actionMask = 0x7;
  Ptr<Obj::FileState> synced = fm->fileState("/ws/a.c");
  synced->disposition = Op::FileDisp_InDepot;
  synced->depotPath = "//depot/a.c";
  synced->haveRevision = 3;
  Ptr<Obj::FileState> depot = fm->fileState("//depot/a.c");
  depot->haveRevision = 3;
  Ptr<Obj::FileRevision> r = store.stash->createFileRevision("//depot/a.c#3");
  r->markValid(true);
  fm->scheduleRevisionUpdate(r);
  fm->scheduleForFstat(Op::QXPath::FromUnescapedPath("//depot/b.c"));
  EXPECT_TRUE(fm->mapDirectoryPath("//depot/unmapped").isEmpty());
  fm->configurationChanging(false);
  // The records are looked up by key again, because a pointer taken before the change doesn't show
  // what is filed under that key now.
  const Obj::FileState* newAdded = fm->fileStateFromKey(fm->keyOf("/ws/new.c"));
  EXPECT_EQ(newAdded->disposition, Op::FileDisp_NotInDepot);
  EXPECT_EQ(newAdded->actionMask, 0x7u);
  const Obj::FileState* newSynced = fm->fileStateFromKey(fm->keyOf("/ws/a.c"));
  EXPECT_EQ(newSynced->localPath, "/ws/a.c");
  EXPECT_TRUE(newSynced->depotPath.isEmpty());
  EXPECT_EQ(newSynced->haveRevision, 0u);
  EXPECT_EQ(newSynced->disposition, Op::FileDisp_Unknown);
  // This compares addresses: the depot side must still have the very same record, not an equal
  // copy.
  EXPECT_EQ(fm->fileStateFromKey("//depot/a.c"), depot.get());
  EXPECT_EQ(depot->haveRevision, 3u);
  EXPECT_EQ(fm->queuedPathCount(), 0);
  EXPECT_EQ(fm->queuedRevisionCount(), 0);
  EXPECT_FALSE(r->isValid());
}

TEST(FileManagerTest, CollectionReachesEveryRecordBehindTheHeldOnes) {
  ManagerStore store;
  Obj::FileManager* fm = store.fm();
  const int start = fm->count();
  QList<Ptr<Obj::File>> held;
  for (int i = 0; i < 3500; ++i) {
    const QString path = QString("//depot/f%1").arg(i);
    // Two of every seven paths are held, which gives exactly 1000 of the 3500, spread evenly among
    // those that may go. Holding the File is what keeps its record, while the pointer returned by
    // fileState() is dropped at once.
    if (i % 7 < 2 && held.size() < 1000)
      held << store.stash->createFile(path);
    else
      fm->fileState(path);
  }
  ASSERT_EQ(held.size(), 1000);
  ASSERT_EQ(fm->count(), start + 3500);
  // One pass handles only a limited number of records. The four together have to remove 2500,
  // which works only if each goes on behind the held records the last one met.
  for (int i = 0; i < 4; ++i) fm->collectGarbage();
  // The records counted in start are not added here, so any that were there before the loop must
  // be gone as well.
  EXPECT_EQ(fm->count(), 1000);
  // The count alone could be right with the wrong records left, so each held key is looked up too.
  for (const Ptr<Obj::File>& f : held) EXPECT_TRUE(fm->fileStateFromKey(f->key()));
}

TEST(FileManagerTest, ADirtyPathOfNoObjectOrRecordChangesNothing) {
  ManagerStore store;
  Obj::FileManager* fm = store.fm();
  Ptr<Obj::File> depot = store.stash->createFile("//depot/a.c");
  // The local path is written into the depot file's record, and no File object for /ws/a.c is
  // made. The second notice can therefore reach the depot file only through this field.
  fm->fileState("//depot/a.c")->localPath = "/ws/a.c";
  depot->markValid(true);
  const int count = fm->count();
  // The slot is called by name and runs at once, as the manager lives in this thread, so the
  // checks need no delivery. An unknown path must not create a record either.
  QMetaObject::invokeMethod(fm, "onDirtyFiles", Q_ARG(QStringList, QStringList{"/elsewhere/x.c"}));
  EXPECT_TRUE(depot->isValid());
  EXPECT_EQ(fm->count(), count);
  // A local path that a record names dirties that record's depot file.
  QMetaObject::invokeMethod(fm, "onDirtyFiles", Q_ARG(QStringList, QStringList{"/ws/a.c"}));
  EXPECT_FALSE(depot->isValid());
}

TEST(FileManagerTest, OnlyAFileUnderTheWorkspaceRootIsDeleted) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString outside = dir.path() + "/outside.c";
  ASSERT_TRUE(WriteFile(outside, "keep\n"));
  ManagerStore store;
  Ptr<Obj::File> f = store.stash->createFile(outside);
  // There is no workspace yet and so no root for the file to be under. The call leaves the file
  // alone.
  Obj::File::DeleteLocalFile(f);
  EXPECT_TRUE(QFile::exists(outside));
  const QString inside = dir.path() + "/ws/in.c";
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/ws") && WriteFile(inside, "go\n"));
  store.workspace(dir.path() + "/ws");
  ASSERT_EQ(store.stash->rootDirectoryPath(), dir.path() + "/ws");
  Obj::File::DeleteLocalFile(f);
  EXPECT_TRUE(QFile::exists(outside));
  // A folder of the workspace that is a link out of it leads nowhere.
  ASSERT_TRUE(QFile::link(dir.path(), dir.path() + "/ws/out"));
  Obj::File::DeleteLocalFile(store.stash->createFile(dir.path() + "/ws/out/outside.c"));
  EXPECT_TRUE(QFile::exists(outside));
  // A file really under the root is deleted, which shows that the refusals above come from the
  // place and not from a call that does nothing.
  Obj::File::DeleteLocalFile(store.stash->createFile(inside));
  EXPECT_FALSE(QFile::exists(inside));
}

// The check compares the file's present record with a fresh one. A change loses the file when the
// old record had it open there, and gains it when the new one does. An opening by bob in 13 leaves
// 13 as it was, since that change is alice's. An unresolved file that comes or goes also sends one
// fstat for its change: 12 when reverted, 13 when opened.
TEST(FileManagerTest, APendingChangeCheckKeepsTheChangesOfTheFileInStep) {
  struct Side {
    Op::FileOpenAction action;
    const char* owner;
    const char* change;
    bool unresolved;
  };
  struct Case {
    const char* what;
    Side before;
    Side after;
    // The files of the changes 12, 13 and bob's default afterwards.
    QStringList twelve, thirteen, bobs;
    // The fstat commands the check is expected to send, in order; empty where no unresolved file
    // came or went.
    QStringList probes;
  };
  const Side none{Op::FileAction_None, "", "", false};
  const QStringList a{"//depot/a.c"};
  const Case cases[] = {
      {"reverted", {Op::FileAction_Edit, "alice", "12", false}, none, {}, {}, a, {}},
      {"reverted unresolved", {Op::FileAction_Edit, "alice", "12", true}, none, {}, {}, a,
       {"fstat -m1 -Olhp -Rcu -e 12 //ws/..."}},
      {"opened", none, {Op::FileAction_Edit, "alice", "13", false}, a, a, a, {}},
      {"opened unresolved", none, {Op::FileAction_Edit, "alice", "13", true}, a, a, a,
       {"fstat -m1 -Olhp -Rcu -e 13 //ws/..."}},
      {"moved", {Op::FileAction_Edit, "alice", "12", false}, {Op::FileAction_Edit, "alice", "13", false}, {}, a, a, {}},
      {"unchanged", {Op::FileAction_Edit, "alice", "12", false}, {Op::FileAction_Edit, "alice", "12", false}, a, {}, a,
       {}},
      {"opened by another user", none, {Op::FileAction_Edit, "bob", "13", false}, a, {}, a, {}},
      {"another user's default reverted", {Op::FileAction_Edit, "bob", "default", false}, none, a, {}, {}, {}},
  };
  for (const Case& c : cases) {
    ManagerStore store;
    store.workspace(QDir::tempPath() + "/checkroot");
    Ptr<Obj::FormList> list = store.stash->formListForType(Obj::PENDING_CHANGE);
    auto change = [&](const QString& name, const QString& user) {
      Ptr<Obj::Form> f = list->formForID(name);
      f->markListed();  // as the list's row would
      auto* p = qobject_cast<Obj::PendingChange*>(f.get());
      p->setValue("User", user);
      p->setValue("Client", "ws");
      return Ptr<Obj::PendingChange>(p);
    };
    Ptr<Obj::PendingChange> twelve = change("12", "alice");
    Ptr<Obj::PendingChange> thirteen = change("13", "alice");
    Ptr<Obj::PendingChange> bobs = change("default - bob@ws", "bob");
    // Every row starts with the file in 12 and in bob's default, whatever its before side says.
    // That is why the "opened" rows still expect it in 12: nothing in their old record names that
    // change.
    twelve->addFileUnescaped("//depot/a.c");
    bobs->addFileUnescaped("//depot/a.c");
    Ptr<Obj::File> f = store.stash->createFile("//depot/a.c");
    Obj::FileState* old = f->state();
    auto fill = [](Obj::FileState* s, const Side& side) {
      s->depotPath = "//depot/a.c";
      s->disposition = Op::FileDisp_InDepot;
      s->openAction = side.action;
      s->actionOwner = side.owner;
      s->change = side.change;
      s->unresolved = side.unresolved;
    };
    fill(old, c.before);
    // The copy is made after the old record is filled and before the new values go in. The file
    // itself keeps the old record during the check, so there are two states to compare.
    Ptr<Obj::FileState> fresh(new Obj::FileState(*old));
    fill(fresh.get(), c.after);
    // Setting up the workspace and the changes may have sent commands, which must not be counted
    // as probes.
    store.context.records.clear();
    f->checkPendingChangeStatus(fresh, store.stash.get());
    // The lists are compared before sent() delivers any events, so the check has to update them
    // within the call.
    EXPECT_EQ(twelve->fileList(), c.twelve) << c.what;
    EXPECT_EQ(thirteen->fileList(), c.thirteen) << c.what;
    EXPECT_EQ(bobs->fileList(), c.bobs) << c.what;
    EXPECT_EQ(store.sent().filter("fstat"), c.probes) << c.what;
  }
}

}  // namespace
