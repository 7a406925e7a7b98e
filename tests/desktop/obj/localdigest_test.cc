// Digests of workspace files: computed off the GUI thread once per file
// state and type, cached by modification time, and never delivered into a
// store that is gone.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::FileManager;
using Obj::Testing::FormStore;

namespace {

const Op::VostrellFiletype::Type kText = Op::VostrellFiletype::Text;

// Moves the file's modification time and leaves its contents alone, so that a new file state can
// be told from new data. The file has to be open for setFileTime to work; false means that it
// could not be opened or its time not set. A step of whole seconds also shows on file systems with
// coarse times.
bool Touch(const QString& path, int secondsLater) {
  QFile f(path);
  return f.open(QIODevice::ReadWrite) &&
         f.setFileTime(QFileInfo(path).lastModified().addSecs(secondsLater), QFileDevice::FileModificationTime);
}

TEST(LocalDigestTest, OneComputationPerFileStateAndType) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.path() + "/a.txt";
  ASSERT_TRUE(WriteFile(path, "hello\n"));
  FormStore store(true, 31, false);
  FileManager* fm = store.stash->fileManager();
  // The counter is static and goes on across stores and tests, so the checks below compare against
  // this starting value and not against zero.
  const int reads = FileManager::DigestReads();
  EXPECT_EQ(fm->localDigest(path, kText), "");
  // Asking again before the result is in joins the computation already started, which is why the
  // count below goes up by one and not by two. Until then the answer is empty.
  EXPECT_EQ(fm->localDigest(path, kText), "");
  ASSERT_TRUE(fm->waitForDigests(10000));
  EXPECT_EQ(FileManager::DigestReads(), reads + 1);
  const QString digest = fm->localDigest(path, kText);
  EXPECT_EQ(digest.size(), 32) << digest.toStdString();
  EXPECT_EQ(FileManager::DigestReads(), reads + 1);

  ASSERT_TRUE(Touch(path, 10));
  // The time no longer matches the cached one, so the old digest is withheld instead of being
  // returned while the new one is computed. As the contents did not change, the new digest equals
  // the old.
  EXPECT_EQ(fm->localDigest(path, kText), "");
  ASSERT_TRUE(fm->waitForDigests(10000));
  EXPECT_EQ(FileManager::DigestReads(), reads + 2);
  EXPECT_EQ(fm->localDigest(path, kText), digest);

  // The type is part of what makes a cached digest match, so another type reads the file again
  // although its time is unchanged. One digest is kept per file, not one per type.
  EXPECT_EQ(fm->localDigest(path, Op::VostrellFiletype::Binary), "");
  ASSERT_TRUE(fm->waitForDigests(10000));
  EXPECT_EQ(FileManager::DigestReads(), reads + 3);
  EXPECT_FALSE(fm->localDigest(path, Op::VostrellFiletype::Binary).isEmpty());
  // The text digest was replaced: asking for it again reads the file.
  EXPECT_EQ(fm->localDigest(path, kText), "");
  ASSERT_TRUE(fm->waitForDigests(10000));
  EXPECT_EQ(FileManager::DigestReads(), reads + 4);
}

TEST(LocalDigestTest, AMissingFileStaysEmptyUntilItExistsAndAnEmptyPathComputesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.path() + "/later.txt";
  FormStore store(true, 31, false);
  FileManager* fm = store.stash->fileManager();
  const int reads = FileManager::DigestReads();
  // An empty path is turned away before any work is queued; the wait returns at once and the read
  // count stays as it was.
  EXPECT_EQ(fm->localDigest("", kText), "");
  ASSERT_TRUE(fm->waitForDigests(10000));
  EXPECT_EQ(FileManager::DigestReads(), reads);
  EXPECT_EQ(fm->localDigest(path, kText), "");
  ASSERT_TRUE(fm->waitForDigests(10000));
  EXPECT_EQ(fm->localDigest(path, kText), "");
  // The attempt on the missing file counts as one read, and its outcome is an empty digest.
  EXPECT_EQ(FileManager::DigestReads(), reads + 1);
  // Once written, the file has a modification time that the earlier attempt did not see, so the
  // next request computes again.
  ASSERT_TRUE(WriteFile(path, "now\n"));
  EXPECT_EQ(fm->localDigest(path, kText), "");
  ASSERT_TRUE(fm->waitForDigests(10000));
  EXPECT_FALSE(fm->localDigest(path, kText).isEmpty());
}

TEST(LocalDigestTest, AKnownDigestMarksBothFacesValid) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.path() + "/f.txt";
  ASSERT_TRUE(WriteFile(path, "x\n"));
  FormStore store(true, 31, false);
  FileManager* fm = store.stash->fileManager();
  Ptr<Obj::File> local = store.stash->createFile(path);
  Ptr<Obj::File> depot = store.stash->createFile("//depot/f.txt");
  // The local and the depot object share one state, entered under both keys. That link is how a
  // digest asked for by local path can reach the depot object too.
  Ptr<Obj::FileState> shared(new Obj::FileState);
  shared->localPath = path;
  shared->depotPath = "//depot/f.txt";
  fm->setState(local->key(), shared);
  fm->setState(depot->key(), shared);
  // Both start out invalid, so their validity at the end can come only from the digest's arrival.
  local->markValid(false);
  depot->markValid(false);
  fm->localDigest(path, kText);
  ASSERT_TRUE(fm->waitForDigests(10000));
  EXPECT_TRUE(local->isValid());
  EXPECT_TRUE(depot->isValid());
}

TEST(LocalDigestTest, AStoreGoneWhileDigestsRunIsClean) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto store = std::make_unique<FormStore>(true, 31, false);
  const int start = FileManager::DigestReads();
  for (int i = 0; i < 100; ++i) {
    const QString path = dir.path() + QString("/f%1.txt").arg(i);
    ASSERT_TRUE(WriteFile(path, QByteArray(4096, 'a' + i % 26)));
    // Nothing waits inside the loop, so computations may still be queued or running when the store
    // is destroyed below.
    store->stash->fileManager()->localDigest(path, kText);
  }
  store.reset();
  // The store waited for every computation before it went.
  EXPECT_EQ(FileManager::DigestReads() - start, 100);
  // Events posted for the store would be delivered here. One that still pointed to it would touch
  // freed memory, so this line has to come after the reset.
  QCoreApplication::processEvents();
}

}  // namespace
