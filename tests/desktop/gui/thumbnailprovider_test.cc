// The thumbnail provider over the fake connection: depot requests batched
// into one fstat of the "thumb" attribute, the keys of files, when a file is
// shown from its workspace copy, the conversions on the pool (a requester
// gone, a touched file, scene files), a batch that ends without a record,
// attribute bytes too large to take, and the folder icons.

#include "desktop/gui/thumbnailprovider.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileIconProvider>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/gui/testutil_png.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using QxTest::PngBytes;

// The start of a batch's command line. answer() appends the keys to it, with one space between
// two, so a script stands for exactly one batch with its keys in the order they were asked for.
const char kFstat[] = "fstat -Oae -A thumb ";

// Puts a provider into a workspace whose stash runs on a fake connection. A test scripts an
// answer, asks for an icon, lets sent() wait for the batch and deliver the answer, and lets
// converted() wait for pictures made from local files. The first request for a picture returns a
// null icon; the picture is read with a second request after thumbnailUpdated.
class ThumbnailProviderTest : public GuiTest::PrefsTest {
 protected:
  // The preferences manager is set up first and torn down last, so the workspace and its provider
  // live wholly within it.
  void SetUp() override {
    PrefsTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    store = std::make_unique<Obj::Testing::FormStore>(true, 31, false);
    // Taken before release() below, after which store no longer holds the stash and could not hand
    // out the pointer.
    stash = store->stash.get();
    ws = std::make_unique<Gui::Workspace>(QStringLiteral("0001Clients"), nullptr);
    ws->setStash(store->stash.release());
    provider = ws->thumbnailProvider();
  }
  void TearDown() override {
    // The workspace goes before store, because the stash it took over still runs its commands on
    // the context inside store.
    ws.reset();
    store.reset();
    PrefsTest::TearDown();
  }

  QStringList fstats() const { return store->commands("fstat"); }
  // One fstat record of the revision, with the thumbnail bytes when given.
  void answer(const QString& keys, const QString& depotPath, int rev, const QByteArray& thumb = QByteArray()) {
    Op::Fstat f;
    f.rawDepotPath = depotPath;
    f.depotPath = depotPath;
    f.headRevision = rev;
    // A null array leaves the attribute out of the record, which is how a test says that the
    // server has no thumbnail. An empty array that is not null would still be inserted.
    if (!thumb.isNull()) f.attributes.insert("attr-thumb", thumb);
    FakeContext::Answer a;
    a.fstats << f;
    store->context.script(kFstat + keys, a);
  }
  // Waits for the batch timer and the answers.
  bool sent(int count) {
    // The count is the total since the test began, not since the last call. The answers are
    // delivered only once it is reached, and one command too many fails as well, by running into
    // the 5 s limit, since the comparison is for equality.
    return QxTest::WaitUntil([&] { return fstats().size() == count; }, 5000) && store->context.deliver();
  }
  // A file of the depot at have/head, its workspace copy at the path (made
  // on disk as a PNG when picture is set).
  Ptr<Obj::File> depotFile(const QString& depotPath, uint have, uint head, const QString& name = QString(),
                           bool picture = true) {
    Ptr<Obj::File> f = stash->createFile(depotPath);
    Obj::FileState* s = f->state();
    s->disposition = Op::FileDisp_InDepot;
    s->depotPath = depotPath;
    s->haveRevision = have;
    s->headRevision = head;
    // Without a name the state keeps an empty local path, which makes a file that has no workspace
    // copy to show.
    if (!name.isEmpty()) {
      const QString local = dir.filePath(name);
      // The local picture is 40 x 20, so a test can tell by the size of an icon that it was made
      // from the workspace copy.
      if (picture) QxTest::Filled(40, 20, Qt::blue).save(local, "PNG");
      s->localPath = local;
      // Synced files are read-only.
      Obj::ObjectCache::Instance()->createLocalState(stash, local)->isWritable = false;
    }
    f->markValid(true);
    return f;
  }
  bool converted(QSignalSpy& spy, int count) {
    // Compares with the spy's running total, so a test that waits for a second conversion on the
    // same spy passes 2. The spy has to exist before the conversion's signal can arrive.
    return QxTest::WaitUntil([&] { return spy.count() >= count; }, 10000);
  }

  QTemporaryDir dir;
  // Still needed after the stash has moved to the workspace, as its context holds the scripts and
  // the record of commands.
  std::unique_ptr<Obj::Testing::FormStore> store;
  // Owned by ws after SetUp, so it must not be used once ws is reset.
  Obj::Stash* stash = nullptr;
  std::unique_ptr<Gui::Workspace> ws;
  // A child of ws, gone with it.
  Gui::ThumbnailProvider* provider = nullptr;
};

TEST_F(ThumbnailProviderTest, RequestsWithinTheDelayGoInOneFstatAndAreSentOnce) {
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->parent(), ws.get());
  Ptr<Obj::FileRevision> rev = stash->createFileRevision("//d/a.png#3");
  Ptr<Obj::FileRevision> other = stash->createFileRevision("//d/b.png#1");
  // The same revision is asked for twice and another one through iconForRevPath. Both entry points
  // feed one batch, and the repeated key must appear in it once.
  EXPECT_TRUE(provider->icon(rev.get()).isNull());
  EXPECT_TRUE(provider->icon(rev.get()).isNull());
  EXPECT_TRUE(provider->iconForRevPath("//d/b.png#1", other.get()).isNull());
  EXPECT_TRUE(fstats().isEmpty()) << "nothing before the delay";
  // A third request once the batch is sent, before its answer.
  bool third = false;
  int pending = -1;
  // The signal comes while the batch is being sent, the one moment when its keys are out but
  // unanswered. The request made from here must find its key still pending, so the count stays at
  // 2 and does not grow to 3.
  QObject::connect(&store->context, &Op::Context::schedulingOperation, provider, [&] {
    third = provider->icon(rev.get()).isNull();
    pending = provider->pendingDepotCount();
  });
  ASSERT_TRUE(sent(1));
  EXPECT_EQ(fstats(), QStringList{"fstat -Oae -A thumb //d/a.png#3 //d/b.png#1"});
  EXPECT_TRUE(third);
  EXPECT_EQ(pending, 2) << "sent, not asked again";
  // Two delays leave time for a second batch to go out if the third request had queued one.
  QTest::qWait(2 * Gui::ThumbnailProvider::kBatchDelayMs);
  EXPECT_EQ(fstats().size(), 1);
}

TEST_F(ThumbnailProviderTest, ARecordCachesItsPictureOrTheLackOfOne) {
  Ptr<Obj::FileRevision> with = stash->createFileRevision("//d/a.png#3");
  Ptr<Obj::FileRevision> without = stash->createFileRevision("//d/b.png#2");
  // Built by hand because answer() makes one record per command, and this batch needs two records
  // in a single reply.
  FakeContext::Answer a;
  Op::Fstat f;
  f.rawDepotPath = "//d/a.png";
  f.headRevision = 3;
  f.attributes.insert("attr-thumb", PngBytes(32, 24));
  a.fstats << f;
  f.rawDepotPath = "//d/b.png";
  f.headRevision = 2;
  // The record is reused for the second file, so the first file's picture must be cleared or b.png
  // would get it too.
  f.attributes.clear();
  a.fstats << f;
  store->context.script("fstat -Oae -A thumb //d/a.png#3 //d/b.png#2", a);
  QSignalSpy spy(provider, &Gui::ThumbnailProvider::thumbnailUpdated);
  provider->icon(with.get());
  provider->icon(without.get());
  ASSERT_TRUE(sent(1));
  // Two records but one signal: only a.png got a picture, and a record without one has nothing new
  // to show for a revision.
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<Obj::Object*>(), with.get());
  EXPECT_EQ(provider->icon(with.get()).pixmap(32, 24).size(), QSize(32, 24));
  EXPECT_FALSE(provider->serverLacksThumbnail("//d/a.png#3"));
  EXPECT_TRUE(provider->serverLacksThumbnail("//d/b.png#2"));
  EXPECT_TRUE(provider->icon(without.get()).isNull());
  EXPECT_EQ(provider->pendingDepotCount(), 0);
  EXPECT_EQ(provider->pendingLocalCount(), 0) << "a revision has no workspace copy to fall back to";
  EXPECT_FALSE(provider->serverLacksThumbnail("//d/c.png#1")) << "unknown";
  QTest::qWait(2 * Gui::ThumbnailProvider::kBatchDelayMs);
  EXPECT_EQ(fstats().size(), 1);
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(ThumbnailProviderTest, AFileIsKeyedByItsHaveRevisionElseItsHead) {
  // With have 2 and head 5 the key ends in #2, the revision in the workspace. With have 0 it falls
  // back to head, #5. With both 0 there is no revision to ask for and the key is empty.
  EXPECT_EQ(Gui::ThumbnailProvider::DepotKey(depotFile("//d/a.png", 2, 5).get()), "//d/a.png#2");
  EXPECT_EQ(Gui::ThumbnailProvider::DepotKey(depotFile("//d/b.png", 0, 5).get()), "//d/b.png#5");
  EXPECT_EQ(Gui::ThumbnailProvider::DepotKey(depotFile("//d/c.png", 0, 0).get()), "");
  // The key is the server's escaped form.
  EXPECT_EQ(Gui::ThumbnailProvider::DepotKey(depotFile("//d/a@b.png", 1, 1).get()), "//d/a%40b.png#1");
}

// Each case changes one thing about an otherwise synced file and checks which of the two queues
// its request joins. A file that is open, writable or not in the depot may differ from the depot's
// revision, so its own copy is converted.
TEST_F(ThumbnailProviderTest, WhichFilesAreShownFromTheirWorkspaceCopy) {
  enum Kind { Synced, Opened, Writable, NotInDepot, NoLocalPath };
  const struct {
    Kind kind;
    bool depot;
    bool local;
  } cases[] = {
      // The conversions first: each waits, and a batch sent meanwhile
      // would start the fallback of a file asked for before.
      {Opened, false, true}, {Writable, false, true}, {NotInDepot, false, true},
      {Synced, true, false}, {NoLocalPath, true, false},
  };
  // Numbers the files by their row, so the two depot cases, rows 3 and 4, become f3.png and f4.png
  // in the command checked at the end.
  int n = 0;
  for (const auto& c : cases) {
    const QString name = QStringLiteral("f%1.png").arg(n++);
    Ptr<Obj::File> f = depotFile("//d/" + name, 1, 1, c.kind == NoLocalPath ? QString() : name);
    if (c.kind == Opened) f->state()->openAction = Op::FileAction_Edit;
    if (c.kind == Writable) f->localState()->isWritable = true;
    if (c.kind == NotInDepot) f->state()->disposition = Op::FileDisp_NotInDepot;
    // Compared as differences because depot requests pile up over the rows: f3.png takes the count
    // from 0 to 1 and f4.png from 1 to 2.
    const int pendingDepot = provider->pendingDepotCount();
    const int pendingLocal = provider->pendingLocalCount();
    QSignalSpy spy(provider, &Gui::ThumbnailProvider::thumbnailUpdated);
    EXPECT_TRUE(provider->icon(f.get()).isNull()) << name.toStdString();
    EXPECT_EQ(provider->pendingDepotCount() - pendingDepot, c.depot ? 1 : 0) << name.toStdString();
    EXPECT_EQ(provider->pendingLocalCount() - pendingLocal, c.local ? 1 : 0) << name.toStdString();
    if (c.local) {
      ASSERT_TRUE(converted(spy, 1)) << name.toStdString();
      EXPECT_EQ(spy.at(0).at(0).value<Obj::Object*>(), f.get());
      EXPECT_EQ(provider->icon(f.get()).pixmap(40, 20).size(), QSize(40, 20));
    }
  }
  // The last two rows wait for nothing, so both keys fall within one delay and share a batch.
  ASSERT_TRUE(sent(1));
  EXPECT_EQ(fstats(), QStringList{"fstat -Oae -A thumb //d/f3.png#1 //d/f4.png#1"});
}

TEST_F(ThumbnailProviderTest, AMissingDepotThumbnailFallsBackToTheWorkspaceCopy) {
  Ptr<Obj::File> f = depotFile("//d/a.png", 1, 1, "a.png");
  // The null array gives a record for the right revision but without the attribute. That marks the
  // key as lacking a thumbnail, and the file that asked is then converted from its workspace copy
  // without a second request.
  answer("//d/a.png#1", "//d/a.png", 1, QByteArray());
  QSignalSpy spy(provider, &Gui::ThumbnailProvider::thumbnailUpdated);
  EXPECT_TRUE(provider->icon(f.get()).isNull());
  ASSERT_TRUE(sent(1));
  EXPECT_TRUE(provider->serverLacksThumbnail("//d/a.png#1"));
  ASSERT_TRUE(converted(spy, 1)) << "the record without a thumbnail started the conversion";
  EXPECT_EQ(provider->icon(f.get()).pixmap(40, 20).size(), QSize(40, 20));
  // The finished conversion answers from the local cache, so asking again sends no new command for
  // the key.
  EXPECT_EQ(fstats().size(), 1);
}

// The server answers no record for a key (no such revision, no access):
// the key is cached as without a thumbnail instead of staying pending.
TEST_F(ThumbnailProviderTest, ABatchThatEndsWithoutARecordCachesNoThumbnail) {
  Ptr<Obj::File> f = depotFile("//d/b.png", 1, 1, "b.png");
  QSignalSpy spy(provider, &Gui::ThumbnailProvider::thumbnailUpdated);
  EXPECT_TRUE(provider->icon(f.get()).isNull());
  // No answer is scripted for this key, so the command ends with no record and the end of the
  // batch has to settle it.
  ASSERT_TRUE(sent(1));
  EXPECT_EQ(fstats(), QStringList{"fstat -Oae -A thumb //d/b.png#1"});
  EXPECT_EQ(provider->pendingDepotCount(), 0);
  EXPECT_TRUE(provider->serverLacksThumbnail("//d/b.png#1"));
  ASSERT_TRUE(converted(spy, 1));
  EXPECT_FALSE(provider->icon(f.get()).isNull()) << "the workspace copy answers the next request";
  QTest::qWait(2 * Gui::ThumbnailProvider::kBatchDelayMs);
  EXPECT_EQ(fstats().size(), 1) << "nothing is sent again";
}

TEST_F(ThumbnailProviderTest, ThumbnailBytesThatAreTooLargeAreNotDecoded) {
  QByteArray padded = PngBytes(32, 32);
  // Zeros after the end of a valid PNG bring it to exactly 17 x 1024 x 1024 = 17,825,792 bytes.
  // The picture in front is still a good 32 x 32 one, so only the number of bytes can be the
  // reason to refuse it.
  padded.append(QByteArray(17 * 1024 * 1024 - padded.size(), '\0'));
  // Each refused row fails for a different reason: the byte count, the claimed size, a real width
  // one pixel over 8192, or no image format at all. Decoding the claimed 20000 x 20000 at 4 bytes
  // a pixel would take 1.6 GB, so the header has to be judged before the pixels.
  const struct {
    const char* what;
    QByteArray bytes;
    bool picture;
  } cases[] = {
      {"a small PNG", PngBytes(32, 32), true},
      {"17 MB", padded, false},
      {"a header claiming 20000 x 20000", QxTest::PngHeaderClaiming(20000, 20000), false},
      {"a real picture wider than 8192", PngBytes(8193, 1), false},
      {"bytes that are no picture", QByteArray("not a picture"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!Gui::ThumbnailProvider::PictureFromBytes(c.bytes).isNull(), c.picture) << c.what;

  // The same padded bytes now arrive in a record. They must count as no thumbnail, so the key is
  // settled and no signal is sent, just as if the attribute had been missing.
  Ptr<Obj::FileRevision> rev = stash->createFileRevision("//d/big.png#1");
  answer("//d/big.png#1", "//d/big.png", 1, padded);
  QSignalSpy spy(provider, &Gui::ThumbnailProvider::thumbnailUpdated);
  provider->icon(rev.get());
  ASSERT_TRUE(sent(1));
  EXPECT_TRUE(provider->serverLacksThumbnail("//d/big.png#1"));
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(ThumbnailProviderTest, ARequesterDeletedMidConversionGetsNothingCached) {
  const QString path = dir.filePath("gone.png");
  QxTest::Filled(40, 20, Qt::blue).save(path, "PNG");
  QSignalSpy spy(provider, &Gui::ThumbnailProvider::thumbnailUpdated);
  // The reset() below must drop the last reference while the conversion is pending, so the test
  // makes the object itself and does not ask the stash for one.
  Ptr<Obj::FileRevision> requester(new Obj::FileRevision(stash, "//d/gone.png#1"));
  EXPECT_TRUE(provider->iconForLocal(path, QDateTime::currentDateTime(), requester.get()).isNull());
  EXPECT_EQ(provider->pendingLocalCount(), 1);
  // The watcher of the conversion is a child of the provider, which is how the test can see it
  // exist here and be gone at the end.
  EXPECT_EQ(provider->findChildren<QFutureWatcherBase*>().size(), 1);
  requester.reset();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return provider->pendingLocalCount() == 0; }, 10000));
  QTest::qWait(10);
  // A deleteLater() takes effect only when its posted event is handled, so these events are sent
  // explicitly before the watchers are counted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(spy.count(), 0);
  // The result is dropped altogether, so a later request for this path finds no entry to answer
  // from.
  EXPECT_FALSE(provider->hasLocalEntry(path));
  EXPECT_TRUE(provider->findChildren<QFutureWatcherBase*>().isEmpty()) << "the watcher is released";
}

TEST_F(ThumbnailProviderTest, ATouchedFileKeepsItsOldPictureUntilTheNewOneIsMade) {
  Ptr<Obj::File> f = stash->createFile(dir.filePath("a.png"));
  const QString path = f->localPath().isEmpty() ? dir.filePath("a.png") : f->localPath();
  QxTest::Filled(40, 20, Qt::blue).save(path, "PNG");
  QSignalSpy spy(provider, &Gui::ThumbnailProvider::thumbnailUpdated);
  // The file's time is passed in by the caller and need not match the disk, so the test moves it
  // by a minute each way without waiting or touching timestamps.
  const QDateTime first = QDateTime::currentDateTime().addSecs(-60);
  EXPECT_TRUE(provider->iconForLocal(path, first, f.get()).isNull());
  ASSERT_TRUE(converted(spy, 1));
  EXPECT_EQ(provider->iconForLocal(path, first, f.get()).size(), QSize(40, 20));
  EXPECT_EQ(provider->pendingLocalCount(), 0) << "not earlier than the file: no new conversion";

  // The width changes from 40 to 80, so the size of the icon tells which of the two pictures is
  // cached.
  QxTest::Filled(80, 20, Qt::green).save(path, "PNG");
  // A minute ahead, so the file counts as newer than the picture made a moment ago and a new
  // conversion must start.
  const QDateTime later = QDateTime::currentDateTime().addSecs(60);
  EXPECT_EQ(provider->iconForLocal(path, later, f.get()).size(), QSize(40, 20)) << "the old picture meanwhile";
  EXPECT_EQ(provider->pendingLocalCount(), 1);
  ASSERT_TRUE(converted(spy, 2));
  // A null time is enough to read what the cache holds; the new picture has replaced the old one.
  EXPECT_EQ(provider->iconForLocal(path, QDateTime(), f.get()).size(), QSize(80, 20));
}

TEST_F(ThumbnailProviderTest, SceneFilesAreConvertedOnlyWhenTheSettingIsOn) {
  // The upper-case extension checks that scene files are recognised whatever the case of their
  // name.
  Ptr<Obj::File> f = stash->createFile(dir.filePath("scene.MB"));
  const QString path = dir.filePath("scene.MB");
  // The file holds a PNG under a scene file's name, so the conversion has a picture to yield once
  // the setting lets it run.
  QxTest::Filled(40, 20, Qt::blue).save(path, "PNG");
  const QDateTime now = QDateTime::currentDateTime();
  provider->iconForLocal(path, now, f.get());
  provider->iconForLocal(dir.filePath("x.ma"), now, f.get());
  EXPECT_EQ(provider->pendingLocalCount(), 0);
  // Changed while the provider lives: the next request must follow the new value, and the request
  // refused before must have left no entry that blocks it.
  Prefs::SetValue<bool>(Prefs::FQ(Gui::RENDER_MAYA_FILES), true);
  QSignalSpy spy(provider, &Gui::ThumbnailProvider::thumbnailUpdated);
  provider->iconForLocal(path, now, f.get());
  EXPECT_EQ(provider->pendingLocalCount(), 1);
  ASSERT_TRUE(converted(spy, 1));
}

// A grid's first request of many files hands them to the pool a slice per
// turn of the event loop, on a pool that leaves the GUI thread a core; a
// provider destroyed with conversions still queued starts none of them.
TEST_F(ThumbnailProviderTest, ManyConversionsAreStartedASlicePerTurnOnAPoolShortOfTheCores) {
  EXPECT_GE(provider->pool().maxThreadCount(), 1);
  // On a single core the pool still needs its one thread, so it can be smaller than the core count
  // only when there are at least two.
  if (QThread::idealThreadCount() > 1) {
    EXPECT_LT(provider->pool().maxThreadCount(), QThread::idealThreadCount());
  }
  // Three slices, so that after the first one is started two thirds are still queued.
  const int many = 3 * Gui::ThumbnailProvider::kStartSlice;
  QList<Ptr<Obj::File>> files;
  for (int i = 0; i < many; ++i) {
    const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i));
    QxTest::Filled(40, 20, Qt::blue).save(path, "PNG");
    // The list keeps every requester alive, as a conversion whose requester is gone sends no
    // signal.
    files << stash->createFile(path);
    provider->iconForLocal(path, QDateTime::currentDateTime(), files.last().get());
  }
  EXPECT_EQ(provider->pendingLocalCount(), many);
  EXPECT_EQ(provider->queuedLocalCount(), many) << "nothing is started within the request";
  // One pass over the posted events stands for one turn of the event loop and starts one slice,
  // which leaves two of the three queued.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(provider->queuedLocalCount(), many - Gui::ThumbnailProvider::kStartSlice) << "one slice a turn";
  QSignalSpy spy(provider, &Gui::ThumbnailProvider::thumbnailUpdated);
  ASSERT_TRUE(converted(spy, 1));
  // Destroys the provider right after the first picture, when others may still be queued or
  // running. TearDown then resets an empty pointer, which does nothing.
  ws.reset();
}

TEST_F(ThumbnailProviderTest, FoldersGetTheSystemFolderIcon) {
  QFileIconProvider icons;
  // QIcon has no comparison of its own, so the icons are compared as 16 x 16 images. A null icon
  // never matches, or two missing icons would pass as equal.
  auto same = [](const QIcon& a, const QIcon& b) {
    return !a.isNull() && a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
  };
  // A depot folder has no place on disk and gets the general folder icon, while a local one gets
  // the icon the system gives that very path.
  Ptr<Obj::Directory> depot = stash->createDirectory("//depot/");
  EXPECT_TRUE(same(provider->icon(depot.get()), icons.icon(QFileIconProvider::Folder)));
  Ptr<Obj::Directory> local = stash->createDirectory(dir.path() + "/");
  EXPECT_TRUE(same(provider->icon(local.get()), icons.icon(QFileInfo(dir.path()))));
  EXPECT_TRUE(provider->icon(nullptr).isNull());
  EXPECT_TRUE(fstats().isEmpty());
}

}  // namespace
