// The unshelve procedure: one row per shelved file the arguments select.

#include "server/dm/proc/dmpunshelve.h"

#include "server/dm/proc/dmpshelve.h"

#include <string.h>

#include <algorithm>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/integ/dminteg.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

// File type bits of an exclusive file (+l) and of keyword expansion.
constexpr int kFtExclusive = 0x40;
constexpr int kFtKeywords = 0x30;

bool IsMoveHalf(int action) { return action == DmtActMoveAdd || action == DmtActMoveDelete; }
bool IsAddLike(int action) {
  return action == DmtActAdd || action == DmtActBranch || action == DmtActImport ||
         action == DmtActMoveAdd;
}
// Only these four states count as opened. CheckMovePairs uses this, so a refused partner does not
// complete a move.
bool Opens(int state) {
  return state == DmpUnshelveSend || state == DmpUnshelveDelete || state == DmpUnshelveReplace ||
         state == DmpUnshelveMerge;
}

}  // namespace

DmUnshelveData::DmUnshelveData(DmFileMapper* fm, int shelf, int merging)
    : fm(fm), shelf(shelf), merging(merging) {
  // Run compares this name with the client of each lock row, to tell the caller's own opens from
  // those of others.
  client = fm->Caller()->Client().DOname;
}

DmUnshelveData::~DmUnshelveData() {}

// Goes through the shelf's rows and keeps those that pass the argument's limit and access maps and
// that the view of fm can translate to a client path. It may be called once per argument, and
// arguments that overlap add a file once.
void DmUnshelveData::AddFiles(DmFileMapper* argMapper, const StrPtr* arg, Error* warn,
                              Error* e) {
  DbQuery q(fm->Context()->Tables(), fm->Caller());
  DbTable* wx = q.GetDb(kDmtTabWorkingx, 1);
  if (!q.LockAll(e)) return;
  MapTable* limit = argMapper->ClientSyntax() ? argMapper->ClientMap() : argMapper->LimitMap();
  MapTable* access = argMapper->AccessMap();
  MapTable* view = fm->ClientMap();
  int found = 0;
  for (const DmrWorking& w : DmpShelfRows(wx, shelf, e)) {
    if (limit && !limit->Check(LHS, w.WOdfile)) continue;
    if (access && !access->Check(LHS, w.WOdfile)) continue;
    StrBuf cfile;
    // A file outside the workspace view is skipped without an error and does not count as found.
    if (!view || !view->Translate(LHS, w.WOdfile, cfile)) continue;
    // Counted before the duplicate test, so an argument that selects only files listed by an
    // earlier one raises no warning.
    ++found;
    // Kept in client-file order; a file already listed is not added again.
    size_t at = 0;
    while (at < clientFiles.size() && clientFiles[at].SCompare(cfile) < 0) ++at;
    if (at < clientFiles.size() && clientFiles[at] == cfile) continue;
    // Both vectors take the new entry at the same index, because Run pairs files[i] with
    // clientFiles[i]. With a and c listed, b stops the search at 1 and gives a, b, c.
    files.insert(files.begin() + static_cast<long>(at), w);
    clientFiles.insert(clientFiles.begin() + static_cast<long>(at), cfile);
  }
  if (!e->Test() && arg && !found) warn->Set(MsgDm::ExFILE) << *arg;
}

// Builds one row per listed file under a single lock set. The checks run in a fixed order (the
// client's own open, the head, the locks), and a later check may overwrite the state an earlier
// one set.
void DmUnshelveData::Run(Error* e) {
  DmContext* dm = fm->Context();
  DbQuery q(dm->Tables(), fm->Caller());
  DbTable* revsh = q.GetDb(kDmtTabRevsh, 1);
  DbTable* revhx = q.GetDb(kDmtTabRevhx, 1);
  DbTable* revdx = q.GetDb(kDmtTabRevdx, 1);
  DbTable* rev = q.GetDb(kDmtTabRev, 1);
  DbTable* lockTable = q.GetDb(kDmtTabLocks, 1);
  DbTable* resolvex = q.GetDb(kDmtTabResolvex, 1);
  DbTable* have = q.GetDb(dm->HaveTable(), 1);
  DbTable* working = q.GetDb(kDmtTabWorking, 1);
  if (!q.LockAll(e)) return;

  for (size_t i = 0; i < files.size() && !e->Test(); ++i) {
    const DmrWorking& s = files[i];
    // One locked shelved row ends the whole run with an error, where the refusals further down
    // only mark their own row.
    if (s.WOislocked) {
      e->Set(MsgDm::UnshelveIsLocked);
      return;
    }
    DmpUnshelveRow row;
    row.shelved = s;
    row.clientfile = clientFiles[i];
    // row.rev first holds just the key, and the lookup then fills the same record with the shelved
    // revision.
    DmpShelvedRevKey(s, row.rev);
    if (!revsh->Get(Rec(&row.rev), e)) {
      if (!e->Test()) e->Set(MsgDm::OpenNotInRevisions) << s.WOdfile;
      return;
    }
    // Counts halves that end up refused too. Zero lets CheckMovePairs skip its search for
    // partners.
    if (IsMoveHalf(s.WOaction)) ++moveCount;
    // Each row owns a half-open index range in the shared vectors, and equal ends mean nothing
    // there. If shelved holds 3 records and this file adds 2, its range is 3 to 5. Indexes stay
    // good while the vectors grow, where pointers would not.
    row.shelffirst = row.shelflast = static_cast<int>(shelved.size());
    row.lockfirst = row.locklast = static_cast<int>(locks.size());
    row.mergefirst = row.mergelast = static_cast<int>(merges.size());

    DmrHave h;
    h.HAcfile = row.clientfile;
    row.hasHave = have->Get(Rec(&h), e);
    DmrWorking opened;
    opened.WOcfile = row.clientfile;
    bool isOpened = working->Get(Rec(&opened), e);
    if (e->Test()) return;

    if (isOpened) {
      // Edit on edit with merging allowed is the one case that goes on. For any other open file
      // the row is finished here, without the head and lock checks, so its ranges stay empty.
      if (!(s.WOaction == DmtActEdit && opened.WOaction == DmtActEdit && merging)) {
        row.state = DmpUnshelveBadAction;
        row.badaction = opened.WOaction;
        row.work = s;
        rows.push_back(row);
        continue;
      }
      row.state = DmpUnshelveMerge;
      DmrResolve m;
      m.RStfile = row.clientfile;
      m.RSffile = s.WOcfile;
      // The source range covers just the shelved revision: a WOwrev of 5 gives 4 to 5.
      m.RSsfrev = s.WOwrev - 1;
      m.RSefrev = s.WOwrev;
      m.RShow = DmtHowMergeFrom;
      m.RSbfile = opened.WOdfile;
      // The merge base is the older of the two revisions the edits started from. Shelved from 7
      // and opened from 5 gives 5.
      m.RSbrev = std::min(s.WOhrev, opened.WOhrev);
      // DmIntegExtraResolves may change the type in opened. The old value is kept to notice that,
      // and opened itself becomes row.work further down, so the new type travels with the row.
      int typeBefore = opened.WOtype;
      DmIntegExtraResolves(m, opened, row.rev);
      row.retyped = opened.WOtype != typeBefore;
      merges.push_back(m);
      row.mergelast = static_cast<int>(merges.size());
      // Resolves pending on the shelved file are carried over with their target renamed to the
      // workspace file. The scan starts at the first record of the shelved name and stops at the
      // first other target.
      DmrResolve probe;
      probe.RStfile = s.WOcfile;
      DbCursor c(resolvex);
      c.Pos(CRec(&probe));
      DmrResolve r;
      while (c.Scan(Rec(&r), e) && r.RStfile == s.WOcfile) {
        r.RStfile = row.clientfile;
        shelved.push_back(r);
      }
      if (e->Test()) return;
      row.shelflast = static_cast<int>(shelved.size());
    }

    // The head of the file.
    DmrRev head;
    head.REdfile = s.WOdfile;
    bool hasHead = revhx->Get(Rec(&head), e);
    if (!hasHead && !e->Test()) {
      // The probe is built afresh so that the second lookup starts from the file name alone.
      head = DmrRev();
      head.REdfile = s.WOdfile;
      hasHead = revdx->Get(Rec(&head), e);
    }
    if (e->Test()) return;
    // An add-like action needs a file with no head or with a head that is a deletion. The other
    // actions need a head of some kind, and here a deleted one is enough.
    if (IsAddLike(s.WOaction)) {
      if (hasHead && !DmtIsDeleting(head.REaction)) {
        row.state = DmpUnshelveExists;
        row.badaction = s.WOaction;
      }
    } else if (!hasHead) {
      row.state = DmpUnshelveNoHead;
      row.badaction = s.WOaction;
    }

    // Other opens and locks of the file, however a workspace spells it (in
    // the server's case mode).
    DmrLocks lprobe;
    lprobe.LOdfile = s.WOdfile;
    DbCursor lc(lockTable);
    lc.Pos(CRec(&lprobe));
    DmrLocks l;
    while (lc.Scan(Rec(&l), e) && !l.LOdfile.SCompare(s.WOdfile)) {
      // The caller's client holds the file open, yet nothing is open at the path the view gives,
      // so it was opened under another client path. Own opens are not listed among the locks.
      if (l.LOclient == client) {
        if (!isOpened) {
          row.state = DmpUnshelveOtherPath;
          row.badaction = s.WOaction;
        }
        continue;
      }
      // Opens by other clients are recorded even when they do not refuse the file, so that the
      // caller can warn about them.
      locks.push_back(l);
      if (s.WOtype & kFtExclusive) row.state = DmpUnshelveExclusive;
    }
    if (e->Test()) return;
    row.locklast = static_cast<int>(locks.size());

    if (row.state != DmpUnshelveOtherPath) {
      if (row.state == DmpUnshelveMerge) {
        row.work = opened;
      } else {
        // Keyword expansion needs the change and date of the revision the shelved edit started
        // from. They stay 0 when there is no such revision.
        if (row.rev.REtype & kFtKeywords) {
          DmrRev base;
          base.REdfile = s.WOdfile;
          base.RErev = s.WOhrev;
          if (s.WOhrev && rev->Get(Rec(&base), e)) {
            row.basechange = base.REchange;
            row.basedate = base.REdate;
          }
          if (e->Test()) return;
        }
        // Refusals and merges decided above are kept. Only a row still undecided gets an opening
        // state, and a delete-like action comes before the question whether the client has the
        // file.
        if (row.state == DmpUnshelveUndecided)
          row.state = DmtIsDeleting(s.WOaction) ? DmpUnshelveDelete
                      : row.hasHave            ? DmpUnshelveReplace
                                               : DmpUnshelveSend;
        row.have.HAcfile = row.clientfile;
        row.have.HAdfile = s.WOdfile;
        row.have.HArev = s.WOhrev;
        row.have.HAtype = s.WOctype;
        row.work = s;
      }
    } else {
      row.work = s;
    }
    rows.push_back(row);
  }
}

// Belongs after Run and before the first Next, since it reorders the rows that the cursor walks.
// The sort by depot file happens even when there are no moves.
void DmUnshelveData::CheckMovePairs() {
  std::sort(rows.begin(), rows.end(), [](const DmpUnshelveRow& a, const DmpUnshelveRow& b) {
    return a.shelved.WOdfile.SCompare(b.shelved.WOdfile) < 0;
  });
  if (!moveCount) return;
  // Failures are collected first and applied after the loop, so each half is judged by the states
  // Run left and the outcome does not depend on row order.
  std::vector<int> fail;
  for (size_t i = 0; i < rows.size(); ++i) {
    const DmpUnshelveRow& r = rows[i];
    if (!Opens(r.state) || !IsMoveHalf(r.shelved.WOaction)) continue;
    bool paired = false;
    for (const DmpUnshelveRow& p : rows)
      if (p.shelved.WOdfile == r.shelved.WOmfile && Opens(p.state) &&
          DmrWorking::IsMovePair(r.shelved, p.shelved))
        paired = true;
    if (!paired) fail.push_back(static_cast<int>(i));
  }
  for (int i : fail) rows[static_cast<size_t>(i)].state = DmpUnshelveMoveHalf;
}

// Moves to the next row and points the three sub-cursors at its ranges. Item, NextMerge and
// NextLock therefore serve the row returned last, and each hands out its records once.
DmpUnshelveRow* DmUnshelveData::Next() {
  if (cursor >= rows.size()) return nullptr;
  DmpUnshelveRow* r = &rows[cursor++];
  item = r->shelffirst;
  itemEnd = r->shelflast;
  merge = r->mergefirst;
  mergeEnd = r->mergelast;
  lock = r->lockfirst;
  lockEnd = r->locklast;
  return r;
}

DmrResolve* DmUnshelveData::Item() {
  return item < itemEnd ? &shelved[static_cast<size_t>(item++)] : nullptr;
}
DmrResolve* DmUnshelveData::NextMerge() {
  return merge < mergeEnd ? &merges[static_cast<size_t>(merge++)] : nullptr;
}
const DmrLocks* DmUnshelveData::NextLock() {
  return lock < lockEnd ? &locks[static_cast<size_t>(lock++)] : nullptr;
}

// badaction holds the action of the client's open file for the bad-action state and the shelved
// action for the other states that print it.
void DmUnshelveData::FormatRow(const DmpUnshelveRow& row, int level, Error* e) {
  const StrPtr& dfile = row.shelved.WOdfile;
  switch (row.state) {
    case DmpUnshelveBadAction:
      e->Set(MsgDm::UnshelveBadAction) << dfile << DmtFmtAction(row.badaction, level);
      break;
    case DmpUnshelveExists:
      e->Set(MsgDm::UnshelveBadAdd) << dfile << DmtFmtAction(row.badaction, level);
      break;
    case DmpUnshelveNoHead:
      e->Set(MsgDm::UnshelveBadEdit) << dfile << DmtFmtAction(row.badaction, level);
      break;
    case DmpUnshelveOtherPath:
      e->Set(MsgDm::UnshelveBadClientView) << dfile << DmtFmtAction(row.badaction, level);
      break;
    case DmpUnshelveMoveHalf:
      // A move/add names the file it came from, the other half the file it went to.
      e->Set(MsgDm::MoveNoMatch) << dfile
                                 << (row.shelved.WOaction == DmtActMoveAdd ? "from" : "to")
                                 << row.shelved.WOmfile;
      break;
    case DmpUnshelveExclusive:
      e->Set(MsgDm::OpenXOpened) << dfile << DmtFmtAction(row.shelved.WOaction, level);
      break;
    default:
      e->Set(MsgDm::UnshelveSuccess) << dfile << DmtFmtRev(&row.shelved.WOhrev)
                                     << DmtFmtAction(row.shelved.WOaction, level);
  }
}
