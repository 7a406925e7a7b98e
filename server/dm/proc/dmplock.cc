#include "server/dm/proc/dmplock.h"

#include <algorithm>
#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipedomains.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

DmpLock::DmpLock(DmFileMapper* fm, int allClients, int changeGiven, int change, Error* e) {
  DmContext* dm = fm->Context();
  DmCaller* caller = fm->Caller();
  const StrPtr& client = caller->Client().DOname;
  const StrPtr& user = caller->User().USuser;

  DbQuery q(dm->Tables(), caller);
  std::unique_ptr<DbPipe> opened;
  if (allClients) {
    MapTable* files = fm->ClientMap() ? fm->ClientMap() : fm->LimitMap();
    opened.reset(new DmPipeAllClients(&q, fm, kDmtTabWorking, files, 1));
  } else {
    opened.reset(DmPipeWorking(&q, fm, 2));
  }
  q.GetDb(kDmtTabLocks, 1);
  const DbRecord* locksLayout = dm->Tables()->Info(kDmtTabLocks)->schema;
  if (!q.LockAll(e)) return;

  std::vector<DmrWorking> found;
  DmrWorking w;
  while (!e->Test() && opened->Fetch(Rec(&w), e)) {
    if (allClients ? !w.WOislocked : w.WOclient.SCompare(client) || w.WOuser.SCompare(user))
      continue;
    if (changeGiven && w.WOchange != change) continue;
    found.push_back(w);
  }
  if (e->Test()) return;
  if (found.empty()) {
    emptyReason = opened->EmptyReason(0);
    return;
  }
  std::stable_sort(found.begin(), found.end(), [](const DmrWorking& a, const DmrWorking& b) {
    return a.WOdfile.SCompare(b.WOdfile) < 0;
  });

  MapTable* permitted = fm->AccessMap();
  for (const DmrWorking& f : found) {
    DmpLockRow row;
    row.work = f;
    DmrLocks probe;
    probe.LOdfile = f.WOdfile;
    DbPipeProbe locks(locksLayout, new DbPipeDb(&q, kDmtTabLocks), "LOdfile", CRec(&probe));
    DmrLocks l;
    while (locks.Fetch(Rec(&l), e)) {
      if (!l.LOislocked) continue;
      row.lock = l;
      row.state = DmpLockOwn;
      if (!allClients && (l.LOclient.SCompare(f.WOclient) || l.LOuser.SCompare(f.WOuser)))
        row.state = DmpLockOther;
      break;
    }
    if (e->Test()) return;
    if (permitted && !permitted->Check(LHS, f.WOdfile)) row.state = DmpLockNoPermission;
    if (qxdebug.Level(DT_DMC) > 2) qxdebug.printf("Lock %s: %d\n", f.WOcfile.Text(), row.state);
    rows.push_back(row);
  }
}

DmpLock::~DmpLock() {}

DmpLockRow* DmpLock::Next() { return cursor < rows.size() ? &rows[cursor++] : nullptr; }

void DmpLock::LockMessage(const DmpLockRow& row, Error* e) {
  const StrPtr& dfile = row.work.WOdfile;
  switch (row.state) {
    case DmpLockFree: e->Set(MsgDm::LockSuccess) << dfile; break;
    case DmpLockOwn: e->Set(MsgDm::LockAlready) << dfile; break;
    case DmpLockOther:
      e->Set(MsgDm::LockAlreadyOther) << dfile << row.lock.LOuser << row.lock.LOclient;
      break;
    default: e->Set(MsgDm::LockNoPermission) << dfile; break;
  }
}

void DmpLock::UnlockMessage(const DmpLockRow& row, Error* e) {
  const StrPtr& dfile = row.work.WOdfile;
  switch (row.state) {
    case DmpLockFree: e->Set(MsgDm::UnLockAlready) << dfile; break;
    case DmpLockOwn: e->Set(MsgDm::UnLockSuccess) << dfile; break;
    case DmpLockOther:
      e->Set(MsgDm::UnLockAlreadyOther) << dfile << row.lock.LOuser << row.lock.LOclient;
      break;
    default: e->Set(MsgDm::LockNoPermission) << dfile; break;
  }
}

void DmpLock::CheckChange(const StrPtr* arg, Error* e) {
  if (!rows.empty()) return;
  e->Set(emptyReason ? *emptyReason : MsgDm::ExOPENCHANGE) << (arg ? *arg : StrRef());
}
