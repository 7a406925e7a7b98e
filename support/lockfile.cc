/*
 * Takes and drops flock locks on a descriptor and finds out which other process holds one.
 * lockFile maps an operation code to flock flags and makes the call; lockHolder matches the
 * entries of /proc/locks to the file by device and inode. The two share no state, so a holder may
 * be gone by the time its pid is returned.
 */
#include "support/lockfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/iofault.h"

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
  // A signal can interrupt a waiting flock with EINTR, which is no refusal, so the call is
  // repeated.
  do {
    r = flock(fd, how);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : 0;
}

long lockHolder(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  // Read-only: the fault layer passes it uncounted.
  const int in = IoOpen("/proc/locks", O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return 0;
  std::string text;
  char block[4096];
  for (ssize_t n; (n = read(in, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(block, static_cast<size_t>(n));
  }
  close(in);
  // "N: FLOCK  ADVISORY  WRITE PID MAJ:MIN:INODE START END"; a waiter's
  // line has "->" after its number, and is not a holder.
  const long self = static_cast<long>(getpid());
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    char kind[16], mode[16], access[16];
    long pid = 0;
    unsigned maj = 0, min = 0;
    unsigned long long ino = 0;
    // On a waiter's line kind takes "->", mode FLOCK and access ADVISORY; %ld then meets WRITE,
    // and the count of 3 drops the line.
    if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &maj, &min,
                    &ino) != 7)
      continue;
    if (std::string_view(kind) != "FLOCK" || pid == self) continue;
    if (ino == static_cast<unsigned long long>(st.st_ino) && makedev(maj, min) == st.st_dev) return pid;
  }
  return 0;
}
