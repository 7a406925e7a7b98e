// DmpLock: which opened files of an argument a lock or unlock acts on, and
// whether each is already locked and by whom. The constructor reads
// db.working and db.locks under one lock set, released before it returns;
// it writes nothing: the handlers lock or unlock the rows themselves. The
// mapper must outlive the object. One thread.

#ifndef QX_SERVER_DM_PROC_DMPLOCK_H
#define QX_SERVER_DM_PROC_DMPLOCK_H

#include <vector>

#include "server/dm/dmrows.h"

class DmFileMapper;
class Error;
class StrPtr;
struct ErrorId;

enum DmpLockState {
  DmpLockFree = 0,        // no locked lock row for the file
  DmpLockOwn = 1,         // locked by the row's own client and user (all clients: by anyone)
  DmpLockOther = 2,       // locked by another client or user
  DmpLockNoPermission = 3,
};

struct DmpLockRow {
  DmrWorking work;
  DmrLocks lock;  // the locked lock row; empty when none
  int state = DmpLockFree;
};

class DmpLock {
 public:
  // allClients (unlock -f): the locked files of every client's view
  // instead of this client's and user's opened files.
  DmpLock(DmFileMapper* fm, int allClients, int changeGiven, int change, Error* e);
  ~DmpLock();
  DmpLock(const DmpLock&) = delete;
  DmpLock& operator=(const DmpLock&) = delete;

  DmpLockRow* Next();
  int Count() const { return static_cast<int>(rows.size()); }

  static void LockMessage(const DmpLockRow& row, Error* e);
  static void UnlockMessage(const DmpLockRow& row, Error* e);
  // When no row came: the reason of the opened-file input.
  void CheckChange(const StrPtr* arg, Error* e);

 private:
  std::vector<DmpLockRow> rows;
  size_t cursor = 0;
  const ErrorId* emptyReason = nullptr;
};

#endif
