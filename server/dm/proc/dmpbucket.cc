/*
 * Sorts the revisions of an argument by whether they can move to or from an archive depot, then
 * rewrites the database rows of those that can. CheckArchiveDepot builds the map from depot files
 * to archive names; the constructor joins the mapped revisions with the bucket table and keeps one
 * row with a state for each, which Next and the message methods read. Write takes fresh locks for
 * every batch and tests each row again, since the tables may have changed after the
 * classification. When it ends, rows that were due but not written have lost their state, so a new
 * walk with Next shows what was really done.
 */
#include "server/dm/proc/dmpbucket.h"

#include <string.h>

#include <memory>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipejoin.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbvtype.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipelazy.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

// Only the presence of a trait with this name is tested, whatever its value; it keeps a revision
// from being archived.
const char kBucketTrait[] = "archiveBucket";

// Indexed by state, so the order must follow the state constants; StateName takes DmpBucketDeleted
// as the last valid index.
const char* const kStateNames[] = {"none", "archived", "restored", "head",    "type",
                                   "lazy", "branched", "bucketed", "delete"};

// States without a case here, a deleted revision among them, give null, and SkipMessage then
// leaves e untouched.
const ErrorId* SkipMessageOf(int state) {
  switch (state) {
    case DmpBucketHead: return &MsgDm::BucketSkipHead;
    case DmpBucketDeltas: return &MsgDm::BucketSkipType;
    case DmpBucketLazy: return &MsgDm::BucketSkipLazy;
    case DmpBucketShared: return &MsgDm::BucketSkipBranched;
    case DmpBucketTraitSet: return &MsgDm::BucketSkipBucketed;
    default: return nullptr;
  }
}

// Whether another revision than rev itself uses rev's archive revision.
// A shelved revision may have rev's file and number: its change tells it.
bool Shared(DmPipeLazy* lazy, const DmrRev& rev, Error* e) {
  lazy->Position(CRec(&rev));
  DmrRev other;
  while (lazy->Fetch(Rec(&other), e)) {
    if (other.REdfile != rev.REdfile || other.RErev != rev.RErev ||
        other.REchange != rev.REchange)
      return true;
    other = DmrRev();
  }
  return false;
}

// The revision as stored still is the one that was classified.
bool Unchanged(DbTable* revT, const DmrRev& rev, Error* e) {
  // A missing row and a failed read both give false, so the caller has to test e before it takes
  // false to mean that the revision changed.
  DmrRev now;
  now.REdfile = rev.REdfile;
  now.RErev = rev.RErev;
  if (!revT->Get(Rec(&now), e)) return false;
  return now.REaction == rev.REaction && now.REalazy == rev.REalazy &&
         now.REatype == rev.REatype && now.REafile == rev.REafile && now.REarev == rev.REarev &&
         !memcmp(now.REdigest, rev.REdigest, kDmtDigestSize);
}

// Whether the head index holds rev as the file's head.
bool HeadIn(DbTable* index, const DmrRev& rev, Error* e) {
  // The lookup gives only the file, and the revision is compared afterwards: where the index holds
  // revision 5, the answer for revision 4 is false.
  DmrRev h;
  h.REdfile = rev.REdfile;
  return index->Get(Rec(&h), e) && h.RErev == rev.RErev;
}

bool HasBucket(DbTable* revbx, const DmrRev& bucket, Error* e) {
  DmrRev b;
  b.REdfile = bucket.REdfile;
  b.RErev = bucket.RErev;
  return revbx->Get(Rec(&b), e);
}

}  // namespace

// Null comes with the reason in e; otherwise the map is new and passes to the caller.
MapTable* CheckArchiveDepot(DmContext* dm, const StrPtr& depot, Error* e) {
  std::unique_ptr<DbArray> depots(dm->GetAllDepots(e));
  if (e->Test()) return nullptr;
  MapTable files, archive;
  for (int i = 0; depots && i < depots->Count(); ++i) {
    const DmrDepot* d = reinterpret_cast<const DmrDepot*>(depots->Get(i));
    StrBuf whole;
    DmtMakeDepotWildPath(whole, d->DPname);
    if (d->DPtype == kDmDepotLocal || d->DPtype == kDmDepotStream)
      files.Insert(whole, whole);
    else if (d->DPtype == kDmDepotArchive && d->DPname == depot)
      archive.Insert(StrRef("//..."), whole);
  }
  // A depot that does not exist and one of another type both end here, as only an archive depot of
  // this name adds a line.
  if (!archive.Count()) {
    e->Set(MsgDm::NotBucket) << depot;
    return nullptr;
  }
  MapTable* joined = files.Join2(RHS, &archive, LHS);
  // An empty join fails only if it carries a reason; without one the empty map is returned.
  if (!joined->Count() && joined->emptyReason) {
    e->Set(*joined->emptyReason);
    delete joined;
    return nullptr;
  }
  return joined;
}

DmpBucket::DmpBucket(DmFileMapper* fm, const StrPtr&, MapTable* archiveMap, int mode,
                     int allowDeltas, int archiveHeads, Error* e)
    : fm(fm),
      dm(fm->Context()),
      mode(mode),
      pipe(nullptr),
      rows(nullptr),
      cursor(0),
      archivable(0),
      restorable(0),
      headRev(0) {
  DbQuery q(dm->Tables(), fm->Caller());
  // Built first: it reads the archive map under a lock set of its own.
  std::unique_ptr<DmPipeLazy> lazy(new DmPipeLazy(&q, dm, e));
  // Leaving before rows is set is allowed: Next, Write and CheckResult all test it for null.
  if (e->Test()) return;
  DbTable* revhx = q.GetDb(kDmtTabRevhx, 1);
  DbTable* revdx = q.GetDb(kDmtTabRevdx, 1);
  DbTable* traits = q.GetDb(kDmtTabTraits, 1);
  MapTable* argMap = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
  DbPipe* revs = DmPipeRevisions(&q, fm, fm, argMap, kDmRevNoRemote | kDmRevLocalOnly, kDmHeadAll);
  if (!revs) return;
  // Adds the archive name as BUdfile, which the join then looks up in the bucket table together
  // with the same revision number.
  revs = new DbPipeMapTrans(revs, "REdfile", archiveMap, LHS, "BUdfile");
  DbPipeJoin* join = new DbPipeJoin(revs, new DbPipeDb(&q, kDmtTabRevbx),
                                    "BUdfile/REdfile,RErev/RErev", DbPipeJoin::Probe_);
  pipe = join;
  // Next casts a stored record to DmpBucketRow, so the layout has to match that struct: the join's
  // fields first, then head and state.
  layout.CopyFields(*join->layout);
  layout.AddField("BUhead", DbvTypeInt::Instance());
  layout.AddField("BUstate", DbvTypeInt::Instance());
  rows = new DbArray(&layout);
  layout.CheckSize(static_cast<int>(sizeof(DmpBucketRow)), "DmpBucket");
  if (!q.LockAll(e)) return;

  // The join reads its second input into the row it returns: each row is
  // changed only in a copy.
  DmpBucketRow in, row;
  while (join->Fetch(Rec(&in), e)) {
    row = in;
    const DmrRev& rev = row.revision;
    row.head = 0;
    // 3 means that both inputs gave a row, so the revision already has its bucket row.
    if (join->LastWhich() == 3) {
      row.state = DmpBucketInBucket;
      ++restorable;
      row.head = IsHead(revhx, revdx, rev.REdfile, rev.RErev, e);
    } else {
      // This is the bucket row that archiving will put: the revision under its archive name, which
      // also becomes its archive file. It keeps the action from before archiving, and Restore
      // takes the action back from there.
      row.bucket = row.revision;
      row.bucket.REdfile = row.BUdfile;
      row.bucket.REafile = row.BUdfile;
      // Later tests override earlier ones: a lazy revision that is also a delete ends as deleted,
      // and the delta state beats both.
      row.state = rev.REalazy ? DmpBucketLazy : DmpBucketNone;
      if (DmtIsDeleting(rev.REaction)) row.state = DmpBucketDeleted;
      if (!allowDeltas && (rev.REtype & kFtStorageMask) == kFtStorageDelta)
        row.state = DmpBucketDeltas;
      // Head, share and trait lookups are made only for revisions not ruled out above. Here too
      // the last match wins: a shared head that carries the trait is reported for the trait.
      if (row.state == DmpBucketNone) {
        row.state = DmpBucketArchivable;
        row.head = IsHead(revhx, revdx, rev.REdfile, rev.RErev, e);
        if (row.head && !archiveHeads) row.state = DmpBucketHead;
        if (Shared(lazy.get(), rev, e)) row.state = DmpBucketShared;
        if (rev.REtraitlot) {
          DmrTraits t;
          t.TTtraitlot = rev.REtraitlot;
          t.TTname = kBucketTrait;
          if (traits->Get(Rec(&t), e)) row.state = DmpBucketTraitSet;
        }
        if (row.state == DmpBucketArchivable) ++archivable;
      }
    }
    if (e->Test() || !rows->Put(CRec(&row), e)) break;
  }
}

DmpBucket::~DmpBucket() {
  delete rows;
  delete pipe;
}

int DmpBucket::IsHead(DbTable* revhx, DbTable* revdx, const StrPtr& file, int rev, Error* e) {
  // The head of the last file asked for is kept, so a run of revisions of one file costs one
  // search of the indexes.
  if (file != headFile) {
    headFile.Set(file);
    headRev = 0;
    DmrRev h;
    h.REdfile = file;
    if (revhx->Get(Rec(&h), e)) {
      headRev = h.RErev;
    } else if (!e->Test()) {
      // A head missing from revhx is sought in revdx, which is where Write moves a head when it
      // archives it.
      h = DmrRev();
      h.REdfile = file;
      if (revdx->Get(Rec(&h), e)) headRev = h.RErev;
    }
  }
  // A headRev of 0 means that neither index knows the file, and then no revision counts as head.
  return headRev && rev == headRev;
}

DmpBucketRow* DmpBucket::Next() {
  // After the call cursor is one past the returned row; Write relies on this when it records
  // cursor - 1.
  if (!rows || cursor >= rows->Count()) return nullptr;
  return reinterpret_cast<DmpBucketRow*>(rows->Get(cursor++));
}

const char* DmpBucket::StateName(int state) {
  return state >= 0 && state <= DmpBucketDeleted ? kStateNames[state] : kStateNames[0];
}

void DmpBucket::ArchivingMessage(const DmpBucketRow& row, Error* e) {
  e->Set(MsgDm::BucketAdd) << row.revision.REdfile << DmtFmtRev(&row.revision.RErev)
                           << row.BUdfile;
}

void DmpBucket::RestoringMessage(const DmpBucketRow& row, Error* e) {
  e->Set(MsgDm::BucketRestore) << row.revision.REdfile << DmtFmtRev(&row.revision.RErev)
                               << row.BUdfile;
}

void DmpBucket::PurgedMessage(const DmpBucketRow& row, Error* e) {
  e->Set(MsgDm::BucketPurge) << row.bucket.REdfile << DmtFmtRev(&row.bucket.RErev);
}

void DmpBucket::SkipMessage(const DmpBucketRow& row, Error* e) {
  const ErrorId* id = SkipMessageOf(row.state);
  if (!id) return;
  e->Set(*id) << row.revision.REdfile << DmtFmtRev(&row.revision.RErev);
}

void DmpBucket::CheckResult(const StrPtr* arg, Error* e) {
  if (!rows || !rows->Count()) {
    DmtSetEmptyError(e, pipe, 0, MsgDm::ExFILE, arg, nullptr);
    return;
  }
  // Rows exist but none suits the mode. Purge shares the counter with restore because both work on
  // revisions that are in the bucket.
  if (mode == DmpBucketArchiveMode && !archivable)
    e->Set(MsgDm::BucketNoFilesToArchive) << (arg ? *arg : StrRef::Null());
  else if (mode == DmpBucketRestoreMode && !restorable)
    e->Set(MsgDm::BucketNoFilesToRestore) << (arg ? *arg : StrRef::Null());
  else if (mode == DmpBucketPurgeMode && !restorable)
    e->Set(MsgDm::BucketNoFilesToPurge) << (arg ? *arg : StrRef::Null());
}

void DmpBucket::Archive(int batch, Error* e) { Write(DmpBucketArchiveMode, batch, e); }
void DmpBucket::Restore(int batch, Error* e) { Write(DmpBucketRestoreMode, batch, e); }
void DmpBucket::Purge(int batch, Error* e) { Write(DmpBucketPurgeMode, batch, e); }

void DmpBucket::Write(int op, int batch, Error* e) {
  if (!rows) return;
  const int wanted = op == DmpBucketArchiveMode ? DmpBucketArchivable : DmpBucketInBucket;
  // With a batch of 0 the inner loop would never take a row and the outer one would never end.
  if (batch < 1) batch = 1;
  std::vector<char> written(static_cast<size_t>(rows->Count()), 0);
  std::vector<int> done;
  cursor = 0;
  // r carries over between batches: when one is full, the inner loop has already stepped to the
  // next row, which the following batch looks at first.
  DmpBucketRow* r = Next();
  while (r && !e->Test()) {
    done.clear();
    {
      DbQuery q(dm->Tables());
      // The share test again, under the locks that write: a lazy copy
      // made since the classification keeps the archive where it is.
      std::unique_ptr<DmPipeLazy> lazy;
      if (op == DmpBucketArchiveMode) {
        lazy.reset(new DmPipeLazy(&q, dm, e));
        if (e->Test()) break;
      }
      DbTable* revT = q.GetDb(kDmtTabRev, 2);
      DbTable* revdx = q.GetDb(kDmtTabRevdx, 2);
      DbTable* revhx = q.GetDb(kDmtTabRevhx, 2);
      DbTable* revbx = q.GetDb(kDmtTabRevbx, 2);
      // This break leaves the outer loop, not just the block; rows of earlier batches are already
      // marked as written.
      if (!q.LockAll(e)) break;
      for (; r && static_cast<int>(done.size()) < batch; r = Next()) {
        if (r->state != wanted) continue;
        const bool same = Unchanged(revT, r->revision, e);
        if (e->Test()) break;
        // A revision changed since the classification is passed over without an error, and its
        // state is reset at the end.
        if (!same) continue;
        const bool bucketed = HasBucket(revbx, r->bucket, e);
        if (e->Test()) break;
        // Archiving needs the bucket row to be absent and the archive unshared; restoring and
        // purging need the bucket row to exist.
        if (op == DmpBucketArchiveMode ? bucketed || Shared(lazy.get(), r->revision, e)
                                       : !bucketed)
          continue;
        if (e->Test()) break;
        DmrRev rev = r->revision;
        switch (op) {
          case DmpBucketArchiveMode:
            rev.REaction = DmtActArchive;
            // The bucket row is put before the revision becomes archived, and the other two
            // operations delete it last. A failure between the steps thus comes while the bucket
            // row is still there to hold the former action.
            revbx->Put(CRec(&r->bucket), e);
            if (!e->Test()) revT->Put(CRec(&rev), e);
            // Only a revision that is the head in revhx moves to revdx; archiving an older one
            // leaves both indexes alone.
            if (!e->Test() && HeadIn(revhx, rev, e)) {
              revhx->Del(CRec(&rev), e);
              if (!e->Test()) revdx->Put(CRec(&rev), e);
            }
            break;
          case DmpBucketRestoreMode:
            // The action from before archiving comes back: an edit that became an archive is an
            // edit again.
            rev.REaction = r->bucket.REaction;
            revT->Put(CRec(&rev), e);
            if (!e->Test() && HeadIn(revdx, rev, e)) {
              revdx->Del(CRec(&rev), e);
              if (!e->Test()) revhx->Put(CRec(&rev), e);
            }
            if (!e->Test()) revbx->Del(CRec(&r->bucket), e);
            break;
          default:
            rev.REaction = DmtActPurge;
            revT->Put(CRec(&rev), e);
            // A purged head stays in revdx, and its row is put again so that the index shows the
            // purge action too.
            if (!e->Test() && HeadIn(revdx, rev, e)) revdx->Put(CRec(&rev), e);
            if (!e->Test()) revbx->Del(CRec(&r->bucket), e);
            break;
        }
        if (e->Test()) break;
        done.push_back(cursor - 1);
      }
    }
    // The rows of a batch count as written once the journal holds them.
    if (!e->Test()) dm->Flush(e);
    if (e->Test()) break;
    for (int i : done) written[static_cast<size_t>(i)] = 1;
  }
  // Wanted rows that were skipped, failed or never reached go back to none. With five wanted rows,
  // a batch of 2 and an error in the second batch, two keep their state and three lose it.
  for (int i = 0; i < rows->Count(); ++i) {
    DmpBucketRow* row = reinterpret_cast<DmpBucketRow*>(rows->Get(i));
    if (row->state == wanted && !written[static_cast<size_t>(i)]) row->state = DmpBucketNone;
  }
  // Rewound so that the caller can walk the rows with Next again and see the final states.
  cursor = 0;
}
