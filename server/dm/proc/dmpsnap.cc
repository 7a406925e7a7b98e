/*
 * A single locked query in the constructor turns a file argument into the rows whose REalazy is
 * set, held for Next to hand out. FormatRow words one such row for the user, and Snapped computes
 * what the row becomes after its archive has been copied.
 */
#include "server/dm/proc/dmpsnap.h"

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtnum.h"
#include "support/error.h"
#include "support/msgdm.h"

namespace {

MapTable* ArgumentMap(DmFileMapper* fm) { return fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap(); }

}  // namespace

DmpSnap::DmpSnap(DmFileMapper* fm, DmFileMapper* archive, int archiveGiven, Error* e)
    : pipe(nullptr) {
  DmContext* dm = fm->Context();
  DbQuery q(dm->Tables(), fm->Caller());
  // Spec and remote revisions are never lazy copies of ours.
  pipe = DmPipeRevisions(&q, fm, fm, ArgumentMap(fm), kDmRevLocalOnly, kDmHeadAll);
  if (archiveGiven) pipe = new DbPipeMapCheck(pipe, "REafile", ArgumentMap(archive), LHS);
  if (!q.LockAll(e)) return;

  // The array goes to rows before the first fetch, so it has an owner even when the fetch loop
  // ends in an error.
  DbArray* found = new DbArray(pipe->layout);
  rows.Adopt(found, "DmpSnap");
  DmrRev r;
  while (!e->Test() && pipe->Fetch(Rec(&r), e))
    if (r.REalazy) found->Put(CRec(&r), e);
}

DmpSnap::~DmpSnap() { delete pipe; }

void DmpSnap::FormatRow(const DmrRev& row, Error* e) {
  e->Set(MsgDm::PurgeSnapData) << row.REdfile << DmtFmtRev(&row.RErev) << row.REafile
                               << row.REarev;
}

DmrRev DmpSnap::Snapped(const DmrRev& row) {
  DmrRev own = row;
  own.REafile = row.REdfile;
  own.REarev.Clear();
  // The archive revision is formatted from the row's own change number.
  DmtFmtRcsRev(own.REarev, &row.REchange);
  own.REalazy = 0;
  return own;
}
