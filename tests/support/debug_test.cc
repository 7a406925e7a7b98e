/*
 * Checks what becomes of text given to the global qxdebug: it goes straight to standard output,
 * or, once a QXDebugConfig is installed, through that configuration to a hook, an error log or
 * standard output. The tests watch it with Record, which collects hooked text in a vector, or with
 * CaptureStdout. The installed configuration and the tunable levels belong to the whole process,
 * so the fixture selects the desktop variant around each test, and configurations live on the
 * stack and uninstall themselves when their scope ends.
 */
#include "support/debug.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/errorlog.h"
#include "tests/support/testutil_capture.h"

namespace {

class DebugTest : public ::testing::Test {
 protected:
  void SetUp() override { QXTunable::SelectVariant(QXTunable::VariantDesktop); }
  void TearDown() override { QXTunable::SelectVariant(QXTunable::VariantDesktop); }
};

const std::string kStamp = "####/##/## ##:##:## ######### pid ";

void Record(void* context, const StrPtr& line) {
  static_cast<std::vector<std::string>*>(context)->push_back(line.Text());
}

TEST_F(DebugTest, PartialLinesReachTheHookWhenTheirNewlineArrives) {
  // Declared before config and so destroyed after it: the hook is given this vector's address.
  std::vector<std::string> lines;
  QXDebugConfig config;
  config.SetHook(Record, &lines);
  config.Install();

  qxdebug.printf("abc %d", 1);
  qxdebug.printf(" def");
  EXPECT_TRUE(lines.empty());
  qxdebug.printf("\n");
  std::string longText(300, 'x');
  qxdebug.printf("%s|%s\n", longText.c_str(), "end");
  // One call with two newlines reaches the hook as one entry, which is why three entries are
  // expected and not four.
  qxdebug.printf("two\nlines\n");

  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "abc 1 def\n");
  EXPECT_EQ(lines[1], longText + "|end\n");
  EXPECT_EQ(lines[2], "two\nlines\n");
  EXPECT_EQ(config.Buffer()->Length(), 0);
}

TEST_F(DebugTest, EventStartsALineWithTheStamp) {
  std::vector<std::string> lines;
  QXDebugConfig config;
  config.SetHook(Record, &lines);
  config.Install();
  qxdebug.Event();
  qxdebug.printf("begins\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(MatchesShape(lines[0], kStamp + std::to_string(getpid()) + ": begins\n"))
      << lines[0];
}

TEST_F(DebugTest, UninstallsItselfWhenDestroyed) {
  {
    QXDebugConfig config;
    config.Install();
    EXPECT_EQ(QXDebugConfig::Current(), &config);
  }
  EXPECT_EQ(QXDebugConfig::Current(), nullptr);
}

TEST_F(DebugTest, AllocReportsTheRoomReserved) {
  QXDebugConfig config;
  // Alloc answers with the room left after the text, not the size asked for: 80 reserved less 10
  // appended leaves 70, enough for a request of 20. A request for 100 exceeds 70, so the buffer
  // has to grow.
  EXPECT_EQ(config.Alloc(80), 80);
  config.Buffer()->Append("0123456789");
  EXPECT_EQ(config.Alloc(20), 70);
  EXPECT_EQ(config.Alloc(100), 100);
}

TEST_F(DebugTest, TimeStampPrefixNamesTheProcess) {
  std::string pid = std::to_string(getpid());
  StrBuf stamp;
  // The stamp must replace what the buffer holds, here and again on the second call below.
  stamp.Append("old text");
  QXDebugConfig::TsPid2StrBuf(stamp);
  EXPECT_TRUE(MatchesShape(stamp.Text(), kStamp + pid + ": ")) << stamp.Text();

  QXTunable::SelectVariant(QXTunable::VariantServer);
  QXDebugConfig::TsPid2StrBuf(stamp);
  EXPECT_TRUE(MatchesShape(stamp.Text(), "Debug " + kStamp + pid + ": ")) << stamp.Text();
}

TEST_F(DebugTest, LinesAreStampedOnlyWhenTheTimeLevelIsOn) {
  std::string pid = std::to_string(getpid());
  QXDebugConfig config;
  config.Install();

  std::string plain = CaptureStdout([] { qxdebug.printf("plain %s\n", "line"); });
  EXPECT_EQ(plain, "plain line\n");

  qxtunable.Set("time=1");
  std::string stamped = CaptureStdout([] { qxdebug.printf("stamped\n"); });
  EXPECT_TRUE(MatchesShape(stamped, kStamp + pid + ": stamped\n")) << stamped;

  // The server's table has no "time" row, so its lines are never stamped.
  QXTunable::SelectVariant(QXTunable::VariantServer);
  qxtunable.Set("time=1");
  std::string server = CaptureStdout([] { qxdebug.printf("server\n"); });
  EXPECT_EQ(server, "server\n");
}

TEST_F(DebugTest, WithoutAConfigurationTextGoesStraightOut) {
  ASSERT_EQ(QXDebugConfig::Current(), nullptr);
  std::string out = CaptureStdout([] {
    qxdebug.printf("no newline");
    qxdebug.printf(" %d\n", 42);
  });
  EXPECT_EQ(out, "no newline 42\n");
}

TEST_F(DebugTest, NameAloneSetsZeroButSetLevelSetsEveryArea) {
  qxtunable.Set("rpc");
  EXPECT_EQ(qxtunable.Get(DT_RPC), 0);
  EXPECT_EQ(qxtunable.IsSet(DT_RPC), 1);
  EXPECT_EQ(qxtunable.Get(DT_NET), -1);

  // SetLevel writes 0 to each debug area yet marks only the named one as set. TUN_DB_ISALIVE is no
  // debug area and keeps its value.
  qxdebug.SetLevel("rpc");
  for (int i = 0; i < QXTunable::DebugAreaCount(); ++i) {
    EXPECT_EQ(QXTunable::list[i].value, 0) << QXTunable::list[i].name;
    EXPECT_EQ(QXTunable::list[i].isSet, i == DT_RPC) << QXTunable::list[i].name;
  }
  EXPECT_EQ(qxtunable.Get(TUN_DB_ISALIVE), 10000);

  qxdebug.SetLevel("net=4,map=2");
  EXPECT_EQ(qxdebug.Level(DT_NET), 4);
  EXPECT_EQ(qxdebug.Level(DT_MAP), 2);
  EXPECT_EQ(qxdebug.Level(DT_DB), 0);
}

TEST_F(DebugTest, ShowLevelsListsEveryRowWhenAsked) {
  StrBuf all;
  qxdebug.ShowLevels(1, all);
  int lines = 0;
  for (int i = 0; i < all.Length(); ++i) lines += all.Text()[i] == '\n';
  // One line per row of the table, so adding or removing a tunable changes this number.
  EXPECT_EQ(lines, 120);
  EXPECT_EQ(std::string(all.Text()).rfind("db: -1\ndiff: -1\n", 0), 0u);
  EXPECT_NE(std::string(all.Text()).find("\ndbopen.pagesize: 8192\n"), std::string::npos);
}

TEST_F(DebugTest, LinesGoToTheErrorLogWhenOneIsSet) {
  char name[] = "/tmp/qx-debuglog-XXXXXX";
  // mkdtemp writes the name it picks over the X's, so name has to be a writable array.
  ASSERT_NE(mkdtemp(name), nullptr);
  std::string path = std::string(name) + "/debug.log";
  {
    // The log comes first so that it outlives the configuration pointing to it; both are gone
    // before the file is read back.
    ErrorLog log;
    log.SetLog(path.c_str());
    QXDebugConfig config;
    config.SetErrorLog(&log);
    config.Install();
    std::string out = CaptureStdout([] { qxdebug.printf("to the log %d\n", 7); });
    EXPECT_EQ(out, "");
  }
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "to the log 7");
  std::filesystem::remove_all(name);
}

}  // namespace
