// Trait sets of revisions and opened files: reference-counted, shared
// between holders and copied when one holder changes them.

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "support/maptable.h"

namespace {

// The attribute that counts a trait set's holders, and the counter that
// numbers trait sets.
const char kRefsName[] = "refs";
const char kTraitsCounter[] = "traits";

// The type decides what happens to a row when a set is passed on: propagating rows are carried
// along, binary ones stay behind, and the count row is never copied.
enum TraitType { TraitRefCount = 0, TraitBinary = 1, TraitPropagating = 2 };

// The reference points into the array's own record, so assigning through it changes the stored
// row.
DmrTraits& TraitAt(DbArray& a, int i) { return *reinterpret_cast<DmrTraits*>(a.Get(i)); }

void PutRefs(DbTable* t, int lot, int refs, Error* e) {
  DmrTraits r;
  r.TTtraitlot = lot;
  r.TTname = kRefsName;
  r.TTtype = TraitRefCount;
  r.TTvalue << refs;
  t->Put(CRec(&r), e);
}

}  // namespace

// Works in phases: read the holder count, choose actions from op and count, load rows if needed,
// then write. Returns 2 when *lot was given a newly numbered set and 0 otherwise. Since 0 also
// covers errors, and a propagate may reset *lot to 0, callers check both e and *lot.
int DmContext::PutTraits(int* lot, int op, Error* e) {
  // Lot 0 means no traits, so only a modify has anything to do: it creates the first set.
  if (!*lot && op != TraitsModify) return 0;
  DbQuery q(tables);
  bool allocates = op == TraitsPropagate || op == TraitsModify;
  // Only these two operations can reach NextCounter below.
  if (allocates) q.GetDb(kDmtTabCounters, 2);
  DbTable* t = q.GetDb(kDmtTabTraits, 2);
  if (!q.LockAll(e)) return 0;

  // *lot may be overwritten with a fresh number before the old set's count is written back.
  const int oldLot = *lot;
  int refs = 0;
  if (*lot) {
    DmrTraits r;
    r.TTtraitlot = *lot;
    r.TTname = kRefsName;
    if (t->Get(Rec(&r), e)) {
      refs = r.TTvalue.Atoi();
      // A damaged count still has the caller as a holder.
      if (refs < 0) refs = 1;
    }
    if (e->Test()) return 0;
  }
  // Folds the count into 0 for no count found, 1 for a sole holder and 2 for shared, so 5 holders
  // give state 2.
  int state = refs < 2 ? refs : 2;

  bool load = false, toZero = false, allocate = false, copyAll = false, copyPropagating = false;
  bool deleteLoaded = false;
  int newRefs = -1;  // the old trait set's count to write, -1 for none
  switch (op) {
    case TraitsPropagate:
      load = state > 0;
      break;
    case TraitsShare:
      if (state) newRefs = refs + 1;
      break;
    case TraitsRelease:
      // The last holder is leaving, so the whole set goes, count row included.
      if (state == 1) load = deleteLoaded = true;
      if (state == 2) newRefs = refs - 1;
      break;
    // A sole holder changes its set in place, so state 1 needs no action. With 3 holders the
    // caller gets a private copy and the old set's count drops to 2.
    case TraitsModify:
      if (state == 0) allocate = true;
      if (state == 2) {
        load = allocate = copyAll = true;
        newRefs = refs - 1;
      }
      break;
    default:
      return 0;
  }

  DbArray loaded(tables->Info(kDmtTabTraits)->schema);
  if (load) {
    DmrTraits probe;
    probe.TTtraitlot = *lot;
    // Probing by lot alone collects every row of the set, including its count row.
    DbPipeProbe rows(t->Schema(), new DbPipeDb(&q, kDmtTabTraits), "TTtraitlot", CRec(&probe));
    rows.Collect(&loaded, e);
    if (e->Test()) return 0;
  }
  // With no propagating row the new holder gets no set. If nothing is left behind, the set is
  // shared and its count rises by one. A mixed set is split: a new one receives just the
  // propagating rows, and the old count stays because its holders are unchanged.
  if (op == TraitsPropagate && load) {
    bool propagating = false, plain = false;
    for (int i = 0; i < loaded.Count(); ++i) {
      if (TraitAt(loaded, i).TTtype == TraitPropagating) propagating = true;
      if (TraitAt(loaded, i).TTtype == TraitBinary) plain = true;
    }
    if (!propagating)
      toZero = true;
    else if (!plain)
      newRefs = refs + 1;
    else
      allocate = copyPropagating = true;
  }

  if (toZero) *lot = 0;
  if (allocate) {
    int fresh = NextCounter(StrRef(kTraitsCounter), 0, e);
    if (!fresh || e->Test()) return 0;
    *lot = fresh;
  }
  if (copyAll || copyPropagating) {
    for (int i = 0; i < loaded.Count(); ++i) {
      DmrTraits row = TraitAt(loaded, i);
      // The copy gets its own count of 1 at the end; carrying the old count over would claim
      // holders it does not have.
      if (row.TTtype == TraitRefCount) continue;
      if (copyPropagating && row.TTtype != TraitPropagating) continue;
      row.TTtraitlot = *lot;
      t->Put(CRec(&row), e);
      if (e->Test()) return 0;
    }
  }
  if (deleteLoaded) {
    for (int i = 0; i < loaded.Count(); ++i) {
      t->Del(CRec(&TraitAt(loaded, i)), e);
      if (e->Test()) return 0;
    }
  }
  if (newRefs >= 0) {
    PutRefs(t, oldLot, newRefs, e);
    if (e->Test()) return 0;
  }
  if (allocate) {
    PutRefs(t, *lot, 1, e);
    if (e->Test()) return 0;
    return 2;
  }
  return 0;
}

// A lot of 0 yields an empty array. Without a name filter the count row is returned among the
// others.
void DmContext::GetTraits(const int* lot, DbArray& rows, MapTable* names, Error* e) {
  rows.Clear();
  if (!*lot) return;
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabTraits, 1);
  if (!q.LockAll(e)) return;
  DmrTraits probe;
  probe.TTtraitlot = *lot;
  DbPipe* pipe = new DbPipeProbe(t->Schema(), new DbPipeDb(&q, kDmtTabTraits), "TTtraitlot",
                                 CRec(&probe));
  // The filter applies only if the map has at least one entry that is not an exclusion; a map of
  // nothing but exclusions leaves the rows unfiltered.
  if (names && names->Count() > names->CountByFlag(MapFlagUnmap))
    pipe = new DbPipeMapCheck(pipe, "TTname", names, LHS);
  pipe->Collect(&rows, e);
  delete pipe;
}

// All rows are taken to belong to the set of the first one. Returns 1 once the change is stored,
// and 0 for empty input, a missing record or an error.
int DmContext::SetRevTraits(DbArray& rows, int opened, int remove, int specDepot,
                            const StrPtr& file, const int* rev, Error* e) {
  if (!rows.Count()) return 0;
  DbQuery q(tables);
  // Counters and traits are locked here together with the file tables, although PutTraits asks for
  // them again in its own query.
  q.GetDb(kDmtTabCounters, 2);
  DbTable* t = q.GetDb(kDmtTabTraits, 2);
  DbTable* work = q.GetDb(kDmtTabWorking, 2);
  DbTable* revs = nullptr;
  if (specDepot) {
    revs = q.GetDb(kDmtTabRevsx, 2);
  } else {
    revs = q.GetDb(kDmtTabRev, 2);
    q.GetDb(kDmtTabRevdx, 2);
    q.GetDb(kDmtTabRevhx, 2);
  }
  if (!q.LockAll(e)) return 0;

  // Every trait to be removed must exist before anything is written, so one missing name leaves
  // the set and its count as they were. This has to precede PutTraits, which may change the lot.
  if (remove) {
    for (int i = 0; i < rows.Count(); ++i) {
      DmrTraits stored;
      stored.TTtraitlot = TraitAt(rows, i).TTtraitlot;
      stored.TTname = TraitAt(rows, i).TTname;
      if (!t->Get(Rec(&stored), e)) return 0;
    }
  }

  int lot = TraitAt(rows, 0).TTtraitlot;
  int allocated = PutTraits(&lot, TraitsModify, e);
  if (e->Test()) return 0;
  for (int i = 0; i < rows.Count(); ++i) {
    DmrTraits& row = TraitAt(rows, i);
    // After a copy the rows must address the new set, otherwise the edit would hit the one other
    // holders still use.
    row.TTtraitlot = lot;
    if (remove)
      t->Del(CRec(&row), e);
    else
      t->Put(CRec(&row), e);
    if (e->Test()) return 0;
  }
  // The lot number did not change, so the file's record already refers to the right set.
  if (!allocated) return 1;

  if (opened) {
    DmrWorking w;
    w.WOcfile = file;
    if (!work->Get(Rec(&w), e)) return 0;
    w.WOtraitlot = lot;
    work->Put(CRec(&w), e);
    return e->Test() ? 0 : 1;
  }
  DmrRev r;
  r.REdfile = file;
  r.RErev = rev ? *rev : 0;
  if (!revs->Get(Rec(&r), e)) return 0;
  r.REtraitlot = lot;
  PutRev(r, specDepot, e);
  return e->Test() ? 0 : 1;
}
