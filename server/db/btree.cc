#include "server/db/btree.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "server/db/btcache.h"
#include "server/db/btcontext.h"
#include "server/db/btcursor.h"
#include "server/db/btformat.h"
#include "server/db/btinflight.h"
#include "server/db/btkey.h"
#include "server/db/btmeta.h"
#include "server/db/btnode.h"
#include "server/db/btswap.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgos.h"
#include "support/iofault.h"
#include "support/msgdb.h"
#include "support/strbuf.h"
#include "support/tracker.h"

using namespace BTFmt;

static bool AllZero(const unsigned char* d, unsigned n) {
  for (unsigned i = 0; i < n; ++i)
    if (d[i]) return false;
  return true;
}

// Results of ReadMeta besides 0 and 1.
static const int MetaOtherSize = 3;
static const int MetaLaterVersion = 13;

BTree::BTree(const char* path, int openFlags, int mode, unsigned cacheBytes, int, unsigned ps,
             int opts, int freePct, Error* e)
    : fd(-1), pageSize(ps), readOnly(false), ctx(nullptr), cache(nullptr), inFlight(nullptr),
      shared(nullptr),
      scans(nullptr), byteSwapped(false), created(false), writeLocked(false), caseOrder(0),
      options(opts) {
  ctx = new BTMainContext(nullptr);
  ctx->setTrackingOff((opts & OptNoWriterPid) != 0);
  int access = openFlags & O_ACCMODE;
  if (!(opts & OptFormat) || access == O_WRONLY) {
    e->Set(MsgDb::InternalUsage);
    ctx->setError(BTContext::ErrUsage);
    return;
  }
  readOnly = access == O_RDONLY;
  ctx->setFreePct(freePct < 0 ? 0 : freePct > 99 ? 99 : freePct);
  fd = IoOpen(path, openFlags | O_CLOEXEC, static_cast<mode_t>(mode) & 0600);
  if (fd < 0) {
    e->Sys("open", path);
    ctx->setError(BTContext::ErrNotOpened);
    return;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (!readOnly) {
    struct stat st;
    if (fstat(fd, &st) == 0) inFlight = new BTInFlight(path, static_cast<uint64_t>(st.st_ino));
  }
  unsigned asked = ps;
  unsigned bufferLimit = cacheBytes / (ps ? ps : 8192);
  for (int attempt = 0;; ++attempt) {
    pageSize = asked;
    cache = new BTCache(fd, asked, bufferLimit ? bufferLimit : 1, BTSwapPageIn, BTSwapPageOut, this, e);
    cache->File().setInFlight(inFlight);
    cache->File().setName(path);
    ctx->setCache(cache);
    if (e->Test()) {
      ctx->setError(BTContext::ErrCorrupt);
      CloseFd();
      return;
    }
    unsigned recorded = 0;
    int r = ReadMeta(asked, &recorded, e);
    if (r == 0) break;
    // The system's error says why, not damage: nothing was made, or a read
    // was refused.
    if (createFailed || (e->Test() && e->CheckId(MsgOs::Sys))) {
      ctx->setError(BTContext::ErrNotOpened);
      CloseFd();
      return;
    }
    if (r == MetaLaterVersion) {
      e->Set(MsgDb::TreeAlreadyUpgraded);
      ctx->setError(BTContext::ErrLaterVersion);
      CloseFd();
      return;
    }
    if (r == MetaOtherSize && recorded <= MaxPageSize && attempt == 0) {
      ctx->close();
      delete cache;
      cache = nullptr;
      asked = recorded;
      bufferLimit = cacheBytes / recorded;
      continue;
    }
    if (r == MetaOtherSize && recorded > MaxSupportedPageSize) {
      e->Set(MsgDb::TreeNotSupported);
      ctx->setError(BTContext::ErrNotSupported);
    } else {
      e->Set(MsgDb::TreeCorrupt);
      ctx->setError(BTContext::ErrCorrupt);
    }
    CloseFd();
    return;
  }
  pageSize = asked;
  // Only a byte-swapped file's pages are changed by the page filters.
  cache->File().setFiltered(byteSwapped);
  if (!readOnly) {
    BTMeta* m = ctx->getMeta(e);
    if (!m) {
      e->Set(MsgDb::TreeCorrupt);
      ctx->setError(BTContext::ErrCorrupt);
      CloseFd();
      return;
    }
    if (m->NeedsUpgrade()) {
      if (Lock(true, false, e) == 0) {
        if ((m = ctx->getMeta(e)) && m->NeedsUpgrade()) m->upgrade(ctx->TrackingOff());
        Unlock(e);
      }
      if (e->Test()) {
        ctx->setError(BTContext::ErrCorrupt);
        CloseFd();
        return;
      }
    }
  }
  ctx->close();
  cache->invalidate();
}

void BTree::CloseFd() {
  if (fd >= 0) close(fd);
  fd = -1;
}

BTree::~BTree() {
  DropCursors();
  while (scans) {
    BTScan* s = scans;
    scans = s->next;
    delete s;
  }
  if (cache && fd >= 0 && cache->WriteLocked() && !AbandonChanges()) {
    Error e;
    FinishWrites(&e);
  }
  delete ctx;
  ctx = nullptr;
  if (cache && fd >= 0) {
    Error e;
    if (cache->WriteLocked()) cache->flushAll(false, &e);
    if (cache->needsSync && qxtunable.Get(TUN_DBOPEN_NOFSYNC) != 1) cache->sync(&e);
  }
  delete cache;
  delete inFlight;
  CloseFd();
}

// A ReadMeta result for a readable, recognised meta view.
static int Accept(BTMainContext* ctx, BTMeta* m, unsigned asked, unsigned* recorded,
                  bool* swapped, int* caseOrder) {
  uint32_t ps = m->PageSize();
  if (ps != asked) {
    *recorded = ps;
    // A size no file was ever written with is damage, not a variant.
    if (ps < MinPageSize || ps % 4) *recorded = 0;
    ctx->setMeta(nullptr);
    return *recorded ? MetaOtherSize : 1;
  }
  *swapped = m->Swapped();
  *caseOrder = static_cast<int>(m->CaseOrder());
  return 0;
}

int BTree::ReadMeta(unsigned asked, unsigned* recorded, Error* e) {
  int status = 0;
  Error local;
  BTPage* p = cache->get(0, &status, false, &local);
  // A read the system refused tells nothing of the file: nothing is made
  // over it, and the system's error is the outcome.
  auto refused = [&]() { return !p && local.Test() && local.CheckId(MsgOs::Sys); };
  if (refused()) {
    *e = local;
    return 1;
  }
  if (p && status == 0) {
    BTMeta* m = new BTMeta;
    m->interpret(cache, p, false);
    if (m->Valid() && m->Recognised()) {
      ctx->setMeta(m);
      return Accept(ctx, m, asked, recorded, &byteSwapped, &caseOrder);
    }
    bool later = m->NewerVersion();
    delete m;
    if (later) return MetaLaterVersion;
    // Another process may be creating the file: look again under its lock.
    if (Lock(true, false, e)) return 1;
    cache->invalidate();
    p = cache->get(0, &status, false, &local);
    int r = 1;
    if (refused()) {
      *e = local;
      ctx->close();
      Error u;
      Unlock(&u);
      return 1;
    }
    if (p && status == 0) {
      m = new BTMeta;
      m->interpret(cache, p, false);
      if (m->Valid() && m->Recognised()) {
        ctx->setMeta(m);
        r = Accept(ctx, m, asked, recorded, &byteSwapped, &caseOrder);
      } else {
        r = m->NewerVersion() ? MetaLaterVersion : 1;
        delete m;
      }
    } else if (p) {
      cache->release(p);
    }
    Error u;
    ctx->close();
    const bool unfinished = r == 1 && !readOnly && Unfinished();
    Unlock(&u);
    if (unfinished) return Create(asked, recorded, e);
    return r;
  }
  if (p) cache->release(p);
  if (readOnly || status == 4) return 1;
  return Create(asked, recorded, e);
}

// The creating lock appends a zeroed page 0 and root, and at its unlock
// writes the root and then the meta page. One killed before it wrote the
// meta page leaves zeros, in less than two pages when a write was cut, or
// a zeroed page 0 over a root that is an empty leaf as made and no other
// page. A disk may leave the same zeros over a table that held rows, so
// the file is made again from empty only when its opener says no row of
// it can be lost (OptRemakeCut). Any other file under a zeroed page 0 is
// refused as damage.
bool BTree::Unfinished() {
  struct stat st;
  if (fstat(fd, &st) < 0 || st.st_size <= 0 ||
      static_cast<unsigned long long>(st.st_size) > 2ull * pageSize)
    return false;
  const size_t size = static_cast<size_t>(st.st_size);
  std::vector<unsigned char> bytes(size);
  if (pread(fd, bytes.data(), size, 0) != static_cast<ssize_t>(size)) return false;
  const bool rootWhole = size == 2ull * pageSize;
  if (!AllZero(bytes.data(), static_cast<unsigned>(std::min<size_t>(size, pageSize)))) return false;
  if (!rootWhole) return true;
  const unsigned char* root = bytes.data() + pageSize;
  if (AllZero(root, pageSize)) return true;
  const unsigned upper = Get16(root + PhUpper);
  return Get32(root + PhPgno) == RootPage && Get32(root + PhTreeId) == TreeMain &&
         Get32(root + PhNext) == 0 && Get32(root + PhFlags) == PageLeaf &&
         Get16(root + PhLower) == HeaderSize && (upper == (pageSize & 0xFFFF)) &&
         AllZero(root + HeaderSize, pageSize - HeaderSize);
}

// Only a writable opener of a file whose page 0 could not be read at all
// (an empty file), or of a file whose creation did not finish, initialises
// it, under the write lock.
int BTree::Create(unsigned asked, unsigned* recorded, Error* e) {
  const int r = Initialise(asked, recorded, e);
  if (r && e->Test()) createFailed = true;
  return r;
}

int BTree::Initialise(unsigned asked, unsigned* recorded, Error* e) {
  if (Lock(true, false, e)) return 1;
  cache->invalidate();
  if (Unfinished()) {
    if (!(options & OptRemakeCut)) {
      cut = true;
      ctx->close();
      Unlock(e);
      return 1;
    }
    if (IoFtruncate(fd, 0, cache->File().Name()) < 0) {
      e->Sys("truncate", cache->File().Name());
      ctx->close();
      Unlock(e);
      return 1;
    }
    // What was mapped of it is gone: a read through the map would fault.
    cache->File().fileCut();
    cache->pageCountStale();
  }
  Error local;
  int status = 0;
  int r = 1;
  BTPage* p = cache->get(0, &status, false, &local);
  if (!p) {
    p = cache->getNewPage(e);
    status = 0;
  }
  if (p && (p->pgno != 0 || status != 0)) {
    cache->release(p);
    p = nullptr;
  }
  if (p) {
    BTMeta* m = new BTMeta;
    m->interpret(cache, p, false);
    if (m->Valid() && m->Recognised()) {
      ctx->setMeta(m);
      r = Accept(ctx, m, asked, recorded, &byteSwapped, &caseOrder);
    } else if (!AllZero(p->data, p->size)) {
      r = m->NewerVersion() ? MetaLaterVersion : 1;
      delete m;
    } else {
      m->initNew(asked, ctx->TrackingOff());
      ctx->setMeta(m);
      created = true;
      // Pages in flight left by a file of this name before belong to no
      // page of this one.
      if (inFlight) inFlight->clear();
      BTPage* root = cache->get(RootPage, &status, false, &local);
      if (!root) {
        root = cache->getNewPage(e);
        status = 0;
      }
      if (root && root->pgno == RootPage && status == 0) {
        uint32_t flags = Get32(root->data + PhFlags);
        if (flags != PageInternal && flags != PageLeaf) {
          BTNode leaf(ctx, root);
          leaf.initialise(PageLeaf);
          root = nullptr;
          r = 0;
        }
      }
      if (root) cache->release(root);
      caseOrder = 0;
    }
  }
  ctx->close();
  if (Unlock(e)) r = 1;
  return r;
}

bool BTree::ShapeSound(StrBuf* why) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) < 0) return true;
  // Whole pages only: a writer killed while it appended a new page may
  // leave part of one at the end, which nothing names yet.
  const unsigned long long pages = static_cast<unsigned long long>(st.st_size) / pageSize;
  BTMeta* m = ctx->cachedMeta();
  if (!m || !m->Recognised()) return true;
  if (pages <= RootPage) {
    *why << "it ends before its root page";
    return false;
  }
  int status = 0;
  Error local;
  BTPage* p = cache->get(RootPage, &status, false, &local);
  if (!p) return true;
  BTNode root(ctx, p);
  if (status != 0 || root.HdrPgno() != RootPage || root.TreeId() > TreeMain ||
      (!root.IsLeaf() && !root.IsInternal()) || !root.HeaderSane()) {
    *why << "its root page is not the root of a tree";
    return false;
  }
  if (root.IsInternal()) {
    const int n = root.Count();
    for (int i = 0; i < n; ++i) {
      BTEntry en;
      if (!root.entry(i, &en)) {
        *why << "its root page is not the root of a tree";
        return false;
      }
      if (en.word >= pages) {
        *why << "its root names page " << static_cast<long long>(en.word) << ", past its end ("
             << static_cast<long long>(pages) << " pages)";
        return false;
      }
    }
  }
  return true;
}

bool BTree::Usable(Error* e) {
  if (!ctx->ErrorCode()) return true;
  ctx->reportError(e);
  return false;
}

BTCursor* BTree::Shared() {
  if (!shared) shared = new BTCursor(ctx);
  return shared;
}

void BTree::DropCursors() {
  delete shared;
  shared = nullptr;
  for (BTScan* s = scans; s; s = s->next) {
    delete s->cursor;
    s->cursor = nullptr;
  }
}

namespace {

const ErrorId kTornKept = {
    ErrorCode(E_FAILED, 0, GenericFault, 0, 0),
    "Pages a table write left part-written could not be completed from %record%: the table is not "
    "used until they are; the record is kept for the next lock."};

const ErrorId kRedoFirst = {
    ErrorCode(E_FAILED, 0, GenericFault, 0, 0),
    "%table% lacks rows its journal holds: no row changes until they are put in from the journal."};

}  // namespace

int BTree::Lock(bool write, bool noWait, Error* e) {
  if (fd < 0 || !cache) {
    ctx->reportError(e);
    return Failed;
  }
  // Cursors never outlive a lock; taken again, it is a new one.
  if (cache->Locked()) DropCursors();
  // A read the system refused under the last lock is tried again.
  ctx->clearReadRefused();
  if (BTAltContext* a = ctx->Alt()) a->clearReadRefused();
  int r = cache->lockFile(write, noWait, e);
  if (r) return r == NotLocked ? NotLocked : Failed;
  writeLocked = write;
  journalMarked = needsWriter = redo = redoing = leftForRedo = journaled = false;
  BTMeta* m = ctx->cachedMeta();
  Error local;
  // After a write of its own that failed part-way, the process completes
  // that write before it trusts anything it holds.
  if (m && !cache->File().Torn() && m->stillValid(&local)) {
    // Without writers' marks, a dead writer leaves nothing in page 0 to
    // say so: the record of pages in flight is looked at every time.
    const bool unmarked = inFlight && (ctx->TrackingOff() || m->WriterPid() == NoWriter);
    return unmarked ? CompleteWrites(write, noWait, e) : Ok;
  }
  if (m) {
    if (m->Recognised()) caseOrder = static_cast<int>(m->CaseOrder());
    uint32_t pid = m->Recognised() ? m->WriterPid() : 0;
    if (qxtunable.Get(DT_DB) >= 1 && pid != 0 && pid != NoWriter)
      qxdebug.printf(">>> Locked Pid %d - invalidating cache\n", static_cast<int>(pid));
  }
  ctx->close();
  cache->invalidate();
  // The view of page 0 that the next lock checks.
  ctx->getMeta(&local);
  return CompleteWrites(write, noWait, e);
}

int BTree::CompleteWrites(bool write, bool noWait, Error* e) {
  if (!inFlight) return Ok;
  Error local;
  BTMeta* m = ctx->getMeta(&local);
  if (!m || !m->Recognised()) return Ok;
  const uint32_t writer = m->WriterPid();
  const bool marked = !ctx->TrackingOff() && writer != NoWriter;
  const bool torn = cache->File().Torn();
  if (marked && writer == 0 && !torn) return Ok;
  // A failed write of this process is its own to complete even where no
  // mark of it was left.
  const uint32_t whose = !marked ? 0 : writer ? writer : static_cast<uint32_t>(getpid());
  std::string journal;
  uint64_t journalInode = 0, journalAt = 0;
  const bool journaled = inFlight->journalMark(&journal, &journalInode, &journalAt);
  // A writer that stopped inside its lock may have written pages its tree
  // never came to name, and kept its checksum in memory: settled under
  // the next write lock, a read's included.
  const bool stopped = marked && writer != 0;
  if (!inFlight->pending() && !journaled && !stopped) {
    cache->File().clearTorn();
    return Ok;
  }
  if (!write && journaled) {
    // The rows come from the journal, which the table layer reads.
    needsWriter = true;
    return Ok;
  }
  if (!write) {
    // A stopped writer's mark that the write lock could not settle is left
    // to -xv: the read goes on rather than take the write lock again.
    if (upgraded && !inFlight->pending()) return Ok;
    // Only a writer may complete the write: the read lock waits for it.
    DropCursors();
    writeLocked = false;
    if (cache->unlockFile(e)) return Failed;
    struct Once {
      bool& flag;
      ~Once() { flag = false; }
    } once{upgraded = true};
    int r = Lock(true, noWait, e);
    if (r) return r;
    if (Unlock(e)) return Failed;
    return Lock(false, noWait, e);
  }
  const int r = inFlight->replay(fd, pageSize, whose, e);
  if (r < 0) {
    e->Set(kTornKept) << inFlight->Path().c_str();
    writeLocked = false;
    cache->unlockFile(&local);
    return Failed;
  }
  cache->File().clearTorn();
  if (r > 0) {
    if (qxtunable.Get(DT_DB) >= 1)
      qxdebug.printf(">>> Completed the page write of %d from %s\n", static_cast<int>(writer),
                     inFlight->Path().c_str());
    ctx->close();
    cache->invalidate();
    ctx->getMeta(&local);
  }
  if (stopped) {
    // A walk that cannot be made leaves the file as it found it, for -xv.
    Error walk;
    Reclaim(&walk);
  }
  if (journaled) {
    redo = true;
    redoJournal = journal;
    redoInode = journalInode;
    redoAt = journalAt;
  }
  return Ok;
}

bool BTree::RedoPending(std::string* journal, uint64_t* journalInode, uint64_t* at) const {
  if (!redo || redoing) return false;
  *journal = redoJournal;
  *journalInode = redoInode;
  *at = redoAt;
  return true;
}

void BTree::RedoDone(bool whole) {
  redoing = false;
  if (whole) {
    redo = false;
    return;
  }
  // A put that failed may have left pages inconsistent in memory, and the
  // unlock would write them and, the table seeming whole, end the mark:
  // nothing of the pass is kept, and page 0's writer stays, which sends
  // the next lock to the mark.
  DiscardCached();
  leftForRedo = true;
}

bool BTree::Changeable(Error* e) {
  if (!redo || redoing) return true;
  e->Set(kRedoFirst) << cache->File().Name();
  return false;
}

// The pages the unlock's writes may add to those changed now: the meta
// page and those of the free list.
static const unsigned kWriteBackSlack = 4;

bool BTree::ReserveTo(uint32_t last, Error* e) {
  struct stat st;
  if (fstat(fd, &st) < 0) return true;
  const unsigned long long need = (static_cast<unsigned long long>(last) + 1) * pageSize;
  if (need <= static_cast<unsigned long long>(st.st_size)) return true;
  const off_t from = st.st_size;
  if (IoFallocate(fd, from, static_cast<off_t>(need - from), cache->File().Name(), true) == 0)
    return true;
  // A file system that cannot reserve writes the pages as they come.
  if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return true;
  e->Sys("write", cache->File().Name());
  return false;
}

int BTree::MarkJournal(const std::string& journal, uint64_t journalInode, uint64_t at, Error* e) {
  if (!inFlight || journalMarked || !cache || !cache->WriteLocked()) return Ok;
  // Only pages past the file's end take space there: those changed now
  // (the free-space tree's that the unlock adds are too few to matter).
  uint32_t highest = 0;
  const unsigned pages = cache->dirtyCount(&highest) + ctx->PendingFrees() + kWriteBackSlack;
  if (!inFlight->reserve(pages, pageSize, e) || !ReserveTo(highest, e) ||
      !inFlight->markJournal(journal, journalInode, at, e))
    return Failed;
  journalMarked = true;
  return Ok;
}

// Writes a write lock's changes: the tree pages, then the records of the
// pages freed, then the free list, and the meta page last.
int BTree::FinishWrites(Error* e, bool whole) {
  if (whole && inFlight) cache->File().stageWrites();
  int r = 0;
  if (cache->writeDirty(true, e)) r = 1;
  if (!r && ctx->applyFrees(e)) r = 1;
  if (!r && cache->writeDirty(true, e)) r = 1;
  if (!r && ctx->flush(e)) r = 1;
  if (!r && cache->changed) {
    if (BTMeta* m = ctx->getMeta(e)) {
      m->bumpGeneration();
      m->clearWriterPid();
    }
  }
  if (!r && cache->flushAll(false, e)) r = 1;
  if (whole && inFlight) {
    if (r) cache->File().dropStaged();
    else if (!cache->File().writeStaged(e)) r = 1;
    if (r) {
      // The cache counts pages written that may not be in the file: none
      // of it is trusted, and the writer's mark stays there, so the next
      // lock completes the record of what was sent, if it is whole. A
      // cursor still held would walk the nodes dropped here.
      DropCursors();
      ctx->dropPendingFrees();
      ctx->close();
      cache->invalidate();
      cache->changed = false;
      // What the journal took of them is put back at the next lock: its
      // mark stays through this lock's end.
      if (journalMarked) leftForRedo = true;
      return 1;
    }
    // Everything is in the file: nothing is left to complete, and a record
    // kept would name a page 0 that later writes of it replace unrecorded.
    // Rows still to come from the journal keep its mark, and a write torn
    // before (nothing was left to write since) its record.
    if (!Incomplete() && !cache->File().Torn()) {
      inFlight->settle();
      // The record no longer says the table may lack journaled rows: a
      // later change under this lock marks the journal again, where it is
      // then (a rotation may have replaced the file since).
      journalMarked = journaled = false;
    }
    return 0;
  }
  if (r) {
    ctx->dropPendingFrees();
    return 1;
  }
  return 0;
}

// A change that failed halfway may have left pages inconsistent in memory;
// they are dropped, as if the process had stopped there: what reached the
// file is consistent by the write order, and the writer pid left in page 0
// tells the next writer.
bool BTree::AbandonChanges() {
  if (!ctx->ErrorCode() || !cache->changed) return false;
  ctx->dropPendingFrees();
  ctx->close();
  cache->invalidate();
  return true;
}

int BTree::Unlock(Error* e) {
  DropCursors();
  if (!cache) return Failed;
  int r = 0;
  if (cache->WriteLocked()) {
    if (AbandonChanges()) {
      ctx->reportError(e);
      r = 1;
    } else if (FinishWrites(e, true)) {
      r = 1;
    } else if (inFlight && !cache->File().Torn() && !Incomplete()) {
      // A write torn earlier under this lock has only its record to be
      // completed from.
      inFlight->settle();
    }
  }
  writeLocked = false;
  if (cache->Locked() && cache->unlockFile(e)) r = 1;
  return r ? Failed : Ok;
}

void BTree::DiscardCached() {
  DropCursors();
  ctx->dropPendingFrees();
  ctx->close();
  cache->invalidate();
  cache->changed = false;
}

void BTree::DropChanges() {
  if (!cache || !cache->changed) return;
  DiscardCached();
  // A write that failed part-way keeps the mark: the next lock completes
  // it from its record. So does a table whose changes under this lock went
  // to the journal in part before: the next lock puts in from the journal
  // what it took (a failed append is cut off again), and no more.
  if (cache->File().Torn()) return;
  if (journaled) {
    leftForRedo = true;
    return;
  }
  // The writer's mark went to the file with the first change: it is taken
  // back as a clean unlock would, or the next writer would count this one
  // as having died.
  Error e;
  BTMeta* m = ctx->getMeta(&e);
  if (m && m->WriterPid() == static_cast<uint32_t>(getpid())) {
    m->clearWriterPid();
    cache->flushPage(m->Page(), false, &e, true);
    cache->changed = false;
  }
}

bool BTree::Changed() const { return cache && cache->changed; }

bool BTree::Locked() const { return cache && cache->Locked(); }

int BTree::Sync(Error* e) {
  if (!cache || fd < 0) return Failed;
  if (!cache->needsSync || qxtunable.Get(TUN_DBOPEN_NOFSYNC) == 1) return Ok;
  return cache->sync(e) ? Failed : Ok;
}

int BTree::Flush(Error* e, bool whole) {
  if (!cache || !Usable(e)) return Failed;
  if (!cache->WriteLocked()) return Ok;
  return FinishWrites(e, whole) ? Failed : Ok;
}

int BTree::Get(BTKey& key, BTData& data, Error* e) {
  if (!Usable(e) || e->Test()) return Failed;
  if (!cache->Locked()) return NotLocked;
  BTCursor* c = Shared();
  if (c->find(&key, 0, e)) return Failed;
  if (!c->OnEntry()) return NotFound;
  int r = StrPtr::caseUse == 1 ? c->retrieve(&key, &data, e) : c->retrievedata(&data, e);
  return r ? Failed : Ok;
}

int BTree::Put(BTKey& key, BTData& data, Error* e) {
  if (!Usable(e)) return Failed;
  if (readOnly) return ReadOnly;
  if (!cache->WriteLocked()) return NotLocked;
  if (static_cast<unsigned>(key.length()) > MaxKey(pageSize)) return KeyTooLong;
  if (e->Test() || !Changeable(e)) return Failed;
  BTCursor* c = Shared();
  if (c->find(&key, 0, e)) return Failed;
  int result = c->OnEntry() ? Replaced : Ok;
  if (c->insert(key, data, e)) return Failed;
  c->commit();
  for (BTScan* s = scans; s; s = s->next) {
    if (s->cursor) s->cursor->resync(*c);
    s->needsReposition = true;
  }
  return result;
}

int BTree::Delete(BTKey& key, Error* e) {
  if (!Usable(e)) return Failed;
  if (readOnly) return ReadOnly;
  if (!cache->WriteLocked()) return NotLocked;
  if (e->Test() || !Changeable(e)) return Failed;
  BTCursor* c = Shared();
  if (c->find(&key, 0, e)) return Failed;
  if (!c->OnEntry()) return NotFound;
  for (BTScan* s = scans; s; s = s->next) s->deletedUnder = s->cursor && s->cursor->samePlace(*c);
  if (c->remove(e)) return Failed;
  c->commit();
  for (BTScan* s = scans; s; s = s->next) {
    if (!s->cursor) continue;
    s->cursor->resync(*c);
    if (s->deletedUnder && !s->sequential) {
      s->cursor->find(&key, 1, e);
      s->deletedUnder = false;
    } else {
      s->needsReposition = true;
    }
  }
  return e->Test() ? Failed : Ok;
}

int BTree::Resequence(BTKey& key, double a, double b, unsigned* counter, Error* e) {
  if (!Usable(e)) return Failed;
  if (readOnly) return ReadOnly;
  if (!cache->WriteLocked()) return NotLocked;
  if (e->Test() || !Changeable(e)) return Failed;
  return Shared()->resequenceNext(key, a, b, counter, e);
}

BTScan* BTree::OpenScan(Error* e, bool sequential) {
  if (e->Test() || !Usable(e)) return nullptr;
  BTScan* s = new BTScan(ctx, sequential);
  s->cursor = sequential ? new BTSeqCursor(ctx) : new BTCursor(ctx);
  s->next = scans;
  scans = s;
  return s;
}

void BTree::CloseScan(BTScan* scan, Error* e) {
  for (BTScan** p = &scans; *p; p = &(*p)->next) {
    if (*p == scan) {
      *p = scan->next;
      delete scan;
      return;
    }
  }
  e->Set(MsgDb::InternalUsage);
}

void BTree::SetCaseOrder(int value) {
  if (BTMeta* m = ctx->getMeta(nullptr)) m->setCaseOrder(static_cast<uint32_t>(value));
  caseOrder = value;
}

int BTree::Generation() {
  BTMeta* m = ctx->ErrorCode() ? nullptr : ctx->getMeta(nullptr);
  return m ? static_cast<int>(m->Generation()) : 0;
}

uint32_t BTree::PeekGeneration() {
  if (fd < 0 || !cache || ctx->ErrorCode()) return 0;
  const unsigned char* p = cache->File().unlockedPage(0);
  if (!p || Get32(p + MoMagic) != MetaMagic) return 0;
  return Get32(p + MoGeneration);
}

int BTree::UnlockCount() {
  BTMeta* m = ctx->ErrorCode() ? nullptr : ctx->getMeta(nullptr);
  return m ? static_cast<int>(m->BadUnlocks()) : 0;
}

void BTree::ClearUnlockCount() {
  if (BTMeta* m = ctx->getMeta(nullptr)) m->clearBadUnlocks();
}

uint32_t BTree::Checksum() {
  BTMeta* m = ctx->ErrorCode() ? nullptr : ctx->getMeta(nullptr);
  if (!m) return 0;
  ctx->applyChecksum();
  return m->Checksum();
}

namespace {

int TrackValue(unsigned n) { return n > INT32_MAX ? INT32_MAX : static_cast<int>(n); }

bool CacheOver(const BTCache* cache, int level) {
  if (!cache) return false;
  Tracker t(level);
  return t.Over(TT_PAGES_READ, TrackValue(cache->pagesRead)) ||
         t.Over(TT_PAGES_WRITTEN, TrackValue(cache->pagesWritten));
}

bool ReorderOver(const BTMainContext* ctx, int level) {
  Tracker t(level);
  return t.Over(TT_RESEQUENCED, TrackValue(ctx->internalResequenced));
}

}  // namespace

void BTree::Counts(int level, unsigned out[5]) const {
  bool c = CacheOver(cache, level);
  out[0] = c ? cache->pagesRead : 0;
  out[1] = c ? cache->pagesWritten : 0;
  out[2] = c ? cache->buffersAllocated : 0;
  bool r = ReorderOver(ctx, level);
  out[3] = r ? ctx->internalResequenced : 0;
  out[4] = r ? ctx->pagesMoved : 0;
}

bool BTree::CountsOver(int level) const {
  return CacheOver(cache, level) || ReorderOver(ctx, level);
}

void BTree::PrintCounts(int level, StrBuf* out) const {
  if (CacheOver(cache, level)) {
    out->Append("---   pages in+out+cached ");
    *out << static_cast<long long>(cache->pagesRead);
    out->Append("+");
    *out << static_cast<long long>(cache->pagesWritten);
    out->Append("+");
    *out << static_cast<long long>(cache->buffersAllocated);
    out->Append("\n");
  }
  if (ReorderOver(ctx, level)) {
    out->Append("---   pages reordered internal+leaf ");
    *out << static_cast<long long>(ctx->internalResequenced);
    out->Append("+");
    *out << static_cast<long long>(ctx->pagesMoved);
    out->Append("\n");
  }
}

void BTree::ClearCounts() {
  if (cache) cache->clearCounts();
  ctx->internalResequenced = ctx->pagesMoved = 0;
}

BTScan::BTScan(BTMainContext* c, bool seq)
    : cursor(nullptr), next(nullptr), deletedUnder(false), needsReposition(false),
      sequential(seq), ctx(c) {}

BTScan::~BTScan() { delete cursor; }

bool BTScan::Usable(Error* e) {
  if (ctx->ErrorCode()) {
    ctx->reportError(e);
    return false;
  }
  // A scan's cursor does not outlive the lock it was made under.
  if (!cursor) {
    e->Set(MsgDb::InternalUsage);
    return false;
  }
  return true;
}

int BTScan::Seek(BTKey& key, Error* e) {
  needsReposition = false;
  if (!Usable(e)) return 1;
  if (sequential) {
    e->Set(MsgDb::TreeInternal);
    return 1;
  }
  return cursor->find(&key, 0, e);
}

int BTScan::SeekStart(Error* e) {
  needsReposition = false;
  if (!Usable(e)) return 1;
  return cursor->find(nullptr, 1, e);
}

bool BTScan::AtEnd() { return !cursor || cursor->atEnd(); }

int BTScan::Next(BTData& key, BTData& data, Error* e) {
  if (!Usable(e)) return 1;
  if (cursor->move(true, e)) return 1;
  if (cursor->retrieve(&key, &data, e)) return 1;
  cursor->markRead(true);
  return 0;
}
