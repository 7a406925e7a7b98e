// The tree contexts: BTMainContext (the table's rows, tree id 1, root page
// 1) and BTAltContext (the free-space tree, tree id 2). A context owns the
// root node of its tree, routes page allocation and freeing to the free-page
// managers, keeps the pending checksum delta and holds the sticky error code
// through which the engine reports corruption. The main context owns the
// meta page view and the free-tree context. One thread.

#ifndef QX_SERVER_DB_BTCONTEXT_H
#define QX_SERVER_DB_BTCONTEXT_H

#include <cstdint>
#include <vector>

class BTAltContext;
class BTAppendFreeMgr;
class BTCache;
class BTListFreeMgr;
class BTMeta;
class BTNode;
class BTPage;
class BTTreeFreeMgr;
class Error;
class StrBuf;

class BTContext {
 public:
  // Sticky error codes; each names a message.
  enum {
    ErrCorrupt = 1,
    ErrNotOpened = 2,
    ErrUsage = 3,
    ErrAllocation = 4,
    ErrNotSupported = 5,
    ErrLaterVersion = 6,
    ErrInternal = 7,
    // The system refused a page's read: told as its error, not as the
    // tree's, and kept only until the next lock, which reads again.
    ErrReadRefused = 8,
  };

  BTContext(BTCache* cache, unsigned treeId, uint32_t rootPage);
  virtual ~BTContext();
  BTContext(const BTContext&) = delete;
  BTContext& operator=(const BTContext&) = delete;

  virtual BTMeta* getMeta(Error* e) = 0;
  virtual BTMeta* cachedMeta() = 0;
  virtual int flush(Error* e) = 0;
  // A pinned page for the tree, not yet initialised; null when none.
  virtual BTPage* allocPage(Error* e) = 0;
  virtual void freePage(BTPage* page) = 0;
  // The first of count consecutive pages, or 0.
  virtual uint32_t allocRun(unsigned count, uint32_t hint, Error* e) = 0;
  virtual void close();
  virtual int doCheckSum() { return 0; }
  virtual void toggleCheckSum(uint32_t) {}

  // The cached root node, read when needed; null (code 5) when the root is
  // unreadable or of another kind.
  BTNode* root(Error* e);
  BTNode* cachedRoot() const { return rootNode; }
  void dropRoot();

  // Every page change goes through the meta view.
  void pageChanged(BTPage* p);

  void setError(int code) { if (!errorCode) errorCode = code; }
  int ErrorCode() const { return errorCode; }
  void clearError() { errorCode = 0; }
  void setReadRefused(int error) {
    if (errorCode) return;
    errorCode = ErrReadRefused;
    readErrno = error;
  }
  // When the cache's last read was refused by the system: keeps that as
  // this tree's error and tells it in e, unless e holds one already.
  bool readRefused(Error* e);
  void clearReadRefused() {
    if (errorCode == ErrReadRefused) errorCode = 0;
  }
  // Sets the message of the current code; true when a code is set.
  bool reportError(Error* e) const;
  static void setMessage(int code, Error* e);

  BTCache* Cache() const { return cache; }
  void setCache(BTCache* c) { cache = c; }
  unsigned TreeId() const { return treeId; }
  uint32_t RootPage() const { return rootPage; }
  unsigned PageSize() const;
  int FreePct() const { return freePct; }
  void setFreePct(int p) { freePct = p; }

  unsigned internalResequenced = 0;
  unsigned pagesMoved = 0;

 protected:
  int errorCode;
  int readErrno = 0;
  int freePct;
  BTCache* cache;
  BTNode* rootNode;
  uint32_t rootPage;
  unsigned treeId;
};

class BTMainContext : public BTContext {
 public:
  explicit BTMainContext(BTCache* cache);
  ~BTMainContext() override;

  BTMeta* getMeta(Error* e) override;
  BTMeta* cachedMeta() override { return meta; }
  // Writes back the free list and applies the checksum delta; the caller
  // writes the pages, page 0 last.
  int flush(Error* e) override;
  BTPage* allocPage(Error* e) override;
  // Freed pages are recorded in the free-space tree only by applyFrees,
  // after every page that referred to them has been written: a crash never
  // leaves a page both in the tree and offered as free.
  void freePage(BTPage* page) override;
  uint32_t allocRun(unsigned count, uint32_t hint, Error* e) override;
  void close() override;
  int doCheckSum() override;
  void toggleCheckSum(uint32_t delta) override { pendingDelta ^= delta; }

  int applyFrees(Error* e);
  // Folds the pending checksum delta into the meta page.
  void applyChecksum();
  bool HasPendingFrees() const { return !deferredFrees.empty() || !reusable.empty(); }
  unsigned PendingFrees() const { return static_cast<unsigned>(deferredFrees.size() + reusable.size()); }
  // Forgets the frees of a session that could not be completed; the pages
  // are left for repair to find.
  void dropPendingFrees() {
    deferredFrees.clear();
    reusable.clear();
  }
  BTAltContext* Alt() const { return alt; }
  // The free-space tree's manager, made on first need (write lock held).
  BTTreeFreeMgr* FreeTree(Error* e) { return ensureAlt(e) ? treeMgr : nullptr; }
  // Takes over a meta view read by the opener.
  void setMeta(BTMeta* m);
  void setTrackingOff(bool off) { trackingOff = off; }
  bool TrackingOff() const { return trackingOff; }

 private:
  bool ensureAlt(Error* e);
  BTAltContext* alt;
  BTTreeFreeMgr* treeMgr;
  BTMeta* meta;
  uint32_t pendingDelta;
  bool trackingOff;
  std::vector<uint32_t> deferredFrees;
  // Pages handed out and freed again under this lock before they were
  // ever written: no tree in the file names them and no free record offers
  // them, so they are handed out again at once.
  std::vector<uint32_t> reusable;
  static const uint32_t ReuseReach = 4;
};

class BTAltContext : public BTContext {
 public:
  // Creates the free-space tree's root when the meta page records none.
  BTAltContext(BTMainContext* main, Error* e);
  ~BTAltContext() override;

  BTMeta* getMeta(Error* e) override;
  BTMeta* cachedMeta() override;
  int flush(Error* e) override;
  BTPage* allocPage(Error* e) override;
  void freePage(BTPage* page) override;
  uint32_t allocRun(unsigned count, uint32_t hint, Error* e) override;
  void close() override;

  BTListFreeMgr* List();
  BTAppendFreeMgr* Append();

 private:
  BTMainContext* mainCtx;
  BTListFreeMgr* list;
  BTAppendFreeMgr* append;
};

#endif
