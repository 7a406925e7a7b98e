// The command log handlers: filtering, line splitting, the header lines, and
// the file handler's size cap; and the debug log file switch.

#include "desktop/shell/loghandler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "desktop/core/util/debuglog.h"
#include "desktop/op/context.h"
#include "desktop/op/message.h"
#include "desktop/shell/logutil.h"

namespace {

using Shell::FileLogHandler;
using Shell::LogHandler;
using Type = Op::LogDesc::Type;

// Puts a constant "T" where a time would vary, so that whole lines can be compared. Types 1 and 3
// get the wider gap: type 3 with "a" becomes "T:     a".
class FixedTime : public Shell::LogFormatter {
 public:
  QString format(const QString& text, int type) const override {
    return QStringLiteral("T") + (type == 1 || type == 3 ? ":     " : ": ") + text;
  }
};

// Keeps what the base class hands to writeLine after filtering, splitting and formatting, and
// counts the flushes.
class Recorder : public LogHandler {
 public:
  explicit Recorder(const Shell::LogFormatter& f) : LogHandler(f) {}
  void writeLine(const QString& line, int type) override {
    lines << line;
    types << type;
  }
  void flush() override { ++flushes; }
  QStringList lines;
  QList<int> types;
  int flushes = 0;
};

// The cast lets the tests name types by plain number.
Op::LogDesc Record(int type, const QString& text, Op::Context* context = nullptr) {
  return Op::LogDesc(static_cast<Type>(type), text, context);
}

TEST(LogHandler, SplitsTheTextIntoFormattedLinesWithOneFlush) {
  FixedTime f;
  const struct {
    int type;
    QString separator;
  } cases[] = {{2, ": "}, {3, ":     "}, {5, ": "}};
  for (const auto& c : cases) {
    Recorder r(f);
    r.setAllTypes(true);
    // The empty line in the middle and the one after the final newline are dropped, leaving two
    // lines. The flush comes once per record, not once per line.
    r.write(Record(c.type, "a\n\nb\n"));
    EXPECT_EQ(r.lines, QStringList({"T" + c.separator + "a", "T" + c.separator + "b"})) << c.type;
    EXPECT_EQ(r.flushes, 1);
  }
  Recorder wide(f);
  // Needed because the default filter refuses type 1.
  wide.setAllTypes(true);
  wide.write(Record(1, "x"));
  EXPECT_EQ(wide.lines, QStringList{"T:     x"});
}

TEST(LogHandler, TheDefaultFilterPassesTypesTwoThreeFiveAndSix) {
  FixedTime f;
  Recorder r(f);
  const struct {
    int type;
    bool passes;
  } cases[] = {{1, false}, {2, true}, {3, true}, {4, false}, {5, true}, {6, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(r.filter(Record(c.type, "x")), c.passes) << c.type;
    r.setAllTypes(true);
    EXPECT_TRUE(r.filter(Record(c.type, "x"))) << c.type;
    // Back to the default filter, or the next row would pass whatever its type.
    r.setAllTypes(false);
  }
  // A refused record writes and flushes nothing.
  r.write(Record(4, "x"));
  EXPECT_TRUE(r.lines.isEmpty());
  EXPECT_EQ(r.flushes, 0);
}

TEST(LogHandler, DateLinesComeAtMostEveryFiveMinutesAndAgainAfterClose) {
  FixedTime f;
  Recorder r(f);
  r.setHeaderLines(true);
  QDateTime now(QDate(2026, 3, 1), QTime(23, 58, 0));
  // The clock reads now by reference, so changing the variable moves the handler's time without
  // any waiting.
  r.setClock([&now] { return now; });
  auto dates = [&r] {
    int n = 0;
    for (const QString& l : r.lines) n += l.startsWith("=== Date: ");
    return n;
  };
  r.write(Record(2, "a"));
  // 299 seconds after 23:58:00 is 00:02:59 on the next day. Passing midnight alone brings no new
  // date line; only the full 300 seconds do.
  now = now.addSecs(299);
  r.write(Record(2, "b"));
  EXPECT_EQ(dates(), 1);
  now = now.addSecs(1);
  r.write(Record(2, "c"));
  EXPECT_EQ(dates(), 2);
  r.close();
  // No time has passed since the last date line, so the third one comes solely from the close.
  r.write(Record(2, "d"));
  EXPECT_EQ(dates(), 3);
  EXPECT_EQ(r.lines.first(), "=== Date: " + LogHandler::formatDate(QDateTime(QDate(2026, 3, 1), QTime(23, 58, 0))));
  // The default filter refuses a record of type 4, yet the header line arrives with that type:
  // header lines do not go through the filter.
  EXPECT_EQ(r.types.first(), 4);
}

TEST(LogHandler, TheConfigLineComesWhenTheConfigurationChanges) {
  FixedTime f;
  Recorder r(f);
  r.setHeaderLines(true);
  Op::Context one, two;
  one.setConfiguration(Op::Configuration("h:1666, bob"));
  two.setConfiguration(Op::Configuration("h:1777, eve"));
  auto configs = [&r] {
    QStringList out;
    for (const QString& l : r.lines)
      if (l.startsWith("=== Config: ")) out << l;
    return out;
  };
  r.write(Record(2, "a", &one));
  r.write(Record(2, "b", &one));
  ASSERT_EQ(configs().size(), 1);
  EXPECT_EQ(configs()[0], "=== Config: " + one.configuration().serializedString());
  r.write(Record(2, "c", &two));
  EXPECT_EQ(configs().size(), 2);
  // This record has no context, and it and the next one add exactly one config line between them,
  // although "c" and "e" share a context. A record without context therefore counts as a change
  // and is not skipped over.
  r.write(Record(2, "d"));
  r.write(Record(2, "e", &two));
  EXPECT_EQ(configs().size(), 3);
}

// Returns only the permission bits, or -1 if the file cannot be examined, which matches no
// expected mode.
int Mode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return int(st.st_mode & 0777);
}

QByteArray Read(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

TEST(FileLogHandler, KeepsWholeLinesBelowHalfTheCapAfterPassingIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("log.txt");
  FixedTime f;
  FileLogHandler h(f);
  // The cap is given in units of 1024 bytes, so 1 means 1024 bytes here and a trimmed file may
  // hold at most 512.
  h.open(path, 1);
  ASSERT_TRUE(h.isOpen());
  QStringList written;
  for (int i = 0; QFileInfo(path).size() <= 1024 && i < 200; ++i) {
    // The padding runs from 0 to 30 characters, so lines differ in length and a cut at a fixed
    // size would hardly fall on a line end by chance.
    const QString text = QString("line %1 ").arg(i) + QString(i % 7 * 5, 'x');
    written << "T: " + text;
    h.write(Record(2, text));
    // Trimming makes the file small again, so the size condition in the loop head would not end
    // the loop by itself.
    if (h.trims() > 0) break;
  }
  ASSERT_EQ(h.trims(), 1);
  const QByteArray kept = Read(path);
  EXPECT_LE(kept.size(), 512);
  EXPECT_GT(kept.size(), 0);
  ASSERT_TRUE(kept.endsWith('\n'));
  const QStringList lines = QString::fromUtf8(kept).split('\n', Qt::SkipEmptyParts);
  // Every kept line is a whole written line, and they are the newest ones.
  EXPECT_EQ(lines, written.mid(written.size() - lines.size()));
  // Writing goes on into the new file.
  h.write(Record(2, "after"));
  EXPECT_TRUE(Read(path).endsWith("T: after\n"));
  // The file that replaced the first one is also readable and writable by its owner only.
  EXPECT_EQ(Mode(path), 0600);
}

TEST(FileLogHandler, AFailedRewriteKeepsTheOldFileAndCloses) {
  QTemporaryDir dir;
  // A read-only folder, and a name at the file-system limit (the rewrite's
  // temporary name is longer): either way the new file cannot be made.
  const QString ro = dir.filePath("ro");
  QDir().mkpath(ro);
  const QString paths[] = {ro + "/log.txt", dir.filePath(QString(255, 'n'))};
  for (const QString& path : paths) {
    const bool readOnly = path.startsWith(ro);
    if (readOnly && geteuid() == 0) continue;  // root writes into read-only folders
    FixedTime f;
    FileLogHandler h(f);
    h.open(path, 1);
    ASSERT_TRUE(h.isOpen()) << path.toStdString();
    // Each write adds 3 + 600 + 1 = 604 bytes. The first stays under the cap of 1024; the second
    // brings the file to 1208 and so calls for a rewrite.
    h.write(Record(2, QString(600, 'a')));
    if (readOnly) {
      // Comes after the file has been opened and written: appending to it still works, and only
      // making a new file in the folder fails.
      ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0500), 0);
    }
    h.write(Record(2, QString(600, 'b')));
    // Restored before the checks, because the temporary folder can be removed at the end only if
    // this one is writable.
    if (readOnly) ::chmod(QFile::encodeName(ro).constData(), 0700);
    EXPECT_FALSE(h.isOpen()) << path.toStdString();
    EXPECT_EQ(h.trims(), 0);
    // No line is lost when the trim fails. The file keeps all 1208 bytes, above its cap.
    EXPECT_EQ(Read(path), "T: " + QByteArray(600, 'a') + "\nT: " + QByteArray(600, 'b') + "\n") << path.toStdString();
  }
}

TEST(FileLogHandler, OpeningTheSameNameOnlyChangesTheCap) {
  QTemporaryDir dir;
  const QString path = dir.filePath("log.txt");
  FixedTime f;
  FileLogHandler h(f);
  h.open(path, 1);
  h.write(Record(2, "one"));
  // The file now grows to 7 + 1504 = 1511 bytes, past the old cap but below the new 4096, so no
  // trim may happen and the first line must survive.
  h.open(path, 4);
  EXPECT_EQ(h.cap(), 4096);
  h.write(Record(2, QString(1500, 'z')));
  EXPECT_EQ(h.trims(), 0);
  EXPECT_TRUE(Read(path).startsWith("T: one\n"));
  // A cap beyond 32 bits stays whole.
  h.open(path, qint64(4) << 30);
  // 4 << 30 units of 1024 bytes make 4 << 40 bytes, which needs 64-bit arithmetic throughout.
  EXPECT_EQ(h.cap(), qint64(4) << 40);

  EXPECT_EQ(Mode(path), 0600);
  // A file that cannot be opened leaves the handler without file.
  h.open(dir.filePath("missing/log.txt"), 1);
  EXPECT_FALSE(h.isOpen());
  // Writing without a file only has to return.
  h.write(Record(2, "x"));
}

QStringList sReports;
void RecordReport(const QString& text, const QString& file, QFile::FileError) { sReports << text + "|" + file; }

TEST(LogUtil, ConfigureSwitchesTheDebugLogOffOrToAFile) {
  DebugLog::Enable(true);
  // The log was enabled just before, so this shows the switch going off. The path is given but
  // must not be touched.
  LogUtil::Configure(false, "", "/nonexistent/x.txt", 1000);
  EXPECT_FALSE(DebugLog::IsEnabled());
  EXPECT_FALSE(QFile::exists("/nonexistent/x.txt"));

  QTemporaryDir dir;
  const QString path = dir.filePath("a/b/debug.txt");
  // The folders a and b do not exist yet; they are made along with the file.
  LogUtil::Configure(true, "", path, 100000);
  EXPECT_TRUE(DebugLog::IsEnabled());
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(Mode(path), 0600);
  DebugLog::Enable(false);
  // The output setting is process-wide, so it is moved off this file before the temporary folder
  // is deleted.
  DebugLog::SetOutputFile("-");
}

TEST(LogUtil, AnUnwritableFileIsReportedOncePerFiveSeconds) {
  LogUtil::SetReporter(RecordReport);
  QTemporaryDir dir;
  // A folder where the file should be cannot be opened for appending.
  const QString path = dir.filePath("isdir");
  QDir().mkpath(path);
  LogUtil::Configure(true, "", path, 1000);
  // The same failure again, well within five seconds: the list below must still hold a single
  // report.
  LogUtil::Configure(true, "", path, 1000);
  LogUtil::SetReporter(nullptr);
  EXPECT_FALSE(DebugLog::IsEnabled());
  EXPECT_EQ(sReports, QStringList{"Cannot write to log file.|" + path});
  DebugLog::SetOutputFile("-");
}

}  // namespace
