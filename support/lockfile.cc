#include "support/lockfile.h"

#include <cerrno>
#include <sys/file.h>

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
