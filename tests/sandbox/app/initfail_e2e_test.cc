// An init that fails once it has started the local server: it stops what
// it started, says why, and leaves the root so that the same init can run
// again.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"
#include "tests/support/freeport.h"

namespace {

namespace fs = std::filesystem;

class FailedInit : public SandboxTest {
 protected:
  void TearDown() override {
    unsetenv("QX_FAIL_AT");
    SandboxTest::TearDown();
  }
};

TEST_F(FailedInit, OnAFullDiskStopsTheLocalServerNamesTheCauseAndCanRunAgain) {
  // Writes of the local server's journal fail as on a full disk: the
  // first (before any user is there to stop the server with) or a later
  // one (once the passwords are set), in a root made by init or in one
  // that held a file of the user's.
  const struct {
    const char* failAt;
    bool rootThere;
  } cases[] = {{"journal:1", false}, {"journal:12", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failAt);
    if (c.rootThere) WriteFile("ws/.qxsandbox/keep.txt", "mine\n");
    setenv("QX_FAIL_AT", c.failAt, 1);
    EXPECT_FALSE(InitSandbox());
    unsetenv("QX_FAIL_AT");
    EXPECT_NE(last.status, 0);
    EXPECT_TRUE(Contains(last.out + last.err, "No space left on device")) << last.out << last.err;
    // Stopped: its last processes end within moments.
    bool gone = false;
    for (int i = 0; i < 500 && !(gone = SandboxProcesses().empty()); ++i) usleep(20000);
    EXPECT_TRUE(gone);
    EXPECT_EQ(fs::exists(sbRoot), c.rootThere);
    if (c.rootThere) {
      EXPECT_EQ(ReadFile("ws/.qxsandbox/keep.txt"), "mine\n");
      EXPECT_FALSE(fs::exists(sbRoot + "/db.config"));
    }

    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    EXPECT_EQ(Sandboxed({"info"}).status, 0);
    const QxResult stopped = Sandbox({"stop", "-r", sbRoot});
    ASSERT_EQ(stopped.status, 0) << stopped.out << stopped.err;
    ASSERT_TRUE(WaitRefuses(brokerPort));
    const QxResult deleted = Sandbox({"delete", "-y", "-r", sbRoot});
    ASSERT_EQ(deleted.status, 0) << deleted.out << deleted.err;
  }
}

// The workspace folder (and the folders above it) that a failed init made
// for the sandbox go with it; a workspace that was there keeps what it held.
TEST_F(FailedInit, RemovesTheWorkspaceFoldersItMadeAndKeepsAWorkspaceThatWasThere) {
  const struct {
    const char* failAt;
    const char* workspace;
    const char* topMade;  // nullptr: the workspace was there, with a file
  } cases[] = {{"journal:1", "fresh/deeper/ws", "fresh"}, {"journal:12", "made-ws", "made-ws"},
               {"journal:12", "had/ws", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.failAt) + " " + c.workspace);
    const std::string workspace = Path(c.workspace);
    if (!c.topMade) WriteFile(std::string(c.workspace) + "/mine.txt", "mine\n");
    setenv("QX_FAIL_AT", c.failAt, 1);
    const QxResult r = Sandbox({"init", "-p", std::to_string(FreeLocalPort()), "-R", workspace, "-u", "alice", "-c",
                                "alice-ws", "-P", port, "-l", listPath},
                               "");
    unsetenv("QX_FAIL_AT");
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "No space left on device")) << r.out << r.err;
    bool gone = false;
    for (int i = 0; i < 500 && !(gone = SandboxProcesses().empty()); ++i) usleep(20000);
    EXPECT_TRUE(gone);
    if (c.topMade) {
      EXPECT_FALSE(fs::exists(Path(c.topMade))) << c.topMade;
    } else {
      EXPECT_EQ(ReadFile(std::string(c.workspace) + "/mine.txt"), "mine\n");
      std::vector<std::string> held;
      for (const auto& entry : fs::directory_iterator(workspace)) held.push_back(entry.path().filename().string());
      EXPECT_EQ(held, std::vector<std::string>{"mine.txt"});
    }
  }
}

// A disk full from the start: the local server cannot even begin, and the
// init names why, although the server's log went with the root.
TEST_F(FailedInit, OnADiskFullFromTheStartNamesTheCause) {
  fs::create_directories(Path("full"));
  TestMount disk(Path("full"), TestMount::SmallTmpfs);
  if (!disk.Mounted()) GTEST_SKIP() << "no right to mount";
  fs::create_directories(Path("full/ws"));
  ASSERT_TRUE(disk.Fill());
  const QxResult r = Sandbox({"init", "-p", std::to_string(FreeLocalPort()), "-R", Path("full/ws"), "-u", "alice",
                              "-c", "alice-ws", "-P", port});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "The local server did not start: No space left on device")) << r.out << r.err;
  EXPECT_FALSE(fs::exists(Path("full/ws/.qxsandbox")));
  bool gone = false;
  for (int i = 0; i < 500 && !(gone = SandboxProcesses().empty()); ++i) usleep(20000);
  EXPECT_TRUE(gone);
}

// The teardown stops a local server a failed init left by the port it was
// started on, beside the broker's; the other ports there may be another
// test's, whose servers anyone may stop.
TEST_F(FailedInit, TheTeardownLeavesAServerBesideTheBrokerThatIsNotTheSandboxs) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  int beside = 0;
  for (int n = brokerPort + 1; n <= brokerPort + 3 && !beside; ++n)
    if (n != localPort && !Answers(n) && freeport_detail::CanBind(n)) beside = n;
  ASSERT_NE(beside, 0) << "no free port beside the broker's";
  const pid_t other = StartIn({QXD_PROGRAM, "-r", Path("beside"), "-p", "127.0.0.1:" + std::to_string(beside),
                               "-L", Path("beside.log")},
                              "beside", "beside.out");
  ASSERT_GT(other, 0);
  ASSERT_TRUE(WaitAccepts(beside)) << ReadFile("beside.out");

  StopSandboxes();
  EXPECT_TRUE(Answers(beside)) << "the server beside the broker was stopped";
  EXPECT_FALSE(Answers(localPort));
  kill(-other, SIGTERM);
  WaitExit(other);
}

// Two inits of one root at once, as alike as two runs of one command line:
// one makes the sandbox, the other is refused without touching it (it
// neither deletes what the first made nor starts a server of its own; the
// broker port or the root is the first's), and the sandbox works.
TEST_F(FailedInit, TwoInitsOfOneRootAtOnceLeaveOneWorkingSandbox) {
  brokerPort = FreeLocalPort();
  const std::vector<std::string> words = {Program(), "init", "-p", std::to_string(brokerPort), "-R", ws, "-u",
                                          "alice", "-c", "alice-ws", "-P", port, "-l", listPath};
  const pid_t first = StartIn(words, "ws", "first.out");
  const pid_t second = StartIn(words, "ws", "second.out");
  const int statuses[] = {WaitExit(first, 180), WaitExit(second, 180)};
  const std::string said[] = {ReadFile("first.out"), ReadFile("second.out")};
  ASSERT_EQ((statuses[0] == 0) + (statuses[1] == 0), 1) << said[0] << "\n----\n" << said[1];
  const std::string& refused = said[statuses[0] == 0 ? 1 : 0];
  // The first to check the broker port holds it from then on.
  EXPECT_TRUE(Contains(refused, "is in use by another init") || Contains(refused, "already initialized") ||
              Contains(refused, "TCP listen on port localhost:" + std::to_string(brokerPort) +
                                    " failed: port is already in use."))
      << refused;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  const QxResult streams = ViaSandbox({"streams"});
  EXPECT_EQ(streams.status, 0) << streams.out << streams.err;
  EXPECT_TRUE(Contains(streams.out, "Stream //streams/local mainline none")) << streams.out << streams.err;
  WriteFile("ws/a.txt", "one\n");
  EXPECT_EQ(ViaSandbox({"add", "a.txt"}).status, 0);
  const QxResult submitted = ViaSandbox({"submit", "-d", "first"});
  EXPECT_EQ(submitted.status, 0) << submitted.out << submitted.err;
  // One local server runs over the root.
  EXPECT_EQ(OwnLocalServerPorts().size(), 1u);
}

}  // namespace
