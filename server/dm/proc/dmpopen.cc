#include "server/dm/proc/dmpopen.h"

#include <limits.h>
#include <string.h>


#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

constexpr int kColumns = 7;  // add, edit, delete, branch, integ, import, purge

const unsigned char kAlreadyOpened[kColumns][kColumns] = {
    {32, 0, 0, 0, 32, 0, 0},   // add
    {0, 32, 0, 0, 32, 0, 0},   // edit
    {0, 0, 32, 0, 0, 0, 0},    // delete
    {34, 34, 0, 0, 32, 0, 0},  // branch
    {0, 35, 0, 0, 32, 0, 0},   // integrate
    {34, 34, 0, 0, 32, 0, 0},  // import
    {0, 0, 0, 0, 0, 0, 0},     // purge
};

const unsigned char kNotOpened[2][kColumns] = {
    {5, 26, 28, 8, 27, 8, 0},   // head live
    {24, 26, 28, 8, 27, 8, 0},  // head deleted
};

const unsigned char kWarning[2][kColumns] = {
    {5, 26, 31, 8, 30, 8, 0},
    {24, 6, 7, 29, 9, 29, 0},
};

bool Column(int action, int& col) {
  col = DmpOpenFold(action);
  return col >= 0 && col < kColumns;
}

}  // namespace

int DmpOpenFold(int action) {
  if (action == DmtActMoveDelete) return DmtActDelete;
  if (action == DmtActMoveAdd) return DmtActAdd;
  return action;
}

int DmpOpenAlreadyOpened(int working, int requested) {
  int row, col;
  if (!Column(working, row) || !Column(requested, col)) return DmpOpenOtherAction;
  return kAlreadyOpened[row][col];
}

int DmpOpenNotOpened(bool headDeleted, int requested) {
  int col;
  return Column(requested, col) ? kNotOpened[headDeleted][col] : int(DmpOpenOtherAction);
}

int DmpOpenWarningOf(bool headDeleted, int requested) {
  int col;
  return Column(requested, col) ? kWarning[headDeleted][col] : int(DmpOpenOtherAction);
}

DmpOpenVerdict DmpOpenDecide(const DmpOpenInput& in) {
  DmpOpenVerdict v;
  bool deleted = DmtIsDeleting(in.headAction);
  switch (in.which) {
    case DmpOpenHave:
    case DmpOpenHave | DmpOpenOpened:
      v.state = in.localDepot ? kDmpOpenNoRevision : DmpOpenNotLocal;
      return v;
    case DmpOpenOpened:
      // A re-add of a moved file is resolved by the partner search.
      v.state = DmpOpenAlreadyOpened(in.workingAction, in.requested);
      v.warn = v.state;
      break;
    case DmpOpenRev:
      if (!in.virtualDelete || deleted) {
        v.state = kDmpOpenDrop;
        return v;
      }
      v.state = DmpOpenDelete;
      v.warn = 31;
      break;
    case DmpOpenHave | DmpOpenRev:
      if (in.specDepot && !in.localDepot) {
        v.state = DmpOpenNotLocal;
        v.warn = v.state;
        break;
      }
      v.state = DmpOpenNotOpened(deleted, in.requested);
      v.warn = DmpOpenWarningOf(deleted, in.requested);
      break;
    case DmpOpenOpened | DmpOpenRev:
      if (in.readdMoved && in.requested == DmtActAdd && deleted &&
          (in.workingAction == DmtActEdit || in.workingAction == DmtActInteg)) {
        v.state = DmpOpenReAdd;
        v.warn = DmpOpenAdd;
        break;
      }
      [[fallthrough]];
    case DmpOpenHave | DmpOpenOpened | DmpOpenRev:
      v.state = DmpOpenAlreadyOpened(in.workingAction, in.requested);
      v.warn = DmpOpenWarningOf(deleted, in.requested);
      break;
    default:
      v.state = kDmpOpenDrop;
      return v;
  }
  if (v.warn == v.state) v.warn = DmpOpenSame;
  return v;
}

int DmpOpenOwnership(int state, const DmrWorking& row, const StrPtr& client, const StrPtr& user,
                     bool changeGiven, int change, int fileType) {
  if (row.WOclient.SCompare(client)) return DmpOpenOtherClient;
  if (row.WOuser.SCompare(user)) return DmpOpenOtherUser;
  if (changeGiven && change != row.WOchange) return DmpOpenOtherChange;
  if (fileType != kDmpOpenNoType && fileType != row.WOtype) return DmpOpenOtherType;
  return state;
}

int DmpOpenStateMessage(const DmpOpenRow& row, int level, Error* e) {
  const DmrWorking& w = row.work;
  const StrPtr& action = DmtFmtAction(w.WOaction, level);
  switch (row.state) {
    case DmpOpenOtherAction:
      e->Set(MsgDm::OpenBadAction) << w.WOdfile << action
                                   << DmtFmtAction(row.oldAction, level);
      return 1;
    case DmpOpenOtherClient:
      e->Set(MsgDm::OpenBadClient) << w.WOdfile << w.WOclient;
      return 1;
    case DmpOpenOtherUser:
      e->Set(MsgDm::OpenBadUser) << w.WOdfile << w.WOuser;
      return 1;
    case DmpOpenOtherChange:
      e->Set(MsgDm::OpenBadChange) << w.WOdfile << DmtFmtChangeLower(&w.WOchange);
      return 1;
    case DmpOpenOtherType:
      e->Set(MsgDm::OpenBadType) << w.WOdfile << DmtFmtFileType(&w.WOtype, 0);
      return 1;
    case DmpOpenExists:
    case DmpOpenExistsBranch:
      e->Set(MsgDm::OpenCantExists) << w.WOdfile << action;
      return 1;
    case DmpOpenDeleted:
    case DmpOpenDeletedDelete:
    case DmpOpenDeletedInteg:
      e->Set(MsgDm::OpenCantDeleted) << w.WOdfile << action;
      return 1;
    case DmpOpenThisClient:
      e->Set(MsgDm::OpenAlready) << w.WOdfile << action;
      return 1;
    case DmpOpenNotLocal:
      e->Set(MsgDm::OpenOtherDepot) << w.WOdfile << action;
      return 1;
    case DmpOpenExclusive:
      e->Set(MsgDm::OpenXOpened) << w.WOdfile << action;
      return 1;
    case DmpOpenLinkRetype:
    {
      StrBuf was(DmtFmtFileType(&row.oldType, 0));
      e->Set(MsgDm::RetypeLink) << w.WOdfile << was << DmtFmtFileType(&w.WOtype, 0);
      return 1;
    }
    case DmpOpenAdd:
    case DmpOpenEdit:
    case DmpOpenInteg:
    case DmpOpenDelete:
      e->Set(MsgDm::OpenSuccess) << w.WOdfile << DmtFmtRev(&w.WOwrev) << action;
      return 1;
    case DmpOpenSame:
      e->Set(MsgDm::OpenUpToDate) << w.WOdfile << DmtFmtRev(&w.WOwrev) << action;
      return 1;
    case DmpOpenReAdd:
    case DmpOpenReEdit:
    case DmpOpenReDelete:
      e->Set(MsgDm::OpenReOpen) << w.WOdfile << DmtFmtRev(&w.WOwrev) << action;
      return 1;
    default:
      return 0;
  }
}

int DmpOpenStateWarning(const DmpOpenRow& row, int level, Error* e) {
  const DmrWorking& w = row.work;
  const StrPtr& action = DmtFmtAction(w.WOaction, level);
  switch (row.warn) {
    case DmpOpenExists:
    case DmpOpenExistsBranch:
      e->Set(MsgDm::OpenWarnExists) << w.WOdfile << action;
      return 1;
    case DmpOpenDeleted:
    case DmpOpenDeletedDelete:
    case DmpOpenDeletedInteg:
      if (row.headAction == DmtActMoveDelete || row.headAction == DmtActMoveAdd)
        e->Set(MsgDm::OpenWarnMoved) << w.WOdfile << action;
      else if (row.headAction == DmtActPurge)
        e->Set(MsgDm::OpenWarnPurged) << w.WOdfile << action;
      else
        e->Set(MsgDm::OpenWarnDeleted) << w.WOdfile << action;
      return 1;
    default:
      return 0;
  }
}

int DmpOpenOutOfDateWarning(const DmpOpenRow& row, Error* e) {
  if ((row.state != DmpOpenEdit && row.state != DmpOpenInteg) || !row.outOfDate) return 0;
  e->Set(MsgDm::OpenMustResolve) << row.work.WOdfile
                                 << DmtFmtRevRange(&row.work.WOwrev, &row.headRev);
  return 1;
}

void DmpOpenLockMessage(const DmrLocks& lock, Error* e) {
  e->Set(lock.LOislocked ? MsgDm::OpenIsLocked : MsgDm::OpenIsOpened)
      << lock.LOdfile << lock.LOuser << lock.LOclient;
}

int DmpOpenFill(DmpOpenRow& row, const DmrHave* have, const DmrWorking* working,
                const DmrRev* head, const DmrRev* haveRev, MapTable* clientMap,
                const DmpOpenSettings& s, Error* e) {
  DmrWorking& w = row.work;
  switch (row.state) {
    case DmpOpenOtherAction:
      if (working) {
        w = *working;
        row.oldAction = working->WOaction;
      }
      w.WOaction = static_cast<unsigned char>(s.action);
      return 1;
    case DmpOpenExists:
    case DmpOpenExistsBranch:
    case DmpOpenThisClient:
    case DmpOpenNotLocal:
    case DmpOpenExclusive:
    case DmpOpenAdd:
    case DmpOpenEdit:
    case DmpOpenInteg:
    case DmpOpenDelete: {
      if (!have && head && row.state == DmpOpenDelete && s.virtualDelete) {
        // Only in the depot: the client need not have it.
        w.WOdfile = head->REdfile;
        if (clientMap) clientMap->Translate(LHS, head->REdfile, w.WOcfile);
        w.WOhrev = 0;
        w.WOwrev = head->RErev;
        w.WOctype = head->REtype;
        w.WOvirtual = 1;
      } else if (have) {
        w.WOcfile = have->HAcfile;
        w.WOdfile = have->HAdfile;
        w.WOhrev = have->HArev;
        w.WOwrev = have->HArev;
        w.WOctype = have->HAtype;
        DmtMergeFileType(w.WOctype, &s.fileType, s.clientTypeLevel);
        w.WOvirtual = 0;
      }
      if (row.state == DmpOpenAdd && head) {
        StrBuf depot;
        if (clientMap && clientMap->Translate(RHS, w.WOcfile, depot)) w.WOdfile = depot;
        w.WOwrev = head->RErev;
      }
      w.WOaction = static_cast<unsigned char>(s.action);
      w.WOchange = s.change;
      w.WOmodtime = 0;
      memset(w.WOdigest, 0, sizeof w.WOdigest);
      w.WOsize = -1;
      w.WOtraitlot = head ? head->REtraitlot : 0;
      w.WOtype = w.WOctype;
      DmtMergeFileType(w.WOtype, &s.fileType, s.clientTypeLevel);
      w.WOclient = s.client;
      w.WOuser = s.user;
      w.WOislocked = 0;
      w.WOtampered = 0;
      w.WOmfile.Clear();
      if (head) {
        row.outOfDate = !DmtIsDeleting(head->REaction) && have && have->HArev != head->RErev;
        row.headRev = head->RErev;
      }
      if (!w.WOvirtual && have && head && have->HArev != head->RErev)
        w.WOtraitlot = haveRev ? haveRev->REtraitlot : 0;
      return 1;
    }
    case DmpOpenSame:
    case DmpOpenReAdd:
    case DmpOpenReEdit: {
      if (working) w = *working;
      row.oldAction = w.WOaction;
      if (row.state == DmpOpenReAdd) w.WOaction = DmtActAdd;
      if (row.state == DmpOpenReEdit) w.WOaction = DmtActEdit;
      if (row.state == DmpOpenReAdd || (row.state == DmpOpenSame && w.WOaction == DmtActAdd)) {
        if (row.oldAction == DmtActEdit || row.oldAction == DmtActInteg) {
          w.WOhrev = 0;
          if (head) w.WOwrev = head->RErev;
        } else if (row.oldAction == DmtActMoveAdd) {
          w.WOhrev = 0;
        }
      }
      row.state = DmpOpenOwnership(row.state, w, s.client, s.user, s.changeGiven, s.change,
                                   s.fileType);
      w.WOtampered = 0;
      w.WOmfile.Clear();
      row.workingAction = row.oldAction;
      return 1;
    }
    default:
      e->Set(MsgDm::OpenUnhandledState);
      return 0;
  }
}

bool DmpExclusiveType(int type) { return type != kDmpOpenNoType && (type & kFtExclusive); }

int DmpLiveHeadType(const DmrRev& head) { return DmtIsDeleting(head.REaction) ? kDmpOpenNoType : head.REtype; }

int DmpOpenLockState(int state, const DmrWorking& row, const DmrLocks& lock,
                     const StrPtr& client, MapTable* typeMap, int headType) {
  if (state != DmpOpenAdd && state != DmpOpenEdit && state != DmpOpenInteg &&
      state != DmpOpenDelete)
    return state;
  if (!lock.LOclient.SCompare(client)) return DmpOpenThisClient;
  if (DmpExclusiveType(row.WOtype) || DmpExclusiveType(headType)) return DmpOpenExclusive;
  int action = DmpOpenFold(row.WOaction);
  if (typeMap && (action == DmtActAdd || action == DmtActBranch || action == DmtActImport)) {
    StrBuf mapped;
    if (typeMap->Translate(LHS, row.WOdfile, mapped)) {
      int type = 0;
      Error te;
      DmtScanFileType(type, mapped, &te);
      if (!te.Test() && DmpExclusiveType(type)) return DmpOpenExclusive;
    }
  }
  return state;
}

void DmpOpenAddWildcardError(const StrPtr& arg, Error* e) {
  e->Set(strstr(arg.Text(), "...") ? MsgDm::WildAddTripleDots : MsgDm::WildAdd);
}

int DmpOpenStreamWarning(const DmpOpenRow& row, const StrPtr& stream, bool streamDepot,
                         Error* e) {
  const StrBuf& dfile = row.work.WOdfile;
  if (stream.Length()) {
    // The stream's own files lie below it: "//s/main" holds no "//s/mainline/a".
    int n = stream.Length();
    if (dfile.Length() > n && dfile.Text()[n] == '/') {
      StrBuf head;
      head.Set(dfile.Text(), n);
      if (!head.SCompare(stream)) return 0;
    }
    e->Set(MsgDm::OpenWarnOpenNotStream) << dfile << stream;
    return 1;
  }
  if (!streamDepot) return 0;
  e->Set(MsgDm::OpenWarnOpenStream) << dfile;
  return 1;
}

void DmpOpenResolveOfReadd(const DmpOpenRow& row, DmrResolve& out) {
  const DmrWorking& w = row.work;
  out = DmrResolve();
  out.RStfile = w.WOcfile;
  out.RSffile = w.WOdfile;
  out.RSsfrev = 0;
  out.RSefrev = w.WOhrev;
  out.RSstrev = 0;
  out.RSetrev = w.WOwrev;
  out.RShow = kDmpOpenReaddHow;
  out.RSstate = kDmpOpenReaddState;
  out.RSbfile = w.WOdfile;
  out.RSbrev = w.WOhrev;
}

bool DmpHeadRevision(DbTable* rev, const StrPtr& dfile, DmrRev& out, Error* e) {
  DbCursor c(rev);
  return DmpHeadRevision(c, dfile, out, e);
}

bool DmpHeadRevision(DbCursor& revs, const StrPtr& dfile, DmrRev& out, Error* e) {
  DmrRev probe;
  probe.REdfile = dfile;
  probe.RErev = INT_MAX;
  revs.Pos(CRec(&probe));
  return revs.Scan(Rec(&out), e) && !out.REdfile.SCompare(dfile);
}

// --- DmOpenData ---

namespace {

bool LocalOrStream(int depotType) {
  return depotType == kDmDepotLocal || depotType == kDmDepotStream;
}

bool AutoType(int type) {
  return type != kDmpOpenNoType && (type & kFtBaseMask) == kFtAuto;
}

bool Partial(int type) {
  return type == kDmpOpenNoType || (type & kFtBaseMask) == kFtPartial;
}

bool HasInclusion(MapTable* map) {
  for (int i = 0; map && i < map->Count(); ++i)
    if (MapTable::GetFlag(map->Get(i)) != MapFlagUnmap) return true;
  return false;
}

}  // namespace

// The inputs of one constructor run, under its lock set.
class DmOpenData::Query {
 public:
  Query(DmContext* dm, DbKeepAlive* k) : q(dm->Tables(), k) {}
  DbQuery q;
  DbTable* rev = nullptr;
  DbTable* locks = nullptr;
  DmCommandEnv* env = nullptr;
  std::vector<DmrWorking> clientOpened;  // for the partner of a moved file
  std::unique_ptr<MapTable> addMap;      // scanned by the add pipe
  std::unique_ptr<DbPipe> addPipe;
};

DmOpenData::DmOpenData(DmFileMapper* fm, DmFileMapper* whole, int changeGiven, int virtualDelete,
                       int action, int change, int fileType, int clientTypeLevel, int readdMoved,
                       const StrPtr* arg, Error* e, DmOpenGroup* group)
    : fm(fm), readdMoved(readdMoved), cursor(0), lockCursor(0), lockEnd(0), emptyReason(nullptr) {
  DmContext* dm = fm->Context();
  DmCaller* caller = fm->Caller();
  s.client = caller->Client().DOname;
  s.user = caller->User().USuser;
  s.changeGiven = changeGiven != 0;
  s.change = change;
  s.action = action;
  s.fileType = fileType;
  s.clientTypeLevel = clientTypeLevel;
  s.virtualDelete = virtualDelete != 0;

  MapTable* clientMap = fm->ClientMap();
  if (action == DmtActAdd || AutoType(fileType)) {
    if (!group || !group->typeMapRead) {
      typeMap.reset(dm->GetView(StrRef("typemap"), e));
      if (e->Test()) return;
    }
    if (group && !group->typeMapRead) {
      group->typeMap = typeMap;
      group->typeMapRead = true;
    } else if (group) {
      typeMap = group->typeMap;
    }
  }

  Query qs(dm, caller);
  qs.env = fm->Env();
  DbQuery* q = &qs.q;
  std::unique_ptr<DbPipe> have(DmPipeHave(q, fm, 0));
  std::unique_ptr<DbPipe> working(DmPipeWorking(q, fm, 0));
  std::unique_ptr<DbPipe> heads;
  if (s.virtualDelete) {
    MapTable* map = clientMap ? clientMap : fm->LimitMap();
    DbPipe* p = DmPipeRevisions(q, fm, fm, map, kDmRevLocalOnly, kDmHeadRaw);
    p = new DbPipeUniq(p, "REdfile");
    p->reason = &MsgDm::ExFILE;
    heads.reset(p);
  }
  std::unique_ptr<DbPipe> partners;
  if (readdMoved && action == DmtActAdd && whole) partners.reset(DmPipeWorking(q, whole, 2));
  qs.rev = q->GetDb(kDmtTabRev, 1);
  qs.locks = q->GetDb(kDmtTabLocks, 1);

  if (group && group->held && !group->held->Covers(*q)) group->End();
  if (!q->LockAll(e)) return;
  if (group && !group->held) {
    group->held.reset(new DbQuery(dm->Tables()));
    if (!group->held->Keep(*q, e)) return;
  }

  // One joined row per depot file: what the client has, has open, and the
  // head revision. Each input is kept packed by depot file, past a bound in
  // a spill file while it comes in that order (the last of a repeated file
  // stays), and the three are walked in one pass.
  DmpPackedIndex byHave(kDmtTabHave, false, "open.spill");
  DmpPackedIndex byOpened(kDmtTabWorking, false, "open.spill");
  DmpPackedIndex byHead(kDmtTabRev, false, "open.spill");
  {
    DmrHave h;
    while (!e->Test() && have->Fetch(Rec(&h), e)) byHave.Add(h.HAdfile, &h);
    DmrWorking w;
    while (!e->Test() && working->Fetch(Rec(&w), e)) byOpened.Add(w.WOdfile, &w);
    if (heads) {
      DmrRev r;
      while (!e->Test() && heads->Fetch(Rec(&r), e)) byHead.Add(r.REdfile, &r);
    }
    while (partners && !e->Test() && partners->Fetch(Rec(&w), e)) qs.clientOpened.push_back(w);
  }
  byHave.Seal();
  byOpened.Seal();
  byHead.Seal();
  DmpPackedIndex* inputs[] = {&byHave, &byOpened, &byHead};
  constexpr int kSides[] = {DmpOpenHave, DmpOpenOpened, DmpOpenRev};
  // Each index's key is copied: a spilled one lasts only until the index
  // is read again.
  size_t at[3] = {0, 0, 0};
  StrBuf keys[3];
  bool more[3];
  for (int i = 0; i < 3; ++i)
    if ((more[i] = at[i] < inputs[i]->Count())) keys[i].Set(inputs[i]->Key(at[i]));
  DmrHave h;
  DmrWorking w;
  DmrRev head, found;
  StrBuf dfile;
  while (!e->Test() && (more[0] || more[1] || more[2])) {
    int least = -1;
    for (int i = 0; i < 3; ++i)
      if (more[i] && (least < 0 || DmpPackedIndex::Compare(keys[i], keys[least]) < 0)) least = i;
    dfile.Set(keys[least]);
    int which = 0;
    for (int i = 0; i < 3; ++i)
      if (more[i] && !DmpPackedIndex::Compare(keys[i], dfile)) which |= kSides[i];
    void* records[] = {&h, &w, &head};
    for (int i = 0; i < 3; ++i) {
      if (!(which & kSides[i])) continue;
      inputs[i]->Get(at[i]++, records[i]);
      if ((more[i] = at[i] < inputs[i]->Count())) keys[i].Set(inputs[i]->Key(at[i]));
    }
    if (byHave.Lost(e) || byOpened.Lost(e) || byHead.Lost(e)) break;
    const DmrRev* r = nullptr;
    if (which & DmpOpenRev) {
      r = &head;
    } else if (!heads) {
      // Only files on the client or opened there: their head is probed.
      if (DmpHeadRevision(qs.rev, dfile, found, e)) r = &found;
      if (e->Test()) break;
    }
    Decide(qs, which & DmpOpenHave ? &h : nullptr, which & DmpOpenOpened ? &w : nullptr, r, e);
  }
  inputsInMemory = byHave.InMemory() + byOpened.InMemory() + byHead.InMemory();

  if (!e->Test() && rows.Empty() && action == DmtActAdd) {
    if (!clientMap || !clientMap->Count() || clientMap->IsSingle())
      NewFile(qs, e);
    else
      DmpOpenAddWildcardError(arg ? *arg : fm->ArgText(), e);
  }

  if (e->Test()) {
    rows.Clear();
    locks.clear();
    return;
  }
  if (rows.Empty()) {
    DbPipe* source = action == DmtActAdd ? qs.addPipe.get() : have.get();
    emptyReason = source ? source->EmptyReason(0) : nullptr;
  }
}

DmOpenData::~DmOpenData() {}

DmOpenGroup::DmOpenGroup() {}

DmOpenGroup::~DmOpenGroup() {}

void DmOpenGroup::End() { held.reset(); }

bool DmOpenData::PartnerOf(Query& q, const DmrWorking& moved, DmrWorking& partner) {
  for (const DmrWorking& w : q.clientOpened) {
    if (!DmrWorking::IsMovePair(w, moved)) continue;
    partner = w;
    return true;
  }
  return false;
}

void DmOpenData::Decide(Query& q, const DmrHave* have, const DmrWorking* working,
                        const DmrRev* head, Error* e) {
  int which = (have ? DmpOpenHave : 0) | (working ? DmpOpenOpened : 0) | (head ? DmpOpenRev : 0);
  const StrPtr& dfile = have ? have->HAdfile : working ? working->WOdfile : head->REdfile;
  if (qxdebug.Level(DT_DMC) > 2)
    qxdebug.printf("open %s %s %s %d\n", have ? have->HAdfile.Text() : "",
                   head ? head->REdfile.Text() : "", working ? working->WOdfile.Text() : "",
                   which);

  DmpOpenInput in;
  in.which = which;
  in.requested = s.action;
  in.workingAction = working ? working->WOaction : 0;
  in.headAction = head ? head->REaction : 0;
  in.virtualDelete = s.virtualDelete;
  in.readdMoved = readdMoved != 0;
  in.localDepot = !q.env || LocalOrStream(q.env->DepotTypeOf(dfile));
  in.specDepot = q.env && q.env->SpecDepot();
  DmpOpenVerdict v = DmpOpenDecide(in);
  if (v.state == kDmpOpenDrop) return;
  if (v.state == kDmpOpenNoRevision) {
    e->Set(MsgDm::OpenNotInRevisions) << dfile;
    return;
  }

  DmrWorking partner;
  bool paired = false;
  if (which == DmpOpenOpened && readdMoved && s.action == DmtActAdd &&
      working->WOaction == DmtActMoveAdd && !working->WOuser.SCompare(s.user)) {
    paired = PartnerOf(q, *working, partner);
    v.state = paired ? DmpOpenReAdd : DmpOpenOtherAction;
    v.warn = paired ? DmpOpenAdd : DmpOpenSame;
  }

  DmpOpenRow kept;
  DmpOpenRow* row = &kept;
  row->state = v.state;
  row->warn = v.warn;
  if (head) {
    row->headAction = head->REaction;
    row->headRev = head->RErev;
    row->headType = DmpLiveHeadType(*head);
  }
  DmrRev haveRev;
  const DmrRev* hr = nullptr;
  if (have && head && have->HArev != head->RErev) {
    haveRev.REdfile = have->HAdfile;
    haveRev.RErev = have->HArev;
    if (q.rev->Get(Rec(&haveRev), e)) hr = &haveRev;
    if (e->Test()) return;
  }
  if (!DmpOpenFill(*row, have, working, head, hr, fm->ClientMap(), s, e)) return;
  // The workspace keeps a link as a link: a type that makes it a file, or
  // a file a link, would have the client treat one as the other.
  if (row->state == DmpOpenEdit && have && DmtFileTypeIsLink(have->HAtype) != DmtFileTypeIsLink(row->work.WOtype)) {
    row->state = DmpOpenLinkRetype;
    row->oldType = have->HAtype;
  }
  if (!head) row->headRev = 0;
  LockStep(q, *row, dfile, e);
  Keep(kept);

  if (paired) {
    DmpOpenRow extra;
    extra.work = partner;
    extra.work.WOaction = DmtActDelete;
    extra.work.WOmfile.Clear();
    extra.state = DmpOpenReDelete;
    extra.warn = DmpOpenDelete;
    extra.oldAction = partner.WOaction;
    extra.workingAction = partner.WOaction;
    extra.firstLock = extra.endLock = static_cast<int>(locks.size());
    Keep(extra);
  }
}

void DmOpenData::LockStep(Query& q, DmpOpenRow& row, const StrPtr& dfile, Error* e) {
  row.firstLock = row.endLock = static_cast<int>(locks.size());
  if (row.state != DmpOpenAdd && row.state != DmpOpenEdit && row.state != DmpOpenInteg &&
      row.state != DmpOpenDelete)
    return;
  for (const DmrLocks& lock : DmContext::LocksOf(q.locks, dfile, e)) {
    row.state = DmpOpenLockState(row.state, row.work, lock, s.client, typeMap.get(), row.headType);
    locks.push_back(lock);
  }
  row.endLock = static_cast<int>(locks.size());
}

void DmOpenData::NewFile(Query& q, Error* e) {
  MapTable* clientMap = fm->ClientMap();
  if (!clientMap) return;
  const ErrorId* reason =
      HasInclusion(clientMap) ? &MsgDm::ExPROTECT2 : clientMap->emptyReason;
  // What the view maps is added only where the user may open files.
  MapTable* access = fm->AccessMap();
  q.addMap.reset(access ? clientMap->Join(LHS, access, LHS, reason) : new MapTable(*clientMap));
  MapTable* joined = q.addMap.get();
  DbPipe* p = new DbPipeDb(&q.q, kDmtTabRev);
  p = new DbPipeMapScan(p, "REdfile", joined, LHS);
  p = new DbPipeUniq(p, "REdfile");
  p->reason = joined->emptyReason;
  q.addPipe.reset(p);

  MapItem* entry = joined->Get(0);
  if (!entry || MapTable::GetFlag(entry) == MapFlagUnmap) {
    // The revisions are still read for the empty reason.
    DmrRev r;
    q.addPipe->Fetch(Rec(&r), e);
    return;
  }

  DmpOpenRow row;
  DmrWorking& w = row.work;
  w.WOcfile = MapTable::GetStr(entry, RHS)->Text();
  w.WOdfile = MapTable::GetStr(entry, LHS)->Text();
  constexpr int kNameChecks =
      kDmtNameAllowEmpty | kDmtNameAllowSlash | kDmtNameAllowDashAndNumber;
  DmtCheckName(w.WOdfile, kNameChecks, e);
  if (e->Test()) return;
  DmtCheckName(w.WOcfile, kNameChecks, e);
  if (e->Test()) return;
  if (q.env && !q.env->ArchiveNameFits(w.WOdfile, e)) return;
  w.WOclient = s.client;
  w.WOuser = s.user;
  w.WOhrev = 0;
  w.WOwrev = 1;
  w.WOvirtual = 0;
  w.WOtype = s.fileType;
  w.WOctype = s.fileType;
  w.WOaction = static_cast<unsigned char>(s.action);
  w.WOchange = s.change;
  w.WOmodtime = 0;
  w.WOsize = -1;
  w.WOtraitlot = 0;
  w.WOislocked = 0;
  w.WOtampered = 0;
  row.state = DmpOpenAdd;
  row.warn = DmpOpenAdd;
  if (q.env && !LocalOrStream(q.env->DepotTypeOf(w.WOdfile))) row.state = DmpOpenNotLocal;
  LockStep(q, row, w.WOdfile, e);
  if (e->Test()) return;

  DmrRev r;
  while (q.addPipe->Fetch(Rec(&r), e)) {
    StrBuf cfile;
    joined->Translate(LHS, r.REdfile, cfile);
    if (cfile.SCompare(w.WOcfile)) {
      e->Set(MsgDm::OpenChangedName) << r.REdfile;
      return;
    }
    if (r.REdfile.SCompare(w.WOdfile)) continue;
    w.WOwrev = r.RErev;
    bool deleted = DmtIsDeleting(r.REaction);
    if (row.state == DmpOpenAdd) row.state = DmpOpenWarningOf(deleted, DmtActAdd);
    row.headAction = r.REaction;
    row.headRev = r.RErev;
    break;
  }
  if (e->Test()) return;
  Keep(row);
}

// A row's fields after its opened-file record, in this order.
void DmOpenData::Keep(const DmpOpenRow& row) {
  StrBuf& out = rows.Begin();
  DmpPackedRows::PutRecord(kDmtTabWorking, &row.work, out);
  for (int v : {row.state, row.warn, row.oldAction, row.headAction, row.workingAction,
                row.outOfDate, row.headRev, row.firstLock, row.endLock, row.typeUndetermined,
                row.oldType, row.headType})
    StrOps::PackInt(out, v);
  rows.End();
}

DmpOpenRow* DmOpenData::Next(Error* e) {
  if (cursor >= rows.Count()) return nullptr;
  StrRef in = rows.Get(cursor++);
  if (rows.Lost(e)) return nullptr;
  DmpOpenRow& row = current;
  row = DmpOpenRow();
  DmpPackedRows::GetRecord(kDmtTabWorking, in, &row.work);
  for (int* v : {&row.state, &row.warn, &row.oldAction, &row.headAction, &row.workingAction,
                 &row.outOfDate, &row.headRev, &row.firstLock, &row.endLock,
                 &row.typeUndetermined, &row.oldType, &row.headType})
    *v = StrOps::UnpackInt(in);
  lockCursor = row.firstLock;
  lockEnd = row.endLock;
  int& type = row.work.WOtype;
  row.typeUndetermined = Partial(type);
  if (typeMap && (type == kDmpOpenNoType || AutoType(s.fileType))) {
    StrBuf mapped;
    if (typeMap->Translate(LHS, row.work.WOdfile, mapped)) {
      Error te;
      int parsed = 0;
      DmtScanFileType(parsed, mapped, &te);
      if (!te.Test()) type = parsed;
    }
  }
  return &row;
}

const DmrLocks* DmOpenData::NextLock() {
  if (lockCursor >= lockEnd) return nullptr;
  return &locks[static_cast<size_t>(lockCursor++)];
}

void DmOpenData::EmptyResult(const StrPtr* arg, Error* e) {
  const ErrorId& fallback = s.action == DmtActAdd ? MsgDm::ExVIEW : MsgDm::ExFILE;
  e->Set(emptyReason ? *emptyReason : fallback) << (arg ? *arg : StrRef());
}
