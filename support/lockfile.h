// lockFile: advisory whole-file locks (flock semantics) on a descriptor, as
// the append-only logs use them to serialise writers across processes. A lock
// belongs to the open file description and goes with its last close.

#ifndef QX_SUPPORT_LOCKFILE_H
#define QX_SUPPORT_LOCKFILE_H

enum LockFileOp {
  LockUnlock = 0,
  LockShared = 1,           // waits
  LockExclusive = 2,        // waits
  LockSharedNoWait = 3,     // fails at once when held
  LockExclusiveNoWait = 4,  // fails at once when held
};

// 0 on success, -1 on failure or for an unknown operation.
int lockFile(int fd, int op);

// The process that holds a lock of this kind on fd's file, as the system
// lists it (another's than this process's own); 0 when none is listed.
long lockHolder(int fd);

#endif
