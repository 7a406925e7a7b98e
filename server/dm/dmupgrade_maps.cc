// The two upgrade steps over mappings: the have maps at the end of each
// client view, and the lazy-copy map. They work on the view, have,
// opened-file and archive-map tables directly.

#include <vector>

#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "support/maptable.h"

namespace {

// Havemap lines, from the paths of the rows of one table that the view's
// client side covers.
template <class Row>
void AddHaveLines(DbQuery* q, int table, const char* clientField, StrBuf Row::*depot,
                  StrBuf Row::*client, MapTable& view, MapTable& out, Error* e) {
  DbPipeMapScan rows(new DbPipeDb(q, table), clientField, &view, RHS);
  Row r;
  while (rows.Fetch(Rec(&r), e)) out.InsertByPattern(r.*depot, r.*client, MapFlagHavemap);
}

void RebuildView(DmContext* dm, const StrPtr& name, Error* e) {
  DbQuery q(dm->Tables());
  DbTable* view = q.GetDb(dm->ViewTable(), 2);
  q.GetDb(dm->HaveTable(), 1);
  q.GetDb(kDmtTabWorking, 1);
  if (!q.LockAll(e)) return;

  // The stored lines without their havemap tail, in sequence order.
  std::vector<DmrView> lines;
  MapTable stripped;
  {
    DmrView probe;
    probe.VIname = name;
    DbPipeProbe rows(dm->Tables()->Info(dm->ViewTable())->schema,
                     new DbPipeDb(&q, dm->ViewTable()), "VIname", CRec(&probe));
    DmrView v;
    while (rows.Fetch(Rec(&v), e)) {
      if (v.VImapflag == MapFlagHavemap) continue;
      lines.push_back(v);
      stripped.Insert(v.VIdfile, v.VIvfile, static_cast<MapFlag>(v.VImapflag));
    }
    if (e->Test()) return;
  }
  MapTable haveMap;
  AddHaveLines<DmrHave>(&q, dm->HaveTable(), "HAcfile", &DmrHave::HAdfile, &DmrHave::HAcfile,
                        stripped, haveMap, e);
  if (!e->Test())
    AddHaveLines<DmrWorking>(&q, kDmtTabWorking, "WOcfile", &DmrWorking::WOdfile,
                             &DmrWorking::WOcfile, stripped, haveMap, e);
  if (e->Test()) return;
  // Lines in insertion order: the lowest precedence first.
  for (int i = haveMap.Count() - 1; i >= 0; --i) {
    MapItem* m = haveMap.Get(i);
    DmrView v;
    v.VIdfile = MapTable::GetStr(m, LHS)->Text();
    v.VIvfile = MapTable::GetStr(m, RHS)->Text();
    v.VImapflag = MapFlagHavemap;
    lines.push_back(v);
  }

  int seq = 0;
  for (DmrView& v : lines) {
    v.VIname = name;
    v.VIseq = seq++;
    view->Put(CRec(&v), e);
    if (e->Test()) return;
  }
  DmrView stale;
  stale.VIname = name;
  for (stale.VIseq = seq; view->Del(CRec(&stale), e) && !e->Test(); ++stale.VIseq) {
  }
}

}  // namespace

void DmUpgradeBuildHaveMaps(DmContext* dm, Error* e) {
  std::vector<StrBuf> clients;
  {
    DbQuery q(dm->Tables());
    q.GetDb(kDmtTabDomain, 1);
    if (!q.LockAll(e)) return;
    DbPipeDb rows(&q, kDmtTabDomain);
    DmrDomain d;
    while (rows.Fetch(Rec(&d), e))
      if (d.DOtype == 'c') clients.push_back(d.DOname);
    if (e->Test()) return;
  }
  for (const StrBuf& name : clients) {
    RebuildView(dm, name, e);
    if (e->Test()) return;
  }
}

void DmUpgradeBuildArchmap(DmContext* dm, Error* e) {
  dm->ClearTable(kDmtTabArchmap, e);
  if (e->Test()) return;
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabRev, 1);
  DbTable* archmap = q.GetDb(kDmtTabArchmap, 2);
  if (!q.LockAll(e)) return;
  // From depot paths to the archive paths lazy copies share.
  MapTable lazy;
  {
    DbPipeDb rows(&q, kDmtTabRev);
    DmrRev r;
    while (rows.Fetch(Rec(&r), e))
      if (r.REalazy) lazy.InsertByPattern(r.REdfile, r.REafile, MapFlagOverlay);
    if (e->Test()) return;
  }
  for (int i = lazy.Count() - 1; i >= 0; --i) {
    MapItem* m = lazy.Get(i);
    DmrArchmap a;
    a.AMafile = MapTable::GetStr(m, RHS)->Text();
    a.AMdfile = MapTable::GetStr(m, LHS)->Text();
    archmap->Put(CRec(&a), e);
    if (e->Test()) return;
  }
}
