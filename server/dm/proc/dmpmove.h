// DmpMoveResult: the move or rename of the opened files of one source
// argument to the paths a target argument relates them to. For each source
// file it decides the move (states below) and builds the pair of opened
// rows the move leaves, with the have row and the pending move resolve the
// handler writes once the client moved the file. The constructor reads
// everything under one lock set, released before it returns; it writes no
// table. The three mappers must outlive the object. One thread.

#ifndef QX_SERVER_DM_PROC_DMPMOVE_H
#define QX_SERVER_DM_PROC_DMPMOVE_H

#include <vector>

#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DmFileMapper;
class Error;
struct ErrorId;

enum DmpMoveState {
  DmpMoveAdd = 0,          // an add moves to the new name
  DmpMoveEdit = 1,         // an edit becomes a move/delete and move/add pair
  DmpMoveMoved = 2,        // a move/add is redirected
  DmpMoveUndo = 3,         // moved back onto its own partner
  DmpMoveForce = 4,        // forced onto a file the client has
  DmpMoveBadAction = 5,
  DmpMoveExists = 6,
  DmpMoveTargetOpened = 7,
  DmpMoveNotLocal = 8,
  DmpMoveOtherUser = 9,
  DmpMoveNotSynced = 10,   // not produced here
  DmpMoveUnresolved = 11,
  DmpMoveNeedForce = 12,
};

struct DmpMoveRow {
  DmrWorking source;  // as it will be written
  StrBuf targetDepot;
  StrBuf targetClient;
  DmrWorking target;  // as it will be written
  // Where the moved file's opened row is now (the row to replace for state
  // 2, the file the client moves).
  StrBuf sourceClient;
  StrBuf sourceDepot;
  int integIndex = -1;
  int haveIndex = -1;
  int firstLock = 0;
  int endLock = 0;
  int headAction = 0;
  int badAction = 0;  // of states 5 and 7
  int state = DmpMoveAdd;
};

class DmpMoveResult {
 public:
  // fileType 0xffff when none. On failure e is set; rows built before a
  // failure that ends the scan stay.
  DmpMoveResult(DmFileMapper* source, DmFileMapper* target, DmFileMapper* client, int changeGiven,
                int change, int fileType, int force, Error* e);
  ~DmpMoveResult();
  DmpMoveResult(const DmpMoveResult&) = delete;
  DmpMoveResult& operator=(const DmpMoveResult&) = delete;

  // The next row; its lock rows become current.
  DmpMoveRow* Next();
  const DmrLocks* NextLock();
  int Count() const { return static_cast<int>(rows.size()); }
  // Null when the row has none.
  const DmrHave* HaveRow(const DmpMoveRow& row) const;
  const DmrResolve* IntegRow(const DmpMoveRow& row) const;

  static void LockMessage(const DmrLocks& lock, Error* e);
  static void StateMessage(const DmpMoveRow& row, int actionLevel, Error* e);
  // 1 when the source's head is gone and the warning was set.
  static int HeadWarning(const DmpMoveRow& row, Error* e);
  void EmptyResult(const StrPtr* arg, Error* e);

 private:
  // The have row the move leaves for file, the client having rev.
  void AddHave(DmpMoveRow& row, const DmrWorking& file, int rev);

  std::vector<DmpMoveRow> rows;
  std::vector<DmrHave> haves;
  std::vector<DmrLocks> locks;
  std::vector<DmrResolve> integs;
  size_t cursor = 0;
  int lockCursor = 0;
  int lockEnd = 0;
  const ErrorId* emptyReason = nullptr;
};

#endif
