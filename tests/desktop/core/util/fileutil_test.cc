/*
 * Checks log truncation, case-corrected paths, a resolution conversion and the formatting of
 * seconds as a date. The file tests write known bytes into a temporary directory that the fixture
 * makes anew for each test, call the function, and compare what is on disk afterwards. TruncateLog
 * works through the caller's own QFile, so its tests also look at whether that object is open, and
 * in which mode, when the call returns.
 */
#include "desktop/core/util/fileutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "desktop/core/util/dateutil.h"
#include "desktop/core/util/imageutil.h"

namespace {

// Lines of nine digits and a line feed.
QByteArray TenByteLines(int count) {
  // Counting from 100000000 keeps the numbers at nine digits for the counts used here, so
  // right(90) is exactly the last nine lines.
  QByteArray b;
  for (int i = 0; i < count; ++i) b += QByteArray::number(100000000 + i) + '\n';
  return b;
}

QByteArray Contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// ASSERT_TRUE needs a function that returns void, and it leaves only this one.
void Put(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

class FileUtilTest : public ::testing::Test {
 protected:
  QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  QTemporaryDir dir;
};

TEST_F(FileUtilTest, TruncateLogKeepsTheNewestWholeLines) {
  const QByteArray lines = TenByteLines(100);
  // A maxSize of 0 means no limit. Otherwise the last maxSize bytes are taken and everything up to
  // their first line end is dropped. Of the 1000 bytes, a limit of 95 takes five bytes of a broken
  // line and keeps 90; a limit of 90 starts exactly on a line, loses that line too and keeps 80.
  // In the CR LF case the last 8 bytes begin with a line end, which leaves "cccc".
  struct Case {
    const char* what;
    QByteArray before;
    qint64 maxSize;
    QByteArray after;
  } cases[] = {
      {"no limit", lines, 0, lines},
      {"small enough", lines, 1000, lines},
      {"cut inside a line", lines, 95, lines.right(90)},
      {"cut on a line start drops that line too", lines, 90, lines.right(80)},
      {"no line end in the tail", QByteArray(200, 'x'), 50, QByteArray()},
      {"line ends only at the very end", QByteArray(200, 'x') + "\r\n", 50, QByteArray()},
      {"CR LF lines", QByteArray("aaaa\r\nbbbb\r\ncccc\r\n"), 8, QByteArray("cccc\r\n")},
  };
  for (const Case& c : cases) {
    const QString path = file("log");
    Put(path, c.before);
    QFile f(path);
    EXPECT_EQ(CoreFileUtil::TruncateLog(f, c.maxSize), QFile::NoError) << c.what;
    // A file that was closed before the call is closed after it.
    EXPECT_FALSE(f.isOpen()) << c.what;
    EXPECT_EQ(Contents(path), c.after) << c.what;
  }
}

TEST_F(FileUtilTest, TruncateLogReopensInTheCallersMode) {
  const QString path = file("log");
  Put(path, TenByteLines(100));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
  // These ten bytes may still sit in QFile's buffer and have to be counted. The newest 95 bytes
  // are then these ten and 85 of the old lines, of which 80 are whole lines.
  f.write("unflushed\n");
  EXPECT_EQ(CoreFileUtil::TruncateLog(f, 95), QFile::NoError);
  ASSERT_TRUE(f.isOpen());
  EXPECT_EQ(f.openMode(), QIODevice::WriteOnly | QIODevice::Append);
  f.write("appended\n");
  f.close();
  EXPECT_EQ(Contents(path), TenByteLines(100).right(80) + "unflushed\nappended\n");

  // A caller's Truncate is not done again on the reopening.
  Put(path, TenByteLines(100));
  QFile t(path);
  ASSERT_TRUE(t.open(QIODevice::ReadWrite | QIODevice::Truncate));
  t.write(TenByteLines(50));
  // Truncate in the reopening mode would empty the file and lose the 90 bytes just kept.
  EXPECT_EQ(CoreFileUtil::TruncateLog(t, 95), QFile::NoError);
  EXPECT_TRUE(t.isOpen());
  t.close();
  EXPECT_EQ(Contents(path), TenByteLines(50).right(90));
}

TEST_F(FileUtilTest, TruncateLogReportsAFailedOpeningAndKeepsTheFile) {
  // A directory has a size but cannot be opened as a file.
  const QString path = file("adir");
  ASSERT_TRUE(QDir().mkpath(path + "/inside"));
  QFile f(path);
  // The size has to exceed the limit of 1, or there would be nothing to cut and the failing open
  // would not be reached.
  ASSERT_GT(f.size(), 1);
  EXPECT_NE(CoreFileUtil::TruncateLog(f, 1), QFile::NoError);
  EXPECT_TRUE(QDir(path + "/inside").exists());
}

TEST_F(FileUtilTest, CaseCorrectedPaths) {
  ASSERT_TRUE(QDir(dir.path()).mkpath("Folder/Sub"));
  Put(file("Folder/Data.txt"), "x");
  const QString root = dir.path();

  EXPECT_EQ(CoreFileUtil::CaseCorrectedFilePath(""), "");
  // A path that does not exist comes back as it was given; further down, a trailing slash is kept.
  EXPECT_EQ(CoreFileUtil::CaseCorrectedFilePath(root + "/missing/x"), root + "/missing/x");
  EXPECT_EQ(CoreFileUtil::CaseCorrectedFilePath(root + "/Folder/Data.txt"), root + "/Folder/Data.txt");
  EXPECT_EQ(CoreFileUtil::CaseCorrectedFilePath(root + "/Folder/Sub/"), root + "/Folder/Sub/");
  EXPECT_EQ(CoreFileUtil::CaseCorrectedFilePath("/"), "/");
}

TEST_F(FileUtilTest, CaseCorrectionPrefersTheExactNameAndTakesNoPatterns) {
  // Where "a" and "A" are two files, the one asked for is kept; "*" and "["
  // in a name are letters, not patterns that pick a neighbour.
  for (const char* name : {"A", "a", "ab", "a*", "[x]", "x"}) Put(file(name), "1");
  for (const char* name : {"a", "A", "a*", "[x]"})
    EXPECT_EQ(CoreFileUtil::CaseCorrectedFilePath(file(name)), file(name)) << name;
}

TEST(ImageUtilTest, DotsPerInchAreTruncated) {
  // The results fit a factor of 0.0254 with the fraction cut off: 2834 gives 71.98 and so 71,
  // 11811 gives 299.9994 and so 299.
  const std::pair<int, int> cases[] = {{3780, 96}, {2835, 72}, {2834, 71}, {11811, 299}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(CoreImageUtil::ToDPI(c.first), c.second) << c.first;
}

TEST(DateUtilityTest, SecondsAsTextOrNumber) {
  // The text can depend on locale and time zone, so the overloads are compared with each other and
  // not with a fixed string.
  const QString epoch = DateUtility::FormatDate(QDateTime::fromSecsSinceEpoch(0));
  EXPECT_FALSE(epoch.isEmpty());
  EXPECT_EQ(DateUtility::FormatDate(QString("0")), epoch);
  EXPECT_EQ(DateUtility::FormatDate(0ul), epoch);
  EXPECT_EQ(DateUtility::FormatDate(QString("1352124180")),
            DateUtility::FormatDate(QDateTime(QDate(2012, 11, 5), QTime(14, 3), Qt::UTC).toLocalTime()));
  // A sign, trailing letters, an empty text and a number too large for 32 bits each give a null
  // string, not a wrong date.
  for (const char* bad : {"abc", "", "-1", "12x", "99999999999"})
    EXPECT_TRUE(DateUtility::FormatDate(QString(bad)).isNull()) << bad;
}

}  // namespace
