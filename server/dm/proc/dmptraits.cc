#include "server/dm/proc/dmptraits.h"

#include "server/db/dbpipe.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

DmpTraits::DmpTraits(DmFileMapper* fm, int opened, int propagating, Error* e) {
  // A propagating attribute belongs to every later revision, so it can
  // only be given to a file as a whole.
  if (!opened && propagating && fm->Limits().Count()) {
    e->Set(MsgDm::NoRev);
    return;
  }
  DmContext* dm = fm->Context();
  DbQuery q(dm->Tables(), fm->Caller());
  MapTable* argMap = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
  std::unique_ptr<DbPipe> locks;
  if (opened) {
    pipe.reset(DmPipeWorking(&q, fm, 0));
  } else {
    pipe.reset(DmPipeRevisions(&q, fm, fm, argMap, kDmRevNoRemote, kDmHeadWithDeleted));
    if (propagating) {
      DbPipe* l = new DbPipeMapScan(new DbPipeDb(&q, kDmtTabLocks), "LOdfile", argMap, LHS);
      locks.reset(new DbPipeMapCheck(l, "LOdfile", argMap, LHS));
    }
  }
  if (!pipe || !q.LockAll(e)) return;

  if (locks) {
    DmrLocks l;
    if (locks->Fetch(Rec(&l), e)) {
      e->Set(MsgDm::TraitIsOpen);
      return;
    }
    if (e->Test()) return;
  }
  if (opened) {
    DmrWorking w;
    while (!e->Test() && pipe->Fetch(Rec(&w), e)) {
      DmpTraitsRow r;
      r.file = w.WOcfile;
      r.rev = w.WOwrev;
      r.traitlot = w.WOtraitlot;
      rows.push_back(r);
    }
  } else {
    DmrRev rev;
    while (!e->Test() && pipe->Fetch(Rec(&rev), e)) {
      DmpTraitsRow r;
      r.file = rev.REdfile;
      r.rev = rev.RErev;
      r.traitlot = rev.REtraitlot;
      rows.push_back(r);
    }
  }
  if (e->Test()) rows.clear();
  if (qxdebug.Level(DT_DMC) > 2) qxdebug.printf("DmpTraits: %d rows\n", Count());
}

DmpTraits::~DmpTraits() {}

void DmpTraits::FormatRow(const DmpTraitsRow& row, const DmrTraits& attr, int changed,
                          int cleared, Error* e) {
  const ErrorId& id = !changed ? MsgDm::TraitNotSet : cleared ? MsgDm::TraitCleared
                                                              : MsgDm::TraitSet;
  e->Set(id) << row.file << DmtFmtRev(&row.rev) << attr.TTname;
}

void DmpTraits::EmptyResult(const StrPtr* arg, Error* e) {
  if (!rows.empty()) return;
  DmtSetEmptyError(e, pipe.get(), 0, MsgDm::ExFILE, arg, nullptr);
}
