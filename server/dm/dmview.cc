// Views and view rows: DmContext operations. A stored view is the run of
// rows (name, 0), (name, 1), ... with no gap; havemap rows, when present,
// end it. In a MapTable the first stored row is the lowest-precedence line,
// so reading the items from the highest index down gives the stored order.

#include <memory>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmttext.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

// The cast is unchecked, so rows must hold DmrView records and i must be below Count(). The result
// refers to the array's own record: PutView numbers and names the caller's rows through it.
DmrView& RowAt(DbArray& rows, int i) { return *reinterpret_cast<DmrView*>(rows.Get(i)); }

// Deletes (name, from), (name, from + 1), ... until one is missing.
void DeleteViewFrom(DbTable* t, const StrPtr& name, int from, Error* e) {
  DmrView gone;
  gone.VIname = name;
  // The run has no gap, so the first failed Del marks its end: with rows 0 to 4 stored and from 3,
  // it removes 3 and 4 and stops at 5.
  for (gone.VIseq = from; t->Del(CRec(&gone), e); ++gone.VIseq) {
  }
}

}  // namespace

// The caller owns the returned map. Null means a failed lock or read; a name with no rows gives an
// empty map instead.
MapTable* DmContext::GetView(const StrPtr& name, Error* e) {
  DbQuery q(tables);
  q.GetDb(viewTable, 1);
  if (!q.LockAll(e)) return nullptr;
  DmrView probe;
  probe.VIname = name;
  DbPipeProbe rows(tables->Info(viewTable)->schema, new DbPipeDb(&q, viewTable), "VIname",
                   CRec(&probe));
  std::unique_ptr<MapTable> map(new MapTable);
  DmrView row;
  while (rows.Fetch(Rec(&row), e))
    map->Insert(row.VIdfile, row.VIvfile, static_cast<MapFlag>(row.VImapflag));
  if (e->Test()) return nullptr;
  return map.release();
}

void DmContext::MapToViewRows(MapTable& map, DbArray& rows) {
  // Counts down to get back to stored order: of three items, item 2 becomes row 0. Name and
  // sequence are not set here; PutView fills them in.
  for (int i = map.Count() - 1; i >= 0; --i) {
    MapItem* item = map.Get(i);
    DmrView row;
    row.VImapflag = MapTable::GetFlag(item);
    row.VIdfile = MapTable::GetStr(item, LHS)->Text();
    row.VIvfile = MapTable::GetStr(item, RHS)->Text();
    rows.Add(CRec(&row));
  }
}

void DmContext::GetViewRows(const StrPtr& name, const StrPtr* newName, DbArray& rows, Error* e) {
  std::unique_ptr<MapTable> view(GetView(name, e));
  if (!view) return;
  // Without a new name the havemap rows stay in, and ViewChanged relies on that to find them.
  if (!newName) {
    MapToViewRows(*view, rows);
    return;
  }
  std::unique_ptr<MapTable> stripped(view->StripMap(MapFlagHavemap));
  StrBuf from, to;
  DmtMakeDepotWildPath(from, name);
  DmtMakeDepotWildPath(to, *newName);
  MapTable reroot;
  reroot.Insert(from, to);
  // Joins the view's right side to the left side of the one-line reroot map. If from is //ws1/...
  // and to is //ws2/..., a line //depot/a/... //ws1/a/... becomes //depot/a/... //ws2/a/...
  std::unique_ptr<MapTable> moved(stripped->Join2(RHS, &reroot, LHS));
  MapToViewRows(*moved, rows);
}

// Returns 1 when the given rows differ from the stored view, where havemap rows after them do not
// count as a difference. A failed read also returns 0, so the caller must test e first.
int DmContext::ViewChanged(const StrPtr& name, DbArray& rows, DbArray* havemaps, Error* e) {
  DbArray stored(tables->Info(viewTable)->schema);
  GetViewRows(name, nullptr, stored, e);
  if (e->Test()) return 0;
  if (stored.Count() < rows.Count()) return 1;
  for (int i = 0; i < rows.Count(); ++i) {
    const DmrView& a = RowAt(stored, i);
    const DmrView& b = RowAt(rows, i);
    if (a.VImapflag != b.VImapflag || a.VIdfile != b.VIdfile || a.VIvfile != b.VIvfile) return 1;
  }
  if (stored.Count() == rows.Count()) return 0;
  // With 3 rows given and 5 stored, row 3 must be a havemap. Havemaps end a view, so testing the
  // first extra row is enough.
  if (RowAt(stored, rows.Count()).VImapflag != MapFlagHavemap) return 1;
  if (havemaps)
    for (int i = rows.Count(); i < stored.Count(); ++i)
      if (RowAt(stored, i).VImapflag == MapFlagHavemap) havemaps->Add(stored.Get(i));
  return 0;
}

void DmContext::PutView(const StrPtr& name, DbArray& rows, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(viewTable, 2);
  if (!q.LockAll(e)) return;
  for (int i = 0; i < rows.Count(); ++i) {
    DmrView& row = RowAt(rows, i);
    row.VIseq = i;
    row.VIname = name;
    t->Put(CRec(&row), e);
    if (e->Test()) return;
  }
  // Cuts the tail of a longer old view: with 5 rows stored and 3 put, rows 3 and 4 go. An empty
  // array deletes the whole view.
  DeleteViewFrom(t, name, rows.Count(), e);
}

void DmContext::DeleteView(const StrPtr& name, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(viewTable, 2);
  if (!q.LockAll(e)) return;
  DeleteViewFrom(t, name, 0, e);
}

void DmContext::DeleteHaveMaps(const StrPtr& name, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(viewTable, 2);
  if (!q.LockAll(e)) return;
  int first = -1;
  {
    // The block ends the scan before DeleteViewFrom changes the same table.
    DmrView probe;
    probe.VIname = name;
    DbPipeProbe rows(tables->Info(viewTable)->schema, new DbPipeDb(&q, viewTable), "VIname",
                     CRec(&probe));
    DmrView row;
    while (rows.Fetch(Rec(&row), e)) {
      if (row.VImapflag == MapFlagHavemap) {
        first = row.VIseq;
        break;
      }
    }
  }
  if (e->Test() || first < 0) return;
  DeleteViewFrom(t, name, first, e);
}

void DmContext::BuildHaveMaps(MapTable& view, MapTable& out, Error* e) {
  DbQuery q(tables);
  q.GetDb(haveTable, 1);
  q.GetDb(kDmtTabWorking, 1);
  if (!q.LockAll(e)) return;
  {
    DbPipeMapScan have(new DbPipeDb(&q, haveTable), "HAcfile", &view, RHS);
    DmrHave row;
    while (have.Fetch(Rec(&row), e)) out.InsertByPattern(row.HAdfile, row.HAcfile, MapFlagHavemap);
    if (e->Test()) return;
  }
  // Opened files are inserted after the have rows, so where both cover a file the later line has
  // precedence.
  DbPipeMapScan opened(new DbPipeDb(&q, kDmtTabWorking), "WOcfile", &view, RHS);
  DmrWorking row;
  while (opened.Fetch(Rec(&row), e))
    out.InsertByPattern(row.WOdfile, row.WOcfile, MapFlagHavemap);
}

void DmContext::CheckViewRows(MapTable& allowed, int depotSideOnly, DbArray& rows, Error* e) {
  // An empty allowed map refuses any row but accepts an empty view. Past this point Get(0) has an
  // item to return.
  if (!allowed.Count()) {
    if (rows.Count()) e->Set(MsgDm::MapNoListAccess);
    return;
  }
  MapItem* first = allowed.Get(0);
  // A side the map cannot hold: one that names no path of the server's at
  // all is told so, not as outside whichever mapping comes first.
  auto refuse = [&](const StrPtr& path, MapTableT side) {
    // The length test comes first, so both characters exist when read. The path depot/a gets
    // MapNotDepotPath; //other/a gets MapNotUnder with the first mapping's path.
    if (path.Length() < 2 || path.Text()[0] != '/' || path.Text()[1] != '/')
      e->Set(MsgDm::MapNotDepotPath) << path;
    else
      e->Set(MsgDm::MapNotUnder) << path << MapTable::GetStr(first, side)->Text();
  };
  for (int i = 0; i < rows.Count(); ++i) {
    const DmrView& row = RowAt(rows, i);
    if (!allowed.Check(LHS, row.VIdfile)) {
      refuse(row.VIdfile, LHS);
      return;
    }
    // This skips the pairwise Validate below as well as the right-side check.
    if (depotSideOnly) continue;
    if (!allowed.Check(RHS, row.VIvfile)) {
      refuse(row.VIvfile, RHS);
      return;
    }
    MapTable::Validate(row.VIdfile, row.VIvfile, e);
    if (e->Test()) return;
  }
}
