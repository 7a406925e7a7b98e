// Folders: depot and local kinds, their paths in the other forms through the
// workspace view, listings on the pool that report what was added and what
// disappeared, a vanished folder, the case-exact climb with the platform's
// case answer put in by the test, and the fstat of listed files.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "desktop/core/util/debuglog.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objectcache.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Directory;
using Obj::Stash;
using Obj::Testing::FormStore;

namespace {

// What the stores said of one folder, in order.
struct Heard {
  // The guard is the context of the connection, so the lambda, which holds this, is dropped
  // together with the object. The guard also makes Heard impossible to copy, which keeps that
  // pointer right.
  explicit Heard(Stash* stash) {
    QObject::connect(stash, &Stash::directoryUpdated, &guard,
                     [this](Stash::SignalStatus, Directory* d, const Stash::UpdateData& data) {
                       // Each validation also sends a notice without data.
                       if (d == watched && !data.isEmpty()) updates << data;
                     });
  }
  // A missing update and a missing key both come back as an empty list. Tests that expect an empty
  // list therefore check the number of updates or contains() as well.
  QStringList value(int i, const char* key) const { return updates.value(i).value(key).toStringList(); }

  QObject guard;
  // Set this before the listing starts; while it is null, updates of real folders are not kept.
  Directory* watched = nullptr;
  QList<Stash::UpdateData> updates;
};

// The case answer of the local files for the life of the test.
struct LocalCase {
  // The answer is held for the whole process, not for one stash, and it must be set before the
  // code under test asks for it.
  explicit LocalCase(bool sensitive) {
    Obj::ObjectCache::SetLocalFilesCaseSensitive([sensitive] { return sensitive; });
  }
  // Puts back the default and not an earlier override, so two of these should not be nested.
  ~LocalCase() { Obj::ObjectCache::SetLocalFilesCaseSensitive(nullptr); }
};

bool Touch(const QString& path) { return WriteFile(path, "x"); }

// Validates the folder and waits for its listing.
bool List(const Ptr<Directory>& d, Stash* stash) {
  // The wait looks at nothing but isValid(), so for a folder listed before it depends on dirty()
  // having withdrawn the old answer first.
  d->dirty(stash);
  return QxTest::WaitUntil([&] { return d->isValid(); }, 5000);
}

// Sorts its own copy; the order of a listing is not part of what the tests promise.
QStringList Sorted(QStringList l) {
  l.sort();
  return l;
}

// "//" is the root and keeps the slashes as its name, while "//depot" is a top depot but not the
// root. Each path must come back unchanged from both depotPath() and the property.
TEST(DirectoryTest, DepotFoldersKeepTheirPath) {
  FormStore store;
  const struct {
    const char* path;
    bool top, root;
    const char* name;
  } cases[] = {{"//depot/main", false, false, "main"},
               {"//depot", true, false, "depot"},
               {"//depot/a/b", false, false, "b"},
               {"//", false, true, "//"}};
  for (const auto& c : cases) {
    const Ptr<Directory> d = store.stash->createDirectory(c.path);
    ASSERT_TRUE(d) << c.path;
    EXPECT_FALSE(d->isLocal()) << c.path;
    EXPECT_EQ(d->path(), c.path);
    EXPECT_EQ(d->depotPath(), c.path);
    EXPECT_EQ(d->property("depotPath").toString(), c.path);
    EXPECT_EQ(d->isTopDepot(), c.top) << c.path;
    EXPECT_EQ(d->isRootDir(), c.root) << c.path;
    EXPECT_EQ(d->name(), c.name);
    EXPECT_TRUE(d->currentFiles().isEmpty());
    // A depot folder says it has children although it lists none, since it has no disk to look at.
    EXPECT_TRUE(d->hasSubItems());
    // Without a workspace nothing maps.
    EXPECT_EQ(d->localPath(store.stash.get()), "");
    // There is no listing to wait for, so the folder is valid as soon as dirty() returns.
    d->dirty(store.stash.get());
    EXPECT_TRUE(d->isValid()) << c.path;
  }
}

// The workspace ties /ws, //ws and //depot together, so the folder a has three spellings and
// either starting point must reach the others. /elsewhere lies outside the root and maps to
// nothing.
TEST(DirectoryTest, PathsMapThroughTheWorkspaceView) {
  FormStore store;
  store.workspace("/ws");
  Stash* s = store.stash.get();
  const Ptr<Directory> depot = s->createDirectory("//depot/a");
  const Ptr<Directory> local = s->createDirectory("/ws/a");
  const Ptr<Directory> outside = s->createDirectory("/elsewhere/a");
  EXPECT_EQ(depot->localPath(s), "/ws/a");
  EXPECT_EQ(depot->clientPath(s), "//ws/a");
  EXPECT_EQ(local->depotPath(s), "//depot/a");
  EXPECT_EQ(local->clientPath(s), "//ws/a");
  // This conversion starts from a depot path, so a local folder gets an empty answer even though
  // it is mapped.
  EXPECT_EQ(local->depotToLocalPath(s), "");
  EXPECT_EQ(outside->depotPath(s), "");
  EXPECT_FALSE(outside->isMapped(s));
  EXPECT_TRUE(local->isMapped(s));
  // Read without a stash, the folder's own answers.
  EXPECT_EQ(local->property("depotPath").toString(), "//depot/a");
  EXPECT_EQ(depot->property("localPath").toString(), "/ws/a");
  // The workspace root counts as a root folder just as "//" does.
  EXPECT_TRUE(s->createDirectory("/ws")->isRootDir());
  EXPECT_FALSE(local->isRootDir());
  // A local path with a wildcard maps to nothing.
  for (const char* p : {"/ws/a...", "/ws/b*"}) {
    // Built directly instead of through createDirectory(), so the wildcard path reaches the
    // mapping code as it stands.
    Directory wild(s, p);
    EXPECT_EQ(wild.depotPath(s), "") << p;
  }
}

// The separator is not doubled for the root: "//" with the recursive wildcard is "//...". An @ in
// the name is written as %40, while the wildcard added at the end stays unescaped.
TEST(DirectoryTest, ServerPathsCarryTheWildcardAndTheEscapedBaseIsCached) {
  FormStore store;
  store.workspace("/ws");
  Stash* s = store.stash.get();
  const struct {
    const char* path;
    Core::Wildcard::Type wildcard;
    const char* qx;
  } cases[] = {{"//depot/a", Core::Wildcard::RecurseWildcard, "//depot/a/..."},
               {"//depot/a", Core::Wildcard::StarWildcard, "//depot/a/*"},
               {"//depot/a", Core::Wildcard::NoWildcard, "//depot/a"},
               {"//", Core::Wildcard::RecurseWildcard, "//..."},
               {"//depot/a@b", Core::Wildcard::StarWildcard, "//depot/a%40b/*"},
               {"/ws/x", Core::Wildcard::StarWildcard, "/ws/x/*"}};
  for (const auto& c : cases)
    EXPECT_EQ(s->createDirectory(c.path)->qxPath(c.wildcard).qxEscapedPath(), c.qx) << c.path;

  const Ptr<Directory> d = s->createDirectory("//depot/a@b");
  EXPECT_EQ(d->escapedPath("f.c"), "//depot/a%40b/f.c");
  // The second call on the same folder reuses the escaped base, so it must change the file name
  // and nothing else.
  EXPECT_EQ(d->escapedPath("g.c"), "//depot/a%40b/g.c");
  // A local folder escapes in client syntax.
  EXPECT_EQ(s->createDirectory("/ws/x")->escapedPath("f"), "//ws/x/f");
}

TEST(DirectoryTest, ASecondListingReportsOnlyWhatChanged) {
  FormStore store;
  QTemporaryDir tmp;
  const QString root = tmp.path();
  ASSERT_TRUE(Touch(root + "/gone.c") && Touch(root + "/kept.c"));
  ASSERT_TRUE(QDir(root).mkdir("old"));
  Stash* s = store.stash.get();
  const Ptr<Directory> d = s->createDirectory(root);
  ASSERT_TRUE(d->isLocal());
  Heard heard(s);
  // Set before the first listing, or its updates would be missed.
  heard.watched = d.get();
  ASSERT_TRUE(List(d, s));
  EXPECT_EQ(Sorted(d->currentFiles()), QStringList({root + "/gone.c", root + "/kept.c"}));
  EXPECT_EQ(d->currentDirectories(), QStringList({root + "/old"}));
  // Additions come in the first update and the removals close the listing in a second, which is
  // the order the indexes 0 and 1 below rely on.
  ASSERT_EQ(heard.updates.size(), 2);
  EXPECT_EQ(heard.value(0, "addedDirectories"), QStringList({root + "/old"}));

  // One file goes and one folder comes, while kept.c and old stay. The second listing must name
  // the two changes and not repeat the rest.
  ASSERT_TRUE(QFile::remove(root + "/gone.c"));
  ASSERT_TRUE(QDir(root).mkdir("new"));
  heard.updates.clear();
  ASSERT_TRUE(List(d, s));
  ASSERT_EQ(heard.updates.size(), 2);
  EXPECT_EQ(heard.value(0, "addedDirectories"), QStringList({root + "/new"}));
  EXPECT_EQ(heard.value(0, "addedFiles"), QStringList());
  // value() cannot tell an empty list from a missing key, so the presence of the key is checked
  // first.
  EXPECT_TRUE(heard.updates[1].contains("removedDirectories"));
  EXPECT_EQ(heard.value(1, "removedDirectories"), QStringList());
  EXPECT_EQ(heard.value(1, "removedFiles"), QStringList({root + "/gone.c"}));
  EXPECT_EQ(Sorted(d->currentDirectories()), QStringList({root + "/new", root + "/old"}));

  // A listing that finds nothing new still closes with its removals.
  heard.updates.clear();
  ASSERT_TRUE(List(d, s));
  ASSERT_EQ(heard.updates.size(), 1);
  EXPECT_EQ(heard.value(0, "removedFiles"), QStringList());
}

TEST(DirectoryTest, SubfoldersWithWildcardsAreNeitherKeptNorReported) {
  FormStore store;
  QTemporaryDir tmp;
  const QString root = tmp.path();
  // The first two names are legal on disk but contain the server's wildcards, so they could not be
  // used as plain paths in a command.
  for (const char* name : {"a...b", "c*d", "plain"}) ASSERT_TRUE(QDir(root).mkdir(name));
  Stash* s = store.stash.get();
  const Ptr<Directory> d = s->createDirectory(root);
  Heard heard(s);
  heard.watched = d.get();
  ASSERT_TRUE(List(d, s));
  EXPECT_EQ(d->currentDirectories(), QStringList({root + "/plain"}));
  ASSERT_FALSE(heard.updates.isEmpty());
  // The report must be filtered as well as the stored list, or a listener would hear of folders
  // that currentDirectories() does not hold.
  EXPECT_EQ(heard.value(0, "addedDirectories"), QStringList({root + "/plain"}));
}

TEST(DirectoryTest, AVanishedFolderReportsEverythingRemovedAndDirtiesItsParent) {
  FormStore store;
  QTemporaryDir tmp;
  const QString sub = tmp.path() + "/sub";
  ASSERT_TRUE(QDir(tmp.path()).mkpath("sub/inner"));
  ASSERT_TRUE(Touch(sub + "/f.c"));
  Stash* s = store.stash.get();
  const Ptr<Directory> parent = s->createDirectory(tmp.path());
  const Ptr<Directory> d = s->createDirectory(sub);
  // Both folders are listed first. The child can report as removed only what it knew, and the
  // parent has to be valid for its later loss of validity to mean something.
  ASSERT_TRUE(List(parent, s));
  ASSERT_TRUE(List(d, s));
  ASSERT_TRUE(QDir(sub).removeRecursively());
  Heard heard(s);
  heard.watched = d.get();
  d->dirty(s);
  // Nothing to list: the answer comes at once.
  EXPECT_TRUE(d->isValid());
  // With no listing to run there are no additions to report, so a single update carries both kinds
  // of removal.
  ASSERT_EQ(heard.updates.size(), 1);
  EXPECT_EQ(heard.value(0, "removedDirectories"), QStringList({sub + "/inner"}));
  EXPECT_EQ(heard.value(0, "removedFiles"), QStringList({sub + "/f.c"}));
  EXPECT_TRUE(d->currentFiles().isEmpty());
  EXPECT_FALSE(parent->isValid());
  // The parent lists itself again without a call from the test, and then no longer shows the
  // vanished folder.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return parent->isValid(); }, 5000));
  EXPECT_TRUE(parent->currentDirectories().isEmpty());
}

TEST(DirectoryTest, HasSubItemsCountsHiddenEntries) {
  FormStore store;
  QTemporaryDir tmp;
  ASSERT_TRUE(QDir(tmp.path()).mkdir("empty") && QDir(tmp.path()).mkdir("hidden"));
  ASSERT_TRUE(Touch(tmp.path() + "/hidden/.h"));
  Stash* s = store.stash.get();
  // Nothing has been listed here, so the answer has to come from the disk itself.
  EXPECT_FALSE(s->createDirectory(tmp.path() + "/empty")->hasSubItems());
  EXPECT_TRUE(s->createDirectory(tmp.path() + "/hidden")->hasSubItems());
  EXPECT_TRUE(s->createDirectory("/")->hasSubItems());
}

TEST(DirectoryTest, LocalFlagsAreReadFromDisk) {
  FormStore store;
  QTemporaryDir tmp;
  ASSERT_TRUE(QDir(tmp.path()).mkdir(".hid") && QDir(tmp.path()).mkdir("real"));
  // Links to a real folder, so a check that followed the link would see an ordinary folder and
  // miss the flag.
  ASSERT_TRUE(QFile::link(tmp.path() + "/real", tmp.path() + "/link"));
  Stash* s = store.stash.get();
  const struct {
    const char* name;
    bool link, hidden;
  } cases[] = {{"real", false, false}, {".hid", false, true}, {"link", true, false}, {"missing", false, false}};
  // A leading dot is what hides an entry here, which is the Unix rule. A path that does not exist
  // gives false for both flags instead of failing.
  for (const auto& c : cases) {
    const Ptr<Directory> d = s->createDirectory(tmp.path() + "/" + c.name);
    EXPECT_EQ(d->isSymLink(), c.link) << c.name;
    EXPECT_EQ(d->isHidden(), c.hidden) << c.name;
  }
}

TEST(DirectoryTest, ExistsCaseSensitiveWithoutAFlagIsUnknownAndLogged) {
  FormStore store;
  QTemporaryDir tmp;
  const QString logFile = tmp.path() + "/log.txt";
  DebugLog::SetOutputFile(logFile);
  DebugLog::Enable(true);
  DebugLog::Category* category = DebugLog::GetCategory("Obj.Directory");
  // The category outlives this test, so its level is saved and put back below.
  const int level = category->level();
  category->setLevel(4);
  const Ptr<Directory> d = store.stash->createDirectory(tmp.path());
  // With no flag to write to, the call reports "not known" and does not touch the null pointer.
  EXPECT_FALSE(d->existsCaseSensitive(store.stash.get(), nullptr));
  bool exists = true;
  // A depot folder has no place on the local disk, so this answer is unknown too. The flag starts
  // as true to show that it is not written.
  EXPECT_FALSE(store.stash->createDirectory("//depot/a")->existsCaseSensitive(store.stash.get(), &exists));
  EXPECT_TRUE(exists) << "an unknown answer leaves the flag alone";
  category->setLevel(level);
  DebugLog::Enable(false);
  QFile f(logFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines =
      QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts).filter("Directory::existsCaseSensitive()");
  ASSERT_EQ(lines.size(), 2);
  // Matches the end of the line, because the log puts its own text in front of the message.
  EXPECT_TRUE(lines[0].endsWith("Directory::existsCaseSensitive() returning known=0 exists=? path=" + tmp.path() +
                                " NULL pointer for exists"))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(" mLocalDir=false")) << lines[1].toStdString();
}

TEST(DirectoryTest, OnACaseIgnoringFileSystemTheParentsListingDecides) {
  QTemporaryDir tmp;
  const QString root = tmp.path();
  // The folder on disk is spelt Sub, with a capital; the cases below ask for it in both spellings.
  ASSERT_TRUE(QDir(root).mkpath("p/Sub"));
  // The climb stops at the workspace root, whose children count as there.
  const struct {
    bool serverCaseSensitive;
    const char* path;
    bool exists;
  } cases[] = {{true, "/p/sub", false},       {false, "/p/sub", true},         {true, "/p/Sub", true},
               {true, "/missing/x", false},   {false, "/p/Sub/deeper", false}, {true, "/anything", true}};
  for (const auto& c : cases) {
    const QString path = root + c.path;
    // Declared before the store, so the override is in place when the store is built and is still
    // there when the store is destroyed.
    LocalCase insensitive(false);
    FormStore store(c.serverCaseSensitive, 31, false);
    store.workspace(root);
    Stash* s = store.stash.get();
    const Ptr<Directory> d = s->createDirectory(path);
    // Starts as the opposite of the expected value, so a call that claims to know but leaves the
    // flag alone fails.
    bool exists = !c.exists;
    // An answer may wait on listings of the folders above, one level a call.
    ASSERT_TRUE(QxTest::WaitUntil([&] { return d->existsCaseSensitive(s, &exists); }, 5000)) << c.path;
    EXPECT_EQ(exists, c.exists) << c.path << " server case sensitive " << c.serverCaseSensitive;
  }
  // Where the local files keep case apart, the file system answers.
  LocalCase sensitive(true);
  FormStore store;
  bool exists = true;
  // No waiting here: the file system answers on the first call. The false below needs a disk that
  // itself keeps sub and Sub apart.
  EXPECT_TRUE(store.stash->createDirectory(root + "/p/sub")->existsCaseSensitive(store.stash.get(), &exists));
  EXPECT_FALSE(exists);
}

TEST(DirectoryTest, AFileWrittenAfterItsFoldersListingIsNotCalledMissing) {
  QTemporaryDir tmp;
  const QString root = tmp.path();
  ASSERT_TRUE(QDir(root).mkpath("p"));
  ASSERT_TRUE(Touch(root + "/p/old.c"));
  LocalCase sensitive(true);
  FormStore store;
  store.workspace(root);
  Stash* s = store.stash.get();
  const Ptr<Directory> folder = s->createDirectory(root + "/p");
  // The listing is finished before new.c is written, so the folder's stored files do not contain
  // it and the answer has to come from the disk.
  ASSERT_TRUE(List(folder, s));
  ASSERT_TRUE(Touch(root + "/p/new.c"));
  // old.c is in the listing and on disk, new.c is on disk alone, and never.c is in neither, so
  // only the last may be called missing.
  const struct {
    const char* name;
    bool exists;
  } cases[] = {{"new.c", true}, {"old.c", true}, {"never.c", false}};
  for (const auto& c : cases) {
    const Ptr<Obj::File> f = s->createFile(root + "/p/" + c.name);
    bool exists = !c.exists;
    ASSERT_TRUE(QxTest::WaitUntil([&] { return f->existsCaseSensitive(s, &exists); }, 5000)) << c.name;
    EXPECT_EQ(exists, c.exists) << c.name;
  }
}

TEST(DirectoryTest, ListedFilesOfAMappedFolderAreQueuedForFstat) {
  QTemporaryDir tmp;
  const QString root = tmp.path() + "/ws";
  ASSERT_TRUE(QDir().mkpath(root + "/a"));
  // out.c lies in the temporary folder, one level above the workspace root, and therefore outside
  // the view.
  ASSERT_TRUE(Touch(root + "/a/f.c") && Touch(tmp.path() + "/out.c"));
  FormStore store(true, 31, false);
  store.workspace(root);
  Stash* s = store.stash.get();
  // Drops the commands sent during setup, so the count below starts from nothing.
  store.context.records.clear();
  ASSERT_TRUE(List(s->createDirectory(root + "/a"), s));
  // A folder outside the view asks nothing.
  ASSERT_TRUE(List(s->createDirectory(tmp.path()), s));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !store.commands("fstat").isEmpty(); }, 3000));
  // Waits for the queue to empty, so an fstat wrongly queued for out.c would have been sent before
  // the commands are counted.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return s->fileManager()->queuedPathCount() == 0; }, 3000));
  const QStringList fstats = store.commands("fstat");
  ASSERT_EQ(fstats.size(), 1);
  // The options in front of the path are left open; the mapped file has to be the last argument,
  // in its local form.
  EXPECT_TRUE(fstats[0].endsWith(" " + root + "/a/f.c")) << fstats[0].toStdString();
  EXPECT_FALSE(fstats[0].contains("out.c"));
}

}  // namespace
