// DmUnshelveData: the unshelve procedure. It takes the files of one shelf
// and decides how each is opened in the caller's workspace: for the
// shelved action with the shelved content sent, deleted on the client,
// merged into a file the client has open for edit, or refused with a
// reason; with each go the resolve records to schedule and the other
// clients' opens to warn about. It writes nothing. Built in three calls:
// the constructor, AddFiles per file argument (or once), Run. A handle
// object, so that the client's content checks can find it while the
// command waits for them. The mappers must outlive the calls. One thread.

#ifndef QX_SERVER_DM_PROC_DMPUNSHELVE_H
#define QX_SERVER_DM_PROC_DMPUNSHELVE_H

#include <vector>

#include "server/dm/dmrows.h"
#include "support/handler.h"

class DmFileMapper;
class Error;

// How one shelved file is opened.
enum DmpUnshelveState {
  DmpUnshelveSend = 0,        // the client does not have the file: sent
  DmpUnshelveDelete = 1,      // a delete-like action: the client's copy goes
  DmpUnshelveReplace = 2,     // sent over the client's copy
  DmpUnshelveBadAction = 3,   // already opened for another action
  DmpUnshelveExists = 4,      // to add, but the file exists at head
  DmpUnshelveNoHead = 5,      // to edit, but the file has no head
  DmpUnshelveOtherPath = 6,   // opened through another view path
  DmpUnshelveMoveHalf = 7,    // the other half of a move is not unshelved
  DmpUnshelveExclusive = 8,   // an exclusive file opened elsewhere
  DmpUnshelveMerge = 9,       // both edit it: a merge is scheduled
  DmpUnshelveSame = 10,       // a merge whose content already agrees
  DmpUnshelveUndecided = 11,
};

struct DmpUnshelveRow {
  DmrWorking work;     // the row to open (the shelved row; state 9: the client's)
  DmrWorking shelved;  // the shelved row as the shelf holds it
  DmrHave have;        // the client file after the unshelve
  DmrRev rev;          // the shelved revision
  bool hasHave = false;  // the client had the file
  int state = DmpUnshelveUndecided;
  int retyped = 0;     // state 9: the opened file takes the shelved type
  StrBuf clientfile;   // the file's name in the workspace
  int badaction = 0;
  int basechange = 0, basedate = 0;
  int shelffirst = 0, shelflast = 0;
  int lockfirst = 0, locklast = 0;
  int mergefirst = 0, mergelast = 0;
};

class DmUnshelveData : public LastChance {
 public:
  DmUnshelveData(DmFileMapper* fm, int shelf, int merging);
  ~DmUnshelveData() override;

  void AddFiles(DmFileMapper* argMapper, const StrPtr* arg, Error* warn, Error* e);
  void Run(Error* e);
  // Moves whose other half is not opened with them get state 7.
  void CheckMovePairs();

  DmpUnshelveRow* Next();
  void Reset() { cursor = 0; }
  int Count() const { return static_cast<int>(rows.size()); }
  DmpUnshelveRow* At(int i) {
    return i >= 0 && i < Count() ? &rows[static_cast<size_t>(i)] : nullptr;
  }
  // The current file's shelved resolves, merges to schedule and other opens.
  DmrResolve* Item();
  DmrResolve* NextMerge();
  const DmrLocks* NextLock();
  int Shelf() const { return shelf; }

  static void FormatRow(const DmpUnshelveRow& row, int actionLevel, Error* e);

 private:
  DmFileMapper* fm;
  int shelf;
  int merging;
  StrBuf client;
  std::vector<DmrWorking> files;
  std::vector<StrBuf> clientFiles;  // beside files
  std::vector<DmpUnshelveRow> rows;
  std::vector<DmrResolve> shelved, merges;
  std::vector<DmrLocks> locks;
  size_t cursor = 0;
  int item = 0, itemEnd = 0, merge = 0, mergeEnd = 0, lock = 0, lockEnd = 0;
  int moveCount = 0;
};

#endif
