/*
 * Runs one argument through a pipe of table sources and filters and turns the revisions that come
 * out into spilled rows or, for a summary, running totals. The constructor works in a fixed order:
 * it builds the sources, locks, then fetches until the pipe ends, the limit is reached or an error
 * is set. The query dies with the constructor, but the pipe is kept, because EmptyResult hands it
 * on when no rows were stored. The formatting methods only put a message on the caller's Error.
 */
#include "server/dm/proc/dmpfiles.h"

#include <memory>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbpipemerge.h"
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

// Add, branch, import and move/add: the revision starts its own life.
bool NewFileAction(int action) {
  return action == DmtActAdd || action == DmtActBranch || action == DmtActImport ||
         action == DmtActMoveAdd;
}

}  // namespace

DmpFiles::DmpFiles(DmFileMapper* fm, const DmpFilesSwitches& s, Error* e)
    : pipe(nullptr),
      rows(kDmtTabRev, "files.spill"),
      fileCount(0),
      totalSize(0),
      blockCount(0) {
  DmContext* dm = fm->Context();
  DbQuery q(dm->Tables(), fm->Caller());
  MapTable* argMap = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();

  // The rows of a table of revisions kept apart from db.rev under the
  // argument and the caller's access.
  auto apart = [&](int table) -> DbPipe* {
    DbPipe* p = new DbPipeDb(&q, table);
    p = new DbPipeMapScan(p, "REdfile", argMap, LHS);
    p = new DbPipeMapCheck(p, "REdfile", argMap, LHS);
    return new DbPipeMapCheck(p, "REdfile", fm->AccessMap(), LHS);
  };
  if (s.shelved) {
    pipe = apart(kDmtTabRevsh);
  } else {
    // With all, deleted revisions come through even for a summary, and sizes alone still reads
    // deleted heads, so the loop below tests the action again.
    int head = s.all ? kDmHeadAll : (s.summary || s.existingOnly) ? kDmHeadExisting
                                                                  : kDmHeadWithDeleted;
    pipe = DmPipeRevisions(&q, fm, fm, argMap, 0, head);
    // The archive depots' revisions join the listing in file order; their
    // paths are an archive depot's, so no file is on both sides.
    if (pipe && s.archived) pipe = new DbPipeMerge(pipe, apart(kDmtTabRevbx), "REdfile", 1);
  }
  // A shelved keyword revision carries the change and date of the
  // submitted revision it was opened from.
  std::unique_ptr<DbPipe> revProbe;
  // Built before LockAll, like the main pipe, so that its db.rev is among the tables locked.
  const int printShelved = s.print && fm->Limits().HasShelve();
  if (printShelved) {
    DbPipe* revs = new DbPipeDb(&q, kDmtTabRev);
    revProbe.reset(new DbPipeProbe(revs->layout, revs, "REdfile,RErev"));
  }
  if (!pipe || !q.LockAll(e)) return;

  DmrRev row;
  while (!e->Test() && pipe->Fetch(Rec(&row), e)) {
    if ((s.sizes || s.existingOnly) && DmtIsDeleting(row.REaction)) continue;
    // Deleted revisions dropped above do not use up the limit; with max 2, the third surviving row
    // ends the loop.
    if (s.max && fileCount >= s.max) break;
    if (s.summary) {
      // Leaves the copy out of fileCount as well as the sizes.
      if (s.noLazy && row.REalazy) continue;
      // An unknown size, -1, would take a byte off the total; the file is still counted.
      if (row.REsize != -1) {
        totalSize += row.REsize;
        blockCount += Blocks(row.REsize, s.blockSize);
      }
    } else {
      if (printShelved && !NewFileAction(row.REaction) && (row.REtype & kFtKeywordMask)) {
        revProbe->Probe(CRec(&row));
        DmrRev submitted;
        // Without a match the shelved row keeps its own change and date.
        if (revProbe->Fetch(Rec(&submitted), e)) {
          row.REchange = submitted.REchange;
          row.REdate = submitted.REdate;
        }
        if (e->Test()) break;
      }
      rows.Put(row);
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

void DmpFiles::SizeMessage(const DmrRev& row, long long blockSize, Error* e) {
  e->Set(MsgDm::FilesDiskUsage) << row.REdfile << DmtFmtRev(&row.RErev);
  if (row.REsize == -1) {
    *e << "<n/a>" << "";
    return;
  }
  StrBuf size, blocks;
  size << row.REsize;
  if (blockSize > 0) blocks << Blocks(row.REsize, blockSize);
  *e << size << blocks;
}

// Blocks were rounded up file by file, not from the total: two 1-byte files at a block size of
// 1024 show 2 bytes and 2 blocks.
void DmpFiles::SummaryMessage(const StrPtr& arg, int withBlocks, Error* e) const {
  StrBuf files, size, blocks;
  files << fileCount;
  size << totalSize;
  if (withBlocks) blocks << blockCount;
  e->Set(MsgDm::FilesSummary) << arg << files << size << blocks;
}
