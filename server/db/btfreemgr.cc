#include "server/db/btfreemgr.h"

#include <algorithm>
#include <cstdio>

#include "server/db/btcache.h"
#include "server/db/btcontext.h"
#include "server/db/btcursor.h"
#include "server/db/btformat.h"
#include "server/db/btkey.h"
#include "server/db/btmeta.h"
#include "server/db/btnode.h"
#include "support/debug.h"
#include "support/error.h"

using namespace BTFmt;

static void Trace(const char* text) {
  if (qxtunable.Get(DT_DB) >= 1) qxdebug.printf("%s\n", text);
}

BTTreeFreeMgr::BTTreeFreeMgr(BTAltContext* a) : alt(a), cur(nullptr) {}

BTTreeFreeMgr::~BTTreeFreeMgr() { delete cur; }

void BTTreeFreeMgr::reset() {
  delete cur;
  cur = nullptr;
  run = BTFreeRun();
}

BTCursor* BTTreeFreeMgr::cursor() {
  if (!cur) cur = new BTCursor(alt);
  return cur;
}

bool BTTreeFreeMgr::retrieveCurrent(Error* e) {
  BTFreeData k, v;
  if (cursor()->retrieve(&k, &v, e)) {
    Trace("retrieve failed!");
    reset();
    return false;
  }
  run.last = k.Value();
  run.length = v.Value();
  cur->markRead(true);
  return true;
}

// The current run becomes the one with the largest last page <= p; none
// leaves the cursor before the first run.
bool BTTreeFreeMgr::position(uint32_t p, Error* e) {
  run = BTFreeRun();
  BTFreeData key(p);
  BTCursor* c = cursor();
  if (c->find(&key, 0, e)) {
    Trace("find for find failed!");
    reset();
    return false;
  }
  if (!c->OnEntry()) {
    if (c->atStart()) return true;
    const BTPathEntry* top = c->Top();
    if (top && top->relation == 1) {
      if (c->move(false, e)) {
        std::printf("move to previous entry on free list failed\n");
        reset();
        return false;
      }
    } else if (top && top->relation == 2) {
      c->move(false, e);
    }
  }
  return retrieveCurrent(e);
}

bool BTTreeFreeMgr::next(Error* e) {
  run = BTFreeRun();
  BTCursor* c = cursor();
  if (c->atEnd()) return true;
  if (c->move(true, e)) {
    Trace("move next failed!");
    reset();
    return false;
  }
  if (!c->OnEntry()) return true;
  if (!retrieveCurrent(e)) {
    Trace("retrieve next failed!");
    return false;
  }
  return true;
}

bool BTTreeFreeMgr::removeCurrent(Error* e) {
  BTFreeData key(run.last);
  BTCursor* c = cursor();
  if (c->find(&key, 0, e) || !c->OnEntry()) {
    Trace("find for remove failed!");
    reset();
    return false;
  }
  if (c->remove(e)) {
    Trace("delete failed!");
    reset();
    return false;
  }
  c->commit();
  return true;
}

bool BTTreeFreeMgr::storeCurrent(Error* e) {
  BTFreeData key(run.last), value(run.length);
  BTCursor* c = cursor();
  if (c->find(&key, 0, e)) {
    Trace("find for insert failed!");
    reset();
    return false;
  }
  if (c->insert(key, value, e)) {
    Trace("insert failed!");
    reset();
    return false;
  }
  c->commit();
  return true;
}

uint32_t BTTreeFreeMgr::allocRun(unsigned n, uint32_t hint, Error* e) {
  if (!n) return 0;
  if (!position(hint, e)) return 0;
  if (run.None() && !next(e)) return 0;
  if (run.None()) return 0;
  const uint32_t start = run.last;
  while (run.length < n) {
    if (!next(e)) return 0;
    if (run.None()) {
      if (!position(0, e) || !next(e) || run.None()) return 0;
    }
    if (run.last == start) return 0;
  }
  // A run that would hand out the meta page or the root is damage, not
  // free space.
  if (run.length > run.last || run.FirstPage() < 2) return 0;
  uint32_t first = run.FirstPage();
  if (run.length == n) {
    if (!removeCurrent(e)) return 0;
  } else {
    run.length -= n;
    if (!storeCurrent(e)) return 0;
  }
  alt->Cache()->allocationMade();
  return first;
}

void BTTreeFreeMgr::freeRun(uint32_t a, unsigned n) {
  if (!n) return;
  Error e;
  const uint32_t c = a + n - 1;
  uint32_t m = n;
  if (!position(c, &e)) return;
  BTCache* cache = alt->Cache();
  BTPage* removedFrom = nullptr;
  if (!run.None() && run.last == a - 1) {
    m += run.length;
    BTCursor* k = cursor();
    if (!removeCurrent(&e)) return;
    // The merged run must not reach the disk before the removal of the
    // run it absorbed, or the file would offer those pages twice.
    if (k->Top() && k->Top()->node) {
      removedFrom = k->Top()->node->Page();
      ++removedFrom->pins;
    }
    if (!position(c, &e)) {
      if (removedFrom) cache->release(removedFrom);
      return;
    }
  }
  if (next(&e) && !run.None() && run.FirstPage() == c + 1) {
    run.length += m;
  } else {
    run.last = c;
    run.length = m;
  }
  if (storeCurrent(&e) && removedFrom && cur && cur->Top() && cur->Top()->node)
    cache->writeAfter(cur->Top()->node->Page(), removedFrom);
  if (removedFrom) cache->release(removedFrom);
}

std::vector<BTFreeRun> BTTreeFreeMgr::runs(Error* e) {
  std::vector<BTFreeRun> out;
  if (!position(0, e)) return out;
  for (;;) {
    if (!next(e) || run.None()) break;
    out.push_back(run);
  }
  return out;
}

BTListFreeMgr::BTListFreeMgr(BTCache* c, BTMeta* m) : cache(c), meta(m) {}

void BTListFreeMgr::freeRun(uint32_t first, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    uint32_t p = first + i;
    pending.insert(std::upper_bound(pending.begin(), pending.end(), p), p);
  }
}

uint32_t BTListFreeMgr::allocRun(unsigned count, uint32_t, Error* e) {
  if (count != 1) return 0;
  uint32_t head = meta->FreeHead();
  if (!head) return 0;
  int status = 0;
  BTPage* p = cache->get(head, &status, false, e);
  if (!p) return 0;
  uint32_t next = Get32(p->data + PhNext);
  uint32_t flags = Get32(p->data + PhFlags);
  // Only a page that reads as free, with a plausible successor, is taken.
  const uint32_t end = meta->EndPage();
  if (status != 0 || head < 2 || head > end || !(flags & PageFreed) ||
      (next != 0 && (next < 2 || next > end))) {
    cache->release(p);
    return 0;
  }
  meta->setFreeHead(next);
  cache->writeAfter(p, meta->Page());
  cache->release(p);
  cache->allocationMade();
  return head;
}

void BTListFreeMgr::flush(Error* e) {
  if (pending.empty()) return;
  BTPage* first = nullptr;
  BTPage* prev = nullptr;
  const uint32_t oldHead = meta->FreeHead();
  for (size_t i = 0; i < pending.size(); ++i) {
    int status = 0;
    BTPage* p = cache->get(pending[i], &status, false, e);
    if (!p) {
      if (prev && prev != first) cache->release(prev);
      if (first) cache->release(first);
      return;
    }
    meta->pageChanged(p);
    unsigned char* d = p->data;
    Put32(d + PhFlags, Get32(d + PhFlags) | PageFreed);
    Put32(d + PhNext, i + 1 < pending.size() ? pending[i + 1] : oldHead);
    if (prev) {
      cache->writeAfter(prev, p);
      if (prev != first) cache->release(prev);
    } else {
      first = p;
    }
    prev = p;
  }
  if (prev != first) cache->release(prev);
  cache->writeAfter(meta->Page(), first);
  meta->setFreeHead(pending.front());
  cache->release(first);
  pending.clear();
}

uint32_t BTAppendFreeMgr::allocRun(unsigned count, uint32_t, Error* e) {
  if (!count) return 0;
  uint32_t end = meta->EndPage();
  // Pages after base are free to hand out: the spare ones, if any, and
  // those past the recorded end.
  const bool spareValid = spareFirst && spareLast == end;
  const uint32_t base = spareValid ? spareFirst - 1 : end;
  if (spareValid && end - base >= count) {
    // Already recorded (the meta page went to the file before any page
    // that could name these): nothing more to write.
    spareFirst = base + count == end ? 0 : base + count + 1;
    handedOut += count;
    return base + 1;
  }
  spareFirst = spareLast = 0;
  if (end) {
    if (base > 0xFFFFFFFEu - count) return 0;
    // Reserve as many more as were handed out so far, up to MaxSpare, so
    // that a short lock reserves little.
    unsigned spare = handedOut < MaxSpare ? handedOut : MaxSpare;
    if (base > 0xFFFFFFFEu - count - spare) spare = 0;
    meta->raiseEndPage(base + count + spare);
    cache->allocationMade();
    if (spare) {
      spareFirst = base + count + 1;
      spareLast = base + count + spare;
    }
    handedOut += count;
    return base + 1;
  }
  if (count != 1) return 0;
  BTPage* p = cache->getNewPage(e);
  if (!p) return 0;
  uint32_t n = p->pgno;
  meta->raiseEndPage(n);
  cache->release(p);
  cache->allocationMade();
  return n;
}

void BTAppendFreeMgr::flush(Error*) {
  // Reserved pages are never written, so lowering the end page again over
  // them leaves the file as if they had not been asked for.
  if (spareFirst && meta->EndPage() == spareLast) meta->lowerEndPage(spareFirst - 1);
  spareFirst = spareLast = 0;
}
