/*
 * Copies revisions onto other file names in two phases. The constructor reads the source
 * revisions, translates each file name through the relation, and sorts and classifies the rows,
 * collecting the changes they belong to. The caller then passes rows from Next to Duplicate, which
 * takes its own write locks and so checks the target again. ChangeRoot reads the change index that
 * Duplicate writes, so it has to run after the copies of a change are in place to take them into
 * account.
 */
#include "server/dm/proc/dmpdup.h"

#include <algorithm>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpopen.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

// The archive revision a revision of change owns.
bool OwnsArchive(const DmrRev& r, const StrPtr& file) {
  StrBuf own;
  DmtFmtRcsRev(own, &r.REchange);
  // Both the path and the number must match. A copy of //a/x under the name //b/x keeps //a/x as
  // its archive file, so the path test fails and the copy is lazy.
  return r.REafile == file && r.REarev == own;
}

// Calls f for each row of table from probe's key on while same(row) holds.
template <class Row, class Same, class F>
void ScanFrom(DbTable* table, const Row& probe, Same same, F f, Error* e) {
  DbCursor c(table);
  // Callers fill in only the leading key field, so the scan starts at that group's rows and ends
  // at the first row that same rejects. A read error also ends it, so callers test e afterwards.
  c.Pos(CRec(&probe));
  Row r;
  while (c.Scan(Rec(&r), e) && same(r)) f(r);
}

}  // namespace

DmpDup::DmpDup(DmFileMapper* src, DmFileMapper* tgt, int quiet, Error* e)
    : source(src), target(tgt), pipe(nullptr) {
  relation.reset(source->RelateMap(*target, 1, 0, e));
  if (!relation) return;

  DmContext* dm = source->Context();
  DbQuery q(dm->Tables(), source->Caller());
  pipe = DmPipeRevisions(&q, source, source, relation.get(), kDmRevLocalOnly, kDmHeadAll);
  DbTable* revs = q.GetDb(kDmtTabRev, 1);
  DbTable* locks = q.GetDb(kDmtTabLocks, 1);
  if (!q.LockAll(e)) return;

  DmrRev r;
  while (pipe->Fetch(Rec(&r), e)) {
    DmDupRow row;
    // A source file the relation does not map has no target name and is left out, also from
    // sourceCount.
    if (!relation->Translate(LHS, r.REdfile, row.d2file)) continue;
    row.source = r;
    rows.push_back(std::move(row));
  }
  if (e->Test()) return;
  // Counted before quiet drops any row, so EmptyResult can tell "nothing matched" from "everything
  // was there already".
  sourceCount = static_cast<int>(rows.size());
  // Groups the rows by target file with revisions ascending. Sources that map to the same target
  // revision keep the order in which they were fetched.
  std::stable_sort(rows.begin(), rows.end(), [](const DmDupRow& a, const DmDupRow& b) {
    int c = a.d2file.SCompare(b.d2file);
    return c ? c < 0 : a.source.RErev < b.source.RErev;
  });

  DmCommandEnv* env = target->Env();
  std::vector<DmDupRow> kept;
  kept.reserve(rows.size());
  for (DmDupRow& row : rows) {
    DmrRev existing;
    existing.REdfile = row.d2file;
    existing.RErev = row.source.RErev;
    // Looks for this exact revision number, not for the file: a target that has only #1 and #2
    // still lets #3 through.
    bool exists = revs->Get(Rec(&existing), e);
    if (e->Test()) return;
    bool opened = false;
    if (!exists) {
      // Keyed by file, then client: the file's first row tells whether
      // any client has it open.
      DmrLocks probe;
      probe.LOdfile = row.d2file;
      DbCursor c(locks);
      c.Pos(CRec(&probe));
      DmrLocks l;
      opened = c.Scan(Rec(&l), e) && !l.LOdfile.SCompare(row.d2file);
      if (e->Test()) return;
      if (opened) row.lock = l;
    }
    if (exists) {
      // Skips the change list below as well, so a change whose rows are all dropped here is not
      // returned by NextChange.
      if (quiet) continue;
      row.state = kDupExists;
    } else if (opened) {
      row.state = kDupOpened;
    } else {
      int type = env ? env->DepotTypeOf(row.d2file) : kDmDepotLocal;
      row.state = type == kDmDepotLocal || type == kDmDepotStream ? kDupWrite : kDupReadOnly;
      // A name no file may have refuses the whole command before anything
      // is written, as populate does.
      if (row.state == kDupWrite && env && !env->NewMappedFileFits(row.d2file, e)) return;
    }
    // Number, change, action and archive carry over from the source; only the depot file and the
    // lazy flag are set anew. This is done for rows that will not be written too, as FormatRow
    // reads target in every state.
    row.target = row.source;
    row.target.REdfile = row.d2file;
    row.target.REalazy = OwnsArchive(row.target, row.d2file) ? 0 : 1;

    DmDupChange c;
    // Read before the row is moved into kept.
    c.change = row.source.REchange;
    changes.push_back(c);
    kept.push_back(std::move(row));
  }
  rows.swap(kept);
  std::sort(changes.begin(), changes.end(),
            [](const DmDupChange& a, const DmDupChange& b) { return a.change < b.change; });
  // unique drops only neighbours that are equal, hence the sort before it: 12, 7, 12 becomes 7,
  // 12, 12 and then 7, 12.
  changes.erase(std::unique(changes.begin(), changes.end(),
                            [](const DmDupChange& a, const DmDupChange& b) {
                              return a.change == b.change;
                            }),
                changes.end());
}

// The pipe was given the relation by plain pointer. This body runs before the members are
// destroyed, so the pipe goes first.
DmpDup::~DmpDup() { delete pipe; }

DmDupRow* DmpDup::Next() { return cursor < rows.size() ? &rows[cursor++] : nullptr; }

DmDupChange* DmpDup::NextChange() {
  return changeCursor < changes.size() ? &changes[changeCursor++] : nullptr;
}

void DmpDup::FormatRow(const DmDupRow& row, Error* e) const {
  const DmrRev& t = row.target;
  switch (row.state) {
    case kDupWrite:
      e->Set(MsgDm::DupOK) << t.REdfile << DmtFmtRev(&t.RErev) << row.source.REdfile
                           << DmtFmtRev(&row.source.RErev);
      break;
    case kDupExists:
      e->Set(MsgDm::DupExists) << t.REdfile << DmtFmtRev(&t.RErev);
      break;
    case kDupOpened:
      e->Set(MsgDm::DupLocked) << t.REdfile << DmtFmtRev(&t.RErev)
                               << DmtFmtAction(row.lock.LOaction, 1) << row.lock.LOclient;
      break;
    default:
      e->Set(MsgDm::IntegIntoReadOnly) << t.REdfile << StrRef("duplicate");
      break;
  }
}

void DmpDup::EmptyResult(const StrPtr* arg, Error* e) {
  // Quiet rows dropped for existing targets still matched.
  if (sourceCount) return;
  DmtSetEmptyError(e, pipe, 0, MsgDm::ExFILE, arg, nullptr);
}

void DmpDup::Duplicate(DmDupRow& row, Error* e) {
  DmContext* dm = source->Context();
  DbQuery q(dm->Tables(), source->Caller());
  DbTable* revs = q.GetDb(kDmtTabRev, 2);
  DbTable* revhx = q.GetDb(kDmtTabRevhx, 2);
  DbTable* revdx = q.GetDb(kDmtTabRevdx, 2);
  DbTable* revcx = q.GetDb(kDmtTabRevcx, 2);
  DbTable* integed = q.GetDb(kDmtTabInteged, 2);
  DbTable* archmap = q.GetDb(kDmtTabArchmap, 2);
  // The returned table is not needed here; asking for it puts the traits table into this lock set
  // before PutTraits runs.
  q.GetDb(kDmtTabTraits, 2);
  if (!q.LockAll(e)) return;

  DmrRev& t = row.target;
  // Another command may have written the revision since the rows were
  // classified; it is never overwritten.
  DmrRev existing;
  existing.REdfile = t.REdfile;
  existing.RErev = t.RErev;
  if (revs->Get(Rec(&existing), e)) {
    row.state = kDupExists;
    return;
  }
  if (e->Test()) return;

  // Stays 0 when the target file has no revision yet, so the first one copied always becomes the
  // head.
  int head = 0;
  {
    DmrRev r;
    if (DmpHeadRevision(revs, t.REdfile, r, e)) head = r.RErev;
    if (e->Test()) return;
  }

  // Takes the address of the attribute lot, so it comes before any table stores t.
  dm->PutTraits(&t.REtraitlot, DmContext::TraitsShare, e);
  if (e->Test()) return;

  if (t.REalazy) {
    DmrArchmap line;
    line.AMafile = t.REafile;
    line.AMdfile = t.REdfile;
    archmap->Put(CRec(&line), e);
    if (e->Test()) return;
  }

  // The head tables describe the highest revision only. With head 5, copying #3 leaves them alone;
  // with head 2, #3 becomes the new head.
  if (head <= t.RErev) {
    // A file's head belongs in one of the two tables, revdx for a deleting action and revhx
    // otherwise, so it is removed from the one before it is put in the other.
    if (DmtIsDeleting(t.REaction)) {
      revhx->Del(CRec(&t), e);
      if (!e->Test()) revdx->Put(CRec(&t), e);
    } else {
      revdx->Del(CRec(&t), e);
      if (!e->Test()) revhx->Put(CRec(&t), e);
    }
    if (e->Test()) return;
  }

  revs->Put(CRec(&t), e);
  if (e->Test()) return;
  DmrRevCx cx;
  cx.SetFromFileRev(DmtFileRevOf(t));
  revcx->Put(CRec(&cx), e);
  if (e->Test()) return;

  // The source's records into its revision, copied onto the target; each
  // mirror on the other file gains one that names the target.
  std::vector<DmrInteged> found;
  // The rows are gathered before any is written, so the scan does not run over a table that is
  // changing beneath it. Records into other revisions of the source wait for the rows of those
  // revisions.
  DmrInteged probe;
  probe.INtfile = row.source.REdfile;
  ScanFrom(
      integed, probe, [&](const DmrInteged& in) { return !in.INtfile.SCompare(probe.INtfile); },
      [&](const DmrInteged& in) {
        if (in.INetrev == row.source.RErev) found.push_back(in);
      },
      e);
  if (e->Test()) return;
  for (const DmrInteged& in : found) {
    // If //a/x was branched from //c/x and is copied to //b/x, this adds the record of //b/x from
    // //c/x. The mirror on //c/x that names //a/x is then read and stored again with //b/x in its
    // place.
    DmrInteged copy = in;
    copy.INtfile = t.REdfile;
    integed->Put(CRec(&copy), e);
    if (e->Test()) return;
    DmrInteged mirror;
    mirror.SetReverse(in);
    if (!integed->Get(Rec(&mirror), e)) {
      if (e->Test()) return;
      // A record without a mirror is no error; its copy stands alone.
      continue;
    }
    mirror.INffile = t.REdfile;
    integed->Put(CRec(&mirror), e);
    if (e->Test()) return;
  }
}

// Sets change.root from all files indexed under the change, not just the copies, and stores
// nothing itself. The mapper only supplies the context and the caller for the query. Two files in
// one directory give a root ending in "*", files in different directories one ending in "...".
void DmpDup::ChangeRoot(DmDupChange& change, DmFileMapper* src, Error* e) {
  DmContext* dm = src->Context();
  DbQuery q(dm->Tables(), src->Caller());
  DbTable* revcx = q.GetDb(kDmtTabRevcx, 1);
  if (!q.LockAll(e)) return;
  DmrRevCx probe;
  probe.RXchange = change.change;
  StrBuf common;
  int multipleDirs = 0;
  ScanFrom(
      revcx, probe, [&](const DmrRevCx& x) { return x.RXchange == probe.RXchange; },
      [&](const DmrRevCx& x) { StrOps::CommonPath(common, multipleDirs, x.RXdfile); }, e);
  if (e->Test()) return;
  common << (multipleDirs ? "..." : "*");
  change.root = common;
}
