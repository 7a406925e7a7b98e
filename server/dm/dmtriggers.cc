// The archive map (archive files to the depot files that share them) and
// the trigger table, replaced as a whole.

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/maptable.h"

namespace {

// The path of authentication triggers.
const char kAuthPath[] = "auth";

}  // namespace

// Adds one row per mapping, with the archive file from the right side and the depot file from the
// left. Rows already in the table under other keys stay.
void DmContext::PutArchMap(MapTable& map, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabArchmap, 2);
  if (!q.LockAll(e)) return;
  const DbTableInfo* info = tables->Info(kDmtTabArchmap);
  DbArray rows(info->schema);
  for (int i = 0; i < map.Count(); ++i) {
    MapItem* m = map.Get(i);
    DmrArchmap row;
    row.AMafile = MapTable::GetStr(m, RHS)->Text();
    row.AMdfile = MapTable::GetStr(m, LHS)->Text();
    if (!rows.Put(CRec(&row), e)) return;
  }
  // Sorting by the table key brings equal keys together so that Uniq can drop the repeats.
  rows.Sort(*info->key);
  rows.Uniq(*info->key);
  for (int i = 0; i < rows.Count(); ++i) {
    t->Put(rows.Get(i), e);
    if (e->Test()) return;
  }
}

// The caller owns the returned map. The archive file is inserted first, the reverse of the sides
// PutArchMap reads.
MapTable* DmContext::GetArchMap(Error* e) {
  DbQuery q(tables);
  q.GetDb(kDmtTabArchmap, 1);
  if (!q.LockAll(e)) return nullptr;
  MapTable* map = new MapTable;
  DbPipeDb rows(&q, kDmtTabArchmap);
  DmrArchmap row;
  while (rows.Fetch(Rec(&row), e)) map->Insert(row.AMafile, row.AMdfile, MapFlagMap);
  // A failed read could leave the map incomplete, so it is discarded.
  if (e->Test()) {
    delete map;
    return nullptr;
  }
  return map;
}

void DmContext::GetTriggers(DbArray& rows, Error* e) {
  DbQuery q(tables);
  q.GetDb(kDmtTabTrigger, 1);
  if (!q.LockAll(e)) return;
  DbPipeDb lines(&q, kDmtTabTrigger);
  lines.Collect(&rows, e);
}

int DmContext::PutTriggers(DbArray& rows, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabTrigger, 2);
  if (!q.LockAll(e)) return 0;
  int changed = 0;
  for (int i = 0; i < rows.Count(); ++i) {
    DmrTrigger& row = *reinterpret_cast<DmrTrigger*>(rows.Get(i));
    if (!changed) {
      DmrTrigger stored;
      stored.TRseq = i;
      if (t->Get(Rec(&stored), e) && !stored.Differs(row)) continue;
      // A line that is merely absent falls through and is written; only a real error ends the
      // call.
      if (e->Test()) return changed;
    }
    row.TRseq = i;
    t->Put(CRec(&row), e);
    if (e->Test()) return changed;
    changed = 1;
  }
  // Sequence numbers run without gaps from 0, so the first delete that finds nothing marks the end
  // of the old table.
  for (int i = rows.Count();; ++i) {
    DmrTrigger gone;
    gone.TRseq = i;
    if (!t->Del(CRec(&gone), e)) break;
    changed = 1;
  }
  return changed;
}

// Returns a bit set: 1 for a check trigger, 2 for the SSO kind and 4 for a service check, so check
// plus service gives 5.
int DmContext::AuthTriggerKinds(Error* e) {
  DbQuery q(tables);
  q.GetDb(kDmtTabTrigger, 1);
  if (!q.LockAll(e)) return 0;
  DmrTrigger probe;
  probe.TRdfile = kAuthPath;
  probe.TRmapflag = 0;
  DbPipeRestrict lines(new DbPipeDb(&q, kDmtTabTrigger), CRec(&probe), "TRdfile,TRmapflag");
  int kinds = 0;
  DmrTrigger row;
  while (lines.Fetch(Rec(&row), e)) {
    if (row.TRtrigger == kTriggerAuthCheck) kinds |= 1;
    if (row.TRtrigger == kTriggerAuthCheckSso) kinds |= 2;
    if (row.TRtrigger == kTriggerServiceCheck) kinds |= 4;
  }
  return kinds;
}
