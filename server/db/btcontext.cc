/*
 * Finds and keeps the root node of a tree, hands out and takes back its pages, and turns stored
 * error codes into messages. Two contexts share one cache: the main one owns the meta object, and
 * on first need makes a second one for the free-space tree, which borrows that meta. Main-tree
 * pages freed during a change collect in two lists, one for direct reuse and one that waits for
 * applyFrees. Checksum changes collect in pendingDelta until flush folds them into the meta page,
 * after the free-space side has been flushed.
 */
#include "server/db/btcontext.h"

#include <errno.h>

#include <algorithm>

#include "server/db/btcache.h"
#include "server/db/btfreemgr.h"
#include "server/db/btmeta.h"
#include "server/db/btnode.h"
#include "support/error.h"
#include "support/msgdb.h"

using namespace BTFmt;

BTContext::BTContext(BTCache* c, unsigned tree, uint32_t root)
    : errorCode(0), freePct(0), cache(c), rootNode(nullptr), rootPage(root), treeId(tree) {}

BTContext::~BTContext() { dropRoot(); }

unsigned BTContext::PageSize() const { return cache->PageSize(); }

void BTContext::dropRoot() {
  delete rootNode;
  rootNode = nullptr;
}

void BTContext::close() { dropRoot(); }

void BTContext::setMessage(int code, Error* e) {
  if (!e) return;
  switch (code) {
    case ErrCorrupt: e->Set(MsgDb::TreeCorrupt); break;
    case ErrNotOpened: e->Set(MsgDb::TreeNotOpened); break;
    case ErrUsage: e->Set(MsgDb::InternalUsage); break;
    case ErrAllocation: e->Set(MsgDb::TreeAllocation); break;
    case ErrNotSupported: e->Set(MsgDb::TreeNotSupported); break;
    case ErrLaterVersion: e->Set(MsgDb::TreeAlreadyUpgraded); break;
    default: e->Set(MsgDb::TreeInternal); break;
  }
}

// True means an error code is stored, even when e is null. A refused read leaves an error already
// in e as it is; otherwise errno is restored first, because Sys reports the system's error.
bool BTContext::reportError(Error* e) const {
  if (!errorCode) return false;
  if (errorCode == ErrReadRefused) {
    if (e && !e->Test()) {
      errno = readErrno;
      e->Sys("read", cache->File().Name());
    }
    return true;
  }
  setMessage(errorCode, e);
  return true;
}

void BTContext::pageChanged(BTPage* p) {
  if (BTMeta* m = getMeta(nullptr)) m->pageChanged(p);
  else if (p) {
    p->MarkDirty();
    cache->changed = true;
  }
}

bool BTContext::readRefused(Error* e) {
  if (!cache->ReadRefused()) return false;
  setReadRefused(cache->ReadRefused());
  // e holds the system's error already when there is one.
  if (!e || !e->Test()) reportError(e);
  return true;
}

BTNode* BTContext::root(Error* e) {
  if (rootNode) return rootNode;
  int status = 0;
  BTPage* p = rootPage ? cache->get(rootPage, &status, false, e) : nullptr;
  if (!p && readRefused(e)) return nullptr;
  // Status 12, a partial read, is let through here; the flags check below then decides whether the
  // bytes are a node.
  if (!p || (status != 0 && status != 12)) {
    if (p) cache->release(p);
    setError(ErrNotSupported);
    return nullptr;
  }
  uint32_t flags = Get32(p->data + PhFlags);
  if (flags != PageInternal && flags != PageLeaf) {
    cache->release(p);
    setError(ErrNotSupported);
    return nullptr;
  }
  // The root node outlives the lock, and a writer changes it in place.
  cache->own(p);
  // Must follow own: a page used in place is read-only memory. The page is not marked dirty, so
  // the stamp alone causes no write.
  if (Get32(p->data + PhTreeId) == 0) Put32(p->data + PhTreeId, treeId);
  rootNode = new BTNode(this, p);
  return rootNode;
}

BTMainContext::BTMainContext(BTCache* c)
    : BTContext(c, TreeMain, BTFmt::RootPage), alt(nullptr), treeMgr(nullptr), meta(nullptr),
      pendingDelta(0), trackingOff(false) {}

// Goes from user to used: treeMgr works on alt, and alt on meta. The root is dropped here because
// the base destructor would run only after meta is gone. A dirty meta page is written only under
// the write lock.
BTMainContext::~BTMainContext() {
  delete treeMgr;
  treeMgr = nullptr;
  delete alt;
  alt = nullptr;
  dropRoot();
  if (meta) {
    if (meta->Page()->dirty && cache->WriteLocked()) cache->flushPage(meta->Page(), false, nullptr);
    delete meta;
  }
}

// Unlike root, accepts only a full read (status 0). A failure is not remembered, so the next call
// tries again.
BTMeta* BTMainContext::getMeta(Error* e) {
  if (meta) return meta;
  int status = 0;
  BTPage* p = cache->get(0, &status, false, e);
  if (!p) return nullptr;
  BTMeta* m = new BTMeta;
  m->interpret(cache, p, false);
  if (status != 0 || !m->Valid() || !m->Recognised()) {
    delete m;
    return nullptr;
  }
  meta = m;
  return meta;
}

// Takes ownership of m; setting the current object again is harmless.
void BTMainContext::setMeta(BTMeta* m) {
  if (meta != m) delete meta;
  meta = m;
}

bool BTMainContext::ensureAlt(Error* e) {
  if (alt) return true;
  if (!getMeta(e)) return false;
  // alt and treeMgr are made together, so a non-null alt means both exist. On failure alt goes
  // back to null and a later call starts over.
  alt = new BTAltContext(this, e);
  if (alt->ErrorCode()) {
    delete alt;
    alt = nullptr;
    return false;
  }
  treeMgr = new BTTreeFreeMgr(alt);
  return true;
}

// Tries pages freed earlier in this change, then the free-space tree, then alt's list and append
// managers. The page comes back pinned with its buffer not cleared, so the caller must initialise
// it.
BTPage* BTMainContext::allocPage(Error* e) {
  if (!ensureAlt(e)) return nullptr;
  uint32_t n = 0;
  if (!reusable.empty()) {
    n = reusable.back();
    reusable.pop_back();
  } else {
    n = treeMgr->allocRun(1, 2, e);
  }
  if (n) {
    int status = 0;
    return cache->get(n, &status, true, e);
  }
  return alt->allocPage(e);
}

void BTMainContext::freePage(BTPage* page) {
  // A fresh page is in no tree the file holds, so its number can be handed out again at once.
  // Others, and queued ones whose write is pending, wait for applyFrees.
  if (page->fresh && !page->queued) {
    cache->forget(page);
    reusable.push_back(page->pgno);
  } else {
    deferredFrees.push_back(page->pgno);
  }
  cache->release(page);
}

uint32_t BTMainContext::allocRun(unsigned count, uint32_t hint, Error* e) {
  if (!ensureAlt(e)) return 0;
  // A page near the hint only: a far one would put leaves out of file
  // order, and sequential scans read leaves in file order.
  for (size_t i = reusable.size(); count == 1 && i-- > 0;) {
    const uint32_t r = reusable[i];
    // The reach is added on both sides, never subtracted, as hint minus reach would wrap for a
    // small unsigned hint.
    if (r + ReuseReach >= hint && r <= hint + ReuseReach) {
      reusable[i] = reusable.back();
      reusable.pop_back();
      return r;
    }
  }
  uint32_t n = treeMgr->allocRun(count, hint, e);
  return n ? n : alt->allocRun(count, hint, e);
}

int BTMainContext::applyFrees(Error* e) {
  // Pages still unused at the end are freed like any other.
  deferredFrees.insert(deferredFrees.end(), reusable.begin(), reusable.end());
  reusable.clear();
  if (deferredFrees.empty()) return 0;
  if (!ensureAlt(e)) return 1;
  std::vector<uint32_t> pages;
  // Taken only once ensureAlt has succeeded; before that, a failure leaves the numbers in
  // deferredFrees for a later call.
  pages.swap(deferredFrees);
  std::sort(pages.begin(), pages.end());
  // Duplicates would split runs and free a page twice. For example 9, 4, 5, 4 becomes 4, 5, 9 and
  // is freed as a run of two at 4 and a run of one at 9.
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  for (size_t i = 0; i < pages.size();) {
    size_t j = i + 1;
    while (j < pages.size() && pages[j] == pages[j - 1] + 1) ++j;
    treeMgr->freeRun(pages[i], static_cast<unsigned>(j - i));
    i = j;
  }
  return e && e->Test() ? 1 : 0;
}

// The delta is cleared once used, since applying the same XOR again would undo it.
void BTMainContext::applyChecksum() {
  if (pendingDelta && meta) meta->xorChecksum(pendingDelta);
  pendingDelta = 0;
}

int BTMainContext::flush(Error* e) {
  // On failure the delta stays pending, and the checksum is untouched.
  if (alt && alt->flush(e)) return 1;
  applyChecksum();
  return 0;
}

void BTMainContext::close() {
  BTContext::close();
  // The delta belongs to the cached pages, which go with the view: changes
  // dropped unwritten must not move the checksum the file keeps.
  pendingDelta = 0;
  if (treeMgr) treeMgr->reset();
  // Comes before meta is deleted: closing alt flushes its list manager, which was built on that
  // meta.
  if (alt) alt->close();
  delete meta;
  meta = nullptr;
}

int BTMainContext::doCheckSum() {
  BTMeta* m = getMeta(nullptr);
  return m && m->ChecksumOn();
}

BTAltContext::BTAltContext(BTMainContext* m, Error* e)
    : BTContext(m->Cache(), TreeFree, 0), mainCtx(m), list(nullptr), append(nullptr) {
  BTMeta* meta = m->getMeta(e);
  if (!meta) {
    setError(ErrCorrupt);
    return;
  }
  rootPage = meta->FreeRoot();
  if (rootPage) return;
  // The free-space tree's root is made once; it and then page 0 go to the
  // file at once, so page 0 never names a root that is not there.
  BTPage* p = allocPage(e);
  if (!p) {
    setError(ErrAllocation);
    return;
  }
  rootPage = p->pgno;
  BTNode* n = new BTNode(this, p);
  n->initialise(PageLeaf);
  cache->flushPage(p, false, e);
  delete n;
  meta->setFreeRoot(rootPage);
  cache->flushPage(meta->Page(), false, e);
}

BTAltContext::~BTAltContext() {
  delete list;
  delete append;
}

BTMeta* BTAltContext::getMeta(Error* e) { return mainCtx->getMeta(e); }
BTMeta* BTAltContext::cachedMeta() { return mainCtx->cachedMeta(); }

BTListFreeMgr* BTAltContext::List() {
  if (!list) {
    BTMeta* m = getMeta(nullptr);
    if (m) list = new BTListFreeMgr(cache, m);
  }
  return list;
}

BTAppendFreeMgr* BTAltContext::Append() {
  if (!append) {
    BTMeta* m = getMeta(nullptr);
    if (m) append = new BTAppendFreeMgr(cache, m);
  }
  return append;
}

// Takes pages from the list and append managers only, never from treeMgr, which itself works on
// this tree. This also lets the constructor call it before treeMgr exists.
BTPage* BTAltContext::allocPage(Error* e) {
  uint32_t n = List() ? list->allocRun(1, 0, e) : 0;
  if (!n && Append()) n = append->allocRun(1, 0, e);
  if (!n) return nullptr;
  int status = 0;
  return cache->get(n, &status, true, e);
}

void BTAltContext::freePage(BTPage* page) {
  if (List()) list->freeRun(page->pgno, 1);
  cache->release(page);
}

uint32_t BTAltContext::allocRun(unsigned count, uint32_t hint, Error* e) {
  uint32_t n = 0;
  // The list is asked for single pages only; longer runs go straight to append.
  if (count == 1 && List()) n = list->allocRun(1, hint, e);
  if (!n && Append()) n = append->allocRun(count, hint, e);
  return n;
}

// Both managers are flushed even if the first fails; the result is read from e, so a null e always
// gives 0.
int BTAltContext::flush(Error* e) {
  if (list) list->flush(e);
  if (append) append->flush(e);
  return e && e->Test() ? 1 : 0;
}

void BTAltContext::close() {
  BTContext::close();
  if (list) list->flush(nullptr);
  delete list;
  list = nullptr;
  delete append;
  append = nullptr;
}
