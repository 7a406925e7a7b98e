/*
 * Chains a revision source and an optional text filter, then copies what comes through into an
 * array while the query's locks are held. The chain outlives the query because EmptyResult still
 * asks it why nothing was found.
 */
#include "server/dm/proc/dmpgrep.h"

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/tunable.h"

int TextFinder::Select(const char* record) {
  return DmtFileTypeDiffsAsText(&reinterpret_cast<const DmrRev*>(record)->REtype);
}

const ErrorId* TextFinder::Reason() { return &MsgDm::ExTEXT; }

DmpGrep::DmpGrep(DmFileMapper* fm, int allRevs, int allTypes, Error* e) : pipe(nullptr) {
  DmContext* dm = fm->Context();
  DbQuery q(dm->Tables(), fm->Caller());
  MapTable* map = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
  pipe = DmPipeRevisions(&q, fm, fm, map, 0, allRevs ? kDmHeadAll : kDmHeadWithDeleted);
  // From here pipe is the filter, so both the fetch loop and the empty reason go through it.
  if (!allTypes) pipe = new DbPipeSelect(pipe, new TextFinder);
  if (!q.LockAll(e)) return;

  DbArray* found = new DbArray(pipe->layout);
  rows.Adopt(found, "DmpGrep");
  char* buf = pipe->layout->New();
  while (!e->Test() && pipe->Fetch(buf, e)) {
    const DmrRev* r = reinterpret_cast<const DmrRev*>(buf);
    // Deleted revisions are dropped only here, so rows can be empty although the pipe yielded
    // some.
    if (DmtIsDeleting(r->REaction)) continue;
    found->Put(buf, e);
  }
  pipe->layout->Free(buf);
  if (e->Test()) return;

  // Tested after the whole read: a limit of 1000 lets 1000 revisions pass, and 1001 set the error.
  int most = qxtunable.Get(TUN_DM_GREP_MAXREVS);
  if (found->Count() > most) e->Set(MsgDm::GrepMaxRevs) << most;
}

DmpGrep::~DmpGrep() { delete pipe; }

void DmpGrep::EmptyResult(const StrPtr* arg, Error* e) {
  if (rows.Count()) return;
  DmtSetEmptyError(e, pipe, 0, MsgDm::ExFILE, arg, nullptr);
}
