#include "server/dm/dmstreams.h"

#include <memory>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtwords.h"
#include "server/dm/streamviewbuilder.h"
#include "support/error.h"
#include "support/maphalf.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

DmrTemplate& PathAt(DbArray& a, int i) { return *reinterpret_cast<DmrTemplate*>(a.Get(i)); }

bool Begins(const StrPtr& s, const char* prefix) {
  int n = 0;
  while (prefix[n]) {
    if (n >= s.Length() || s[n] != prefix[n]) return false;
    ++n;
  }
  return true;
}

bool LeadingWild(const StrPtr& v) {
  return (Begins(v, "*") && v.Length() > 1) || (Begins(v, "...") && v.Length() > 3);
}

// Embedded, then positional wildcards; true when one was found.
bool BadWild(const StrPtr& p, Error* e) {
  if (MapHalf::HasEmbWild(p)) {
    e->Set(MsgDm::EmbWild) << p;
    return true;
  }
  if (MapHalf::HasPosWild(p)) {
    e->Set(MsgDm::PosWild) << p;
    return true;
  }
  return false;
}

bool Rooted(const StrPtr& p, Error* e) {
  if (!DmContext::IsDepotSyntax(p, 0)) return false;
  e->Set(MsgDm::StreamPathRooted) << p;
  return true;
}

bool Leading(const StrPtr& p, Error* e) {
  e->Set(MsgDm::LocWild) << "Leading" << p;
  return true;
}

// One path line; true when it failed.
bool CheckPath(const DmrTemplate& row, MapTable& depots, Error* e) {
  const StrPtr& v = row.TVvfile;
  const StrPtr& d = row.TVdfile;
  switch (row.TVpath) {
    case DmtPathShare:
    case DmtPathIsolate:
    case DmtPathExclude:
      if (LeadingWild(v)) return Leading(v, e);
      if (Rooted(v, e) || BadWild(v, e)) return true;
      return !MapTable::Validate(v, v, e) || e->Test();
    case DmtPathImport:
      if (LeadingWild(v)) return Leading(v, e);
      if (Rooted(v, e)) return true;
      if (d.Length()) {
        if (!DmContext::IsDepotSyntax(d, 1)) {
          e->Set(MsgDm::StreamPathSlash) << d;
          return true;
        }
        if (!MapTable::Validate(v, d, e) || e->Test()) return true;
        if (!depots.Check(LHS, d)) {
          e->Set(MsgDm::ImportNotUnder) << d;
          return true;
        }
      }
      return BadWild(v, e);
    case DmtPathRemapped:
      if (Rooted(d, e) || Rooted(v, e)) return true;
      if (Begins(v, "*") || Begins(v, "...")) return Leading(v, e);
      if (!MapTable::Validate(d, v, e) || e->Test()) return true;
      return BadWild(d, e);
    case DmtPathIgnored:
      if (Begins(d, ".../...") || Begins(d, ".....")) {
        e->Set(MsgDm::LocWild) << "Excessive" << d;
        return true;
      }
      return BadWild(d, e);
    default:
      return false;
  }
}

}  // namespace

bool DmtIsTopOfStreams(const DmrStream& row, const StrPtr& name) {
  return row.STparent.SCompare(DmtNoStreamParent()) == 0 || row.STparent.SCompare(name) == 0;
}

bool DmtGetStreamOfHierarchy(DbTable* t, const StrPtr& name, const StrPtr& stream, int count,
                             DmrStream& row, Error* e) {
  row.STstream = name;
  if (t->Get(Rec(&row), e)) return true;
  if (e->Test()) return false;
  char type = 's';
  if (count == 0)
    e->Set(MsgDm::NoSuchDomain) << DmtFmtDomainTypeTitle(&type) << stream;
  else
    e->Set(MsgDm::MissingStream) << name << stream;
  return false;
}

const StrPtr& DmtNoStreamParent() {
  static const StrRef none("none");
  return none;
}

void DmtAddStreamPaths(StreamViewBuilder& b, const StrPtr& stream, const StrPtr& parent,
                       DbArray& paths, Error* e) {
  for (int i = 0; i < paths.Count() && !e->Test(); ++i) {
    const DmrTemplate& p = PathAt(paths, i);
    b.AddPath(stream, parent, p.TVtype == DmtStreamVirtual, p.TVpath, p.TVvfile, p.TVdfile, e);
  }
}

int DmContext::GetStream(const StrPtr& name, DmrStream& row, int mode, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabStream, 1);
  if (!q.LockAll(e)) return 0;
  row.STstream = name;
  if (t->Get(Rec(&row), e)) return 1;
  if (e->Test()) return 0;
  char type = 's';
  if (mode == 1) e->Set(MsgDm::NoSuchDomain) << DmtFmtDomainTypeTitle(&type) << name;
  if (mode == 2)
    e->Set(MsgDm::NoSuchDomain2) << DmtFmtDomainTypeTitle(&type) << name
                                 << DmtFmtDomainType(&type);
  return 0;
}

int DmContext::GetNonVirtualStream(const StrPtr& name, DmrStream& row, Error* e) {
  StrBuf work(name);
  for (int count = 0;;) {
    if (e->Test()) return 0;
    if (work.SCompare(DmtNoStreamParent()) == 0) return 0;
    if (!GetStream(work, row, 2, e) || e->Test()) return 0;
    if (row.STtype != DmtStreamVirtual) return 1;
    work = row.STparent;
    if (++count > kDmtStreamMaxDepth) {
      e->Set(MsgDm::StreamOverflow);
      return 0;
    }
  }
}

int DmContext::PutStream(DmrStream& row, int force, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabStream, 2);
  if (!q.LockAll(e)) return 0;
  DmrStream stored;
  stored.STstream = row.STstream;
  if (t->Get(Rec(&stored), e)) {
    if (!force && !stored.SpecDiffers(row)) return 0;
    if (row.STtype != stored.STtype)
      row.ClearStatus();
    else
      row.CopyStatus(stored);
  } else if (e->Test()) {
    return 0;
  } else {
    row.ClearStatus();
  }
  t->Put(CRec(&row), e);
  return e->Test() ? 0 : 1;
}

void DmContext::DeleteStream(const DmrStream& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabStream, 2);
  if (!q.LockAll(e)) return;
  t->Del(CRec(&row), e);
}

int DmContext::IsDepotSyntax(const StrPtr& path, int full) {
  return Begins(path, full ? "//" : "/");
}

int DmContext::CheckStreamPaths(DbArray& rows, MapTable& depots, Error* e) {
  for (int i = 0; i < rows.Count(); ++i)
    if (CheckPath(PathAt(rows, i), depots, e) || e->Test()) break;
  return e->Test() ? 1 : 0;
}

void DmContext::CheckStreamParent(const StrPtr& stream, const StrPtr& parent, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabStream, 1);
  if (!q.LockAll(e)) return;
  StrBuf work(parent);
  for (int count = 0; !e->Test();) {
    DmrStream row;
    row.STstream = work;
    if (!t->Get(Rec(&row), e)) {
      if (!e->Test()) e->Set(MsgDm::MissingStream) << work << stream;
      return;
    }
    if (++count > kDmtStreamMaxDepth || row.STparent.SCompare(stream) == 0) {
      e->Set(MsgDm::StreamOverflow);
      return;
    }
    if (row.STparent.SCompare(DmtNoStreamParent()) == 0) return;
    work = row.STparent;
  }
}

void DmContext::GetStreamPaths(const StrPtr& stream, DbArray& rows, int change, Error* e) {
  rows.Clear();
  DbQuery q(tables);
  q.GetDb(kDmtTabTemplate, 1);
  if (!q.LockAll(e)) return;
  const DbRecord* layout = tables->Info(kDmtTabTemplate)->schema;
  DmrTemplate key;
  layout->Reset(Rec(&key));
  key.TVname = stream;
  DbPipeProbe paths(layout, new DbPipeDb(&q, kDmtTabTemplate), "TVname/TVname", CRec(&key));
  DmrTemplate row;
  int taken = 0;
  int version = 0;
  while (paths.Fetch(Rec(&row), e)) {
    if (change && row.TVchange > change) continue;
    if (taken && row.TVchange != version) break;
    version = row.TVchange;
    taken = 1;
    if (!rows.Put(CRec(&row), e)) break;
  }
  if (e->Test()) return;
  if (change && !taken) e->Set(MsgDm::NoStreamAtChange) << stream << change;
}

void DmContext::PutStreamPaths(const StrPtr& stream, const StrPtr& parent, int type,
                               DbArray& rows, Error* e) {
  int change = GetCounterInt(StrRef("change"), 0, e);
  if (e->Test()) return;
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabTemplate, 2);
  if (!q.LockAll(e)) return;
  for (int i = 0; i < rows.Count(); ++i) {
    DmrTemplate& row = PathAt(rows, i);
    row.TVname = stream;
    row.TVchange = change;
    row.TVseq = i;
    row.TVparent = parent;
    row.TVtype = type;
    t->Put(CRec(&row), e);
    if (e->Test()) return;
  }
  // A shorter set saved again under the same change leaves no stale lines.
  for (int i = rows.Count();; ++i) {
    DmrTemplate gone;
    gone.TVname = stream;
    gone.TVchange = change;
    gone.TVseq = i;
    if (!t->Del(CRec(&gone), e)) break;
  }
}

int DmContext::StreamPathsChanged(const StrPtr& stream, const StrPtr& parent, int type,
                                  DbArray& rows, Error* e) {
  DbArray stored(tables->Info(kDmtTabTemplate)->schema);
  GetStreamPaths(stream, stored, 0, e);
  if (e->Test()) return 0;
  for (int i = 0; i < rows.Count(); ++i) {
    DmrTemplate& row = PathAt(rows, i);
    row.TVname = stream;
    row.TVparent = parent;
    row.TVtype = type;
  }
  if (rows.Count() != stored.Count()) return 1;
  for (int i = 0; i < rows.Count(); ++i)
    if (PathAt(rows, i).Differs(PathAt(stored, i))) return 1;
  return 0;
}

void DmContext::DeleteStreamPaths(const StrPtr& stream, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabTemplate, 2);
  if (!q.LockAll(e)) return;
  const DbRecord* layout = tables->Info(kDmtTabTemplate)->schema;
  DbArray all(layout);
  {
    DmrTemplate key;
    layout->Reset(Rec(&key));
    key.TVname = stream;
    DbPipeProbe paths(layout, new DbPipeDb(&q, kDmtTabTemplate), "TVname/TVname", CRec(&key));
    paths.Collect(&all, e);
  }
  for (int i = 0; i < all.Count() && !e->Test(); ++i) t->Del(all.Get(i), e);
}

MapTable* DmContext::GenerateStreamView(const StrPtr& stream, const StrPtr* parent, int option,
                                        Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabStream, 1);
  if (!q.LockAll(e)) return nullptr;
  std::unique_ptr<StreamViewBuilder> builder(StreamViewBuilder::Create());
  DbArray paths(tables->Info(kDmtTabTemplate)->schema);
  StrBuf work(stream);
  int found = 0;
  for (int count = 0; !e->Test();) {
    DmrStream row;
    if (!DmtGetStreamOfHierarchy(t, work, stream, count, row, e)) break;
    ++count;
    bool atOverride = parent && work.SCompare(*parent) == 0;
    if (count == 1 && parent) {
      row.STparent = *parent;
    } else if (count == 1 && row.STparent.SCompare(DmtNoStreamParent()) == 0) {
      e->Set(MsgDm::StreamIsMainline) << stream;
      break;
    }
    if (atOverride) ++found;
    GetStreamPaths(work, paths, 0, e);
    DmtAddStreamPaths(*builder, work, row.STparent, paths, e);
    if (e->Test()) break;
    if (count > kDmtStreamMaxDepth) {
      e->Set(MsgDm::StreamOverflow);
      break;
    }
    if (DmtIsTopOfStreams(row, work)) {
      if (parent && !found) {
        e->Set(MsgDm::NoSuchDomain) << "Parent" << *parent;
        break;
      }
      return builder->BuildBranchView(e, option);
    }
    work = row.STparent;
  }
  return nullptr;
}

void DmContext::SetStreamChange(const StrPtr& stream, int change, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabStream, 2);
  if (!q.LockAll(e)) return;
  DmrStream row;
  row.STstream = stream;
  if (!t->Get(Rec(&row), e)) return;
  DmrStream firm;
  int hasFirm = GetNonVirtualStream(row.STparent, firm, e);
  if (e->Test()) return;
  row.STchange = change;
  if (!hasFirm || DmtStreamFlowDenied(&row.STtype, firm.STtype, 1) ||
      (row.STstatus & kDmtStreamStatusFullReset))
    row.STstatus &= ~kDmtStreamStatusLow4;
  else
    row.STstatus &= ~kDmtStreamStatusLow2;
  t->Put(CRec(&row), e);
}

void DmContext::ResetStreamStatus(const StrPtr& stream, int alsoHigh, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabStream, 2);
  if (!q.LockAll(e)) return;
  DmrStream row;
  row.STstream = stream;
  if (!t->Get(Rec(&row), e)) return;
  if (alsoHigh) row.SThighchg = 0;
  row.STstatus = 0;
  t->Put(CRec(&row), e);
}

void DmContext::PutStreamStatus(const DmrStream& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabStream, 2);
  if (!q.LockAll(e)) return;
  DmrStream stored;
  stored.STstream = row.STstream;
  if (!t->Get(Rec(&stored), e)) return;
  // A status computed against an older change is dropped.
  if (stored.STchange != row.STchange) return;
  stored.CopyStatus(row);
  t->Put(CRec(&stored), e);
}
