/*
 * Checks a reader that goes through start paths, reports directories and files in batches by its
 * update signal, and ends each pass with done. run(true) finishes the pass before it returns,
 * while run(false) leaves it running on another thread. A test sets filters and start paths,
 * attaches a Collector before the run, and then compares batch sizes and paths. The last test
 * covers delivery to the reader's own thread and destruction during a pass.
 */
#include "desktop/core/util/localdirectoryreader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "desktop/core/util/platform.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

// Leaves out "." and ".." and, without QDir::Hidden, hidden entries too.
const QDir::Filters kAll = QDir::AllEntries | QDir::NoDotAndDotDot;

// Opening for writing is enough to create the file, which stays empty.
void Touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Missing parent directories are made as well, and a count of 0 makes just the directory.
void MakeFiles(const QString& dir, int count) {
  ASSERT_TRUE(QDir().mkpath(dir));
  for (int i = 0; i < count; ++i) Touch(dir + QString("/f%1").arg(i));
}

// What a pass reported, gathered on whichever thread emits.
struct Collector {
  explicit Collector(LocalDirectoryReader* reader) {
    // The direct connection runs the lambda during the emission, so the data is complete when
    // run(true) returns and no event loop is needed. The connection belongs to the reader and not
    // to this object, so the reader must not run once the Collector is gone.
    QObject::connect(reader, &LocalDirectoryReader::update, reader,
                     [this](const QStringList& dirs, const QStringList& files) {
                       QMutexLocker lock(&mutex);
                       sizes.push_back(dirs.size() + files.size());
                       this->dirs << dirs;
                       this->files << files;
                     },
                     Qt::DirectConnection);
    QObject::connect(reader, &LocalDirectoryReader::done, reader,
                     [this] {
                       QMutexLocker lock(&mutex);
                       ++dones;
                     },
                     Qt::DirectConnection);
  }
  QMutex mutex;
  // One number for each update, directories and files together; an empty report adds a 0.
  std::vector<int> sizes;
  QStringList dirs;
  QStringList files;
  int dones = 0;
};

TEST(LocalDirectoryReaderTest, NothingToReadStillReportsAndEnds) {
  QTemporaryDir tmp;
  LocalDirectoryReader reader;
  Collector c(&reader);
  reader.addPath(tmp.path() + "/...");
  reader.addPath(tmp.path() + "/*");
  reader.run(true);
  // Even an empty pass sends one update, with both lists empty.
  EXPECT_EQ(c.sizes, std::vector<int>{0});
  EXPECT_EQ(c.dones, 1);
}

TEST(LocalDirectoryReaderTest, BatchesGrowQuadratically) {
  // Batch n holds 1000 times n squared entries: 1000, then 4000. What is left goes out in a
  // closing report, so 2500 splits into 1000 and 1500. 5000 fills two batches exactly and still
  // gets a closing report of 0.
  struct Case {
    int entries;
    std::vector<int> sizes;
  } cases[] = {{2500, {1000, 1500}}, {5000, {1000, 4000, 0}}, {10, {10}}};
  for (const Case& c : cases) {
    QTemporaryDir tmp;
    MakeFiles(tmp.path() + "/d", c.entries);
    LocalDirectoryReader reader;
    reader.setFilter(kAll);
    reader.addPath(tmp.path() + "/d");
    Collector got(&reader);
    reader.run(true);
    EXPECT_EQ(got.sizes, c.sizes) << c.entries;
    EXPECT_EQ(got.files.size(), c.entries);
    EXPECT_EQ(got.dones, 1);
  }
}

TEST(LocalDirectoryReaderTest, BatchesCountAcrossDirectoriesAndSkippedEntries) {
  QTemporaryDir tmp;
  MakeFiles(tmp.path() + "/a", 600);
  MakeFiles(tmp.path() + "/a/b", 600);
  // kAll does not let these through, and they must not shift the border between batches: the 1201
  // entries that count split into 1000 and 201.
  for (int i = 0; i < 10; ++i) Touch(tmp.path() + QString("/a/.hidden%1").arg(i));
  LocalDirectoryReader reader;
  reader.setFilter(kAll);
  reader.setRecursive(true);
  reader.addPath(tmp.path() + "/a");
  Collector c(&reader);
  reader.run(true);
  // 600 files and b in a, 600 in b: the report falls inside b.
  EXPECT_EQ(c.sizes, (std::vector<int>{1000, 201}));
  EXPECT_EQ(c.dirs, QStringList{tmp.path() + "/a/b"});
}

TEST(LocalDirectoryReaderTest, RecursionReportsAbsolutePathsAndLinksAsFiles) {
  QTemporaryDir tmp;
  const QString root = tmp.path();
  MakeFiles(root + "/top/sub", 2);
  Touch(root + "/top/x.c");
  // This link leads back to a directory above it. Following it would make the recursion go round
  // in circles, so it has to turn up as a file and not be entered.
  ASSERT_TRUE(QFile::link(root + "/top", root + "/top/sub/loop"));
  ASSERT_TRUE(QFile::link(root + "/top/x.c", root + "/top/x.link"));

  for (bool recursive : {false, true}) {
    LocalDirectoryReader reader;
    reader.setFilter(kAll);
    reader.setRecursive(recursive);
    reader.addPath(root + "/top");
    Collector c(&reader);
    reader.run(true);
    QStringList files = c.files;
    // The order of a directory listing is not fixed, so the paths are sorted before the
    // comparison.
    files.sort();
    if (recursive) {
      EXPECT_EQ(files, QStringList({root + "/top/sub/f0", root + "/top/sub/f1",
                                    root + "/top/sub/loop", root + "/top/x.c",
                                    root + "/top/x.link"}));
    } else {
      EXPECT_EQ(files, QStringList({root + "/top/x.c", root + "/top/x.link"}));
    }
    // "sub" is reported in both modes; without recursion it is just not entered.
    EXPECT_EQ(c.dirs, QStringList{root + "/top/sub"});
  }
}

TEST(LocalDirectoryReaderTest, DotEntriesAreReportedWhenAskedForButNeverEntered) {
  QTemporaryDir tmp;
  MakeFiles(tmp.path() + "/d/e", 1);
  LocalDirectoryReader reader;
  // Without NoDotAndDotDot the listing contains "." and "..". Entering them would lead back to
  // directories already being read; the single f0 in the result shows that this does not happen.
  reader.setFilter(QDir::AllEntries | QDir::Hidden);
  reader.setRecursive(true);
  reader.addPath(tmp.path() + "/d");
  Collector c(&reader);
  reader.run(true);
  EXPECT_EQ(c.files, QStringList{tmp.path() + "/d/e/f0"});
  EXPECT_EQ(c.dirs.size(), 5);  // ".", ".." and "e" of d; "." and ".." of e
}

TEST(LocalDirectoryReaderTest, HiddenEntries) {
  QTemporaryDir tmp;
  MakeFiles(tmp.path() + "/d", 1);
  Touch(tmp.path() + "/d/.secret");
  // The expected count is f0 alone, or f0 and .secret once the filter has QDir::Hidden, and it is
  // the same for both platform values.
  struct Case {
    int platform;
    QDir::Filters filter;
    int files;
  } cases[] = {{Platform::OtherID, kAll, 1},
               {Platform::OtherID, kAll | QDir::Hidden, 2},
               {Platform::MacID, kAll, 1},
               {Platform::MacID, kAll | QDir::Hidden, 2}};
  for (const Case& c : cases) {
    QxTest::ScopedPlatformID platform(c.platform);
    LocalDirectoryReader reader;
    reader.setFilter(c.filter);
    reader.addPath(tmp.path() + "/d");
    Collector got(&reader);
    reader.run(true);
    EXPECT_EQ(got.files.size(), c.files) << c.platform;
  }
}

TEST(LocalDirectoryReaderTest, NameFiltersAndTheLinksTheyLetThrough) {
  QTemporaryDir tmp;
  const QString d = tmp.path() + "/d";
  MakeFiles(d, 0);
  Touch(d + "/a.c");
  Touch(d + "/b.h");
  ASSERT_TRUE(QFile::link(d + "/a.c", d + "/l.c"));
  ASSERT_TRUE(QFile::link(d + "/b.h", d + "/l.h"));
  LocalDirectoryReader reader;
  reader.setFilter(kAll);
  // Links are subject to the name filter like files: l.c is reported, l.h is not.
  reader.setNameFilters({"*.c"});
  reader.addPath(d);
  Collector c(&reader);
  reader.run(true);
  QStringList files = c.files;
  files.sort();
  EXPECT_EQ(files, QStringList({d + "/a.c", d + "/l.c"}));
}

TEST(LocalDirectoryReaderTest, AStartPathTwiceIsReadTwiceButNotInALaterRun) {
  QTemporaryDir tmp;
  MakeFiles(tmp.path() + "/d", 3);
  LocalDirectoryReader reader;
  reader.setFilter(kAll);
  reader.addPath(tmp.path() + "/d");
  // Start paths are not checked for duplicates, so the three files are reported twice in one pass.
  reader.addPath(tmp.path() + "/d");
  Collector c(&reader);
  reader.run(true);
  EXPECT_EQ(c.files.size(), 6);
  // The first pass has used up the start paths, so this one sends an empty update and done.
  reader.run(true);
  EXPECT_EQ(c.files.size(), 6);
  EXPECT_EQ(c.sizes, (std::vector<int>{6, 0}));
  EXPECT_EQ(c.dones, 2);
}

TEST(LocalDirectoryReaderTest, CancelStopsAtTheNextEntryAndStillEnds) {
  QTemporaryDir tmp;
  MakeFiles(tmp.path() + "/d", 2500);
  LocalDirectoryReader reader;
  reader.setFilter(kAll);
  reader.addPath(tmp.path() + "/d");
  Collector c(&reader);
  // Connected directly, cancel runs inside the first report, before another entry is read. A
  // queued call would have to wait for the event loop, which does not run during run(true).
  QObject::connect(&reader, &LocalDirectoryReader::update, &reader, &LocalDirectoryReader::cancel,
                   Qt::DirectConnection);
  reader.run(true);
  // The 1500 entries after the first batch are not reported, but the closing update and done still
  // come.
  EXPECT_EQ(c.sizes, (std::vector<int>{1000, 0}));
  EXPECT_EQ(c.dones, 1);
  // Cancelled for good.
  reader.run(true);
  EXPECT_EQ(c.dones, 2);
  EXPECT_EQ(c.files.size(), 1000);
}

TEST(LocalDirectoryReaderTest, QueuedSignalsReachTheOwnThreadAndDestructionWaits) {
  QTemporaryDir tmp;
  MakeFiles(tmp.path() + "/d", 20);
  auto reader = std::make_unique<LocalDirectoryReader>();
  reader->setFilter(kAll);
  reader->addPath(tmp.path() + "/d");
  QSignalSpy updates(reader.get(), &LocalDirectoryReader::update);
  QSignalSpy done(reader.get(), &LocalDirectoryReader::done);
  reader->run(false);
  // wait() notices only a signal that arrives while it is waiting; the count covers a done that
  // came earlier.
  ASSERT_TRUE(done.wait(5000) || done.count() == 1);
  ASSERT_EQ(updates.count(), 1);
  // The second argument of the first update is the list of files.
  EXPECT_EQ(updates[0][1].toStringList().size(), 20);

  // A second reader deleted while its pass runs: the pass has ended when
  // the destructor returns.
  MakeFiles(tmp.path() + "/big", 3000);
  auto busy = std::make_unique<LocalDirectoryReader>();
  busy->setFilter(kAll);
  busy->addPath(tmp.path() + "/big");
  // Atomic because the lambda sets it on the thread of the pass while the test reads it on its
  // own.
  std::atomic<bool> ended{false};
  // A queued call would be discarded along with its receiver, so only a direct one can show that
  // done was sent before the destructor returned.
  QObject::connect(busy.get(), &LocalDirectoryReader::done, busy.get(), [&] { ended = true; },
                   Qt::DirectConnection);
  busy->run(false);
  busy.reset();
  EXPECT_TRUE(ended.load());
}

}  // namespace
