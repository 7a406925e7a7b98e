// DmpInteg: what integrate, copy and merge must do with each target file of
// one source and target argument pair. It maps the sources onto the targets
// (a branch view, a stream and its parent, or the two arguments), runs the
// integration engine over the source revisions and, from the target's head
// revision, the client's have row and opened row, gives every target an
// outcome: open it for branch, integrate, delete or import (with or without
// delivering content first), add a resolve to a file already opened, or
// refuse with a per-file message. It writes no table; every input is read
// under one lock set that is gone before the constructor returns. Owns its
// rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPINTEG_H
#define QX_SERVER_DM_PROC_DMPINTEG_H

#include <deque>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmppacked.h"

class DmFileMapper;
class Error;
class MapTable;

// Outcomes of a result row. Below 24 the target is refused; the handler
// only reports the row's message.
enum DmpIntegOutcome {
  kIntegOpenedOther = 0,      // opened for another action
  kIntegOtherClient = 1,
  kIntegOtherUser = 2,
  kIntegExists = 5,           // needs a missing target
  kIntegDeleted = 6,          // needs a live target
  kIntegDeleted7 = 7,
  kIntegExists8 = 8,
  kIntegDeleted9 = 9,
  kIntegLockedHere = 10,
  kIntegNotLocalDepot = 11,
  kIntegExclusive = 12,
  kIntegVirtualOpened = 13,
  kIntegMustSyncHave = 14,
  kIntegMustSyncOpened = 15,
  kIntegNeedsDt = 16,
  kIntegNoHistory = 17,
  kIntegNeedsDs = 18,
  kIntegIncompatible = 19,
  kIntegMovedNotInView = 20,
  kIntegMovedNoPermission = 21,
  kIntegMovedNotInBranch = 22,
  kIntegResolveMoveFirst = 23,
  kIntegOpenVirtual = 25,     // open without content (-v)
  kIntegOpenWritable = 26,
  kIntegOpen = 27,            // the client's copy is current
  kIntegDeleteHave = 28,      // the client deletes its copy first
  kIntegDeliverNew = 29,      // branch or import, content delivered
  kIntegSyncOpen = 30,        // the head delivered, then opened
  kIntegDeleteNoHave = 31,
  kIntegAddResolve = 32,      // already opened: one more resolve
  kIntegExtraResolve = 33,    // a further resolve of the row before
  kIntegReopen = 37,          // already opened, its type changes
};

struct DmpIntegResult {
  DmrResolve res;     // the pending resolve, keyed by the target's client path
  DmrWorking work;    // the opened row to write
  DmrRev rev;         // the target's head, or the source revision to deliver
  int badAction = 0;  // the opened action that conflicts
  StrBuf otherClient;
  StrBuf otherUser;
  StrBuf moveFile;    // the path the target was moved from, or moves to
  int outcome = 0;
  int recordIndex = -1;  // copy: the move record in the procedure's list
  int oldType = 0xffff;  // what the client has (for delivery)
  int isMerge = 0;
  int isCopy = 0;
};

struct DmpIntegArgs {
  int isCopy = 0;
  int isMerge = 0;
  const StrPtr* branch = nullptr;
  const StrPtr* stream = nullptr;
  const StrPtr* parent = nullptr;
  int forward = 1;
  int reverse = 0;
  int force = 0;
  int virtualOpen = 0;
  int baseless = 0;
  int indirect = 1;
  int engine3 = 0;
  int changeTypes = 0;
  int haveRevs = 0;
  int deleteFlags = 0;   // i 1, s 2, t 4
  int resolveFlags = 0;  // s 1, b 2, d 4, o 8, old client 16
  int change = 0;
  int changeLimit = 0;
  int maxFiles = 0;
  int tweaks = -1;
};

class DmpInteg {
 public:
  // argsMapper holds the first argument (none with a branch or stream and
  // no -s), sourceMapper the source side, targetMapper the target argument.
  DmpInteg(const DmpIntegArgs& args, DmFileMapper* argsMapper, DmFileMapper* sourceMapper,
           DmFileMapper* targetMapper, Error* e);
  ~DmpInteg();
  DmpInteg(const DmpInteg&) = delete;
  DmpInteg& operator=(const DmpInteg&) = delete;

  // Every outcome-28 row first, then the others, each in result order;
  // null after both passes, and from a row that could not be read back
  // (ReadBack tells) on. The row is valid until the next call.
  DmpIntegResult* Next();
  // Whether every row read back; the failure into e when not.
  bool ReadBack(Error* e) const { return !rows.Lost(e); }
  // Rows held in memory, not in the spill file, with the client's have
  // and opened rows the query held (for tests).
  size_t RowsInMemory() const { return rows.InMemory() + haveInMemory; }
  // Copy: the move record the row points at, or null.
  const DmrResolve* SourceRecord(const DmpIntegResult& row) const;
  // The row's message into e, the action written for the client's level.
  static void FormatRow(const DmpIntegResult& row, int showBase, int actionLevel, Error* e);
  // Only when no row was returned: why.
  void EmptyResult(const StrPtr* from, const StrPtr* to, int clientIsNew, Error* e);
  int Count() const { return static_cast<int>(rows.Count()); }

  // One run over several target arguments (parts): each row goes to the
  // one part whose map names its target. False, with no part kept, where
  // that could differ from a run per part: a row in no part or in
  // several, a move followed or paired, an extra resolve, a file the
  // client had open under the targets.
  bool Split(const std::vector<MapTable*>& parts);
  bool PartEmpty(size_t part) const { return partRows[part].empty(); }
  // Next then gives the rows of that part only, outcome-28 rows first.
  void Select(size_t part);

 private:
  class Query;
  void Classify(Query& q, DmpIntegResult& row, const DmrRev& source, int baselessRev,
                const DmrHave* have, const DmrWorking* opened, Error* e);
  // Whether extra continues the target of prev, which it then follows.
  static bool Continues(const DmpIntegResult& prev, const DmrResolve& extra);
  void AddExtra(DmpIntegResult& extra);
  void CheckMoves();
  void PairCopyMoves(Query& q, Error* e);
  // Rows are kept packed (a preview of a whole depot holds one per file);
  // the passes that compare and reorder them work on them unpacked.
  void Keep(const DmpIntegResult& row);
  void Unpack(size_t i, DmpIntegResult& row) const;
  const DmpIntegResult& Last();
  std::deque<DmpIntegResult> UnpackAll() const;
  void Repack(const std::deque<DmpIntegResult>& all);

  DmpIntegArgs a;
  DmFileMapper* targetMapper;
  DmpPackedRows rows{"integ.spill"};
  size_t haveInMemory = 0;
  DmpIntegResult current, last;  // the row Next gave; the newest row
  std::vector<DmrResolve> records;
  DmpIntegResult held;  // an extra resolve that came before its target's row
  bool holding = false;
  int extraRows;
  int baselessAccepted;
  int skipped;
  // -Rb given: a branch resolve even where the target has no revision.
  bool branchResolveAsked;
  int pass;
  size_t cursor;
  int returned;
  const struct ErrorId* emptyReason;
  int moveHeads = 0;
  int openedInView = 0;
  std::vector<std::vector<size_t>> partRows;
  const std::vector<size_t>* selected = nullptr;
};

#endif
