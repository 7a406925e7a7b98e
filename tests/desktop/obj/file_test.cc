// Files: two faces over one shared record, the display strings and
// properties, who has a file open or locked, paths and names, comparisons
// of the local file with the depot, the path vocabulary of file specs
// (managed, imported) and selections turned into server paths.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "desktop/obj/client.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/stream.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// state() gives the bare pointer to the record a file reads from, so the tests write its fields
// directly, as an fstat answer would fill them, and no command has to run. The file manager holds
// the record, not the caller.
struct FileStore : FormStore {
  FileStore() : FormStore(true, 31, false) {}
  Ptr<Obj::File> file(const QString& path) { return stash->createFile(path); }
  Obj::FileState* state(const Ptr<Obj::File>& f) { return f->state(); }
};

// Each path starts with a record of its own, so the two files differ at first. Once one record is
// filed under both keys, the File objects made earlier see it too, which means they look their
// record up and don't keep the first one. What stays apart is the path each face shows and its
// validity: neither was marked valid, yet the local face counts as valid and the depot face does
// not.
TEST(FileTest, BothFacesOfASyncedFileShareOneRecord) {
  FileStore store;
  Ptr<Obj::File> depot = store.file("//depot/a.c");
  Ptr<Obj::File> local = store.file("/ws/a.c");
  EXPECT_FALSE(depot->isSameFile(local));
  Ptr<Obj::FileState> shared(new Obj::FileState);
  shared->depotPath = "//depot/a.c";
  shared->localPath = "/ws/a.c";
  // The mask is only compared between the faces below. It is not zero, so a face still reading its
  // old empty record would show up.
  shared->actionMask = 0x15;
  Obj::FileManager* fm = store.stash->fileManager();
  // Both calls are needed, since a record is filed per key. With only the first, the local face
  // would keep its own record.
  fm->setState(depot->key(), shared);
  fm->setState(local->key(), shared);
  EXPECT_TRUE(depot->isSameFile(local));
  EXPECT_EQ(depot->actions(), local->actions());
  // A new answer shows in both faces at once.
  shared->headRevision = 4;
  // The write went through the test's own pointer with no further setState(), so the face has to
  // read the record at the time of the call.
  EXPECT_EQ(local->headRevision(), 4u);
  EXPECT_EQ(depot->path(), "//depot/a.c");
  EXPECT_EQ(local->path(), "/ws/a.c");
  EXPECT_TRUE(local->isLocal());
  EXPECT_TRUE(depot->isDepot());
  EXPECT_TRUE(local->isValid());
  EXPECT_FALSE(depot->isValid());
}

// The text is "#have/head", and the status comes from comparing the two: 2 of 5 is "not latest", 5
// of 5 is "latest", 0 of 5 is "not in workspace". A head of 0 leaves all three texts empty instead
// of giving "#0/0". A file opened for add has no status, even though its 1 of 1 would otherwise
// read as latest.
TEST(FileTest, RevisionTextsFollowHaveAndHead) {
  FileStore store;
  const struct {
    quint32 have, head;
    Op::FileOpenAction open;
    const char* revision;
    const char* status;
    const char* headText;
  } cases[] = {{2, 5, Op::FileAction_None, "#2/5", "not latest", "#5"},
               {5, 5, Op::FileAction_None, "#5/5", "latest", "#5"},
               {0, 5, Op::FileAction_None, "#0/5", "not in workspace", "#5"},
               {0, 0, Op::FileAction_None, "", "", ""},
               {1, 1, Op::FileAction_Add, "#1/1", "", "#1"}};
  int i = 0;
  for (const auto& c : cases) {
    // Every row gets a path of its own, so no record carries values over from the row before. The
    // index moves on here, so a failure prints the row counted from one.
    Ptr<Obj::File> f = store.file(QString("//depot/r%1").arg(i++));
    Obj::FileState* s = store.state(f);
    s->disposition = c.head ? Op::FileDisp_InDepot : Op::FileDisp_Unknown;
    s->haveRevision = c.have;
    s->headRevision = c.head;
    s->openAction = c.open;
    EXPECT_EQ(f->haveHeadRevision(), c.revision) << i;
    EXPECT_EQ(f->revisionStatus(), c.status) << i;
    EXPECT_EQ(f->headRevisionDisplayString(), c.headText) << i;
  }
  Ptr<Obj::File> twelve = store.file("//depot/twelve");
  // The revision is a number in the record, but both the property and headRevisionString() give it
  // as plain text without the "#" of the display string.
  store.state(twelve)->headRevision = 12;
  EXPECT_EQ(twelve->property("headRevision").toString(), "12");
  EXPECT_EQ(twelve->headRevisionString(), "12");
}

// Owners are written "user@client". The user is the part before the "@", or the whole text when
// there is none, and an empty holder gives an empty user.
TEST(FileTest, OpenersAndLockHolders) {
  FileStore store;
  const struct {
    const char* lockedBy;
    const char* user;
  } locks[] = {{"u1@ws1", "u1"}, {"u1", "u1"}, {"", ""}};
  for (const auto& l : locks) {
    Ptr<Obj::File> f = store.file("//depot/l");
    store.state(f)->lockedBy = l.lockedBy;
    EXPECT_EQ(f->lockedByUser(), l.user) << l.lockedBy;
  }
  Ptr<Obj::File> f = store.file("//depot/o");
  Obj::FileState* s = store.state(f);
  s->openAction = Op::FileAction_Edit;
  s->actionOwnerIsCurrent = true;
  s->actionOwner = "alice";
  s->change = "default";
  // Each entry holds the owner, the action and the change. The list covers the awkward cases: u1
  // appears with two clients, and "nohost" has no client at all.
  s->otherList = {{"u1@c1", "edit", "3"}, {"u1@c2", "edit", "4"}, {"u2@c3", "delete", "default"}, {"nohost", "edit", "5"}};
  s->lockedBy = "u2@c3";
  // Users are listed once each and in alphabetical order. The two entries of u1 become one name,
  // and nohost comes before u1 although it was entered last.
  EXPECT_EQ(f->checkedOutBy(), "alice, nohost, u1, u2");
  const QVector<Obj::File::OpenRecord> records = f->openRecordList();
  // Here each opening counts, not each user: alice, u1 on c1, u1 on c2 and u2 on c3 make four. The
  // entry without a client gets no record, unlike in checkedOutBy().
  ASSERT_EQ(records.size(), 4);
  EXPECT_EQ(records[0].user, "alice");
  EXPECT_EQ(records[0].action, "edit");
  EXPECT_EQ(records[3].user, "u2");
  EXPECT_EQ(records[3].client, "c3");
  // The lock belongs to the opening whose user and client match lockedBy, "u2@c3", so the record
  // of u1 stays unlocked.
  EXPECT_TRUE(records[3].locked);
  EXPECT_FALSE(records[1].locked);
  for (const auto& r : records) EXPECT_NE(r.user, "nohost");
  EXPECT_TRUE(f->isOpenByUser());
  EXPECT_TRUE(f->isOpenByOther());
}

TEST(FileTest, ActionWordsNamesAndFolders) {
  EXPECT_EQ(Obj::File::ActionString(Op::FileAction_Ignore), "ignore");
  EXPECT_EQ(Obj::File::ActionString(Op::FileAction_None), "");
  // The cast passes a bare number to show that a value without an action word gives an empty text.
  EXPECT_EQ(Obj::File::ActionString(static_cast<Op::FileOpenAction>(14)), "");
  EXPECT_EQ(Obj::File::ActionString(Op::FileAction_MoveDelete), "move/delete");
  // The text has a fixed place for each action. 0x3 sets bits 0 and 1, so the first two places
  // show their letters and the unset ones show dots.
  EXPECT_EQ(Obj::ActionMaskToString(0x3), "as................");
  FileStore store;
  const struct {
    const char* path;
    const char* name;
    const char* extension;
  } cases[] = {{"//depot/.profile", ".profile", ""}, {"//depot/a.tar.gz", "a.tar.gz", "gz"}, {"//depot/README", "README", ""}};
  // A dot at the very start belongs to the name and begins no extension, so ".profile" has none.
  // With several dots only the part after the last one counts, so "a.tar.gz" gives "gz".
  for (const auto& c : cases) {
    Ptr<Obj::File> f = store.file(c.path);
    EXPECT_EQ(f->name(), c.name);
    EXPECT_EQ(f->extension(), c.extension) << c.path;
  }
  EXPECT_EQ(store.file("//depot/d/e.c")->directoryPath(), "//depot/d");
  // A file directly under the root must give "/" and not an empty path. It is asked once with a
  // name already stored in the cached local state and once without, because the answer must not
  // depend on that.
  for (bool named : {true, false}) {
    Ptr<Obj::File> top = store.file(named ? "/a.c" : "/b.c");
    if (named) Obj::ObjectCache::Instance()->createLocalState(store.stash.get(), "/a.c")->name = "a.c";
    EXPECT_EQ(Obj::File::LocalDirectoryPath(top), "/") << named;
  }
}

TEST(FileTest, AReadOnlyUnopenedFileNeverDiffersAndABinaryOfAnotherSizeDiffersAtOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FileStore store;
  const QString readOnly = dir.path() + "/ro.txt", binary = dir.path() + "/b.bin";
  ASSERT_TRUE(WriteFile(readOnly, "local text\n"));
  ASSERT_TRUE(WriteFile(binary, "12345"));
  // Taking away the write permission is what decides the first two rows. Their recorded digest and
  // size of 999 don't fit the file on disk, so a real comparison would find a difference.
  QFile(readOnly).setPermissions(QFile::ReadOwner);
  const struct {
    QString path;
    const char* type;
    Op::FileOpenAction open;
    bool differs;
  } cases[] = {{readOnly, "text", Op::FileAction_None, false},
               {readOnly, "text", Op::FileAction_Delete, false},
               {binary, "binary", Op::FileAction_None, true}};
  for (const auto& c : cases) {
    Ptr<Obj::File> f = store.file(c.path);
    Obj::FileState* s = store.state(f);
    s->filetype = Op::VostrellFiletype(c.type);
    // Both types are set alike, so a type change can't be the reason for a difference in the loop.
    // The binary row differs by size alone, 5 bytes on disk against 999.
    s->headType = Op::VostrellFiletype(c.type);
    s->depotDigest = "0123456789ABCDEF0123456789ABCDEF";
    s->depotSize = 999;
    s->openAction = c.open;
    // Nothing is delivered between the set-up and this check, so the answer has to come from the
    // call itself and can't wait for a command.
    EXPECT_EQ(f->localDiffersFromDepot(store.stash.get()), c.differs) << c.path.toStdString();
  }
  // Another base type differs before anything else is asked.
  Ptr<Obj::File> f = store.file(readOnly);
  store.state(f)->headType = Op::VostrellFiletype("binary");
  EXPECT_TRUE(f->localDiffersFromDepot(store.stash.get()));
  bool exists = true;
  EXPECT_FALSE(f->existsCaseSensitive(store.stash.get(), nullptr));
  EXPECT_TRUE(exists);
}

// InDepot and NotMapped are enough for a depot file to exist. Otherwise the open action decides:
// add, branch and import make it exist, while edit on a file that is not in the depot does not.
TEST(FileTest, ADepotFileExistsInTheDepotOrOpenedForAddALocalOneOnDisk) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FileStore store;
  const struct {
    Op::FileDisposition disposition;
    Op::FileOpenAction open;
    bool exists;
  } depot[] = {{Op::FileDisp_InDepot, Op::FileAction_None, true},
               {Op::FileDisp_NotMapped, Op::FileAction_None, true},
               {Op::FileDisp_Unknown, Op::FileAction_None, false},
               {Op::FileDisp_NotInDepot, Op::FileAction_None, false},
               {Op::FileDisp_NotInDepot, Op::FileAction_Edit, false},
               {Op::FileDisp_Unknown, Op::FileAction_Add, true},
               {Op::FileDisp_NotInDepot, Op::FileAction_Branch, true},
               {Op::FileDisp_NotInDepot, Op::FileAction_Import, true}};
  int i = 0;
  for (const auto& c : depot) {
    Ptr<Obj::File> f = store.file(QString("//depot/e%1").arg(i++));
    Obj::FileState* s = store.state(f);
    s->disposition = c.disposition;
    s->openAction = c.open;
    EXPECT_EQ(f->exists(), c.exists) << i;
  }
  // A local face answers from the disk, whatever the depot says.
  const QString there = dir.path() + "/there.c", gone = dir.path() + "/gone.c";
  ASSERT_TRUE(WriteFile(there, "x"));
  for (const QString& path : {there, gone}) {
    Ptr<Obj::File> f = store.file(path);
    // Both files are marked as in the depot, so a face that went by the record would report gone.c
    // as existing.
    store.state(f)->disposition = Op::FileDisp_InDepot;
    // The cached local state is brought up to date from the path before exists() is asked for the
    // answer from disk.
    Obj::ObjectCache::Instance()->createLocalState(store.stash.get(), path)->updateLocalState(path);
    EXPECT_EQ(f->exists(), path == there) << path.toStdString();
  }
}

TEST(FileSpecTest, StreamDepotFilesAreManaged) {
  FileStore store;
  store.stash->setSpecListFetchMode(0);
  FakeContext::Answer depots;
  depots.rows << FormStore::Row({{"Depot", "streams"}, {"Type", "stream"}, {"Date", "1"}})
              << FormStore::Row({{"Depot", "depot"}, {"Type", "local"}, {"Date", "1"}});
  // The script has to be in place before the list is validated, because the context picks the
  // answer when the operation is scheduled, not when it is delivered.
  store.context.script("depots", depots);
  Ptr<Obj::DepotFormList> list = store.stash->depotList();
  list->validate(store.stash.get(), -1, true);
  // The depot rows arrive through the event loop. Before this call the list could not tell that
  // "streams" is a stream depot.
  store.context.deliver();
  Ptr<Obj::File> managed = store.file("//streams/main/a.c");
  store.state(managed);
  EXPECT_TRUE(managed->isManaged(store.stash.get()));
  EXPECT_FALSE(store.file("//depot/a.c")->isManaged(store.stash.get()));
}

TEST(FileSpecTest, PathsOfOtherStreamsAreImported) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  {
    // In a workspace without a stream no path is imported, so the same path that is imported below
    // gives false here.
    FileStore store;
    store.workspace(root.path());
    Ptr<Obj::File> f = store.file("//streams/dev/x");
    EXPECT_FALSE(f->isImported(store.stash.get(), "//streams/dev/x"));
  }
  FileStore store;
  store.workspace(root.path(), "//streams/main");
  ASSERT_TRUE(store.stash->stream());
  Ptr<Obj::File> f = store.file("//streams/dev/x");
  const struct {
    const char* path;
    bool imported;
  } onMain[] = {{"//streams/dev/x", true}, {"//streams/main/x", false}, {"//depot/x", true}};
  // The file is //streams/dev/x in every row, yet the results differ, so the path passed in
  // decides. Anything outside the workspace's own stream is imported, including a path in the
  // plain depot.
  for (const auto& c : onMain) EXPECT_EQ(f->isImported(store.stash.get(), c.path), c.imported) << c.path;
  // A virtual stream compares as its parent.
  Ptr<Obj::Stream> dev(qobject_cast<Obj::Stream*>(store.stash->formForID(Obj::STREAM, "//streams/dev").get()));
  dev->setStreamType("development");
  // The workspace moves to another stream in place, so the stream has to be fetched again
  // afterwards.
  store.stash->client()->updateData(FormStore::Row({{"Client", "ws"}, {"Stream", "//streams/v"}, {"Update", "2"}}));
  Ptr<Obj::Stream> v = store.stash->stream();
  ASSERT_TRUE(v);
  v->setStreamType("virtual");
  // With dev as the parent of the virtual stream the answers turn round: //streams/dev/x was
  // imported on main and now belongs to the workspace, while //streams/main/x has become the
  // imported one.
  v->setValue("Parent", "//streams/dev");
  EXPECT_FALSE(f->isImported(store.stash.get(), "//streams/dev/x"));
  EXPECT_TRUE(f->isImported(store.stash.get(), "//streams/main/x"));
}

// Four entries give three paths. The null is dropped, but the label, which has no file path, keeps
// its place as an empty path, so callers must expect empty entries. A folder gets the recursive
// wildcard before the limit, giving "/...#head".
TEST(FileSpecTest, ASelectionGivesOnePathPerEntryButNulls) {
  FileStore store;
  Ptr<Obj::Form> label(new Obj::Form(Obj::LABEL, store.stash.get()));
  const QVector<Ptr<Obj::Object>> selection = {Ptr<Obj::Object>(store.file("//depot/a.c")), label, Ptr<Obj::Object>(),
                                               Ptr<Obj::Object>(store.stash->createDirectory("//depot/d"))};
  const Op::QXPathList paths =
      Obj::FileSpec::GenerateQXPathList(selection, Op::FileSpecLimit::Head, Core::Wildcard::RecurseWildcard);
  ASSERT_EQ(paths.size(), 3);
  EXPECT_EQ(paths[0].unescapedPath(), "//depot/a.c#head");
  EXPECT_TRUE(paths[1].isEmpty());
  EXPECT_EQ(paths[2].unescapedPath(), "//depot/d/...#head");
}

}  // namespace
