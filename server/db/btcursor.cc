/*
 * Holds a position in a tree as the nodes on the way down, root at level 0 of path and the leaf at
 * depth - 1. A key search places the key in a node with searchNode, opens the chosen child through
 * levelNode and repeats down to a leaf; while fast is set, find first tries the path already held.
 * Reading alternates move, retrieve and markRead, since move stays put on an entry not yet marked
 * as read. The sequential cursor instead keeps one leaf at level 0 and walks the page numbers
 * upwards.
 */
#include "server/db/btcursor.h"

#include <cstdio>

#include "server/db/btcache.h"
#include "server/db/btcontext.h"
#include "server/db/btformat.h"
#include "server/db/btkey.h"
#include "server/db/btnode.h"
#include "support/error.h"
#include "support/msgdb.h"

using namespace BTFmt;

BTCursor::BTCursor(BTContext* c)
    : ctx(c), path(10), depth(0), leaf(nullptr), startFlag(false), endFlag(false), fast(false) {}

// Level 0 is spared, as the root node belongs to the context; the deeper nodes are the cursor's
// own.
BTCursor::~BTCursor() { dropBelow(0); }

void BTCursor::ensure(int levels) {
  if (static_cast<int>(path.size()) < levels) {
    size_t n = path.size();
    while (static_cast<int>(n) < levels) n *= 2;
    path.resize(n);
  }
}

void BTCursor::dropLevel(int level) {
  BTPathEntry& pe = path[level];
  if (pe.node && level > 0) delete pe.node;
  if (pe.node == leaf) leaf = nullptr;
  pe.node = nullptr;
  pe.pgno = 0;
}

// Drops the node objects of every level deeper than level.
void BTCursor::dropBelow(int level) {
  for (int l = static_cast<int>(path.size()) - 1; l > level; --l)
    if (path[l].node) dropLevel(l);
}

// Returns 1 in every case, so that callers can return its result. A sticky failure is also kept in
// the context, where find and move see it and refuse to run; the first code set there stays.
int BTCursor::fail(Error* e, const char* why, int code, bool sticky) {
  // A page the system would not read is its error, not the tree's damage.
  if (sticky && ctx->readRefused(e)) return 1;
  if (why) std::fprintf(stderr, "%s\n", why);
  if (sticky) ctx->setError(code);
  BTContext::setMessage(code, e);
  return 1;
}

bool BTCursor::OnEntry() const {
  return leaf && depth && path[depth - 1].relation == 0 && path[depth - 1].index >= 0 &&
         path[depth - 1].index < leaf->Count();
}

// After findEdge a tree of one leaf has both startFlag and endFlag set, so the relation decides:
// before entry 0 (relation 1) is the start but not the end. An empty leaf is both at once.
bool BTCursor::atStart() {
  if (!leaf || !depth) return false;
  const BTPathEntry& pe = path[depth - 1];
  return startFlag && (pe.relation != 2 || leaf->Count() == 0);
}

bool BTCursor::atEnd() {
  if (!leaf || !depth) return false;
  const BTPathEntry& pe = path[depth - 1];
  return endFlag && (pe.relation != 1 || leaf->Count() == 0);
}

// Puts the place on the far side of the entry just read, so that the next move goes on to its
// neighbour.
void BTCursor::markRead(bool forward) {
  if (!leaf || !depth) return;
  BTPathEntry& pe = path[depth - 1];
  pe.relation = forward ? 2 : 1;
  startFlag = pe.leftmost && pe.index == 0;
  endFlag = pe.rightmost && pe.index == leaf->Count() - 1;
}

void BTCursor::resync(BTCursor& other) {
  if (!other.fast) fast = false;
}

bool BTCursor::samePlace(BTCursor& other) {
  const BTPathEntry* a = Top();
  const BTPathEntry* b = other.Top();
  return a && b && a->pgno == b->pgno && a->index == b->index;
}

// Sets pe to the key's place in n. On entry lm and rm tell whether n is the leftmost or rightmost
// node of its level; on return they tell the same of the chosen child or, for a leaf, whether the
// key lies before the first or after the last entry.
int BTCursor::searchNode(BTNode* n, BTKey& key, BTPathEntry& pe, bool& lm, bool& rm, Error* e,
                         bool edgesFirst) {
  (void)e;
  pe.leftmost = lm;
  pe.rightmost = rm;
  int count = n->Count();
  const bool internal = n->IsInternal();
  if (internal && count == 1) {
    pe.index = 0;
    pe.relation = 0;
    return 0;
  }
  if (!n->HeaderSane()) return 1;
  if (count == 0) {
    if (internal) return 1;
    pe.index = 0;
    pe.relation = 1;
    return 0;
  }
  // Entry 0 of an internal node is not compared: a key below entry 1 gets index 1 with relation 1,
  // which Child() turns into child 0.
  int lo = internal ? 1 : 0, hi = count - 1;
  int probe = -1, rel = 0;
  BTEntry en;
  if (edgesFirst && !internal) {
    // Keys in order (a have list rewritten file by file) each find the
    // entry after the one the search before found: one comparison sees it.
    const int next = pe.relation == 1 ? pe.index : pe.index + 1;
    if (next >= 0 && next < count) {
      if (!n->entryOf(next, count, &en)) return 1;
      if (key.compare(en.key, static_cast<int>(en.keyLen)) == 0) probe = next;
    }
  }
  if (probe < 0 && edgesFirst && hi > lo) {
    // A key past either end of a sorted node is where the bisection would
    // end too, and is known in one or two comparisons.
    if (!n->entryOf(hi, count, &en)) return 1;
    if (key.compare(en.key, static_cast<int>(en.keyLen)) > 0) {
      probe = hi;
      rel = 2;
    } else {
      if (!n->entryOf(lo, count, &en)) return 1;
      if (key.compare(en.key, static_cast<int>(en.keyLen)) < 0) {
        probe = lo;
        rel = 1;
      }
    }
  }
  if (probe < 0) {
    // A rightmost node tries its last entry first, so ascending keys are placed in one comparison.
    // Otherwise entries 10, 20, 30 and key 25 probe 20, then 30, and end at index 2, relation 1.
    // The same gap can also come out as index 1, relation 2, depending on which neighbour was
    // compared last.
    probe = rm ? hi : (lo + hi) / 2;
    for (;;) {
      if (!n->entryOf(probe, count, &en)) return 1;
      int c = key.compare(en.key, static_cast<int>(en.keyLen));
      if (c == 0) {
        rel = 0;
        break;
      }
      if (c < 0) {
        rel = 1;
        hi = probe - 1;
      } else {
        rel = 2;
        lo = probe + 1;
      }
      if (lo > hi) break;
      probe = (lo + hi) / 2;
    }
  }
  pe.index = probe;
  pe.relation = rel;
  if (n->IsLeaf()) {
    lm = lm && probe == 0 && rel == 1;
    rm = rm && probe == count - 1 && rel == 2;
  } else {
    lm = lm && pe.Child() == 0;
    rm = rm && probe == count - 1 && rel != 1;
  }
  return 0;
}

// The node of a level for page pgno: the one already held, or a fresh one.
BTNode* BTCursor::levelNode(int level, uint32_t pgno, Error* e) {
  ensure(level + 1);
  BTPathEntry& pe = path[level];
  if (level == 0) {
    pe.node = ctx->root(e);
    pe.pgno = pe.node ? pe.node->Pgno() : 0;
    return pe.node;
  }
  if (pe.node && pe.node->Pgno() == pgno && pe.pgno == pgno) return pe.node;
  // The level's node object moves to the new page rather than being made
  // anew.
  if (pe.node && pe.node != leaf && pe.node->Page()) {
    if (pe.node->reopen(pgno, e)) {
      pe.pgno = pgno;
      return pe.node;
    }
    dropLevel(level);
    return nullptr;
  }
  if (pe.node) dropLevel(level);
  pe.node = BTNode::open(ctx, pgno, e);
  pe.pgno = pe.node ? pgno : 0;
  return pe.node;
}

// Starts from the node already held at level; lm and rm must describe that node. The position
// becomes valid only when a leaf is reached.
int BTCursor::descend(int level, BTKey& key, bool lm, bool rm, Error* e) {
  for (;;) {
    BTNode* n = path[level].node;
    n->prefetch();
    if (searchNode(n, key, path[level], lm, rm, e))
      return fail(e, "Problem searching for a key (slow)", BTContext::ErrCorrupt, true);
    if (n->IsLeaf()) {
      depth = level + 1;
      leaf = n;
      startFlag = lm;
      endFlag = rm;
      dropBelow(level);
      return 0;
    }
    if (!n->IsInternal())
      return fail(e, "BTCursor::find - Invalid node in tree", BTContext::ErrCorrupt, true);
    BTPathEntry& pe = path[level];
    if (pe.relation == 1 && pe.index == 0)
      return fail(e, "BTCursor::find - searching before zero in internal node", BTContext::ErrInternal, false);
    BTEntry en;
    if (!n->entry(pe.Child(), &en))
      return fail(e, "BTCursor::find - Unable to read node", BTContext::ErrCorrupt, true);
    if (!levelNode(level + 1, en.word, e))
      return fail(e, "BTCursor::find - Unable to read node", BTContext::ErrCorrupt, true);
    ++level;
  }
}

int BTCursor::find(BTKey* key, int flag, Error* e) {
  if (e->Test()) return 1;
  if (ctx->ErrorCode()) {
    ctx->reportError(e);
    return 1;
  }
  if (!key) return findEdge(flag == 1, e);

  // A key on or between the entries of the held leaf belongs there, as does one past its end when
  // it is the rightmost leaf; neither needs a descent.
  if (fast && flag == 0 && depth > 0 && leaf) {
    const int L = depth - 1;
    BTPathEntry saved = path[L];
    BTPathEntry& pl = path[L];
    bool lm = saved.leftmost, rm = saved.rightmost;
    if (searchNode(leaf, *key, pl, lm, rm, e, true))
      return fail(e, "Problem searching for a key (fast)", BTContext::ErrCorrupt, true);
    int count = leaf->Count();
    bool before = pl.index == 0 && pl.relation == 1;
    bool after = count > 0 && pl.index == count - 1 && pl.relation == 2;
    if (!before && (saved.rightmost || !after)) {
      startFlag = lm;
      endFlag = rm;
      return 0;
    }
    BTPathEntry leafResult = pl;
    // The key may belong to a neighbouring leaf, so climb until a node places it well inside. An
    // index from 2 to count - 2 has entries on both sides, so the key cannot lie outside that
    // node. With 10 entries, 2 to 8 qualify, while 0, 1 and 9 climb further.
    for (int lvl = L - 1; lvl >= 0; --lvl) {
      BTPathEntry& pu = path[lvl];
      int oldIndex = pu.index, oldRel = pu.relation;
      bool ulm = pu.leftmost, urm = pu.rightmost;
      BTNode* un = pu.node;
      if (!un || searchNode(un, *key, pu, ulm, urm, e, true))
        return fail(e, "Problem searching for a key (second)", BTContext::ErrCorrupt, true);
      int uc = un->Count();
      if (pu.index >= 2 && pu.index <= uc - 2) {
        // The parent still leads to the held leaf, so the leaf search stands. Another relation for
        // the same child, as move can leave behind, merely costs a descent.
        if (lvl == L - 1 && pu.index == oldIndex && pu.relation == oldRel) {
          path[L] = leafResult;
          startFlag = saved.leftmost;
          endFlag = saved.rightmost;
          return 0;
        }
        BTEntry en;
        if (!un->entry(pu.Child(), &en))
          return fail(e, "BTCursor::find - Unable to read node", BTContext::ErrCorrupt, true);
        // With leaf cleared, levelNode can move the old leaf's node object to the new page instead
        // of deleting it, and a failure leaves the cursor unpositioned.
        leaf = nullptr;
        if (!levelNode(lvl + 1, en.word, e))
          return fail(e, "BTCursor::find - Unable to read node", BTContext::ErrCorrupt, true);
        return descend(lvl + 1, *key, ulm, urm, e);
      }
    }
  }
  // Setting fast before the descent is harmless: leaf stays null if the descent fails, and the
  // fast path needs a leaf.
  fast = true;
  leaf = nullptr;
  BTNode* r = levelNode(0, ctx->RootPage(), e);
  if (!r) {
    ctx->reportError(e);
    return 1;
  }
  return descend(0, *key, true, true, e);
}

int BTCursor::findEdge(bool start, Error* e) {
  leaf = nullptr;
  BTNode* n = levelNode(0, ctx->RootPage(), e);
  if (!n) {
    ctx->reportError(e);
    return 1;
  }
  bool lm = true, rm = true;
  int level = 0;
  for (;;) {
    BTPathEntry& pe = path[level];
    pe.leftmost = lm;
    pe.rightmost = rm;
    int count = n->Count();
    if (!n->HeaderSane()) return fail(e, "BTCursor::find - Invalid node in tree", BTContext::ErrCorrupt, true);
    if (n->IsLeaf()) {
      if (count == 0) {
        pe.index = 0;
        pe.relation = start ? 2 : 1;
      } else {
        pe.index = start ? 0 : count - 1;
        pe.relation = start ? 1 : 2;
      }
      depth = level + 1;
      leaf = n;
      startFlag = lm;
      endFlag = rm;
      dropBelow(level);
      return 0;
    }
    if (!n->IsInternal() || count == 0)
      return fail(e, "BTCursor::find - Invalid node in tree", BTContext::ErrCorrupt, true);
    pe.index = start ? 0 : count - 1;
    pe.relation = 0;
    // Going down one edge of a node with two or more children leaves the other edge; a single
    // child lies on both.
    if (count >= 2) {
      if (start) rm = false;
      else lm = false;
    }
    BTEntry en;
    if (!n->entry(pe.index, &en) || !(n = levelNode(level + 1, en.word, e)))
      return fail(e, "BTCursor::find - Unable to read node", BTContext::ErrCorrupt, true);
    ++level;
  }
}

int BTCursor::move(bool forward, Error* e) {
  if (ctx->ErrorCode()) {
    ctx->reportError(e);
    return 1;
  }
  if (!leaf || !depth) return fail(e, "moving past end of tree", BTContext::ErrUsage, false);
  BTPathEntry& pl = path[depth - 1];
  // Without a markRead since the last move, nothing happens. From a gap, a forward move lands on
  // index itself for relation 1 and on index + 1 for relation 2: index 3, relation 2 gives entry
  // 4.
  if (pl.relation == 0) return 0;
  int count = leaf->Count();
  if (forward) {
    if (pl.relation == 1 && pl.index < count) {
      pl.relation = 0;
      return 0;
    }
    if (pl.relation != 1 && pl.index + 1 < count) {
      ++pl.index;
      pl.relation = 0;
      return 0;
    }
  } else {
    if (pl.relation == 2 && pl.index < count) {
      pl.relation = 0;
      return 0;
    }
    if (pl.relation != 2 && pl.index - 1 >= 0 && pl.index - 1 < count) {
      --pl.index;
      pl.relation = 0;
      return 0;
    }
  }
  // The leaf is exhausted: step through the levels above.
  int lvl = depth - 2;
  for (; lvl >= 0; --lvl) {
    BTPathEntry& pu = path[lvl];
    int c = pu.Child();
    int uc = pu.node ? pu.node->Count() : 0;
    int nc = forward ? c + 1 : c - 1;
    if (nc >= 0 && nc < uc) {
      // The relation must be 0 here, or Child() could later name the sibling before nc.
      pu.index = nc;
      pu.relation = 0;
      break;
    }
  }
  if (lvl < 0) return fail(e, "moving past end of tree", BTContext::ErrUsage, false);
  leaf = nullptr;
  // Taking the first child when moving forward and the last when moving back leads to the leaf
  // next to the old one. The edge flags are worked out afresh, as the old ones belong to the path
  // left behind.
  for (int l = lvl + 1;; ++l) {
    BTPathEntry& parent = path[l - 1];
    BTEntry en;
    BTNode* n = nullptr;
    if (!parent.node->entry(parent.index, &en) || !(n = levelNode(l, en.word, e)))
      return fail(e, "can not read next node", BTContext::ErrCorrupt, true);
    BTPathEntry& pe = path[l];
    int pc = parent.node->Count();
    pe.leftmost = parent.leftmost && parent.index == 0;
    pe.rightmost = parent.rightmost && parent.index == pc - 1;
    pe.index = forward ? 0 : n->Count() - 1;
    pe.relation = 0;
    if (n->IsLeaf()) {
      depth = l + 1;
      leaf = n;
      dropBelow(l);
      break;
    }
    if (!n->IsInternal() || n->Count() == 0)
      return fail(e, "leaf node not found", BTContext::ErrCorrupt, true);
  }
  startFlag = endFlag = false;
  return 0;
}

int BTCursor::retrieve(BTData* key, BTData* data, Error* e) {
  if (!OnEntry()) return fail(e, "retrieve from unpositioned cursor", BTContext::ErrInternal, false);
  if (leaf->retrieve(path[depth - 1].index, key, data, e)) {
    if (e->Test()) return 1;
    return fail(e, "retrieve failure", BTContext::ErrInternal, false);
  }
  return 0;
}

int BTCursor::retrievedata(BTData* data, Error* e) {
  if (!OnEntry()) return fail(e, "retrievedata from unpositioned cursor", BTContext::ErrInternal, false);
  if (leaf->retrievedata(path[depth - 1].index, data, e)) {
    if (e->Test()) return 1;
    return fail(e, "retrievedata failure", BTContext::ErrInternal, false);
  }
  return 0;
}

// The base destructor spares level 0, but here that level holds a leaf owned by the cursor.
BTSeqCursor::~BTSeqCursor() { dropLeaf(); }

void BTSeqCursor::dropLeaf() {
  if (path[0].node) delete path[0].node;
  path[0].node = nullptr;
  path[0].pgno = 0;
  leaf = nullptr;
  depth = 0;
}

// Accepts nothing but the start of the file. No page is read yet: page 0 and relation 2 make the
// first move scan from page 1.
int BTSeqCursor::find(BTKey* key, int flag, Error* e) {
  if (key || flag != 1) return fail(e, nullptr, BTContext::ErrInternal, false);
  dropLeaf();
  page = 0;
  end = false;
  path[0].index = -1;
  path[0].relation = 2;
  return 0;
}

int BTSeqCursor::insert(BTKey&, BTData&, Error* e) { return fail(e, nullptr, BTContext::ErrInternal, false); }
int BTSeqCursor::remove(Error* e) { return fail(e, nullptr, BTContext::ErrInternal, false); }

// The direction is ignored. An entry not yet marked as read stays current, so calling this twice
// skips nothing.
int BTSeqCursor::move(bool, Error* e) {
  BTPathEntry& pe = path[0];
  if (end || pe.relation != 2) return 0;
  if (leaf && pe.index + 1 < leaf->Count()) {
    ++pe.index;
    pe.relation = 0;
    return 0;
  }
  BTCache* cache = ctx->Cache();
  for (uint32_t n = page + 1;; ++n) {
    if (n == 0) {
      end = true;
      return 0;
    }
    int status = 0;
    BTPage* p = cache->get(n, &status, false, nullptr);
    // The first page the cache does not deliver is taken as the end of the file.
    if (!p || status != 0) {
      if (p) cache->release(p);
      end = true;
      dropLeaf();
      return 0;
    }
    const unsigned char* d = p->data;
    uint32_t tree = Get32(d + PhTreeId);
    // The page must be a leaf with tree id 0 or this tree's id and must carry its own number;
    // others are released and passed over.
    bool isLeaf = Get32(d + PhFlags) == PageLeaf && (tree == 0 || tree == ctx->TreeId()) &&
                  Get32(d + PhPgno) == n;
    if (!isLeaf) {
      cache->release(p);
      continue;
    }
    dropLeaf();
    BTNode* node = new BTNode(ctx, p);
    page = n;
    path[0].node = node;
    path[0].pgno = n;
    leaf = node;
    depth = 1;
    if (node->Count() == 0) {
      // An empty leaf at the root page means an empty tree, so the scan ends; other empty leaves
      // are passed over.
      if (n == RootPage) {
        end = true;
        pe.index = 0;
        pe.relation = 2;
        return 0;
      }
      pe.index = -1;
      continue;
    }
    pe.index = 0;
    pe.relation = 0;
    return 0;
  }
  (void)e;
}

void BTSeqCursor::markRead(bool) {
  if (path[0].relation == 0) path[0].relation = 2;
}

// Looks ahead by moving: after a false answer the cursor already stands on the next entry, and the
// caller's own move changes nothing.
bool BTSeqCursor::atEnd() {
  Error e;
  move(true, &e);
  return end;
}
