// Whether a process holds a flock on a file, as /proc/locks tells: the
// seam broker asks it of itself (the settle's lock), the sweep of a
// stopped process.

#ifndef QX_TESTS_SANDBOX_HARNESS_FLOCKHELD_H
#define QX_TESTS_SANDBOX_HARNESS_FLOCKHELD_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

inline bool HoldsFlock(pid_t pid, const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  FILE* locks = fopen("/proc/locks", "re");
  if (!locks) return false;
  bool held = false;
  char line[256];
  const std::string me = std::to_string(pid);
  while (!held && fgets(line, sizeof line, locks)) {
    // A waiter's line has "->" where the kind is.
    char kind[16], how[16], mode[16], owner[16], where[64];
    if (sscanf(line, "%*s %15s %15s %15s %15s %63s", kind, how, mode, owner, where) != 5) continue;
    const char* inode = strrchr(where, ':');
    held = std::string(kind) == "FLOCK" && me == owner && inode &&
           strtoull(inode + 1, nullptr, 10) == static_cast<unsigned long long>(st.st_ino);
  }
  fclose(locks);
  return held;
}

#endif
