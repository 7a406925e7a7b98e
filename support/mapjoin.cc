// Joins of patterns and tables, and disambiguation.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/debug.h"
#include "support/maphalf.h"
#include "support/maptable.h"
#include "support/msgdb.h"
#include "support/tunable.h"
#include "support/vararray.h"

namespace {

// Kind of a joined line: row the first table's line, column the second's.
const MapFlag mapFlagGrid[4][4] = {
    {MapFlagMap, MapFlagUnmap, MapFlagOverlay, MapFlagHavemap},
    {MapFlagUnmap, MapFlagUnmap, MapFlagUnmap, MapFlagUnmap},
    {MapFlagOverlay, MapFlagUnmap, MapFlagOverlay, MapFlagHavemap},
    {MapFlagHavemap, MapFlagUnmap, MapFlagHavemap, MapFlagHavemap},
};

enum JoinAction { aMATCH, aLWILD, aRWILD, aLNEXT, aRNEXT, aBOTH, aLSTAR, aRSTAR, aOK, aMISS };

// Indexed by JoinAction, so the names must stay in the order of that enum.
const char* const kActionName[] = {"MATCH",    "LHS-WILD", "RHS-WILD", "LHS-NEXT", "RHS-NEXT",
                                   "BOTH-STAR", "LHS-STAR", "RHS-STAR", "OK",       "MISS"};

// [state][class in A][class in B]; state 0 free, 1 A's wildcard takes B's
// text, 2 B's wildcard takes A's text.
const unsigned char kJoinTable[3][6][6] = {
    {
        {aOK, aMISS, aMISS, aRWILD, aRWILD, aRWILD},
        {aMISS, aMATCH, aMISS, aRWILD, aRWILD, aRWILD},
        {aMISS, aMISS, aMATCH, aRWILD, aRWILD, aRWILD},
        {aLWILD, aLWILD, aLWILD, aBOTH, aBOTH, aBOTH},
        {aLWILD, aLWILD, aLWILD, aBOTH, aBOTH, aBOTH},
        {aLWILD, aLWILD, aLWILD, aBOTH, aBOTH, aBOTH},
    },
    {
        {aOK, aMISS, aMISS, aMISS, aMISS, aMISS},
        {aMISS, aMATCH, aMISS, aRNEXT, aRNEXT, aRNEXT},
        {aMISS, aMISS, aMATCH, aMISS, aMISS, aRNEXT},
        {aMISS, aLNEXT, aMISS, aLSTAR, aLSTAR, aLSTAR},
        {aMISS, aLNEXT, aMISS, aLSTAR, aLSTAR, aLSTAR},
        {aMISS, aLNEXT, aLNEXT, aLSTAR, aLSTAR, aLSTAR},
    },
    {
        {aOK, aMISS, aMISS, aMISS, aMISS, aMISS},
        {aMISS, aMATCH, aMISS, aRNEXT, aRNEXT, aRNEXT},
        {aMISS, aMISS, aMATCH, aMISS, aMISS, aRNEXT},
        {aMISS, aLNEXT, aMISS, aRSTAR, aRSTAR, aRSTAR},
        {aMISS, aLNEXT, aMISS, aRSTAR, aRSTAR, aRSTAR},
        {aMISS, aLNEXT, aLNEXT, aRSTAR, aRSTAR, aRSTAR},
    },
};

// A point to resume from: the wildcard that owns slot in params goes on taking text from the other
// pattern, A's in state 1, B's in state 2. The length of data is not saved, since the end of that
// slot tells where to cut it; counter is saved because joints added later are undone.
struct Choice {
  const MapChar* a;
  const MapChar* b;
  MapParams* params;
  int slot;
  int state;
  int counter;
};

void TraceHalf(StrBuf& out, const MapHalf& h, const MapChar* at, char mark) {
  out.Append("(");
  for (const MapChar* m = h.Chars(); m->cc != cEOS; ++m) {
    if (m == at) out.Extend(mark);
    if (m->cc == cDOTS)
      out.Append("...");
    else if (m->cc == cPERC) {
      out.Append("%%");
      out.Extend(static_cast<char>('0' + m->paramNumber));
    } else
      out.Extend(m->c);
  }
  if (at->cc == cEOS) out.Extend(mark);
  out.Append(")");
  out.Terminate();
}

}  // namespace

void MapHalf::Join(const MapHalf& A, const MapHalf& B, Joiner& j) {
  j.data.Clear();
  j.data.Terminate();
  j.params.Clear();
  j.params2.Clear();
  if (!A.Usable() || !B.Usable()) return;

  // Where both patterns are fixed they must agree, or no path can match both. The walk starts
  // after this stretch, so data does not contain it.
  const int fixed = A.fixedLen < B.fixedLen ? A.fixedLen : B.fixedLen;
  const unsigned char* ta = reinterpret_cast<const unsigned char*>(A.text.Text());
  const unsigned char* tb = reinterpret_cast<const unsigned char*>(B.text.Text());
  for (int i = 0; i < fixed; ++i)
    if (!MapEqual(ta[i], tb[i])) return;

  const int maxJoint = qxtunable.Get(TUN_MAP_MAXWILD);
  const bool trace = qxdebug.Level(DT_MAP) > 3;

  // Every push passes at least one wildcard of either side.
  Choice stack[2 * kMapMaxWilds + 2];
  int top = 0;
  Choice cur = {};

  const MapChar* a = A.mapChar + fixed;
  const MapChar* b = B.mapChar + fixed;
  int state = 0;
  int counter = 0;
  StrBuf& data = j.data;

  auto push = [&](const Choice& c) {
    if (top < static_cast<int>(sizeof(stack) / sizeof(stack[0]))) stack[top++] = c;
  };
  auto appendJoint = [&](const MapChar* x, const MapChar* y) {
    if (x->cc == cDOTS && y->cc == cDOTS) {
      data.Append("...");
    } else {
      // A "%%" wildcard has one digit: the tenth joint one is "%%0", since
      // "%%10" would read as "%%1" and a "0".
      ++counter;
      data.Append("%%");
      data.Extend(static_cast<char>('0' + counter % 10));
      data.Terminate();
    }
  };

  for (;;) {
    // The table knows only classes, so two ordinary characters still have to be compared before
    // they count as a match.
    int act = kJoinTable[state][a->cc][b->cc];
    if (act == aMATCH && !MapEqual(static_cast<unsigned char>(a->c), static_cast<unsigned char>(b->c)))
      act = aMISS;

    if (trace) {
      StrBuf t;
      TraceHalf(t, A, a, state == 1 ? '=' : '-');
      TraceHalf(t, B, b, state == 2 ? '=' : '-');
      qxdebug.printf("%s %d-> %s\n", t.Text(), top, kActionName[act]);
    }

    switch (act) {
      case aMATCH:
        ++a;
        ++b;
        state = 0;
        break;

      // A's wildcard meets fixed text or the end of B: save the choice to let it grow, then go on
      // as if it stood for nothing. The push has to come before ++a, since the saved a must still
      // point at the wildcard.
      case aLWILD:
        push({a, b, &j.params, a->paramNumber, 1, counter});
        j.params.SetParam(a->paramNumber, data.Length(), data.Length());
        ++a;
        break;

      case aRWILD:
        push({a, b, &j.params2, b->paramNumber, 2, counter});
        j.params2.SetParam(b->paramNumber, data.Length(), data.Length());
        ++b;
        break;

      // A's wildcard takes one character of B; the table lets only "..." take a "/". The walk then
      // tries to go on after the wildcard, and cur is pushed with the advanced b for a still
      // longer text. If B now stands at a wildcard, a stays put in state 1, so the next round runs
      // aLSTAR and joins the two.
      case aLNEXT: {
        data.Extend(b->c);
        data.Terminate();
        // Must be up to date before cur is pushed, because a popped choice cuts data back to this
        // end.
        cur.params->vector[cur.slot].end = data.Length();
        ++b;
        cur.b = b;
        if (kJoinTable[1][a->cc][b->cc] != aLSTAR) {
          ++a;
          state = 0;
          push(cur);
        }
        break;
      }

      // The mirror of aLNEXT: B's wildcard takes one character of A, and waits in state 2 if A is
      // now at a wildcard.
      case aRNEXT: {
        data.Extend(a->c);
        data.Terminate();
        cur.params->vector[cur.slot].end = data.Length();
        ++a;
        cur.a = a;
        if (kJoinTable[2][a->cc][b->cc] != aRSTAR) {
          ++b;
          state = 0;
          push(cur);
        }
        break;
      }

      // Neither wildcard has begun: open A's here, then share the code of aLSTAR, which opens B's
      // at the same position.
      case aBOTH:
        j.params.SetParam(a->paramNumber, data.Length(), data.Length());
        cur = {a, b, &j.params, a->paramNumber, 1, counter};
        [[fallthrough]];
      case aLSTAR: {
        MapParam& pa = j.params.vector[a->paramNumber];
        // B's wildcard starts here, while A's keeps its earlier start and so may cover text taken
        // before the joint.
        j.params2.SetParam(b->paramNumber, data.Length(), data.Length());
        appendJoint(a, b);
        pa.end = data.Length();
        j.params2.vector[b->paramNumber].end = data.Length();
        // Two ways to go on later: A's wildcard also covers what follows B's, or B's covers what
        // follows A's. The second is popped first. Both keep the joint, so they save the counter
        // that includes it.
        push({a, b + 1, &j.params, a->paramNumber, 1, counter});
        push({a + 1, b, &j.params2, b->paramNumber, 2, counter});
        ++a;
        ++b;
        state = 0;
        break;
      }

      // B's wildcard has already begun, so it keeps its start and A's is opened here. The pushes
      // are in the opposite order to aLSTAR: A's wildcard is the first to grow.
      case aRSTAR: {
        j.params.SetParam(a->paramNumber, data.Length(), data.Length());
        appendJoint(a, b);
        j.params.vector[a->paramNumber].end = data.Length();
        j.params2.vector[b->paramNumber].end = data.Length();
        push({a + 1, b, &j.params2, b->paramNumber, 2, counter});
        push({a, b + 1, &j.params, a->paramNumber, 1, counter});
        ++a;
        ++b;
        state = 0;
        break;
      }

      case aOK:
        // counter holds the "%%" joints of this branch; a "..." joined with a "..." is not
        // counted. The limit is tested only when both patterns end, so a branch that misses cannot
        // make the join bad. Results already handed to Insert stay with the receiver.
        if (counter > maxJoint) {
          j.badJoin = 1;
          return;
        }
        j.Insert();
        [[fallthrough]];
      case aMISS:
        if (!top) return;
        cur = stack[--top];
        a = cur.a;
        b = cur.b;
        state = cur.state;
        counter = cur.counter;
        // Drops what the finished branch wrote after the resumed wildcard's own text.
        data.SetLength(cur.params->vector[cur.slot].end);
        data.Terminate();
        break;
    }
  }
}

namespace {

// A joiner that writes lines of two source lines into a table.
class MapItemJoiner : public Joiner {
 public:
  explicit MapItemJoiner(MapTable* t) : map(t), item1(nullptr), item2(nullptr) {}

  MapTable* map;
  // Both items are set by the loop that drives the join, since Insert takes no arguments.
  MapItem* item1;
  MapItem* item2;
  StrBuf left;
  StrBuf right;
};

// The first table's line, restricted to where it overlaps the second's.
class MapJoiner : public MapItemJoiner {
 public:
  using MapItemJoiner::MapItemJoiner;
  void Insert() override {
    left.Clear();
    right.Clear();
    item1->Ths(LHS)->Expand(data, params, left);
    item1->Ths(RHS)->Expand(data, params, right);
    map->InsertNoDups(left, right, mapFlagGrid[item1->mapFlag][item2->mapFlag]);
  }
};

// The composition: the first line's other side to the second's other side.
class MapJoiner2 : public MapItemJoiner {
 public:
  MapJoiner2(MapTable* t, MapTableT d1, MapTableT d2) : MapItemJoiner(t), dir1(d1), dir2(d2) {}
  // Each line is expanded with its own parameters: "//d/... //w/..." and "//w/x/... /h/..." meet
  // at "//w/x/...", where the first "..." stands for "x/..." and the second for "...", giving
  // "//d/x/... /h/...".
  void Insert() override {
    left.Clear();
    right.Clear();
    item1->Ohs(dir1)->Expand(data, params, left);
    item2->Ohs(dir2)->Expand(data, params2, right);
    map->InsertNoDups(left, right, mapFlagGrid[item1->mapFlag][item2->mapFlag]);
  }

 private:
  MapTableT dir1;
  MapTableT dir2;
};

// An exclusion of the line item1 where a line of higher precedence claims it.
class MapDisambiguate : public MapItemJoiner {
 public:
  using MapItemJoiner::MapItemJoiner;
  // Uses params2 because Disambiguate passes item1's pattern as the second half of the join.
  void Insert() override {
    left.Clear();
    right.Clear();
    item1->Ths(LHS)->Expand(data, params2, left);
    item1->Ths(RHS)->Expand(data, params2, right);
    map->InsertNoDups(left, right, MapFlagUnmap);
  }
};

// Candidate pairs of a join, highest precedence first; the pairs live in
// the caller's storage.
struct MapPair {
  MapItem* item1;
  MapItem* item2;
  const MapHalf* h1;
  const MapHalf* h2;
};

class MapPairArray : public VVarArray {
 public:
  int Compare(const void* x, const void* y) const override {
    const MapPair* a = static_cast<const MapPair*>(x);
    const MapPair* b = static_cast<const MapPair*>(y);
    if (a->item1->slot != b->item1->slot) return a->item1->slot > b->item1->slot ? -1 : 1;
    if (a->item2->slot != b->item2->slot) return a->item2->slot > b->item2->slot ? -1 : 1;
    return 0;
  }
  // The pairs belong to the caller's vector, so there is nothing to free.
  void Destroy(void*) const override {}
};

}  // namespace

class MapJoinCore {
 public:
  static void Run(MapItemJoiner& j, MapTable* m1, MapTableT d1, MapTable* m2, MapTableT d2,
                  const ErrorId* reason);
  static void Candidates(MapTable* t, MapTableT d, const MapHalf& h, std::vector<MapItem*>& out);
};

// Collects the lines whose fixed prefix and fixed tail agree with h, in tree order, not precedence
// order; callers sort them. Yields nothing if the tree of side d has no root.
void MapJoinCore::Candidates(MapTable* t, MapTableT d, const MapHalf& h,
                             std::vector<MapItem*>& out) {
  const bool trace = qxdebug.Level(DT_MAP) >= 3;
  std::vector<MapItem*> todo;
  if (t->root[d]) todo.push_back(t->root[d]);
  while (!todo.empty()) {
    MapItem* n = todo.back();
    todo.pop_back();
    MapItem::Tree& nt = n->side[d];
    int r = h.MatchHead(nt.half);
    if (trace) qxdebug.printf("cmp %d %s %s\n", r, h.GetText(), nt.half.GetText());
    // Center children extend this node's prefix, so when that prefix disagrees with h they can be
    // skipped too. When it agrees, both side branches are still needed: with h fixed to "//a/" and
    // a node at "//a/m/", a left child at "//a/b/" also fits.
    if (r < 0) {
      if (nt.left) todo.push_back(nt.left);
    } else if (r > 0) {
      if (nt.right) todo.push_back(nt.right);
    } else {
      if (h.MatchTail(nt.half)) out.push_back(n);
      for (MapItem* c : {nt.left, nt.right, nt.center})
        if (c) todo.push_back(c);
    }
  }
}

void MapJoinCore::Run(MapItemJoiner& j, MapTable* m1, MapTableT d1, MapTable* m2, MapTableT d2,
                      const ErrorId* reason) {
  MapTable* result = j.map;
  const bool trace = qxdebug.Level(DT_MAP) >= 3;
  if (trace) {
    m1->Dump("lhs");
    m2->Dump("rhs");
  }

  // Added in 64 bits so that a large tunable plus the line counts cannot overflow before the cap
  // is applied.
  std::int64_t limit = static_cast<std::int64_t>(qxtunable.Get(TUN_MAP_JOINMAX1)) + m1->count + m2->count;
  if (limit > qxtunable.Get(TUN_MAP_JOINMAX2)) limit = qxtunable.Get(TUN_MAP_JOINMAX2);

  // Without a tree the chain of m2 is walked instead. Both ways hand over m2's lines from the
  // highest slot down, which InsertNoDups relies on: the lines it compares with must outrank the
  // new one.
  const bool useTree = m2->treeBuilt[d2] && m2->root[d2];
  std::vector<MapItem*> cands;
  std::vector<MapPair> pool;
  MapPairArray pairs;

  for (MapItem* a = m1->entry; a && result->count < limit; a = a->chain) {
    j.item1 = a;
    const MapHalf* h1 = a->Ths(d1);
    if (useTree) {
      cands.clear();
      Candidates(m2, d2, *h1, cands);
      pool.clear();
      for (MapItem* c : cands) pool.push_back({a, c, h1, c->Ths(d2)});
      pairs.Clear();
      // Pointers are taken only after pool is complete, since a growing vector may move its
      // elements.
      for (MapPair& p : pool) pairs.Put(&p);
      pairs.Sort();
      for (int i = 0; i < pairs.Count(); ++i) {
        MapPair* p = static_cast<MapPair*>(pairs.Get(i));
        j.item2 = p->item2;
        MapHalf::Join(*p->h1, *p->h2, j);
        if (j.badJoin) break;
      }
    } else {
      for (MapItem* b = m2->entry; b; b = b->chain) {
        j.item2 = b;
        MapHalf::Join(*h1, *b->Ths(d2), j);
        if (j.badJoin) break;
      }
    }
    if (j.badJoin) {
      // What was produced stays, in the order it was produced.
      result->joinError = 1;
      result->emptyReason = &MsgDb::TooWild;
      if (trace) result->Dump("map joined");
      return;
    }
  }

  // Results arrive highest precedence first, but every insertion goes on top, so the table is
  // upside down until here.
  result->Reverse();
  // Reaching the limit counts as failure: a partial map would translate wrongly, so all lines go.
  // Clear leaves emptyReason in place for the caller.
  if (result->count >= limit) {
    result->emptyReason = &MsgDb::TooWild;
    result->Clear();
  } else if (!m1->hasMaps && m1->emptyReason) {
    result->emptyReason = m1->emptyReason;
  } else if (!m2->hasMaps && m2->emptyReason) {
    result->emptyReason = m2->emptyReason;
  } else if (!result->hasMaps) {
    result->emptyReason = reason;
  }
  if (trace) result->Dump("map joined");
}

// The caller owns the returned table. Only the second table is searched by tree; this one is
// walked line by line.
MapTable* MapTable::Join(MapTableT d, MapTable* other, MapTableT d2, const ErrorId* reason) {
  MapTable* result = new MapTable;
  other->JoinOptimizer(d2);
  MapJoiner j(result);
  MapJoinCore::Run(j, this, d, other, d2, reason);
  return result;
}

MapTable* MapTable::Join2(MapTableT d, MapTable* other, MapTableT d2, const ErrorId* reason) {
  MapTable* result = new MapTable;
  other->JoinOptimizer(d2);
  MapJoiner2 j(result, d, d2);
  MapJoinCore::Run(j, this, d, other, d2, reason);
  return result;
}

// Joins a one-line map with this table and asks whether a line other than an exclusion came out.
bool MapTable::JoinCheck(MapTableT d, const StrPtr& pattern) {
  MapTable one;
  one.Insert(pattern, StrRef::Null(), MapFlagMap);
  MapTable* j = one.Join(LHS, this, d);
  const bool mapped = j->hasMaps != 0;
  delete j;
  return mapped;
}

void MapTable::Disambiguate() {
  MapTable result;
  MapDisambiguate j(&result);

  // Only lines whose prefixes and tails agree can overlap; taking them from
  // the trees in precedence order gives what joining every pair would.
  MakeTree(LHS);
  MakeTree(RHS);
  std::vector<MapItem*> cands;

  for (MapItem* x = entry; x; x = x->chain) {
    // Exclusions are not copied as lines. They take effect below as l, cut out of the lines they
    // outrank.
    if (x->mapFlag == MapFlagUnmap) continue;
    cands.clear();
    MapJoinCore::Candidates(this, LHS, *x->Ths(LHS), cands);
    MapJoinCore::Candidates(this, RHS, *x->Ths(RHS), cands);
    // Only lines above x can claim its paths, and overlay-like ones do not take them away.
    auto keep = std::remove_if(cands.begin(), cands.end(), [x](MapItem* l) {
      return l->slot <= x->slot || l->IsOverlayLike();
    });
    cands.erase(keep, cands.end());
    // A line that overlaps on both sides was collected twice; sorting by slot puts its copies next
    // to each other, as unique needs.
    std::sort(cands.begin(), cands.end(), [](MapItem* p, MapItem* q) { return p->slot > q->slot; });
    cands.erase(std::unique(cands.begin(), cands.end()), cands.end());

    j.item1 = x;
    for (MapItem* l : cands) {
      j.item2 = l;
      for (MapTableT d : {LHS, RHS}) {
        // A bad join ends only its own pair here, so the mark must not carry over to the next.
        j.badJoin = 0;
        MapHalf::Join(*l->Ths(d), *x->Ths(d), j);
      }
    }
    // x goes in after its exclusions, so that after Reverse they outrank it. With "//d/a/...
    // //w/b/..." above "//d/... //w/...", the exclusions are "//d/a/... //w/a/..." and "//d/b/...
    // //w/b/...".
    result.Insert(x->Ths(LHS)->Text(), x->Ths(RHS)->Text(), x->mapFlag);
  }

  result.Reverse();
  Clear();
  Insert(result, 1, 0);
}
