// LbrStatus: a replica's queue of archive revisions still to be copied from
// its central server, one row per archive revision in "rdb.lbr" (never
// journalled), shared by every process of the replica. A transfer is
// claimed by process id under the table's write lock; a claim whose owner
// no longer runs is taken over, and a restart scheduled while a transfer
// runs is claimable like an active row once its owner is gone. Owns the
// open table and its cursor; one thread.

#ifndef QX_SERVER_LBR_LBRSTATUS_H
#define QX_SERVER_LBR_LBRSTATUS_H

#include <vector>

#include "server/dm/dmrows.h"

class DbCursor;
class DbTable;
class Error;
class StrBuf;

class LbrStatus {
 public:
  enum TransferState { New = 0, Active = 1, Done = 2, Failed = 3, Restart = 4 };

  // pdb 1 names the table "pdb.lbr" instead.
  explicit LbrStatus(int pdb = 0);
  ~LbrStatus();
  LbrStatus(const LbrStatus&) = delete;
  LbrStatus& operator=(const LbrStatus&) = delete;

  // Drops the scan and the lock a listing holds.
  void Close();
  // Whether a row exists for the row's key, whatever its state.
  int TransferPending(const DmrLbr& row, Error* e);
  // -1 no row (or an error), 0 busy elsewhere, 1 claimed or already ours.
  int BecomeOwner(DmrLbr& row, Error* e);
  // 1 with the claimed row copied out; 2 when nothing is claimable.
  int NextTransfer(DmrLbr& row, Error* e);
  // state 0 schedules, 1 claims, 2 finishes (with e's failure recorded
  // on the row, e itself left as it was). 1 when the table changed.
  int Do(int state, const DmrLbr& row, Error* e);
  // The next row of a listing and its state; 2 at the end.
  int Scan(DmrLbr& row, Error* e);
  // 1 written by this process, 2 by another that runs, 0 none or gone.
  int Owner(const DmrLbr& row, Error* e);
  // The other revisions of the row's archive file, appended to out.
  void OtherRevisions(const DmrLbr& row, std::vector<DmrLbr>& out, Error* e);
  // Only RCS revisions share one file: true while another revision of
  // that file is being fetched by a live process.
  bool IsBlocked(const DmrLbr& row);
  // The row as one informational message of the listing.
  static void Report(const DmrLbr& row, Error* e);
  static void StateName(int state, StrBuf& out);
  static void CopyRow(const DmrLbr& from, DmrLbr& to);
  // A row for file#rev with the defaults of a fresh one.
  static void Fresh(DmrLbr& row);
  void RemoveFile(Error* e);

 private:
  bool OpenTable(Error* e);
  void Claim(DmrLbr& stored, DmrLbr* out, Error* e);
  bool OwnerAlive(int pid);
  // Table open and locked: the rows of the file but the row's revision.
  void Others(const DmrLbr& row, std::vector<DmrLbr>& out, Error* e);

  DbTable* table;
  DbCursor* cursor;
  int lockHeld;
  int pdb;
  DmrLbr best;
};

#endif
