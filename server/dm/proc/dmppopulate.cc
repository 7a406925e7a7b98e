#include "server/dm/proc/dmppopulate.h"

#include <string.h>

#include "server/db/dbpipe.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/integ/dminteg.h"
#include "server/dm/proc/integ/dmintegsource.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

// Archive type bit of content that is never shared with another file, and
// the storage kinds that keep only their latest revision: a lazy copy of
// either would lose its content when the source moves on.
constexpr int kArchiveUnshared = 0x80;
constexpr int kStorageKindMask = 0xf;
constexpr int kKindTempobj = 4;
constexpr int kKindCompTempobj = 6;
// How code of an integration record whose source was deleted.
constexpr int kHowDeleteFrom = 8;

// Per-row flags of the packed form.
constexpr unsigned char kRowLazy = 1;
constexpr unsigned char kRowDeleting = 2;
constexpr unsigned char kRowKeyword = 4;

// A row as planned from its source revision and target name: the only
// place its fields are decided, for the plan and for every walk of it.
void MakeRow(const DmrRev& source, const StrPtr& target, int sfrev, int efrev,
             unsigned char rowFlags, DmpPopRow& row) {
  const bool deleting = rowFlags & kRowDeleting;
  const bool lazy = rowFlags & kRowLazy;
  if (&row.source != &source) row.source = source;
  DmrInteged& in2 = row.integ;
  in2.INtfile = target;
  in2.INffile = source.REdfile;
  in2.INsfrev = sfrev;
  in2.INefrev = efrev;
  in2.INstrev = 0;
  in2.INetrev = 1;
  in2.INhow = static_cast<unsigned char>(deleting ? kHowDeleteFrom : DmtHowBranchFrom);
  in2.INchange = 0;

  DmrRev& r = row.rev;
  r.REdfile = target;
  r.RErev = 1;
  r.REtype = source.REtype;
  r.REaction = static_cast<unsigned char>(deleting ? DmtActDelete : DmtActBranch);
  r.REchange = 0;
  r.REdate = 0;
  r.REmodtime = source.REmodtime;
  memcpy(r.REdigest, source.REdigest, sizeof r.REdigest);
  r.REsize = source.REsize;
  r.REtraitlot = source.REtraitlot;
  r.REatype = source.REatype;
  if (lazy) {
    r.REalazy = 1;
    r.REafile = source.REafile;
    r.REarev = source.REarev;
  } else {
    r.REalazy = 0;
    r.REafile = target;
    DmtFmtRcsRev(r.REarev, &r.RErev);
  }
}

bool LocalOrStream(int depotType) {
  return depotType == kDmDepotLocal || depotType == kDmDepotStream;
}

// The left side of the map's newest line that is not an exclusion.
void NewestLhs(MapTable* map, StrBuf& out) {
  out.Clear();
  if (!map) return;
  for (int i = 0; i < map->Count(); ++i) {
    MapItem* m = map->Get(i);
    if (MapTable::GetFlag(m) == MapFlagUnmap) continue;
    out = MapTable::GetStr(m, LHS)->Text();
    return;
  }
}

}  // namespace

DmpPop::DmpPop(DmFileMapper* argsMapper, DmFileMapper* limitsMapper, DmFileMapper* tm,
               const DmpPopArgs& a, Error* e)
    : targetMapper(tm) {
  DmContext* dm = tm->Context();
  DmCommandEnv* env = tm->Env();
  user = tm->Caller()->User().USuser;
  client = tm->Caller()->Client().DOname;

  if (a.branch || a.stream) {
    unsigned hash = 0;
    integMap.reset(argsMapper->IntegMap(*tm, a.branch, a.stream, a.parent, a.forward, a.reverse,
                                        0, 0, 0, &hash, e, nullptr));
  } else {
    // A source is named only where the user may list it, as in every listing.
    integMap.reset(argsMapper->RelateMap(*tm, kDmRelateSourceListed, 0, e));
  }
  if (e->Test() || !integMap) return;
  reverseMap.reset(new MapTable);
  reverseMap->Insert(*integMap, 0, 1);

  DbQuery q(dm->Tables(), tm->Caller());
  DbPipe* sources = DmPipeRevisions(&q, argsMapper, limitsMapper, integMap.get(), 0, kDmHeadAll);
  chain.reset(new DmIntegBranch(sources, integMap.get(), 0, 0, nullptr));
  std::unique_ptr<DbPipe> targets(DmPipeRevisionsOf(&q, tm, nullptr, reverseMap.get(), nullptr,
                                                    kDmRevNoAccess | kDmRevNoRemote,
                                                    kDmHeadWithDeleted));
  if (!q.LockAll(e)) return;
  if (TargetHasRevisions(targets.get(), e)) {
    e->Set(MsgDm::PopulateTargetExists);
    return;
  }
  if (e->Test()) return;

  MapTable* access = tm->AccessMap();
  const DbRecord* layout = chain->layout;
  char* buf = layout->New();
  layout->Reset(buf);
  const DmpBranchOut* in = reinterpret_cast<const DmpBranchOut*>(buf);
  int moreDirs = 0;
  while (!e->Test() && (a.maxFiles <= 0 || Count() < a.maxFiles)) {
    if (!chain->Fetch(buf, e)) break;
    const DmrRev& source = in->rev;
    const StrBuf& target = in->res.RStfile;
    const bool deleting = DmtIsDeleting(source.REaction);
    if (deleting && !a.includeDeleted) continue;
    if (!LocalOrStream(env ? env->DepotTypeOf(target) : kDmDepotLocal)) {
      ++refusedDepot;
      continue;
    }
    // Populating writes the target: the user must be allowed to.
    if (access && !access->Check(LHS, target)) {
      ++refusedAccess;
      continue;
    }
    if (env) {
      env->NewMappedFileFits(target, e);
    } else {
      StrBuf name(target);
      DmtCheckName(name, kDmtNameMappedTarget, e);
    }
    if (e->Test()) break;

    const int kind = source.REatype & kStorageKindMask;
    const bool lazy = !deleting && !(source.REatype & kArchiveUnshared) &&
                      kind != kKindTempobj && kind != kKindCompTempobj &&
                      LocalOrStream(env ? env->DepotTypeOf(source.REdfile) : kDmDepotLocal);
    unsigned char rowFlags = static_cast<unsigned char>((lazy ? kRowLazy : 0) |
                                                        (deleting ? kRowDeleting : 0));
    if (source.REtype & kFtKeywordMask) rowFlags |= kRowKeyword;
    DmpPopRow& row = nextRow;
    MakeRow(source, target, in->res.RSsfrev, in->res.RSefrev, rowFlags, row);
    const DmrRev& r = row.rev;

    StrOps::CommonPath(pathPattern, moreDirs, target);
    if (r.REtraitlot) ++traitRows;
    if (!lazy && !deleting) ++copyRows;
    if (r.REtype & kFtKeywordMask) ++typedRows;
    if (qxdebug.Level(DT_DMC) > 2)
      qxdebug.printf("DmpPopResult %s#%d <- %s#%d lazy %d\n", target.Text(), r.RErev,
                     source.REdfile.Text(), source.RErev, lazy ? 1 : 0);
    flags.push_back(rowFlags);
    Keep(row);
  }
  layout->Free(buf);
  if (e->Test()) {
    rows.Clear();
    flags.clear();
    return;
  }
  if (pathPattern.Length()) pathPattern << (moreDirs ? "..." : "*");
  Describe(argsMapper, tm, a);
}

DmpPop::~DmpPop() {}

int DmpPop::TargetHasRevisions(DbPipe* targets, Error* e) {
  DmrRev r;
  return targets->Fetch(Rec(&r), e);
}

void DmpPop::CheckTargetEmpty(Error* e) {
  if (!reverseMap) return;
  DbQuery q(targetMapper->Context()->Tables(), targetMapper->Caller());
  std::unique_ptr<DbPipe> targets(DmPipeRevisionsOf(&q, targetMapper, nullptr, reverseMap.get(),
                                                    nullptr, kDmRevNoAccess | kDmRevNoRemote,
                                                    kDmHeadWithDeleted));
  if (!q.LockAll(e)) return;
  if (TargetHasRevisions(targets.get(), e)) e->Set(MsgDm::PopulateTargetExists);
}

void DmpPop::Describe(DmFileMapper* argsMapper, DmFileMapper* tm, const DmpPopArgs& a) {
  if (a.description) {
    description = *a.description;
    const int n = description.Length();
    if (!n || description[n - 1] != '\n') description << "\n";
    return;
  }
  StrBuf target, source;
  if (a.reverse && a.stream) {
    target = *a.stream;
    if (a.parent) source = *a.parent;
  } else if (a.parent) {
    target = *a.parent;
    if (a.stream) source = *a.stream;
  } else if (a.branch) {
    target = *a.branch;
  } else {
    NewestLhs(tm->LimitMap(), target);
    NewestLhs(argsMapper->LimitMap(), source);
  }
  Error text;
  text.Set(MsgDm::PopulateDesc) << target << source;
  text.Fmt(description);
  description << "\n";
}

void DmpPop::Keep(const DmpPopRow& row) {
  StrBuf& packed = rows.Begin();
  StrOps::PackInt(packed, row.integ.INsfrev);
  StrOps::PackInt(packed, row.integ.INefrev);
  StrOps::PackString(packed, row.rev.REdfile);
  DmpPackedRows::PutRecord(kDmtTabRev, &row.source, packed);
  rows.End();
}

void DmpPop::Unpack(size_t i, DmpPopRow& row) const {
  StrRef in = rows.Get(i);
  const int sfrev = StrOps::UnpackInt(in);
  const int efrev = StrOps::UnpackInt(in);
  StrRef target;
  StrOps::UnpackString(in, target);
  DmpPackedRows::GetRecord(kDmtTabRev, in, &row.source);
  MakeRow(row.source, target, sfrev, efrev, flags[i], row);
  const bool ownCopy = !(flags[i] & (kRowLazy | kRowDeleting));
  if (ownCopy && copyChange) DmtFmtRcsRev(row.rev.REarev, &copyChange);
  if (i < lots.size() && lots[i]) row.rev.REtraitlot = lots[i];
  if (submitChange) {
    row.rev.REchange = submitChange;
    row.rev.REdate = submitDate;
    row.integ.INchange = submitChange;
  }
}

void DmpPop::SetTraitLot(int lot) {
  if (!next) return;
  if (lots.size() < rows.Count()) lots.resize(rows.Count());
  lots[next - 1] = lot;
}

DmpPopRow* DmpPop::Next() {
  if (next >= rows.Count()) return nullptr;
  Unpack(next++, nextRow);
  return &nextRow;
}

DmpPopRow* DmpPop::NextToCopy() {
  while (nextCopy < rows.Count()) {
    const size_t i = nextCopy++;
    if (flags[i] & (kRowLazy | kRowDeleting)) continue;
    Unpack(i, copyRow);
    return &copyRow;
  }
  return nullptr;
}

DmpPopRow* DmpPop::NextTyped() {
  while (nextTyped < rows.Count()) {
    const size_t i = nextTyped++;
    if (!(flags[i] & kRowKeyword) || (flags[i] & kRowDeleting)) continue;
    Unpack(i, typedRow);
    return &typedRow;
  }
  return nullptr;
}

void DmpPop::EmptyResult(const StrPtr* from, const StrPtr* to, Error* e) {
  if (!rows.Empty()) return;
  StrRef toText(to ? *to : StrRef());
  if (refusedDepot) {
    e->Set(MsgDm::IntegIntoReadOnly) << toText << "branch";
    e->Set(MsgDm::ExPROTECT2) << toText;
    return;
  }
  if (refusedAccess) {
    e->Set(MsgDm::ExPROTECT2) << toText;
    return;
  }
  DmtSetEmptyError(e, chain.get(), 0, MsgDm::ExFILE, from, to);
}
