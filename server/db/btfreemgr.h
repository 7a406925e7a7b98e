// The free-page managers behind the tree contexts. BTTreeFreeMgr keeps the
// main tree's free pages as runs in the free-space tree; BTListFreeMgr keeps
// the free-space tree's own free pages as a chain headed in the meta page;
// BTAppendFreeMgr hands out pages past the end of the file. All work under
// the table's exclusive lock, in one thread.

#ifndef QX_SERVER_DB_BTFREEMGR_H
#define QX_SERVER_DB_BTFREEMGR_H

#include <cstdint>
#include <vector>

class BTAltContext;
class BTCache;
class BTCursor;
class BTMeta;
class Error;

class BTFreeMgr {
 public:
  virtual ~BTFreeMgr() {}
  virtual void freeRun(uint32_t, unsigned) {}
  virtual void flush(Error*) {}
  // The first of count pages, or 0.
  virtual uint32_t allocRun(unsigned count, uint32_t hint, Error* e) = 0;
};

// A run of free pages as the free-space tree stores it.
struct BTFreeRun {
  uint32_t last = 0;
  uint32_t length = 0;
  bool None() const { return last == 0 && length == 0; }
  uint32_t FirstPage() const { return last - length + 1; }
};

class BTTreeFreeMgr : public BTFreeMgr {
 public:
  explicit BTTreeFreeMgr(BTAltContext* alt);
  ~BTTreeFreeMgr() override;

  // First fit from the run ending at or before the hint, wrapping once.
  uint32_t allocRun(unsigned count, uint32_t hint, Error* e) override;
  // Stores the run, coalescing with its neighbours.
  void freeRun(uint32_t first, unsigned count) override;

  // Drops the cursor (and the pages it pins); used at every close.
  void reset();
  // The stored runs in page order (tests and statistics).
  std::vector<BTFreeRun> runs(Error* e);

 private:
  bool position(uint32_t p, Error* e);
  bool next(Error* e);
  bool removeCurrent(Error* e);
  bool storeCurrent(Error* e);
  bool retrieveCurrent(Error* e);
  BTCursor* cursor();

  BTAltContext* alt;
  BTCursor* cur;
  BTFreeRun run;
};

class BTListFreeMgr : public BTFreeMgr {
 public:
  BTListFreeMgr(BTCache* cache, BTMeta* meta);

  void freeRun(uint32_t first, unsigned count) override;
  // Serves single pages from the chain on disk only.
  uint32_t allocRun(unsigned count, uint32_t hint, Error* e) override;
  // Chains the pending pages in front of the list, page 0 last.
  void flush(Error* e) override;

  const std::vector<uint32_t>& Pending() const { return pending; }

 private:
  BTCache* cache;
  BTMeta* meta;
  std::vector<uint32_t> pending;  // ascending
};

class BTAppendFreeMgr : public BTFreeMgr {
 public:
  BTAppendFreeMgr(BTCache* cache, BTMeta* meta) : cache(cache), meta(meta) {}
  uint32_t allocRun(unsigned count, uint32_t hint, Error* e) override;
  // Gives back the pages reserved and not handed out.
  void flush(Error* e) override;

  // The largest number of pages reserved ahead of need.
  static const unsigned MaxSpare = 63;

 private:
  BTCache* cache;
  BTMeta* meta;
  // The end page is raised for several pages at once, so that one write of
  // the meta page covers many allocations; spareFirst..spareLast (none when
  // spareFirst is 0) are recorded as handed out but not yet given.
  uint32_t spareFirst = 0;
  uint32_t spareLast = 0;
  unsigned handedOut = 0;
};

#endif
