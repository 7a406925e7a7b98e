// qxrun's own contract, against a running qxd: its exit status tells a
// failure from a warning, a file it is given that cannot be read stops it
// before anything is sent, and an answers file's CR LF line ends answer
// as LF ones do.

#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

class QxrunTest : public DepotTest {};

TEST_F(QxrunTest, WarningsAloneExitZeroAndFailuresOne) {
  WriteFile("ws/a.txt", "a\n");
  ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "a"}).status, 0);
  struct Case {
    std::vector<std::string> command;
    std::string err;
    int status;
  } cases[] = {
      {{"sync"}, "File(s) up-to-date.\n", 0},
      {{"files", "//depot/none"}, "//depot/none - no such file(s).\n", 0},
      {{"edit", "-c", "7", "a.txt"}, "Change 7 unknown.\n", 1},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.err, c.err) << c.command[0];
    EXPECT_EQ(r.status, c.status) << c.command[0] << ": " << r.err;
  }
}

TEST_F(QxrunTest, AGivenFileThatCannotBeReadStopsItWithStatusTwo) {
  // A folder opens, but holds no text to read.
  ASSERT_EQ(mkdir(Path("a-folder").c_str(), 0755), 0);
  for (const std::string& missing : {Path("no-such-file"), Path("a-folder")}) {
    for (const char* flag : {"-a", "-i", "-f"}) {
      std::vector<std::string> argv = {QXRUN_PROGRAM, "-p", port, "-u", "alice", "-c", "ws",
                                       flag,          missing, "counter", "runs", "1"};
      QxResult r = RunIn(argv, "ws");
      EXPECT_EQ(r.status, 2) << flag << " " << missing;
      EXPECT_EQ(r.err, "qxrun: cannot read " + missing + "\n") << flag;
      EXPECT_EQ(r.out, "") << flag;
    }
  }
  // Nothing reached the server.
  EXPECT_EQ(Qx({"counters"}).out.find("runs"), std::string::npos);
}

TEST_F(QxrunTest, AnAnswerEndingInCrLfIsTheAnswerWithoutTheCr) {
  ASSERT_EQ(Qx({"counters"}).status, 0);  // alice exists from her first command
  QxResult r = Qx({"passwd"}, As("alice", "Secret123\r\nSecret123\r\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  r = Qx({"login"}, As("alice", "Secret123\n"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
