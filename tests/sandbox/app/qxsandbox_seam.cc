// The broker program with its test seams open, for the tests alone.
//
// QXSANDBOX_FAIL_ACCEPTS: the first that many accepts fail as broken ones
// would (the accept loop's failure count).
//
// QXSANDBOX_IO_FAULT=1: the broker's own file calls (its records, the list,
// its secrets) count in the fault layer as the server's do (QX_IO_FAULT,
// support/iofault.h).
//
// QXSANDBOX_CUTS names a folder through which a test cuts a command at one
// of its steps. While the folder's file "arm" exists it holds
// "step phase lose count name seen file": every request of every process
// of the sandbox (but the scheduler's and the accepting broker's) counts
// one step in count, under the file's lock, and is written to the file
// "steps" as "R step pid connection:command calls settling", calls being
// the local server's file calls so far (the first word of the file
// QX_IO_FAULT_SHARED names, 0 without one), settling "S" when the process
// holds the lock the folder's file "settlelock" names (the settle's
// requests), else "-"; each workspace file the
// process changes after it, the k-th since that request, is written there
// as "F step pid k calls path". The armed request (the step numbered so;
// with a name other than "-", the step-th request of that
// "connection:command", counted in seen) stops its process in the armed
// phase ("before" it leaves, "after" its reply is in, "file" just before
// its file-th file changes, "filedone" just after): the process writes its
// pid to the file "stopped" and stops itself (SIGSTOP), for the test to do
// what the cut is and to continue or kill it. With lose 1, a reply stopped
// after is then taken as lost. Step 0 stops nothing. The phase "calls"
// stops nothing either: as the armed request begins, it marks the local
// server's count of file calls in the file QX_IO_FAULT_SHARED names (its
// third word, the fifth reset), from which the fault layer counts the
// calls of the kind the test named there (support/iofault.h). Each
// connection to a server is written there as it is about to be made, as
// "C 0 pid connection calls"; armed with the name "connection:connect", the
// step-th such connection marks the count so (the phase "calls"), for a
// call the server makes as that connection starts.
// QXSANDBOX_SEAM_LATE_MARK=1: the first request after a connection was
// made is marked only once the local server's process serving that
// connection has done its work as it starts and waits for the request
// (found by the connection's socket; blocked in a poll, or in a read of
// that socket), that work then before the mark, as a loaded machine may
// have it. Each such wait is written to the folder's file "latemarks" as
// "L pid connection waited n ms", or, the server's process not waiting within
// 30 s, "... timed out"; a connection to another server waits for nothing.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "sandbox/app/brokermain.h"
#include "sandbox/cutpoint.h"
#include "support/iofault.h"
#include "tests/sandbox/harness/flockheld.h"
#include "tests/support/tcptable.h"

namespace {

struct Armed {
  long step = 0;
  std::string phase;
  int lose = 0;
  long count = 0;
  std::string name = "-";
  long seen = 0;
  long file = 0;
};

std::string ReadAll(int fd) {
  std::string text;
  char buf[256];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

void WriteFileText(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, text.data(), text.size()) < 0) perror(path.c_str());
  close(fd);
}

// The local server's file calls so far.
long long LocalCalls() {
  const char* path = getenv("QX_IO_FAULT_SHARED");
  long long count = 0;
  const int fd = path && *path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return 0;
  if (pread(fd, &count, sizeof count, 0) != static_cast<ssize_t>(sizeof count)) count = 0;
  close(fd);
  return count;
}

// Marks the local server's count so far as where the armed kind of call
// starts to count.
void MarkCalls() {
  const char* path = getenv("QX_IO_FAULT_SHARED");
  const int fd = path && *path ? open(path, O_RDWR | O_CLOEXEC) : -1;
  if (fd < 0) return;
  long long count = 0;
  const long long none = 0;
  if (pread(fd, &count, sizeof count, 0) != static_cast<ssize_t>(sizeof count) ||
      pwrite(fd, &none, sizeof none, 4 * sizeof(long long)) != static_cast<ssize_t>(sizeof none) ||
      pwrite(fd, &count, sizeof count, 2 * sizeof(long long)) != static_cast<ssize_t>(sizeof count))
    perror(path);
  close(fd);
}

// The arm file (fd, its lock held) holding armed.
void Rearm(int fd, const Armed& armed) {
  const std::string text = std::to_string(armed.step) + " " + armed.phase + " " + std::to_string(armed.lose) + " " +
                           std::to_string(armed.count) + " " + armed.name + " " + std::to_string(armed.seen) + " " +
                           std::to_string(armed.file) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) < 0) perror("arm");
}

// Whether this process holds the flock of the file the folder's
// "settlelock" names.
bool Settling(const std::string& folder) {
  std::string path;
  {
    const int fd = open((folder + "/settlelock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    path = ReadAll(fd);
    close(fd);
  }
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return HoldsFlock(getpid(), path);
}

std::string LinkOf(const std::string& path) {
  char buf[256];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The sockets a process holds ("socket:[inode]"), by descriptor.
std::vector<std::pair<std::string, std::string>> SocketsOf(pid_t pid) {
  std::vector<std::pair<std::string, std::string>> found;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (!d) return found;
  while (const dirent* e = readdir(d)) {
    const std::string link = LinkOf(fds + "/" + e->d_name);
    if (link.rfind("socket:[", 0) == 0) found.emplace_back(e->d_name, link);
  }
  closedir(d);
  return found;
}

bool IsLocalServer(pid_t pid) {
  const std::string exe = LinkOf("/proc/" + std::to_string(pid) + "/exe");
  return exe.size() >= 14 && exe.compare(exe.size() - 14, 14, "/qxsandbox-qxd") == 0;
}

pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t close = text.rfind(')');
  int parent = 0;
  if (close != std::string::npos) sscanf(text.c_str() + close + 1, " %*c %d", &parent);
  return parent;
}

// Whether a task of the process waits for input on the socket: in a poll
// (its work as a connection starts makes none), or in a read of it; by its
// wait channel where its system call cannot be read.
bool WaitsOn(pid_t pid, const std::string& socket) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(tasks.c_str());
  if (!d) return false;
  bool waits = false;
  while (const dirent* e = waits ? nullptr : readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + e->d_name;
    std::ifstream in(task + "/syscall");
    std::string first, fd;
    if (in >> first >> fd) {
      if (!isdigit(static_cast<unsigned char>(first[0]))) continue;
      const long call = atol(first.c_str());
      const bool polls =
#ifdef SYS_poll
          call == SYS_poll || call == SYS_select || call == SYS_epoll_wait ||
#endif
          call == SYS_ppoll || call == SYS_pselect6 || call == SYS_epoll_pwait;
      const bool reads = call == SYS_read || call == SYS_recvfrom || call == SYS_recvmsg;
      waits = polls || (reads && LinkOf("/proc/" + std::to_string(pid) + "/fd/" +
                                        std::to_string(strtol(fd.c_str(), nullptr, 16))) == socket);
      continue;
    }
    std::ifstream chan(task + "/wchan");
    std::string name;
    chan >> name;
    for (const char* c : {"do_sys_poll", "poll_schedule_timeout", "do_select", "core_sys_select", "ep_poll"})
      waits = waits || name == c;
  }
  closedir(d);
  return waits;
}

// The local server's processes running now.
std::vector<pid_t> LocalServers() {
  std::vector<pid_t> found;
  DIR* d = opendir("/proc");
  if (!d) return found;
  while (const dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid > 0 && IsLocalServer(pid)) found.push_back(pid);
  }
  closedir(d);
  return found;
}

// What the wait for the local server's process serving the connection
// whose socket is mine came to: "waited n ms", "timed out", or "" when it is no
// connection to a local server.
std::string AwaitServerWaiting(const std::string& mine) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const time_t deadline = start.tv_sec + 30;
  timespec t;
  bool toLocal = false;
  for (;; usleep(5000)) {
    clock_gettime(CLOCK_MONOTONIC, &t);
    if (t.tv_sec > deadline) return "timed out";
    const std::vector<TcpSocket> open = TcpSockets(1u << 1 | 1u << kTcpListen);
    const TcpSocket* own = nullptr;
    for (const TcpSocket& s : open)
      if (s.name == mine && s.state == 1) own = &s;
    if (!own) return "";
    std::string peer, listener;
    for (const TcpSocket& s : open) {
      if (s.state == 1 && s.localPort == own->remotePort && s.remotePort == own->localPort) peer = s.name;
      if (s.state == kTcpListen && s.localPort == own->remotePort) listener = s.name;
    }
    const std::vector<pid_t> servers = LocalServers();
    pid_t serving = 0;
    for (pid_t pid : servers)
      for (const auto& fd : SocketsOf(pid)) {
        toLocal = toLocal || fd.second == listener;
        // The listener holds it until the process serving it is forked.
        if (!peer.empty() && fd.second == peer && IsLocalServer(ParentOf(pid))) serving = pid;
      }
    if (!toLocal) return "";
    if (serving && WaitsOn(serving, peer)) {
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long long ms = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
      return "waited " + std::to_string(ms) + " ms";
    }
  }
}

// This process's sockets as its last connection was about to be made.
std::set<std::string> socketsAtConnect;

// The first request after a connection, marked once the local server's
// process serving each new socket waits for it.
void MarkLate(const std::string& folder, const std::string& conn) {
  for (const auto& fd : SocketsOf(getpid())) {
    if (socketsAtConnect.count(fd.second)) continue;
    const std::string came = AwaitServerWaiting(fd.second);
    if (!came.empty())
      WriteFileText(folder + "/latemarks", "L " + std::to_string(getpid()) + " " + conn + " " + came + "\n");
  }
}

// This process's last request: its step, whether it is the armed one
// (its reply's and its files' cuts are the same step's), and the files
// changed since it began and done.
long lastStep = 0;
bool inFlight = false;
long filesBegun = 0;
long filesDone = 0;
// A connection made since the process's last request.
bool connectedSince = false;

bool Cut(Sand::CutPhase phase, const std::string& conn, const std::string& command, const std::string& file) {
  const char* dir = getenv("QXSANDBOX_CUTS");
  if (!dir || !*dir) return false;
  const std::string folder = dir;
  const int fd = open((folder + "/arm").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // As a loaded machine may have it: the server's work at the connection's
  // start done before its first request's mark (waited for before the arm's
  // lock, which the other processes' requests take).
  const bool late = getenv("QXSANDBOX_SEAM_LATE_MARK") && std::string(getenv("QXSANDBOX_SEAM_LATE_MARK")) == "1";
  // Those made since the process's last request are new.
  if (phase == Sand::CutPhase::Connect && late && !connectedSince) {
    socketsAtConnect.clear();
    for (const auto& s : SocketsOf(getpid())) socketsAtConnect.insert(s.second);
  }
  if (phase == Sand::CutPhase::Connect) connectedSince = true;
  if (phase == Sand::CutPhase::Before && connectedSince) {
    connectedSince = false;
    if (late) MarkLate(folder, conn);
  }
  flock(fd, LOCK_EX);
  Armed armed;
  char phaseWord[16] = "";
  char nameWord[256] = "-";
  sscanf(ReadAll(fd).c_str(), "%ld %15s %d %ld %255s %ld %ld", &armed.step, phaseWord, &armed.lose, &armed.count,
         nameWord, &armed.seen, &armed.file);
  armed.phase = phaseWord;
  armed.name = nameWord;
  const std::string step = conn + ":" + command;
  const std::string calls = std::to_string(LocalCalls());
  const char* stopIn = "";
  long nth = 0;
  switch (phase) {
    case Sand::CutPhase::Before: {
      ++armed.count;
      const bool named = armed.name != "-";
      if (named && step == armed.name) ++armed.seen;
      inFlight =
          armed.step != 0 && (named ? step == armed.name && armed.seen == armed.step : armed.count == armed.step);
      lastStep = armed.count;
      filesBegun = filesDone = 0;
      Rearm(fd, armed);
      WriteFileText(folder + "/steps", "R " + std::to_string(armed.count) + " " + std::to_string(getpid()) + " " +
                                           step + " " + calls + (Settling(folder) ? " S" : " -") + "\n");
      stopIn = "before";
      if (inFlight && armed.phase == "calls") MarkCalls();
      break;
    }
    case Sand::CutPhase::Connect:
      // The server does work of its own as a connection starts (opens its
      // log and tables), which may come before the first request's mark:
      // armed "conn:connect", its step-th connect of conn marks the count.
      if (armed.name == conn + ":connect") {
        ++armed.seen;
        Rearm(fd, armed);
        if (armed.phase == "calls" && armed.seen == armed.step) MarkCalls();
      }
      WriteFileText(folder + "/steps", "C 0 " + std::to_string(getpid()) + " " + conn + " " + calls + "\n");
      break;
    case Sand::CutPhase::After:
      stopIn = "after";
      break;
    case Sand::CutPhase::FileBefore:
      nth = ++filesBegun;
      WriteFileText(folder + "/steps", "F " + std::to_string(lastStep) + " " + std::to_string(getpid()) + " " +
                                           std::to_string(nth) + " " + calls + " " + file + "\n");
      stopIn = "file";
      break;
    case Sand::CutPhase::FileAfter:
      nth = ++filesDone;
      stopIn = "filedone";
      break;
  }
  flock(fd, LOCK_UN);
  close(fd);
  if (!inFlight || armed.phase != stopIn || (nth && nth != armed.file)) return false;
  WriteFileText(folder + "/stopped", std::to_string(getpid()) + "\n");
  raise(SIGSTOP);
  return phase == Sand::CutPhase::After && armed.lose != 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* n = getenv("QXSANDBOX_FAIL_ACCEPTS");
  int left = n ? atoi(n) : 0;
  Sand::SetAcceptFailureHook([left]() mutable { return left-- > 0; });
  Sand::SetCutHook(Cut);
  // The broker's own file calls meet the fault layer (QX_IO_FAULT ...) only
  // when asked, so that the sweeps of the local server's calls count its
  // alone.
  const char* own = getenv("QXSANDBOX_IO_FAULT");
  if (own && *own == '1') IoFaultEnable();
  return Sand::BrokerMain(argc, argv);
}
