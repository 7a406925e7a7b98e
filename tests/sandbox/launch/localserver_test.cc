#include "sandbox/launch/localserver.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "gtest/gtest.h"
#include "sandbox/conn/connection.h"
#include "sandbox/file.h"
#include "sandbox/launch/launchargs.h"
#include "sandbox/launch/localconfig.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "tests/sandbox/launch/launchtest.h"
#include "tests/support/freeport.h"
#include "tests/support/scratch_dir.h"

namespace QXD = Launch::QXDControl;

namespace {

std::string VersionScript(const std::string& dir, const std::string& name, const std::string& out) {
  return WriteScript(dir + "/" + name, "printf '%s' '" + out + "'");
}

void CheckMinimum(const std::string& path, Error* e) {
  QXD::CheckVersion(path, QXD::MinYear, QXD::MinRelease, QXD::MinChange, e);
}

TEST(QXDControl, VersionGate) {
  ScratchDir dir;
  const std::string tooOld = "qxd version not 2012.1/486203 or later: ";
  struct Case {
    const char* output;  // what "-V" prints
    const char* line;    // the version line taken from it
    bool notFound;       // "qxsandbox-qxd not found."
    bool old;
  } cases[] = {
      {"Vostrell\nRev. QXD/LINUX/2012.1/486203 (2012/07/02).\n",
       "Rev. QXD/LINUX/2012.1/486203 (2012/07/02).", false, false},
      {"Rev. QXD/LINUX/2012.1/486202 (2012/07/02).\n", "Rev. QXD/LINUX/2012.1/486202 (2012/07/02).",
       false, true},
      {"Rev. QXD/LINUX/2012.2/1 (2012/07/02).", "Rev. QXD/LINUX/2012.2/1 (2012/07/02).", false, false},
      {"Rev. QXD/LINUX/2013.0/0 (2013/01/02).\n", "Rev. QXD/LINUX/2013.0/0 (2013/01/02).", false, false},
      {"Rev. QXD/LINUX/2011.9/999999 (2011/01/02).\n", "Rev. QXD/LINUX/2011.9/999999 (2011/01/02).",
       false, true},
      {"Rev. QXD/LINUX/2012.1/49x (2012/07/02).\n", "Rev. QXD/LINUX/2012.1/49x (2012/07/02).", false,
       true},
      {"Rev. QXDX/LINUX/2013.1/1 (2013/01/02).\n", "Rev. QXDX/LINUX/2013.1/1 (2013/01/02).", true,
       false},
      {"Vostrell - no version here\n", "", true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = VersionScript(dir.path(), "v" + std::to_string(n++), c.output);
    EXPECT_EQ(QXD::Version(path), c.line) << c.output;
    EXPECT_EQ(QXD::IsServerExecutable(path), *c.line != 0) << c.output;
    Error e;
    CheckMinimum(path, &e);
    std::string text = e.Test() ? ErrText(e) : "";
    if (c.notFound)
      EXPECT_EQ(text, "qxsandbox-qxd not found.") << c.output;
    else if (c.old)
      EXPECT_EQ(text, tooOld + path + "\n" + c.line) << c.output;
    else
      EXPECT_EQ(text, "") << c.output;
  }
  Error none;
  CheckMinimum("", &none);
  EXPECT_EQ(ErrText(none), "qxsandbox-qxd not found.");
  Error built;
  CheckMinimum(QXD_PROGRAM, &built);
  EXPECT_FALSE(built.Test()) << ErrText(built);
  EXPECT_EQ(QXD::Version("/nonexistent/qxsandbox-qxd"), "");
}

// Finding the program and checking its version read one "-V": the
// program runs once for both, and again once its file is replaced.
TEST(QXDControl, TheVersionIsReadOncePerFile) {
  ScratchDir dir;
  const std::string runs = dir.path() + "/runs";
  auto server = [&](const std::string& change) {
    const std::string path = dir.path() + "/qxsandbox-qxd";
    const std::string next = path + ".next";
    WriteScript(next, "echo run >> '" + runs + "'\nprintf 'Rev. QXD/LINUX/2012.1/" + change +
                          " (2012/07/02).\\n'");
    EXPECT_EQ(rename(next.c_str(), path.c_str()), 0);
    return path;
  };
  auto runCount = [&] {
    std::ifstream in(runs);
    return std::string(std::istreambuf_iterator<char>(in), {}).size() / 4;
  };
  const std::string path = server("486203");
  EXPECT_EQ(QXD::FindExecutable(path, ""), path);
  Error e;
  CheckMinimum(path, &e);
  EXPECT_FALSE(e.Test()) << ErrText(e);
  EXPECT_EQ(QXD::Version(path), "Rev. QXD/LINUX/2012.1/486203 (2012/07/02).");
  EXPECT_EQ(runCount(), 1u);

  server("486202");
  Error old;
  CheckMinimum(path, &old);
  EXPECT_NE(ErrText(old).find("Rev. QXD/LINUX/2012.1/486202"), std::string::npos) << ErrText(old);
  EXPECT_EQ(runCount(), 2u);
  // A program that is gone answers nothing, whatever it said before.
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(QXD::Version(path), "");
}

// The answer is kept in the environment, so that the processes started
// later (the local server's trigger runs, each a broker of its own) take it
// without running the program, for the same file only.
TEST(QXDControl, ProcessesStartedLaterTakeTheVersionFromTheEnvironment) {
  ScratchDir dir;
  EnvGuard env({"QXSANDQXDVERSION"});
  const std::string runs = dir.path() + "/runs";
  auto server = [&](const std::string& name, const std::string& change) {
    return WriteScript(dir.path() + "/" + name, "echo run >> '" + runs +
                                                    "'\nprintf 'Rev. QXD/LINUX/2012.1/" + change +
                                                    " (2012/07/02).\\n'");
  };
  auto runCount = [&] { return ReadAll(runs).size() / 4; };
  const std::string line = "Rev. QXD/LINUX/2012.1/486203 (2012/07/02).";
  const std::string a = server("a", "486203");
  EXPECT_EQ(QXD::Version(a), line);
  EXPECT_EQ(runCount(), 1u);
  const char* kept = getenv("QXSANDQXDVERSION");
  ASSERT_NE(kept, nullptr);
  const std::string inherited = kept;

  // A child process reads it where a program started from here would.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    const std::string got = QXD::Version(a);
    ssize_t n = write(fds[1], got.data(), got.size());
    _exit(n == static_cast<ssize_t>(got.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(got, line);
  EXPECT_EQ(runCount(), 1u);

  // Without it the program runs again; with it back it does not.
  unsetenv("QXSANDQXDVERSION");
  EXPECT_EQ(QXD::Version(a), line);
  EXPECT_EQ(runCount(), 2u);
  setenv("QXSANDQXDVERSION", inherited.c_str(), 1);
  EXPECT_EQ(QXD::Version(a), line);
  EXPECT_EQ(runCount(), 2u);

  // Another file, or the same path with other contents, runs its program
  // whatever the environment says.
  const std::string b = server("b", "486204");
  setenv("QXSANDQXDVERSION", inherited.c_str(), 1);
  EXPECT_EQ(QXD::Version(b), "Rev. QXD/LINUX/2012.1/486204 (2012/07/02).");
  EXPECT_EQ(runCount(), 3u);
  setenv("QXSANDQXDVERSION", inherited.c_str(), 1);
  const std::string next = server("a.next", "486202");
  ASSERT_EQ(rename(next.c_str(), a.c_str()), 0);
  EXPECT_EQ(QXD::Version(a), "Rev. QXD/LINUX/2012.1/486202 (2012/07/02).");
  EXPECT_EQ(runCount(), 4u);
}

TEST(QXDControl, FindExecutableTriesOnePlaceOnly) {
  ScratchDir dir;
  EnvGuard env({"PATH"});
  const std::string withServer = dir.path() + "/with";
  const std::string server = LinkServer(withServer);
  ASSERT_FALSE(server.empty());
  const std::string broker = withServer + "/qxsandbox";
  const std::string odd = dir.path() + "/odd";
  mkdir(odd.c_str(), 0700);
  const std::string notServer = WriteScript(odd + "/qxsandbox-qxd", "echo hello");
  const std::string empty = dir.path() + "/empty";
  mkdir(empty.c_str(), 0700);
  struct Case {
    std::string explicitPath, brokerPath, path, expect;
  } cases[] = {
      // -D that is no server: nothing else is tried.
      {notServer, broker, withServer, ""},
      {server, odd + "/qxsandbox", "", server},
      // Beside the broker; a file there that is no server ends the search.
      {"", broker, "", server},
      {"", odd + "/qxsandbox", withServer, ""},
      // Nothing beside the broker, or no broker path: the search path.
      {"", empty + "/qxsandbox", withServer + ":/usr/bin:/bin", "qxsandbox-qxd"},
      {"", "", withServer + ":/usr/bin:/bin", "qxsandbox-qxd"},
      {"", empty + "/qxsandbox", empty + ":/usr/bin:/bin", ""},
  };
  for (const Case& c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(QXD::FindExecutable(c.explicitPath, c.brokerPath), c.expect)
        << c.explicitPath << " | " << c.brokerPath << " | " << c.path;
  }
  // The broker's own program is what the process runs, not argument zero.
  Launch::LaunchArgs args;
  args.argv = {"qxsandbox"};
  args.qxdPath = server;
  EXPECT_EQ(QXD::FindExecutable(args), server);
  EXPECT_EQ(QXD::OwnExecutable().substr(0, 1), "/");
  EXPECT_NE(QXD::OwnExecutable().find("sandbox_launch_tests"), std::string::npos);
}

// What a local server that did not come up left in its log names the
// cause; without it, a root that takes a write tells nothing.
TEST(QXDControl, TheCauseOfAFailedStartIsTheLogsLastError) {
  const struct {
    const char* log;
    const char* cause;
  } cases[] = {
      {"Vostrell server starting.\nVostrell server error:\n\tDatabase open error on db.counters!\n"
       "\twrite: : No space left on device\n",
       "Database open error on db.counters! write: : No space left on device"},
      {"Vostrell server error:\n\tfirst\nVostrell server error:\n\tlast\n", "last"},
      {"Vostrell server starting.\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::ofstream(dir.path() + "/qxd.log") << c.log;
    EXPECT_EQ(QXD::StartFailureCause(dir.path()), c.cause) << c.log;
    EXPECT_FALSE(API::File::Exists(dir.path() + "/qxd.start.probe"));
  }
}

TEST(QXDControl, CommandLines) {
  Launch::QXDLaunchArgs a;
  a.m_qxdpath = "/bin/qxsandbox-qxd";
  a.m_sandQXPort = "localhost:20001";
  a.m_sandQXRoot = "/sb/R";
  a.m_vDebugMode = {"server=1", ""};
  a.m_singleThreaded = true;
  a.m_daemon = true;
  a.m_debugLogPath = "/tmp/debug.log";
  using V = std::vector<std::string>;
  EXPECT_EQ(QXD::RunCommandLine(a), (V{"/bin/qxsandbox-qxd", "-p", "localhost:20001", "-r", "/sb/R",
                                       "-v", "server=1", "-L", "qxd.log"}));
  EXPECT_FALSE(a.m_singleThreaded);
  EXPECT_FALSE(a.m_daemon);
  EXPECT_EQ(QXD::UpgradeCommandLine(a), (V{"/bin/qxsandbox-qxd", "-xu", "-r", "/sb/R", "-L", "qxd.log"}));
  EXPECT_EQ(QXD::ConvertUnicodeCommandLine(a),
            (V{"/bin/qxsandbox-qxd", "-xi", "-r", "/sb/R", "-L", "qxd.log"}));
  Launch::QXDLaunchArgs b;
  b.m_qxdpath = "qxsandbox-qxd";
  b.m_inet = b.m_quiet = true;
  b.m_caseSens = "1";
  EXPECT_EQ(QXD::RunCommandLine(b), (V{"qxsandbox-qxd", "-i", "-q", "-C", "1", "-L", "qxd.log"}));
  std::ostringstream dump;
  dump << a;
  EXPECT_NE(dump.str().find("m_vDebugMode     : server=1, \n"), std::string::npos) << dump.str();
  EXPECT_NE(dump.str().find("m_daemon         : 0\n"), std::string::npos) << dump.str();
}

// Servers started for a root: their command line names it.
std::vector<pid_t> ServersOf(const std::string& root) {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  while (dirent* d = proc ? readdir(proc) : nullptr) {
    pid_t pid = atoi(d->d_name);
    if (pid <= 0) continue;
    // A process may end while it is read; the stream library throws then.
    std::string cmd;
    try {
      cmd = ReadAll("/proc/" + std::string(d->d_name) + "/cmdline");
    } catch (const std::ios_base::failure&) {
      continue;
    }
    for (char& c : cmd) c = c ? c : ' ';
    if (cmd.find(" -r " + root + " ") != std::string::npos) pids.push_back(pid);
  }
  if (proc) closedir(proc);
  return pids;
}

// Whether the process has ended (gone, or a zombie its parent has not yet
// reaped).
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name = text.rfind(')');
  if (name == std::string::npos || name + 2 >= text.size()) return true;
  return text[name + 2] == 'Z' || text[name + 2] == 'X';
}

// A root and a port for a server that the test starts with Run; whatever
// still runs for the root at the end is stopped, by "admin stop" or else
// by a signal.
class LocalServerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path() + "/R";
    mkdir(root.c_str(), 0700);
    number = FreeLocalPort();
    port = "localhost:" + std::to_string(number);
    args.m_qxdpath = LinkServer(dir.path() + "/bin");
    args.m_sandQXPort = port;
    args.m_sandQXRoot = root;
  }
  void TearDown() override {
    try {
      // Only while a server of the root runs: the port may be another
      // test's by now.
      if (!ServersOf(root).empty() && LocalPortAccepts(number)) QXD::Stop(port, false, nullptr);
    } catch (...) {
    }
    for (int i = 0; i < 500 && !ServersOf(root).empty(); ++i) usleep(10000);
    for (pid_t pid : ServersOf(root)) kill(pid, SIGKILL);
  }
  // Runs the server; a port taken meanwhile by another process is given
  // up for another one. False when it did not come up within 30 s.
  bool Start() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      QXD::Run(args, "localhost:4321", false);
      for (int i = 0; i < 3000; ++i) {
        if (LocalPortAccepts(number) && !ServersOf(root).empty()) return true;
        if (i > 100 && ServersOf(root).empty()) break;
        usleep(10000);
      }
      for (pid_t pid : ServersOf(root)) kill(pid, SIGKILL);
      number = FreeLocalPort();
      port = "localhost:" + std::to_string(number);
      args.m_sandQXPort = port;
    }
    return false;
  }
  bool GoneWithin10s() {
    for (int i = 0; i < 1000; ++i) {
      if (!LocalPortAccepts(number) && ServersOf(root).empty()) return true;
      usleep(10000);
    }
    return false;
  }
  API::PDict Info() {
    Conn::PConnection c = Conn::Connection::Create(Conn::Connection::FromArgs("sand").Port(port));
    c->Run(1, "info");
    return c->Tagged();
  }

  ScratchDir dir;
  std::string root;
  int number = 0;
  std::string port;
  Launch::QXDLaunchArgs args;
};

TEST_F(LocalServerRun, RunStartsAServerThatStopEnds) {
  args.m_vDebugMode = {"server=1", ""};
  args.m_singleThreaded = args.m_daemon = true;
  ASSERT_TRUE(Start());
  EXPECT_FALSE(args.m_singleThreaded);
  EXPECT_FALSE(args.m_daemon);
  Conn::PConnection c = Conn::Connection::Create(Conn::Connection::FromArgs("sand").Port(port));
  c->RunCommandUntagged("help");
  EXPECT_FALSE(API::Util::MessageTexts(c->Dicts()).empty());
  // Started detached: not a child of this process, its streams /dev/null.
  // (The server and the child serving this connection; a child that served
  // one of Start's probes may end while it is read, and is left out when it
  // has ended by the end of its reading.)
  size_t checked = 0;
  for (pid_t pid : ServersOf(root)) {
    std::string links[3];
    for (int fd = 0; fd < 3; ++fd) {
      char link[256] = {};
      std::string at = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
      if (readlink(at.c_str(), link, sizeof link - 1) > 0) links[fd] = link;
    }
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ");
    std::string vars((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    if (Ended(pid)) continue;
    ++checked;
    for (const std::string& link : links) EXPECT_EQ(link, "/dev/null") << pid;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    // Its trigger processes learn the broker's address from it.
    EXPECT_NE(vars.find(std::string("QXSANDBOXBROKER=none localhost:4321 ") + root + '\0'), std::string::npos)
        << pid;
  }
  EXPECT_GE(checked, 2u);
  EXPECT_TRUE(API::File::Exists(root + "/qxd.log"));
  QXD::Stop(port, false, nullptr);
  EXPECT_TRUE(GoneWithin10s());
}

TEST_F(LocalServerRun, AFreshRootUpgradedAndSwitchedToUnicode) {
  QXD::Upgrade(args);
  QXD::ConvertUnicode(args);
  ASSERT_TRUE(Start());
  Conn::PConnection c = Conn::Connection::Create(
      Conn::Connection::FromArgs("sand_p").Port(port).Charset(API::StrOps::CharsetOf("utf8")));
  QXD::WriteConfiguration(c, {{"QXSANDQXD", "QXPORT", port}, {"QXSANDBOX", "QXPORT", port}});
  EXPECT_EQ(Info().Get("unicode"), "enabled");
  // The probes reach a Unicode server too (here it also holds the broker's place).
  QXD::Status status = QXD::GetStatus(args.m_qxdpath, root, nullptr);
  EXPECT_TRUE(status.unicode);
  EXPECT_TRUE(status.qxdRunning);
  EXPECT_TRUE(status.brokerRunning);
  QXD::Stop(port, true, nullptr);
  EXPECT_TRUE(GoneWithin10s());
}

TEST_F(LocalServerRun, AProgramThatCannotRunIsThrown) {
  args.m_qxdpath = dir.path() + "/missing/qxsandbox-qxd";
  try {
    QXD::Run(args, "localhost:4321", false);
    ADD_FAILURE() << "no error";
  } catch (const PError& e) {
    EXPECT_NE(ErrText(e).find("Execution Failed"), std::string::npos) << ErrText(e);
  }
  // Nothing answers where no server runs; the stop says so.
  EXPECT_THROW(QXD::Stop(port, false, nullptr), PError);
}

}  // namespace
