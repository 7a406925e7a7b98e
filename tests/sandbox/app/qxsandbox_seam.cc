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
// QXSANDBOX_SEAM_LATE_MARK_MS=n: the first request after a connection was
// made is marked n ms late, the server's work as that connection starts
// then before the mark, as a loaded machine may have it.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sandbox/app/brokermain.h"
#include "sandbox/cutpoint.h"
#include "support/iofault.h"
#include "tests/sandbox/harness/flockheld.h"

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
  flock(fd, LOCK_EX);
  Armed armed;
  char phaseWord[16] = "";
  char nameWord[256] = "-";
  sscanf(ReadAll(fd).c_str(), "%ld %15s %d %ld %255s %ld %ld", &armed.step, phaseWord, &armed.lose, &armed.count,
         nameWord, &armed.seen, &armed.file);
  armed.phase = phaseWord;
  armed.name = nameWord;
  const std::string step = conn + ":" + command;
  // As a loaded machine may have it: the server's work at the connection's
  // start done before its first request's mark.
  if (phase == Sand::CutPhase::Connect) connectedSince = true;
  if (phase == Sand::CutPhase::Before && connectedSince) {
    connectedSince = false;
    if (const char* late = getenv("QXSANDBOX_SEAM_LATE_MARK_MS")) usleep(static_cast<useconds_t>(atoi(late)) * 1000);
  }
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
