// Opened files with their lock rows, shelved opened files, and pending
// resolves: DmContext operations. Pending resolves of one target are read
// in full before any of them is rewritten, so a rewrite never meets a scan
// of the rows it changes.

#include <vector>

#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmttext.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

// Resolve-state bits of the move type: still to resolve, resolved.
constexpr int kMoveToResolve = 0x100;
constexpr int kMoveResolved = 0x200;

// The rows of a resolve table whose target is `target`, in key order.
// Requires: the table is locked in q.
std::vector<DmrResolve> ResolvesOf(DbQuery& q, int table, const StrPtr& target, Error* e) {
  std::vector<DmrResolve> out;
  const DbRecord* layout = q.Tables()->Info(table)->schema;
  DmrResolve probe;
  probe.RStfile = target;
  DbPipeProbe rows(layout, new DbPipeDb(&q, table), "RStfile", CRec(&probe));
  DmrResolve r;
  while (rows.Fetch(Rec(&r), e)) out.push_back(r);
  return out;
}

int SameResolveKey(DbTables* t, const DmrResolve& a, const DmrResolve& b) {
  const DbRecordDb* key = t->Info(kDmtTabResolve)->key;
  return !key->Compare(CRec(&a), CRec(&b), *key);
}

// A shelf path: "//" and a first component that is empty or all digits.
bool IsShelfPath(const StrBuf& path) {
  return path.Length() >= 2 && path[0] == '/' && path[1] == '/' && DmtIsNumericDepotPath(path);
}

void FirstComponent(const StrPtr& path, StrBuf& out) {
  out.Clear();
  StrOps::GetDepotName(path.Text(), out);
}

}  // namespace

void DmContext::PutWorking(const DmrWorking& row, Error* e) {
  DbQuery q(tables);
  DbTable* locks = q.GetDb(kDmtTabLocks, 2);
  DbTable* working = q.GetDb(kDmtTabWorking, 2);
  if (!q.LockAll(e)) return;
  DmrLocks lock;
  lock.SetFromWorking(row);
  working->Put(CRec(&row), e);
  if (e->Test()) return;
  locks->Put(CRec(&lock), e);
}

void DmContext::PutWorkingLocked(DmrWorking& row, Error* e) {
  row.WOislocked = 1;
  PutWorking(row, e);
}

void DmContext::PutWorkingUnlocked(DmrWorking& row, Error* e) {
  row.WOislocked = 0;
  PutWorking(row, e);
}

void DmContext::PutWorkingIfUnaltered(const DmrWorking& row, Error* e) {
  DbQuery q(tables);
  DbTable* locks = q.GetDb(kDmtTabLocks, 2);
  DbTable* working = q.GetDb(kDmtTabWorking, 2);
  if (!q.LockAll(e)) return;
  DmrWorking stored;
  stored.WOcfile = row.WOcfile;
  bool found = working->Get(Rec(&stored), e);
  if (e->Test()) return;
  if (!found || stored.WOchange != row.WOchange || stored.WOhrev != row.WOhrev ||
      stored.WOtype != row.WOtype || stored.WOaction != row.WOaction) {
    e->Set(MsgDm::ConcurrentFileChange) << row.WOcfile;
    return;
  }
  DmrLocks lock;
  lock.SetFromWorking(row);
  working->Put(CRec(&row), e);
  if (e->Test()) return;
  locks->Put(CRec(&lock), e);
}

bool DmContext::ExclusiveElsewhere(DbQuery& q, const DmrWorking& row, DmrLocks* holder,
                                   Error* e) {
  // Its own type, or its live head's: a +l submitted since the open
  // looked makes it exclusive as it would have made that look refuse.
  bool exclusive = row.WOtype & kFtExclusive;
  if (!exclusive) {
    DmrRev head;
    head.REdfile = row.WOdfile;
    exclusive = q.GetDb(kDmtTabRevhx, 0)->Get(Rec(&head), e) && (head.REtype & kFtExclusive);
    if (e->Test()) return false;
  }
  if (!exclusive) return false;
  for (const DmrLocks& lock : LocksOf(q.GetDb(kDmtTabLocks, 0), row.WOdfile, e)) {
    if (!lock.LOclient.SCompare(row.WOclient)) continue;
    *holder = lock;
    return true;
  }
  return false;
}

std::vector<DmrLocks> DmContext::LocksOf(DbTable* locks, const StrPtr& dfile, Error* e) {
  DbCursor found(locks);
  return LocksOf(found, dfile, e);
}

std::vector<DmrLocks> DmContext::LocksOf(DbCursor& found, const StrPtr& dfile, Error* e) {
  std::vector<DmrLocks> out;
  // The file's rows lead db.locks' key: one cursor from the first of them.
  DmrLocks lock;
  lock.LOdfile = dfile;
  found.Pos(CRec(&lock));
  while (found.Scan(Rec(&lock), e)) {
    const int c = lock.LOdfile.SCompare(dfile);
    if (c < 0) continue;
    if (c > 0) break;
    out.push_back(lock);
  }
  return out;
}

// An opened file and its lock row go together: after a failure among the
// pending resolves both stay, so a later revert can finish the job.
void DmContext::DeleteWorking(const DmrWorking& row, int shelvedResolves, Error* e) {
  DbQuery q(tables);
  DbTable* resolve = q.GetDb(kDmtTabResolve, 2);
  DbTable* resolvex = shelvedResolves ? q.GetDb(kDmtTabResolvex, 2) : nullptr;
  DbTable* locks = q.GetDb(kDmtTabLocks, 2);
  DbTable* working = q.GetDb(kDmtTabWorking, 2);
  if (!q.LockAll(e)) return;

  for (const DmrResolve& r : ResolvesOf(q, kDmtTabResolve, row.WOcfile, e)) {
    if (e->Test()) break;
    if (resolvex) DeleteShelfTracking(q, r, e);
    if (e->Test()) break;
    resolve->Del(CRec(&r), e);
  }
  if (e->Test()) return;

  DmrLocks lock;
  lock.SetFromWorking(row);
  locks->Del(CRec(&lock), e);
  if (e->Test()) return;
  working->Del(CRec(&row), e);
}

void DmContext::DeleteShelfTracking(DbQuery& q, const DmrResolve& r, Error* e) {
  if (!IsShelfPath(r.RSffile)) return;
  DbTable* resolvex = q.GetDb(kDmtTabResolvex, 0);  // locked by the caller
  StrBuf client, source;
  FirstComponent(r.RStfile, client);
  for (const DmrResolve& x : ResolvesOf(q, kDmtTabResolvex, r.RSffile, e)) {
    if (e->Test()) return;
    FirstComponent(x.RSffile, source);
    if (source == client) resolvex->Del(CRec(&x), e);
  }
}

void DmContext::PutWorkingX(const DmrWorking& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabWorkingx, 2);
  if (!q.LockAll(e)) return;
  t->Put(CRec(&row), e);
}

void DmContext::DeleteWorkingX(const DmrWorking& row, int keep, Error* e) {
  DbQuery q(tables);
  DbTable* resolvex = q.GetDb(kDmtTabResolvex, 2);
  DbTable* workingx = q.GetDb(kDmtTabWorkingx, 2);
  if (!q.LockAll(e)) return;
  for (const DmrResolve& r : ResolvesOf(q, kDmtTabResolvex, row.WOcfile, e)) {
    if (e->Test()) break;
    if (keep && !r.RSefrev) continue;
    resolvex->Del(CRec(&r), e);
  }
  if (e->Test()) return;
  workingx->Del(CRec(&row), e);
}

void DmContext::PutResolve(const DmrResolve& row, Error* e) {
  if (!row.RSefrev) return;
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabResolve, 2);
  if (!q.LockAll(e)) return;
  t->Put(CRec(&row), e);
}

void DmContext::PutResolveX(const DmrResolve& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabResolvex, 2);
  if (!q.LockAll(e)) return;
  t->Put(CRec(&row), e);
}

void DmContext::DeleteResolve(const DmrResolve& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabResolve, 2);
  if (!q.LockAll(e)) return;
  t->Del(CRec(&row), e);
}

void DmContext::DeleteResolveX(const DmrResolve& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabResolvex, 2);
  if (!q.LockAll(e)) return;
  t->Del(CRec(&row), e);
}

void DmContext::MergeResolve(DmrResolve& row, const char* force, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabResolve, 2);
  if (!q.LockAll(e)) return;
  for (DmrResolve& stored : ResolvesOf(q, kDmtTabResolve, row.RStfile, e)) {
    if (e->Test()) break;
    if (SameResolveKey(tables, stored, row)) continue;
    if (stored.RSstate & kMoveResolved) {
      DmtReconcileHow(row.RShow, stored.RShow);
      continue;
    }
    bool changed = (row.RSstate & kMoveResolved)
                       ? DmtReconcileHow(stored.RShow, row.RShow)
                       : DmtAdjustResolveHow(stored.RShow, row.RShow, force);
    if (changed) t->Put(CRec(&stored), e);
  }
  // The new row is written even when the walk stopped at an error.
  t->Put(CRec(&row), e);
}

void DmContext::ResolveMovedToBranch(const DmrWorking& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabResolve, 2);
  if (!q.LockAll(e)) return;
  for (DmrResolve& r : ResolvesOf(q, kDmtTabResolve, row.WOcfile, e)) {
    if (e->Test()) break;
    if (r.RShow != DmtHowMoveFrom) continue;
    r.RShow = DmtHowBranchFrom;
    t->Put(CRec(&r), e);
  }
}

void DmContext::RetargetResolves(const DmrWorking& row, const StrPtr& target, int dropMoved,
                                 int dropSelf, const DmrResolve* merge, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabResolve, 2);
  if (!q.LockAll(e)) return;
  for (DmrResolve& r : ResolvesOf(q, kDmtTabResolve, row.WOcfile, e)) {
    if (e->Test()) break;
    t->Del(CRec(&r), e);
    if (e->Test()) break;
    if (dropMoved && r.RShow == DmtHowMoveFrom) continue;
    if (dropSelf && !r.RSffile.SCompare(row.WOdfile)) continue;
    if (merge) {
      if (!SameResolveKey(tables, r, *merge)) {
        DmtReconcileHow(r.RShow, merge->RShow);
      } else {
        r.RSstate = (r.RSstate & ~kMoveToResolve) | kMoveResolved;
        r.RShow = merge->RShow;
      }
    }
    r.RStfile = target;
    t->Put(CRec(&r), e);
  }
}
