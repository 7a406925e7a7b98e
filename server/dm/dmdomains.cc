#include "server/dm/dmdomains.h"

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtwords.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/tunable.h"

namespace {

int Now() { return static_cast<int>(DateTime::Now()); }

int NewNameRules(char type) {
  return type == 'b' || type == 'l' || type == 's' ? kDmtDomainNewPathName : kDmtDomainNewName;
}

// "depot" and "typemap" name their own kinds of domain only.
bool ReservedName(char type, const StrPtr& name, const char* word, char owner, Error* e) {
  if (type == owner || name != word) return false;
  e->Set(MsgDm::WrongDomain) << name << DmtFmtDomainType(&owner) << DmtFmtDomainType(&type);
  return true;
}

}  // namespace

const StrPtr& DmtAllFilesPath() {
  static const StrRef path("//...");
  return path;
}

// Called with no lock held. The row is read again under the write lock so
// a change made since the caller's read is kept; only the access time moves.
int DmContext::RefreshAccess(DmrDomain& row, Error* e) {
  int now = Now();
  long long age = static_cast<long long>(now) - row.DOaccess;
  if (age < qxtunable.Get(TUN_DM_DOMAIN_ACCESSUPDATE)) return 1;
  int blocking =
      age < qxtunable.Get(TUN_DM_DOMAIN_ACCESSFORCE) ? DbQuery::BlockNever : DbQuery::BlockAlways;

  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabDomain, 2);
  if (!q.LockAll(e, blocking)) return e->Test() ? 0 : 1;
  DmrDomain fresh;
  fresh.DOname = row.DOname;
  if (!t->Get(Rec(&fresh), e)) return e->Test() ? 0 : 1;
  if (fresh.DOtype != row.DOtype) return 1;
  fresh.DOaccess = now;
  t->Put(CRec(&fresh), e);
  if (e->Test()) return 0;
  row = fresh;
  return 1;
}

int DmContext::GetDomain(char type, const StrPtr& name, DmrDomain& row, int mode, Error* e) {
  row.DOname = name;
  DmtCheckName(row.DOname, kDmtDomainLookupName, e);
  if (e->Test()) return 0;
  {
    DbQuery q(tables);
    DbTable* t = q.GetDb(kDmtTabDomain, 1);
    if (!q.LockAll(e)) return 0;
    if (t->Get(Rec(&row), e)) {
      char stored = static_cast<char>(row.DOtype);
      if (stored != type) {
        e->Set(MsgDm::WrongDomain) << row.DOname << DmtFmtDomainType(&stored)
                                   << DmtFmtDomainType(&type);
        return 0;
      }
      if (mode != 2) return 1;
    } else if (e->Test()) {
      return 0;
    } else {
      row.DOname = name;
      DmtCheckName(row.DOname, NewNameRules(type), e);
      if (e->Test()) return 0;
      if (ReservedName(type, row.DOname, "depot", 'd', e)) return 0;
      if (ReservedName(type, row.DOname, "typemap", 't', e)) return 0;
      if (mode == 1) e->Set(MsgDm::NoSuchDomain) << DmtFmtDomainTypeTitle(&type) << row.DOname;
      if (mode == 2)
        e->Set(MsgDm::NoSuchDomain2) << DmtFmtDomainTypeTitle(&type) << row.DOname
                                     << DmtFmtDomainType(&type);
      return 0;
    }
  }
  return RefreshAccess(row, e);
}

int DmContext::TouchClientOrLabel(const StrPtr& name, DmrDomain& row, Error* e) {
  row.DOname = name;
  DmtCheckName(row.DOname, kDmtDomainLookupName, e);
  if (e->Test()) {
    e->Clear();
    return 0;
  }
  {
    DbQuery q(tables);
    DbTable* t = q.GetDb(kDmtTabDomain, 1);
    if (!q.LockAll(e)) return 0;
    if (!t->Get(Rec(&row), e)) return 0;
    if (row.DOtype != 'c' && row.DOtype != 'l') return 0;
  }
  if (!IsReplica()) RefreshAccess(row, e);
  return 1;
}

int DmContext::PutDomain(DmrDomain& row, int force, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabDomain, 2);
  if (!q.LockAll(e)) return 0;
  DmrDomain stored;
  stored.DOname = row.DOname;
  if (t->Get(Rec(&stored), e)) {
    if (!force && !stored.Differs(row)) return 0;
    row.DOaccess = stored.DOaccess;
  } else if (e->Test()) {
    return 0;
  } else {
    row.DOaccess = Now();
  }
  t->Put(CRec(&row), e);
  return e->Test() ? 0 : 1;
}

void DmContext::DeleteDomain(const DmrDomain& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabDomain, 2);
  if (!q.LockAll(e)) return;
  t->Del(CRec(&row), e);
}

void DmContext::TouchDomainUpdate(const StrPtr& name, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabDomain, 2);
  if (!q.LockAll(e)) return;
  DmrDomain row;
  row.DOname = name;
  DmtCheckName(row.DOname, kDmtDomainLookupName, e);
  if (e->Test()) return;
  if (!t->Get(Rec(&row), e)) return;
  row.DOupdate = Now();
  t->Put(CRec(&row), e);
}

int DmContext::GetDepot(const StrPtr& name, DmrDepot& row, int mode, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabDepot, 1);
  if (!q.LockAll(e)) return 0;
  row.DPname = name;
  if (t->Get(Rec(&row), e)) return 1;
  if (e->Test()) return 0;
  if (mode == 1) e->Set(MsgDm::NoSuchDepot) << name;
  if (mode == 2) e->Set(MsgDm::NoSuchDepot2) << name;
  return 0;
}

int DmContext::PutDepot(const DmrDepot& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabDepot, 2);
  if (!q.LockAll(e)) return 0;
  DmrDepot stored;
  stored.DPname = row.DPname;
  if (t->Get(Rec(&stored), e) && !stored.Differs(row)) return 0;
  if (e->Test()) return 0;
  t->Put(CRec(&row), e);
  return e->Test() ? 0 : 1;
}

void DmContext::DeleteDepot(const DmrDepot& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabDepot, 2);
  if (!q.LockAll(e)) return;
  t->Del(CRec(&row), e);
}

DbArray* DmContext::GetAllDepots(Error* e) {
  DbQuery q(tables);
  q.GetDb(kDmtTabDepot, 1);
  if (!q.LockAll(e)) return nullptr;
  DbPipeDb rows(&q, kDmtTabDepot);
  DbArray* out = new DbArray(tables->Info(kDmtTabDepot)->schema);
  rows.Collect(out, e);
  return out;
}
