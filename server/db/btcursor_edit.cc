// Changes of a tree through a positioned cursor: insert (with overflow data
// and splits that climb to the root), remove (with merges that climb to the
// root), commit of the recorded changes, and resequencing.

#include <cstdio>

#include "server/db/btcache.h"
#include "server/db/btcontext.h"
#include "server/db/btcrc.h"
#include "server/db/btcursor.h"
#include "server/db/btformat.h"
#include "server/db/btkey.h"
#include "server/db/btnode.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgdb.h"

using namespace BTFmt;

// Asks allocRun for a page with near's page as the hint; when it gives none, the node is created
// without a page number chosen here.
BTNode* BTCursor::newNear(BTNode* near, bool leafKind, Error* e) {
  uint32_t p = ctx->allocRun(1, near->Pgno(), e);
  if (leafKind) return p ? BTNode::newLeaf(ctx, e, p) : BTNode::newLeaf(ctx, e);
  return p ? BTNode::newInternal(ctx, e, p) : BTNode::newInternal(ctx, e);
}

// Follows child 0 down to a leaf, because a separator is taken from the first leaf entry and not
// from an internal entry 0. The guard of 64 steps ends a walk through pages that refer back to
// each other. An empty leaf gives 1.
int BTCursor::leftmostKey(BTNode* node, BTKeyHolder& key, Error* e) {
  BTNode* n = node;
  BTNode* owned = nullptr;
  int r = 1;
  for (int guard = 0; n && n->IsInternal() && guard < 64; ++guard) {
    BTEntry en;
    BTNode* next = n->entry(0, &en) ? BTNode::open(ctx, en.word, e) : nullptr;
    delete owned;
    owned = next;
    n = next;
  }
  if (n && n->IsLeaf() && n->Count() > 0) r = n->getKey(&key, 1, 0, e);
  delete owned;
  return r;
}

// Expects find to have placed the cursor for this key. Pages are taken first, overflow data is
// written next, then a replaced entry goes and the new one comes in. commit must follow before the
// next change, since path holds the node objects of new halves until then.
int BTCursor::insert(BTKey& key, BTData& data, Error* e) {
  if (!leaf || !depth)
    return fail(e, "insert - Inserting into unspecified location", BTContext::ErrInternal, false);
  const int L = depth - 1;
  BTPathEntry& pl = path[L];
  const bool cs = ctx->doCheckSum();
  uint32_t acc = 0;
  int pos;
  // Once the old entry of a replace is gone, a failure must not let the
  // lock's changes reach the file.
  bool changed = false;
  // The old entry of a replace goes only once the pages the new one needs
  // are taken: taking one may write the leaf out, as a page waiting for it
  // is written, and the file must never hold the leaf without either.
  bool replacing = false;
  unsigned freed = 0;
  // Relation 1 inserts in front of index and relation 2 behind it, so index 3 gives slot 3 or 4.
  // Relation 0 means that the key exists and is replaced.
  if (pl.relation == 1) {
    pos = pl.index;
  } else if (pl.relation == 2) {
    pos = pl.index + 1;
  } else {
    if (leaf->replaceInPlace(pl.index, cs ? &acc : nullptr, key, data, e) == 0) {
      if (cs) ctx->toggleCheckSum(acc);
      return 0;
    }
    BTEntry was;
    if (!leaf->entry(pl.index, &was))
      return fail(e, "insert - remove for replace failed", BTContext::ErrCorrupt, false);
    // Tells placement how much room the old entry will give back, so that it can be counted for
    // the new one.
    freed = EntrySpace(was.keyLen + was.word) + 2;
    replacing = true;
    pos = pl.index;
  }
  const unsigned P = ctx->PageSize();
  const unsigned klen = static_cast<unsigned>(key.length());
  const unsigned dlen = static_cast<unsigned>(data.length());
  // Past the tree's last entry, a split leaves the old leaf whole as the left half and starts a
  // new right leaf. The root is the exception: its page must become the parent, so its entries are
  // copied to a new left leaf.
  const bool append = endFlag;
  unsigned reserve = append ? static_cast<unsigned>(ctx->FreePct()) : 0;
  bool overflow = false, split = false;
  BTNode::placement(P, leaf, klen, dlen, reserve, &overflow, &split, freed);

  BTNode* left = nullptr;
  BTNode* right = nullptr;
  if (split) {
    left = append && depth > 1 ? leaf : newNear(leaf, true, e);
    right = left ? newNear(leaf, true, e) : nullptr;
    fast = false;
    if (!left || !right) {
      if (left && left != leaf) left->free(), delete left;
      // changed is still false: the old entry is in place, so this failure does not stick in the
      // context.
      return fail(e, "insert - failed split", BTContext::ErrAllocation, changed);
    }
  }
  BTOFDataTag tag;
  BTData* stored = &data;
  unsigned flags = 0;
  if (overflow) {
    BTOverflowChain chain(ctx);
    if (chain.write(data, e))
      return fail(e, "insert - Unable to write overflow data to disk", BTContext::ErrInternal, true);
    chain.tieTo(left ? left : leaf);
    // Which half will receive the entry is not known before the split, so both are tied to the
    // chain.
    if (right) chain.tieTo(right);
    tag = BTOFDataTag(chain.First(), chain.Total());
    stored = &tag;
    flags = EntryOverflow;
  }
  if (replacing) {
    if (leaf->removeEntry(pl.index, cs ? &acc : nullptr, e))
      return fail(e, "insert - remove for replace failed", BTContext::ErrInternal, true);
    if (cs) ctx->toggleCheckSum(acc);
    acc = 0;
    pl.relation = 1;
    changed = true;
  }
  if (cs) {
    // The sum covers the real data and not the overflow tag, so an item counts the same however it
    // is stored.
    acc = BTCrc(BTCrc(acc, key.data(), klen), data.data(), dlen);
    ctx->toggleCheckSum(acc);
  }
  if (!split) {
    if (leaf->insertLeafEntry(key, *stored, pos, flags))
      return fail(e, "insert - Unable to add entry to tree", BTContext::ErrInternal, true);
    pl.kind = BTPathEntry::LeafAdd;
    return 0;
  }
  if (append) {
    if (depth == 1 && (left->copyFrom(leaf, e) || !left->IsLeaf()))
      return fail(e, "insert - Unable to inorder split", BTContext::ErrInternal, true);
    if (right->insertLeafEntry(key, *stored, 0, flags))
      return fail(e, "insert - Unable to add inorder entry to tree", BTContext::ErrInternal, true);
  } else if (BTNode::split(leaf, left, right, key, stored, 0, flags, pos, e)) {
    return fail(e, "insert - failed split", BTContext::ErrInternal, true);
  }
  pl.position = pos;
  pl.left = left;
  pl.leftCount = left->Count();
  pl.right = right;
  pl.rightCount = right->Count();
  BTCache* cache = ctx->Cache();
  if (depth == 1) {
    pl.kind = BTPathEntry::RootSplit;
    BTNode* root = leaf;
    BTKeyHolder sep;
    if (leftmostKey(right, sep, e))
      return fail(e, "insert - Problem converting root", BTContext::ErrInternal, true);
    // The root keeps its page, as descents start from the context's fixed root page number. It is
    // turned in place into the parent of the two halves.
    root->toInternal();
    if (root->insertFirstChild(left->Pgno()) || root->insertInternalEntry(sep, right->Pgno(), 1))
      return fail(e, "insert - Problem converting root", BTContext::ErrInternal, true);
    cache->writeAfter(root->Page(), left->Page());
    cache->writeAfter(root->Page(), right->Page());
    // The root object is no longer a leaf, so the cursor is unpositioned. depth stays 1 so that
    // commit still visits level 0 and deletes the halves' objects.
    leaf = nullptr;
    return 0;
  }
  pl.kind = append ? BTPathEntry::InOrderSplit : BTPathEntry::LeafSplit;
  return insertAtLevel(depth - 2, left, right, e);
}

// Links a split child into its parent: with slot 3, entry 3 comes to name left and a new entry 4
// holds right's leftmost key and page. When the separator does not fit, the node splits too and
// the call repeats one level up.
int BTCursor::insertAtLevel(int level, BTNode* left, BTNode* right, Error* e) {
  BTCache* cache = ctx->Cache();
  BTKeyHolder sep;
  if (leftmostKey(right, sep, e))
    return fail(e, "insert at level - Problem finding left key", BTContext::ErrInternal, true);
  BTPathEntry& pe = path[level];
  BTNode* node = pe.node;
  if (!node || !node->IsInternal())
    return fail(e, "insert at level - Invalid node in tree", BTContext::ErrCorrupt, true);
  const int slot = pe.Child();
  BTEntry was;
  if (!node->entry(slot, &was))
    return fail(e, "insert at level - Invalid node in tree", BTContext::ErrCorrupt, true);
  if (node->canFit(static_cast<unsigned>(sep.length()))) {
    if (node->replaceRef(left->Pgno(), slot, e))
      return fail(e, "insert at level - Invalid node in tree", BTContext::ErrCorrupt, true);
    // A node is written only after every child it refers to.
    cache->writeAfter(node->Page(), left->Page());
    if (node->insertInternalEntry(sep, right->Pgno(), slot + 1))
      return fail(e, "insert at level - Problem inserting entry into node", BTContext::ErrCorrupt, true);
    pe.kind = BTPathEntry::SeparatorAdd;
    cache->writeAfter(node->Page(), right->Page());
    return 0;
  }
  // Taking a page may write others out to make room, and a page that waits
  // for this node writes it too: the halves are taken while the node is
  // still whole, and the node is put back as it was once they hold its
  // entries, as the file still names it until its parent is written.
  BTNode* nl = newNear(node, false, e);
  BTNode* nr = nl ? newNear(node, false, e) : nullptr;
  if (!nl || !nr) {
    if (nl) nl->free(), delete nl;
    return fail(e, "insert at level - Problem spliting a node", BTContext::ErrAllocation, true);
  }
  // The node must name left before its entries are divided, so that the halves take over the new
  // reference. Only then is the former child put back from was.
  if (node->replaceRef(left->Pgno(), slot, e) ||
      BTNode::split(node, nl, nr, sep, nullptr, right->Pgno(), 0, slot + 1, e) ||
      node->replaceRef(was.word, slot, e)) {
    delete nl;
    delete nr;
    return fail(e, "insert at level - Problem spliting a node", BTContext::ErrInternal, true);
  }
  pe.position = slot + 1;
  pe.left = nl;
  pe.leftCount = nl->Count();
  pe.right = nr;
  pe.rightCount = nr->Count();
  // left and right may have landed in different halves, and each half needs to wait just for the
  // ones it names.
  for (BTNode* half : {nl, nr}) {
    for (int i = 0; i < half->Count(); ++i) {
      BTEntry en;
      if (!half->entry(i, &en)) continue;
      if (en.word == left->Pgno()) cache->writeAfter(half->Page(), left->Page());
      if (en.word == right->Pgno()) cache->writeAfter(half->Page(), right->Page());
    }
  }
  if (level == 0) {
    pe.kind = BTPathEntry::RootSplit;
    BTKeyHolder rk;
    if (leftmostKey(nr, rk, e))
      return fail(e, "insert at level - Problem finding left key", BTContext::ErrInternal, true);
    node->toInternal();
    if (node->insertFirstChild(nl->Pgno()) || node->insertInternalEntry(rk, nr->Pgno(), 1))
      return fail(e, "insert at level - Problem converting root", BTContext::ErrInternal, true);
    cache->writeAfter(node->Page(), nl->Page());
    cache->writeAfter(node->Page(), nr->Page());
    fast = false;
    return 0;
  }
  pe.kind = BTPathEntry::InternalSplit;
  return insertAtLevel(level - 1, nl, nr, e);
}

int BTCursor::remove(Error* e) {
  if (!OnEntry()) return fail(e, "remove from unpositioned cursor", BTContext::ErrInternal, false);
  const bool cs = ctx->doCheckSum();
  uint32_t acc = 0;
  const int L = depth - 1;
  if (leaf->removeEntry(path[L].index, cs ? &acc : nullptr, e))
    return fail(e, "remove failure", BTContext::ErrInternal, true);
  if (cs) ctx->toggleCheckSum(acc);
  // An empty leaf below the root is unlinked from its parent, while an empty root leaf stays as an
  // empty tree. The leaf's page waits for the parent, so the file does not name a leaf already
  // written empty.
  if (leaf->Count() == 0 && depth > 1) {
    BTNode* parent = path[L - 1].node;
    if (!parent || !parent->IsInternal())
      return fail(e, "Invalid node in tree", BTContext::ErrCorrupt, true);
    ctx->Cache()->writeAfter(leaf->Page(), parent->Page());
    path[L].kind = BTPathEntry::Emptied;
    fast = false;
    return removeAtLevel(L - 1, path[L - 1].Child(), e);
  }
  path[L].kind = BTPathEntry::Removed;
  return 0;
}

int BTCursor::removeAtLevel(int level, int slot, Error* e) {
  BTCache* cache = ctx->Cache();
  BTPathEntry& pe = path[level];
  BTNode* node = pe.node;
  if (!node || !node->IsInternal())
    return fail(e, "internal node remove failure", BTContext::ErrInternal, true);
  // The node is losing its last child. At the root this means an empty tree, so the root becomes a
  // leaf again; elsewhere the node goes too and the removal climbs.
  if (slot == 0 && node->Count() == 1) {
    fast = false;
    if (level == 0) {
      node->initialise(PageLeaf);
      pe.kind = BTPathEntry::Removed;
      return 0;
    }
    cache->writeAfter(node->Page(), path[level - 1].node->Page());
    pe.kind = BTPathEntry::Emptied;
    return removeAtLevel(level - 1, path[level - 1].Child(), e);
  }
  // In a leftmost node entry 0 itself stays and takes over the second child: to drop 7 from
  // children 7, 9, 12, slot 0 is set to 9 and entry 1 is removed.
  if (slot == 0 && pe.leftmost) {
    BTEntry en;
    if (!node->entry(1, &en) || node->replaceRef(en.word, 0, e) || node->removeEntry(1, nullptr, e))
      return fail(e, "internal node remove failure", BTContext::ErrInternal, true);
  } else if (node->removeEntry(slot, nullptr, e)) {
    return fail(e, "internal node remove failure", BTContext::ErrInternal, true);
  }
  pe.kind = BTPathEntry::Removed;
  const unsigned P = ctx->PageSize();
  if (level > 0) {
    // A merge is tried when one entry is left or more than two thirds of the page is free: with
    // 4096-byte pages, 2730 free bytes are left alone and 2731 are not.
    if (node->Count() > 1 && P * 2 >= node->FreeSpace() * 3) return 0;
    BTPathEntry& pp = path[level - 1];
    BTNode* parent = pp.node;
    if (!parent || parent->Count() < 2) return 0;
    const int mine = pp.Child();
    BTEntry en;
    if (mine == 0) {
      BTNode* nb = parent->entry(1, &en) ? BTNode::open(ctx, en.word, e) : nullptr;
      BTKeyHolder sep;
      if (!nb || !nb->IsInternal() || parent->getKey(&sep, 1, 1, e)) {
        delete nb;
        return 0;
      }
      int r = 0;
      // Merging only saves space, so a neighbour that cannot be merged is no failure: r stays 0
      // and the node remains underfull.
      if (BTNode::merge(node, nb, &sep, e) == 0) {
        // The merged node is written first, then the parent, then the emptied neighbour, so the
        // entries reach the file in their new place before the old one changes.
        cache->writeAfter(nb->Page(), node->Page());
        cache->writeAfter(parent->Page(), node->Page());
        cache->writeAfter(nb->Page(), parent->Page());
        fast = false;
        r = removeAtLevel(level - 1, 1, e);
        nb->free();
      }
      delete nb;
      return r;
    }
    BTNode* nb = parent->entry(mine - 1, &en) ? BTNode::open(ctx, en.word, e) : nullptr;
    BTKeyHolder sep;
    if (!nb || !nb->IsInternal() || parent->getKey(&sep, 1, mine, e)) {
      delete nb;
      return 0;
    }
    int r = 0;
    // Here the node on the path empties into its left neighbour, so it is marked Emptied for
    // commit to free.
    if (BTNode::merge(nb, node, &sep, e) == 0) {
      cache->writeAfter(node->Page(), nb->Page());
      cache->writeAfter(parent->Page(), nb->Page());
      cache->writeAfter(node->Page(), parent->Page());
      pe.kind = BTPathEntry::Emptied;
      fast = false;
      r = removeAtLevel(level - 1, mine, e);
    }
    delete nb;
    return r;
  }
  // A root with one child takes over the child's contents, which makes the tree a level shorter
  // while the root page stays. The child's page waits for the root, so its entries are in the file
  // throughout.
  if (node->Count() == 1) {
    BTEntry en;
    BTNode* child = node->entry(0, &en) ? BTNode::open(ctx, en.word, e) : nullptr;
    if (!child) return fail(e, nullptr, BTContext::ErrCorrupt, true);
    if (node->copyFrom(child, e)) {
      delete child;
      return fail(e, nullptr, BTContext::ErrInternal, true);
    }
    cache->writeAfter(child->Page(), node->Page());
    child->free();
    delete child;
    fast = false;
  }
  return 0;
}

int BTCursor::resequenceAt(int level, double a, double b, unsigned* counter, Error* e) {
  BTPathEntry& pe = path[level];
  BTNode* node = pe.node;
  // The root is left out because its page cannot move. When a node is resequenced, the path ends
  // at this level afterwards, and the cursor needs a new find before it has a leaf again.
  if (level < 1 || !BTNode::outOfSequence(node, a, b)) return 0;
  BTNode* ni = BTNode::resequence(node, e);
  if (!ni) return 1;
  BTPathEntry& pp = path[level - 1];
  BTNode* parent = pp.node;
  const int slot = pp.Child();
  if (qxtunable.Get(DT_DB) >= 2) {
    qxdebug.printf("doing resequence old node %d new node %d\n", static_cast<int>(node->Pgno()),
                   static_cast<int>(ni->Pgno()));
    qxdebug.printf("parent_loc node %d index_ %d relation_ %d where %d\n",
                   static_cast<int>(parent->Pgno()), pp.index, pp.relation, slot);
  }
  if (counter) *counter += static_cast<unsigned>(ni->Count());
  ctx->internalResequenced += 1;
  ctx->pagesMoved += static_cast<unsigned>(ni->Count()) + 1;
  BTCache* cache = ctx->Cache();
  parent->replaceRef(ni->Pgno(), slot, e);
  // The new node is written first, then the parent that names it, then the old page.
  cache->writeAfter(node->Page(), parent->Page());
  cache->writeAfter(parent->Page(), ni->Page());
  node->free();
  delete node;
  pe.node = ni;
  pe.pgno = ni->Pgno();
  fast = false;
  // The leaf below was one of the pages moved.
  dropBelow(level);
  depth = level + 1;
  return 0;
}

// Finishes what insert and remove recorded, from the leaf upwards. They mark an unbroken run of
// levels, so the first None ends the work. For new halves just the node objects are deleted; their
// pages stay in the tree.
void BTCursor::commit() {
  BTCache* cache = ctx->Cache();
  for (int L = depth - 1; L >= 0; --L) {
    BTPathEntry& pe = path[L];
    int kind = pe.kind;
    if (kind == BTPathEntry::None) break;
    switch (kind) {
      case BTPathEntry::SeparatorAdd:
        // The node stays dirty, ordered after the pages it now names: the
        // file keeps naming the page it replaced, which is freed only after
        // every page of the lock is written.
        if (L == depth - 2 && depth >= 3) {
          Error e;
          resequenceAt(L, 0.8, 0.083, nullptr, &e);
        }
        break;
      case BTPathEntry::LeafSplit:
      case BTPathEntry::InternalSplit:
        if (pe.node) {
          if (L > 0 && path[L - 1].node) cache->writeAfter(pe.node->Page(), path[L - 1].node->Page());
          if (pe.node == leaf) leaf = nullptr;
          pe.node->free();
          delete pe.node;
          pe.node = nullptr;
          pe.pgno = 0;
        }
        delete pe.left;
        delete pe.right;
        break;
      case BTPathEntry::RootSplit:
        if (pe.left != pe.node) delete pe.left;
        delete pe.right;
        break;
      case BTPathEntry::InOrderSplit:
        // left is the held leaf itself and stays on the path, so just the object for the new right
        // leaf goes.
        delete pe.right;
        break;
      case BTPathEntry::Emptied:
        if (pe.node && L > 0) {
          if (pe.node == leaf) leaf = nullptr;
          pe.node->free();
          delete pe.node;
          pe.node = nullptr;
          pe.pgno = 0;
        }
        break;
      default:
        break;
    }
    // Relies on the order of Kind: splits and emptied levels end the fast path, while LeafAdd,
    // SeparatorAdd and Removed keep it.
    if (kind >= BTPathEntry::RootSplit && kind != BTPathEntry::Removed) fast = false;
    pe.kind = BTPathEntry::None;
    pe.left = pe.right = nullptr;
    pe.leftCount = pe.rightCount = 0;
  }
}

// One step of a walk through the tree: resequences the parent of key's leaf if needed, then sets
// key to the separator of the next subtree for the following call. Returns 1 below three levels,
// where that parent would be the root. When no subtree follows, key is reset.
int BTCursor::resequenceNext(BTKey& key, double a, double b, unsigned* counter, Error* e) {
  if (find(&key, 1, e)) return 1;
  if (depth < 3) return 1;
  const int L = depth - 2;
  if (!path[L].node || !path[L].node->IsInternal()) return 1;
  resequenceAt(L, a, b, counter, e);
  if (e->Test()) return 1;
  for (int lvl = L - 1; lvl >= 0; --lvl) {
    BTPathEntry& pu = path[lvl];
    int next = pu.Child() + 1;
    if (pu.node && next < pu.node->Count()) {
      if (pu.node->getKey(&key, 1, next, e)) return 1;
      return e->Test() ? 1 : 0;
    }
  }
  key.initialize(1, 0, nullptr);
  return e->Test() ? 1 : 0;
}
