/*
 * The constructor settles, in stages, whether changes flow between a stream and its parent: it
 * loads the stream, checks access and options, hashes the view, and tries the status bits cached
 * in the record. Each stage may return early, leaving the public fields as the answer so far. When
 * the cache can't answer and a query is allowed, Query runs an integration chain until one row
 * proves that something is outstanding. WriteCache then folds that result into the record, and
 * does nothing unless Query ran.
 */
#include "server/dm/proc/dmpstreaminteg.h"

#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmstreams.h"
#include "server/dm/dmtables.h"
#include "server/dm/proc/integ/dminteg.h"
#include "server/dm/proc/integ/dmintegpipe3.h"
#include "server/dm/proc/integ/dmintegsource.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

constexpr int kMainline = 0;
constexpr int kRelease = 1;
constexpr int kDevelopment = 2;
constexpr int kVirtual = 3;
// Bits of the domain's options: a direction counts as configured when its bit is set.
constexpr unsigned kToParent = 4;
constexpr unsigned kFromParent = 8;

// Copy is expected toward the parent from a development stream and from
// the parent into a release stream; merge everywhere else.
int CopyExpected(int type, int toParent) {
  return toParent ? type == kDevelopment : type == kRelease;
}

}  // namespace

DmpStreamInteg::DmpStreamInteg(DmFileMapper* source, DmFileMapper* target, DmFileMapper* extra,
                               const StrPtr& stream, const StrPtr* parent, int toParentFlag,
                               int fromParent, int cacheOnly, int reportOnly, int reverseCheck,
                               Error* e)
    : toParent(toParentFlag) {
  (void)fromParent;
  dm = source->Context();
  if (!dm->GetStream(stream, record, 2, e)) return;
  DmrDomain domain;
  if (!dm->GetDomain('s', stream, domain, 1, e)) return;
  // A mainline ends here in each case, with notConfigured still 1. The error is set only when the
  // caller neither asked for a report nor named a parent.
  if (record.STtype == kMainline) {
    if (!reportOnly && !parent) e->Set(MsgDm::StreamIsMainline) << stream;
    return;
  }
  if (MapTable* access = source->AccessMap()) {
    for (const StrPtr* path : {static_cast<const StrPtr*>(&record.STstream),
                               static_cast<const StrPtr*>(parent ? parent : &record.STparent)}) {
      // Access is tested on the whole tree, so //depot/main is checked as //depot/main/... for the
      // stream and again for the parent in use.
      StrBuf all(*path);
      all << "/...";
      if (!access->JoinCheck(LHS, all)) {
        e->Set(MsgDm::ExPROTECT2) << all;
        return;
      }
    }
  }
  parentPath = record.STparent;
  // Naming the parent already on record is no override, so the cached answer stays usable in that
  // case.
  if (parent && parent->SCompare(record.STparent)) {
    parentPath = *parent;
    parentOverridden = 1;
  }
  hasParentBase = dm->GetNonVirtualStream(parentPath, parentBase, e);
  if (e->Test()) return;
  isVirtual = record.STtype == kVirtual;
  if (isVirtual && reportOnly) {
    e->Set(MsgDm::StreamIsVirtual) << stream;
    return;
  }
  const unsigned options = static_cast<unsigned>(domain.DOoptions);
  notConfigured = toParent ? !(options & kToParent) : !(options & kFromParent);
  // A virtual stream or an overridden parent goes on to the query even when its direction is not
  // configured; notConfigured still tells the caller so.
  if (notConfigured && !isVirtual && !parentOverridden) return;
  copyDirection = CopyExpected(record.STtype, toParent);

  // The stream's own view, for the hash that keys the cache.
  {
    unsigned hash = 1;
    MapTable* view = nullptr;
    std::unique_ptr<MapTable> map(source->IntegMap(*target, nullptr, &record.STstream, &parentPath,
                                                   toParent, !toParent, 0, 0, 0, &hash, e, &view));
    delete view;
    if (e->Test()) return;
    viewHash = hash;
  }

  if (!parentOverridden && !isVirtual) {
    const int parentChange = hasParentBase ? parentBase.STchange : 0;
    int& status = record.STstatus;
    // With the view unchanged, a pair of bits holds while the parent's change is the one stored
    // beside it. With STcopychg 100 and the parent now at 120, both copy bits are dropped. A
    // release stream merges toward its parent, so there a merge "none" outlives a change of the
    // parent and only "outstanding" is dropped.
    if (static_cast<unsigned>(record.SThash) == viewHash) {
      if (record.STcopychg != parentChange) status &= ~(kStreamCopyOutstanding | kStreamCopyNone);
      if (record.STmergechg != parentChange) {
        if (!CopyExpected(record.STtype, 0))
          status &= ~(kStreamMergeOutstanding | kStreamMergeNone);
        else if (status & kStreamMergeOutstanding)
          status &= ~(kStreamMergeOutstanding | kStreamMergeNone);
      }
    } else {
      // Another view makes the high-water change and the four bits meaningless, since they were
      // computed for different files.
      record.SThighchg = 0;
      status &= ~(kStreamCopyOutstanding | kStreamCopyNone | kStreamMergeOutstanding |
                  kStreamMergeNone);
    }
    const int none = copyDirection ? kStreamCopyNone : kStreamMergeNone;
    const int some = copyDirection ? kStreamCopyOutstanding : kStreamMergeOutstanding;
    if (status & none) nothingOutstanding = 1;
    if (status & some) outstanding = 1;
    if (nothingOutstanding || outstanding) return;
    if (!copyDirection) {
      // The counter is read before the query takes its locks. If it reads 500 and change 501
      // arrives before the locks, WriteCache records 500 at most, and a later merge starting there
      // still sees 501.
      counter = dm->GetCounterInt(StrRef("change"), 0, e);
      if (e->Test()) return;
      if (record.SThighchg && !cacheOnly) {
        highChange = record.SThighchg;
        if (extra) {
          StrBuf limit;
          limit << "@>=" << record.SThighchg;
          extra->SetArg(&limit, kDmArgPlain, e);
          if (e->Test()) return;
        }
      }
    }
  }
  if (cacheOnly) return;
  Query(extra && highChange ? extra : source, target, toParent, reverseCheck, e);
}

void DmpStreamInteg::Query(DmFileMapper* source, DmFileMapper* target, int toParentFlag,
                           int reverseCheck, Error* e) {
  queried = 1;
  // The record takes the new hash here, so that WriteCache stores the bits together with the view
  // they were computed for.
  record.SThash = static_cast<int>(viewHash);
  MapTable* view = nullptr;
  unsigned hash = 0;
  std::unique_ptr<MapTable> map(source->IntegMap(*target, nullptr, &record.STstream, &parentPath,
                                                 toParentFlag, !toParentFlag, 0, 0, 0, &hash, e,
                                                 &view));
  std::unique_ptr<MapTable> streamMap(view);
  if (e->Test() || !map) return;
  DbQuery q(dm->Tables(), source->Caller());
  DbPipe* p;
  std::unique_ptr<MapTable> reverse;
  const bool copy = copyDirection && !reverseCheck;
  if (copy) {
    reverse.reset(new MapTable);
    reverse->Insert(*map, 0, 1);
    DbPipe* sources = DmPipeRevisions(&q, source, source, map.get(), 0, kDmHeadWithDeleted);
    DbPipe* targets = DmPipeRevisionsOf(&q, target, nullptr, reverse.get(), nullptr,
                                        kDmRevNoAccess, kDmHeadWithDeleted);
    p = new DmIntegCopy(sources, targets, map.get(), 0);
    p = new DmIntegPipe3(p, new DbPipeDb(&q, kDmtTabInteged), nullptr, map.get(), nullptr, 1, 0,
                         0, 1, 0, 0, -1, source->Caller());
  } else {
    DbPipe* sources = DmPipeRevisions(&q, source, source, map.get(), 0, kDmHeadAll);
    p = new DmIntegBranch(sources, map.get(), source->Limits().HasRange(), 0, nullptr);
    p = new DmIntegPipe3(p, new DbPipeDb(&q, kDmtTabInteged), nullptr,
                         streamMap ? streamMap.get() : map.get(), nullptr, 1, 0, 0, 1, 0, 0, -1,
                         source->Caller());
  }
  // Declared after the query and the maps, the chain is destroyed before them; its pipes were
  // given plain pointers to both.
  std::unique_ptr<DbPipe> chain(p);
  DbTable* revhx = q.GetDb(kDmtTabRevhx, 1);
  if (!q.LockAll(e)) return;
  chain->PreFill(e);
  const DbRecord* layout = chain->layout;
  char* buf = layout->New();
  layout->Reset(buf);
  DmpBranchOut* row = reinterpret_cast<DmpBranchOut*>(buf);
  while (!outstanding && !e->Test() && chain->Fetch(buf, e)) {
    // A source revision that is not a deletion settles the answer at once. A deletion counts only
    // while the target has a row in revhx, because otherwise there is nothing left to delete.
    if (!DmtIsDeleting(row->rev.REaction)) {
      outstanding = 1;
      break;
    }
    if (copy && !row->res.RSefrev) continue;
    DmrRev head;
    head.REdfile = row->res.RStfile;
    if (revhx->Get(Rec(&head), e)) outstanding = 1;
  }
  layout->Free(buf);
}

void DmpStreamInteg::WriteCache(Error* e) {
  // The record caches answers for its own parent, so a result for an overridden parent or a
  // virtual stream must not be stored in it.
  if (!queried || parentOverridden || isVirtual) return;
  const int parentChange = hasParentBase ? parentBase.STchange : 0;
  int& status = record.STstatus;
  if (copyDirection) {
    status = (status & ~(kStreamCopyOutstanding | kStreamCopyNone)) |
             (outstanding ? kStreamCopyOutstanding : kStreamCopyNone);
    record.STcopychg = parentChange;
  } else {
    // Only the pair of bits for this direction is replaced. Status 5 (copy and merge outstanding)
    // becomes 9 when a merge finds nothing left.
    status = (status & ~(kStreamMergeOutstanding | kStreamMergeNone)) |
             (outstanding ? kStreamMergeOutstanding : kStreamMergeNone);
    record.STmergechg = parentChange;
    // The high-water change rises only when nothing is outstanding; otherwise the next merge would
    // start past changes that have still to flow.
    if (!outstanding && counter > record.SThighchg) record.SThighchg = counter;
  }
  dm->PutStreamStatus(record, e);
}
