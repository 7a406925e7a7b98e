// DmReconcileData: the reconcile procedure of one file argument. The
// server cannot see the workspace, so the constructor only prepares: the
// files the client has that are not opened (candidates for edit or delete,
// each compared by the client later) and the depot files that are known
// (so that the client's new files can be told from them). The client's
// answers then set each candidate's action, and its new files become add
// candidates. The constructor reads under one lock set, released before it
// returns; nothing is written here: the opens go through the open
// exchange. Installed in the connection's handlers while the command talks
// to the client. The mapper must outlive the object. One thread.

#ifndef QX_SERVER_DM_PROC_DMPRECONCILE_H
#define QX_SERVER_DM_PROC_DMPRECONCILE_H

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmpopen.h"
#include "support/handler.h"
#include "support/strhash.h"

class DmFileMapper;
class Error;
class MapTable;

// Not yet decided: the client has not reported a difference.
constexpr int kDmReconcileUndecided = 10;

struct DmReconcileRow {
  DmpOpenRow open;  // the opened row to write, its state and lock range
  DmrRev rev;       // the have revision (empty for adds)
  StrBuf file;      // the client path the client is asked about
};

class DmReconcileData : public LastChance {
 public:
  DmReconcileData(DmFileMapper* fm, int change, int editsOrDeletes, int adds, Error* e);
  ~DmReconcileData() override;

  DmReconcileRow* Next();
  // Starts the rows over.
  void Reset() { cursor = 0; }
  const DmrLocks* NextLock();
  int Count() const { return static_cast<int>(rows.size()); }
  // The row at index, its locks current; null with a fatal e past the end,
  // and for any index once DropUndecided has run.
  DmReconcileRow* FileAt(int index, Error* e);
  // Drops the rows the client's answers left undecided, which are neither
  // opened nor reported. Requires: every answer to the edits is in.
  void DropUndecided();

  // A depot file that exists (or is opened here) is never an add.
  bool Known(const StrPtr& dfile) const;
  // The head of a file deleted at head, else 1: the revision an add opens.
  int AddRevision(const StrPtr& dfile) const;
  // Appends an add candidate; a bad name sets e and adds nothing.
  void AddNewFile(MapTable* typeMap, const StrPtr& dfile, const StrPtr& cfile, int wrev,
                  Error* e);
  void SortResults();
  // An add of an exclusive type that is opened elsewhere gets state 12.
  void CheckExclusiveAdd(DmReconcileRow& row, Error* e);

  // The action the client's answer gives a candidate: what it was asked
  // to look for ("all", "edits", "deletes") and what it found ("same",
  // "exists", "missing").
  static int ActionOf(const StrPtr& what, const StrPtr& status);

  static void LockMessage(const DmrLocks& lock, Error* e);
  static int OutOfDateWarning(const DmReconcileRow& row, Error* e);
  // local: the path to name the file by (null: its depot path); status:
  // the form of the status command.
  static int StateMessage(const DmReconcileRow& row, int actionLevel, const StrPtr* local,
                          int status, Error* e);
  static void EmptyResult(const StrPtr* arg, Error* e);

 private:
  struct Less {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  class Query;
  void HaveScan(Query& q, Error* e);
  void KnownScan(Query& q, Error* e);
  void CollectLocks(Query& q, DmReconcileRow& row, Error* e);

  DmFileMapper* fm;
  StrBuf client;
  StrBuf user;
  int change;
  // A deque: rows are never moved as they grow, which for a large
  // workspace cost more than the scan that made them.
  std::deque<DmReconcileRow> rows;
  std::vector<DmrLocks> locks;
  // Looked up once for every file the client names: hashed, as a tree of
  // names cost more than the scan that filled it. The scan only lists the
  // names; the set is made at the first lookup, as a workspace whose files
  // are all synced asks none.
  std::string liveNames;  // each name ended by a NUL
  mutable StrNameSet live;
  mutable bool liveHashed = false;
  StrNameMap<DmrRev> deleted;
  size_t cursor = 0;
  bool indexed = true;  // rows are still where the edits' indexes name them
  int lockCursor = 0;
  int lockEnd = 0;
};

#endif
