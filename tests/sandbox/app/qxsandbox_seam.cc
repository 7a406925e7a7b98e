// The broker program with its test seams open, for the tests alone.
//
// QXSANDBOX_FAIL_ACCEPTS: the first that many accepts fail as broken ones
// would (the accept loop's failure count).
//
// QXSANDBOX_CUTS names a folder through which a test cuts a command at one
// of its steps. While the folder's file "arm" exists it holds
// "step phase lose count name seen": every request of every process of
// the sandbox (but the scheduler's and the accepting broker's) counts one
// step in count, under the file's lock, and is written to the file
// "steps" as "step pid connection:command". The armed request (the step
// numbered so; with a name other than "-", the step-th request of that
// "connection:command", counted in seen) stops its process in the armed
// phase ("before" it leaves, "after" its reply is in): the process writes
// its pid to the file "stopped" and stops itself (SIGSTOP), for the test
// to do what the cut is and to continue or kill it. With lose 1, a reply
// stopped after is then taken as lost. Step 0 stops nothing.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sandbox/app/brokermain.h"
#include "sandbox/cutpoint.h"

namespace {

struct Armed {
  long step = 0;
  std::string phase;
  int lose = 0;
  long count = 0;
  std::string name = "-";
  long seen = 0;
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

// Whether this process's request in flight is the armed one: its reply's
// cut is the same step's.
bool inFlight = false;

bool Cut(Sand::CutPhase phase, const std::string& conn, const std::string& command) {
  const char* dir = getenv("QXSANDBOX_CUTS");
  if (!dir || !*dir) return false;
  const std::string folder = dir;
  const int fd = open((folder + "/arm").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  flock(fd, LOCK_EX);
  Armed armed;
  char phaseWord[16] = "";
  char nameWord[256] = "-";
  sscanf(ReadAll(fd).c_str(), "%ld %15s %d %ld %255s %ld", &armed.step, phaseWord, &armed.lose, &armed.count,
         nameWord, &armed.seen);
  armed.phase = phaseWord;
  armed.name = nameWord;
  const bool before = phase == Sand::CutPhase::Before;
  if (before) {
    ++armed.count;
    const std::string step = conn + ":" + command;
    const bool named = armed.name != "-";
    if (named && step == armed.name) ++armed.seen;
    inFlight = armed.step != 0 && (named ? step == armed.name && armed.seen == armed.step : armed.count == armed.step);
    const std::string text = std::to_string(armed.step) + " " + armed.phase + " " + std::to_string(armed.lose) +
                             " " + std::to_string(armed.count) + " " + armed.name + " " + std::to_string(armed.seen) +
                             "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) < 0) perror("arm");
    WriteFileText(folder + "/steps", std::to_string(armed.count) + " " + std::to_string(getpid()) + " " + step + "\n");
  }
  flock(fd, LOCK_UN);
  close(fd);
  if (!inFlight || armed.phase != (before ? "before" : "after")) return false;
  WriteFileText(folder + "/stopped", std::to_string(getpid()) + "\n");
  raise(SIGSTOP);
  return !before && armed.lose != 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* n = getenv("QXSANDBOX_FAIL_ACCEPTS");
  int left = n ? atoi(n) : 0;
  Sand::SetAcceptFailureHook([left]() mutable { return left-- > 0; });
  Sand::SetCutHook(Cut);
  return Sand::BrokerMain(argc, argv);
}
