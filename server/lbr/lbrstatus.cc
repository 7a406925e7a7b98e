/*
 * Keeps the queue's rows and settles, under the table's lock, which process may fetch which
 * archive revision. Most operations drop any earlier scan and lock, open the table, lock it, load
 * the row by file and revision, change it and unlock. NextTransfer and Scan instead mark the lock
 * in lockHeld, so that Close releases it; Scan keeps lock and cursor from one call to the next. A
 * row's LSwho together with a check that this process still runs decides whether a running
 * transfer is respected or taken over.
 */
#include "server/lbr/lbrstatus.h"

#include <cstring>
#include <ctime>

#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/lbr/lbr.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msglbr.h"
#include "support/msgserver.h"
#include "support/pid.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

enum { kLockRelease = 0, kLockRead = 1, kLockWrite = 2 };

constexpr int kFreshType = 65535;
constexpr int kActionPurge = 6;
constexpr int kActionArchive = 9;

int Self() { return Pid().GetID(); }

int Now() { return static_cast<int>(time(nullptr)); }

// Such a revision has no content left to fetch, so Do drops its row instead of scheduling it
// again.
bool Gone(const DmrLbr& row) { return row.LSaction == kActionPurge || row.LSaction == kActionArchive; }

// A restart is a transfer still running whose repeat is wanted: for who may
// take it up it counts as active.
bool Running(int state) { return state == LbrStatus::Active || state == LbrStatus::Restart; }

// Errors of a release are of no use to anyone: the lock goes with the
// process at the latest.
void Unlock(DbTable* t) {
  Error ignored;
  t->Lock(kLockRelease, 0, &ignored);
}

int RetryLimit() { return qxtunable.GetLevel("lbr.retry.max"); }

// The row's key, for a look-up into a row of its own.
void KeyOf(const DmrLbr& row, DmrLbr& key) {
  LbrStatus::Fresh(key);
  key.LSfile.Set(row.LSfile);
  key.LSrev.Set(row.LSrev);
}

void FileText(const DmrLbr& row, StrBuf& out) {
  out.Clear();
  out << row.LSfile;
}

}  // namespace

LbrStatus::LbrStatus(int p) : table(nullptr), cursor(nullptr), lockHeld(0), pdb(p) { Fresh(best); }

// Close must come first: the cursor and the lock both belong to the table deleted after it.
LbrStatus::~LbrStatus() {
  Close();
  delete table;
}

void LbrStatus::Fresh(DmrLbr& row) {
  row = DmrLbr();
  row.LStype = kFreshType;
}

// Names each column by hand: a column added to the row must be added here too, or claims handed
// out, listings and newly scheduled rows lose it.
void LbrStatus::CopyRow(const DmrLbr& from, DmrLbr& to) {
  to.LSfile.Set(from.LSfile);
  to.LSrev.Set(from.LSrev);
  to.LStype = from.LStype;
  to.LSstatus = from.LSstatus;
  to.LSwho = from.LSwho;
  to.LSwhen = from.LSwhen;
  to.LSaction = from.LSaction;
  std::memcpy(to.LSdigest, from.LSdigest, sizeof to.LSdigest);
  to.LSsize = from.LSsize;
  to.LSretries = from.LSretries;
  to.LSerrmsg.Set(from.LSerrmsg);
  to.LSchange = from.LSchange;
  to.LSdate = from.LSdate;
  to.LSmodtime = from.LSmodtime;
}

// The table object is made on first use and kept; Open is called on it again for every operation.
bool LbrStatus::OpenTable(Error* e) {
  if (!table) table = new DbTable(DbLbrTable(pdb), nullptr);
  table->Open(DbTable::OpenNormal, e);
  return !e->Test();
}

bool LbrStatus::OwnerAlive(int pid) { return Pid().CheckID(pid) != 0; }

// Releases only a lock noted in lockHeld. A method that locks without setting it must call Unlock
// itself on every way out.
void LbrStatus::Close() {
  delete cursor;
  cursor = nullptr;
  if (lockHeld) {
    Unlock(table);
    lockHeld = 0;
  }
}

// An error gives 0 just as a missing row does, so the caller has to look at e to tell them apart.
int LbrStatus::TransferPending(const DmrLbr& row, Error* e) {
  Close();
  int found = 0;
  if (OpenTable(e) && !table->Lock(kLockRead, 0, e)) {
    DmrLbr key;
    KeyOf(row, key);
    found = table->Get(Rec(&key), e) ? 1 : 0;
    Unlock(table);
  }
  Close();
  if (e->Test()) found = 0;
  if (qxdebug.Level(DT_LBR) > 2)
    qxdebug.printf("LbrStatus::TransferPending(%s) = %d\n", row.LSfile.Text(), found);
  return found;
}

// Requires the write lock and a fully loaded row, since the whole row is put back, with any retry
// count the caller has raised. Without that lock two processes could both find the row claimable.
void LbrStatus::Claim(DmrLbr& stored, DmrLbr* out, Error* e) {
  stored.LSwhen = Now();
  stored.LSwho = Self();
  stored.LSstatus = Active;
  table->Put(CRec(&stored), e);
  if (out) CopyRow(stored, *out);
}

// Starts at a key with the file alone set and stops at the first row of another file, which relies
// on the table's order keeping a file's rows together. With rows a#1.1, a#1.2 and b#1.1, asking
// for a#1.2 gives a#1.1 only.
void LbrStatus::Others(const DmrLbr& row, std::vector<DmrLbr>& out, Error* e) {
  DbCursor scan(table);
  DmrLbr at;
  Fresh(at);
  at.LSfile.Set(row.LSfile);
  scan.Pos(CRec(&at));
  DmrLbr r;
  while (scan.Scan(Rec(&r), e)) {
    if (!(r.LSfile == row.LSfile)) break;
    if (r.LSrev == row.LSrev) continue;
    out.emplace_back();
    CopyRow(r, out.back());
  }
}

void LbrStatus::OtherRevisions(const DmrLbr& row, std::vector<DmrLbr>& out, Error* e) {
  if (!OpenTable(e)) return;
  // BecomeOwner and NextTransfer come here through IsBlocked with their write lock taken. That
  // lock is used as it is and left in place; releasing it here would open the table to others in
  // the middle of a claim.
  bool locked = lockHeld || table->LockMode() != 0;
  if (!locked && table->Lock(kLockRead, 0, e)) return;
  Others(row, out, e);
  if (!locked) {
    Unlock(table);
  }
}

// This process counts as a live owner too, so its own running transfer of another revision of the
// file also blocks the row.
bool LbrStatus::IsBlocked(const DmrLbr& row) {
  if ((row.LStype & 0xf) != LbrKindRcs) return false;
  std::vector<DmrLbr> others;
  Error e;
  OtherRevisions(row, others, &e);
  for (const DmrLbr& o : others)
    if (Running(o.LSstatus) && OwnerAlive(o.LSwho)) return true;
  return false;
}

// The caller's row is filled from the table only when a claim is made here. For a transfer this
// process already runs the answer is 1 and the row stays as it was passed in.
int LbrStatus::BecomeOwner(DmrLbr& row, Error* e) {
  Close();
  if (!OpenTable(e) || table->Lock(kLockWrite, 0, e)) return -1;
  DmrLbr stored;
  KeyOf(row, stored);
  if (!table->Get(Rec(&stored), e)) {
    Unlock(table);
    return -1;
  }
  int result = 1;
  if (IsBlocked(stored)) {
    result = 0;
  } else if (Running(stored.LSstatus) && stored.LSwho != Self()) {
    // A live owner keeps its transfer; a dead one's is taken over.
    if (OwnerAlive(stored.LSwho)) result = 0;
    else Claim(stored, &row, e);
  } else if (stored.LSstatus == Failed) {
    // The count stops at the limit but the claim goes ahead regardless: with a limit of 3, a count
    // of 2 becomes 3, and a count of 3 stays 3 and is claimed all the same.
    if (stored.LSretries < RetryLimit()) ++stored.LSretries;
    Claim(stored, &row, e);
  } else if (stored.LSstatus == New) {
    Claim(stored, &row, e);
  }
  Unlock(table);
  if (qxdebug.Level(DT_LBR) > 2)
    qxdebug.printf("LbrStatus::BecomeOwner(%s) = %d\n", row.LSfile.Text(), result);
  return e->Test() ? -1 : result;
}

// Takes the first claimable row that has no retries; failing that, the one with the fewest. With a
// limit of 3, failed rows with counts 3, 2 and 0 are weighed as 4, 3 and 1: the first is passed
// over, the last is claimed and stored with 1. Raised counts of rows not chosen are never written.
int LbrStatus::NextTransfer(DmrLbr& row, Error* e) {
  Close();
  if (!OpenTable(e) || table->Lock(kLockWrite, 0, e)) return 2;
  // Set before the scan so that IsBlocked shares this lock and the Close at the end releases it.
  lockHeld = 1;
  int limit = RetryLimit();
  int found = 0;
  {
    DbCursor scan(table);
    DmrLbr r;
    while (scan.Scan(Rec(&r), e)) {
      if (IsBlocked(r)) continue;
      if (Running(r.LSstatus)) {
        if (r.LSwho != Self() && OwnerAlive(r.LSwho)) continue;
      } else if (r.LSstatus == Failed) {
        ++r.LSretries;
      } else if (r.LSstatus != New) {
        continue;
      }
      if (r.LSretries == 0) {
        Claim(r, &row, e);
        found = 1;
        break;
      }
      if (r.LSretries <= limit && (!found || r.LSretries < best.LSretries)) {
        CopyRow(r, best);
        found = 2;
      }
    }
  }
  // Claimed only after the whole table was seen, as a later row may have fewer retries or none;
  // the cursor is gone by then.
  if (found == 2 && !e->Test()) Claim(best, &row, e);
  Close();
  return found && !e->Test() ? 1 : 2;
}

// When a transfer finishes with a failure, e arrives set. It is put aside and cleared, because the
// table calls report through e and a set one would read as their failure; it is put back at the
// end.
int LbrStatus::Do(int state, const DmrLbr& row, Error* e) {
  Error kept;
  StrBuf keptText;
  if (state == Done && e->Test()) {
    kept = *e;
    kept.Marshall0(keptText);
    e->Clear();
  }
  if (qxdebug.Level(DT_LBR) > 4)
    qxdebug.printf("LbrStatus::Do(%s,%s,%s) action %s state=%d\n", row.LSfile.Text(),
                   row.LSrev.Text(), DmtFmtFileType(&row.LStype, 0).Text(),
                   DmtFmtAction(row.LSaction, 9).Text(), state);
  Close();
  int result = 0;
  if (OpenTable(e) && !table->Lock(kLockWrite, 0, e)) {
    DmrLbr stored;
    KeyOf(row, stored);
    bool exists = table->Get(Rec(&stored), e);
    // Every change of state in Do that keeps the row goes through here, so the time and the result
    // of 1 cannot be forgotten.
    auto write = [&](int newState) {
      // A restart stays with the process that is fetching: whether it
      // still runs decides who may take the row up.
      if (newState != Restart) stored.LSwho = Self();
      stored.LSstatus = newState;
      stored.LSwhen = Now();
      table->Put(CRec(&stored), e);
      result = 1;
    };
    if (e->Test()) {
      // nothing read: nothing written
    } else if (state == Done) {
      // The row is already gone: nothing to finish, and the result stays 0.
      if (!exists) {
      } else if (stored.LSstatus == Restart) {
        // New content was scheduled during the transfer, so the row goes back to the queue whether
        // the fetch succeeded or failed. After a success the text is empty and clears an older
        // message.
        stored.LSerrmsg.Set(keptText);
        write(New);
      } else if (!kept.Test()) {
        table->Del(CRec(&stored), e);
        result = 1;
      } else {
        stored.LSerrmsg.Set(keptText);
        write(Failed);
      }
    } else if (!exists) {
      CopyRow(row, stored);
      stored.LSretries = 0;
      stored.LSerrmsg.Clear();
      write(state);
    } else if (state == New && !Running(stored.LSstatus) && Gone(row)) {
      table->Del(CRec(&stored), e);
      result = 1;
    } else if ((state == Active && stored.LSstatus == New) || !OwnerAlive(stored.LSwho)) {
      write(state);
    } else if (state != New) {
      // claimed or finished elsewhere: left alone
    } else {
      // The row now describes the newly scheduled content. The key and the retry count stay.
      stored.LSaction = row.LSaction;
      std::memcpy(stored.LSdigest, row.LSdigest, sizeof stored.LSdigest);
      stored.LSsize = row.LSsize;
      stored.LStype = row.LStype;
      // The transfer running now fetched the old content: it is repeated.
      write(Running(stored.LSstatus) ? Restart : New);
    }
    Unlock(table);
  }
  if (qxdebug.Level(DT_LBR) > 2)
    qxdebug.printf("LbrStatus::Do(%d, %s) = %d\n", state, row.LSfile.Text(), result);
  if (kept.Test()) *e = kept;
  return result;
}

// The read lock is held between calls, until the end is reached or Close is called, so a caller
// that stops early must call Close. Running transfers of this process are left out. One whose
// owner died is shown as new in the copy handed out; the table is not changed. An error also
// returns Done.
int LbrStatus::Scan(DmrLbr& row, Error* e) {
  if (!cursor) {
    Close();
    if (!OpenTable(e) || table->Lock(kLockRead, 0, e)) return Done;
    lockHeld = 1;
    cursor = new DbCursor(table);
  }
  DmrLbr r;
  while (cursor->Scan(Rec(&r), e)) {
    if (Running(r.LSstatus)) {
      if (r.LSwho == Self()) continue;
      if (!OwnerAlive(r.LSwho)) r.LSstatus = New;
    }
    CopyRow(r, row);
    return r.LSstatus;
  }
  Close();
  return Done;
}

// LSwho is whoever last wrote the row under its own id, in any state: the process that scheduled a
// row counts as its owner until another claims it.
int LbrStatus::Owner(const DmrLbr& row, Error* e) {
  Close();
  int owner = 0;
  if (OpenTable(e) && !table->Lock(kLockRead, 0, e)) {
    DmrLbr stored;
    KeyOf(row, stored);
    if (table->Get(Rec(&stored), e)) {
      if (stored.LSwho == Self()) owner = 1;
      else if (OwnerAlive(stored.LSwho)) owner = 2;
    }
    Unlock(table);
  }
  return owner;
}

// The names stand in the order of TransferState. A number outside it is printed as it is, so 7
// gives "7".
void LbrStatus::StateName(int state, StrBuf& out) {
  static const char* const kNames[] = {"new", "active", "done", "error", "restart"};
  out.Clear();
  if (state >= 0 && state <= Restart) out << kNames[state];
  else out << state;
}

void LbrStatus::Report(const DmrLbr& row, Error* e) {
  StrBuf file, state, digest, lastError;
  FileText(row, file);
  StateName(row.LSstatus, state);
  bool any = false;
  for (unsigned char b : row.LSdigest) any = any || b;
  if (any) StrOps::OtoX(row.LSdigest, sizeof row.LSdigest, digest);
  // Do stores failures marshalled, to be formatted here; text that does not unmarshall is shown as
  // it stands.
  if (row.LSerrmsg.Length()) {
    Error stored;
    if (stored.UnMarshall0(row.LSerrmsg)) stored.Fmt(lastError);
    else lastError.Set(row.LSerrmsg);
    StrOps::StripNewline(lastError);
  }
  StrBuf size, change, who, retries;
  size << row.LSsize;
  change << row.LSchange;
  who << row.LSwho;
  retries << row.LSretries;
  StrBuf revDate(DmtFmtDate(&row.LSdate)), modTime(DmtFmtDate(&row.LSmodtime));
  StrBuf when(DmtFmtDate(&row.LSwhen));
  e->Set(MsgServer::PullTransferPending) << file << row.LSrev << DmtFmtFileType(&row.LStype, 0) << state
                              << DmtFmtAction(row.LSaction, 9) << digest << size << change
                              << revDate << modTime << who << when << retries << lastError;
}

void LbrStatus::RemoveFile(Error* e) {
  Close();
  if (!OpenTable(e)) return;
  table->Unlink(e);
  // The object is dropped with its file, so the next OpenTable makes a new one.
  delete table;
  table = nullptr;
}
