// An init that fails once it has started the local server: it stops what
// it started, says why, and leaves the root so that the same init can run
// again.

#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"
#include "tests/support/faultlayer.h"
#include "tests/support/faultshared.h"
#include "tests/support/freeport.h"

namespace {

namespace fs = std::filesystem;

class FailedInit : public SandboxTest {
 protected:
  // An init of ws whose -D program kills it, by the pid it finds in
  // "init.pid": true once it ended killed.
  bool InitKilledBy(const std::string& program) {
    unlink(Path("init.pid").c_str());
    brokerPort = FreeLocalPort();
    const pid_t init = StartIn({Program(), "init", "-p", std::to_string(brokerPort), "-R", ws, "-u", "alice", "-c",
                                "alice-ws", "-P", port, "-l", listPath, "-D", program},
                               "ws", "init.out");
    if (init <= 0) return false;
    WriteFile("init.pid", std::to_string(init) + "\n");
    return WaitExit(init, 120) == -1;
  }
  void TearDown() override {
    unsetenv("QX_FAIL_AT");
    SandboxTest::TearDown();
  }
};

TEST_F(FailedInit, OnAFullDiskStopsTheLocalServerNamesTheCauseAndCanRunAgain) {
  QX_SKIP_WITHOUT_FAULT_LAYER();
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
  QX_SKIP_WITHOUT_FAULT_LAYER();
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

// A disk full from the start: init's record of the set-up, written before
// the local server starts, cannot be, and the init names why, starting
// nothing and leaving no root.
TEST_F(FailedInit, OnADiskFullFromTheStartNamesTheCause) {
  fs::create_directories(Path("full"));
  TestMount disk(Path("full"), TestMount::SmallTmpfs);
  if (!disk.Mounted()) GTEST_SKIP() << "no right to mount";
  fs::create_directories(Path("full/ws"));
  ASSERT_TRUE(disk.Fill());
  const QxResult r = Sandbox({"init", "-p", std::to_string(FreeLocalPort()), "-R", Path("full/ws"), "-u", "alice",
                              "-c", "alice-ws", "-P", port});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "The qxsandbox directory " + Path("full/ws/.qxsandbox") +
                                         " cannot be written: No space left on device."))
      << r.out << r.err;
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


// An init killed at any of its steps leaves what a delete finishes: its
// local server stopped, the root it made gone (a workspace that was there
// keeps its files), the list without it, and a new init of the same root
// and port works. Where it was killed before it made anything, the delete
// removes nothing and says so by its exit status. It is killed before its
// requests and at its own file calls; every one of a traced init with
// QX_SANDBOX_CUT_INIT_ALL set, else a spread of them.
TEST_F(FailedInit, AnInitKilledAtAnyStepIsRemovedByADelete) {
  if (SeamProgram().empty()) GTEST_SKIP() << "no seam program";
  WriteFile("ws/mine.txt", "mine\n");
  mkdir(Path("cuts").c_str(), 0700);
  brokerPort = FreeLocalPort();
  const std::vector<std::string> init = {SeamProgram(), "init", "-p", std::to_string(brokerPort), "-R", ws, "-u",
                                         "alice", "-c", "alice-ws", "-P", port, "-l", listPath};
  const std::vector<std::string> saved = environment;
  environment.push_back("QXSANDBOX_CUTS=" + Path("cuts"));
  // The trace: every request of a whole init, of the init's process.
  WriteFile("cuts/arm", "0 before 0 0 - 0 0\n");
  QxResult traced = RunIn(init, ".", 180);
  unlink(Path("cuts/arm").c_str());
  environment = saved;
  ASSERT_EQ(traced.status, 0) << traced.out << traced.err;
  int steps = 0;
  std::string initPid;
  std::istringstream lines(ReadFile("cuts/steps"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, step, pid;
    words >> kind >> step >> pid;
    if (kind != "R") continue;
    if (initPid.empty()) initPid = pid;
    if (pid == initPid) steps = atoi(step.c_str());
  }
  ASSERT_GT(steps, 3) << ReadFile("cuts/steps");
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  QxResult r = Sandbox({"delete", "-y", "-r", sbRoot, "-l", listPath});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::set<int> chosen;
  if (getenv("QX_SANDBOX_CUT_INIT_ALL")) {
    for (int k = 1; k <= steps; ++k) chosen.insert(k);
  } else {
    for (int k : {1, 2, 3, steps / 4, steps / 2, 3 * steps / 4, steps - 1, steps})
      if (k >= 1) chosen.insert(k);
  }
  int rootsLeft = 0;
  // After each cut: the delete removes what the init left, or says by its
  // exit status that nothing was there.
  auto deleted = [&] {
    // Cut between its mkdir and its record: an empty folder, which the
    // next init takes as it is, and nothing for a delete to remove.
    const bool empty = fs::exists(sbRoot) && fs::is_empty(sbRoot);
    const bool made = fs::exists(sbRoot) && !empty;
    rootsLeft += made;
    r = Sandbox({"delete", "-y", "-r", sbRoot, "-l", listPath});
    if (empty) {
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(fs::is_empty(sbRoot));
      fs::remove(sbRoot);
    } else if (made) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      // Cut before a byte of its record: the folder, which may have been
      // there, stays empty.
      EXPECT_TRUE(!fs::exists(sbRoot) || fs::is_empty(sbRoot)) << r.out << r.err;
      if (fs::exists(sbRoot)) fs::remove(sbRoot);
    } else {
      EXPECT_NE(r.status, 0) << r.out << r.err;
    }
    EXPECT_EQ(ReadFile("ws/mine.txt"), "mine\n");
    EXPECT_EQ(Sandbox({"list", "-a", "-l", listPath}).out, "");
    EXPECT_TRUE(WaitRefuses(brokerPort));
    bool gone = false;
    for (int i = 0; i < 1500 && !(gone = SandboxProcesses().empty()); ++i) usleep(20000);
    EXPECT_TRUE(gone) << "a process of the cut init is left";
  };
  for (int k : chosen) {
    SCOPED_TRACE("killed before request " + std::to_string(k) + " of " + std::to_string(steps));
    QxResult cut;
    std::thread run;
    const pid_t stopped = RunStoppedAt(std::to_string(k) + " before 0 0 - 0 0\n", init, &run, &cut);
    if (stopped > 0) kill(stopped, SIGKILL);
    run.join();
    ASSERT_GT(stopped, 0) << cut.out << cut.err;
    deleted();
    if (HasFailure()) break;
  }
  std::cout << "init of " << steps << " requests killed at " << chosen.size() << " of them, " << rootsLeft
            << " leaving a root" << std::endl;
  // Most cuts fall after the root is made: a sweep that never met one
  // would prove nothing.
  EXPECT_GE(rootsLeft, static_cast<int>(chosen.size()) - 3);

  // Then at init's own file calls (its record, the list, its secrets), by
  // kind: the k-th call of an op on a file, as a trace of a whole init
  // made them, each killing init there.
  // (Only builds with the fault layer have these.)
  auto fileCutsSweep = [&] {
    const std::string shared = Path("cuts/calls");
    ASSERT_TRUE(MakeSharedFaultFile(shared));
    // The trace: each call logged, none cut.
    const long long logEach = 0;
    ASSERT_TRUE(PutSharedFaultWords(shared, kIoSharedNamed, &logEach, 1));
    environment.push_back("QXSANDBOX_IO_FAULT=1");
    environment.push_back("QX_IO_FAULT=0:KILL");
    environment.push_back("QX_IO_FAULT_SHARED=" + shared);
    environment.push_back("QX_IO_FAULT_LOG=" + Path("cuts/calls.log"));
    traced = RunIn(init, ".", 180);
    ASSERT_EQ(traced.status, 0) << traced.out << traced.err;
    ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
    ASSERT_TRUE(WaitRefuses(brokerPort));
    r = Sandbox({"delete", "-y", "-r", sbRoot, "-l", listPath});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The init's process is the one that makes the record.
    std::vector<std::pair<std::string, long long>> calls;
    std::map<std::string, long long> seen;
    std::string ownPid;
    std::istringstream log(ReadFile("cuts/calls.log"));
    for (std::string line; std::getline(log, line);) {
      std::istringstream words(line);
      std::string pid, n, op, name;
      words >> pid >> n >> op >> name;
      const std::string base = name.substr(name.rfind('/') + 1);
      if (ownPid.empty() && op == "create" && base == "qxsandbox.init.lock") ownPid = pid;
      if (pid != ownPid || ownPid.empty()) continue;
      const std::string kind = FaultCallKind(op, base);
      calls.emplace_back(kind, ++seen[kind]);
    }
    ASSERT_GT(calls.size(), 5u) << ReadFile("cuts/calls.log");
    std::vector<std::pair<std::string, long long>> picked;
    if (getenv("QX_SANDBOX_CUT_INIT_ALL")) {
      picked = calls;
    } else {
      // The first call of each kind, and the last one of the record's
      // (its pid line, after the local server started); a kill at a sync or
      // a chmod leaves what one at the call after it leaves.
      for (const auto& call : calls) {
        const bool alike = call.first.rfind("sync ", 0) == 0 || call.first.rfind("chmod ", 0) == 0;
        if ((call.second == 1 && !alike) ||
            (call.first == "write qxsandbox.init.lock" && call.second == seen[call.first]))
          picked.push_back(call);
      }
    }
    int fileCuts = 0;
    for (const auto& [kind, nth] : picked) {
      SCOPED_TRACE("killed at " + kind + " #" + std::to_string(nth));
      ASSERT_TRUE(MakeSharedFaultFile(shared));
      ASSERT_TRUE(NameSharedFaultKind(shared, kind, nth, 0));
      const QxResult cut = RunIn(init, ".", 180);
      EXPECT_GE(SharedFaultWord(shared, kIoSharedKindSeen), nth)
          << "the cut at " << kind << " #" << nth << " did not land\n" << cut.out << cut.err;
      EXPECT_NE(cut.status, 0) << cut.out << cut.err;
      deleted();
      ++fileCuts;
      if (HasFailure()) break;
    }
    environment = saved;
    std::cout << "init of " << calls.size() << " file calls of its own killed at " << fileCuts << " of them"
              << std::endl;
  };
  if (IoFaultBuiltIn()) fileCutsSweep();
  environment = saved;
  // The same init at the same port makes the sandbox again.
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  EXPECT_EQ(ViaSandbox({"info"}).status, 0);
}


// Whether a process still runs over the root (its command line names it
// after -r); a zombie's names nothing.
bool RunsOver(pid_t pid, const std::string& root) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> words;
  for (std::string w; std::getline(in, w, '\0');) words.push_back(w);
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "-r" && words[i + 1] == root) return true;
  return false;
}

// An init killed while the local server it launched has not listened yet
// (here a -D program that is a script, still waiting before it runs the
// server): the delete ends that very process, by the pid the set-up
// record names, before it removes the root; no program's name finds it.
TEST_F(FailedInit, ADeleteEndsTheLocalServerACutInitLaunchedByItsPid) {
  const std::string real = BinDir() + "/qxsandbox-qxd";
  const std::string lock = sbRoot + "/qxsandbox.init.lock";
  WriteFile("ws/mine.txt", "mine\n");
  WriteFile("hold/qxd", "#!/bin/bash\n"
                        "if [ \"$1\" = -p ]; then\n"
                        "  echo $$ > '" + Path("hold/qxd.pid") + "'\n"
                        "  until grep -q '^pid ' '" + lock + "' 2>/dev/null && [ -s '" + Path("init.pid") +
                        "' ]; do sleep 0.05; done\n"
                        "  kill -KILL \"$(cat '" + Path("init.pid") + "')\"\n"
                        "  until [ -e '" + Path("hold/go") + "' ]; do sleep 0.05; done\n"
                        "fi\n"
                        "exec '" + real + "' \"$@\"\n");
  chmod(Path("hold/qxd").c_str(), 0755);
  EXPECT_TRUE(InitKilledBy(Path("hold/qxd"))) << "not killed: " << ReadFile("init.out");
  const pid_t server = atoi(ReadFile("hold/qxd.pid").c_str());
  ASSERT_GT(server, 0) << ReadFile("init.out");
  ASSERT_TRUE(RunsOver(server, sbRoot));
  const std::string record = ReadFile("ws/.qxsandbox/qxsandbox.init.lock");
  EXPECT_TRUE(Contains(record, "\nend\npid " + std::to_string(server) + "\n")) << record;

  const QxResult r = Sandbox({"delete", "-y", "-r", sbRoot, "-l", listPath});
  const bool left = RunsOver(server, sbRoot);
  WriteFile("hold/go", "");
  // Known by its pid as the holder of the port, it is not asked over the
  // port, where it would never answer.
  EXPECT_TRUE(Contains(r.out + r.err, "The local server the cut-short set-up started, process " +
                                          std::to_string(server) + ", holds its port"))
      << r.out << r.err;
  if (left) kill(server, SIGKILL);
  EXPECT_FALSE(left) << "the cut init's local server still runs\n" << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(sbRoot)) << r.out << r.err;
  EXPECT_EQ(ReadFile("ws/mine.txt"), "mine\n");
  EXPECT_EQ(Sandbox({"list", "-a", "-l", listPath}).out, "");
}

// A cut init's folder copied or moved away (and a new sandbox made where
// it was): its record names the root it was made in, not the folder a
// delete is given. The delete names that and touches nothing of either:
// the folder given keeps its files, the root the record names (the cut
// one, or the new sandbox there) keeps its own and its server.
TEST_F(FailedInit, ADeleteOfACutInitsFolderCopiedOrMovedTouchesNeitherFolder) {
  const std::string real = BinDir() + "/qxsandbox-qxd";
  const std::string lock = sbRoot + "/qxsandbox.init.lock";
  // The init is killed once its record names the local server, which runs.
  WriteFile("kill/qxd", "#!/bin/bash\n"
                        "if [ \"$1\" = -p ]; then\n"
                        "  until grep -q '^pid ' '" + lock + "' 2>/dev/null && [ -s '" + Path("init.pid") +
                        "' ]; do sleep 0.05; done\n"
                        "  kill -KILL \"$(cat '" + Path("init.pid") + "')\"\n"
                        "fi\n"
                        "exec '" + real + "' \"$@\"\n");
  chmod(Path("kill/qxd").c_str(), 0755);
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved, a sandbox made in its place" : "copied");
    EXPECT_TRUE(InitKilledBy(Path("kill/qxd"))) << "not killed: " << ReadFile("init.out");
    ASSERT_TRUE(Contains(ReadFile("ws/.qxsandbox/qxsandbox.init.lock"), "\nend\npid "));
    const std::string other = Path(moved ? "old/.qxsandbox" : "copy/.qxsandbox");
    fs::create_directories(fs::path(other).parent_path());
    if (moved) {
      fs::rename(sbRoot, other);
      ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    } else {
      // The cut init's server still writes in its root (a file made and
      // renamed under the copy fails it): held still while it is copied,
      // as a folder at rest would be.
      const std::string held = ReadFile("ws/.qxsandbox/qxsandbox.init.lock");
      const pid_t running = atoi(held.substr(held.rfind("pid ") + 4).c_str());
      ASSERT_GT(running, 0) << held;
      // The server and its connections, each stopped before the copy.
      std::vector<pid_t> still = {running};
      for (const auto& entry : fs::directory_iterator("/proc")) {
        const pid_t pid = atoi(entry.path().filename().c_str());
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (pid <= 0 || !std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == running) still.push_back(pid);
      }
      const auto stoppedAll = [&] {
        for (pid_t pid : still) {
          std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
          std::string line;
          if (std::getline(stat, line) && line.rfind(')') != std::string::npos &&
              line.compare(line.rfind(')') + 2, 1, "T") != 0 && line.compare(line.rfind(')') + 2, 1, "Z") != 0)
            return false;
        }
        return true;
      };
      for (pid_t pid : still) kill(pid, SIGSTOP);
      for (int i = 0; i < 60000 && !stoppedAll(); ++i) usleep(1000);
      const bool quiet = stoppedAll();
      const int copied = quiet ? system(("cp -a '" + sbRoot + "' '" + other + "'").c_str()) : -1;
      for (pid_t pid : still) kill(pid, SIGCONT);
      ASSERT_TRUE(quiet) << "the cut init's server did not stop for the copy";
      ASSERT_EQ(copied, 0);
    }
    // No server runs over the folder given: what it holds is fixed.
    std::vector<std::string> otherFiles;
    ListFiles(other, &otherFiles);
    const std::string record = ReadFile(fs::path(other).parent_path().filename().string() +
                                        "/.qxsandbox/qxsandbox.init.lock");
    const pid_t server = atoi(record.substr(record.rfind("pid ") + 4).c_str());
    ASSERT_GT(server, 0) << record;

    const QxResult r = Sandbox({"delete", "-y", "-r", other, "-l", listPath});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "The set-up record " + other + "/qxsandbox.init.lock names another folder, " +
                                            sbRoot + ", as its root"))
        << r.out << r.err;
    std::vector<std::string> otherAfter;
    ListFiles(other, &otherAfter);
    EXPECT_EQ(otherAfter, otherFiles);
    EXPECT_TRUE(fs::exists(sbRoot + "/db.config"));
    if (!moved) {
      // The cut init's server and record are left at the root named.
      EXPECT_TRUE(RunsOver(server, sbRoot));
      EXPECT_TRUE(fs::exists(lock));
    }
    if (moved) {
      const QxResult info = ViaSandbox({"info"});
      EXPECT_TRUE(Contains(info.out, "Server root: " + sbRoot)) << info.out << info.err;
    }
    // What is at the root the record names (the cut one, or the new
    // sandbox) is removed as ever.
    const QxResult own = Sandbox({"delete", "-y", "-r", sbRoot, "-l", listPath});
    EXPECT_EQ(own.status, 0) << own.out << own.err;
    EXPECT_FALSE(fs::exists(sbRoot)) << own.out << own.err;
    if (moved) {
      // The cut init's server went along with its folder.
      if (RunsOver(server, sbRoot) && kill(server, SIGTERM) == 0)
        for (int i = 0; i < 1500 && RunsOver(server, sbRoot); ++i) usleep(20000);
    }
    fs::remove_all(fs::path(other).parent_path());
    if (HasFailure()) break;
  }
}

// The local server's port is held from init's choice of it (start's
// launch) until the local server listens on it: a server of another root
// that tries to take it in between (here started by the local server
// program's wrapper just before the real one runs) finds it taken, and
// init and start make and serve the sandbox on it as ever. A program that
// holds the port before start launches the server is named at once.
TEST_F(FailedInit, TheLocalServersPortIsHeldUntilTheLocalServerListensThere) {
  const struct {
    const char* command;
  } cases[] = {{"init"}, {"start"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string rel = std::string("wrap-") + c.command + "/qxsandbox-qxd";
    const std::string taker = WriteLocalServerTaker(rel);
    if (std::string(c.command) == "init") {
      ASSERT_TRUE(InitSandbox({"-D", taker})) << last.out << last.err;
    } else {
      ASSERT_TRUE(InitSandbox()) << last.out << last.err;
      ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
      ASSERT_TRUE(WaitRefuses(brokerPort));
      ASSERT_TRUE(WaitRefuses(localPort));
      last = Sandbox({"start", "-r", sbRoot, "-D", taker, "-l", listPath});
      ASSERT_EQ(last.status, 0) << last.out << last.err;
      ASSERT_TRUE(WaitAccepts(brokerPort));
    }
    const pid_t other = atoi(ReadFile(rel + ".pid").c_str());
    EXPECT_GT(other, 0) << "the wrapper did not try to take the port";
    // The sandbox's own server answers there, with the sandbox's users.
    const QxResult users = ViaSandbox({"users"});
    EXPECT_EQ(users.status, 0) << users.out << users.err;
    EXPECT_TRUE(Contains(users.out, "alice")) << users.out << users.err;
    EXPECT_EQ(OwnLocalServerPorts(), std::vector<int>{localPort});
    StopSandboxes();
    ASSERT_EQ(Sandbox({"delete", "-y", "-r", sbRoot, "-l", listPath}).status, 0);
    if (other > 0) kill(other, SIGKILL);
  }
}

// A local server that takes the port handed to it and never answers (a
// -D program that holds it and serves nothing) is waited for once: the
// wait ends at its limit and says so, naming no other program, and the
// launched process is ended without a second ask over the port, for
// init and for start alike.
TEST_F(FailedInit, ALocalServerThatHoldsItsPortAndNeverAnswersIsWaitedForOnce) {
  const std::string real = BinDir() + "/qxsandbox-qxd";
  const std::string held = Path("mute/qxd");
  // Its loop's sleeps leave the port to it alone.
  WriteFile("mute/qxd", "#!/bin/bash\n"
                        "if [ \"$1\" = -p ]; then\n"
                        "  echo $$ > '" + Path("mute/qxd.pid") + "'\n"
                        "  while :; do sleep 1 3>&-; done\n"
                        "fi\n"
                        "exec '" + real + "' \"$@\"\n");
  chmod(held.c_str(), 0755);
  for (const std::string command : {"init", "start"}) {
    SCOPED_TRACE(command);
    unlink(Path("mute/qxd.pid").c_str());
    QxResult r;
    if (command == "init") {
      EXPECT_FALSE(InitSandbox({"-D", held})) << last.out << last.err;
      r = last;
    } else {
      ASSERT_TRUE(InitSandbox()) << last.out << last.err;
      ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
      ASSERT_TRUE(WaitRefuses(brokerPort));
      ASSERT_TRUE(WaitRefuses(localPort));
      r = Sandbox({"start", "-r", sbRoot, "-D", held, "-l", listPath});
      EXPECT_NE(r.status, 0) << r.out << r.err;
    }
    EXPECT_TRUE(Contains(r.out + r.err, "Timed out waiting for qxd.")) << r.out << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "Another program")) << r.out << r.err;
    const pid_t mute = atoi(ReadFile("mute/qxd.pid").c_str());
    ASSERT_GT(mute, 0) << "the local server program never ran";
    const bool left = RunsOver(mute, sbRoot);
    if (left) kill(mute, SIGKILL);
    EXPECT_FALSE(left) << "the local server the command started still runs";
    if (command == "start") {
      EXPECT_FALSE(Answers(localPort));
      ASSERT_EQ(Sandbox({"delete", "-y", "-r", sbRoot, "-l", listPath}).status, 0);
    }
  }
}

TEST_F(FailedInit, AStartWhoseLocalPortAnotherProgramHoldsSaysSoAtOnce) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitRefuses(localPort));
  // A fresh port for the local server (the stopped one's connections may
  // wait out their end on its old one), bound there without being shared
  // and not listening: nothing answers there, yet no server can listen.
  localPort = FreeLocalPort();
  ASSERT_EQ(RunIn({BinDir() + "/qxsandbox-qxd", "-r", sbRoot, "-c",
                   "set QXSANDQXD#QXPORT=localhost:" + std::to_string(localPort)},
                  "")
                .status,
            0);
  ASSERT_EQ(LocalPortOfRoot(sbRoot), localPort);
  const int held = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(held, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(localPort));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << strerror(errno);
  const QxResult r = Sandbox({"start", "-r", sbRoot, "-l", listPath});
  close(held);
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "The local server's port localhost:" + std::to_string(localPort) +
                                          " is in use by another program; the local server was not started. "
                                          "Stop that program, then start the sandbox again."))
      << r.out << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, "Timed out")) << r.out << r.err;
  EXPECT_FALSE(Answers(brokerPort));
  const QxResult again = Sandbox({"start", "-r", sbRoot, "-l", listPath});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  EXPECT_EQ(ViaSandbox({"info"}).status, 0);
}

}  // namespace
