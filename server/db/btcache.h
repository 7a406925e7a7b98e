// BTCache: the per-file cache of page buffers (BTPage) with pinning, LRU
// reuse, dirty tracking and write ordering between pages, over one BTFile
// that it owns. A page returned by get is pinned until release; its bytes
// stay put while pinned. Everything runs in one thread of one process;
// other processes share the file only under the file lock.

#ifndef QX_SERVER_DB_BTCACHE_H
#define QX_SERVER_DB_BTCACHE_H

#include <cstdint>
#include <vector>

#include "server/db/btfile.h"

class BTCache;
class Error;

class BTPage {
 public:
  static const uint32_t NoPage = 0xFFFFFFFF;

  // The page's bytes: the buffer's own, or the file's map while the page
  // is used in place (read-only memory; such a page is never changed).
  unsigned char* data;
  unsigned size;
  uint32_t pgno;  // NoPage while the buffer holds no page
  int pins;
  bool dirty;
  bool writing;  // guard that breaks cycles of write ordering
  bool queued;   // waits in the cache's run of pages to write
  // Handed out under this lock and not written since: the file's copy of
  // the page is part of no tree.
  bool fresh;
  bool onFreeList;
  // An internal node as last read or changed: such pages are kept in
  // preference to others, as most operations pass through them.
  bool inner;
  // Pages that must reach the disk before this one, and the pages whose
  // write-before sets hold this one. Kept symmetric.
  std::vector<BTPage*> before;
  std::vector<BTPage*> waitedBy;
  BTCache* cache;

  // Where the page's image waits while it has no buffer: a held dirty page
  // past the memory bound (BTSpill); -1 while the page is in memory.
  long long spillSlot = -1;

  bool HasPage() const { return pgno != NoPage; }
  bool InPlace() const { return data != own; }
  bool Spilled() const { return spillSlot >= 0; }
  void MarkDirty();

 private:
  friend class BTCache;
  unsigned char* own;  // the buffer, page size bytes
  BTPage* prev;
  BTPage* next;
  BTPage* hashNext;
  // Links of the cache's list of pages in use that are no internal node,
  // least recently used first.
  BTPage* otherPrev = nullptr;
  BTPage* otherNext = nullptr;
  bool listedOther = false;
  bool listedDirty = false;  // in the cache's dirty list
  bool listedAlt = false;    // in the list of free-space tree pages to sweep
  unsigned holdTurn = 0;     // the journal's hold it was last made dirty in
};

class BTCache {
 public:
  // Page numbers hash by page number mod 53; a cache set much larger than
  // the table layer's default gets more buckets, so chains stay short.
  static const unsigned Buckets = 53;

  // A descriptor that is not a regular file gives "BTree is corrupt!".
  BTCache(int fd, unsigned pageSize, unsigned bufferLimit, BTPageFilter in, BTPageFilter out,
          void* filterContext, Error* e);
  ~BTCache();
  BTCache(const BTCache&) = delete;
  BTCache& operator=(const BTCache&) = delete;

  // A pinned page, or null. Status: 0 read, 12 partial, 1 a new page not
  // read from the file (only with isNew), 2 unreadable, 4 no buffer. A new
  // page's buffer is not cleared: the caller initialises it.
  BTPage* get(uint32_t n, int* status, bool isNew, Error* e);
  void release(BTPage* p);
  // Gives a page used in place its own copy, so that it may be changed.
  void own(BTPage* p);
  // Page 0 as the file has it now, into its pinned buffer.
  int rereadMeta(BTPage* p, Error* e) { return file.readPage(0, p->data, e, true); }
  // Appends one zeroed page to the file at once and returns it pinned.
  BTPage* getNewPage(Error* e);

  // 8 not write-locked; 0 clean or written; 1 failed.
  // While dirty pages are held (HoldDirty, HoldForJournal) only evenHeld
  // writes one: a writer's mark, which changes no record and so is not
  // counted in Writes.
  int flushPage(BTPage* p, bool sync, Error* e, bool evenHeld = false);
  // Writes every dirty page, page 0 last, and clears the changed flag.
  int flushAll(bool sync, Error* e);
  // The same, but the changes still count for the unlock that follows.
  int writeAll(bool sync, Error* e);
  // Writes every dirty page but page 0 (or all of them), leaving the changed
  // flag alone: the writer's intermediate passes before the meta page.
  int writeDirty(bool skipPage0, Error* e);
  int sync(Error* e);

  int lockFile(bool write, bool noWait, Error* e);
  int unlockFile(Error* e);
  // Drops every cached page, dirty ones unwritten.
  void invalidate();
  // Frees the buffers of clean pages no one holds, least recently used
  // first, while more buffers exist than the limit: what a cache grew to
  // while its pages were held comes back once they are written.
  void trim();

  // Drops the changes of a fresh page that left its tree (and is not
  // queued): what the file holds there is read by nobody, so it need not
  // be written at all. The write order through it is kept.
  void forget(BTPage* p);

  // Page later is not written before page earlier.
  void writeAfter(BTPage* later, BTPage* earlier);
  // Page to took over entries of page from, so it names what from named:
  // it is not written before anything from waits for. With names, only
  // for the members it holds (names(page) false: the member is a child
  // that page to does not name, so to need not wait for it).
  void takeOrder(BTPage* to, BTPage* from);
  template <class Names>
  void takeOrder(BTPage* to, BTPage* from, Names names) {
    if (!to || !from || to == from) return;
    const std::vector<BTPage*> members(from->before);
    for (BTPage* m : members)
      if (names(m)) writeAfter(to, m);
  }

  // Notes that a page was handed out: before any page that may refer to it
  // is written, the meta page and the free-space tree's pages go first, so
  // the file never refers to a page that its free records still offer.
  void allocationMade() { allocPending = true; }

  // While set, no dirty page of any cache of the process is written to
  // make room: the caches grow instead, and a group of changes reaches the
  // files only when its writer writes it back.
  static void HoldDirty(bool on) { holdDirty = on; }
  // The same while the live journal holds text not yet written: no page
  // of a change goes before its record. The pages it holds are those made
  // dirty since its last hold ended (a change's page is made dirty just
  // before its record begins the hold); an end lets them go.
  static void HoldForJournal(bool on) {
    holdForJournal = on;
    if (on) return;
    heldBytes = 0;
    ++holdTurn;
  }
  // What the pages the journal holds (or would hold) take, in memory or in
  // the spill file.
  static unsigned long long HeldBytes() { return heldBytes; }
  // Held dirty pages of all caches of the process stay in memory up to
  // this many bytes (512 for each byte of dbjournal.bufsize, 8 MB at its
  // default); past it a cache that needs a buffer moves its oldest held
  // page's image to the spill file (BTSpill) instead of growing, and reads
  // it back when the page is wanted again. The tables never see a page
  // before its hold lets it go, wherever it waited.
  static unsigned long long MemoryBound();
  static const unsigned kMemoryPerBufferByte = 512;
  // Dirty pages of the process in memory, and pages whose image is in the
  // spill file (for tests and the tracking report).
  static unsigned long long DirtyInMemory() { return dirtyInMemory; }
  static unsigned long long SpilledPages() { return spilledPages; }
  // Page writes every cache of the process has begun, but for writers'
  // marks: while the count stands still, no change has reached any table
  // file.
  static unsigned long long Writes() { return writes; }

  void markDirty(BTPage* p);
  // The pages changed and not yet written, and the highest of their numbers.
  unsigned dirtyCount(uint32_t* highest) const;

  uint32_t pageCount();
  void pageCountStale() { countValid = false; }
  unsigned PageSize() const { return pageSize; }
  BTFile& File() { return file; }
  // The errno of the system's refusal of the last get's read, else 0.
  int ReadRefused() const { return readRefused; }
  bool WriteLocked() const { return file.WriteLocked(); }
  bool Locked() const { return file.Locked(); }

  bool changed;    // a page changed since the lock was taken or last flushAll
  bool needsSync;  // a page was written since the last fsync

  // Tracing counters.
  unsigned newPages;
  unsigned pagesWritten;
  unsigned pagesRead;
  int readRefused = 0;
  unsigned lookups;
  unsigned releases;
  unsigned buffersAllocated;
  void clearCounts() { newPages = pagesWritten = pagesRead = lookups = releases = 0; }

  // Pages of the in-use list, least recently used first (for validation
  // and tests; the pointers stay valid only until the next get). Pages in
  // the spill file are not in it.
  template <class F> void forEachInUse(F f) {
    for (BTPage* p = lruHead; p; p = p->next) f(p);
  }

 private:
  static void DeleteBuffer(BTPage* p);
  BTPage* obtainBuffer(Error* e);
  // A fresh page object for a buffer taken from another.
  BTPage* adoptBuffer(unsigned char* buffer);
  // Whether the held pages in memory have reached their bound.
  bool overBound() const;
  // Whether p, held, may wait in the spill file: no one uses it now, and
  // no write of the allocation records or of a run is about to read it.
  bool mayWait(const BTPage* p) const;
  // Moves p's image to the spill file and hands out its buffer, or null
  // when the spill file could not take it (the cache grows instead).
  BTPage* spill(BTPage* p);
  // Gives a page in the spill file a buffer again. 0 done, else get's
  // status (4 no buffer, 2 unreadable, with e set).
  int reload(BTPage* p, Error* e);
  // Drops what no longer waits: pages in the spill file that were written
  // from it, and every one of them with drop (dirty ones unwritten).
  void dropSpilled(bool all);
  void linkSpilled(BTPage* p);
  void unlinkSpilled(BTPage* p);
  // Clears a page's dirty flag, keeping the count of dirty pages in memory.
  static void clean(BTPage* p);
  void resetBuffer(BTPage* p);
  void unlinkOrder(BTPage* p);
  int writeOrdered(BTPage* p, Error* e);
  int writeOne(BTPage* p, Error* e);
  // Pages whose turn to be written has come wait in the run while their
  // numbers follow on, and go to the file in one call: before a page that
  // does not follow on, at the end of the outermost write, or at the end
  // of a pass over the dirty pages. A queued page is not written again.
  int queueWrite(BTPage* p, Error* e);
  int flushRun(Error* e);
  // Makes room by writing a dirty page: with it, the least recently used
  // dirty pages that wait for no other page go to the file together.
  int writeBack(BTPage* p, Error* e);
  static const size_t MaxRun = 64;
  // Pages that may go looked at for one that is no internal node.
  static const unsigned Lookahead = 32;
  std::vector<BTPage*> run;
  bool batching = false;
  int sweepAllocations(Error* e);
  void unlinkInUse(BTPage* p);
  void appendInUse(BTPage* p);
  // Keeps the list of other pages in step with a page's inner flag.
  void setInner(BTPage* p, bool inner);
  void unlinkOther(BTPage* p);
  void appendOther(BTPage* p);
  void hashInsert(BTPage* p);
  void hashRemove(BTPage* p);
  BTPage* hashFind(uint32_t n);
  static void removeFrom(std::vector<BTPage*>& set, BTPage* p);

  BTFile file;
  unsigned pageSize;
  unsigned limit;
  static bool holdDirty;
  static bool holdForJournal;
  static unsigned long long heldBytes;
  // The journal holds back the pages made dirty since its hold began, and
  // a page that must wait for another.
  static unsigned holdTurn;
  // Writes that the allocation records must precede take pages of the
  // hold with them.
  bool heldHere(const BTPage* p) const {
    return p->dirty &&
           (holdDirty || (holdForJournal && (p->holdTurn == holdTurn || !p->before.empty() || allocPending)));
  }
  static unsigned long long writes;
  static unsigned long long dirtyInMemory;
  static unsigned long long spilledPages;
  // Pages whose image is in the spill file, linked through prev and next.
  BTPage* spilledHead = nullptr;
  // Page objects that gave their buffer to a page read back from the spill
  // file, kept while a list of dirty pages names them.
  std::vector<BTPage*> husks;
  uint32_t count;
  bool countValid;
  bool allocPending;
  unsigned inPlace;  // pages used in place
  // Pages read from the file before, one bit each. The first read of a page
  // is a system call; only a page read again comes from the map, whose
  // first touch of a page costs more than a read.
  std::vector<uint64_t> seen;
  bool Seen(uint32_t n) const { return n / 64 < seen.size() && (seen[n / 64] >> (n % 64) & 1); }
  void MarkSeen(uint32_t n);
  int writeDepth;
  BTPage* lruHead;
  BTPage* lruTail;
  // The pages of the in-use list that are no internal node, in its order:
  // a reader finds the oldest of them without passing over the nodes.
  BTPage* otherHead = nullptr;
  BTPage* otherTail = nullptr;
  BTPage* freeList;
  std::vector<BTPage*> buckets;
  // Buffers made dirty since the last pass over them (stale entries are
  // skipped; the buffers live until invalidate or the destructor).
  std::vector<BTPage*> dirtyList;
  std::vector<BTPage*> altList;
};

inline void BTPage::MarkDirty() { cache->markDirty(this); }

#endif
