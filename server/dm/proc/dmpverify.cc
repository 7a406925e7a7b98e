/*
 * Collects one batch of revisions into memory and formats them as verify results. The constructor
 * does all the reading: it builds the pipe, locks the tables, positions at the resume point if
 * there is one, then filters rows into an array that Next hands out. The pipe is kept afterwards
 * because EmptyResult takes the reason for an empty result from it.
 */
#include "server/dm/proc/dmpverify.h"

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipesort.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/msgdm.h"

DmpVerify::DmpVerify(DmFileMapper* fm, int mode, int onePerArchive, int maxRevs, int batch,
                     const DmrRev* start, DmrRev* resume, Error* e)
    : pipe(nullptr), more(0) {
  DbQuery q(fm->Context()->Tables(), fm->Caller());
  MapTable* map = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
  pipe = DmPipeRevisions(&q, fm, fm, map, kDmRevNoRemote, kDmHeadAll);
  if (onePerArchive) {
    // The sort brings revisions of one archive revision next to each other, so that the uniq stage
    // can drop the repeats.
    pipe = new DbPipeSort(pipe, "REafile,REarev");
    pipe = new DbPipeUniq(pipe, "REafile,REarev");
  }
  DbArray* found = new DbArray(pipe->layout);
  rows.Adopt(found, "DmpVerify");
  if (!q.LockAll(e)) return;
  if (start) pipe->Position(CRec(start));

  DmrRev r;
  while (!e->Test()) {
    more = pipe->Fetch(Rec(&r), e);
    if (!more) break;
    if (maxRevs && found->Count() >= maxRevs) {
      more = 0;
      break;
    }
    // The row just fetched is not stored but becomes the resume point. With a batch of 2, A and B
    // are kept and C is handed to the next batch. This comes before the mode filters, so C may be
    // a row they would skip.
    if (batch && found->Count() >= batch) break;
    if (mode != kDmpVerifyAll && DmtIsDeleting(r.REaction)) continue;
    if (mode == kDmpVerifyMissing && DmtDigestIsSet(r.REdigest) && r.REsize != -1) continue;
    found->Put(CRec(&r), e);
  }
  if (e->Test()) more = 0;
  if (more && resume) *resume = r;
}

DmpVerify::~DmpVerify() { delete pipe; }

void DmpVerify::FormatRow(const DmrRev& row, const StrPtr* status, int level, Error* e) {
  DmtFmtDigest(row.REdigest, digest);
  // A damaged revision fails, so that the command's exit status shows it.
  const bool damaged = status && status->Length();
  e->Set(damaged ? MsgDm::VerifyDamaged : MsgDm::VerifyData)
      << row.REdfile << DmtFmtRev(&row.RErev) << DmtFmtAction(row.REaction, level)
      << DmtFmtChangeLower(&row.REchange) << DmtFmtFileType(&row.REtype, 0) << digest
      << (status ? *status : StrRef::Null());
}

void DmpVerify::EmptyResult(const StrPtr* arg, Error* e) {
  if (rows.Count()) return;
  DmtSetEmptyError(e, pipe, 0, MsgDm::ExDIGESTED, arg, nullptr);
}
