#include "support/lockfile.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

int lockFile(int fd, int op) {
  int how;
  switch (op) {
    case LockUnlock: how = LOCK_UN; break;
    case LockShared: how = LOCK_SH; break;
    case LockExclusive: how = LOCK_EX; break;
    case LockSharedNoWait: how = LOCK_SH | LOCK_NB; break;
    case LockExclusiveNoWait: how = LOCK_EX | LOCK_NB; break;
    default: return -1;
  }

  int r;
  do {
    r = flock(fd, how);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : 0;
}

long lockHolder(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return 0;
  // "N: FLOCK  ADVISORY  WRITE PID MAJ:MIN:INODE START END"; a waiter's
  // line has "->" after its number, and is not a holder.
  char line[256];
  long holder = 0;
  const long self = static_cast<long>(getpid());
  while (!holder && std::fgets(line, sizeof line, locks)) {
    char kind[16], mode[16], access[16];
    long pid = 0;
    unsigned maj = 0, min = 0;
    unsigned long long ino = 0;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &maj, &min, &ino) != 7)
      continue;
    if (std::string_view(kind) != "FLOCK" || pid == self) continue;
    if (ino == static_cast<unsigned long long>(st.st_ino) && makedev(maj, min) == st.st_dev) holder = pid;
  }
  std::fclose(locks);
  return holder;
}
