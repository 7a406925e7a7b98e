// Pending changes: names and kinds, what each kind fetches, descriptions,
// the unresolved, opened and shelved file queries, the shelf row, and
// local edits folded into one update while no fetch of the change runs.

#include "desktop/obj/pendingchange.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/job.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// alice in workspace ws, whose default change knows them.
struct PendingStore : FormStore {
  // Clearing the records comes last, so that the commands run by the setup stay out of the command
  // lists that the tests compare. The default change has settled its state by then.
  explicit PendingStore(int level = 31) : FormStore(true, level, false) {
    context.script("spec -o job", Spec({"Job 101 word", "Status 102 select"}));
    workspace(QDir::tempPath() + "/pendingroot");
    stash->defaultChange()->checkDefaultState(stash.get());
    context.records.clear();
  }
  // A null user or client leaves its field unset. The test is isNull(), so an empty string would
  // still be written to the field.
  Ptr<Obj::PendingChange> change(const QString& name, const QString& user = QString(),
                                 const QString& client = QString()) {
    Ptr<Obj::PendingChange> c = Obj::PendingChange::Create(stash.get(), name);
    if (!user.isNull()) c->setValue("User", user);
    if (!client.isNull()) c->setValue("Client", client);
    return c;
  }
};

// changeNum() stands for the kind where there is no number: -2 is the own default change, -1 the
// default change of someone else and 0 a new one. The spec is fetched with "change -o" just when
// user and workspace both match alice and ws. Change 13 of bob, or of alice in another workspace,
// goes through "describe -s" instead, and bob's new change runs nothing. The level decides whether
// "opened" carries the user: it does at 31 and not at 26.
TEST(PendingChangeTest, TheNameDecidesTheKindAndTheFetch) {
  struct Case {
    const char* name;
    int level;
    const char* user;
    const char* client;
    int number;
    const char* command;
  } cases[] = {
      {"default", 31, nullptr, nullptr, -2, "change -o"},
      {"default - u2@ws2", 31, "u2", "ws2", -1, "opened -C ws2 -c default -u u2"},
      {"default - u2@ws2", 26, "u2", "ws2", -1, "opened -C ws2 -c default"},
      {"new", 31, "alice", "ws", 0, "change -o"},
      {"new", 31, "bob", "ws", 0, nullptr},
      {"12", 31, "alice", "ws", 12, "change -o 12"},
      {"13", 31, "bob", "ws", 13, "describe -s 13"},
      {"13", 31, "alice", "other", 13, "describe -s 13"},
  };
  for (const Case& c : cases) {
    PendingStore store(c.level);
    // The row named "default" takes the change that the stash already holds, so its null user and
    // client are never read.
    Ptr<Obj::PendingChange> change = QLatin1String(c.name) == "default"
                                         ? store.stash->defaultChange()
                                         : store.change(c.name, c.user, c.client);
    EXPECT_EQ(change->changeNum(), c.number) << c.name;
    EXPECT_TRUE(change->exists()) << c.name;
    change->validate(store.stash.get(), 0, true);
    store.context.deliver();
    // A null command becomes an empty list, so those rows prove that no command ran at all. The
    // other rows prove that exactly one did.
    const QStringList expected = c.command ? QStringList{c.command} : QStringList();
    EXPECT_EQ(store.context.commandLines(), expected) << c.name << " " << c.level;
    // Every kind ends its refresh, the one that fetches nothing too.
    EXPECT_FALSE(change->isUpdating()) << c.name;
  }
}

// Three kinds side by side: another user's default change, a numbered change and the own default
// change. They differ in whether a description shows, whether the change can stop existing and
// whether it can be edited.
TEST(PendingChangeTest, ExistenceAndDescriptions) {
  PendingStore store;
  Ptr<Obj::PendingChange> other = store.change("default - u2@ws2", "u2", "ws2");
  other->setValue("Description", "hidden");
  // The text was stored a line above, yet description() gives back an empty string for a default
  // change of another user. A numbered change returns what was set.
  EXPECT_EQ(other->description(), "");
  Ptr<Obj::PendingChange> twelve = store.change("12", "bob", "ws");
  twelve->setValue("Description", "kept");
  EXPECT_EQ(twelve->description(), "kept");
  twelve->setValue("Status", "submitted");
  // A pending change counts as existing by its status too: once that reads "submitted", exists()
  // turns false although nothing deleted the change.
  EXPECT_FALSE(twelve->exists());
  Ptr<Obj::PendingChange> mine = store.stash->defaultChange();
  mine->setDescription("mine");
  mine->markAsDeleted();
  // The own default change cannot be deleted. After markAsDeleted() it still exists and keeps its
  // description.
  EXPECT_TRUE(mine->exists());
  EXPECT_EQ(mine->description(), "mine");
  EXPECT_TRUE(mine->canEdit());
  // Change 12 belongs to bob and is submitted by now, so this line does not tell which of the two
  // rules out the edit.
  EXPECT_FALSE(twelve->canEdit());
}

// Blank space at both ends does not count, and the placeholder text is as good as no text. "
// <enter description here>\n" is therefore refused just like "", while a single "x" is enough.
TEST(PendingChangeTest, ValidDescriptions) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"   ", false}, {"<enter description here>", false}, {"\n", false},
               {"  <enter description here>\n", false}, {"", false}, {"x", true}};
  for (const Case& c : cases) EXPECT_EQ(Obj::PendingChange::IsValidDescription(c.text), c.valid) << c.text;
}

// The workspace decides here, not the user: each change is bob's, yet those in ws are queried.
// Opened and unresolved files are looked up under //ws/..., so a change in ws2 runs no query for
// them. Shelved files are looked up under //... and work for ws2 too. A new change asks for
// "default", as it has no number to pass to -e. The -Rs flag is sent at level 28 but not at 27,
// and -m1 stops the unresolved query at the first match, which is enough for a yes or no.
TEST(PendingChangeTest, FileStateQueries) {
  struct Case {
    int level;
    const char* name;
    const char* client;
    Obj::PendingChange::FstatType type;
    const char* command;
  } cases[] = {
      {31, "12", "ws", Obj::PendingChange::FstatUnresolved, "fstat -m1 -Olhp -Rcu -e 12 //ws/..."},
      {31, "12", "ws", Obj::PendingChange::FstatOpenedFiles, "fstat -Olhp -Rco -e 12 //ws/..."},
      {31, "new", "ws", Obj::PendingChange::FstatOpenedFiles, "fstat -Olhp -Rco -e default //ws/..."},
      {31, "12", "ws2", Obj::PendingChange::FstatOpenedFiles, nullptr},
      {31, "12", "ws2", Obj::PendingChange::FstatUnresolved, nullptr},
      {28, "12", "ws2", Obj::PendingChange::FstatShelvedFiles, "fstat -Op -Rs -e 12 //..."},
      {27, "12", "ws", Obj::PendingChange::FstatShelvedFiles, "fstat -Op -e 12 //..."},
  };
  for (const Case& c : cases) {
    // Each row gets a store of its own, so no command recorded for one row can show up in the
    // next.
    PendingStore store(c.level);
    Ptr<Obj::PendingChange> change = store.change(c.name, "bob", c.client);
    change->fstatPendingChange(store.stash.get(), c.type);
    store.context.deliver();
    const QStringList expected = c.command ? QStringList{c.command} : QStringList();
    EXPECT_EQ(store.context.commandLines(), expected) << c.name << " " << c.client << " " << c.type;
  }
}

// While the unresolved probe is out, a further file query is dropped rather than queued. updated()
// is sent when the answer alters the unresolved state, whereas fstatPendingDone() comes after each
// finished probe.
TEST(PendingChangeTest, TheUnresolvedProbeBlocksOtherQueriesAndReportsAChange) {
  PendingStore store;
  Op::Fstat unresolved;
  unresolved.depotPath = "//depot/a.c";
  unresolved.unresolved = true;
  store.context.script("fstat -m1 -Olhp -Rcu -e 12 //ws/...", FakeContext::Answer{{}, {}, {unresolved}});
  Ptr<Obj::PendingChange> change = store.change("12", "bob", "ws");
  QSignalSpy updates(change.get(), SIGNAL(updated()));
  // Whatever the creation of the change has queued is run off first. Both the records and the
  // signal count then start from zero.
  store.context.deliver();
  store.context.records.clear();
  updates.clear();
  change->fstatPendingChange(store.stash.get(), Obj::PendingChange::FstatUnresolved);
  change->fstatPendingChange(store.stash.get(), Obj::PendingChange::FstatOpenedFiles);
  // The spy is attached after both calls, which works because the answer arrives later through the
  // event loop. A signal sent from within the calls would be missed and the wait would time out.
  QSignalSpy done(change.get(), SIGNAL(fstatPendingDone()));
  ASSERT_TRUE(done.wait(5000));
  EXPECT_EQ(store.context.commandLines(), QStringList{"fstat -m1 -Olhp -Rcu -e 12 //ws/..."});
  EXPECT_TRUE(change->hasUnresolvedFiles());
  EXPECT_EQ(updates.count(), 1);
  // The same answer again changes nothing to announce.
  change->fstatPendingChange(store.stash.get(), Obj::PendingChange::FstatUnresolved);
  // wait() needs a new signal and is not satisfied by the earlier one, so the second probe has
  // finished before the count is read again.
  ASSERT_TRUE(done.wait(5000));
  EXPECT_EQ(updates.count(), 1);
}

TEST(PendingChangeTest, AShelfRowRecordsTheRevisionsOfItsOwnChange) {
  PendingStore store;
  store.context.script(
      "describe -S 12",
      FakeContext::Answer{{FormStore::Row({{"Change", "13"}, {"depotFile0", "//depot/z.c"}, {"rev0", "1"}}),
                           FormStore::Row({{"Change", "12"},
                                           {"depotFile0", "//depot/a%40b.c"},
                                           {"rev0", "3"},
                                           {"action0", "edit"},
                                           {"depotFile1", "//depot/b.c"},
                                           {"rev1", ""}})},
                          {}});
  Ptr<Obj::PendingChange> change = store.change("12", "bob", "ws");
  // A spec row that says the change has a shelf.
  change->updateData(FormStore::Row({{"Change", "12"}, {"Status", "pending"}, {"shelved", ""}}));
  // The "shelved" field counts by being there: its value in the row above is empty.
  ASSERT_TRUE(change->hasShelvedFiles());
  QSignalSpy shelved(change.get(), SIGNAL(shelvedFilesDone()));
  change->dirty(store.stash.get());
  ASSERT_TRUE(shelved.wait(5000));
  store.context.deliver();
  // The shelf is read by a second command after the plain describe. The change is bob's, so the
  // first one is "describe -s" and not "change -o".
  EXPECT_EQ(store.commands("describe"), (QStringList{"describe -s 12", "describe -S 12"}));
  const QHash<QString, int> revisions = change->shelvedFileRevisions();
  EXPECT_EQ(revisions, (QHash<QString, int>{{"//depot/a@b.c", 3}}));
  EXPECT_EQ(change->shelvedFilesList(), QStringList{"//depot/a@b.c"});
  // The lookup takes the decoded path and the change number as text. The stash then holds a file
  // object with the same revision as the hash.
  Ptr<Obj::ShelvedFile> f = store.stash->findShelveFile("//depot/a@b.c", "12");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->revision(), 3u);
  EXPECT_EQ(change->shelveFileHash().size(), 1);
  EXPECT_TRUE(change->showShevledFiles());
}

// Four edits in a row give one updated() signal. Adding job1 twice stores it once, and removing a
// job that is not listed does no harm.
TEST(PendingChangeTest, LocalEditsSettleIntoOneUpdate) {
  PendingStore store;
  Ptr<Obj::PendingChange> change = store.change("13", "bob", "ws");
  QSignalSpy updates(change.get(), SIGNAL(updated()));
  store.context.deliver();
  // The edits must wait until the change is valid, and the signals sent while it loads are cleared
  // before counting starts.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return change->isValid(); }));
  updates.clear();
  change->jobAdded("job1");
  change->jobAdded("job2");
  change->jobAdded("job1");
  change->jobRemoved("absent");
  ASSERT_TRUE(updates.wait(2000));
  // This wait is meant to run out: 200 ms of silence after the first signal show that no second
  // update follows.
  EXPECT_FALSE(updates.wait(200));
  EXPECT_EQ(updates.count(), 1);
  QStringList jobs = change->value("Jobs").toStringList();
  jobs.sort();
  EXPECT_EQ(jobs, (QStringList{"job1", "job2"}));
}

// An edit made between dirty() and the arrival of the spec leaves the job count at 0. The same
// call after deliver() brings it to 1.
TEST(PendingChangeTest, EditsDuringTheSpecFetchAreIgnored) {
  PendingStore store;
  Ptr<Obj::PendingChange> change = store.change("12", "alice", "ws");
  change->dirty(store.stash.get());
  ASSERT_TRUE(change->isUpdateInFlight());
  change->jobAdded("job1");
  EXPECT_EQ(change->jobCount(), 0);
  store.context.deliver();
  EXPECT_FALSE(change->isUpdateInFlight());
  change->jobAdded("job1");
  EXPECT_EQ(change->jobCount(), 1);
}

// Another user's default change is filled from "opened" and has no spec fetch, so the end of that
// command must also open the change to edits again.
TEST(PendingChangeTest, EditsCountAgainAfterTheOpenedFetch) {
  PendingStore store;
  store.context.script("opened -C ws2 -c default -u u2",
                       FakeContext::Answer{{FormStore::Row({{"depotFile", "//depot/a%23.c"}, {"Client", "ws2"},
                                                            {"User", "u2"}, {"Change", "default"}})},
                                           {}});
  Ptr<Obj::PendingChange> change = store.change("default - u2@ws2", "u2", "ws2");
  change->validate(store.stash.get(), 0, true);
  store.context.deliver();
  ASSERT_TRUE(change->isValid());
  EXPECT_EQ(change->fileList(), QStringList{"//depot/a#.c"});
  QSignalSpy updates(change.get(), SIGNAL(updated()));
  change->jobAdded("job1");
  // The job is listed at once, while the updated() signal follows later.
  EXPECT_EQ(change->jobList(), QStringList{"job1"});
  EXPECT_TRUE(updates.wait(2000));
}

// fileCount() and filePathList() read two separate lists. addFileUnescaped() feeds the first and
// setFiles() the second, so a.c is at first known to just one of them. Removing it empties the
// first list and leaves b.c in the second. fileAdded() then appends a.c to the path list, and the
// next removal takes out that entry alone.
TEST(PendingChangeTest, ARemovedFileLeavesFilesAloneWhenItIsNotListed) {
  PendingStore store;
  Ptr<Obj::PendingChange> change = store.change("14", "bob", "ws");
  change->addFileUnescaped("//depot/a.c");
  change->setFiles(QStringList{"//depot/b.c"});
  Ptr<Obj::File> a = store.stash->createFile("//depot/a.c");
  ASSERT_EQ(a->depotPath(), "//depot/a.c");
  change->fileRemoved(a);
  EXPECT_EQ(change->fileCount(), 0);
  EXPECT_EQ(change->filePathList(), QStringList{"//depot/b.c"});
  change->fileAdded(a.get());
  EXPECT_EQ(change->filePathList(), (QStringList{"//depot/b.c", "//depot/a.c"}));
  change->fileRemoved(a);
  EXPECT_EQ(change->filePathList(), QStringList{"//depot/b.c"});
}

}  // namespace

namespace {

// Both setters take mixed objects and skip those of the wrong kind: the file is left out of the
// jobs and the job out of the files.
TEST(PendingChangeTest, JobsAndFilesAreWrittenAsTheSpecWantsThem) {
  PendingStore store;
  Ptr<Obj::PendingChange> change = store.change("15", "bob", "ws");
  Ptr<Obj::Object> j1(new Obj::Job(store.stash.get(), "job1"));
  Ptr<Obj::Object> j2(new Obj::Job(store.stash.get(), "job2"));
  Ptr<Obj::Object> file(store.stash->createFile("//depot/a@b.c"));
  change->setJobs({j1, file, j2}, "closed");
  // A status is joined to each job name by a tab. With a null status, as in the next call, the
  // bare name is written.
  EXPECT_EQ(change->value("Jobs").toStringList(), (QStringList{"job1\tclosed", "job2\tclosed"}));
  change->setJobs({j1}, QString());
  EXPECT_EQ(change->value("Jobs").toStringList(), QStringList{"job1"});
  change->setFiles(QVector<Ptr<Obj::Object>>{file, j1});
  EXPECT_EQ(change->filePathList(), QStringList{"//depot/a%40b.c"});
  change->setChangeType(Obj::ChangelistTypeRestricted);
  EXPECT_EQ(change->changeType(), Obj::ChangelistTypeRestricted);
  // This overload takes the type as an int in a QVariant. The "none" type is stored as an empty
  // string, not as a name.
  change->setChangeType(QVariant(int(Obj::ChangelistTypeNone)));
  EXPECT_EQ(change->value("Type").toString(), "");
}

}  // namespace
