/*
 * Finds the source revisions a target still lacks and groups them by change. The constructor
 * builds the source to target map, locks, and runs the integration stages, which yield one row per
 * source range left to do. It expands each range into revisions, sorts them by change number and
 * cuts the sorted list into changes, each with a half-open span into the revision list. The format
 * methods read those lists, and only a long description goes back to the database.
 */
#include "server/dm/proc/dmpinterchanges.h"

#include <algorithm>
#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmplists.h"
#include "server/dm/proc/integ/dminteg.h"
#include "server/dm/proc/integ/dmintegpipe.h"
#include "server/dm/proc/integ/dmintegpipe3.h"
#include "server/dm/proc/integ/dmintegsource.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

DmpInterchanges::DmpInterchanges(const DmpInterchangesArgs& args, DmFileMapper* argsMapper,
                                 DmFileMapper* sourceMapper, DmFileMapper* tm, Error* e)
    : a(args), dm(tm->Context()), cursor(0), emptyReason(nullptr) {
  std::unique_ptr<MapTable> integMap;
  std::unique_ptr<MapTable> view;
  if (a.branch || a.stream) {
    unsigned hash = 0;
    MapTable* v = nullptr;
    integMap.reset(argsMapper->IntegMap(*tm, a.branch, a.stream, a.parent, a.forward, a.reverse,
                                        0, 0, 0, &hash, e, &v));
    view.reset(v);
  } else {
    integMap.reset(argsMapper->RelateMap(*tm, 0, 0, e));
  }
  if (e->Test() || !integMap) return;
  // The history stage gets the view itself where IntegMap handed one back, otherwise the map that
  // relates the two arguments.
  MapTable* stageMap = view ? view.get() : integMap.get();

  DbQuery q(dm->Tables(), tm->Caller());
  DbPipe* p;
  std::unique_ptr<MapTable> reverse;
  if (a.copyDirection) {
    // Copy reads both sides, so the target's revisions are fetched through the same map with its
    // sides swapped. The map is declared outside this block to outlive the chain.
    reverse.reset(new MapTable);
    reverse->Insert(*integMap, 0, 1);
    // A protected source is answered as a missing one.
    DbPipe* sources = DmPipeRevisions(&q, argsMapper, sourceMapper, integMap.get(),
                                      kDmRevHiddenMissing, kDmHeadWithDeleted);
    DbPipe* targets = DmPipeRevisionsOf(&q, tm, nullptr, reverse.get(), nullptr, kDmRevNoAccess,
                                        kDmHeadWithDeleted);
    p = new DmIntegCopy(sources, targets, integMap.get(), 0);
    p = new DmIntegPipe3(p, new DbPipeDb(&q, kDmtTabInteged), nullptr, stageMap, nullptr, 1, 0, 0,
                         1, 0, 0, -1, tm->Caller());
  } else {
    DbPipe* sources = DmPipeRevisions(&q, argsMapper, sourceMapper, integMap.get(),
                                      kDmRevHiddenMissing, kDmHeadAll);
    p = new DmIntegBranch(sources, integMap.get(), 0, 0, nullptr);
    // The change limit goes to whichever engine is chosen here; the copy direction passes 0 in its
    // place.
    if (a.engine3)
      p = new DmIntegPipe3(p, new DbPipeDb(&q, kDmtTabInteged), nullptr, stageMap, nullptr, 1, 0,
                           0, 1, 0, a.changeLimit, -1, tm->Caller());
    else
      p = new DmIntegPipe(p, new DbPipeDb(&q, kDmtTabInteged), nullptr, 1, 0, a.changeLimit);
  }
  std::unique_ptr<DbPipe> chain(p);
  // Both tables are opened before LockAll so that they join the same lock set; the loop reads them
  // while the chain is still being fetched.
  DbTable* rev = q.GetDb(kDmtTabRev, 1);
  DbTable* revhx = q.GetDb(kDmtTabRevhx, 1);
  if (!q.LockAll(e)) return;
  chain->PreFill(e);
  if (e->Test()) return;

  const DbRecord* layout = chain->layout;
  char* buf = layout->New();
  layout->Reset(buf);
  // The fetched record is read in place through this struct, so its fields must line up with the
  // chain's layout.
  DmpBranchOut* row = reinterpret_cast<DmpBranchOut*>(buf);
  while (!e->Test() && chain->Fetch(buf, e)) {
    const DmrResolve& r = row->res;
    std::vector<DmrRev> range;
    // The start of the range is exclusive: RSsfrev 3 and RSefrev 6 give 6, 5, 4. Numbers without a
    // db.rev row are passed over. Counting down puts the newest revision found at the front for
    // the delete test below, and the reverse insert restores 4, 5, 6.
    for (int n = r.RSefrev; n > r.RSsfrev && !e->Test(); --n) {
      DmrRev one;
      one.REdfile = r.RSffile;
      one.RErev = n;
      if (rev->Get(Rec(&one), e)) range.push_back(one);
    }
    if (e->Test()) break;
    // A source deleted at the end of its range adds nothing to a target
    // that is missing or deleted too.
    if (!range.empty() && DmtIsDeleting(range.front().REaction)) {
      DmrRev head;
      head.REdfile = r.RStfile;
      // No row here drops the whole range, not only the deleting revision.
      if (!revhx->Get(Rec(&head), e)) continue;
    }
    revisions.insert(revisions.end(), range.rbegin(), range.rend());
  }
  layout->Free(buf);
  if (e->Test()) return;
  if (revisions.empty()) emptyReason = chain->EmptyReason(0);

  // A stable sort keeps the revisions of one change in the order the chain gave them.
  std::stable_sort(revisions.begin(), revisions.end(),
                   [](const DmrRev& x, const DmrRev& y) { return x.REchange < y.REchange; });
  std::vector<DmrRev> kept;
  for (size_t i = 0; i < revisions.size(); ++i) {
    const DmrRev& r = revisions[i];
    // A new change number closes the previous row and opens the next. With listFiles, revisions of
    // changes 10, 10, 12 give spans 0 to 2 and 2 to 3; without it nothing is kept and each span is
    // empty.
    if (changes.empty() || changes.back().change.CHchange != r.REchange) {
      if (!changes.empty()) changes.back().end = static_cast<int>(kept.size());
      DmpInterchangesRow c;
      // A change row that cannot be read leaves the number alone.
      Error missing;
      dm->GetChange(r.REchange, c.change, &missing);
      // Set again after the read because the grouping test compares this number: if a failed read
      // left another value, the next revision of the same change would open a second row.
      c.change.CHchange = r.REchange;
      c.first = static_cast<int>(kept.size());
      changes.push_back(c);
    }
    if (a.listFiles) kept.push_back(r);
  }
  if (!changes.empty()) changes.back().end = static_cast<int>(kept.size());
  // The spans index the kept list, so it must replace the full one.
  revisions.swap(kept);
}

const DmpInterchangesRow* DmpInterchanges::Next() {
  return cursor < changes.size() ? &changes[cursor++] : nullptr;
}

StrBuf DmpInterchanges::Description(const DmpInterchangesRow& row, int longDesc) {
  if (!longDesc) return row.change.CHdesc;
  DmrDesc d;
  d.DEkey = row.change.CHkey;
  // A failed db.desc lookup is not reported; the text in the change row is used instead.
  Error ignored;
  if (dm->GetDesc(d, &ignored)) return d.DEdesc;
  return row.change.CHdesc;
}

void DmpInterchanges::FormatRow(const DmpInterchangesRow& row, int longDesc, Error* e) {
  DmpFormatChangeRow(row.change, Description(row, longDesc), a.showTime, longDesc, e);
}

void DmpInterchanges::FormatRevision(int index, int actionLevel, Error* e) const {
  const DmrRev& r = Revision(index);
  e->Set(MsgDm::InterchangesRev) << r.REdfile << DmtFmtRev(&r.RErev)
                                 << DmtFmtAction(r.REaction, actionLevel);
}

void DmpInterchanges::EmptyResult(const StrPtr* from, const StrPtr* to, Error* e) {
  if (!changes.empty()) return;
  // With no source argument, the target takes the first place in the message and the second stays
  // empty.
  const StrPtr* first = from ? from : to;
  const StrPtr* second = from ? to : nullptr;
  e->Set(emptyReason ? *emptyReason : MsgDm::ExINTEGED)
      << (first ? *first : StrRef()) << (second ? *second : StrRef());
}
