#include "server/dm/proc/dmpfiles.h"

#include <memory>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

long long Blocks(long long size, long long blockSize) {
  return blockSize > 0 ? (size + blockSize - 1) / blockSize : 0;
}

}  // namespace

DmpFiles::DmpFiles(DmFileMapper* fm, const DmpFilesSwitches& s, Error* e)
    : pipe(nullptr), fileCount(0), totalSize(0), blockCount(0) {
  DmContext* dm = fm->Context();
  DbQuery q(dm->Tables(), fm->Caller());
  MapTable* argMap = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();

  if (s.shelved || s.archived) {
    pipe = new DbPipeDb(&q, s.shelved ? kDmtTabRevsh : kDmtTabRevbx);
    pipe = new DbPipeMapScan(pipe, "REdfile", argMap, LHS);
    pipe = new DbPipeMapCheck(pipe, "REdfile", argMap, LHS);
    pipe = new DbPipeMapCheck(pipe, "REdfile", fm->AccessMap(), LHS);
  } else {
    int head = s.all ? kDmHeadAll : (s.summary || s.existingOnly) ? kDmHeadExisting
                                                                  : kDmHeadWithDeleted;
    pipe = DmPipeRevisions(&q, fm, fm, argMap, 0, head);
  }
  if (!pipe || !q.LockAll(e)) return;

  DbArray* out = new DbArray(DmtTableList()[kDmtTabRev].schema);
  rows.Adopt(out, "DmpFiles");
  DmrRev row;
  while (!e->Test() && pipe->Fetch(Rec(&row), e)) {
    if ((s.sizes || s.existingOnly) && DmtIsDeleting(row.REaction)) continue;
    if (s.max && fileCount >= s.max) break;
    if (s.summary) {
      if (s.noLazy && row.REalazy) continue;
      if (row.REsize != -1) {
        totalSize += row.REsize;
        blockCount += Blocks(row.REsize, s.blockSize);
      }
    } else {
      if (!out->Put(Rec(&row), e)) break;
    }
    ++fileCount;
  }
}

DmpFiles::~DmpFiles() { delete pipe; }

void DmpFiles::EmptyResult(const StrPtr* arg, Error* e) {
  if (rows.Count()) return;
  DmtSetEmptyError(e, pipe, 0, MsgDm::ExFILE, arg, nullptr);
}

void DmpFiles::FormatRow(const DmrRev& row, int actionLevel, Error* e) {
  e->Set(MsgDm::FilesData) << row.REdfile << DmtFmtRev(&row.RErev)
                           << DmtFmtAction(row.REaction, actionLevel)
                           << DmtFmtChangeLower(&row.REchange) << DmtFmtFileType(&row.REtype, 0);
}
