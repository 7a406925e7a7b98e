/*
 * Decides what a target still lacks on a graph of revisions built from integration records. Fetch
 * starts a fresh graph and walker for a candidate; Process then walks the target, source and debit
 * ranges and loads one more file's records, in turn, until nothing is open or no file is left to
 * load. After that it looks for earlier names of the target through moves, searches for a base and
 * may split the range. Side checks call Process again on scratch rows with the same graph and id
 * counter. Extra rows wait in held, which Fetch empties before it reads more input.
 */
#include "server/dm/proc/integ/dmintegpipe3.h"

#include <algorithm>
#include <vector>

#include "server/dm/dmtnum.h"
#include "server/dm/proc/integ/dmintegraph.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/tunable.h"

namespace {

// The -R letters that keep moves from being followed: o, and an old
// client.
constexpr int kNoMoveFlags = 8 | 16;
// The resolve state of a pending move.
constexpr int kMoveResolve = 256;
// How many files a search for the target's earlier names may try.
constexpr int kMoveCandidates = 101;

// The revisions of f after s, up to and including e: s equal to e is empty, and s at 0 starts with
// revision 1.
struct Range {
  DmIntegFile* f = nullptr;
  int s = 0;
  int e = 0;
};

// Rows in the stage's layout, owned, returned in order.
class RowList {
 public:
  explicit RowList(const DbRecord* l) : layout(l) {}
  ~RowList() { Clear(); }
  RowList(const RowList&) = delete;
  RowList& operator=(const RowList&) = delete;

  char* Push(const char* row) { return Insert(rows.size(), row); }
  // Stores a copy, so the caller keeps its own row. The returned pointer stays good while the list
  // grows, until that row is taken or the list is cleared.
  char* Insert(size_t at, const char* row) {
    char* r = layout->New();
    layout->Copy(r, row);
    rows.insert(rows.begin() + static_cast<long>(at), r);
    return r;
  }
  // Moves the row at a place into out.
  void Take(size_t at, char* out) {
    layout->Copy(out, rows[at]);
    layout->Free(rows[at]);
    // Rows behind this one move down a place, so indexes kept from before no longer fit.
    rows.erase(rows.begin() + static_cast<long>(at));
  }
  void Clear() {
    for (char* r : rows) layout->Free(r);
    rows.clear();
  }
  size_t Size() const { return rows.size(); }
  char* At(size_t i) const { return rows[i]; }

 private:
  const DbRecord* layout;
  std::vector<char*> rows;
};

// A scratch row of the stage's layout, freed with the scope.
class Scratch {
 public:
  Scratch(const DbRecord* l, const char* from) : layout(l), row(l->New()) { l->Copy(row, from); }
  ~Scratch() { layout->Free(row); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  char* get() { return row; }

 private:
  const DbRecord* layout;
  char* row;
};

bool BranchIntegImport(int action) {
  return action == DmtActBranch || action == DmtActInteg || action == DmtActImport;
}

// A link that starts at 0 covers all of f up to rev; one that starts later brought just a part and
// does not count.
bool HasWholeLink(const DmIntegRev* r, const DmIntegFile* f, int rev) {
  for (const DmIntegLink& l : r->links)
    if (l.file == f && l.e == rev && l.s == 0) return true;
  return false;
}

// The nearest revision at or below r that a move brought into r's file:
// the revision of the file it moved from.
DmIntegRev* MovedFrom(DmIntegRev* r) {
  // Goes downwards, so the latest move at or below r wins. With moves into the file at revisions 2
  // and 5, a search from 4 finds the one at 2.
  for (int v = r->rev; v >= 1; --v) {
    for (const DmIntegLink& l : r->file->Rev(v)->links)
      if (l.kind == kLinkMoved && l.e >= 1) return l.file->Rev(l.e);
  }
  return nullptr;
}

}  // namespace

class DmIntegPipe3Work {
 public:
  DmIntegPipe3Work(DmIntegHistory* stage, MapTable* integMap, MapTable* targetMap, int deleteFlags,
                   int resolveFlags, int copyMode, int tweaks, DbKeepAlive* keepAlive)
      : stage(stage),
        integMap(integMap),
        targetMap(targetMap),
        copyMode(copyMode),
        throughDeletes(deleteFlags & 1),
        tweaks(tweaks < 0 ? qxtunable.Get(TUN_DM_INTEG_TWEAKS) & 1 : tweaks & 1),
        copyTarget(nullptr),
        keepAlive(keepAlive),
        held(stage->layout) {
    // Following moves and splitting both need integration records, and copy mode does neither.
    int integs = stage->Has(DmIntegHistory::IntegedTarget);
    followMoves = !(resolveFlags & kNoMoveFlags) && !throughDeletes && integs && !copyMode;
    splitDebits = (resolveFlags & 1) && integs && !copyMode;
  }

  int Fetch(char* row, Error* e);

 private:
  // One candidate, or a check made for it; see Process.
  struct Run {
    // Nested calls share the graph, the walker and the counter, so ids do not repeat within one
    // graph. A run with recursive set does not cut ignored revisions off the end of the range.
    DmIntegGraph* g;
    DmIntegWalker* w;
    int* counter;
    int recursive;
    Error* e;
  };

  int Process(char* row, int follow, int split, const Run& run, int checkTargetRev);
  int Load(const Run& run, int kind, DmIntegFile* f, const StrPtr& n1, const StrPtr& n2, int pending);
  void MainWalks(const Run& run, const Range& target, const Range& source, const Range& debit,
                 int id);
  int Trim(DmIntegFile* f, int s, int e);
  bool CopyCheck(char* row, DmIntegFile* s, DmIntegFile* t);
  bool Overwritten(char* row, DmIntegFile* s, const Run& run);
  void Finish(char* row, const Range& debit, const Range& target, DmIntegRev* base);
  static DmIntegRev* EarlierLifeBase(DmIntegFile* s, int baselessRev, int mainId);
  void SplitDebit(char* row, DmIntegFile* s, const Range& debit, const Range& target,
                  const Run& run);
  int Trace() const { return qxdebug.Level(DT_DMC); }

  DmIntegHistory* stage;
  MapTable* integMap;
  MapTable* targetMap;
  int copyMode;
  int throughDeletes;
  int tweaks;
  int followMoves;
  int splitDebits;

 public:
  const DmrRev* copyTarget;

 private:
  DbKeepAlive* keepAlive;
  // Rows to send after the one just returned, in order. Empty whenever a new candidate is read.
  RowList held;
  // One candidate's graph at a time, its nodes reused by the next.
  DmIntegGraph graph;
};

// Adds the records found to f, which need not be the file probed: pending resolves of the client
// file go to the target. Setting f->loaded is left to the caller, because a pair probe reads just
// part of a file's records.
int DmIntegPipe3Work::Load(const Run& run, int kind, DmIntegFile* f, const StrPtr& n1,
                           const StrPtr& n2, int pending) {
  if (!stage->Has(kind)) return 0;
  // The probe takes its own copies of the names before the graph grows.
  stage->Probe(kind, n1, n2);
  DmrInteged r;
  int n = 0;
  while (stage->Next(kind, r, run.e)) {
    ++n;
    run.g->Add(f, r, pending, tweaks);
  }
  if (kind == DmIntegHistory::Resolves && n) stage->FoundPending();
  return n;
}

// Runs the three walks under one id; the caller reads the totals from the walker right afterwards,
// before another walk can change them.
void DmIntegPipe3Work::MainWalks(const Run& run, const Range& target, const Range& source,
                                 const Range& debit, int id) {
  int level = Trace();
  int trace = level > 4 || (level == 4 && !run.g->Heaviest());
  run.w->Start(kWalkTarget, target.f, target.s, target.e, id, -1, trace);
  run.w->Start(kWalkSource, source.f, source.s, source.e, id, -1, trace);
  run.w->Start(kWalkDebit, debit.f, debit.s, debit.e, id, -1, trace);
}

// Moves the start of a range up to its newest revision that has no o and a b above that of the
// revision below. For (2,6] with no o and b rising at 4 alone, the loop passes 6 and 5 and stops,
// leaving (4,6]. If 6 is such a step itself, the result is 6, an empty range.
int DmIntegPipe3Work::Trim(DmIntegFile* f, int s, int e) {
  int start = e;
  for (int v = e - 1; v >= s; --v) {
    const DmIntegRev* up = f->Rev(v + 1);
    int below = v ? f->Rev(v)->b : 0;
    if (!up->o && up->b > below) break;
    start = v;
  }
  return start;
}

// True when one head was taken whole from exactly the other by a branch, integrate or import, in
// either direction. A different file type or a target without a revision gives false, and the copy
// goes ahead.
bool DmIntegPipe3Work::CopyCheck(char* row, DmIntegFile* s, DmIntegFile* t) {
  DmpBranchOut* branch = stage->Branch(row);
  const DmrRev* r = copyTarget;
  if (!r || !branch) return false;
  if (r->REtype != branch->rev.REtype || !r->RErev) return false;
  DmrResolve* res = DmIntegHistory::Res(row);
  DmIntegRev* head = t->Rev(r->RErev);
  DmIntegRev* end = s->Rev(res->RSefrev);
  if ((head->flags & kRevWhole) && BranchIntegImport(r->REaction) && HasWholeLink(head, s, end->rev))
    return true;
  return (end->flags & kRevWhole) && BranchIntegImport(branch->rev.REaction) &&
         HasWholeLink(end, t, head->rev);
}

void DmIntegPipe3Work::Finish(char* row, const Range& debit, const Range& target,
                              DmIntegRev* base) {
  DmrResolve* res = DmIntegHistory::Res(row);
  res->RSsfrev = debit.s;
  res->RSefrev = debit.e;
  res->RSetrev = target.s;
  // Without a base, RSbfile, RSbrev and baselessRev keep the values they had.
  if (base) {
    // A deleted revision has no content to merge from: the base is the
    // revision before it (a deleted revision is never deleted again), and
    // the record of the delete is history the two files share.
    if ((base->flags & kRevDeleted) && base->rev > 1) base = base->file->Rev(base->rev - 1);
    // The test uses the base after the step back. For a delete at 5 the base is 4, and baselessRev
    // is cleared unless 4 ends a life too.
    DmpBranchOut* branch = stage->Branch(row);
    if (branch && stage->Has(DmIntegHistory::IntegedTarget) && !(base->flags & kRevLifeEnds))
      branch->baselessRev = 0;
    res->RSbfile = base->file->name;
    res->RSbrev = base->rev;
  }
  if (Trace() >= 3) {
    qxdebug.printf("end %s%s %s%s\n", res->RStfile.Text(), DmtFmtRev(&res->RSetrev).Text(),
                   res->RSffile.Text(), DmtFmtRevRange(&res->RSsfrev, &res->RSefrev).Text());
    if (base) qxdebug.printf("base %s%s\n", res->RSbfile.Text(), DmtFmtRev(&res->RSbrev).Text());
  }
}

// The source's current life began after the target last took content from
// it (a delete and a re-add), and the walks found no base: the start of
// the life is no common ancestor, and merging from it would read the new
// life's own changes as already in the target and drop them. The base is
// the newest live revision of the earlier lives that the target walk
// reached. The row stays without shared history for the integrate's own
// checks: only its base changes.
DmIntegRev* DmIntegPipe3Work::EarlierLifeBase(DmIntegFile* s, int baselessRev, int mainId) {
  // With baselessRev 6 the search starts at 5, but Process has flagged 5 as the end of a life, so
  // 4 is the first that can be returned.
  for (int v = std::min(baselessRev - 1, s->Last()); v > 0; --v) {
    DmIntegRev* r = s->Rev(v);
    if (r->flags & kRevLifeEnds) continue;
    if (r->stamps[kTarget] == mainId) return r;
    // Content the source took whole from a revision the target holds
    // (the target was deleted and added again too, so its walk stays on
    // its own earlier life and never reaches the source's).
    if (!(r->flags & kRevWhole)) continue;
    for (const DmIntegLink& l : r->links)
      if (l.kind == kLinkContent && l.s == 0 && l.e >= 1 && l.file != s &&
          l.file->Rev(l.e)->stamps[kTarget] == mainId)
        return r;
  }
  return nullptr;
}

// Asks whether newer source revisions make the row needless, by running Process on a copy that
// ends at the source's last known revision. True when the copy is dropped, or when what is left of
// it starts at or after the row's end: for a row of (2,5] and a rest of (6,9], the target needs
// nothing from the row.
bool DmIntegPipe3Work::Overwritten(char* row, DmIntegFile* s, const Run& run) {
  DmrResolve* res = DmIntegHistory::Res(row);
  int top = s->Last();
  // The copy ends at top already, so its own run normally returns here instead of starting
  // another.
  if (!stage->Has(DmIntegHistory::IntegedTarget) || top == res->RSefrev) return false;
  if (Trace() >= 3) qxdebug.printf("Checking for overwritten source...\n");
  Scratch copy(stage->layout, row);
  DmIntegHistory::Res(copy.get())->RSefrev = top;
  // The graph does not know the action of the newer revision.
  if (DmpBranchOut* branch = stage->Branch(copy.get())) branch->rev.REaction = DmtActEdit;
  Run inner = run;
  inner.recursive = 1;
  if (!Process(copy.get(), 0, 0, inner, -1)) return true;
  return DmIntegHistory::Res(copy.get())->RSsfrev >= res->RSefrev;
}

// Turns debit into one held row for each open stretch. A rise in o opens or extends a piece, a
// rise in b alone closes it, and no rise extends a piece that is open. For (2,6] with o rising at
// 3 and 6 and b at 4, the pieces are (2,3] and (5,6]; revisions 4 and 5 are left out.
void DmIntegPipe3Work::SplitDebit(char* row, DmIntegFile* s, const Range& debit,
                                  const Range& target, const Run& run) {
  if (debit.s == debit.e) return;
  if (Trace() >= 3)
    qxdebug.printf("Attempting to split debit %s...\n", DmtFmtRevRange(&debit.s, &debit.e).Text());
  Scratch aside(stage->layout, row);
  bool hasAside = held.Size() > 0;
  // A row already waiting is put back behind the pieces, so the pieces go out first.
  if (hasAside) held.Take(held.Size() - 1, aside.get());

  struct Piece {
    size_t at;
    Range range;
    DmIntegRev* base;
  };
  std::vector<Piece> pieces;
  int open = -1;
  auto Open = [&](int lo) {
    held.Push(row);
    Range r{s, lo, lo + 1};
    // The revision just before a piece serves as its base; a piece from 0 has none.
    pieces.push_back(Piece{held.Size() - 1, r, lo ? s->Rev(lo) : nullptr});
    open = static_cast<int>(pieces.size()) - 1;
  };
  auto Close = [&]() {
    Piece& p = pieces[open];
    Finish(held.At(p.at), p.range, target, p.base);
    open = -1;
  };
  Open(debit.s);
  int o1 = s->Rev(debit.s + 1)->o, b1 = s->Rev(debit.s + 1)->b;
  for (int v = debit.s + 2; v <= debit.e; ++v) {
    const DmIntegRev* r = s->Rev(v);
    if (r->o > o1) {
      if (open < 0) Open(v - 1);
      pieces[open].range.e = v;
    } else if (r->b > b1) {
      if (open >= 0) Close();
    } else if (open >= 0) {
      pieces[open].range.e = v;
    }
    o1 = r->o;
    b1 = r->b;
  }
  if (open >= 0) Close();
  if (hasAside) held.Push(aside.get());
  // When newer revisions make the row needless, its pieces are too. The caller drops the row when
  // it finds held empty.
  if (Overwritten(row, s, run)) held.Clear();
}

// Returns 1 to keep the row and 0 to drop it. With checkTargetRev at 0 or above the call is a
// question about the target up to that revision: 0 then means that history in common was found or
// nothing is open, 1 that neither is so. Such calls pass a scratch row, so changes to it are lost.
int DmIntegPipe3Work::Process(char* row, int follow, int split, const Run& run, int checkTargetRev) {
  DmrResolve* res = DmIntegHistory::Res(row);
  DmpBranchOut* branch = stage->Branch(row);
  DmpIntegDebit* debitRow = stage->Debit(row);
  DmIntegGraph& g = *run.g;
  DmIntegWalker& w = *run.w;
  int level = Trace();
  int integs = stage->Has(DmIntegHistory::IntegedTarget);
  int resolves = stage->Has(DmIntegHistory::Resolves);

  if (!res->RSefrev) return 1;
  if (res->RSefrev <= res->RSsfrev) return 0;
  if (level >= 3 && checkTargetRev >= 0) qxdebug.printf("...checking target rev %d\n\n", checkTargetRev);

  DmIntegFile* S = g.FileOf(res->RSffile);
  S->weight += 1;
  DmIntegFile* T = g.FileOf(res->RStfile);
  T->weight += 2;
  DmIntegFile* C = nullptr;
  if (debitRow) {
    C = g.FileOf(debitRow->RScfile);
    C->weight += 2;
  }
  S->Rev(res->RSefrev);

  int baselessRev = branch ? branch->baselessRev : 0;
  int baselessAction = branch ? branch->baselessAction : 0;
  if (integs && branch) {
    // The action of the end revision comes from the row, so a source that ends in a delete is
    // flagged here before the walks run.
    int action = branch->rev.REaction;
    if (action == DmtActMoveDelete) S->Rev(res->RSefrev)->flags |= kRevLifeEnds | kRevMoveDeleted;
    if (action == DmtActDelete || action == DmtActPurge || action == DmtActArchive)
      S->Rev(res->RSefrev)->flags |= kRevLifeEnds;
  }
  if (resolves && branch && DmtIsDeleting(branch->rev.REaction)) split = 0;
  if (baselessRev > 1) S->Rev(baselessRev - 1)->flags |= kRevLifeEnds;
  // The source walk reaches back to the start of the current life, but not past the row's own
  // start: baselessRev 5 gives 4 when RSsfrev is 7, and 2 when it is 2.
  int z = std::min(baselessRev && integs ? baselessRev - 1 : 0, res->RSsfrev);

  Range source{S, z, res->RSefrev};
  Range target{T, 0, T->Last()};
  Range debit{S, res->RSsfrev, res->RSefrev};
  if (level >= 3)
    qxdebug.printf("start %s %s%s\n", T->name.Text(), S->name.Text(),
                   DmtFmtRevRange(&res->RSsfrev, &res->RSefrev).Text());

  // The pair's own records are tried first. A target that still has no revision gets its full
  // history next and, outside copy mode, the pending resolves of the client file.
  if (stage->Has(DmIntegHistory::IntegedPair) && !S->loaded && !T->loaded) {
    if (!g.PairLoaded(T, S)) Load(run, DmIntegHistory::IntegedPair, T, T->name, S->name, 0);
    if (!T->Last() && !T->loaded) {
      Load(run, DmIntegHistory::IntegedTarget, T, T->name, T->name, 0);
      T->loaded = 1;
      if (!T->Last() && !copyMode && C && !C->loaded) {
        Load(run, DmIntegHistory::Resolves, T, C->name, C->name, 1);
        C->loaded = 1;
      }
    }
  } else if (resolves && !T->loaded) {
    Load(run, DmIntegHistory::Resolves, T, T->name, T->name, 1);
    T->loaded = 1;
  }

  // The walks of the last pass and the id they used.
  int mainId = -1, b0 = 0, i0 = 0, overlap = 0;
  for (;;) {
    if (T->loaded && (!C || C->loaded) && !T->Last() && integs) break;
    // The last load may have given the target newer revisions, so its end is read again on each
    // pass.
    target.e = checkTargetRev >= 0 ? checkTargetRev : T->Last();
    mainId = (*run.counter)++;
    MainWalks(run, target, source, debit, mainId);
    b0 = w.b;
    i0 = w.i;
    overlap = w.overlap;
    if (w.i && !run.recursive && !copyMode) {
      // Ignored revisions at the top of the range need no integration.
      int end = debit.e;
      // Cuts revisions that raise i but not o over the one below. For (2,7] where 6 and 7 do so
      // the end becomes 5; one revision is always left. The walks used the old end, so they have
      // to run again.
      while (end > debit.s + 1) {
        const DmIntegRev* top = S->Rev(end);
        const DmIntegRev* below = S->Rev(end - 1);
        if (top->o > below->o || top->i <= below->i) break;
        --end;
      }
      if (end < debit.e) {
        res->RSefrev = debit.e = source.e = end;
        continue;
      }
    }
    if (checkTargetRev >= 0 && w.overlap) return 0;
    if (run.e->Test()) return 1;
    // Keeps the row in play although nothing is open. If Trim then empties the range, the row is
    // dropped further down.
    if (w.cherryTouched && !w.o && integs) w.o = 1;
    if (level >= 4 && !w.o) g.Dump("target and source", mainId, mainId);
    if (!w.o) {
      // A copy that is not up to date is sent with its last revision alone, and the base fields
      // stay untouched.
      if (!copyMode || CopyCheck(row, S, T)) return 0;
      res->RSsfrev = res->RSefrev - 1;
      return 1;
    }
    // These walks wait until the row's own files are loaded, because a load can change the
    // revisions and links they start from.
    if (S->loaded && T->loaded && (!C || C->loaded)) {
      int trace = level > 4;
      w.Start(kWalkExplore, T, target.s, target.e, mainId, -1, trace);
      w.Start(kWalkExplore, S, source.s, source.e, mainId, -1, trace);
    }
    DmIntegFile* f = g.Heaviest();
    if (!f) break;
    if (level >= 5) qxdebug.printf("Applying %s\n", f->name.Text());
    f->loaded = 1;
    if (f == C) {
      // Copy mode leaves pending resolves out: the client file is marked as loaded without being
      // read.
      if (!copyMode) Load(run, DmIntegHistory::Resolves, T, C->name, C->name, 1);
    } else if (f == T && !integs) {
      Load(run, DmIntegHistory::Resolves, T, T->name, T->name, 1);
    } else {
      Load(run, DmIntegHistory::IntegedTarget, f, f->name, f->name, 0);
    }
  }
  if (checkTargetRev >= 0) return 1;

  // Moves: a target with no shared history may have had another name.
  bool found = overlap != 0;
  int E = target.e;
  DmIntegRev* X = follow && debit.e > 0 ? S->Rev(debit.e) : nullptr;
  DmIntegFile* K = T;
  DmIntegRev* moveBase = nullptr;
  Run inner = run;
  inner.recursive = 1;
  // A round tries one name of the target, life by life from the newest. It then steps the source
  // back over a move and maps that older name to the next target name. The limit ends the search
  // when moves run on or circle.
  for (int tries = 0; X && !found && tries < kMoveCandidates; ++tries) {
    if (level >= 3) qxdebug.printf("Checking for common ancestry into %s\n", K->name.Text());
    // The main walks have covered the target's current life, so the checks begin with the one
    // before.
    if (K == T) E = T->PreviousLifeEnd(E);
    while (E > 0) {
      Scratch check(stage->layout, row);
      DmIntegHistory::Res(check.get())->RStfile = K->name;
      if (!Process(check.get(), 0, 0, inner, E)) {
        if (level >= 3) qxdebug.printf("...found ancestry at %s!\n", DmtFmtRev(&E).Text());
        found = true;
        // A match under another name makes the source's revision at that stage the base of the
        // move. A match in an earlier life of T sets none here.
        if (K != T) moveBase = X;
        break;
      }
      E = K->PreviousLifeEnd(E);
    }
    if (found) break;
    // A source life that began with an add, branch or import did not come from a move, so there is
    // no older name to follow.
    if (!integMap || baselessAction == DmtActAdd || baselessAction == DmtActBranch ||
        baselessAction == DmtActImport)
      break;
    DmIntegFile* xf = X->file;
    if (!xf->loaded) {
      Load(run, DmIntegHistory::IntegedTarget, xf, xf->name, xf->name, 0);
      xf->loaded = 1;
    }
    X = MovedFrom(X);
    if (!X) break;
    StrBuf mapped;
    if (!integMap->Translate(LHS, X->file->name, mapped)) break;
    K = g.FileOf(mapped);
    if (!K->loaded) {
      Load(run, DmIntegHistory::IntegedTarget, K, K->name, K->name, 0);
      K->loaded = 1;
    }
    E = K->Last();
  }
  if (found) {
    if (level >= 3) qxdebug.printf("Found target ancestor %s%s\n", K->name.Text(), DmtFmtRev(&E).Text());
    target = Range{K, 0, E};
  }
  if (follow && found && E > 1 && target.f->Rev(E - 1)->movedTo) {
    // When the search set no base, the source is taken back over its own moves for as long as the
    // map covers the older name.
    if (!moveBase) {
      moveBase = S->Rev(debit.e);
      for (int tries = 0; tries < kMoveCandidates; ++tries) {
        DmIntegRev* from = MovedFrom(moveBase);
        StrBuf mapped;
        if (!from || !integMap || !integMap->Translate(LHS, from->file->name, mapped)) break;
        moveBase = from;
      }
    }
    if (level >= 3) qxdebug.printf("Finding move descendant of %s...\n", target.f->name.Text());
    DmIntegRev* r = target.f->Rev(E - 1);
    for (int tries = 0; r->movedTo && tries < kMoveCandidates; ++tries) {
      r = r->movedTo;
      if (!r->file->loaded) {
        Load(run, DmIntegHistory::IntegedTarget, r->file, r->file->name, r->file->name, 0);
        r->file->loaded = 1;
      }
      // Stops the chase at a move that has ended in a delete, unless deletes are to be looked
      // through.
      if ((r->flags & kRevLifeEnds) && !throughDeletes) break;
    }
    if (level >= 3) qxdebug.printf("... found move to %s\n\n", r->file->name.Text());
    target = Range{r->file, 0, r->rev};
  }
  if (moveBase) {
    if (level >= 3) qxdebug.printf("move base: %s\n", moveBase->file->name.Text());
    Scratch check(stage->layout, row);
    DmIntegHistory::Res(check.get())->RStfile = target.f->name;
    // The id that the check's first main walks will take, read beforehand so that the base walks
    // below can refer to it.
    int before = *run.counter;
    Process(check.get(), 0, 0, inner, target.e);
    DmIntegRev* mb = moveBase;
    for (int tries = 0; mb->movedTo && tries < kMoveCandidates; ++tries) {
      DmIntegRev* to = mb->movedTo;
      w.Start(kWalkBase, to->file, 0, to->rev, (*run.counter)++, before, level > 4);
      StrBuf mapped;
      // The base goes forward over a move as long as the newer revision shows no o and the map
      // covers the current name.
      if (to->o || !integMap || !integMap->Translate(LHS, mb->file->name, mapped)) break;
      mb = to;
      if (level >= 3) qxdebug.printf("move base: %s\n", mb->file->name.Text());
    }
  }
  if (found && target.f != T) {
    // The target moved: the row follows it, after a move resolve from the
    // old path to the new one.
    StrBuf oldTarget(res->RStfile);
    StrBuf newClient;
    bool client = debitRow && targetMap && targetMap->Translate(LHS, target.f->name, newClient);
    Scratch moved(stage->layout, row);
    bool hasMove = integs && resolves && debitRow;
    if (hasMove) {
      // This extra row resolves the rename itself. Its base name is the move base's name on the
      // target side, or the old path when there is no such mapping.
      DmrResolve* m = DmIntegHistory::Res(moved.get());
      m->RSffile = oldTarget;
      m->RSbfile = oldTarget;
      StrBuf mapped;
      if (moveBase && integMap && integMap->Translate(LHS, moveBase->file->name, mapped))
        m->RSbfile = mapped;
      m->RSstate = kMoveResolve;
      m->RStfile = target.f->name;
      if (client) stage->Debit(moved.get())->RScfile = newClient;
      debitRow->RSmfile = oldTarget;
    }
    res->RStfile = target.f->name;
    if (client) debitRow->RScfile = newClient;
    // Runs with follow off, so the new name is taken as it is. If the row is dropped, the move
    // resolve is not sent either.
    if (!Process(row, 0, split, inner, -1)) return 0;
    if (hasMove) {
      // The move resolve comes before the rows of the moved target.
      held.Insert(0, row);
      // The row went in front of any pieces a split left in held, and the move resolve takes its
      // place as the row returned now.
      stage->layout->Copy(row, moved.get());
    }
    return 1;
  }

  bool baseFound = false;
  DmIntegRev* best = nullptr;
  if (target.e > 0 || !integs) {
    if (mainId < 0 || *run.counter != mainId + 1) {
      // Checks made since the last main walks stamped the graph anew.
      mainId = (*run.counter)++;
      MainWalks(run, target, source, debit, mainId);
      b0 = w.b;
      i0 = w.i;
    }
    int bestB = 0, bestI = 0;
    bool seenS = false, seenT = false, splitDone = false;
    for (size_t n = 0; n < g.files.size(); ++n) {
      DmIntegFile* N = g.files[n].get();
      if (N == C) continue;
      // A revision that matches the main walks' own counts ends the search, but not before the
      // source and target files have had their turn, since their starts are trimmed on the way.
      if (seenS && seenT && bestB == b0 && bestI == i0) break;
      // A base walk may stop above 0. lastStart tells where, and the next one carries on downwards
      // from there, so older stretches are searched too.
      for (int top = N->Last(); top > 0;) {
        int id = (*run.counter)++;
        w.Start(kWalkBase, N, 0, top, id, mainId, level > 4);
        if (level >= 4) g.Dump("base", mainId, id);
        int from = w.lastStart;
        for (int v = from + 1; v <= top; ++v) {
          DmIntegRev* r = N->Rev(v);
          if (r->o) continue;
          // i outranks b, and a tie keeps the revision found first: i 1 with b 0 beats i 0 with b
          // 3, while equal counts at a later revision change nothing.
          if (r->i > bestI || (r->i == bestI && r->b > bestB)) {
            best = r;
            bestB = r->b;
            bestI = r->i;
          }
        }
        top = from;
      }
      if (N == S) {
        seenS = true;
        // Trim reads the counts that the base walk on this file has just left, so it has to run
        // before the next file is walked.
        debit.s = Trim(S, debit.s, debit.e);
      }
      if (N == target.f) {
        seenT = true;
        target.s = Trim(target.f, target.s, target.e);
      }
      if (split && seenS && seenT && !splitDone) {
        splitDone = true;
        // SplitDebit compares counts on the source's revisions. When another file was walked last,
        // they are set again first.
        if (N != S) w.Start(kWalkBase, S, 0, S->Last(), (*run.counter)++, mainId, level > 4);
        SplitDebit(row, S, debit, target, run);
        if (!held.Size()) return 0;
        held.Take(0, row);
        // A first piece whose base revision equals its start goes out as it is. Otherwise the
        // range has changed, so walks and best start afresh for this piece.
        if (res->RSsfrev == res->RSbrev) return 1;
        debit.e = source.e = res->RSefrev;
        target.s = 0;
        mainId = (*run.counter)++;
        MainWalks(run, target, source, debit, mainId);
        b0 = w.b;
        i0 = w.i;
        best = nullptr;
        bestB = bestI = 0;
        n = 0;
        continue;
      }
      // A copy gets no base, so the search ends once the source's start is trimmed.
      if (copyMode && seenS) break;
    }
    if (copyMode) best = nullptr;
    if (!splitDone && !copyMode && Overwritten(row, S, run)) return 0;
    if (integs && !baselessRev && debit.s > 0 && debit.s == z) best = S->Rev(debit.s);
    baseFound = true;
    // The walks found every revision of the range in the target after all
    // (what kept the row came from outside it): nothing to integrate.
    if (!copyMode && debit.s >= debit.e) return 0;
  }
  DmIntegRev* earlier = nullptr;
  if (baseFound && !best && integs && !copyMode && baselessRev > 1)
    earlier = EarlierLifeBase(S, baselessRev, mainId);
  Finish(row, debit, target, baseFound ? best : nullptr);
  // Written after Finish instead of passed to it, because Finish may clear baselessRev and this
  // row has to keep it.
  if (earlier) {
    res->RSbfile = earlier->file->name;
    res->RSbrev = earlier->rev;
    if (level >= 3) qxdebug.printf("base before the life %s%s\n", res->RSbfile.Text(),
                                   DmtFmtRev(&res->RSbrev).Text());
  }
  return 1;
}

// One candidate can yield several rows, such as a move resolve and the pieces of a split, so
// waiting rows are sent before new input is read.
int DmIntegPipe3Work::Fetch(char* row, Error* e) {
  if (held.Size()) {
    held.Take(0, row);
    return 1;
  }
  stage->layout->Reset(row);
  for (;;) {
    if (!stage->FetchInput(row, e)) return 0;
    DmpBranchOut* branch = stage->Branch(row);
    // The moved-away half of a move is skipped when moves are followed: the search gets to it from
    // the file's new name.
    if (followMoves && branch && branch->rev.REaction == DmtActMoveDelete) {
      stage->layout->Reset(row);
      continue;
    }
    // Graph and counter start over together, as ids count from 0 again and must not meet stamps
    // left by the last candidate.
    graph.Reset();
    DmIntegWalker w(keepAlive, throughDeletes, tweaks, e);
    int counter = 0;
    Run run{&graph, &w, &counter, 0, e};
    if (Process(row, followMoves, splitDebits, run, -1)) return 1;
    stage->layout->Reset(row);
    // A row can be dropped after its split, and the pieces left in held go with it.
    held.Clear();
  }
}

// --- DmIntegPipe3 ---

DmIntegPipe3::DmIntegPipe3(DbPipe* in, DbPipe* integedPipe, DbPipe* resolvePipe,
                           MapTable* integMap, MapTable* targetMap, int, int, int deleteFlags,
                           int resolveFlags, int copyMode, int changeLimit, int tweaks,
                           DbKeepAlive* keepAlive)
    : DmIntegHistory(in, integedPipe, resolvePipe, changeLimit) {
  if (copyMode) reason = &MsgDm::ExUPTODATE;
  // Built in the body, when the base class is ready, since the constructor asks the stage which
  // tables it has.
  work = std::make_unique<DmIntegPipe3Work>(this, integMap, targetMap, deleteFlags, resolveFlags,
                                            copyMode, tweaks, keepAlive);
}

DmIntegPipe3::~DmIntegPipe3() {}

int DmIntegPipe3::Fetch(char* row, Error* e) {
  if (!work->Fetch(row, e)) return 0;
  // Counts rows sent, the held ones included, so it can exceed the number of candidates kept.
  ++rows;
  return 1;
}

// Just the pointer is kept, so the record must outlive the Fetch calls that read it through
// CopyCheck. With null, CopyCheck answers false and no copy is taken as up to date.
void DmIntegPipe3::SetCopyTarget(const DmrRev* target) { work->copyTarget = target; }
