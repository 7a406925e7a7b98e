// DmpRelease: the revert procedure. For the opened files of one file
// argument it decides what reverting means for each (restore the have
// revision, delete the client file, only forget the opened record, or
// refuse), pairs the halves of a move and prepares the have rows a reverted
// move restores. It reads under one lock set, released before the
// constructor returns, and writes nothing. Its rows wait packed in spill
// lists, so that a revert of any number of files holds a bounded part of
// them; only the halves of moves, which later rows look back at, are
// also noted in memory. The mappers must outlive the object. One thread.

#ifndef QX_SERVER_DM_PROC_DMPRELEASE_H
#define QX_SERVER_DM_PROC_DMPRELEASE_H

#include <cstddef>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmppacked.h"

class DmFileMapper;
class Error;
struct ErrorId;

// What reverting does to one file.
enum DmpReleaseState {
  DmpReleaseAbandon = 0,  // the client file stays, no longer opened
  DmpReleaseClear = 1,    // only the opened record goes
  DmpReleaseDelete = 2,   // the client file is deleted
  DmpReleaseRevert = 3,   // the have revision is restored on the client
  DmpReleasePending = 4,  // pending integrations: not reverted
  DmpReleaseNotOwner = 5, // opened by another user
  DmpReleaseMoved = 6,    // a move half that cannot be reverted alone
};

struct DmpReleaseRow {
  DmrWorking work;
  DmrLocks lock;
  DmrRev rev;  // the have revision; empty when the file has none
  int wasLocked = 0;
  int state = DmpReleaseAbandon;
  int restoreHave = 0;
  int haveIndex = -1;
  int partner = 0;     // the move/delete half added with its move/add half
  int superseded = 0;  // an earlier state-6 row whose partner was reverted later
};

class DmpRelease {
 public:
  // whole maps the whole client (its opened files are searched for move
  // partners). On failure e is set and there are no rows.
  DmpRelease(DmFileMapper* fm, DmFileMapper* whole, int changeGiven, int change,
             int unchangedOnly, Error* e);
  DmpRelease(const DmpRelease&) = delete;
  DmpRelease& operator=(const DmpRelease&) = delete;

  // Null past the end, or with e set when a row cannot be read back.
  // The row is valid until the next call.
  DmpReleaseRow* Next(Error* e);
  // The have row prepared for a row with restoreHave; null otherwise.
  const DmrHave* HaveRow(const DmpReleaseRow& row) const;
  int Count() const { return static_cast<int>(rows.Count()); }
  // Rows held in memory, not in spill files, and the opened rows the
  // query held (for tests).
  size_t RowsInMemory() const { return rows.InMemory() + moves.size() + inputsInMemory; }
  // Files skipped under -a because their type or attributes changed.
  int SkippedChanged() const { return changed; }

  // The row's message; keep turns "deleted" and "reverted" into "cleared".
  static void FormatRow(const DmpReleaseRow& row, int keep, int actionLevel, Error* e);
  // The message of an argument that yielded no row, unless files were
  // skipped as changed; 0 when none is due.
  int EmptyResult(const StrPtr* arg, Error* e) const;

 private:
  void Decide(const DmrWorking& w, class ReleaseQuery& q, Error* e);
  void Keep(const DmpReleaseRow& row);

  // A row of a move half: where it is among the rows, and what later rows
  // ask of it.
  struct MoveRow {
    size_t at = 0;
    StrBuf cfile;
    int partner = 0;
    int moved = 0;  // its state is DmpReleaseMoved
    int superseded = 0;
  };

  DmpPackedRows rows{"release.spill"};
  std::vector<MoveRow> moves;  // in the rows' order
  std::vector<DmrHave> haves;
  DmpReleaseRow current;
  size_t cursor = 0, moveCursor = 0;
  size_t inputsInMemory = 0;
  int unchangedOnly;
  int changed = 0;
  const ErrorId* emptyReason;
};

#endif
