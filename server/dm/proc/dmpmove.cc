#include "server/dm/proc/dmpmove.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpopen.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

// A pending resolve with any part still to do.
constexpr int kAnyPending = 0x555;
// Resolved content: the move's record is history, not a question.
constexpr int kResolvedContent = 0x2;
constexpr int kNameChecks = kDmtNameAllowEmpty | kDmtNameAllowSlash | kDmtNameAllowDashAndNumber;

DmrResolve MoveRecord(const DmrWorking& target, const DmrWorking& from, int how) {
  DmrResolve r;
  r.RStfile = target.WOcfile;
  r.RSffile = from.WOdfile;
  r.RSsfrev = 0;
  r.RSefrev = from.WOhrev;
  r.RSstrev = 0;
  r.RSetrev = target.WOwrev;
  r.RShow = static_cast<unsigned char>(how);
  r.RSstate = kResolvedContent;
  r.RSbfile = from.WOdfile;
  r.RSbrev = from.WOhrev;
  return r;
}

}  // namespace

DmpMoveResult::DmpMoveResult(DmFileMapper* src, DmFileMapper* tgt, DmFileMapper* client,
                             int changeGiven, int change, int fileType, int force, Error* e) {
  std::unique_ptr<MapTable> relate(src->RelateMap(*tgt, 0, 0, e));
  if (!relate) return;
  MapTable* clientMap = client->ClientMap();
  DmContext* dm = src->Context();
  DmCaller* caller = src->Caller();
  DmCommandEnv* env = src->Env();
  const StrPtr& user = caller->User().USuser;
  const StrPtr& clientName = caller->Client().DOname;

  DbQuery q(dm->Tables(), caller);
  std::unique_ptr<DbPipe> opened(DmPipeWorking(&q, src, 0));
  DbTable* working = q.GetDb(kDmtTabWorking, 1);
  DbTable* have = q.GetDb(dm->HaveTable(), 1);
  DbTable* rev = q.GetDb(kDmtTabRev, 1);
  q.GetDb(kDmtTabLocks, 1);
  if (force) q.GetDb(kDmtTabResolve, 1);
  const DbRecord* locksLayout = dm->Tables()->Info(kDmtTabLocks)->schema;
  const DbRecord* resolveLayout = dm->Tables()->Info(kDmtTabResolve)->schema;
  if (!q.LockAll(e)) return;

  std::vector<DmrWorking> sources;
  std::vector<DmrWorking> all;  // the client's opened rows, for move partners
  DmrWorking w;
  while (opened->Fetch(Rec(&w), e)) sources.push_back(w);
  if (e->Test()) return;
  std::stable_sort(sources.begin(), sources.end(), [](const DmrWorking& a, const DmrWorking& b) {
    return a.WOdfile.SCompare(b.WOdfile) < 0;
  });

  for (DmrWorking& s : sources) {
    DmpMoveRow row;
    if (!relate->Translate(LHS, s.WOdfile, row.targetDepot)) continue;
    if (!clientMap || !clientMap->Translate(LHS, row.targetDepot, row.targetClient)) continue;
    // Nothing is moved where the user may not open files.
    MapTable* access = client->AccessMap();
    if (access && !access->Check(LHS, row.targetDepot)) continue;
    row.source = s;
    row.sourceClient = s.WOcfile;
    row.sourceDepot = s.WOdfile;
    row.firstLock = row.endLock = static_cast<int>(locks.size());

    int depotType = env ? env->DepotTypeOf(row.targetDepot) : kDmDepotLocal;
    if (depotType != kDmDepotLocal && depotType != kDmDepotStream) {
      row.state = DmpMoveNotLocal;
      rows.push_back(row);
      continue;
    }
    if (s.WOuser.SCompare(user)) {
      row.state = DmpMoveOtherUser;
      rows.push_back(row);
      continue;
    }
    switch (s.WOaction) {
      case DmtActAdd: row.state = DmpMoveAdd; break;
      case DmtActEdit: row.state = DmpMoveEdit; break;
      case DmtActMoveAdd: row.state = DmpMoveMoved; break;
      default:
        row.state = DmpMoveBadAction;
        row.badAction = s.WOaction;
        break;
    }
    DmrRev head;
    if (DmpHeadRevision(rev, s.WOdfile, head, e)) row.headAction = head.REaction;
    if (e->Test()) return;
    if (row.state == DmpMoveBadAction) {
      rows.push_back(row);
      continue;
    }

    DmtCheckName(row.targetDepot, kNameChecks, e);
    if (e->Test()) {
      e->Set(MsgDm::BadMappedFileName);
      return;
    }

    DmrRev targetHead;
    bool targetHasRev = DmpHeadRevision(rev, row.targetDepot, targetHead, e);
    if (e->Test()) return;
    if (!targetHasRev && env && !env->ArchiveNameFits(row.targetDepot, e)) return;
    if (targetHasRev && !DmtIsDeleting(targetHead.REaction)) row.state = DmpMoveExists;

    DmrWorking atTarget;
    atTarget.WOcfile = row.targetClient;
    bool targetOpened = working->Get(Rec(&atTarget), e);
    if (e->Test()) return;
    DmrHave targetHave;
    targetHave.HAcfile = row.targetClient;
    bool targetSynced = !targetOpened && targetHasRev && have->Get(Rec(&targetHave), e);
    if (e->Test()) return;
    if (targetOpened) {
      if (DmrWorking::IsMovePair(s, atTarget)) {
        row.state = DmpMoveUndo;
      } else if (row.state != DmpMoveExists) {
        row.state = DmpMoveTargetOpened;
        row.badAction = atTarget.WOaction;
        rows.push_back(row);
        continue;
      }
    } else if (targetSynced) {
      if (!force) {
        row.state = DmpMoveNeedForce;
      } else {
        row.state = DmpMoveForce;
        DmrResolve probe;
        probe.RStfile = s.WOcfile;
        DbPipeProbe pending(resolveLayout, new DbPipeDb(&q, kDmtTabResolve), "RStfile",
                            CRec(&probe));
        DmrResolve r;
        while (pending.Fetch(Rec(&r), e))
          if (r.RSstate & kAnyPending) row.state = DmpMoveUnresolved;
        if (e->Test()) return;
      }
      if (row.state != DmpMoveForce) {
        rows.push_back(row);
        continue;
      }
    }

    DmrWorking partner;
    if (row.state == DmpMoveMoved) {
      if (all.empty()) {
        DbCursor c(working);
        DmrWorking o;
        StrBuf prefix;
        prefix << "//" << clientName << "/";
        o.WOcfile = prefix;
        c.Pos(CRec(&o));
        while (c.Scan(Rec(&o), e) && !strncmp(o.WOcfile.Text(), prefix.Text(), prefix.Length()))
          all.push_back(o);
        if (e->Test()) return;
      }
      bool found = false;
      for (const DmrWorking& o : all)
        if (DmrWorking::IsMovePair(o, s)) {
          partner = o;
          found = true;
          break;
        }
      if (!found) {
        e->Set(MsgDm::MoveMisMatch);
        return;
      }
    }

    DmrWorking& t = row.target;
    if (row.state == DmpMoveUndo) {
      t = atTarget;
      t.WOmfile.Clear();
      t.WOaction = DmtActEdit;
      if (s.WOhrev != atTarget.WOhrev) AddHave(row, atTarget, s.WOhrev);
      t.WOhrev = t.WOwrev = s.WOhrev;
      t.WOtype = s.WOtype;
      DmtMergeFileType(t.WOtype, &fileType, 0);
      t.WOislocked = s.WOislocked;
      t.WOtraitlot = s.WOtraitlot;
    } else {
      t = s;
      t.WOcfile = row.targetClient;
      t.WOdfile = row.targetDepot;
      memset(t.WOdigest, 0, sizeof t.WOdigest);
      t.WOsize = -1;
      DmtMergeFileType(t.WOtype, &fileType, 0);
      t.WOwrev = targetHasRev ? targetHead.RErev : 1;
      switch (row.state) {
        case DmpMoveAdd:
          t.WOhrev = 0;
          t.WOaction = DmtActAdd;
          break;
        case DmpMoveEdit:
          t.WOaction = DmtActMoveAdd;
          t.WOmfile = s.WOdfile;
          row.source.WOaction = DmtActMoveDelete;
          row.source.WOmfile = row.targetDepot;
          row.source.WOtraitlot = 0;
          row.integIndex = static_cast<int>(integs.size());
          integs.push_back(MoveRecord(t, s, DmtHowMoveFrom));
          break;
        case DmpMoveMoved:
          t.WOaction = DmtActMoveAdd;
          t.WOmfile = s.WOmfile;
          row.source = partner;
          row.source.WOmfile = row.targetDepot;
          break;
        case DmpMoveForce: {
          t.WOaction = DmtActEdit;
          t.WOhrev = t.WOwrev = targetHave.HArev;
          t.WOmfile.Clear();
          row.integIndex = static_cast<int>(integs.size());
          integs.push_back(MoveRecord(t, s, DmtHowIgnored));
          if (s.WOhrev) AddHave(row, s, s.WOhrev);
          break;
        }
        default:
          break;
      }
    }
    if (changeGiven) {
      row.source.WOchange = change;
      t.WOchange = change;
    }

    DmrLocks probe;
    probe.LOdfile = row.targetDepot;
    DbPipeProbe others(locksLayout, new DbPipeDb(&q, kDmtTabLocks), "LOdfile", CRec(&probe));
    DmrLocks l;
    while (others.Fetch(Rec(&l), e))
      if (l.LOclient.SCompare(clientName)) locks.push_back(l);
    if (e->Test()) return;
    row.endLock = static_cast<int>(locks.size());
    int state = row.state;
    rows.push_back(row);
    // An existing target stops the scan: later files are not examined.
    if (state == DmpMoveExists || state > DmpMoveForce) break;
  }
  if (rows.empty()) emptyReason = opened->EmptyReason(0);
}

DmpMoveResult::~DmpMoveResult() {}

void DmpMoveResult::AddHave(DmpMoveRow& row, const DmrWorking& file, int rev) {
  DmrHave h;
  h.HAcfile = file.WOcfile;
  h.HAdfile = file.WOdfile;
  h.HArev = rev;
  h.HAtype = file.WOctype;
  row.haveIndex = static_cast<int>(haves.size());
  haves.push_back(h);
}

DmpMoveRow* DmpMoveResult::Next() {
  if (cursor >= rows.size()) return nullptr;
  DmpMoveRow& row = rows[cursor++];
  lockCursor = row.firstLock;
  lockEnd = row.endLock;
  return &row;
}

const DmrLocks* DmpMoveResult::NextLock() {
  if (lockCursor >= lockEnd) return nullptr;
  return &locks[static_cast<size_t>(lockCursor++)];
}

const DmrHave* DmpMoveResult::HaveRow(const DmpMoveRow& row) const {
  return row.haveIndex < 0 ? nullptr : &haves[static_cast<size_t>(row.haveIndex)];
}

const DmrResolve* DmpMoveResult::IntegRow(const DmpMoveRow& row) const {
  return row.integIndex < 0 ? nullptr : &integs[static_cast<size_t>(row.integIndex)];
}

void DmpMoveResult::LockMessage(const DmrLocks& lock, Error* e) {
  e->Set(lock.LOislocked ? MsgDm::OpenIsLocked : MsgDm::OpenIsOpened)
      << lock.LOdfile << lock.LOuser << lock.LOclient;
}

void DmpMoveResult::StateMessage(const DmpMoveRow& row, int level, Error* e) {
  const DmrWorking& s = row.source;
  switch (row.state) {
    case DmpMoveAdd:
    case DmpMoveEdit:
    case DmpMoveMoved:
    case DmpMoveUndo:
    case DmpMoveForce: {
      // A redirected move names where the file was moved to before.
      const StrPtr& from = row.state == DmpMoveMoved ? row.sourceDepot : s.WOdfile;
      e->Set(MsgDm::MoveSuccess) << row.target.WOdfile << DmtFmtRev(&row.target.WOwrev) << from
                                 << DmtFmtRev(&s.WOwrev);
      return;
    }
    case DmpMoveBadAction:
      e->Set(MsgDm::MoveBadAction) << s.WOdfile << DmtFmtAction(row.badAction, level);
      return;
    case DmpMoveExists: e->Set(MsgDm::MoveExists) << row.targetDepot; return;
    case DmpMoveTargetOpened:
      e->Set(MsgDm::MoveBadAction) << row.targetDepot << DmtFmtAction(row.badAction, level);
      return;
    case DmpMoveNotLocal: e->Set(MsgDm::MoveReadOnly) << row.targetDepot; return;
    case DmpMoveOtherUser: e->Set(MsgDm::OpenBadUser) << s.WOdfile << s.WOuser; return;
    case DmpMoveNotSynced: e->Set(MsgDm::MoveNotSynced) << row.targetDepot; return;
    case DmpMoveUnresolved: e->Set(MsgDm::MoveNotResolved) << s.WOdfile; return;
    case DmpMoveNeedForce: e->Set(MsgDm::MoveNeedForce) << row.targetClient; return;
    default: return;
  }
}

int DmpMoveResult::HeadWarning(const DmpMoveRow& row, Error* e) {
  if (row.state > DmpMoveForce || !DmtIsDeleting(row.headAction)) return 0;
  const StrPtr& file = row.state == DmpMoveMoved ? row.target.WOdfile : row.sourceDepot;
  StrRef move("move");
  if (row.headAction == DmtActMoveDelete)
    e->Set(MsgDm::OpenWarnMoved) << file << move;
  else if (row.headAction == DmtActPurge)
    e->Set(MsgDm::OpenWarnPurged) << file << move;
  else
    e->Set(MsgDm::OpenWarnDeleted) << file << move;
  return 1;
}

void DmpMoveResult::EmptyResult(const StrPtr* arg, Error* e) {
  if (!rows.empty()) return;
  e->Set(emptyReason ? *emptyReason : MsgDm::ExOPENCHANGE) << (arg ? *arg : StrRef());
}
