/*
 * Checks that a log config file sets category levels, output file and prefix, that it is written
 * back in a fixed layout, and that an edit on disk is picked up while it is monitored. DebugLog is
 * used through static calls, so its state is shared by the tests; the fixture resets it around
 * each one and supplies a temporary directory for the config and the log. A test usually puts text
 * into the config, has DebugLog read it, and then looks at levels or at the bytes of the log. The
 * monitoring tests poll for the result, because a reload arrives some time after the write.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "desktop/core/util/debuglog.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

class DebugLogConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugLog::Reset();
    config = dir.filePath("debuglog.cfg");
    logPath = dir.filePath("debug.log");
  }
  // The temporary directory is a member and is removed only after this has run, so the watch on
  // the config has ended by then.
  void TearDown() override {
    DebugLog::StopMonitoring();
    DebugLog::Reset();
    DebugLog::Enable(false);
  }

  // The text becomes the whole content of the file. ASSERT_TRUE leaves only this helper: after a
  // failed open the test is marked as failed, but its caller goes on.
  void put(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  void putConfig(const QByteArray& text) { put(config, text); }
  // The marker text keeps a missing file from being taken for an empty one in a comparison.
  static QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
  }
  // Asking for a level also registers the name, so a test that counts registered categories has to
  // do so on a Config taken earlier.
  static int level(const char* name) { return DebugLog::GetCategory(name)->level(); }

  QTemporaryDir dir;
  QString config;
  QString logPath;
};

TEST_F(DebugLogConfigTest, LinesSetCategoryLevels) {
  DebugLog::GetCategory("cat")->setLevel(9);
  DebugLog::GetCategory("missing")->setLevel(9);
  // The lines cover blanks and tabs around the colon, a CR before the line feed, a value that is
  // no number (read as 0), a remark after the value, and a repeated name, where the last line
  // wins.
  putConfig(
      "# levels\n"
      "cat : 3 # a remark\n"
      "word:word\n"
      "nospace:4\n"
      "\tspaced\t:\t-1\t\r\n"
      ":5\n"
      "   \n"
      "   :6\n"
      "no colon here\n"
      "dup : 1\n"
      "dup : 2\n"
      "signed:+2\n"
      "newcomer : 7\n");
  const DebugLog::Config c = DebugLog::Configure(config);
  EXPECT_EQ(level("cat"), 3);
  EXPECT_EQ(level("word"), 0);
  EXPECT_EQ(level("nospace"), 4);
  EXPECT_EQ(level("spaced"), -1);
  EXPECT_EQ(level("dup"), 2);
  EXPECT_EQ(level("signed"), 2);
  EXPECT_EQ(level("missing"), 0);  // a registered category the file does not name
  EXPECT_EQ(level("newcomer"), 7);  // entered by the file, found by a later registration
  EXPECT_FALSE(DebugLog::GetCategory("")->passes(0));

  // A null string stands for a line that the file does not have.
  EXPECT_TRUE(c.outputFile.isNull());
  EXPECT_TRUE(c.prefixFormat.isNull());
  // Only "cat" and "missing" were registered before Configure; the level() calls above came later
  // and do not show in c. The seven names from the file count "dup" once and leave out the lines
  // with no name or no colon.
  EXPECT_EQ(c.registeredCategories.size(), 2);
  EXPECT_EQ(c.fileCategories.size(), 7);
  EXPECT_FALSE(c.fileCategories.contains(""));
}

TEST_F(DebugLogConfigTest, OutputAndPrefixLines) {
  DebugLog::Enable(true);
  putConfig(QByteArray("log_output : \"") + logPath.toUtf8() + "\"\nlog_prefix: \"%level(%d) \"\n");
  const DebugLog::Config c = DebugLog::Configure(config);
  EXPECT_EQ(c.outputFile, logPath);
  EXPECT_EQ(c.prefixFormat, "%level(%d) ");
  DebugLog::Write(2, "c", "hello");
  // The expected text begins with a line feed, so the message must start a line of its own behind
  // earlier output. The blank inside the quotes of the prefix is kept, which gives "2 hello".
  EXPECT_TRUE(read(logPath).endsWith("\n2 hello\n")) << read(logPath).constData();

  // A bare log_prefix line and a quoted empty one both switch the prefix off. Neither text has a
  // log_output line, yet the messages still reach logPath, so the output stays as it was. The
  // message is the config text itself, whose own line feed is followed by the one that ends the
  // entry.
  for (const char* empty : {"log_prefix :\n", "log_prefix : \"\"\n"}) {
    putConfig(empty);
    DebugLog::Configure(config);
    DebugLog::Write(2, "c", empty);
    EXPECT_TRUE(read(logPath).endsWith(QByteArray("\n") + empty + "\n")) << empty;
  }
}

TEST_F(DebugLogConfigTest, FailuresChangeNothing) {
  DebugLog::GetCategory("cat")->setLevel(4);
  EXPECT_THROW(DebugLog::Configure(dir.filePath("absent.cfg")), QFile::FileError);
  EXPECT_EQ(level("cat"), 4);

  // An output that cannot be opened leaves the levels and the prefix too.
  DebugLog::SetPrefixFormat("");
  DebugLog::SetOutputFile(logPath);
  // The level and the prefix stand before the bad output line, so applying the file line by line
  // would already have changed them when the opening fails.
  putConfig("cat : 1\nlog_prefix : \"P \"\nlog_output : " + dir.filePath("no/such/dir/log").toUtf8() + "\n");
  EXPECT_THROW(DebugLog::Configure(config), QFile::FileError);
  EXPECT_EQ(level("cat"), 4);
  DebugLog::Write(0, "c", "old output, no prefix");
  EXPECT_TRUE(read(logPath).endsWith("\nold output, no prefix\n"));
}

TEST_F(DebugLogConfigTest, WrittenFileListsPrefixAndSortedCategories) {
  DebugLog::GetCategory("a")->setLevel(0);
  DebugLog::GetCategory("Op.Scheduler")->setLevel(2);
  DebugLog::GetCategory("Obj.File")->setLevel(-1);
  DebugLog::WriteConfigFile(config);
  // Names are sorted by character code, capitals first, so "a" comes last. Each is padded to the
  // longest one, the 12 characters of "Op.Scheduler", to line up the colons.
  EXPECT_EQ(read(config),
            "# Prefix format\n"
            "log_prefix : \"%thread(%08x) %time(hh:mm:ss.zzz) \"\n"
            "\n"
            "Obj.File     : -1\n"
            "Op.Scheduler : 2\n"
            "a            : 0\n");

  // What was written reads back to the same state.
  DebugLog::SetPrefixFormat("%level(%d)|%category(%s) ");
  DebugLog::WriteConfigFile(config);
  // The prefix and one level are changed in between, so that reading the file back has something
  // to restore.
  DebugLog::SetPrefixFormat("");
  DebugLog::GetCategory("Op.Scheduler")->setLevel(0);
  DebugLog::Configure(config);
  EXPECT_EQ(level("Op.Scheduler"), 2);
  EXPECT_EQ(level("Obj.File"), -1);
  // The format asks only for level and category, so an invalid time and a null pointer can be
  // passed.
  EXPECT_EQ(DebugLog::CreatePrefixString(QDateTime(), nullptr, 3, "Obj.File"), "3|Obj.File ");

  EXPECT_THROW(DebugLog::WriteConfigFile(dir.filePath("no/such/dir/cfg")), QFile::FileError);
}

TEST_F(DebugLogConfigTest, MonitorRewritesAFileThatNamesOtherCategories) {
  for (const char* name : {"Gui.File", "Op.Task", "Obj.Stash", "Shell.Application", "DiffAgent"})
    DebugLog::GetCategory(name);
  // The file names three categories while five are registered, so it is rewritten with all of them
  // plus its own Unknown.Thing; levels it gave are kept and the others appear as 0.
  putConfig("Op.Task : 3\nObj.Stash:1\nUnknown.Thing : 2\n# a comment that goes\n");
  DebugLog::ConfigureAndMonitor(config);
  EXPECT_EQ(read(config),
            "# Prefix format\n"
            "log_prefix : \"%thread(%08x) %time(hh:mm:ss.zzz) \"\n"
            "\n"
            "DiffAgent         : 0\n"
            "Gui.File          : 0\n"
            "Obj.Stash         : 1\n"
            "Op.Task           : 3\n"
            "Shell.Application : 0\n"
            "Unknown.Thing     : 2\n");

  // As many names as registered categories: left as it is, whichever names.
  DebugLog::StopMonitoring();
  // Six is the five categories asked for above and Unknown.Thing, which the first file entered.
  const QByteArray six = "a:1\nb:1\nc:1\nd:1\ne:1\nf:1\n";
  putConfig(six);
  DebugLog::ConfigureAndMonitor(config);
  EXPECT_EQ(read(config), six);
}

TEST_F(DebugLogConfigTest, AnEditedLevelAppliesAtOnceAndIsLogged) {
  DebugLog::SetPrefixFormat("");
  DebugLog::SetOutputFile(logPath);
  DebugLog::Category* task = DebugLog::GetCategory("Op.Task");
  putConfig("Op.Task : 1\n");
  DebugLog::ConfigureAndMonitor(config);
  ASSERT_EQ(task->level(), 1);

  putConfig("Op.Task : 4\n");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return task->level() == 4; }));
  // Waited for separately, since the new level can be visible before the line has reached the
  // file.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return read(logPath).contains("Reloaded config file"); }));
  // The line is written although the log is switched off.
  EXPECT_FALSE(DebugLog::IsEnabled());
  EXPECT_TRUE(read(logPath).endsWith("Reloaded config file " + config.toUtf8() + "\n"));

  // An editor that saves through a new file and a rename: still watched.
  for (int level : {2, 5}) {
    // commit() renames a temporary file over config, so the watched file is replaced by another
    // one. The second round passes only if the watch outlived the first replacement.
    QSaveFile save(config);
    ASSERT_TRUE(save.open(QIODevice::WriteOnly));
    save.write("Op.Task : " + QByteArray::number(level) + "\n");
    ASSERT_TRUE(save.commit());
    EXPECT_TRUE(QxTest::WaitUntil([&] { return task->level() == level; })) << level;
  }
}

TEST_F(DebugLogConfigTest, AFailedReloadKeepsTheSettingsAndWarns) {
  DebugLog::Category* task = DebugLog::GetCategory("Op.Task");
  putConfig("Op.Task : 3\n");
  DebugLog::ConfigureAndMonitor(config);
  ASSERT_EQ(task->level(), 3);

  // Has to exist before the file is removed, or the warning could be missed.
  QxTest::CapturedWarnings warnings;
  ASSERT_TRUE(QFile::remove(config));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !warnings.messages().isEmpty(); }));
  EXPECT_TRUE(warnings.messages()[0].contains("could not reload config file " + config)) << warnings.messages()[0].toStdString();
  EXPECT_EQ(task->level(), 3);
}

TEST_F(DebugLogConfigTest, ListenerSlotIsInTheMetaObject) {
  const QMetaObject& mo = DebugLog::FileListener::staticMetaObject;
  // indexOfSlot looks for the normalised signature and gives -1 if there is no such slot.
  const int index = mo.indexOfSlot("fileChanged(QString)");
  ASSERT_GE(index, 0);
  EXPECT_EQ(mo.method(index).access(), QMetaMethod::Private);
  EXPECT_EQ(mo.method(index).parameterNames(), QList<QByteArray>({"file_path"}));
}

}  // namespace
