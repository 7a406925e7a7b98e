// The per-file batches: appending with the periodic flush, and the flush of
// each batch in one lock set that names every table its rows touch, so that
// the data manager's own lock sets inside it only count further uses.

#include "server/rh/rhbatch.h"

#include <string.h>

#include <vector>

#include "net/qxtag.h"
#include "server/db/dbcrashpoint.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtwords.h"
#include "server/rh/rh.h"
#include "server/rh/rhloggable.h"
#include "server/lbr/dmrpc.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/tunable.h"

const char kRhOpenBatch[] = "openbatch";
const char kRhIntegBatch[] = "integbatch";
const char kRhMoveBatch[] = "movebatch";
const char kRhSyncBatch[] = "syncbatch";
const char kRhSubmitBatch[] = "submitbatch";
const char kRhUnshelveBatch[] = "unshelvebatch";
const char kRhReleaseBatch[] = "releasebatch";
// The handle of a file put back after a refused open.
const char kPutBackHandle[] = "putback";

namespace {

// A resolve row's flag of an integration that shares the source's
// attributes instead of copying them.
constexpr int kResolveSharesTraits = 0x800;

// Writes a flush's own errors where the command sees them: in e when it
// holds none yet, else straight to the client.
void KeepError(Rh* rh, Error& fe, Error* e) {
  if (!fe.Test()) return;
  if (e->Test()) rh->ReportError(&fe);
  else *e = fe;
}

// Writes the named batch in one lock set: tables names in it every table
// the batch's records touch, write treats one record under it. The records
// are treated in order; the first that fails stays, with those after it,
// for the next flush.
template <class Rec, class Tables, class Write>
void Flush(Rh* rh, const char* name, int mode, Error* e, Tables tables, Write write) {
  RhBatch<Rec>* batch = RhFindBatch<Rec>(rh, name, 0, e);
  if (!batch || batch->recs.empty()) return;
  DbQuery q(rh->GetDm()->Tables());
  tables(batch, q);
  Error fe;
  if (!q.LockAll(&fe, mode == 1 ? DbQuery::BlockNever : DbQuery::BlockAlways)) {
    KeepError(rh, fe, e);
    return;
  }
  size_t done = 0;
  for (; done < batch->recs.size(); ++done) {
    write(batch->recs[done], q, &fe);
    if (fe.Test()) break;
  }
  batch->recs.erase(batch->recs.begin(), batch->recs.begin() + static_cast<long>(done));
  KeepError(rh, fe, e);
}

// An open of an exclusive file another workspace took meanwhile is
// refused, as it would have been after that one, and its file made
// read-only again where the open had made it writable.
// Requires: the batch's tables, db.revhx among them, locked in q.
bool RefusedExclusive(Rh* rh, DbQuery& q, const DmrWorking& w, bool madeWritable, Error* e,
                      const ErrorId& told = MsgDm::OpenXOpened) {
  DmrLocks holder;
  if (!rh->GetDm()->ExclusiveElsewhere(q, w, &holder, e)) return e->Test();
  Error msg;
  msg.Set(told) << w.WOdfile << DmtFmtAction(w.WOaction, rh->ActionNameLevel());
  rh->ReportError(&msg);
  Error le;
  const StrPtr* local = rh->GetCaller()->ClientPathToLocal(w.WOcfile, &le);
  if (madeWritable && local && w.WOaction == DmtActEdit) {
    rh->SetVar(QXTag::v_path, *local);
    rh->SetVar("perms", "ro");
    rh->SetClientRootVar();
    rh->Invoke(QXTag::c_ChmodFile);
  }
  return true;
}

// The files the client was sent for opens then refused go back to what the
// workspace has: its have revision again, or none. After the batch's
// locks are given back: an archive is read.
void PutBackRefused(Rh* rh, const std::vector<DmrWorking>& refused) {
  DmContext* dm = rh->GetDm();
  for (const DmrWorking& w : refused) {
    Error le;
    const StrPtr* lp = rh->GetCaller()->ClientPathToLocal(w.WOcfile, &le);
    if (!lp) continue;
    const StrBuf local(*lp);
    DmrHave h;
    DmrRev rev;
    bool had = false, hasRev = false;
    {
      DbQuery q(dm->Tables());
      DbTable* have = q.GetDb(dm->HaveTable(), 1);
      DbTable* revs = q.GetDb(kDmtTabRev, 1);
      if (!q.LockAll(&le)) continue;
      h.HAcfile = w.WOcfile;
      had = have->Get(Rec(&h), &le);
      if (had) {
        rev.REdfile = h.HAdfile;
        rev.RErev = h.HArev;
        hasRev = revs->Get(Rec(&rev), &le);
      }
    }
    // As a revert would put it back.
    if (hasRev) rh->SendFile(1, 0, local, kPutBackHandle, rev, h.HAtype, kAuditRevert, &le);
    else if (!had && !le.Test()) rh->SendDeleteFile(1, local, kPutBackHandle, w.WOtype);
    if (le.Test()) rh->ReportError(&le);
  }
}

template <class Rec, class Pred>
bool Any(const RhBatch<Rec>* batch, Pred pred) {
  for (const Rec& r : batch->recs)
    if (pred(r)) return true;
  return false;
}

// One record of the move batch, by its action ("old" is the first opened
// file, "new" the second); any other action changes nothing.
void WriteMove(DmContext* dm, RhMoveRec& r, Error* fe) {
  const StrPtr& action = r.action;
  DmrWorking& old = r.work;
  DmrWorking& moved = r.work2;
  if (action == "add") {
    dm->RetargetResolves(old, moved.WOcfile, 0, 0, nullptr, fe);
    if (!fe->Test()) dm->DeleteWorking(old, 0, fe);
    if (!fe->Test()) dm->PutWorking(moved, fe);
  } else if (action == "sync") {
    dm->RetargetResolves(old, moved.WOcfile, 0, 1, nullptr, fe);
    if (!fe->Test()) dm->PutResolve(r.resolve, fe);
    if (!fe->Test()) dm->DeleteWorking(old, 0, fe);
    if (!fe->Test()) dm->PutWorking(moved, fe);
    if (!fe->Test() && r.hasHave) dm->UpdateHave(DmtActDelete, r.have, fe);
  } else if (action == "edit") {
    const DmrResolve* merge = r.hasResolve2 ? &r.resolve2 : nullptr;
    dm->RetargetResolves(old, moved.WOcfile, 0, 0, merge, fe);
    if (!fe->Test()) dm->PutResolve(r.resolve, fe);
    if (!fe->Test()) dm->PutWorking(old, fe);
    if (!fe->Test()) dm->PutWorking(moved, fe);
  } else if (action == "move") {
    // The move's own record follows the file to its new name.
    dm->RetargetResolves(moved, r.clientFile, 0, 0, nullptr, fe);
    if (!fe->Test()) dm->PutWorking(old, fe);
    if (!fe->Test()) dm->DeleteWorking(moved, 0, fe);
    moved.WOcfile = r.clientFile;
    moved.WOdfile = r.depotFile;
    if (!fe->Test()) dm->PutWorking(moved, fe);
  } else if (action == "undo") {
    dm->RetargetResolves(old, moved.WOcfile, 1, 0, nullptr, fe);
    if (!fe->Test()) dm->PutWorking(moved, fe);
    if (!fe->Test()) dm->DeleteWorking(old, 0, fe);
    if (!fe->Test() && r.hasHave)
      dm->UpdateHave(r.have.HArev ? DmtActEdit : DmtActDelete, r.have, fe);
  }
}

template <class Rec>
void Append(Rh* rh, const char* name, const Rec& rec, void (Rh::*flush)(int, Error*), Error* e) {
  RhBatch<Rec>* batch = RhFindBatch<Rec>(rh, name, 1, e);
  if (!batch) return;
  batch->recs.push_back(rec);
  if (int mode = RhBatchFlushMode(static_cast<int>(batch->recs.size()))) (rh->*flush)(mode, e);
}

}  // namespace

int RhBatchFlushMode(int count) {
  int every = qxtunable.Get(TUN_DM_FLUSHTRY);
  if (every < 1) every = 1;
  if (count % every) return 0;
  return count >= qxtunable.Get(TUN_DM_FLUSHFORCE) ? 2 : 1;
}

template <class Rec>
RhBatch<Rec>* RhFindBatch(Rh* rh, const char* name, int create, Error* e) {
  StrRef key(name);
  Handler* h = rh->handles->Find(&key);
  if (h && h->lastChance) {
    RhBatch<Rec>* batch = dynamic_cast<RhBatch<Rec>*>(h->lastChance);
    if (!batch) e->Set(MsgServer::IllegalCommand);
    return batch;
  }
  if (!create) return nullptr;
  RhBatch<Rec>* batch = new RhBatch<Rec>;
  rh->handles->Install(&key, batch, e);
  if (e->Test()) {
    delete batch;
    return nullptr;
  }
  return batch;
}

template RhBatch<RhOpenRec>* RhFindBatch(Rh*, const char*, int, Error*);
template RhBatch<RhIntegRec>* RhFindBatch(Rh*, const char*, int, Error*);
template RhBatch<RhMoveRec>* RhFindBatch(Rh*, const char*, int, Error*);
template RhBatch<RhSyncRec>* RhFindBatch(Rh*, const char*, int, Error*);
template RhBatch<RhSubmitRec>* RhFindBatch(Rh*, const char*, int, Error*);
template RhBatch<RhUnshelveRec>* RhFindBatch(Rh*, const char*, int, Error*);
template RhBatch<RhReleaseRec>* RhFindBatch(Rh*, const char*, int, Error*);

void Rh::AddOpenBatch(const RhOpenRec& rec, Error* e) {
  Append(this, kRhOpenBatch, rec, &Rh::FlushOpenBatch, e);
}

void Rh::AddIntegBatch(const DmrWorking& work, const DmrResolve& resolve,
                       const DmrResolve* resolve2, Error* e) {
  RhIntegRec rec;
  rec.work = work;
  rec.resolve = resolve;
  if (resolve2) {
    rec.resolve2 = *resolve2;
    rec.hasResolve2 = true;
  }
  Append(this, kRhIntegBatch, rec, &Rh::FlushIntegBatch, e);
}

void Rh::AddMoveBatch(const RhMoveRec& rec, Error* e) {
  Append(this, kRhMoveBatch, rec, &Rh::FlushMoveBatch, e);
}

void Rh::AddSyncBatch(int action, const DmrHave& have, Error* e) {
  RhSyncRec rec;
  rec.action = action;
  rec.have = have;
  Append(this, kRhSyncBatch, rec, &Rh::FlushSyncBatch, e);
}

void Rh::AddSubmitBatch(const RhSubmitRec& rec, Error* e) {
  Append(this, kRhSubmitBatch, rec, &Rh::FlushSubmitBatch, e);
}

void Rh::AddUnshelveBatch(const RhUnshelveRec& rec, Error* e) {
  Append(this, kRhUnshelveBatch, rec, &Rh::FlushUnshelveBatch, e);
}

void Rh::AddReleaseBatch(const RhReleaseRec& rec, Error* e) {
  Append(this, kRhReleaseBatch, rec, &Rh::FlushReleaseBatch, e);
}

void Rh::FlushOpenBatch(int mode, Error* e) {
  DbHoldPoint("open-write");
  Flush<RhOpenRec>(
      this, kRhOpenBatch, mode, e,
      [](RhBatch<RhOpenRec>* b, DbQuery& q) {
        if (Any(b, [](const RhOpenRec& r) { return r.work.WOtraitlot != 0; })) {
          q.GetDb(kDmtTabCounters, 2);
          q.GetDb(kDmtTabTraits, 2);
        }
        q.GetDb(kDmtTabRevhx, 1);
        q.GetDb(kDmtTabLocks, 2);
        q.GetDb(kDmtTabWorking, 2);
      },
      [this](RhOpenRec& r, DbQuery& q, Error* fe) {
        if (RefusedExclusive(this, q, r.work, true, fe)) return;
        dm->PutTraits(&r.work.WOtraitlot, DmContext::TraitsPropagate, fe);
        if (!fe->Test()) dm->PutWorking(r.work, fe);
      });
}

void Rh::FlushIntegBatch(int mode, Error* e) {
  DbHoldPoint("integ-write");
  std::vector<DmrWorking> refused;
  Flush<RhIntegRec>(
      this, kRhIntegBatch, mode, e,
      [](RhBatch<RhIntegRec>* b, DbQuery& q) {
        if (Any(b, [](const RhIntegRec& r) { return r.work.WOtraitlot != 0; })) {
          q.GetDb(kDmtTabCounters, 2);
          q.GetDb(kDmtTabTraits, 2);
        }
        q.GetDb(kDmtTabRevhx, 1);
        q.GetDb(kDmtTabResolve, 2);
        q.GetDb(kDmtTabLocks, 2);
        q.GetDb(kDmtTabWorking, 2);
      },
      [this, &refused](RhIntegRec& r, DbQuery& q, Error* fe) {
        if (RefusedExclusive(this, q, r.work, false, fe, MsgDm::IntegXOpened)) {
          if (!fe->Test()) refused.push_back(r.work);
          return;
        }
        dm->PutResolve(r.resolve, fe);
        if (!fe->Test() && r.hasResolve2) dm->PutResolve(r.resolve2, fe);
        int op = r.resolve.RSstate & kResolveSharesTraits ? DmContext::TraitsShare
                                                          : DmContext::TraitsPropagate;
        if (!fe->Test()) dm->PutTraits(&r.work.WOtraitlot, op, fe);
        if (!fe->Test()) dm->PutWorking(r.work, fe);
      });
  PutBackRefused(this, refused);
}

void Rh::FlushSubmitBatch(int mode, Error* e) {
  Flush<RhSubmitRec>(
      this, kRhSubmitBatch, mode, e,
      [](RhBatch<RhSubmitRec>*, DbQuery& q) {
        q.GetDb(kDmtTabLocks, 2);
        q.GetDb(kDmtTabWorking, 2);
      },
      [this](RhSubmitRec& r, DbQuery&, Error* fe) { dm->PutWorkingIfUnaltered(r.work, fe); });
}

void Rh::FlushSyncBatch(int mode, Error* e) {
  Flush<RhSyncRec>(
      this, kRhSyncBatch, mode, e,
      [this](RhBatch<RhSyncRec>*, DbQuery& q) { q.GetDb(dm->HaveTable(), 2); },
      [this](RhSyncRec& r, DbQuery& q, Error* fe) { dm->UpdateHave(r.action, r.have, q, fe); });
}

void Rh::FlushReleaseBatch(int mode, Error* e) {
  Flush<RhReleaseRec>(
      this, kRhReleaseBatch, mode, e,
      [this](RhBatch<RhReleaseRec>* b, DbQuery& q) {
        q.GetDb(kDmtTabResolve, 2);
        q.GetDb(kDmtTabResolvex, 2);
        q.GetDb(kDmtTabLocks, 2);
        q.GetDb(kDmtTabWorking, 2);
        if (Any(b, [](const RhReleaseRec& r) {
              return r.work.WOtraitlot || (r.hasWork2 && r.work2.WOtraitlot);
            }))
          q.GetDb(kDmtTabTraits, 2);
        if (Any(b, [](const RhReleaseRec& r) { return r.hasHave; })) q.GetDb(dm->HaveTable(), 2);
      },
      [this](RhReleaseRec& r, DbQuery&, Error* fe) {
        dm->PutTraits(&r.work.WOtraitlot, DmContext::TraitsRelease, fe);
        if (!fe->Test()) dm->DeleteWorking(r.work, 1, fe);
        if (r.hasWork2) {
          if (!fe->Test()) dm->PutTraits(&r.work2.WOtraitlot, DmContext::TraitsRelease, fe);
          if (!fe->Test()) dm->DeleteWorking(r.work2, 1, fe);
        }
        // The have row of a move source comes back with its partner's action.
        if (r.hasHave && !fe->Test())
          dm->UpdateHave(r.hasWork2 ? r.work2.WOaction : static_cast<int>(DmtActEdit), r.have, fe);
      });
}

void Rh::FlushMoveBatch(int mode, Error* e) {
  Flush<RhMoveRec>(
      this, kRhMoveBatch, mode, e,
      [this](RhBatch<RhMoveRec>* b, DbQuery& q) {
        q.GetDb(kDmtTabLocks, 2);
        q.GetDb(kDmtTabWorking, 2);
        q.GetDb(kDmtTabResolve, 2);
        q.GetDb(kDmtTabResolvex, 2);
        if (Any(b, [](const RhMoveRec& r) { return r.hasHave; })) q.GetDb(dm->HaveTable(), 2);
      },
      [this](RhMoveRec& r, DbQuery&, Error* fe) { WriteMove(dm, r, fe); });
}

// The shelf may change while its files travel: each file is read again
// and opened only when it is still the one the client got. This flush
// always waits for its locks.
void Rh::FlushUnshelveBatch(int, Error* e) {
  DbHoldPoint("unshelve-write");
  std::vector<DmrWorking> refused;
  Flush<RhUnshelveRec>(
      this, kRhUnshelveBatch, 2, e,
      [this](RhBatch<RhUnshelveRec>* b, DbQuery& q) {
        if (Any(b, [](const RhUnshelveRec& r) { return r.hasHave; }))
          q.GetDb(dm->HaveTable(), 2);
        q.GetDb(kDmtTabRevhx, 1);
        q.GetDb(kDmtTabLocks, 2);
        q.GetDb(kDmtTabWorking, 2);
        q.GetDb(kDmtTabResolve, 2);
        if (Any(b, [](const RhUnshelveRec& r) { return r.work.WOtraitlot != 0; }))
          q.GetDb(kDmtTabTraits, 2);
        q.GetDb(kDmtTabWorkingx, 1);
        q.GetDb(kDmtTabResolvex, 1);
      },
      [this, &refused](RhUnshelveRec& r, DbQuery& q, Error* fe) {
        DmrWorking stored;
        stored.WOcfile = r.shelved.WOcfile;
        bool found = q.GetDb(kDmtTabWorkingx, 1)->Get(Rec(&stored), fe);
        if (fe->Test()) return;
        if (!found || stored.WOislocked ||
            memcmp(stored.WOdigest, r.shelved.WOdigest, sizeof stored.WOdigest)) {
          Error changed;
          changed.Set(MsgServer::UnshelveFileChanged) << r.shelved.WOdfile;
          ReportError(&changed);
          refused.push_back(r.work);
          return;
        }
        if (RefusedExclusive(this, q, r.work, false, fe)) {
          if (!fe->Test()) refused.push_back(r.work);
          return;
        }
        if (r.hasHave) dm->UpdateHave(r.have.HArev ? DmtActAdd : DmtActDelete, r.have, fe);
        if (!fe->Test()) dm->PutTraits(&r.work.WOtraitlot, DmContext::TraitsShare, fe);
        if (!fe->Test()) dm->PutWorking(r.work, fe);
        if (fe->Test()) return;
        DmrResolve probe;
        probe.RStfile = r.shelved.WOcfile;
        const DbRecord* layout = dm->Tables()->Info(kDmtTabResolvex)->schema;
        DbPipeProbe rows(layout, new DbPipeDb(&q, kDmtTabResolvex), "RStfile", CRec(&probe));
        std::vector<DmrResolve> copies;
        while (rows.Fetch(Rec(&r.resolve), fe)) copies.push_back(r.resolve);
        for (DmrResolve& c : copies) {
          if (fe->Test()) break;
          c.RStfile = r.work.WOcfile;
          dm->PutResolve(c, fe);
        }
      });
  PutBackRefused(this, refused);
}
