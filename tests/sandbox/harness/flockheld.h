// Whether a process holds a flock on a file: the seam broker asks it of
// itself (the settle's lock), the sweep of a stopped process; and whether
// any process waits for one.

#ifndef QX_TESTS_SANDBOX_HARNESS_FLOCKHELD_H
#define QX_TESTS_SANDBOX_HARNESS_FLOCKHELD_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// Read from the descriptors the process has open on the file: each one's
// fdinfo lists the locks taken through it, "lock:\t1: FLOCK  ADVISORY
// WRITE <pid> <dev>:<inode> 0 EOF", in one small read. (/proc/locks lists
// every lock of the machine, in pages read one by one: a lock taken or let
// go elsewhere between two pages shifts the list, and a line is skipped.)
inline bool HoldsFlock(pid_t pid, const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  DIR* fds = opendir((proc + "/fd").c_str());
  if (!fds) return false;
  bool held = false;
  while (const dirent* e = held ? nullptr : readdir(fds)) {
    if (e->d_name[0] == '.') continue;
    struct stat at;
    if (stat((proc + "/fd/" + e->d_name).c_str(), &at) != 0 || at.st_ino != st.st_ino || at.st_dev != st.st_dev)
      continue;
    const int info = open((proc + "/fdinfo/" + e->d_name).c_str(), O_RDONLY | O_CLOEXEC);
    if (info < 0) continue;
    char text[4096];
    const ssize_t n = read(info, text, sizeof text - 1);
    close(info);
    if (n <= 0) continue;
    text[n] = '\0';
    for (const char* line = strstr(text, "\nlock:"); line && !held; line = strstr(line + 1, "\nlock:")) {
      char kind[16], owner[16];
      held = sscanf(line, "\nlock: %*s %15s %*s %*s %15s", kind, owner) == 2 && std::string(kind) == "FLOCK" &&
             std::to_string(pid) == owner;
    }
  }
  closedir(fds);
  return held;
}

// Whether some process waits to lock the file (flock): a blocked request
// is a "->" line of /proc/locks naming the file's inode. A line skipped as
// the list shifts between reads only makes a polling caller ask again.
inline bool FlockWaitedFor(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(static_cast<unsigned long long>(st.st_ino)) + " ";
  std::string line;
  while (std::getline(locks, line))
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

#endif
