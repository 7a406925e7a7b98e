#include "server/db/btfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <linux/aio_abi.h>
#include <memory>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "server/db/btcache.h"
#include "server/db/btformat.h"
#include "server/db/btinflight.h"
#include "server/db/btspill.h"
#include "server/db/dbcrashpoint.h"
#include "support/error.h"
#include "support/iofault.h"
#include "support/lockfile.h"

namespace {

// A fault while copying from the map (the file shrank under it, or the
// disk failed) returns here instead of ending the process.
thread_local sigjmp_buf* copyGuard = nullptr;
struct sigaction previousBus;

void OnBus(int, siginfo_t*, void*) {
  if (copyGuard) siglongjmp(*copyGuard, 1);
  // Not a copy of ours: the handler from before takes over and sees the
  // fault again when the access is repeated.
  sigaction(SIGBUS, &previousBus, nullptr);
}

bool GuardInstalled() {
  static bool installed = [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnBus;
    sigemptyset(&sa.sa_mask);
    // Not blocked in the handler, so the jump out leaves the mask as it was.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    return sigaction(SIGBUS, &sa, &previousBus) == 0;
  }();
  return installed;
}

bool GuardedCopy(unsigned char* to, const unsigned char* from, size_t n) {
  sigjmp_buf here;
  if (sigsetjmp(here, 0)) {
    copyGuard = nullptr;
    return false;
  }
  copyGuard = &here;
  std::memcpy(to, from, n);
  copyGuard = nullptr;
  return true;
}

// Reads a byte of every memory page of the range, so that a range that
// cannot be read shows now, under the guard.
bool GuardedTouch(const unsigned char* from, size_t n) {
  static const size_t step = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  sigjmp_buf here;
  if (sigsetjmp(here, 0)) {
    copyGuard = nullptr;
    return false;
  }
  copyGuard = &here;
  for (size_t off = 0; off < n; off += step) {
    volatile unsigned char b = from[off];
    (void)b;
  }
  copyGuard = nullptr;
  return true;
}

// The kernel's asynchronous I/O interface takes many writes in one system
// call, and for a file written through the page cache it does each of them
// before the call returns, in the order given. A context is made per
// thread, on first use; a forked child has none of its parent's.
unsigned forkGeneration = 0;

struct WriteQueue {
  aio_context_t id = 0;
  unsigned generation = 0;
  bool unusable = false;
  ~WriteQueue() {
    if (id && generation == forkGeneration) IoAioDestroy(id);
  }
  bool ready() {
    static const bool counted = [] {
      return pthread_atfork(nullptr, nullptr, [] { ++forkGeneration; }) == 0;
    }();
    if (!counted) return false;
    if (generation != forkGeneration) {
      id = 0;
      unusable = false;
      generation = forkGeneration;
    }
    if (id) return true;
    if (unusable) return false;
    if (IoAioSetup(BTFile::MaxScattered, &id) < 0) {
      id = 0;
      unusable = true;
    }
    return !unusable;
  }
  void giveUp() {
    if (id) IoAioDestroy(id);
    id = 0;
    unusable = true;
  }
};

thread_local WriteQueue writeQueue;

}  // namespace

BTFile::BTFile(int f, unsigned ps, BTPageFilter in, BTPageFilter out, void* ctx)
    : fd(f), pageSize(ps), locked(false), writeLocked(false),
      inFilter(in), outFilter(out), filterContext(ctx), filtered(in || out), mapReads(false),
      map{nullptr, 0},
      fileBytes(0) {}

BTFile::~BTFile() {
  dropRetiredMaps();
  if (map.base) munmap(map.base, map.length);
}

void BTFile::fileCut() {
  if (map.base) retired.push_back(map);
  map = Map{nullptr, 0};
  fileBytes = 0;
}

void BTFile::dropRetiredMaps() {
  for (const Map& m : retired) munmap(m.base, m.length);
  retired.clear();
}

// Page n within the map, taking the file's size (and mapping it anew)
// when the page lies past what was known of it.
const unsigned char* BTFile::locate(unsigned n) {
  // The map's pages stay mapped: they are the system's cached pages of the
  // file (clean, shared, reclaimed under pressure like any cached page),
  // not the process's own memory, and letting them go only made the next
  // read of each fault it in again.
  size_t end = (static_cast<size_t>(n) + 1) * pageSize;
  if (end > fileBytes || end > map.length) {
    struct stat st;
    if (fstat(fd, &st) < 0 || st.st_size < 0) return nullptr;
    fileBytes = static_cast<size_t>(st.st_size) / pageSize * pageSize;
    if (end > fileBytes || !GuardInstalled()) return nullptr;
    if (end > map.length) {
      // Room to grow, so a table that grows is not mapped again each time.
      size_t length = fileBytes < (size_t(1) << 22) ? size_t(1) << 22 : fileBytes * 2;
      void* m = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
      if (m == MAP_FAILED) return nullptr;
      // Pages are wanted one at a time: a fault maps just the one asked for.
      madvise(m, length, MADV_RANDOM);
      if (map.base) retired.push_back(map);
      map = Map{static_cast<unsigned char*>(m), length};
    }
  }
  return map.base + (end - pageSize);
}

const unsigned char* BTFile::mappedPage(unsigned n) {
  if (!mapReads || filtered || (staging && staged.count(n))) return nullptr;
  const unsigned char* p = locate(n);
  return p && GuardedTouch(p, pageSize) ? p : nullptr;
}

const unsigned char* BTFile::unlockedPage(unsigned n) {
  if (filtered || staging) return nullptr;
  const unsigned char* p = locate(n);
  return p && GuardedTouch(p, pageSize) ? p : nullptr;
}

int BTFile::readPage(unsigned n, unsigned char* buf, Error* e, bool fromMap) {
  readRefused = 0;
  if (staging) {
    auto at = staged.find(n);
    if (at != staged.end()) {
      const unsigned char* kept = keptPage(at->second, buf, e);
      if (!kept) return 1;
      if (kept != buf) std::memcpy(buf, kept, pageSize);
      if (filtered && inFilter) inFilter(filterContext, n, buf, pageSize);
      return 0;
    }
  }
  if (IoReadRefused(name.c_str())) {
    readRefused = errno;
    if (e) e->Sys("read", name.c_str());
    return 1;
  }
  if (fromMap && mapReads) {
    const unsigned char* m = locate(n);
    if (m && GuardedCopy(buf, m, pageSize)) {
      if (filtered && inFilter) inFilter(filterContext, n, buf, pageSize);
      return 0;
    }
  }
  off_t off = static_cast<off_t>(n) * pageSize;
  unsigned got = 0;
  while (got < pageSize) {
    ssize_t r = pread(fd, buf + got, pageSize - got, off + got);
    if (r < 0) {
      if (errno == EINTR) continue;
      readRefused = errno;
      if (e) e->Sys("read", name.c_str());
      return 1;
    }
    if (r == 0) break;
    got += static_cast<unsigned>(r);
  }
  if (!got) return 1;
  if (filtered && inFilter) inFilter(filterContext, n, buf, pageSize);
  return got < pageSize ? 12 : 0;
}

int BTFile::recordPages(const unsigned* pgnos, const unsigned char* const* bufs, unsigned count,
                        Error* e) {
  if (!inFlight) return 1;
  if (count && pgnos[0] == 0) {
    ++pgnos;
    ++bufs;
    --count;
  }
  return inFlight->record(pgnos, bufs, count, pageSize, e);
}

void BTFile::cutPoint(const unsigned* pgnos, const unsigned char* const* bufs, unsigned count) {
  const int cut = DbCrashPointCut("page", count);
  if (cut < 0) return;
  for (int i = 0; i <= cut; ++i) {
    iovec one{const_cast<unsigned char*>(bufs[i]), pageSize};
    BTWriteGather(fd, &one, 1, static_cast<off_t>(pgnos[i]) * pageSize, i < cut ? pageSize : pageSize / 2,
                  name.c_str());
  }
  DbCrashPointDie();
}

bool BTFile::faultPoint(const unsigned* pgnos, const unsigned char* const* bufs, unsigned count,
                        Error* e) {
  const int cut = DbFaultPointCut("page", count);
  if (cut < 0) return false;
  for (int i = 0; i <= cut; ++i) {
    iovec one{const_cast<unsigned char*>(bufs[i]), pageSize};
    BTWriteGather(fd, &one, 1, static_cast<off_t>(pgnos[i]) * pageSize, i < cut ? pageSize : pageSize / 2,
                  name.c_str());
  }
  errno = ENOSPC;
  if (e) e->Sys("write", name.c_str());
  return true;
}

namespace {

const ErrorId kTornFirst = {
    ErrorCode(E_FAILED, 0, GenericFault, 0, 0),
    "A table write failed part-way: no more pages are written to that table until its record of "
    "pages in flight has completed them."};

}  // namespace

bool BTFile::refuseTorn(Error* e) const {
  if (e) e->Set(kTornFirst);
  return false;
}

int BTFile::writeRaw(unsigned n, const unsigned char* out, Error* e) {
  off_t off = static_cast<off_t>(n) * pageSize;
  unsigned done = 0;
  while (done < pageSize) {
    ssize_t r = IoPwrite(fd, out + done, pageSize - done, off + done, name.c_str());
    if (r < 0) {
      if (errno == EINTR) continue;
      if (e) e->Sys("write", name.c_str());
      return 0;
    }
    done += static_cast<unsigned>(r);
  }
  if (writeHook) writeHook(writeHookContext, n, out, pageSize);
  return 1;
}

int BTFile::writePage(unsigned n, const unsigned char* buf, Error* e, bool append) {
  if (torn) return refuseTorn(e);
  const unsigned char* out = buf;
  if (filtered && outFilter) {
    // The cached page stays in host order; only the written copy is converted.
    scratch.assign(buf, buf + pageSize);
    outFilter(filterContext, n, scratch.data(), pageSize);
    out = scratch.data();
  }
  if (!append && staging) {
    stage(n, out);
    return 1;
  }
  if (!append && !recordPages(&n, &out, 1, e)) return 0;
  cutPoint(&n, &out, 1);
  const bool recorded = !append && inFlight;
  if ((recorded && faultPoint(&n, &out, 1, e)) || !writeRaw(n, out, e)) {
    torn = recorded;
    return 0;
  }
  return 1;
}

int BTFile::writeMark(const unsigned char* page0, Error* e) {
  if (torn) return refuseTorn(e);
  iovec mark{const_cast<unsigned char*>(page0 + BTFmt::MoWriterPid), 8};
  if (!BTWriteGather(fd, &mark, 1, BTFmt::MoWriterPid, 8, name.c_str())) {
    if (e) e->Sys("write", name.c_str());
    return 0;
  }
  return 1;
}

BTFile::WriteHook BTFile::writeHook = nullptr;
void* BTFile::writeHookContext = nullptr;
BTFile::WaitNotice BTFile::waitNotice = nullptr;

int BTFile::writePages(unsigned n, const unsigned char* const* bufs, unsigned count, Error* e) {
  if (torn) return refuseTorn(e);
  if (count == 1 || (filtered && outFilter) || staging) {
    for (unsigned i = 0; i < count; ++i)
      if (!writePage(n + i, bufs[i], e)) return 0;
    return 1;
  }
  std::vector<iovec> iov(count);
  std::vector<unsigned> pgnos(count);
  for (unsigned i = 0; i < count; ++i) {
    iov[i].iov_base = const_cast<unsigned char*>(bufs[i]);
    iov[i].iov_len = pageSize;
    pgnos[i] = n + i;
  }
  if (!recordPages(pgnos.data(), bufs, count, e)) return 0;
  cutPoint(pgnos.data(), bufs, count);
  if (faultPoint(pgnos.data(), bufs, count, e)) {
    torn = inFlight != nullptr;
    return 0;
  }
  off_t off = static_cast<off_t>(n) * pageSize;
  size_t at = 0;
  while (at < iov.size()) {
    ssize_t r = IoPwritev(fd, iov.data() + at, static_cast<int>(iov.size() - at), off, name.c_str());
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) errno = EIO;
      if (e) e->Sys("write", name.c_str());
      torn = inFlight != nullptr;
      return 0;
    }
    off += r;
    // Steps over what was written, part of a page included.
    for (size_t left = static_cast<size_t>(r); left && at < iov.size();) {
      size_t step = left < iov[at].iov_len ? left : iov[at].iov_len;
      iov[at].iov_base = static_cast<unsigned char*>(iov[at].iov_base) + step;
      iov[at].iov_len -= step;
      left -= step;
      if (!iov[at].iov_len) ++at;
    }
  }
  if (writeHook)
    for (unsigned i = 0; i < count; ++i) writeHook(writeHookContext, n + i, bufs[i], pageSize);
  return 1;
}

int BTFile::writeScattered(const unsigned* pgnos, const unsigned char* const* bufs,
                           unsigned count, bool* written, Error* e) {
  for (unsigned i = 0; i < count; ++i) written[i] = false;
  if (torn) return refuseTorn(e);
  if (staging) {
    for (unsigned i = 0; i < count; ++i) written[i] = writePage(pgnos[i], bufs[i], e) != 0;
    return 1;
  }
  // A record that cannot be written leaves each page to the ordinary way,
  // which says what went wrong.
  bool recorded = false;
  if (count > 1 && count <= MaxScattered && !(filtered && outFilter) && writeQueue.ready() &&
      recordPages(pgnos, bufs, count, nullptr)) {
    recorded = inFlight != nullptr;
    cutPoint(pgnos, bufs, count);
    const int cut = DbFaultPointCut("page", count);
    if (cut >= 0) {
      // As the queue leaves a full disk: the pages before one whole, that
      // one in part, none after it.
      for (int i = 0; i <= cut; ++i) {
        iovec one{const_cast<unsigned char*>(bufs[i]), pageSize};
        BTWriteGather(fd, &one, 1, static_cast<off_t>(pgnos[i]) * pageSize,
                      i < cut ? pageSize : pageSize / 2, name.c_str());
        written[i] = i < cut;
      }
      errno = ENOSPC;
      if (e) e->Sys("write", name.c_str());
      torn = recorded;
      return 0;
    }
    iocb cbs[MaxScattered];
    iocb* list[MaxScattered];
    for (unsigned i = 0; i < count; ++i) {
      std::memset(&cbs[i], 0, sizeof cbs[i]);
      cbs[i].aio_data = i;
      cbs[i].aio_lio_opcode = IOCB_CMD_PWRITE;
      cbs[i].aio_fildes = static_cast<uint32_t>(fd);
      cbs[i].aio_buf = reinterpret_cast<uintptr_t>(bufs[i]);
      cbs[i].aio_nbytes = pageSize;
      cbs[i].aio_offset = static_cast<int64_t>(pgnos[i]) * pageSize;
      list[i] = &cbs[i];
    }
    // The file layer takes the queue's writes one by one, in order: those
    // before a failed one go, it leaves what it kept, none after it.
    int refused = 0;
    long sent = IoAioSubmitWrites(writeQueue.id, static_cast<long>(count), list, name.c_str(), &refused);
    if (sent < 0) {
      // The interface is not to be had here, or the context is gone; other
      // failures (a descriptor that cannot be written, resources short for
      // now) are this call's, and show again below.
      if (errno == ENOSYS || errno == EINVAL || errno == EPERM || errno == EFAULT) writeQueue.giveUp();
      sent = 0;
    }
    io_event ev[MaxScattered];
    long got = 0;
    while (got < sent) {
      long r = IoAioGetevents(writeQueue.id, sent - got, sent - got, ev + got, nullptr);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += r;
    }
    // What became of writes whose results were lost is not known: they are
    // written again below, and the queue is not trusted again.
    if (got < sent) writeQueue.giveUp();
    for (long i = 0; i < got; ++i) {
      if (ev[i].data < count && ev[i].res == static_cast<int64_t>(pageSize)) written[ev[i].data] = true;
    }
    if (writeHook)
      for (unsigned i = 0; i < count; ++i)
        if (written[i]) writeHook(writeHookContext, pgnos[i], bufs[i], pageSize);
    if (refused) {
      errno = refused;
      if (e) e->Sys("write", name.c_str());
      torn = recorded;
      return 0;
    }
  }
  // A page the queue did not write, or wrote in part, is written the
  // ordinary way, which also says what went wrong. Under the batch's
  // record that is whole, each goes without a record of its own: one
  // would replace the batch's, the only copy of a page the queue cut.
  for (unsigned i = 0; i < count; ++i) {
    if (written[i]) continue;
    const int ok = recorded ? writeRaw(pgnos[i], bufs[i], e) : writePage(pgnos[i], bufs[i], e);
    if (!ok) {
      if (recorded) torn = true;
      return 0;
    }
    written[i] = true;
  }
  return 1;
}

int BTFile::lock(bool write, bool noWait, Error* e) {
  if (!noWait && waitNotice) {
    if (lockFile(fd, write ? LockExclusiveNoWait : LockSharedNoWait) == 0) {
      locked = true;
      writeLocked = write;
      return 0;
    }
    if (errno == EWOULDBLOCK || errno == EAGAIN) waitNotice(name.c_str(), lockHolder(fd));
  }
  int op = write ? (noWait ? LockExclusiveNoWait : LockExclusive)
                 : (noWait ? LockSharedNoWait : LockShared);
  if (lockFile(fd, op) < 0) {
    if (noWait && (errno == EWOULDBLOCK || errno == EAGAIN)) return 8;
    if (e) e->Sys("lock", name.c_str());
    return 1;
  }
  locked = true;
  writeLocked = write;
  return 0;
}

int BTFile::unlock(Error* e) {
  if (!locked) std::fprintf(stderr, "Unlocking unlocked file\n");
  if (lockFile(fd, LockUnlock) < 0) {
    if (e) e->Sys("unlock", name.c_str());
    return 1;
  }
  locked = writeLocked = false;
  return 0;
}

int BTFile::sync(Error* e) {
  if (IoSync(fd, true, name.c_str()) < 0) {
    if (e) e->Sys("sync", name.c_str());
    return 0;
  }
  return 1;
}

void BTFile::stage(unsigned n, const unsigned char* page) {
  Kept& latest = staged[n];
  unsigned& count = stagings[n];
  // Most pages are staged once: only a page staged again keeps a copy of
  // what it was before.
  if (count) std::swap(superseded[{n, count}], latest);
  keep(latest, page);
  stagedOrder.emplace_back(n, ++count);
}

void BTFile::keep(Kept& k, const unsigned char* page) {
  release(k);
  if (keptBytes + pageSize > BTCache::MemoryBound() / 4) {
    Error ignored;
    // A spill file that cannot take it leaves the page in memory.
    k.slot = BTSpill::Put(page, pageSize, SpillName(), &ignored);
    if (k.slot >= 0) return;
  }
  k.bytes.assign(page, page + pageSize);
  keptBytes += pageSize;
}

void BTFile::release(Kept& k) {
  if (k.slot >= 0) BTSpill::Free(k.slot, pageSize);
  k.slot = -1;
  if (!k.bytes.empty()) keptBytes -= pageSize;
  std::vector<unsigned char>().swap(k.bytes);
}

const unsigned char* BTFile::keptPage(const Kept& k, unsigned char* scratch, Error* e) const {
  if (k.slot < 0) return k.bytes.data();
  Error local;
  if (!BTSpill::Get(k.slot, scratch, pageSize, SpillName(), e ? e : &local)) return nullptr;
  return scratch;
}

void BTFile::clearStaged() {
  for (auto& page : staged) release(page.second);
  for (auto& page : superseded) release(page.second);
  staged.clear();
  stagings.clear();
  stagedOrder.clear();
  superseded.clear();
}

void BTFile::dropStaged() {
  staging = false;
  clearStaged();
}

int BTFile::writeStaged(Error* e) {
  staging = false;
  if (staged.empty()) return 1;
  if (torn) {
    dropStaged();
    return refuseTorn(e);
  }
  // The record holds each page as it is to end; the file gets them in the
  // order staged, page 0 as it ends last: its writer's mark stays in the
  // file until every other page is there, so a writer killed on the way
  // has the record completed.
  std::vector<unsigned> pgnos;
  std::vector<const Kept*> pages;
  for (const auto& page : staged) {
    if (page.first == 0) continue;
    pgnos.push_back(page.first);
    pages.push_back(&page.second);
  }
  auto meta = staged.find(0);
  if (meta != staged.end()) {
    pgnos.push_back(0);
    pages.push_back(&meta->second);
  }
  int ok = 1;
  if (inFlight) {
    std::unique_ptr<unsigned char[]> scratch;
    ok = inFlight->record(
        pgnos.data(), static_cast<unsigned>(pgnos.size()), pageSize,
        [&](unsigned i, unsigned k) {
          unsigned char* room = nullptr;
          if (pages[i]->slot >= 0) {
            if (!scratch) scratch.reset(new unsigned char[static_cast<size_t>(BTInFlight::Run) * pageSize]);
            room = scratch.get() + static_cast<size_t>(k) * pageSize;
          }
          return keptPage(*pages[i], room, e);
        },
        e);
  }
  pgnos.clear();
  pages.clear();
  for (const auto& page : stagedOrder) {
    pgnos.push_back(page.first);
    pages.push_back(page.second == stagings[page.first] ? &staged[page.first] : &superseded[page]);
  }
  if (meta != staged.end() && (pgnos.empty() || pgnos.back() != 0)) {
    pgnos.push_back(0);
    pages.push_back(&meta->second);
  }
  if (ok) ok = writeKept(pgnos, pages, e);
  clearStaged();
  return ok;
}

int BTFile::writeKept(const std::vector<unsigned>& pgnos, const std::vector<const Kept*>& pages,
                      Error* e) {
  // Pages kept in the spill file are read a run at a time into this.
  const unsigned Run = BTInFlight::Run;
  std::unique_ptr<unsigned char[]> scratch;
  std::vector<const unsigned char*> bufs(Run);
  const unsigned count = static_cast<unsigned>(pgnos.size());
  for (unsigned i = 0; i < count;) {
    // Runs of neighbouring pages go in one call each.
    unsigned j = i + 1;
    while (j < count && j - i < Run && pgnos[j] == pgnos[j - 1] + 1 && pgnos[j] != 0) ++j;
    for (unsigned k = i; k < j; ++k) {
      unsigned char* room = nullptr;
      if (pages[k]->slot >= 0) {
        if (!scratch) scratch.reset(new unsigned char[static_cast<size_t>(Run) * pageSize]);
        room = scratch.get() + static_cast<size_t>(k - i) * pageSize;
      }
      bufs[k - i] = keptPage(*pages[k], room, e);
      if (!bufs[k - i]) {
        // Nothing of the run went: what went before is the record's.
        torn = inFlight != nullptr;
        return 0;
      }
    }
    cutPoint(pgnos.data() + i, bufs.data(), j - i);
    std::vector<iovec> iov(j - i);
    for (unsigned k = i; k < j; ++k) iov[k - i] = iovec{const_cast<unsigned char*>(bufs[k - i]), pageSize};
    const bool fault = faultPoint(pgnos.data() + i, bufs.data(), j - i, e);
    if (fault || !BTWriteGather(fd, iov.data(), j - i, static_cast<off_t>(pgnos[i]) * pageSize,
                                static_cast<size_t>(j - i) * pageSize, name.c_str())) {
      if (!fault && e) e->Sys("write", name.c_str());
      torn = inFlight != nullptr;
      return 0;
    }
    if (writeHook)
      for (unsigned k = i; k < j; ++k) writeHook(writeHookContext, pgnos[k], bufs[k - i], pageSize);
    i = j;
  }
  return 1;
}
