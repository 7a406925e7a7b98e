#include "server/db/btcache.h"

#include "support/iofault.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "server/db/btformat.h"
#include "server/db/btspill.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/tunable.h"

BTCache::BTCache(int fd, unsigned ps, unsigned bufferLimit, BTPageFilter in, BTPageFilter out,
                 void* ctx, Error* e)
    : changed(false), needsSync(false), newPages(0), pagesWritten(0), pagesRead(0), lookups(0),
      releases(0), buffersAllocated(0), file(fd, ps, in, out, ctx), pageSize(ps),
      limit(bufferLimit), count(0), countValid(false), allocPending(false),
      inPlace(0), writeDepth(0), lruHead(nullptr),
      lruTail(nullptr), freeList(nullptr) {
  buckets.assign(limit <= 4 * Buckets ? Buckets : (limit | 1), nullptr);
  struct stat st;
  if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) e->Set(MsgDb::TreeCorrupt);
}

void BTCache::DeleteBuffer(BTPage* p) {
  delete[] p->own;
  delete p;
}

BTCache::~BTCache() {
  // Sets are cleared first: pages point at each other.
  for (BTPage* p = lruHead; p; p = p->next) p->before.clear(), p->waitedBy.clear();
  for (BTPage* p = spilledHead; p; p = p->next) p->before.clear(), p->waitedBy.clear();
  dropSpilled(true);
  for (BTPage* p = lruHead; p;) {
    BTPage* n = p->next;
    clean(p);
    DeleteBuffer(p);
    p = n;
  }
  for (BTPage* p = freeList; p;) {
    BTPage* n = p->next;
    DeleteBuffer(p);
    p = n;
  }
}

uint32_t BTCache::pageCount() {
  if (!countValid) {
    struct stat st;
    if (fstat(file.Fd(), &st) == 0) {
      unsigned long long n = static_cast<unsigned long long>(st.st_size) / pageSize;
      count = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
      countValid = true;
    }
  }
  return count;
}

void BTCache::removeFrom(std::vector<BTPage*>& set, BTPage* p) {
  for (size_t i = set.size(); i-- > 0;) {
    if (set[i] == p) {
      set[i] = set.back();
      set.pop_back();
      return;
    }
  }
}

void BTCache::unlinkOrder(BTPage* p) {
  for (BTPage* m : p->before) removeFrom(m->waitedBy, p);
  for (BTPage* w : p->waitedBy) removeFrom(w->before, p);
  p->before.clear();
  p->waitedBy.clear();
}

void BTCache::forget(BTPage* p) {
  // The pages that waited for p now wait for what p waited for: a page
  // that p stopped naming must still follow the page that names its
  // replacement, even though p itself never reaches the file. A page that
  // also waits for p is the parent that stopped naming it, which p waited
  // for only so as not to reach the file as freed before it: nothing waits
  // for that parent on p's account.
  const std::vector<BTPage*> waiters(p->waitedBy), members(p->before);
  for (BTPage* m : members) {
    if (std::find(waiters.begin(), waiters.end(), m) != waiters.end()) continue;
    for (BTPage* w : waiters) writeAfter(w, m);
  }
  unlinkOrder(p);
  clean(p);
}

void BTCache::clean(BTPage* p) {
  if (p->dirty && !p->Spilled()) --dirtyInMemory;
  // A page of this turn that reached its file (or was dropped) is held by
  // no one: a long connection's pages of tables outside the journal must
  // not count against the next transaction's bound.
  if (p->dirty && p->holdTurn == holdTurn) heldBytes -= std::min<unsigned long long>(heldBytes, p->size);
  p->dirty = false;
}

void BTCache::resetBuffer(BTPage* p) {
  unlinkOrder(p);
  if (p->InPlace()) {
    p->data = p->own;
    --inPlace;
  }
  p->pgno = BTPage::NoPage;
  p->pins = 0;
  clean(p);
  p->writing = false;
  p->queued = false;
  p->fresh = false;
  p->onFreeList = false;
  p->inner = false;
  p->prev = p->next = p->hashNext = nullptr;
  p->otherPrev = p->otherNext = nullptr;
  p->listedOther = false;
}

void BTCache::unlinkInUse(BTPage* p) {
  if (p->prev) p->prev->next = p->next; else lruHead = p->next;
  if (p->next) p->next->prev = p->prev; else lruTail = p->prev;
  p->prev = p->next = nullptr;
  if (p->listedOther) unlinkOther(p);
}

void BTCache::appendInUse(BTPage* p) {
  p->prev = lruTail;
  p->next = nullptr;
  if (lruTail) lruTail->next = p; else lruHead = p;
  lruTail = p;
  if (!p->inner) appendOther(p);
}

void BTCache::unlinkOther(BTPage* p) {
  if (p->otherPrev) p->otherPrev->otherNext = p->otherNext; else otherHead = p->otherNext;
  if (p->otherNext) p->otherNext->otherPrev = p->otherPrev; else otherTail = p->otherPrev;
  p->otherPrev = p->otherNext = nullptr;
  p->listedOther = false;
}

void BTCache::appendOther(BTPage* p) {
  p->otherPrev = otherTail;
  p->otherNext = nullptr;
  if (otherTail) otherTail->otherNext = p; else otherHead = p;
  otherTail = p;
  p->listedOther = true;
}

void BTCache::setInner(BTPage* p, bool inner) {
  if (p->inner == inner) return;
  p->inner = inner;
  const bool inUse = p->prev || lruHead == p;
  if (inner && p->listedOther) unlinkOther(p);
  else if (!inner && inUse && !p->listedOther) appendOther(p);
}

void BTCache::hashInsert(BTPage* p) {
  BTPage*& b = buckets[p->pgno % buckets.size()];
  p->hashNext = b;
  b = p;
}

void BTCache::hashRemove(BTPage* p) {
  for (BTPage** q = &buckets[p->pgno % buckets.size()]; *q; q = &(*q)->hashNext) {
    if (*q == p) {
      *q = p->hashNext;
      p->hashNext = nullptr;
      return;
    }
  }
}

BTPage* BTCache::hashFind(uint32_t n) {
  for (BTPage* p = buckets[n % buckets.size()]; p; p = p->hashNext)
    if (p->pgno == n) return p;
  return nullptr;
}

bool BTCache::holdDirty = false;
bool BTCache::holdForJournal = false;
unsigned long long BTCache::heldBytes = 0;
unsigned BTCache::holdTurn = 0;
unsigned long long BTCache::writes = 0;
unsigned long long BTCache::dirtyInMemory = 0;
unsigned long long BTCache::spilledPages = 0;

unsigned long long BTCache::MemoryBound() {
  return static_cast<unsigned long long>(qxtunable.Get(TUN_DBJOURNAL_BUFSIZE)) * kMemoryPerBufferByte;
}

bool BTCache::overBound() const {
  return (holdDirty || holdForJournal) && dirtyInMemory * pageSize >= MemoryBound();
}

bool BTCache::mayWait(const BTPage* p) const {
  return !p->pins && p->dirty && p->HasPage() && p->pgno != 0 && !p->InPlace() && !p->writing &&
         !p->queued && !p->listedAlt && heldHere(p);
}

BTPage* BTCache::adoptBuffer(unsigned char* buffer) {
  BTPage* p = new (std::nothrow) BTPage();
  if (!p) return nullptr;
  p->data = p->own = buffer;
  p->size = pageSize;
  p->cache = this;
  p->prev = p->next = p->hashNext = nullptr;
  resetBuffer(p);
  return p;
}

void BTCache::linkSpilled(BTPage* p) {
  p->prev = nullptr;
  p->next = spilledHead;
  if (spilledHead) spilledHead->prev = p;
  spilledHead = p;
  ++spilledPages;
}

void BTCache::unlinkSpilled(BTPage* p) {
  if (p->prev) p->prev->next = p->next; else spilledHead = p->next;
  if (p->next) p->next->prev = p->prev;
  p->prev = p->next = nullptr;
  --spilledPages;
}

BTPage* BTCache::spill(BTPage* p) {
  Error ignored;
  const long long slot = BTSpill::Put(p->data, pageSize, file.HeldSpillName(), &ignored);
  if (slot < 0) return nullptr;
  BTPage* r = adoptBuffer(p->own);
  if (!r) {
    BTSpill::Free(slot, pageSize);
    return nullptr;
  }
  unlinkInUse(p);
  --dirtyInMemory;
  p->own = p->data = nullptr;
  p->spillSlot = slot;
  linkSpilled(p);
  return r;
}

int BTCache::reload(BTPage* p, Error* e) {
  BTPage* r = obtainBuffer(e);
  if (!r) return 4;
  if (!BTSpill::Get(p->spillSlot, r->own, pageSize, file.SpillName(), e)) {
    r->next = freeList;
    r->onFreeList = true;
    freeList = r;
    return 2;
  }
  p->own = p->data = r->own;
  r->own = r->data = nullptr;
  // The lists of dirty pages may still name the object the buffer came
  // with: it goes once they no longer do.
  if (r->listedDirty || r->listedAlt) husks.push_back(r);
  else delete r;
  BTSpill::Free(p->spillSlot, pageSize);
  p->spillSlot = -1;
  unlinkSpilled(p);
  appendInUse(p);
  if (p->dirty) ++dirtyInMemory;
  return 0;
}

void BTCache::dropSpilled(bool all) {
  for (BTPage* p = spilledHead; p;) {
    BTPage* n = p->next;
    if (all || (!p->dirty && !p->queued && !p->listedDirty && !p->listedAlt && p->before.empty() &&
                p->waitedBy.empty())) {
      if (all) unlinkOrder(p);
      clean(p);
      if (p->HasPage()) hashRemove(p);
      unlinkSpilled(p);
      BTSpill::Free(p->spillSlot, pageSize);
      delete p;
    }
    p = n;
  }
  size_t keep = 0;
  for (BTPage* h : husks) {
    if (!all && (h->listedDirty || h->listedAlt)) husks[keep++] = h;
    else delete h;
  }
  husks.resize(keep);
}

BTPage* BTCache::obtainBuffer(Error* e) {
  if (freeList) {
    BTPage* p = freeList;
    freeList = p->next;
    resetBuffer(p);
    return p;
  }
  // Past the bound a held page waits in the spill file rather than the
  // cache growing, also below its limit.
  const bool over = overBound();
  if (buffersAllocated >= limit || over) {
    BTPage* q = nullptr;
    BTPage* waits = nullptr;  // the oldest held page that may, a leaf first
    unsigned looked = 0, passed = 0;
    bool found = false;
    // A reader changes no page: the oldest page that is no internal node
    // and may go, wherever it lies behind the nodes. Readers of random
    // keys then keep nearly every node they pass through.
    if (!file.WriteLocked()) {
      for (BTPage* c = otherHead; c && looked < Lookahead; c = c->otherNext, ++looked) {
        if (c->pins || heldHere(c)) continue;
        q = c;
        break;
      }
      found = q != nullptr;
      looked = 0;
    }
    // Otherwise the oldest page that is no internal node among the first
    // few that may go; the oldest of them when all are. A writer's dirty
    // pages then leave together (writeBack) instead of one at a time.
    for (BTPage* c = lruHead; !found && c && looked < Lookahead; c = c->next) {
      if (c->pins || heldHere(c)) {
        if (!over) continue;
        if ((!waits || (waits->inner && !c->inner)) && mayWait(c)) waits = c;
        // Held pages fill the list then: a page that may go lies near
        // its start or not at all.
        if (++passed >= Lookahead && waits) break;
        continue;
      }
      if (!q || (q->inner && !c->inner)) q = c;
      if (!q->inner) break;
      ++looked;
    }
    if (q) {
      if (q->dirty) {
        if (writeBack(q, e)) return nullptr;
        needsSync = true;
      }
      hashRemove(q);
      unlinkInUse(q);
      resetBuffer(q);
      return q;
    }
    if (waits)
      if (BTPage* r = spill(waits)) return r;
  }
  BTPage* p = new (std::nothrow) BTPage();
  if (!p) return nullptr;
  p->data = p->own = new (std::nothrow) unsigned char[pageSize];
  if (!p->data) {
    delete p;
    return nullptr;
  }
  p->size = pageSize;
  p->cache = this;
  p->prev = p->next = p->hashNext = nullptr;
  resetBuffer(p);
  ++buffersAllocated;
  return p;
}

BTPage* BTCache::get(uint32_t n, int* status, bool isNew, Error* e) {
  ++lookups;
  readRefused = 0;
  if (BTPage* p = hashFind(n)) {
    if (p->Spilled()) {
      if (int r = reload(p, e)) {
        *status = r;
        return nullptr;
      }
    }
    unlinkInUse(p);
    appendInUse(p);
    ++p->pins;
    if (isNew) p->fresh = true;
    *status = 0;
    return p;
  }
  BTPage* p = obtainBuffer(e);
  if (!p) {
    *status = 4;
    return nullptr;
  }
  ++pagesRead;
  if (p->dirty) std::fprintf(stderr, "Reusing in use page\n");
  // Every caller of a new page initialises it whole: what the file held
  // there is never looked at, so it is not read.
  int r = 1;
  if (!isNew) {
    const bool again = Seen(n);
    // Under a read lock a page read again is used in place from the map;
    // page 0 and the root stay pinned across locks, so they are copies, and
    // so is every page of a writer, which changes them.
    const unsigned char* m =
        again && n > BTFmt::RootPage && !file.WriteLocked() ? file.mappedPage(n) : nullptr;
    if (m && IoReadRefused(file.Name())) {
      readRefused = errno;
      if (e) e->Sys("read", file.Name());
    } else if (m) {
      p->data = const_cast<unsigned char*>(m);
      ++inPlace;
      r = 0;
    } else {
      r = file.readPage(n, p->data, e, again);
      if (r == 1) readRefused = file.ReadRefused();
      if (r != 1 && file.Locked()) MarkSeen(n);
      if (!inPlace) file.dropRetiredMaps();
    }
  }
  if (r == 1 && !isNew) {
    p->next = freeList;
    p->onFreeList = true;
    freeList = p;
    *status = 2;
    return nullptr;
  }
  *status = r;
  p->pgno = n;
  p->fresh = isNew;
  p->inner = !isNew && n != 0 && BTFmt::Get32(p->data + BTFmt::PhFlags) == BTFmt::PageInternal;
  hashInsert(p);
  appendInUse(p);
  p->pins = 1;
  return p;
}

void BTCache::release(BTPage* p) {
  ++releases;
  --p->pins;
}

void BTCache::MarkSeen(uint32_t n) {
  if (n / 64 >= seen.size()) seen.resize(n / 64 + 1 + seen.size() / 2, 0);
  seen[n / 64] |= uint64_t(1) << (n % 64);
}

void BTCache::own(BTPage* p) {
  if (!p->InPlace()) return;
  std::memcpy(p->own, p->data, pageSize);
  p->data = p->own;
  --inPlace;
}

BTPage* BTCache::getNewPage(Error* e) {
  uint32_t n = pageCount();
  if (n == 0xFFFFFFFFu) {
    std::fprintf(stderr, "getNewPage: page allocation overflow.\n");
    return nullptr;
  }
  ++newPages;
  BTPage* p = obtainBuffer(e);
  if (!p) return nullptr;
  std::memset(p->data, 0, pageSize);
  if (!file.writePage(n, p->data, e, true)) {
    p->next = freeList;
    p->onFreeList = true;
    freeList = p;
    return nullptr;
  }
  needsSync = true;
  count = n + 1;
  p->pgno = n;
  hashInsert(p);
  appendInUse(p);
  p->pins = 1;
  return p;
}

void BTCache::markDirty(BTPage* p) {
  if (!p->dirty || p->holdTurn != holdTurn) heldBytes += pageSize;
  if (!p->dirty) ++dirtyInMemory;
  p->holdTurn = holdTurn;
  p->dirty = true;
  setInner(p, p->pgno != 0 && BTFmt::Get32(p->data + BTFmt::PhFlags) == BTFmt::PageInternal);
  if (!p->listedDirty) {
    p->listedDirty = true;
    dirtyList.push_back(p);
  }
  if (!p->listedAlt && p->pgno != 0 && p->pgno != BTPage::NoPage &&
      BTFmt::Get32(p->data + BTFmt::PhTreeId) == BTFmt::TreeFree) {
    p->listedAlt = true;
    altList.push_back(p);
  }
}

void BTCache::writeAfter(BTPage* later, BTPage* earlier) {
  if (!later || !earlier || later == earlier) return;
  for (size_t i = later->before.size(); i-- > 0;)
    if (later->before[i] == earlier) return;
  later->before.push_back(earlier);
  earlier->waitedBy.push_back(later);
}

void BTCache::takeOrder(BTPage* to, BTPage* from) {
  if (!to || !from || to == from) return;
  const std::vector<BTPage*> members(from->before);
  for (BTPage* m : members) writeAfter(to, m);
}

// Makes the allocation records durable: the meta page (end page, free-list
// head) and the free-space tree's nodes (runs handed out) go before a page
// that may refer to a page they no longer offer. Frees are recorded only
// after the pages that dropped their references are written (BTMainContext).
int BTCache::sweepAllocations(Error* e) {
  allocPending = false;
  if (BTPage* meta = hashFind(0)) {
    if (meta->dirty && writeOne(meta, e)) return 1;
  }
  std::vector<BTPage*> pages;
  pages.swap(altList);
  for (size_t i = 0; i < pages.size(); ++i) {
    BTPage* p = pages[i];
    p->listedAlt = false;
    if (!p->dirty || p->pgno == 0 || !p->HasPage()) continue;
    const unsigned char* d = p->data;
    unsigned flags = BTFmt::Get32(d + BTFmt::PhFlags);
    if (BTFmt::Get32(d + BTFmt::PhTreeId) != BTFmt::TreeFree || (flags & BTFmt::PageFreed)) continue;
    if (writeOne(p, e)) {
      for (size_t j = i + 1; j < pages.size(); ++j) pages[j]->listedAlt = false;
      return 1;
    }
  }
  return 0;
}

int BTCache::writeOrdered(BTPage* p, Error* e) {
  const bool outer = writeDepth == 0 && !batching;
  int r = writeOne(p, e);
  if (outer && flushRun(e)) r = 1;
  return r;
}

int BTCache::queueWrite(BTPage* p, Error* e) {
  if (!run.empty() && (p->pgno != run.back()->pgno + 1 || run.size() >= MaxRun) && flushRun(e))
    return 1;
  run.push_back(p);
  p->queued = true;
  p->fresh = false;
  return 0;
}

int BTCache::flushRun(Error* e) {
  if (run.empty()) return 0;
  const unsigned char* bufs[MaxRun];
  // A page in the spill file is written from there, through a buffer that
  // lives as long as the write.
  std::unique_ptr<unsigned char[]> images;
  bool ok = true;
  for (size_t i = 0; i < run.size(); ++i) {
    BTPage* p = run[i];
    bufs[i] = p->data;
    if (!p->Spilled()) continue;
    if (!images) images.reset(new unsigned char[run.size() * pageSize]);
    unsigned char* image = images.get() + i * pageSize;
    if (!BTSpill::Get(p->spillSlot, image, pageSize, file.SpillName(), e)) {
      ok = false;
      break;
    }
    bufs[i] = image;
  }
  if (ok) {
    ++writes;
    ok = file.writePages(run.front()->pgno, bufs, static_cast<unsigned>(run.size()), e);
  }
  // Pages that may not have reached the file stay dirty, and the pages
  // waiting for them keep waiting.
  for (BTPage* p : run) {
    p->queued = false;
    if (!ok) continue;
    clean(p);
    for (BTPage* w : p->waitedBy) removeFrom(w->before, p);
    p->waitedBy.clear();
  }
  run.clear();
  return ok ? 0 : 1;
}

int BTCache::writeBack(BTPage* q, Error* e) {
  // Random changes leave nearly every page evicted dirty, and a system
  // call each is most of their cost. A page that waits for others, or
  // writes that the allocation records must precede, take the ordered way.
  auto alone = [](const BTPage* p) {
    return p->pgno != 0 && p->before.empty() && !p->writing && !p->queued;
  };
  if (writeDepth || batching || !run.empty() || allocPending || !alone(q)) return writeOrdered(q, e);
  BTPage* batch[BTFile::MaxScattered];
  unsigned pgnos[BTFile::MaxScattered] = {};
  const unsigned char* bufs[BTFile::MaxScattered] = {};
  bool written[BTFile::MaxScattered];
  unsigned n = 0;
  // Unpinned pages only: a pinned one may be halfway through a change.
  for (BTPage* p = q; p && n < BTFile::MaxScattered; p = p->next) {
    if (p != q && (p->pins || !p->dirty || !p->HasPage() || !alone(p) || heldHere(p))) continue;
    batch[n] = p;
    pgnos[n] = p->pgno;
    bufs[n] = p->data;
    ++n;
  }
  ++writes;
  const int ok = file.writeScattered(pgnos, bufs, n, written, e);
  for (unsigned i = 0; i < n; ++i) {
    if (!written[i]) continue;
    BTPage* p = batch[i];
    clean(p);
    p->fresh = false;
    for (BTPage* w : p->waitedBy) removeFrom(w->before, p);
    p->waitedBy.clear();
    ++pagesWritten;
  }
  return ok ? 0 : 1;
}

int BTCache::writeOne(BTPage* p, Error* e) {
  int& depth = writeDepth;
  if (p->writing || p->queued) return 0;
  if (depth == 0 && allocPending && p->pgno != 0) {
    ++depth;
    int r = sweepAllocations(e);
    --depth;
    if (r) return 1;
  }
  p->writing = true;
  ++depth;
  // Members let go of p when they reach the file; until then, a failure
  // leaves p waiting for them.
  std::vector<BTPage*> members(p->before);
  for (size_t i = members.size(); i-- > 0;) {
    if (writeOne(members[i], e)) {
      p->writing = false;
      --depth;
      return 1;
    }
  }
  --depth;
  p->writing = false;
  // A member passed over to break a cycle holds p back no longer.
  for (BTPage* m : members) {
    if (m->queued) continue;
    removeFrom(p->before, m);
    removeFrom(m->waitedBy, p);
  }
  ++pagesWritten;
  return queueWrite(p, e);
}

int BTCache::flushPage(BTPage* p, bool doSync, Error* e, bool evenHeld) {
  if (!file.WriteLocked()) return 8;
  if (!p->dirty || (heldHere(p) && !evenHeld)) return 0;
  const unsigned long long before = writes;
  const int failed = writeOrdered(p, e);
  if (evenHeld) writes = before;
  if (failed) return 1;
  needsSync = true;
  if (doSync) {
    if (!file.sync(e)) return 1;
    needsSync = false;
  }
  return 0;
}

unsigned BTCache::dirtyCount(uint32_t* highest) const {
  unsigned n = 0;
  *highest = 0;
  for (const BTPage* p : dirtyList) {
    if (!p->dirty || !p->HasPage()) continue;
    ++n;
    if (p->pgno > *highest) *highest = p->pgno;
  }
  return n;
}

int BTCache::writeDirty(bool skipPage0, Error* e) {
  // Writing never adds to the list, so an index walk is safe. In page
  // order, neighbours go out in one call; the write order between pages
  // is kept by writeOne whatever the order of the walk.
  std::sort(dirtyList.begin(), dirtyList.end(),
            [](const BTPage* a, const BTPage* b) { return a->pgno < b->pgno; });
  int r = 0;
  batching = writeDepth == 0;
  for (size_t i = 0; i < dirtyList.size(); ++i) {
    BTPage* p = dirtyList[i];
    if (!p->dirty || !p->HasPage() || (skipPage0 && p->pgno == 0)) continue;
    if (writeOne(p, e)) {
      r = 1;
      break;
    }
    needsSync = true;
  }
  if (batching) {
    batching = false;
    if (flushRun(e)) r = 1;
  }
  size_t keep = 0;
  for (BTPage* p : dirtyList) {
    if (p->dirty && p->HasPage()) dirtyList[keep++] = p;
    else p->listedDirty = false;
  }
  dirtyList.resize(keep);
  if (spilledHead || !husks.empty()) dropSpilled(false);
  return r;
}

int BTCache::sync(Error* e) {
  if (!file.sync(e)) return 1;
  needsSync = false;
  return 0;
}

int BTCache::writeAll(bool doSync, Error* e) {
  if (!file.WriteLocked()) return 8;
  // The meta page goes last, so a meta page that reads clean on disk never
  // precedes the pages it vouches for.
  if (writeDirty(true, e)) return 1;
  if (BTPage* meta = hashFind(0)) {
    if (meta->dirty) {
      if (writeOrdered(meta, e)) return 1;
      needsSync = true;
    }
  }
  if (doSync && needsSync) {
    if (!file.sync(e)) return 1;
    needsSync = false;
  }
  return 0;
}

int BTCache::flushAll(bool doSync, Error* e) {
  int r = writeAll(doSync, e);
  if (!r) changed = false;
  return r;
}

int BTCache::lockFile(bool write, bool noWait, Error* e) {
  int r = file.lock(write, noWait, e);
  if (r) return r;
  // Under a lock no other process changes a page, so the map shows the
  // pages a read would give (the page cache holds what this process wrote
  // too). A writer copies pages out of it: the memory it holds stays its
  // cache.
  file.allowMapReads(true);
  if (write && inPlace)
    for (BTPage* p = lruHead; p; p = p->next) own(p);
  return 0;
}

int BTCache::unlockFile(Error* e) {
  int r = 0;
  file.allowMapReads(false);
  if (file.WriteLocked()) r = flushAll(false, e);
  if (!r) countValid = false;
  if (file.unlock(e)) r = 1;
  return r;
}

void BTCache::trim() {
  if (spilledHead || !husks.empty()) dropSpilled(false);
  for (BTPage* p = lruHead; p && buffersAllocated > limit;) {
    BTPage* n = p->next;
    // Page 0 and pages still listed stay; so does anything being written.
    if (!p->pins && !p->dirty && !p->queued && !p->writing && !p->listedDirty && !p->listedAlt &&
        p->pgno != 0 && p->before.empty() && p->waitedBy.empty()) {
      hashRemove(p);
      unlinkInUse(p);
      resetBuffer(p);
      DeleteBuffer(p);
      --buffersAllocated;
    }
    p = n;
  }
}

void BTCache::invalidate() {
  countValid = false;
  allocPending = false;
  for (BTPage* p : dirtyList) p->listedDirty = false;
  for (BTPage* p : altList) p->listedAlt = false;
  dirtyList.clear();
  altList.clear();
  dropSpilled(true);
  for (auto& b : buckets) b = nullptr;
  BTPage* p = lruHead;
  lruHead = lruTail = nullptr;
  otherHead = otherTail = nullptr;
  while (p) {
    BTPage* n = p->next;
    resetBuffer(p);
    if (buffersAllocated > limit) {
      DeleteBuffer(p);
      --buffersAllocated;
    } else {
      p->onFreeList = true;
      p->next = freeList;
      freeList = p;
    }
    p = n;
  }
  // No page points into an outgrown map any longer.
  file.dropRetiredMaps();
}
