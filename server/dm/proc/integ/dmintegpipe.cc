/*
 * Works out row by row which source revisions a target already holds, cuts the row down to the
 * rest and picks a merge base. Debit queues the target's own records as roots; Credit walks them,
 * loading records on demand, extending chains over other files and adding proven source ranges to
 * a DmIntegRanges. When those reach the end of the request the row is dropped. Otherwise
 * BaseSearch takes the chains collected on the way and tests candidates with more Credit walks
 * over the same records. Records, files and chains refer to one another, so Debit clears them
 * together before each row.
 */
#include "server/dm/proc/integ/dmintegpipe.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/tunable.h"

// --- DmIntegRanges ---

int DmIntegRanges::Add(int l, int h) {
  if (!h) return 0;
  // Ranges that merely touch are merged too, since starts are exclusive. With (0,3] and (5,7] in
  // the set, Add(3, 5) grows to (0,5], then to (0,7], and high becomes 7.
  for (int i = 0; i < count;) {
    if (hi[i] < l || h < lo[i]) {
      ++i;
      continue;
    }
    if (h <= hi[i] && l >= lo[i]) return 0;
    l = std::min(l, lo[i]);
    h = std::max(h, hi[i]);
    // The last range fills the gap, so order is not kept. The scan starts over because the grown
    // range may now touch one it had already passed.
    --count;
    lo[i] = lo[count];
    hi[i] = hi[count];
    i = 0;
  }
  if (count < kMax) {
    lo[count] = l;
    hi[count] = h;
    ++count;
  }
  if (!l) high = h;
  return 1;
}

// Starts are exclusive: with (2,5] held, Find(5) gives 2, while 2 itself is outside the range and
// comes back unchanged.
int DmIntegRanges::Find(int rev) const {
  for (int i = 0; i < count; ++i)
    if (lo[i] < rev && rev <= hi[i]) return lo[i];
  return rev;
}

void DmIntegRanges::Format(StrBuf& out) const {
  if (!count) {
    out << "none";
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (i) out << ";";
    out << DmtFmtRevRange(&lo[i], &hi[i]);
  }
}

// --- the working state of one row ---

namespace {

// Path kinds: bit 1 the records between the node and the context's own
// file give credit, bit 2 all the node's records extend chains, bit 4 the
// node's pending resolves are read instead of its integration records.
enum { kDirect = 1, kChains = 2, kAll = 3, kPending = 7 };

// Contexts count ignored integrations as credit in debit mode only.
enum { kModeDebit = 0, kModeBase = 2 };

// True does not mean that a record adds no range: for 11 and 15 Credit still adds the revisions up
// to the record's sfrev.
bool NoCredit(int how) { return how == 10 || how == 11 || how == 15; }

// A record of a delete (delete from, delete into) ends at a deleted
// revision of both its files, which has no content to merge from. The
// nearest revision with content is the one before it: a deleted revision
// is never deleted again, and the credit up to the delete holds it too.
// 0 when the file has none.
int ContentRev(int how, int rev) { return how == 8 || how == 9 ? rev - 1 : rev; }

}  // namespace

// A Path pointer survives later pushes because paths is a deque, and a Node reference survives
// because nodes holds unique_ptrs. recs is a plain vector, so a Rec reference must not be kept
// across a Load, which may grow it; indexes stay good until the next Debit.
class DmIntegPipeWork {
 public:
  struct Rec {
    int sfrev, efrev, strev, etrev;
    int how;
    int node;   // the node it is stored on
    int other;  // the node of its other file
    // Set by a collecting Credit walk when the chain ending in this record met no record from the
    // source.
    int deadEnd;
  };

  // A chain of records from a context's target to the node it reaches.
  struct Path {
    const Path* parent;
    int last;   // the record added last, -1 for a root
    int first;  // the record nearest the target, -1 for a root
    // The chain's combined code and its mirror. Credit picks the range to add by fwd; Debit uses
    // rev to decide whether the chain's target revision counts.
    int fwd;
    int rev;
    // Sticky: a chain that extends a partial one is partial too.
    int partial;
    // This path's own window into recs, valid once loaded is set. It is a copy because a node read
    // again for a wider kind gets a new window.
    int firstRow;
    int endRow;
    int node;
    int loaded;
    int kind;
  };

  // A walk that can be resumed: ranges and next outlive a Credit call, so a later call with a
  // higher need goes on from there. A context on which Set was not called has an empty queue and
  // credits nothing.
  struct Context {
    DmIntegRanges ranges;
    std::vector<Path*> queue;
    size_t next = 0;
    int mode = kModeDebit;
    int target = -1;
    int self = -1;
    int lowest = 0;

    void Set(int m, int t, int s, int low) {
      ranges.Clear();
      queue.clear();
      next = 0;
      mode = m;
      target = t;
      self = s;
      lowest = low;
    }
  };

  struct Node {
    StrBuf name;
    // The path kinds that the current window serves. Rows read for kChains serve kDirect as well,
    // but not the other way round.
    int mask = 0;
    int firstRow = 0;
    int endRow = 0;
    Context base;
    Context debit;
  };

  DmIntegPipeWork(DmIntegHistory* stage, int indirect, int findBase)
      : stage(stage), indirect(indirect), findBase(findBase), longestQueue(0) {}

  int Debit(char* row, Error* e);
  int LongestQueue() const { return longestQueue; }

 private:
  int NodeOf(const StrPtr& name);
  Path* Root(int node, int kind);
  void Load(Path* p, const Context& x, Error* e);
  bool Extend(const Path* p, int ri, Path& q) const;
  int Credit(Context& x, int need, std::vector<Path*>* collect, Error* e);
  void Dump(const Path* p) const;
  bool BaseSearch(char* row, int a, int baselessRev, const std::vector<Path*>& list, int limit,
                  bool keepBaseless, Error* e);
  void EarlierLifeBase(char* row, int a, int b, int c, int baselessRev, Error* e);
  // The debit of source b into target a (c: the pending file, or -1),
  // from source revision from, its walks queued.
  Context& StartDebit(int a, int b, int c, int from);

  DmIntegHistory* stage;
  int indirect;
  int findBase;
  int longestQueue;
  std::vector<Rec> recs;
  std::vector<std::unique_ptr<Node>> nodes;
  std::deque<Path> paths;
  std::vector<Path*> collected;
  DmrInteged scratch;
};

// An unknown name is added, so the result is always a valid index.
int DmIntegPipeWork::NodeOf(const StrPtr& name) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const StrBuf& n = nodes[i]->name;
    if (n.Length() == name.Length() && !n.SCompare(name)) return static_cast<int>(i);
  }
  nodes.push_back(std::make_unique<Node>());
  nodes.back()->name = name;
  return static_cast<int>(nodes.size() - 1);
}

// A root has no record yet: last and first are -1 and must be tested before they index recs.
DmIntegPipeWork::Path* DmIntegPipeWork::Root(int node, int kind) {
  paths.push_back(Path{nullptr, -1, -1, kDmIntegNoCredit, kDmIntegNoCredit, 0, 0, 0, node, 0, kind});
  return &paths.back();
}

void DmIntegPipeWork::Load(Path* p, const Context& x, Error* e) {
  if (p->loaded) return;
  Node& n = *nodes[p->node];
  if ((n.mask & p->kind) != p->kind) {
    n.mask = p->kind | kDirect;
    // Pending paths read the resolves, as do all paths when there are no integration records. A
    // chain path needs all the records stored on the file; a direct one gets by with those of the
    // pair.
    int kind = (p->kind & 4) || !stage->Has(DmIntegHistory::IntegedTarget)
                   ? DmIntegHistory::Resolves
                   : (p->kind & 2) ? DmIntegHistory::IntegedTarget
                                   : DmIntegHistory::IntegedPair;
    int first = static_cast<int>(recs.size());
    if (stage->Has(kind)) {
      stage->Probe(kind, n.name, nodes[x.self]->name);
      while (stage->Next(kind, scratch, e)) {
        int other = NodeOf(scratch.INffile);
        recs.push_back(Rec{scratch.INsfrev, scratch.INefrev, scratch.INstrev, scratch.INetrev,
                           scratch.INhow, p->node, other, 0});
      }
    }
    if (kind == DmIntegHistory::Resolves && static_cast<int>(recs.size()) > first)
      stage->FoundPending();
    Node& m = *nodes[p->node];
    m.firstRow = first;
    m.endRow = static_cast<int>(recs.size());
  }
  const Node& m = *nodes[p->node];
  p->firstRow = m.firstRow;
  p->endRow = m.endRow;
  p->loaded = 1;
}

// Builds q as p plus record ri, or returns false when the two do not chain. Nothing is stored
// here, so the caller decides whether to keep q.
bool DmIntegPipeWork::Extend(const Path* p, int ri, Path& q) const {
  const Rec& r = recs[ri];
  q = Path{p, ri, p->first >= 0 ? p->first : ri, r.how, DmIntegMirror(r.how), 0, 0, 0,
           r.other, 0, kAll};
  if (p->last < 0) return true;
  const Rec& t = recs[p->last];
  // r is t's mirror: the chain would turn back.
  if (t.node == r.other && t.etrev == r.efrev) return false;
  // Once a chain has gone through an into record, the records after it must be into records as
  // well.
  if (DmIntegIsInto(t.how) && !DmIntegIsInto(r.how)) return false;
  // Compares what t took from this file with what r brought into it. Below 1 the chain breaks, and
  // at 1 or 2 it turns partial. A code of 6 lets a whole chain go on unmarked but ends a partial
  // one.
  int k = DmIntegOverlap(t.sfrev, t.efrev, r.strev, r.etrev);
  if (p->partial || k <= 2) {
    if (k < 1 || k > 5) return false;
    q.partial = 1;
  }
  q.fwd = DmIntegCombineHow(p->fwd, r.how, k);
  q.rev = DmIntegCombineHowReverse(p->rev, DmIntegMirror(r.how), k);
  if (!NoCredit(q.fwd) && (r.how == 3 || r.how == 5)) {
    // A branch or copy into a file the chain passed at an older revision
    // brings nothing the chain holds.
    for (const Path* a = p; a; a = a->parent) {
      if (a->last < 0 || recs[a->last].node != r.other) continue;
      // The nearest pass decides. If the chain passed this file at revision 4 and r takes from it
      // up to 6, fwd is cleared; had it passed at 6, fwd would stay.
      if (recs[a->last].etrev < r.efrev) q.fwd = kDmIntegNoCredit;
      break;
    }
  }
  return true;
}

void DmIntegPipeWork::Dump(const Path* p) const {
  for (; p; p = p->parent) {
    if (p->last < 0) continue;
    const Rec& r = recs[p->last];
    qxdebug.printf("... %d %s%s %s %s%s (%s,%s)\n", p->last, nodes[r.node]->name.Text(),
                   DmtFmtRevRange(&r.strev, &r.etrev).Text(), DmtFmtIntegHow(r.how, 1).Text(),
                   nodes[r.other]->name.Text(), DmtFmtRevRange(&r.sfrev, &r.efrev).Text(),
                   DmtFmtIntegHow(p->fwd, 1).Text(), DmtFmtIntegHow(p->rev, 1).Text());
  }
}

// Returns 1 once all revisions of x.self up to need are held, 0 when the queue runs out or on
// error. On success next stays on the current path, so a later call reads its records again;
// ranges already held are not added twice. Collected chains would repeat, however, so a list goes
// with the first call on a freshly set context.
int DmIntegPipeWork::Credit(Context& x, int need, std::vector<Path*>* collect, Error* e) {
  int level = qxdebug.Level(DT_DMC);
  if (level >= 4) qxdebug.printf("credit %d-%d need %s\n", x.target, x.self, DmtFmtRev(&need).Text());
  if (need <= x.ranges.High()) return 1;
  int maxact = qxtunable.Get(TUN_DM_INTEG_MAXACT);
  for (; x.next < x.queue.size(); ++x.next) {
    Path* p = x.queue[x.next];
    // BaseSearch passes no list, so its walks neither read nor set deadEnd: a record that led
    // nowhere for the source may still lead to another file.
    if (collect && p->last >= 0 && recs[p->last].deadEnd) continue;
    Load(p, x, e);
    if (e->Test()) return 0;
    bool produced = false;
    if (p->kind & kDirect) {
      for (int i = p->endRow - 1; i >= p->firstRow; --i) {
        const Rec& r = recs[i];
        if (r.other != x.self || r.efrev < x.lowest) continue;
        Path q;
        if (!Extend(p, i, q)) continue;
        int applied = 0;
        // The chain's code decides how much of its last record counts: the record's own range, all
        // up to its end, or all up to its start. A record of (4,6] adds (4,6], (0,6] or (0,4].
        switch (q.fwd) {
          case 0: case 1: case 12:
            applied = x.ranges.Add(r.sfrev, r.efrev);
            break;
          case 2: case 3: case 4: case 5: case 13: case 14:
            applied = x.ranges.Add(0, r.efrev);
            break;
          case 6: case 7:
            if (x.mode != kModeBase) applied = x.ranges.Add(r.sfrev, r.efrev);
            break;
          case 8: case 9:
            applied = x.ranges.Add(r.sfrev, r.efrev);
            break;
          case 11: case 15:
            applied = x.ranges.Add(0, r.sfrev);
            break;
          default:
            break;
        }
        // Kept even when no range was added: Debit still reads its codes and BaseSearch ranks it
        // by its revisions.
        paths.push_back(q);
        Path* kept = &paths.back();
        produced = true;
        if (level >= 5 || (level == 4 && applied)) {
          qxdebug.printf("credit %s %s (%s)\n", applied ? "applied" : "skipped",
                         DmtFmtRevRange(&r.sfrev, &r.efrev).Text(), DmtFmtIntegHow(q.fwd, 1).Text());
          if (level >= 5) Dump(kept);
        }
        if (collect) collect->push_back(kept);
        if (need <= x.ranges.High()) {
          if (level >= 4) qxdebug.printf("credit done all\n");
          return 1;
        }
      }
    }
    if (indirect && (p->kind & kChains)) {
      for (int i = p->endRow - 1; i >= p->firstRow; --i) {
        const Rec& r = recs[i];
        if (collect && r.deadEnd) continue;
        // Chains do not run through the two ends of the walk: records from self are credited by
        // the direct scan, and the target would lead back to the start.
        if (r.other == x.target || r.other == x.self) continue;
        Path q;
        if (!Extend(p, i, q)) continue;
        // Beyond maxact no chain is added, but those already queued are still walked.
        if (static_cast<long long>(x.queue.size()) > maxact) break;
        paths.push_back(q);
        x.queue.push_back(&paths.back());
        longestQueue = std::max(longestQueue, static_cast<int>(x.queue.size()));
      }
    }
    // Chains through a record that led nowhere are not tried again.
    if (collect && !produced && p->kind == kAll && p->last >= 0) recs[p->last].deadEnd = 1;
  }
  if (level >= 4) {
    StrBuf ranges;
    x.ranges.Format(ranges);
    qxdebug.printf("credit done %s\n", ranges.Text());
  }
  return 0;
}

// Looks for the chain with the highest reach that yields a base and writes that base to the row;
// false leaves the row as it was. Reach adds the target revision at one end to the source revision
// at the other: into 4 from 7 scores 11 and beats 5 and 5. On a tie the earlier chain stays.
bool DmIntegPipeWork::BaseSearch(char* row, int a, int baselessRev,
                                 const std::vector<Path*>& list, int limit, bool keepBaseless,
                                 Error* e) {
  DmrResolve* res = DmIntegHistory::Res(row);
  int level = qxdebug.Level(DT_DMC);
  int best = -999999, bestNode = -1, bestRev = 0, bestIndex = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    const Path* p = list[i];
    // Copies: the credit walks below may load more records.
    const Rec last = recs[p->last];
    const Rec first = recs[p->first];
    int reach = first.etrev + last.efrev;
    if (level >= 5 || (level == 4 && reach > best)) {
      qxdebug.printf("base %d search reach %d (%s;%s)\n", static_cast<int>(i), reach,
                     DmtFmtRev(&last.efrev).Text(), DmtFmtRev(&first.etrev).Text());
      Dump(p);
    }
    if (reach <= best) continue;
    if (last.efrev > limit) {
      if (level >= 4)
        qxdebug.printf("base skipped %s > %s\n", DmtFmtRev(&last.efrev).Text(),
                       DmtFmtRev(&limit).Text());
      continue;
    }
    int rev = 0, candNode = -1, candRev = 0;
    // Parents lead from the source end towards the target, so the source is tried first, then the
    // files between, and the target last. Once rev is 0 the min below keeps it there and the chain
    // is given up.
    for (const Path* pp = p; pp && candNode < 0; pp = pp->parent) {
      if (pp->last < 0) continue;
      const Rec r = recs[pp->last];
      Node& f = *nodes[r.other];
      if (pp == p) {
        rev = ContentRev(r.how, r.efrev);
        if (rev <= 0) continue;
        if (level >= 4)
          qxdebug.printf("base %d attempt %s%s\n", static_cast<int>(i), f.name.Text(),
                         DmtFmtRev(&rev).Text());
        // f is the source here, and its debit context still has the ranges of the walk that
        // collected the chains. The question is whether the target holds the source up to rev.
        if (Credit(f.debit, rev, nullptr, e)) candNode = r.other, candRev = rev;
        continue;
      }
      rev = std::min(rev, ContentRev(r.how, r.efrev));
      if (!baselessRev || rev <= 0) continue;
      if (level >= 4)
        qxdebug.printf("base %d attempt %s%s\n", static_cast<int>(i), f.name.Text(),
                       DmtFmtRev(&rev).Text());
      // A file in between must be held up to rev by both sides: its debit context answers for the
      // target, its base context for the source.
      if (Credit(f.debit, rev, nullptr, e) && Credit(f.base, rev, nullptr, e)) {
        candNode = r.other, candRev = rev;
      } else if (r.node == a) {
        int rev2 = ContentRev(r.how, r.etrev);
        if (rev2 <= 0) continue;
        if (level >= 4)
          qxdebug.printf("base %d attempt %s%s\n", static_cast<int>(i), nodes[a]->name.Text(),
                         DmtFmtRev(&rev2).Text());
        if (Credit(nodes[a]->base, rev2, nullptr, e)) candNode = a, candRev = rev2;
      }
    }
    if (candNode < 0) continue;
    best = reach;
    bestNode = candNode;
    bestRev = candRev;
    bestIndex = static_cast<int>(i);
    if (level >= 4)
      qxdebug.printf("base %d possible %s%s\n", bestIndex, nodes[bestNode]->name.Text(),
                     DmtFmtRev(&bestRev).Text());
  }
  if (bestNode < 0) return false;
  res->RSbfile = nodes[bestNode]->name;
  res->RSbrev = bestRev;
  // Having a base means shared history, which a baselessRev of 0 records. EarlierLifeBase asks to
  // keep the value instead.
  DmpBranchOut* branch = stage->Branch(row);
  if (branch && !keepBaseless && stage->Has(DmIntegHistory::IntegedTarget))
    branch->baselessRev = 0;
  if (level >= 3) {
    const Path* p = list[bestIndex];
    qxdebug.printf("base %d found %s%s reach %d (%s;%s)\n", bestIndex, res->RSbfile.Text(),
                   DmtFmtRev(&res->RSbrev).Text(), best, DmtFmtRev(&recs[p->last].efrev).Text(),
                   DmtFmtRev(&recs[p->first].etrev).Text());
    if (level >= 4) Dump(p);
  }
  return true;
}

// The source's current life began after the target last took content from
// it (a delete and a re-add): the debit looks at that life only and finds
// no base, and the start of the life is no common ancestor. Merging from it
// would read the new life's own changes as already in the target and drop
// them, so the base is sought in the earlier lives the target did take
// content from. The row stays without shared history for the integrate's
// own checks: only its base changes.
void DmIntegPipeWork::EarlierLifeBase(char* row, int a, int b, int c, int baselessRev, Error* e) {
  if (baselessRev <= 1) return;
  // The marks come from a walk that ignored records below the row's start. This one starts at 0,
  // where such a record may lead somewhere.
  for (Rec& r : recs) r.deadEnd = 0;
  Context& x = StartDebit(a, b, c, 0);
  std::vector<Path*> older;
  // The chains matter here, not the result. With baselessRev 8 the walk asks for revisions up to
  // 7, and 7 is also the limit for the base.
  Credit(x, baselessRev - 1, &older, e);
  if (e->Test() || older.empty()) return;
  if (DmIntegTrace(3)) qxdebug.printf("base search before %s\n", DmtFmtRev(&baselessRev).Text());
  BaseSearch(row, a, baselessRev, older, baselessRev - 1, true, e);
}

DmIntegPipeWork::Context& DmIntegPipeWork::StartDebit(int a, int b, int c, int from) {
  Context& x = nodes[b]->debit;
  x.Set(kModeDebit, a, b, from);
  // The direct root comes first: when the pair's own records meet the need, Credit returns before
  // it reads the target's whole history for the chain root.
  x.queue.push_back(Root(a, kDirect));
  x.queue.push_back(Root(a, kChains));
  if (c >= 0) x.queue.push_back(Root(c, kPending));
  return x;
}

// Returns 0 to drop the row, or 1 to keep it with its range, target revision and possibly its base
// rewritten.
int DmIntegPipeWork::Debit(char* row, Error* e) {
  DmrResolve* res = DmIntegHistory::Res(row);
  DmpBranchOut* branch = stage->Branch(row);
  DmpIntegDebit* debit = stage->Debit(row);
  if (DmIntegTrace(3))
    qxdebug.printf("start debit %s %s%s\n", res->RStfile.Text(), res->RSffile.Text(),
                   DmtFmtRevRange(&res->RSsfrev, &res->RSefrev).Text());
  recs.clear();
  nodes.clear();
  paths.clear();
  collected.clear();
  longestQueue = 0;

  int a = NodeOf(res->RStfile);
  int b = NodeOf(res->RSffile);
  int c = debit ? NodeOf(debit->RScfile) : -1;
  Context& x = StartDebit(a, b, c, res->RSsfrev);
  // Revisions up to the requested start count as held, so High begins there. For a request of
  // (2,10], credit for (2,4] moves it to 4.
  x.ranges.Add(0, res->RSsfrev);
  if (Credit(x, res->RSefrev, &collected, e)) return 0;

  // ranges moves the start up and wholes pulls the end in; wholes leaves out codes 0, 1 and 12.
  // For (2,10] with code 8 credit for (7,10], High stays at 2 and Find(10) gives 7, so (2,7] is
  // left.
  DmIntegRanges wholes;
  wholes.Add(0, res->RSsfrev);
  int f = 0;
  for (const Path* q : collected) {
    const Rec& r = recs[q->last];
    switch (q->fwd) {
      case 2: case 3: case 4: case 5: case 13: case 14:
        wholes.Add(0, r.efrev);
        break;
      case 6: case 7: case 8: case 9:
        wholes.Add(r.sfrev, r.efrev);
        break;
      case 11: case 15:
        wholes.Add(0, r.sfrev);
        break;
      default:
        break;
    }
    if (!NoCredit(q->rev)) f = std::max(f, recs[q->first].etrev);
  }
  res->RSstrev = f;
  res->RSetrev = f;
  res->RSsfrev = x.ranges.High();
  res->RSefrev = wholes.Find(res->RSefrev);
  int baselessRev = branch ? branch->baselessRev : 0;
  // The pulled-in end can fall before the start of the source's current life, as with baselessRev
  // 8 and an end of 7. Nothing of that life is then left to integrate.
  if (stage->Has(DmIntegHistory::IntegedTarget) && baselessRev > res->RSefrev) return 0;
  if (!findBase) return 1;

  size_t count = nodes.size();
  // The source keeps the debit context just walked and gets no base context. The pending file gets
  // neither, so it cannot become the base.
  for (size_t i = 0; i < count; ++i) {
    int n = static_cast<int>(i);
    if (n == b || n == c) continue;
    if (n != a) {
      Context& d = nodes[i]->debit;
      d.Set(kModeDebit, a, n, 0);
      d.queue.push_back(Root(a, kAll));
      if (c >= 0) d.queue.push_back(Root(c, kPending));
    }
    Context& s = nodes[i]->base;
    s.Set(kModeBase, b, n, 0);
    s.queue.push_back(Root(b, kAll));
  }
  if (!BaseSearch(row, a, baselessRev, collected, res->RSefrev, false, e) && !e->Test())
    EarlierLifeBase(row, a, b, c, baselessRev, e);
  return 1;
}

// --- DmIntegPipe ---

DmIntegPipe::DmIntegPipe(DbPipe* in, DbPipe* integedPipe, DbPipe* resolvePipe, int indirect,
                         int findBase, int changeLimit)
    : DmIntegHistory(in, integedPipe, resolvePipe, changeLimit),
      work(std::make_unique<DmIntegPipeWork>(this, indirect, findBase)) {}

// Defined here because the unique_ptr member needs the complete DmIntegPipeWork to delete it.
DmIntegPipe::~DmIntegPipe() {}

// Dropped rows are passed over inside the loop, so the caller sees kept rows alone.
int DmIntegPipe::Fetch(char* row, Error* e) {
  while (input->Fetch(row, e)) {
    if (work->Debit(row, e)) {
      ++rows;
      return 1;
    }
  }
  return 0;
}

int DmIntegPipe::LongestQueue() const { return work->LongestQueue(); }
