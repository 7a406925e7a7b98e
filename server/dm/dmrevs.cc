// Revision rows with their head and change indexes, shelved and pending
// revision copies, integration rows, and have and label rows by action.

#include <cstring>
#include <limits>
#include <memory>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/maptable.h"

namespace {

// The view under which the server keeps its file-type map.
const char kTypemapName[] = "typemap";
// Type of a spec depot file the typemap does not give one.
const char kDefaultSpecType[] = "ctext";

// An add-like action at revision 2 or more brings a file back after its
// earlier revisions, which may have ended in a delete.
bool ReAdds(const DmrRev& rev) {
  switch (rev.REaction) {
    case DmtActAdd:
    case DmtActBranch:
    case DmtActImport:
    case DmtActMoveAdd:
      return rev.RErev >= 2;
    default:
      return false;
  }
}

void PutOrDeleteIn(DbTable* t, int action, const void* row, Error* e) {
  if (DmtIsDeleting(action))
    t->Del(CRec(row), e);
  else
    t->Put(CRec(row), e);
}

// Puts or deletes one row of one table by action, under a lock set of its own.
void PutOrDelete(DbTables* tables, int table, int action, const void* row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(table, 2);
  if (!q.LockAll(e)) return;
  PutOrDeleteIn(t, action, row, e);
}

void PutOne(DbTables* tables, int table, const void* row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(table, 2);
  if (!q.LockAll(e)) return;
  t->Put(CRec(row), e);
}

}  // namespace

void DmContext::SubmitRev(DmrWorking* working, DmrLocks* lock, DmrRev& rev, int reopen,
                          Error* e) {
  DbQuery q(tables);
  DbTable* revs = q.GetDb(kDmtTabRev, 2);
  DbTable* revcx = q.GetDb(kDmtTabRevcx, 2);
  DbTable* revdx = q.GetDb(kDmtTabRevdx, 2);
  DbTable* revhx = q.GetDb(kDmtTabRevhx, 2);
  DbTable* locks = working ? q.GetDb(kDmtTabLocks, 2) : nullptr;
  DbTable* work = working ? q.GetDb(kDmtTabWorking, 2) : nullptr;
  if (!q.LockAll(e)) return;

  revs->Put(CRec(&rev), e);
  if (e->Test()) return;

  if (DmtIsDeleting(rev.REaction)) {
    revhx->Del(CRec(&rev), e);
    revdx->Put(CRec(&rev), e);
  } else {
    revhx->Put(CRec(&rev), e);
    if (ReAdds(rev)) revdx->Del(CRec(&rev), e);
  }
  if (e->Test()) return;

  DmrRevCx cx;
  cx.SetFromFileRev(DmtFileRevOf(rev));
  revcx->Put(CRec(&cx), e);
  if (e->Test() || !working) return;

  DmrLocks derived;
  if (!lock) {
    derived.SetFromWorking(*working);
    lock = &derived;
  }
  if (reopen) {
    working->WOhrev = rev.RErev;
    working->WOwrev = rev.RErev;
    working->WOvirtual = 0;
    working->WOaction = DmtActEdit;
    working->WOislocked = 0;
    working->WOtampered = 0;
    working->WOchange = 0;
    working->WOmfile.Clear();
    lock->LOaction = DmtActEdit;
    lock->LOislocked = 0;
    lock->LOchange = 0;
    locks->Put(CRec(lock), e);
    if (!e->Test()) work->Put(CRec(working), e);
  } else {
    locks->Del(CRec(lock), e);
    if (!e->Test()) work->Del(CRec(working), e);
  }
}

void DmContext::PutRev(const DmrRev& rev, int specDepot, Error* e) {
  if (specDepot) {
    PutOne(tables, kDmtTabRevsx, &rev, e);
    return;
  }
  int headTable = DmtIsDeleting(rev.REaction) ? kDmtTabRevdx : kDmtTabRevhx;
  DbQuery q(tables);
  DbTable* revs = q.GetDb(kDmtTabRev, 2);
  DbTable* head = q.GetDb(headTable, 2);
  if (!q.LockAll(e)) return;
  revs->Put(CRec(&rev), e);
  if (e->Test()) return;

  DmrRev stored;
  stored.REdfile = rev.REdfile;
  if (head->Get(Rec(&stored), e) && stored.RErev == rev.RErev) head->Put(CRec(&rev), e);
}

void DmContext::PurgeRev(DmrRev& rev, Error* e) {
  DbQuery q(tables);
  DbTable* revs = q.GetDb(kDmtTabRev, 2);
  DbTable* revcx = q.GetDb(kDmtTabRevcx, 2);
  if (!q.LockAll(e)) return;
  rev.REaction = DmtActPurge;
  revs->Put(CRec(&rev), e);
  if (e->Test()) return;
  DmrRevCx cx;
  cx.SetFromFileRev(DmtFileRevOf(rev));
  revcx->Put(CRec(&cx), e);
}

void DmContext::GetRev(DmrRev& rev, Error* e) {
  DbQuery q(tables);
  DbTable* revs = q.GetDb(kDmtTabRev, 1);
  if (!q.LockAll(e)) return;
  revs->Get(Rec(&rev), e);
}

void DmContext::PutRevPx(const DmrRev& rev, Error* e) { PutOne(tables, kDmtTabRevpx, &rev, e); }

void DmContext::DeleteRevPx(const DmrRev& rev, Error* e) {
  PutOrDelete(tables, kDmtTabRevpx, DmtActDelete, &rev, e);
}

void DmContext::PutRevSh(const DmrRev& rev, Error* e) { PutOne(tables, kDmtTabRevsh, &rev, e); }

// The journalled delete carries the whole stored row, not just the key
// the caller knows.
void DmContext::DeleteRevSh(const DmrRev& rev, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabRevsh, 2);
  if (!q.LockAll(e)) return;
  DmrRev stored = rev;
  if (!t->Get(Rec(&stored), e)) return;
  t->Del(CRec(&stored), e);
}

void DmContext::PutInteged(const DmrInteged& row, Error* e) {
  PutOne(tables, kDmtTabInteged, &row, e);
}

void DmContext::UpdateHave(int action, const DmrHave& row, Error* e) {
  PutOrDelete(tables, haveTable, action, &row, e);
}

void DmContext::UpdateHave(int action, const DmrHave& row, DbQuery& held, Error* e) {
  PutOrDeleteIn(held.GetDb(haveTable, 0), action, &row, e);
}

void DmContext::UpdateLabel(int action, const DmrLabel& row, Error* e) {
  PutOrDelete(tables, kDmtTabLabel, action, &row, e);
}

// Spec depot files get their type from the typemap, "ctext" when it gives
// none or one that does not parse.
int DmContext::NextSpecRev(int action, const StrPtr& depotFile, const StrPtr& archiveFile,
                           DmrRev& rev, const unsigned char* digest, long long size, Error* e) {
  DbQuery q(tables);
  q.GetDb(viewTable, 1);
  DbTable* specs = q.GetDb(kDmtTabRevsx, 2);
  if (!q.LockAll(e)) return 0;
  std::unique_ptr<MapTable> typemap(GetView(StrRef(kTypemapName), e));
  if (e->Test()) return 0;

  // Revisions sort newest first, so the first row at the file is its latest.
  DmrRev last;
  last.REdfile = depotFile;
  last.RErev = std::numeric_limits<int>::max();
  {
    DbCursor c(specs);
    c.Pos(CRec(&last));
    bool found = c.Scan(Rec(&last), e);
    if (e->Test()) return 0;
    if (!found || last.REdfile.SCompare(depotFile) != 0) {
      last = DmrRev();
      last.REdfile = depotFile;
      last.REaction = DmtActDelete;
    }
  }

  int type = 0;
  bool typed = false;
  StrBuf mapped;
  if (typemap && typemap->Translate(LHS, depotFile, mapped)) {
    Error typeError;
    DmtScanFileTypeFull(type, mapped, &typeError);
    typed = !typeError.Test();
  }
  if (!typed) {
    Error typeError;
    type = 0;
    DmtScanFileTypeFull(type, StrRef(kDefaultSpecType), &typeError);
  }

  int newAction;
  bool wasDeleted = DmtIsDeleting(last.REaction);
  if (DmtIsDeleting(action)) {
    // Deleting a spec with no live revision leaves nothing to record.
    if (wasDeleted) return 0;
    newAction = DmtActDelete;
  } else {
    newAction = wasDeleted ? DmtActAdd : DmtActEdit;
  }

  // Built apart from rev: the caller may pass fields of rev as the names.
  int now = static_cast<int>(DateTime::Now());
  DmrRev next;
  next.REdfile = depotFile;
  next.RErev = last.RErev + 1;
  next.REtype = type;
  next.REaction = static_cast<unsigned char>(newAction);
  next.REchange = 0;
  next.REdate = now;
  next.REmodtime = now;
  if (digest) std::memcpy(next.REdigest, digest, kDmtDigestSize);
  next.REsize = size;
  next.REafile = archiveFile;
  next.REarev.Set("1.");
  next.REarev << next.RErev;
  next.REatype = type;
  specs->Put(CRec(&next), e);
  rev = next;
  return e->Test() ? 0 : 1;
}
