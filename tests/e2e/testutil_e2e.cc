#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/e2e/e2etest.h"
#include "tests/support/faultshared.h"
#include "tests/support/freeport.h"
#include "tests/support/tcptable.h"
#include "tests/support/waituntil.h"

namespace {

// Bounds of the waits.
constexpr int kStartSeconds = 30;
constexpr int kRunSeconds = 120;
constexpr int kStopSeconds = 30;

// The environment of every program the harness starts: nothing of the
// developer's settings, a home of its own.
std::vector<std::string> Environment(const std::string& home, const std::string& temp,
                                     const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home, "TMPDIR=" + home,
                                  "TEMP=" + temp,
                                  "QXTICKETS=" + home + "/.tickets",
                                  "QXTRUST=" + home + "/.trust", "QXCONFIG=.qxconfig-e2e"};
  struct stat ssl;
  if (stat((home + "/ssl").c_str(), &ssl) == 0) env.push_back("QXSSLDIR=" + home + "/ssl");
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "QX_CRASH_AT", "QX_FAIL_AT",
                           "QX_HOLD_DIR", "QX_WAIT_BOUND"})
    if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  // A fixture's entry replaces the harness's own of the same name.
  for (const std::string& e : extra) {
    const std::string name = e.substr(0, e.find('=') + 1);
    for (auto it = env.begin(); it != env.end();)
      it = it->compare(0, name.size(), name) == 0 ? env.erase(it) : it + 1;
    env.push_back(e);
  }
  return env;
}

// The child of Spawn started with posix_spawn: a process group of its
// own, in dir, standard input from /dev/null, out and err as its standard
// output and error, and no other descriptor. False when it did not start
// (a folder or program missing), for the fork to fail as the caller knows.
bool SpawnApart(char* const* args, char* const* env, const std::string& dir, int out, int err,
                pid_t* pid) {
  posix_spawn_file_actions_t acts;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&acts) != 0) return false;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&acts);
    return false;
  }
  bool ok = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP) == 0 &&
            posix_spawnattr_setpgroup(&attr, 0) == 0 &&
            posix_spawn_file_actions_addchdir_np(&acts, dir.c_str()) == 0 &&
            posix_spawn_file_actions_adddup2(&acts, out, 1) == 0 &&
            posix_spawn_file_actions_adddup2(&acts, err, 2) == 0 &&
            posix_spawn_file_actions_addopen(&acts, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addclosefrom_np(&acts, 3) == 0 &&
            posix_spawn(pid, args[0], &acts, &attr, args, env) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&acts);
  return ok;
}

// Starts argv in dir with out and err on the given descriptors. Everything
// the child needs is made before it starts: a test may have threads (a
// scripted server), and one of them holding the allocator's lock at a
// fork would leave a child that allocates waiting for ever. The child is
// spawned without a copy of the test's memory (a sanitized test process
// is large, and copying its page tables for each program cost more than
// running the program); where a spawn cannot do what the fork did, the
// fork does it.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::string& home,
            const std::string& temp, int out, int err, const std::vector<std::string>& extra) {
  std::vector<std::string> envText = Environment(home, temp, extra);
  std::vector<char*> args, env;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& v : envText) env.push_back(const_cast<char*>(v.c_str()));
  env.push_back(nullptr);
  fflush(nullptr);
  pid_t pid = -1;
  if (SpawnApart(args.data(), env.data(), dir, out, err, &pid)) return pid;
  pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  if (chdir(dir.c_str()) != 0) _exit(127);
  dup2(out, 1);
  dup2(err, 2);
  int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, 0);
  // Only the three streams reach the program: a daemon it leaves behind
  // must not hold the pipes of another run open.
  for (int fd = 3; fd < 1024; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  execve(args[0], args.data(), env.data());
  _exit(127);
}

// Reads both pipes until the child ends or the deadline passes, then
// collects it; a child that overstays is killed with its group.
QxResult Collect(pid_t pid, int outFd, int errFd, int seconds) {
  QxResult r;
  long long deadline = NowMs() + seconds * 1000LL;
  pollfd p[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    long long left = deadline - NowMs();
    if (left <= 0) break;
    if (poll(p, 2, static_cast<int>(left)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i ? r.err : r.out).append(buf, static_cast<size_t>(n));
      } else {
        close(p[i].fd);
        p[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : p)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  if (open > 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    r.err += "\n[killed: still running after " + std::to_string(seconds) + " s]\n";
    return r;
  }
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

QxResult RunProgram(const std::vector<std::string>& argv, const std::string& dir, const std::string& home,
             const std::string& temp, int seconds, const std::vector<std::string>& extra) {
  int out[2], err[2];
  if (pipe(out) || pipe(err)) return QxResult();
  pid_t pid = Spawn(argv, dir, home, temp, out[1], err[1], extra);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return QxResult();
  }
  return Collect(pid, out[0], err[0], seconds);
}

void MakeDirs(const std::string& path) {
  for (size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at)
    mkdir(path.substr(0, at).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> Entries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Whether a process of the group (but the one left out) still runs (a
// zombie holds nothing).
bool GroupAlive(pid_t group, pid_t leftOut = 0) {
  DIR* d = opendir("/proc");
  if (!d) return false;
  bool alive = false;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    // Read with plain calls: the process may end while it is read.
    const int fd = open((std::string("/proc/") + e->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) continue;
    const std::string stat(buf, static_cast<size_t>(n));
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long parent = 0, pgrp = 0;
    if (std::atol(e->d_name) != leftOut && rest >> state >> parent >> pgrp && pgrp == group && state != 'Z') {
      alive = true;
      break;
    }
  }
  closedir(d);
  return alive;
}

// Kills a program's process group and waits until none of it runs: a child
// that outlives its killed parent still holds the listening socket, and
// takes connections it then resets, or keeps a restart from binding.
void KillGroup(pid_t pid) {
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  const long long deadline = NowMs() + kStopSeconds * 1000LL;
  while (GroupAlive(pid) && NowMs() < deadline) {
    kill(-pid, SIGKILL);
    usleep(2000);
  }
}

// A process killed outright cannot clean up: what it left is no fault.
void EmptyFolder(const std::string& path) {
  for (const std::string& n : Entries(path)) unlink((path + "/" + n).c_str());
}

}  // namespace

// Every program the harness starts gets a temporary folder (TEMP) of its
// own kind: each server one of its own, every other program the scratch
// folder's "run.tmp". A file left in one when its programs have ended
// outlived its command.
std::string QxdTest::TempOf(const std::string& tag) const { return Path(tag + ".tmp"); }

void QxdTest::ExpectTempEmpty(const std::string& tag) {
  const std::vector<std::string> left = Entries(TempOf(tag));
  std::string names;
  for (const std::string& n : left) names += " " + n;
  EXPECT_TRUE(left.empty()) << "left in the temporary folder " << TempOf(tag) << ":" << names;
  EmptyFolder(TempOf(tag));
}

namespace {

}  // namespace

void QxdTest::SetUp() {
  scratch = dir.path();
  ASSERT_FALSE(scratch.empty());
  root = Path("root");
  MakeDirs(root);
  MakeDirs(Path("ws"));
  MakeDirs(TempOf("run"));
  if (portPrefix.rfind("ssl", 0) == 0) {
    ASSERT_EQ(mkdir(Path("ssl").c_str(), 0700), 0);
    if (!sslConfig.empty()) WriteFile("ssl/config.txt", sslConfig);
    QxResult made = QxdMode({"-Gc"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
  }
  StartServer();
}

void QxdTest::TearDown() {
  StopServer();
  // A command started apart may have been killed by its test.
  if (startedApart)
    EmptyFolder(TempOf("run"));
  else
    ExpectTempEmpty("run");
}

void QxdTest::StartServer() {
  // A port that was free may be taken before qxd binds it: try another.
  for (int attempt = 0; attempt < 3 && server < 0; ++attempt) {
    int number = FreeLocalPort();
    port = portPrefix + "127.0.0.1:" + std::to_string(number);
    if (StartServerOn(number)) return;
  }
  FAIL() << "qxd did not start: " << ReadFile("qxd.err");
}

bool QxdTest::StartServerOn(int number) {
  return Launch(number, root, "qxd", port, &server, &serverOut);
}

bool QxdTest::Launch(int number, const std::string& rootDir, const std::string& tag,
                     const std::string& address, pid_t* pid, int* outFd) {
  int out[2];
  if (pipe(out) != 0) return false;
  int err = open(Path(tag + ".err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<std::string> argv = {QXD_PROGRAM, "-r", rootDir, "-p", address, "-L", Path(tag + ".log")};
  if (rootDir == root) argv.insert(argv.end(), serverOptions.begin(), serverOptions.end());
  MakeDirs(TempOf(tag));
  pid_t child = Spawn(argv, rootDir, scratch, TempOf(tag), out[1], err, environment);
  close(out[1]);
  close(err);
  if (child <= 0) {
    close(out[0]);
    return false;
  }
  // qxd tells when it listens; then it must accept.
  std::string said;
  long long deadline = NowMs() + kStartSeconds * 1000LL;
  bool up = false;
  pollfd p = {out[0], POLLIN, 0};
  while (!up && NowMs() < deadline) {
    if (poll(&p, 1, static_cast<int>(deadline - NowMs())) <= 0) continue;
    char buf[512];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<size_t>(n));
    up = said.find("Server starting...") != std::string::npos && LocalPortAccepts(number);
  }
  if (up) {
    *pid = child;
    *outFd = out[0];
    return true;
  }
  close(out[0]);
  KillGroup(child);
  return false;
}

std::string QxdTest::StartOtherServer(const std::string& otherRoot, int wanted) {
  MakeDirs(otherRoot);
  std::string tag = "qxd" + std::to_string(others.size() + 2);
  if (wanted && !WaitPortFree(wanted, tag)) return "";
  for (int attempt = 0; attempt < (wanted ? 1 : 3); ++attempt) {
    int number = wanted ? wanted : FreeLocalPort();
    std::string address = "127.0.0.1:" + std::to_string(number);
    Other o;
    o.tag = tag;
    o.address = address;
    if (Launch(number, otherRoot, tag, address, &o.pid, &o.out)) {
      others.push_back(o);
      return address;
    }
  }
  ADD_FAILURE() << "qxd did not start: " << ReadFile(tag + ".err");
  return "";
}

bool QxdTest::AppearsWithin(const std::string& rel, int seconds) {
  struct stat st;
  return WaitUntil([&] { return stat(Path(rel).c_str(), &st) == 0; }, seconds * 1000LL);
}

void QxdTest::KillOtherServer(const std::string& address) {
  for (auto it = others.begin(); it != others.end(); ++it) {
    if (it->address != address) continue;
    KillGroup(it->pid);
    close(it->out);
    EmptyFolder(TempOf(it->tag));
    others.erase(it);
    return;
  }
  ADD_FAILURE() << "no other server at " << address;
}

void QxdTest::KillServer() {
  if (server < 0) return;
  KillGroup(server);
  close(serverOut);
  server = -1;
  EmptyFolder(TempOf("qxd"));
}

pid_t QxdTest::KillListenerAlone() {
  const pid_t listener = server;
  if (listener < 0) return -1;
  kill(listener, SIGKILL);
  waitpid(listener, nullptr, 0);
  close(serverOut);
  server = -1;
  return listener;
}

int QxdTest::WaitServerExit() {
  if (server < 0) return -1;
  long long deadline = NowMs() + kStopSeconds * 1000LL;
  int status = 0;
  pid_t done = 0;
  pollfd p = {serverOut, POLLIN, 0};
  while ((done = waitpid(server, &status, WNOHANG)) == 0 && NowMs() < deadline) {
    int wait = p.fd < 0 ? 5 : static_cast<int>(deadline - NowMs());
    if (poll(&p, 1, wait) > 0) {
      char buf[512];
      if (read(serverOut, buf, sizeof buf) <= 0) p.fd = -1;
    }
  }
  int result = -1;
  if (done == server && WIFEXITED(status)) result = WEXITSTATUS(status);
  if (done == 0) {
    KillGroup(server);
    EmptyFolder(TempOf("qxd"));
  }
  close(serverOut);
  server = -1;
  return result;
}

std::string QxdTest::ServerOutput() {
  std::string said;
  if (server < 0) return said;
  pollfd p = {serverOut, POLLIN, 0};
  char buf[512];
  ssize_t n;
  while (poll(&p, 1, 0) > 0 && (n = read(serverOut, buf, sizeof buf)) > 0)
    said.append(buf, static_cast<size_t>(n));
  return said;
}

namespace {

// How long a start on a port a server stopped on waits for it: longer than
// a socket's TIME-WAIT.
constexpr int kPortFreeSeconds = 90;

// The sockets bound at the port on this machine, by state.
std::string PortHolders(int number) {
  static const char* const kStates[] = {"?",          "ESTABLISHED", "SYN-SENT", "SYN-RECV", "FIN-WAIT-1", "FIN-WAIT-2",
                                        "TIME-WAIT",  "CLOSE",       "CLOSE-WAIT", "LAST-ACK", "LISTEN",   "CLOSING"};
  std::string out;
  for (const TcpSocket& s : TcpSockets(0xFFF))
    if (s.localPort == number)
      out += std::string(out.empty() ? "" : ", ") + (s.state < 12 ? kStates[s.state] : "?") + " to port " +
             std::to_string(s.remotePort);
  return out.empty() ? "no socket found there" : out;
}

}  // namespace

bool QxdTest::WaitPortFree(int number, const std::string& tag) {
  const auto held = [&] {
    printf("%s's port %d is still bound (%s): waiting up to %d s to start it there again\n", tag.c_str(), number,
           PortHolders(number).c_str(), kPortFreeSeconds);
    fflush(stdout);
    if (onPortHeld) onPortHeld();
  };
  if (WaitLocalPortBindable(number, kPortFreeSeconds * 1000, held)) return true;
  ADD_FAILURE() << tag << "'s port " << number << " could not be bound again within " << kPortFreeSeconds
                << " s: " << PortHolders(number);
  return false;
}

bool QxdTest::TryRestartServer() {
  if (server >= 0) {
    ADD_FAILURE() << "the server still runs";
    return false;
  }
  const int number = std::atoi(port.substr(port.rfind(':') + 1).c_str());
  return WaitPortFree(number, "qxd") && StartServerOn(number);
}

void QxdTest::RestartServer() {
  ASSERT_LT(server, 0) << "the server still runs";
  const int number = std::atoi(port.substr(port.rfind(':') + 1).c_str());
  if (!WaitPortFree(number, "qxd")) return;
  if (StartServerOn(number)) return;
  // qxd tells why in its log (a port held by another, say).
  const std::string log = ReadFile("qxd.log");
  FAIL() << "qxd did not start again on " << number << ": " << ReadFile("qxd.err")
         << log.substr(log.size() > 800 ? log.size() - 800 : 0);
}

void QxdTest::StopServer() {
  for (Other& o : others) {
    if (Stop(o.pid, o.out)) ExpectTempEmpty(o.tag);
  }
  others.clear();
  if (server < 0) {
    ExpectTempEmpty("qxd");
    return;
  }
  if (Stop(server, serverOut)) ExpectTempEmpty("qxd");
  server = -1;
}

bool QxdTest::Stop(pid_t pid, int out) {
  kill(pid, SIGTERM);
  long long deadline = NowMs() + kStopSeconds * 1000LL;
  int status = 0;
  pid_t done = 0;
  // The server ends once its connections are gone; its pipe closes then.
  pollfd p = {out, POLLIN, 0};
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && NowMs() < deadline) {
    // Once the pipe is closed there is nothing left to wait on but the
    // exit itself, which follows at once: look again shortly.
    int wait = p.fd < 0 ? 5 : static_cast<int>(deadline - NowMs());
    if (poll(&p, 1, wait) > 0) {
      char buf[512];
      if (read(out, buf, sizeof buf) <= 0) p.fd = -1;
    }
  }
  if (done == 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "qxd did not stop on SIGTERM";
  }
  KillGroup(pid);  // children of a connection still ending
  close(out);
  return done == pid;
}

QxResult QxdTest::QxdMode(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {QXD_PROGRAM, "-r", root};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, root, scratch, TempOf("qxd"), kRunSeconds, environment);
}

void QxdTest::RestartServerWithFaults(const std::string& fault) { RestartWithFaultEnvironment(fault, ""); }

void QxdTest::RestartWithFaultEnvironment(const std::string& fault, const std::string& shared) {
  const auto drop = [&] {
    for (auto it = environment.begin(); it != environment.end();)
      it = it->rfind("QX_IO_FAULT", 0) == 0 ? environment.erase(it) : it + 1;
  };
  KillServer();
  drop();
  if (!fault.empty()) {
    environment.push_back("QX_IO_FAULT=" + fault);
    environment.push_back("QX_IO_FAULT_LOG=" + Path("fault.log"));
  }
  if (!shared.empty()) environment.push_back("QX_IO_FAULT_SHARED=" + shared);
  if (!readFault.empty()) environment.push_back("QX_IO_FAULT_READ=" + readFault);
  if (!readFault.empty() && fault.empty()) environment.push_back("QX_IO_FAULT_LOG=" + Path("fault.log"));
  RestartServer();
  drop();
}

void QxdTest::RestartServerWithFaultOfKind(const std::string& kind, long nth, const std::string& fault) {
  // Nothing named while the server starts; then the kind, counted from
  // the calls made so far.
  const std::string shared = Path("fault.calls");
  ASSERT_TRUE(MakeSharedFaultFile(shared)) << shared;
  RestartWithFaultEnvironment(fault, shared);
  if (HasFatalFailure()) return;
  NameFaultKindOnceIdle(shared, kind, nth);
}

void QxdTest::NameFaultKindOnceIdle(const std::string& shared, const std::string& kind, long nth) {
  ASSERT_NO_FATAL_FAILURE(WaitServerIdle());
  // Its log tells this cut alone.
  unlink(Path("fault.log").c_str());
  const long long from = SharedFaultCount(shared);
  ASSERT_GE(from, 0) << shared;
  ASSERT_TRUE(NameSharedFaultKind(shared, kind, nth, from)) << shared;
}

void QxdTest::WaitServerIdle() {
  // The harness's look at the port started a connection that makes calls
  // as it starts (it opens the journal and tables, making those missing
  // and setting the journal's mode) and may still run: one closed at once
  // is taken after it, and once both are gone no call but the test's own
  // is made.
  const int number = std::atoi(port.substr(port.rfind(':') + 1).c_str());
  const int s = ConnectLocalPort(number);
  const long long deadline = NowMs() + kStopSeconds * 1000LL;
  bool ended = false;
  if (s >= 0 && shutdown(s, SHUT_WR) == 0) {
    // Its end: the server's side closed.
    pollfd p = {s, POLLIN, 0};
    char buf[256];
    while (!ended && NowMs() < deadline)
      if (poll(&p, 1, static_cast<int>(std::max(1LL, deadline - NowMs()))) > 0) ended = read(s, buf, sizeof buf) <= 0;
  }
  if (s >= 0) close(s);
  ASSERT_TRUE(ended) << "the server did not end a connection closed at once";
  ASSERT_TRUE(WaitConnectionsEnded()) << "the server's connections did not end";
}

bool QxdTest::WaitConnectionsEnded() {
  if (server < 0) return true;
  const long long deadline = NowMs() + kStopSeconds * 1000LL;
  while (GroupAlive(server, server) && NowMs() < deadline) usleep(2000);
  return !GroupAlive(server, server);
}

QxResult QxdTest::QxdModeIn(const std::string& rootDir, const std::vector<std::string>& args,
                            const std::string& fault, const std::string& log, const std::string& shared) {
  MakeDirs(rootDir);
  std::vector<std::string> argv = {QXD_PROGRAM, "-r", rootDir};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  for (const std::string& v : environment)
    if (v.rfind("QX_IO_FAULT", 0) != 0) env.push_back(v);
  if (!fault.empty()) env.push_back("QX_IO_FAULT=" + fault);
  if (!log.empty()) {
    unlink(Path(log).c_str());
    env.push_back("QX_IO_FAULT_LOG=" + Path(log));
  }
  if (!shared.empty()) env.push_back("QX_IO_FAULT_SHARED=" + shared);
  if (!readFault.empty()) env.push_back("QX_IO_FAULT_READ=" + readFault);
  return RunProgram(argv, rootDir, scratch, TempOf("qxd"), kRunSeconds, env);
}

std::vector<std::string> QxdTest::QxArgv(const std::vector<std::string>& command,
                                         const QxOptions& o) {
  MakeDirs(Path(o.dir));
  std::vector<std::string> argv = {QXRUN_PROGRAM, "-p", o.server.empty() ? port : o.server,
                                   "-u", o.user, "-c", o.client};
  if (o.tagged) argv.push_back("-t");
  if (!o.level.empty()) argv.insert(argv.end(), {"-l", o.level});
  if (o.streams) argv.push_back("-s");
  for (const std::string& v : o.protocol) argv.insert(argv.end(), {"-v", v});
  if (!o.answers.empty()) {
    WriteFile(".answers", o.answers);
    argv.insert(argv.end(), {"-a", Path(".answers")});
  }
  if (!o.input.empty()) {
    WriteFile(".input", o.input);
    argv.insert(argv.end(), {"-i", Path(".input")});
  }
  if (!o.formIn.empty()) {
    WriteFile(".form-in", o.formIn);
    argv.insert(argv.end(), {"-f", Path(".form-in")});
  }
  unlink(Path(".form-out").c_str());
  if (o.keepForm) argv.insert(argv.end(), {"-o", Path(".form-out")});
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

// The test client's own leaks say nothing of the product, and the leak scan
// at its exit costs more than most commands it runs; the servers and the
// broker keep theirs.
std::vector<std::string> QxdTest::ClientEnvironment() const {
  std::vector<std::string> env = environment;
  const char* asan = getenv("ASAN_OPTIONS");
  for (const std::string& e : env)
    if (e.rfind("ASAN_OPTIONS=", 0) == 0) asan = e.c_str() + 13;
  std::string options = asan && *asan ? std::string(asan) + ":" : std::string();
  env.push_back("ASAN_OPTIONS=" + options + "detect_leaks=0");
  return env;
}

QxResult QxdTest::Qx(const std::vector<std::string>& command, const QxOptions& o) {
  std::vector<std::string> argv = QxArgv(command, o);
  return RunProgram(argv, Path(o.dir), scratch, TempOf("run"), kRunSeconds, ClientEnvironment());
}

bool QxdTest::SubmitMakeTree(const std::string& script, const std::string& client,
                             const std::string& dirRel) {
  // The harness gives programs PATH=/usr/bin:/bin, where the distribution puts python3.
  QxResult made = RunIn({"/usr/bin/env", "python3", script, Path(dirRel)}, "", 600);
  if (made.status != 0) {
    fprintf(stderr, "%s%s\n", made.out.c_str(), made.err.c_str());
    return false;
  }
  QxOptions in;
  in.client = client;
  in.dir = dirRel;
  std::vector<std::string> add{"add"};
  char name[48];
  for (int d = 0; d < 100; ++d)
    for (int f = 0; f < 100; ++f) {
      snprintf(name, sizeof name, "dir%03d/file%03d.c", d, f);
      add.push_back(name);
    }
  const QxResult added = Qx(add, in);
  const QxResult submitted = added.status == 0 ? Qx({"submit", "-d", "tree"}, in) : added;
  if (added.status != 0 || submitted.status != 0) {
    fprintf(stderr, "%s%s\n", added.err.c_str(), submitted.err.c_str());
    return false;
  }
  return true;
}

QxResult QxdTest::RunIn(const std::vector<std::string>& argv, const std::string& dirRel,
                        int seconds) {
  MakeDirs(Path(dirRel));
  return RunProgram(argv, Path(dirRel), scratch, TempOf("run"), seconds > 0 ? seconds : kRunSeconds,
                    environment);
}

pid_t QxdTest::StartIn(const std::vector<std::string>& argv, const std::string& dirRel,
                       const std::string& outRel) {
  MakeDirs(Path(dirRel));
  int out = open(Path(outRel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  startedApart = true;
  pid_t pid = Spawn(argv, Path(dirRel), scratch, TempOf("run"), out, out, environment);
  if (out >= 0) close(out);
  return pid;
}

pid_t QxdTest::QxStart(const std::vector<std::string>& command, const QxOptions& o) {
  std::vector<std::string> argv = QxArgv(command, o);
  int null = open("/dev/null", O_WRONLY);
  startedApart = true;
  pid_t pid = Spawn(argv, Path(o.dir), scratch, TempOf("run"), null, null, ClientEnvironment());
  close(null);
  return pid;
}

std::string QxdTest::Form() const { return ReadFile(".form-out"); }

void QxdTest::WriteFile(const std::string& rel, const std::string& text) {
  std::string path = Path(rel);
  size_t slash = path.rfind('/');
  MakeDirs(path.substr(0, slash));
  std::ofstream(path, std::ios::binary) << text;
}

std::string QxdTest::ReadFile(const std::string& rel) const {
  std::ifstream in(Path(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
