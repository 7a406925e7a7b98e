// DmpSubmit: everything one step of a submit must decide about the files of
// a pending change before any revision is written. For each opened file it
// builds the new revision from the head it replaces and the opened row, and
// gives verdicts (lock, out of date, where the content comes from), the
// file's resolve records with their source revisions, the resolves an
// out-of-date file still needs and the older revisions a stored-revision
// limit retires. A checksum over the file set lets later steps see files
// opened into or reverted from the change meanwhile. It writes no table;
// its read locks are gone before the constructor returns. The rows are kept
// packed, a few hundred bytes each, and unpacked one at a time as the
// cursor reaches them; past a few megabytes they wait in the spill file
// (DbSpillList), so a submit of a million files holds a few bytes a row
// in memory until the commit. A row that cannot be read back from there
// ends the pass that wanted it: Failed tells. One thread.

#ifndef QX_SERVER_DM_PROC_DMPSUBMIT_H
#define QX_SERVER_DM_PROC_DMPSUBMIT_H

#include <deque>
#include <string>
#include <vector>

#include "server/db/dbspilllist.h"
#include "server/dm/dmrows.h"
#include "support/error.h"
#include "support/strbuf.h"

class DmContext;
class DmFileMapper;
class Error;

enum DmSubmitLock {
  kSubmitLockable = 0,
  kSubmitLockedHere = 1,
  kSubmitLockedElsewhere = 2,
  kSubmitNoPermission = 3,
  kSubmitNeedsPartner = 4,
  kSubmitUnicodeServer = 5,
  kSubmitUtf16Client = 6,
  kSubmitWrongStream = 7,
  kSubmitNotInStream = 8,
};

enum DmSubmitOutOfDate {
  kSubmitUpToDate = 0,
  kSubmitWasAdd = 1,
  kSubmitWasDelete = 2,
  kSubmitMustResolve = 3,
};

enum DmSubmitContent {
  kSubmitNoContent = 0,
  kSubmitFromClient = 1,
  kSubmitCopyArchive = 2,
  kSubmitLazyCopy = 3,
};

struct DmSubmitRow {
  DmrWorking opened;
  DmrRev rev;    // the new revision
  DmrRev head;   // the revision replaced (REdfile empty: none)
  DmrLocks lock;  // the current lock row (LOdfile empty: none)
  int oldType = 0;
  int lockState = 0;
  int resolveState = 0;
  int content = 0;
  int integs = 0;
  int resFirst = 0, resLast = 0;
  int pendFirst = 0, pendLast = 0;
  int purgeFirst = 0, purgeLast = 0;
  int reopen = 0;
  int skip = 0;
  int fixDigest = 0;
  // The resolve-result selector of the reverse integration kinds.
  int resultKind = 0;

  bool HasHead() const { return head.REdfile.Length() > 0; }
};

// A resolve record of the file with its source revision (REdfile empty
// when the source has no such revision).
struct DmSubmitResolve {
  DmrResolve resolve;
  DmrRev source;
};

class DmpSubmit {
 public:
  // stream: the client's stream; baseStream: the stream holding its files
  // (both empty without one). The outcome is in e; a failed query keeps the
  // rows before the failing file.
  DmpSubmit(DmFileMapper* fm, const StrPtr& stream, const StrPtr& baseStream, int change,
            int reopen, int unicodeServer, int newClientTypes, int extendedResolve, Error* e);
  DmpSubmit(const DmpSubmit&) = delete;
  DmpSubmit& operator=(const DmpSubmit&) = delete;

  // Sets the side-array cursors to the row's ranges. The row stays valid,
  // and what the caller changes in it is kept, until the next call of Next
  // or Reset.
  DmSubmitRow* Next();
  void Reset();
  DmSubmitResolve* Item();
  DmrRev* Rev();
  DmrResolve* NextResolve();
  int Count() const { return static_cast<int>(rows.Size()); }
  // Whether a row could not be read back (Next and Row gave null for it):
  // e gets why, and the pass that met it did not see every row.
  bool Failed(Error* e) const;
  // A copy of row i that lives as long as this object; changes to it are
  // not kept.
  DmSubmitRow* Row(int i);

  // The number of broken move pairs; with lazy set, a move/add whose
  // content equals its source becomes a lazy copy of it.
  int CheckMovePairs(int lazy);
  // Whether the row is a move/add that the commit makes a lazy copy of its
  // source when their contents match: an unchanged one need not be sent.
  bool MaySkipTransfer(const DmSubmitRow& r);

  const StrBuf& Checksum() const { return checksum; }
  int IntegCount() const { return integCount; }
  int MoveCount() const { return moveCount; }

  // The row's message by its lock verdict; false when it has none.
  bool LockMessage(const DmSubmitRow& row, Error* e) const;
  // The row's message by its out-of-date verdict; above66: the client's
  // protocol level is above 66.
  static bool ResolveStateMessage(const DmSubmitRow& row, int actionLevel, int above66,
                                  Error* e);
  static void PendingMessage(const DmrResolve& r, Error* e);
  static void ItemMessage(const DmSubmitResolve& r, Error* e);
  static void MoveMessage(const DmSubmitRow& row, Error* e);
  static bool IsDeleted(int action) { return DmtIsDeleting(action); }
  static bool IsAddLike(int action);
  // +S, or a temporary-object storage kind: content not to be shared.
  static bool Unshareable(int type, int archiveType);

 private:
  void Build(DmSubmitRow& row, class SubmitQuery& q, Error* e);
  // The index of the other half of a moved pair, or -1.
  int Partner(const DmSubmitRow& r) const;
  void Pack(const DmSubmitRow& row, std::string& out) const;
  void Unpack(const std::string& in, DmSubmitRow& row) const;
  // Row i into row; false, the failure kept, when it could not be read.
  bool Load(size_t i, DmSubmitRow& row) const;
  // Row i's packed bytes replaced by row's.
  void Save(size_t i, const DmSubmitRow& row);
  // Packs the cursor's row back, with what the caller changed in it.
  void Store();
  static bool SharesMoveSource(const DmSubmitRow& r, const DmSubmitRow& partner);

  DmFileMapper* fm;
  StrBuf stream;
  StrBuf baseStream;
  int change;
  int reopen;
  int unicodeServer;
  int newClientTypes;
  int extendedResolve;

  // The client and user every row names, packed once.
  StrBuf client;
  StrBuf user;
  DbSpillList rows;
  DmSubmitRow current;
  size_t currentIndex = 0;
  std::deque<DmSubmitRow> copies;
  mutable std::string scratch;
  mutable std::string packed;
  mutable Error readFailure;
  std::vector<DmSubmitResolve> items;
  std::vector<DmrResolve> pending;
  std::vector<DmrRev> purges;
  size_t cursor;
  int itemCursor, itemEnd, pendCursor, pendEnd, purgeCursor, purgeEnd;
  StrBuf checksum;
  int integCount;
  int moveCount;
};

// The user's numbered pending changes that hold opened files of the
// mapper's arguments, one row per change in change order.
class DmpSubmitChanges {
 public:
  DmpSubmitChanges(DmFileMapper* fm, Error* e);
  const int* Next();

 private:
  std::vector<int> changes;
  size_t cursor;
};

// The fixes of a change with their jobs (JOjob empty when the job is gone).
struct DmSubmitFix {
  DmrFix fix;
  DmrJob job;
};

class DmpSubmitFixes {
 public:
  DmpSubmitFixes(DmContext* dm, int change, Error* e);
  DmSubmitFix* Next();

 private:
  std::vector<DmSubmitFix> fixes;
  size_t cursor;
};

#endif
