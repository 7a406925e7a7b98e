#include "server/db/dbcrashpoint.h"

#ifndef QX_CRASH_POINTS
void DbHoldPoint(const char*) {}
int DbWaitBound(int builtIn) { return builtIn; }
#else

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "support/error.h"
#include "support/iofault.h"

namespace {

// Counts of the group under way: records written, tables written back.
int records = 0;
int tables = 0;
bool armed = false;

[[noreturn]] void Die() {
  kill(getpid(), SIGKILL);
  _exit(137);
}

// The count a "kind:N" setting names for kind, or 0.
int Wanted(const char* kind, const char* variable = "QX_CRASH_AT") {
  const char* at = std::getenv(variable);
  if (!at) return 0;
  size_t n = std::strlen(kind);
  if (std::strncmp(at, kind, n) || at[n] != ':') return 0;
  return std::atoi(at + n + 1);
}

}  // namespace

// The process the program started as never fails: the server's own (it
// writes the journal before it serves anyone), and a maintenance mode.
// Each process it forks counts its own writes.
const pid_t started = getpid();

bool DbFaultPoint(const char* kind, const char* op, const char* file, Error* e) {
  static std::map<std::string, int> writes;
  static pid_t counting = 0;
  const pid_t me = getpid();
  if (me == started) return false;
  if (counting != me) {
    writes.clear();
    counting = me;
  }
  const int n = Wanted(kind, "QX_FAIL_AT");
  if (n <= 0 || ++writes[kind] != n) return false;
  errno = ENOSPC;
  e->Sys(op, file);
  return true;
}

namespace {

// The index among count pages about to be written of the one the setting
// of variable names for kind, counting per process in pages.
int CutAt(std::map<std::string, unsigned>& pages, pid_t& counting, const char* kind,
          unsigned count, const char* variable) {
  const pid_t me = getpid();
  if (me == started || !count) return -1;
  if (counting != me) {
    pages.clear();
    counting = me;
  }
  const int n = Wanted(kind, variable);
  if (n <= 0) return -1;
  unsigned& done = pages[kind];
  const unsigned at = static_cast<unsigned>(n);
  const unsigned before = done;
  done += count;
  return at > before && at <= done ? static_cast<int>(at - before - 1) : -1;
}

}  // namespace

int DbFaultPointCut(const char* kind, unsigned count) {
  static std::map<std::string, unsigned> pages;
  static pid_t counting = 0;
  return CutAt(pages, counting, kind, count, "QX_FAIL_AT");
}

int DbCrashPointCut(const char* kind, unsigned count) {
  static std::map<std::string, unsigned> pages;
  static pid_t counting = 0;
  return CutAt(pages, counting, kind, count, "QX_CRASH_AT");
}

void DbCrashPointDie() { Die(); }

void DbCrashPointRecord() {
  if (!armed) return;
  int n = Wanted("record");
  if (n > 0 && ++records == n) Die();
}

void DbCrashPoint(const char* name) {
  if (!armed) return;
  if (!std::strcmp(name, "table")) {
    int n = Wanted("table");
    if (n > 0 && ++tables == n) Die();
    return;
  }
  const char* at = std::getenv("QX_CRASH_AT");
  if (at && !std::strcmp(at, name)) Die();
}

void DbCrashPointArm(bool on) {
  armed = on;
  records = tables = 0;
}

namespace {

// How long a held process waits for its test to let it go.
const int kHoldSeconds = 120;

void Touch(const std::string& path) {
  int fd = IoOpen(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

}  // namespace

void DbHoldPoint(const char* name) {
  const char* dir = std::getenv("QX_HOLD_DIR");
  if (!dir || !*dir) return;
  const std::string base = std::string(dir) + "/";
  Touch(base + "at." + name);
  // The rename is the claim: one process alone holds.
  const std::string held = base + "held." + name;
  if (IoRename((base + "hold." + name).c_str(), held.c_str()) < 0) return;
  // The holder's pid, for a test that kills it there.
  const std::string pid = std::to_string(getpid());
  int fd = IoOpen(held.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
  if (fd >= 0) {
    IoWrite(fd, pid.data(), pid.size(), held.c_str());
    close(fd);
  }
  const std::string go = base + "go." + name;
  const struct timespec step = {0, 5 * 1000 * 1000};
  struct stat st;
  for (int i = 0; i < kHoldSeconds * 200 && stat(go.c_str(), &st) < 0; ++i) nanosleep(&step, nullptr);
  IoUnlink(go.c_str());
}

int DbWaitBound(int builtIn) {
  const char* set = std::getenv("QX_WAIT_BOUND");
  return set && std::atoi(set) > 0 ? std::atoi(set) : builtIn;
}

#endif
