#include "server/dm/proc/dmpopen.h"

#include <string.h>

#include "server/dm/dmrows.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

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

int DmpOpenLockState(int state, const DmrWorking& row, const DmrLocks& lock,
                     const StrPtr& client, MapTable* typeMap) {
  if (state != DmpOpenAdd && state != DmpOpenEdit && state != DmpOpenInteg &&
      state != DmpOpenDelete)
    return state;
  constexpr int kExclusive = 0x40;
  if (!lock.LOclient.SCompare(client)) return DmpOpenThisClient;
  if (row.WOtype != kDmpOpenNoType && (row.WOtype & kExclusive)) return DmpOpenExclusive;
  int action = DmpOpenFold(row.WOaction);
  if (typeMap && (action == DmtActAdd || action == DmtActBranch || action == DmtActImport)) {
    StrBuf mapped;
    if (typeMap->Translate(LHS, row.WOdfile, mapped)) {
      int type = 0;
      Error te;
      DmtScanFileType(type, mapped, &te);
      if (!te.Test() && (type & kExclusive)) return DmpOpenExclusive;
    }
  }
  return state;
}

void DmpOpenAddWildcardError(const StrPtr& arg, Error* e) {
  e->Set(strstr(arg.Text(), "...") ? MsgDm::WildAddTripleDots : MsgDm::WildAdd);
}
