// The revert procedure: one verdict per opened file of the argument.

#include "server/dm/proc/dmprelease.h"

#include <algorithm>
#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpworkingorder.h"
#include "support/error.h"
#include "support/strops.h"
#include "support/msgdm.h"

namespace {

// Resolve state bit of a content resolve already taken.
constexpr int kContentResolved = 0x2;

bool IsMoveHalf(int action) { return action == DmtActMoveAdd || action == DmtActMoveDelete; }

// The state of a row before moves, ownership and -a are considered.
int InitialState(const DmrWorking& w, bool fromInteg) {
  if (w.WOvirtual) return DmpReleaseClear;
  // Tested before the have revision, since a move/add half may carry one in WOhrev and would
  // otherwise pass for an ordinary revert. Decide replaces this state for the user's own moves
  // unless -a is given.
  if (IsMoveHalf(w.WOaction)) return DmpReleaseMoved;
  if (w.WOhrev) return DmpReleaseRevert;
  // Reached only without a have revision: an add that was branched or copied from elsewhere loses
  // its client file, while a plain add keeps it (DmpReleaseAbandon).
  if (fromInteg) return DmpReleaseDelete;
  switch (w.WOaction) {
    case DmtActAdd:
      return DmpReleaseAbandon;
    case DmtActDelete:
      return DmpReleaseClear;
    default:
      return DmpReleaseDelete;
  }
}

}  // namespace

// The tables the procedure reads, locked once for the whole constructor.
class ReleaseQuery {
 public:
  ReleaseQuery(DmContext* dm, DbKeepAlive* k) : q(dm->Tables(), k) {}
  DbQuery q;
  DbTable* locks = nullptr;
  DbTable* rev = nullptr;
  DbTable* resolve = nullptr;
  std::vector<DmrWorking> clientOpened;  // the move halves, searched for partners
  StrBuf client, user;

  // Looks up the lock row by depot file and client. False means no such row or a failed read, so
  // callers test e to tell the two apart.
  bool Lock(const DmrWorking& w, DmrLocks& out, Error* e) {
    out = DmrLocks();
    out.LOdfile = w.WOdfile;
    out.LOclient = w.WOclient;
    return locks->Get(Rec(&out), e);
  }
  bool Rev(const StrPtr& dfile, int r, DmrRev& out, Error* e) {
    out = DmrRev();
    out.REdfile = dfile;
    out.RErev = r;
    // Revision 0 is never looked up. On a miss, out still holds the key that was asked for, which
    // is why Decide clears its copy.
    return r && rev->Get(Rec(&out), e);
  }
  std::vector<DmrResolve> Resolves(const StrPtr& cfile, Error* e) {
    std::vector<DmrResolve> out;
    DmrResolve probe;
    probe.RStfile = cfile;
    DbCursor c(resolve);
    // Pos starts at the first record of the client file and the scan stops at the first record of
    // another file, so it relies on the table being ordered by RStfile.
    c.Pos(CRec(&probe));
    DmrResolve r;
    while (c.Scan(Rec(&r), e) && r.RStfile == cfile) out.push_back(r);
    return out;
  }
};

DmpRelease::DmpRelease(DmFileMapper* fm, DmFileMapper* whole, int changeGiven, int change,
                       int unchangedOnly, Error* e)
    : unchangedOnly(unchangedOnly), emptyReason(&MsgDm::ExOPENCLIENT) {
  DmContext* dm = fm->Context();
  DmCaller* caller = fm->Caller();
  ReleaseQuery qs(dm, caller);
  qs.client = caller->Client().DOname;
  qs.user = caller->User().USuser;
  DbQuery* q = &qs.q;
  std::unique_ptr<DbPipe> working(DmPipeWorking(q, fm, 0));
  std::unique_ptr<DbPipe> partners(whole ? DmPipeWorking(q, whole, 2) : nullptr);
  qs.resolve = q->GetDb(kDmtTabResolve, 1);
  qs.locks = q->GetDb(kDmtTabLocks, 1);
  qs.rev = q->GetDb(kDmtTabRev, 1);
  if (!q->LockAll(e)) return;

  DmpWorkingByFile opened("release-opened.spill");
  DmrWorking w;
  // Counted before the change filter, so that an empty result can say which it was: with 3 opened
  // files and none in the given change, the reason is ExOPENCHANGE; with no opened file it is the
  // pipe's own reason, if it has one.
  int fetched = 0;
  while (!e->Test() && working->Fetch(Rec(&w), e)) {
    ++fetched;
    if (changeGiven && w.WOchange != change) continue;
    opened.Add(w, e);
  }
  // Only a move half can be another's partner.
  while (partners && !e->Test() && partners->Fetch(Rec(&w), e))
    if (IsMoveHalf(w.WOaction)) qs.clientOpened.push_back(w);
  if (e->Test()) return;
  if (!fetched) {
    if (const ErrorId* r = working->EmptyReason(0)) emptyReason = r;
  } else if (changeGiven) {
    emptyReason = &MsgDm::ExOPENCHANGE;
  }
  opened.Seal();
  inputsInMemory = opened.InMemory() + qs.clientOpened.size();
  for (size_t i = 0; i < opened.Count() && !e->Test(); ++i)
    if (opened.Get(i, w, e)) Decide(w, qs, e);
  if (e->Test()) {
    // The three go together: moves hold row positions, and rows hold indexes into haves.
    rows.Clear();
    moves.clear();
    haves.clear();
  }
}

void DmpRelease::Keep(const DmpReleaseRow& row) {
  if (IsMoveHalf(row.work.WOaction)) {
    MoveRow m;
    // The count before Begin is the index this row is about to get.
    m.at = rows.Count();
    m.cfile = row.work.WOcfile;
    m.partner = row.partner;
    m.moved = row.state == DmpReleaseMoved;
    moves.push_back(m);
  }
  StrBuf& packed = rows.Begin();
  // Next unpacks in exactly this order, so a field added here must be added there at the same
  // place. superseded is left out because it can still change after the row is packed; it lives in
  // moves.
  DmpPackedRows::PutRecord(kDmtTabWorking, &row.work, packed);
  DmpPackedRows::PutRecord(kDmtTabLocks, &row.lock, packed);
  DmpPackedRows::PutRecord(kDmtTabRev, &row.rev, packed);
  for (int v : {row.wasLocked, row.state, row.restoreHave, row.haveIndex, row.partner})
    StrOps::PackInt(packed, v);
  rows.End();
}

// Settles one opened file and keeps zero, one or two rows. A return without Keep means a failure,
// a file that -a skips, or a move half already taken in with its partner.
void DmpRelease::Decide(const DmrWorking& w, ReleaseQuery& q, Error* e) {
  DmpReleaseRow row;
  row.work = w;
  if (!q.Lock(w, row.lock, e)) {
    if (!e->Test()) e->Set(MsgDm::WorkingVsLocked);
    return;
  }
  bool hasRev = q.Rev(w.WOdfile, w.WOhrev, row.rev, e);
  if (e->Test()) return;
  if (!hasRev) row.rev = DmrRev();
  // A lock counts only if this very client and user hold it; another's lock must not lead to an
  // unlock message.
  row.wasLocked = row.lock.LOislocked && row.lock.LOclient == w.WOclient &&
                  row.lock.LOuser == w.WOuser;

  bool pending = false, fromInteg = false;
  if (w.WOaction == DmtActAdd || unchangedOnly) {
    for (const DmrResolve& r : q.Resolves(w.WOcfile, e)) {
      if (!(r.RSstate & kContentResolved) || r.RSffile == w.WOdfile) continue;
      pending = true;
      if (r.RShow == DmtHowBranchFrom || r.RShow == DmtHowCopyFrom ||
          r.RShow == DmtHowMergeAndEdit)
        fromInteg = true;
      // The first taken resolve from another file decides both flags; later records are not looked
      // at.
      break;
    }
    if (e->Test()) return;
  }
  row.state = InitialState(w, fromInteg);

  bool ownMove = IsMoveHalf(w.WOaction) && w.WOuser == q.user;
  if (unchangedOnly) {
    if (!IsMoveHalf(w.WOaction)) {
      if (w.WOaction != DmtActEdit && w.WOaction != DmtActInteg) {
        emptyReason = &MsgDm::ExOPENNOTEDIT;
        return;
      }
      if (!w.WOhrev || !hasRev) {
        emptyReason = &MsgDm::ExHAVE;
        return;
      }
      // A zero WOtraitlot counts as unchanged: 0 against 7 passes, 9 against 7 is skipped.
      // Counting the skip keeps EmptyResult silent.
      if (w.WOtype != row.rev.REtype ||
          (w.WOtraitlot && w.WOtraitlot != row.rev.REtraitlot)) {
        ++changed;
        return;
      }
      if (pending) row.state = DmpReleasePending;
    }
  } else if (ownMove) {
    row.state = w.WOaction == DmtActMoveAdd ? DmpReleaseAbandon : DmpReleaseRevert;
    // A move/delete half taken in already as a partner is not added again.
    if (w.WOaction == DmtActMoveDelete)
      for (const MoveRow& r : moves)
        if (r.partner && r.cfile == w.WOcfile) return;
    for (const DmrWorking& p : q.clientOpened) {
      if (!DmrWorking::IsMovePair(w, p)) continue;
      // The delete half is refused on its own; when the add half is in the argument too, that one
      // reverts both.
      if (w.WOaction == DmtActMoveDelete) {
        row.state = DmpReleaseMoved;
        break;
      }
      DmpReleaseRow partner;
      partner.work = p;
      if (!q.Lock(p, partner.lock, e)) {
        if (!e->Test()) e->Set(MsgDm::WorkingVsLocked);
        return;
      }
      partner.wasLocked = partner.lock.LOislocked && partner.lock.LOclient == p.WOclient &&
                          partner.lock.LOuser == p.WOuser;
      // The moved-from file gets back the revision the move carried.
      int carried = w.WOhrev;
      // The revision carried by the move/add half passes over to the partner. With 4 here and 2 on
      // the partner, the partner reverts to 4 and needs a have row; with 4 on both, no have row is
      // made.
      row.work.WOhrev = 0;
      int previous = p.WOhrev;
      partner.work.WOhrev = carried;
      if (carried) {
        if (!q.Rev(p.WOdfile, carried, partner.rev, e)) {
          if (e->Test()) return;
          break;
        }
        if (carried != previous) {
          DmrHave h;
          h.HAcfile = p.WOcfile;
          h.HAdfile = p.WOdfile;
          h.HArev = carried;
          h.HAtype = partner.rev.REtype;
          partner.restoreHave = 1;
          partner.haveIndex = static_cast<int>(haves.size());
          haves.push_back(h);
        }
      }
      // If the delete half came first, it was kept as DmpReleaseMoved. Now that both are reverted,
      // that row is marked, so that its refusal can be passed over.
      for (MoveRow& r : moves)
        if (r.moved && r.cfile == p.WOcfile) r.superseded = 1;
      row.state = DmpReleaseDelete;
      partner.state = carried ? DmpReleaseRevert : DmpReleaseClear;
      partner.partner = 1;
      if (w.WOuser != q.user) row.state = DmpReleaseNotOwner;
      Keep(row);
      Keep(partner);
      return;
    }
  }
  if (w.WOuser != q.user) row.state = DmpReleaseNotOwner;
  Keep(row);
}

DmpReleaseRow* DmpRelease::Next(Error* e) {
  if (cursor >= rows.Count()) return nullptr;
  StrRef in = rows.Get(cursor);
  if (rows.Lost(e)) return nullptr;
  current = DmpReleaseRow();
  DmpPackedRows::GetRecord(kDmtTabWorking, in, &current.work);
  DmpPackedRows::GetRecord(kDmtTabLocks, in, &current.lock);
  DmpPackedRows::GetRecord(kDmtTabRev, in, &current.rev);
  for (int* v : {&current.wasLocked, &current.state, &current.restoreHave, &current.haveIndex,
                 &current.partner})
    *v = StrOps::UnpackInt(in);
  while (moveCursor < moves.size() && moves[moveCursor].at < cursor) ++moveCursor;
  // moves is in row order, so one cursor walking along is enough: with moves at rows 1 and 4, rows
  // 2 and 3 match nothing.
  if (moveCursor < moves.size() && moves[moveCursor].at == cursor)
    current.superseded = moves[moveCursor].superseded;
  ++cursor;
  return &current;
}

const DmrHave* DmpRelease::HaveRow(const DmpReleaseRow& row) const {
  if (!row.restoreHave || row.haveIndex < 0 || row.haveIndex >= static_cast<int>(haves.size()))
    return nullptr;
  return &haves[static_cast<size_t>(row.haveIndex)];
}

void DmpRelease::FormatRow(const DmpReleaseRow& row, int keep, int actionLevel, Error* e) {
  const StrPtr& action = DmtFmtAction(row.work.WOaction, actionLevel);
  const StrPtr& rev = DmtFmtRev(&row.work.WOhrev);
  int state = row.state;
  if (keep && (state == DmpReleaseDelete || state == DmpReleaseRevert)) state = DmpReleaseClear;
  // Both tables are indexed by state, in the order of DmpReleaseState 0 to 3; a further state
  // needs its own case above the default.
  static const ErrorId* const plain[] = {&MsgDm::ReleaseAbandon, &MsgDm::ReleaseClear,
                                         &MsgDm::ReleaseDelete, &MsgDm::ReleaseRevert};
  static const ErrorId* const locked[] = {&MsgDm::ReleaseUnlockAbandon, &MsgDm::ReleaseUnlockClear,
                                          &MsgDm::ReleaseUnlockDelete,
                                          &MsgDm::ReleaseUnlockRevert};
  switch (state) {
    case DmpReleasePending:
      e->Set(MsgDm::ReleaseHasPending) << row.work.WOdfile << rev;
      return;
    case DmpReleaseNotOwner:
      e->Set(MsgDm::ReleaseNotOwner) << row.work.WOdfile << rev << row.work.WOuser;
      return;
    case DmpReleaseMoved:
      e->Set(MsgDm::ReleaseHasMoved) << row.work.WOdfile << rev;
      return;
    default:
      e->Set(*(row.wasLocked ? locked : plain)[state]) << row.work.WOdfile << rev << action;
  }
}

int DmpRelease::EmptyResult(const StrPtr* arg, Error* e) const {
  if (!rows.Empty() || changed) return 0;
  e->Set(*emptyReason) << (arg ? *arg : StrRef());
  return 1;
}
