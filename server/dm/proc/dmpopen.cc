#include "server/dm/proc/dmpopen.h"

#include "server/dm/dmrows.h"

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
