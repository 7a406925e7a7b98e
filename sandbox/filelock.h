// FileLock: an advisory whole-file lock (flock semantics) taken when the
// object is made and released when it goes, with a trace of every change.
// The lock belongs to the descriptor the object opened, so it also ends with
// the object. Nothing is thrown: a failure leaves its reason in Error().
// One thread per object; the lock serialises processes.

#ifndef QX_SANDBOX_FILELOCK_H
#define QX_SANDBOX_FILELOCK_H

#include <string>

#include "sandbox/err.h"

class FileSys;

class FileLock {
 public:
  // Opens the existing file at path for reading (never creates it) and
  // locks it in mode (the lockFile operations 0 to 4).
  FileLock(const char* path, int mode);
  // Locks a descriptor the caller keeps open.
  FileLock(int fd, int mode);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  void Lock();
  void Release();
  bool IsAcquired() const { return acquired; }
  const PError& Error() const { return error; }
  // "<pid> <this> fd=<fd> <mode word> <path or fd>", as the traces show it.
  std::string Describe() const;

 private:
  FileSys* file;  // owned; null for the descriptor form
  int fd;
  int mode;
  bool acquired;
  PError error;
};

#endif
