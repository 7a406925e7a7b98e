// DmpShelve: the shelve procedure. For one pending change of the caller's
// workspace it decides, file by file, whether a shelve stores a new
// shelved file, replaces the one on the shelf or removes it, whether the
// file may be shelved and where the shelved revision's content comes
// from; with each file go the resolve records that travel onto the shelf.
// It writes nothing. Built in three calls: the constructor, AddFiles per
// file argument (or once without one), Run. The mappers must outlive the
// calls they are given to. One thread.
//
// A shelved file is a db.workingx row copied from the opened row, whose
// client file is "//" change followed by the depot path without its first
// "/" and whose client column is the change number; its revision is a
// db.revsh row, its resolves rows of db.resolvex.

#ifndef QX_SERVER_DM_PROC_DMPSHELVE_H
#define QX_SERVER_DM_PROC_DMPSHELVE_H

#include <vector>

#include "server/dm/dmrows.h"

class DbTable;
class DmFileMapper;
class Error;

// What a shelve does to one file.
enum DmpShelveOp { DmpShelveStore = 0, DmpShelveReplace = 1, DmpShelveRemove = 2 };

// Why a file cannot be shelved (0: it can).
enum DmpShelveState {
  DmpShelveOk = 0,
  DmpShelveLocked = 1,     // first pass: another shelve holds the shelved copy
  DmpShelveUnlocked = 2,   // writing pass: the mark was lost meanwhile
  DmpShelveMoveHalf = 3,   // the other half of a moved pair is missing
  DmpShelveNoPerm = 4,
  DmpShelveShelfResolve = 5,   // a resolve from another shelf is pending
  DmpShelveUnshelvedBy = 6,    // a client that unshelved it still must resolve
};

// Where the shelved revision's content comes from.
enum DmpShelveContent {
  DmpShelveNoContent = 0,
  DmpShelveFromClient = 1,
  DmpShelveCopyArchive = 2,
  DmpShelveLazyCopy = 3,
};

struct DmpShelveRow {
  DmrWorking work;     // the opened file; empty for a shelved copy alone
  DmrWorking shelved;  // the shelved copy; empty when none
  DmrRev rev;          // the revision to store, or for a removal the one on the shelf
  bool hasWork = false;
  bool hasShelved = false;
  int shelveop = DmpShelveStore;
  int shelvestate = DmpShelveOk;
  int content = DmpShelveNoContent;
  int resfirst = 0, reslast = 0;
  bool hasOld = false;  // the revision on the shelf owns this archive
  StrBuf oldafile;
  int oldatype = 0;
  StrBuf oldarev;
  StrBuf user, client;  // of a client that must resolve first (state 6)
};

struct DmpShelveResolve {
  DmrResolve resolve;
  DmrRev source;
};

// The client file of a depot file shelved in change.
void DmpShelvedName(int change, const StrPtr& depotFile, StrBuf& out);
// The key columns of the db.revsh row of a shelved or opened file.
void DmpShelvedRevKey(const DmrWorking& w, DmrRev& out);
// The db.workingx rows of the shelf of change, in client-file order.
// Requires: workingx is locked for reading.
std::vector<DmrWorking> DmpShelfRows(DbTable* workingx, int change, Error* e);

class DmpShelve {
 public:
  DmpShelve(DmFileMapper* fm, int change);
  DmpShelve(const DmpShelve&) = delete;
  DmpShelve& operator=(const DmpShelve&) = delete;

  // Adds the opened files of this client, user and change that the
  // argument mapper selects or, with del, the shelved files. With arg a
  // pattern that selects nothing leaves "no such file(s)" in warn.
  void AddFiles(DmFileMapper* argMapper, int del, const StrPtr* arg, Error* warn, Error* e);
  const std::vector<DmrWorking>& Files() const { return files; }
  void SetFiles(const std::vector<DmrWorking>& f) { files = f; }
  // 0 when other holds the same depot files in the same order, else -1.
  int SameFiles(const std::vector<DmrWorking>& other) const;

  void Run(int force, int replace, int del, int first, Error* e);

  DmpShelveRow* Next();
  DmpShelveResolve* Item();
  void Reset() { cursor = 0; }
  int Count() const { return static_cast<int>(rows.size()); }
  // Marks the moves whose other half is missing; their number.
  int CheckMovePairs();
  int MoveCount() const { return moveCount; }
  int LockCount() const { return lockCount; }
  // Settles the marks the first pass found on the shelved copies it would
  // mark (those it replaces or removes): with live set another shelve of
  // the change holds its marks, so each such copy counts as locked;
  // without, the marks found are those of a shelve that ended without
  // taking them back, and count no more.
  void SettleMarks(bool live);
  int AttrCount() const { return attrCount; }

  static void FormatRow(const DmpShelveRow& row, int change, Error* e);

 private:
  DmFileMapper* fm;
  int change;
  StrBuf client, user;
  std::vector<DmrWorking> files;
  std::vector<DmpShelveRow> rows;
  std::vector<DmpShelveResolve> resolves;
  size_t cursor = 0;
  int item = 0, itemEnd = 0;
  int moveCount = 0, lockCount = 0, attrCount = 0, uncounted = 0;
};

#endif
