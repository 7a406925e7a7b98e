/*
 * Tests the debug log through its output file, standard output and prefix strings, with a fake
 * clock so that times and hourly markers are fixed. The state of DebugLog is static, so the
 * fixture resets it around each test. Order matters within a test: a line is kept only if an
 * output was set before the write, and Reset drops the output. Expected contents include the
 * marker written ahead of the first line.
 */
#include "desktop/core/util/debuglog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <thread>
#include <vector>

#include "desktop/core/util/platform.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/support/testutil_capture.h"

namespace {

// Global so that the plain function FakeClock can read it; tests move the time by assigning to it.
QDateTime clockNow;
QDateTime FakeClock() { return clockNow; }

// The milliseconds are added to the time of day and may exceed a second: 14, 3, 7250 means
// 14:03:07.250.
QDateTime At(int year, int month, int day, int hour, int minute, int msec = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute).addMSecs(msec));
}

class DebugLogTest : public ::testing::Test {
 protected:
  // The output is not opened here, so that a test can first prepare the file, the format or the
  // platform.
  void SetUp() override {
    DebugLog::Reset();
    DebugLog::Enable(true);
    clockNow = At(2012, 11, 5, 14, 3, 7250);
    DebugLog::SetClock(&FakeClock);
    path = dir.filePath("debug.log");
  }
  // Reset leaves the switch and the clock as they are, so both are put back separately; otherwise
  // later tests in the program would see a frozen time.
  void TearDown() override {
    DebugLog::Reset();
    DebugLog::Enable(false);
    DebugLog::SetClock(nullptr);
  }

  // Opens the file anew on each call, so it sees only what has reached the file by then. A file
  // that cannot be opened reads as empty.
  QByteArray logged() const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QList<QByteArray> loggedLines() const {
    QList<QByteArray> lines = logged().split('\n');
    // The final newline leaves an empty piece after the split; without it the size is the number
    // of lines.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }

  QTemporaryDir dir;
  QString path;
};

TEST_F(DebugLogTest, NothingIsWrittenWithoutAnOutputFile) {
  DebugLog::Write(0, "Op.Task", "lost");
  // Stays within hour 14 on purpose: had the lost line recorded the hour, the marker would be
  // missing below.
  clockNow = At(2012, 11, 5, 14, 9);
  DebugLog::SetPrefixFormat("");
  DebugLog::SetOutputFile(path);
  DebugLog::Write(0, "Op.Task", "kept");
  // The marker comes with the first written line: the lost one set no hour.
  EXPECT_EQ(logged(), "# 2012/11/05:14:00:00\nkept\n");
}

TEST_F(DebugLogTest, HourlyMarkersComparedByHourOnly) {
  DebugLog::SetPrefixFormat("");
  DebugLog::SetOutputFile(path);
  DebugLog::Write(0, "c", "one");
  clockNow = At(2012, 11, 5, 14, 59);
  DebugLog::Write(0, "c", "two");
  clockNow = At(2012, 11, 5, 15, 0);
  DebugLog::Write(0, "c", "three");
  clockNow = At(2012, 11, 6, 15, 30);  // a day later, same hour
  DebugLog::Write(0, "c", "four");
  EXPECT_EQ(logged(), "# 2012/11/05:14:00:00\none\ntwo\n# 2012/11/05:15:00:00\nthree\nfour\n");
}

TEST_F(DebugLogTest, DefaultPrefixShowsThreadAndTime) {
  DebugLog::SetOutputFile(path);
  DebugLog::Write(0, "c", "text");
  const QList<QByteArray> lines = loggedLines();
  ASSERT_EQ(lines.size(), 2);
  // The thread appears as its address in hex, padded with zeros to at least 8 digits; a longer
  // address is not cut.
  const QString expected = QStringLiteral("%1 14:03:07.250 text")
                               .arg(reinterpret_cast<quintptr>(QThread::currentThread()), 8, 16, QChar('0'));
  EXPECT_EQ(QString::fromUtf8(lines[1]), expected);
}

TEST_F(DebugLogTest, PrefixFormats) {
  struct Case {
    const char* format;
    int level;
    const char* category;
    const char* prefix;
  } cases[] = {
      {"", 2, "c", ""},
      {"%time %thread ", 2, "c", "%time %thread "},
      {"%level(%d) ", 2, "c", "2 "},
      {"%level(%d) ", -1, "c", "-1 "},
      {"%level(%03x)|%category(%-6s)|", 10, "Op.X", "00a|Op.X  |"},
      {"[%category(%s)]", 0, nullptr, "[]"},
      {"%time(hh:mm) %level()", 1, "c", "14:03 %level()"},
      // Formats that are not of the shapes printf is given here keep the default.
      {"%level(%n)%category(%d)", 3, "c", "%level%category"},
      {"%thread(%s)", 3, "c", "THREAD"},
      {"%level(%08x junk)", 3, "c", "%level"},
      {"%level(%999999999d)", 3, "c", "%level"},
  };
  const QString thread = QStringLiteral("%1").arg(reinterpret_cast<quintptr>(QThread::currentThread()), 8, 16, QChar('0'));
  // A placeholder needs parentheses with something in them; "%time " and "%level()" stay plain
  // text. Accepted formats work as in printf: "%03x" turns 10 into "00a", and "%-6s" pads "Op.X"
  // to six characters. A null category prints as nothing.
  for (const Case& c : cases) {
    DebugLog::SetPrefixFormat(c.format);
    // THREAD in the table stands for the thread's address, which is known only at run time.
    const QString expected = QString::fromLatin1(c.prefix).replace("THREAD", thread);
    EXPECT_EQ(DebugLog::CreatePrefixString(clockNow, QThread::currentThread(), c.level, c.category), expected)
        << c.format;
  }
}

TEST_F(DebugLogTest, CategoriesLevelsAndTheSwitch) {
  DebugLog::Category* a = DebugLog::GetCategory("Op.Scheduler");
  EXPECT_EQ(DebugLog::GetCategory("Op.Scheduler"), a);
  EXPECT_NE(DebugLog::GetCategory("Op.Context"), a);
  EXPECT_EQ(a->level(), 0);
  // A message passes if its level is at most the category's, so 0 passes by default and a level of
  // -1 silences even that.
  EXPECT_TRUE(a->passes(0));
  EXPECT_FALSE(a->passes(1));
  a->setLevel(2);
  EXPECT_TRUE(a->passes(2));
  EXPECT_FALSE(a->passes(3));
  a->setLevel(-1);
  EXPECT_FALSE(a->passes(0));
  a->setLevel(5);
  // The category's level is 5 here, so only the switch can hold back level 0.
  DebugLog::Enable(false);
  EXPECT_FALSE(a->passes(0));
  EXPECT_FALSE(DebugLog::IsEnabled());
}

TEST_F(DebugLogTest, IndentGuardsNest) {
  DebugLog::SetPrefixFormat("|");
  DebugLog::SetOutputFile(path);
  {
    DebugLog::Indent one, two, three;
    DebugLog::Write(0, "c", "three");
    // Held by pointer, so that growth of the vector moves the pointers and leaves the guards
    // alone.
    std::vector<std::unique_ptr<DebugLog::Indent>> deep;
    for (int i = 0; i < 57; ++i) deep.emplace_back(new DebugLog::Indent);
    DebugLog::Write(0, "c", "sixty");
  }
  DebugLog::Write(0, "c", "none");
  const QList<QByteArray> lines = loggedLines();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[1], "|      three");
  // Each live guard adds two spaces after the prefix: 3 + 57 guards make 120.
  EXPECT_EQ(lines[2], "|" + QByteArray(120, ' ') + "sixty");
  EXPECT_EQ(lines[3], "|none");
}

TEST_F(DebugLogTest, SizeCapCutsToTheNewestHalf) {
  QByteArray old;
  // Makes 150 lines of 10 bytes, 1500 in all. The file exists before the log opens it, so its old
  // size has to count towards the cap.
  for (int i = 0; i < 150; ++i) old += QByteArray::number(100000000 + i) + '\n';
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(old);
  }
  DebugLog::SetPrefixFormat("");
  DebugLog::SetOutputFile(path);
  DebugLog::SetOutputFileMaxFileSize(1000);
  DebugLog::Write(0, "c", "new");
  // The newest 500 bytes begin with a whole line, which is dropped with the
  // partial-line rule; then the marker and the line.
  EXPECT_EQ(logged(), old.right(490) + "# 2012/11/05:14:00:00\nnew\n");

  DebugLog::SetOutputFileMaxFileSize(1);
  for (int i = 0; i < 5; ++i) DebugLog::Write(0, "c", "more");
  // A cap of 1 does not cut this file. The marker (22 bytes) and "new" (4) had brought it to 516,
  // and five lines of 5 bytes make it 541.
  EXPECT_EQ(logged().size(), 490 + 26 + 5 * 5);
}

TEST_F(DebugLogTest, AFailedCutDropsTheLineTurnsTheCapOffAndWarnsOnce) {
  DebugLog::SetPrefixFormat("");
  DebugLog::SetOutputFile(path);
  DebugLog::SetOutputFileMaxFileSize(20);
  // With the marker this makes 49 bytes, past the cap of 20, so the next write has to cut the file
  // first.
  DebugLog::Write(0, "c", "a line that passes the cap");
  // The log's file name now names a folder: it cannot be reopened.
  ASSERT_TRUE(QFile::remove(path));
  // Makes path a folder that is not empty, so it can neither be opened for writing nor removed
  // like a file.
  ASSERT_TRUE(QDir().mkpath(path + "/inside"));
  const std::string err = CaptureStderr([] {
    DebugLog::Write(0, "c", "dropped");
    DebugLog::Write(0, "c", "next");
    DebugLog::Write(0, "c", "and next");
  });
  // Three writes but one warning: after the failed cut the cap is off, and the later lines do not
  // try again.
  EXPECT_EQ(QString::fromStdString(err).count("could not be cut back"), 1) << err;
  EXPECT_TRUE(QString::fromStdString(err).contains(path)) << err;
}

TEST_F(DebugLogTest, OutputFiles) {
  DebugLog::SetPrefixFormat("");
  DebugLog::SetOutputFile(path);
  // QFile::FileError is an enum, so its value is checked in the inner handler and then thrown on
  // for EXPECT_THROW to see the type.
  EXPECT_THROW(
      {
        try {
          DebugLog::SetOutputFile(dir.filePath("no/such/folder/log"));
        } catch (QFile::FileError e) {
          EXPECT_EQ(e, QFile::OpenError);
          throw;
        }
      },
      QFile::FileError);
  // The failed change must leave the former output in place, so this line still goes to path.
  DebugLog::Write(0, "c", "still here");
  EXPECT_EQ(logged(), "# 2012/11/05:14:00:00\nstill here\n");

  for (const char* toStdout : {"", "-"}) {
    const std::string out = CaptureStdout([&] {
      DebugLog::SetOutputFile(toStdout);
      DebugLog::Write(0, "c", "to standard output");
    });
    EXPECT_NE(out.find("to standard output\n"), std::string::npos) << toStdout;
  }
}

// A pipe has no size and no position to seek to, so opening standard output must not depend on
// either.
TEST_F(DebugLogTest, StandardOutputMayBeAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Flushes text that is still buffered, which would otherwise end up in the pipe.
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(fds[1], 1);
  bool opened = true;
  try {
    DebugLog::SetPrefixFormat("");
    DebugLog::SetOutputFile("-");
    DebugLog::Write(0, "c", "through a pipe");
  } catch (QFile::FileError) {
    opened = false;
  }
  // The log lets go of standard output while descriptor 1 is still the pipe.
  DebugLog::Reset();
  // Descriptor 1 and fds[1] both hold the pipe's write end. Both must be gone before the loop
  // below, or read would wait for more instead of returning 0. The checks come last, when failures
  // can be printed to the real output again.
  dup2(saved, 1);
  close(saved);
  close(fds[1]);
  QByteArray got;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<int>(n));
  close(fds[0]);
  EXPECT_TRUE(opened);
  EXPECT_EQ(got, "# 2012/11/05:14:00:00\nthrough a pipe\n");
}

TEST_F(DebugLogTest, WindowsLinesEndInCRLF) {
  {
    // The line ending is settled inside this block, where Reset runs, and is kept: the write below
    // happens after the platform ID has gone back and still ends in CRLF.
    QxTest::ScopedPlatformID windows(Platform::WindowsID);
    DebugLog::Reset();
    DebugLog::SetPrefixFormat("");
  }
  DebugLog::SetOutputFile(path);
  DebugLog::Write(0, "c", "x");
  EXPECT_EQ(logged(), "# 2012/11/05:14:00:00\r\nx\r\n");
}

TEST_F(DebugLogTest, ThreadsWriteWholeLines) {
  DebugLog::SetPrefixFormat("%thread(%x) ");
  DebugLog::SetOutputFile(path);
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        DebugLog::Indent nested;  // the shared depth is changed by all threads at once
        // Written although the category's level is 0: Write does not filter by level, so asking
        // passes() is up to the caller.
        DebugLog::Write(1, "c", QStringLiteral("thread %1 line %2 end").arg(t).arg(i));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  DebugLog::Write(0, "c", "after");

  const QList<QByteArray> lines = loggedLines();
  // The clock stands still, so there is one marker, then 4 * 300 lines and the last one: 1202.
  ASSERT_EQ(lines.size(), 1 + kThreads * kLines + 1);
  // The depth is shared, so a line may show the guards of other threads too, but at least one pair
  // of spaces, since its writer's own guard is alive. Text mixed in from another thread would
  // break the pattern.
  const QRegularExpression shape("^[0-9a-f]+ ( {2})+thread [0-3] line [0-9]+ end$");
  for (int i = 1; i <= kThreads * kLines; ++i)
    ASSERT_TRUE(shape.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].constData();
  EXPECT_TRUE(lines.last().endsWith(" after"));
  EXPECT_FALSE(lines.last().contains("  after"));  // every guard is gone
}

TEST_F(DebugLogTest, ResetDiscardsCategoriesAndFormats) {
  DebugLog::GetCategory("Gui.File")->setLevel(4);
  DebugLog::SetPrefixFormat("");
  DebugLog::SetOutputFile(path);
  DebugLog::Reset();
  // Looks the name up again after the Reset; the level of 4 is forgotten.
  EXPECT_EQ(DebugLog::GetCategory("Gui.File")->level(), 0);
  EXPECT_TRUE(DebugLog::IsEnabled());  // the switch stays
  DebugLog::Write(0, "c", "no output after a reset");
  EXPECT_EQ(logged(), "");
}

}  // namespace
