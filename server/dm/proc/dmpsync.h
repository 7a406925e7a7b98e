// DmSyncData: what a sync must do with each client file of its arguments.
// It compares the revision the arguments select, the client's have row and
// its opened row, and decides per file (add, delete, replace, update,
// refresh, refuse, leave) with the pending resolves of opened files that
// fall behind. It writes no table; every input is read under one lock set
// that is gone before the constructor returns. A safe sync keeps the object
// in the connection's handle table while the client checks its files, hence
// the LastChance base. Owns its rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPSYNC_H
#define QX_SERVER_DM_PROC_DMPSYNC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/db/dbspilllist.h"
#include "server/dm/dmrows.h"
#include "server/dm/proc/dmppacked.h"
#include "support/handler.h"

class DmFileMapper;
class Error;
struct ErrorId;

// Sync states of a result row; 13 is never stored, 14 to 19 come from the
// client's check.
enum DmSyncState {
  kSyncAdd = 0,
  kSyncDelete = 1,
  kSyncReplace = 2,
  kSyncOpenedNoDelete = 3,
  kSyncOpenedNoReplace = 4,
  kSyncMovedNoSource = 5,
  kSyncUpdate = 6,
  kSyncRefresh = 7,
  kSyncOpenedResolve = 8,
  kSyncOpenedDeleted = 9,
  kSyncOpenedLater = 10,
  kSyncPopulateHave = 11,
  kSyncPopulateOpened = 12,
  kSyncUpToDate = 13,
  kSyncAddExists = 14,
  kSyncDeleteModified = 15,
  kSyncReplaceModified = 16,
  kSyncUpdateModified = 17,
  kSyncAddSame = 18,
  kSyncDeleteMissing = 19,
};

// An all-zero digest: not known.
bool DmSyncDigestUnset(const unsigned char* digest);

// No type: the client has no file.
constexpr int kSyncNoType = 0xffff;

struct DmSyncRow {
  DmrRev target;       // the revision to deliver
  DmrHave have;        // what the client will have after the action
  DmrWorking opened;   // the opened row; for checks, the have revision's digest
  int state = 0;
  int oldType = kSyncNoType;
  int firstResolve = 0;
  int endResolve = 0;
};

// Whether the row of an opened file leaves its opened and have rows as
// they are: a head deleted under an open file changes neither, as its
// message says, until the file is resolved or reverted.
inline bool DmSyncLeavesOpened(const DmSyncRow& row) {
  return row.state == kSyncOpenedDeleted && DmtIsDeleting(row.target.REaction);
}

class DmSyncData : public LastChance {
 public:
  // The outcome is in e; on failure there are no rows.
  DmSyncData(DmFileMapper* fm, int force, int populate, int safe, int attrLevel, Error* e);
  ~DmSyncData() override;

  // Every delete row first, then the others, each group in result order;
  // null after both passes. Sets the resolve cursor to the row's range.
  // The rows are kept packed (a sync of a whole client holds one per
  // file): each of Next, NextToCheck and Item gives a row of its own,
  // valid until its next call.
  DmSyncRow* Next(Error* e);
  // The rows the client checks in a safe sync: adds, deletes, updates and
  // replaces whose content differs.
  DmSyncRow* NextToCheck(Error* e);
  void ResetCheck() { checkCursor = 0; }
  // The row at a client-supplied index; fatal outside the rows.
  DmSyncRow* Item(long long index, Error* e);
  // What the client's check found for the row at index (see Item); e set
  // when the row's state did not read back.
  void SetState(long long index, int state, Error* e);
  // The index of a row the three calls above gave last.
  int IndexOf(const DmSyncRow* row) const;
  int Count() const { return static_cast<int>(states.Count()); }
  // Rows held in memory, not in spill files, with the target revisions
  // and the have rows the compare read (for tests).
  size_t RowsInMemory() const {
    return rows.InMemory() + byTarget.InMemory() + haveInMemory + states.InMemory();
  }

  DmrResolve* NextResolve();
  static void ResolveMessage(const DmrResolve& r, Error* e);
  // 1 when a message was set.
  static int StateMessage(const DmSyncRow& row, const StrPtr& localPath, int actionLevel,
                          int quiet, Error* e);
  // The empty result's message for the argument: why the arguments reached no
  // file, or else that their files are up to date.
  void EmptyResult(const StrPtr* arg, Error* e);
  // Whether a replace must send content: the two digests differ, or either
  // is unknown, or the two types write the file otherwise on disk.
  static bool ReplaceSendsContent(const DmSyncRow& row);

  long long TransferSize() const { return transferSize; }
  int TransferCount() const { return transferCount; }
  int HighChange() const { return highChange; }
  int OpenedSeen() const { return openedSeen; }

 private:
  void Decide(const DmrRev* target, const DmrHave* have, const DmrWorking* opened, Error* e);
  void OpenedRule(int t, const DmrRev* target, const DmrHave* have, const DmrWorking& w,
                  Error* e);
  void AddRow(int state, const DmrRev* target, const DmrHave* have, const DmrWorking* opened,
              int syncRev, Error* e);
  bool HaveRev(const DmrHave& have, DmrRev& out, Error* e);
  void Keep(const DmSyncRow& row, bool withOpened, bool targetIndexed);
  static void ResetRow(DmSyncRow& row);
  // False, e set, when the row did not read back from the spill file.
  bool Unpack(size_t i, DmSyncRow& row, Error* e) const;

  DmFileMapper* fm;
  int force;
  int populate;
  int safe;
  int attrLevel;
  int ranged;
  class Query;
  Query* query;  // inputs while the constructor runs

  // Each row's state, apart from its row, as the client's check changes
  // it: a byte each, in blocks of a spill list beyond its first few, so
  // that a sync of any number of files holds a bounded part of them.
  class States {
   public:
    States();
    size_t Count() const { return count; }
    void Push(int state);
    // Row i's state; -1, e set, when its block did not read back.
    int At(size_t i, Error* e);
    void Set(size_t i, int state, Error* e);
    void Clear();
    // Blocks of states held in memory, not in the spill file, the last
    // one's included (for tests).
    size_t InMemory() const;

   private:
    static constexpr size_t kPerBlock = 256;
    static constexpr size_t kCached = 4;
    struct Cached {
      size_t block = SIZE_MAX;
      std::string bytes;
      bool dirty = false;
      unsigned used = 0;
    };
    // The state of row i where it is kept; null, e set, when its block did
    // not read back.
    char* Place(size_t i, Error* e);

    DbSpillList list;  // full blocks
    std::string tail;  // the states after them
    size_t count = 0;
    Cached cache[kCached];
    unsigned clock = 0;
  };

  DmpPackedRows rows{"sync.spill"};
  mutable States states;  // Unpack reads blocks into its cache
  DmSyncRow building, nextRow, checkRow, itemRow;
  DmrRev haveRev;  // AddRow's look-up of the revision a client has
  size_t nextIndex = 0, checkIndex = 0, itemIndex = 0;
  std::vector<DmrResolve> resolves;
  int pass;
  size_t cursor;
  size_t checkCursor;
  int resolveCursor;
  int resolveEnd;

  long long transferSize;
  int transferCount;
  int highChange;
  int openedSeen;
  int movedFound;
  const ErrorId* emptyReason;

  // The target revisions by client file; the rows name theirs here.
  DmpPackedIndex byTarget;
  // While the constructor runs: the target Decide was given, and its place.
  const DmrRev* indexedTarget = nullptr;
  size_t indexedAt = 0;
  size_t haveInMemory = 0;
};

#endif
