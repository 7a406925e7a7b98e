#include "server/db/dbcrashpoint.h"

#ifdef QX_CRASH_POINTS

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Counts of the group under way: records written, tables written back.
int records = 0;
int tables = 0;
bool armed = false;

void Die() {
  kill(getpid(), SIGKILL);
  _exit(137);
}

// The count a "kind:N" setting names for kind, or 0.
int Wanted(const char* kind) {
  const char* at = std::getenv("QX_CRASH_AT");
  if (!at) return 0;
  size_t n = std::strlen(kind);
  if (std::strncmp(at, kind, n) || at[n] != ':') return 0;
  return std::atoi(at + n + 1);
}

}  // namespace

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

#endif
