#include "server/db/btfile.h"

#include <cerrno>
#include <cstdio>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <linux/aio_abi.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "server/db/btinflight.h"
#include "server/db/dbcrashpoint.h"
#include "support/error.h"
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

// The byte ranges in which a page differs from what the file holds, in
// 64-byte blocks, ranges closer than a kilobyte joined: at most max of
// them, else -1 (the page goes whole); -1 too when the file's bytes
// cannot be read.
const unsigned DiffBlock = 64, DiffJoin = 1024;
struct Range {
  unsigned from, to;
};
int GuardedDiff(const unsigned char* page, const unsigned char* file, unsigned size, Range* out,
                int max) {
  sigjmp_buf here;
  if (sigsetjmp(here, 0)) {
    copyGuard = nullptr;
    return -1;
  }
  copyGuard = &here;
  int n = 0;
  for (unsigned o = 0; o < size; o += DiffBlock) {
    if (!std::memcmp(page + o, file + o, DiffBlock)) continue;
    if (n && o - out[n - 1].to < DiffJoin) {
      out[n - 1].to = o + DiffBlock;
      continue;
    }
    if (n == max) {
      n = -1;
      break;
    }
    out[n++] = Range{o, o + DiffBlock};
  }
  copyGuard = nullptr;
  return n;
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
    if (id && generation == forkGeneration) syscall(SYS_io_destroy, id);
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
    if (syscall(SYS_io_setup, static_cast<long>(BTFile::MaxScattered * BTFile::MaxRanges), &id) < 0) {
      id = 0;
      unusable = true;
    }
    return !unusable;
  }
  void giveUp() {
    if (id) syscall(SYS_io_destroy, id);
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

void BTFile::dropRetiredMaps() {
  for (const Map& m : retired) munmap(m.base, m.length);
  retired.clear();
}

// Page n within the map, taking the file's size (and mapping it anew)
// when the page lies past what was known of it.
const unsigned char* BTFile::locate(unsigned n) {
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
      touched.clear();
    }
  }
  return map.base + (end - pageSize);
}

void BTFile::markTouched(unsigned n) {
  if (n / 64 >= touched.size()) touched.resize(n / 64 + 1 + touched.size() / 2, 0);
  touched[n / 64] |= uint64_t(1) << (n % 64);
}

const unsigned char* BTFile::mapped(unsigned n) const {
  const size_t end = (static_cast<size_t>(n) + 1) * pageSize;
  if (!mapReads || filtered || !map.base || end > fileBytes || end > map.length) return nullptr;
  if (n / 64 >= touched.size() || !(touched[n / 64] >> (n % 64) & 1)) return nullptr;
  return map.base + (end - pageSize);
}

const unsigned char* BTFile::mappedPage(unsigned n) {
  if (!mapReads || filtered) return nullptr;
  const unsigned char* p = locate(n);
  if (!p || !GuardedTouch(p, pageSize)) return nullptr;
  markTouched(n);
  return p;
}

int BTFile::readPage(unsigned n, unsigned char* buf, Error* e, bool fromMap) {
  if (fromMap && mapReads) {
    const unsigned char* m = locate(n);
    if (m && GuardedCopy(buf, m, pageSize)) {
      markTouched(n);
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
      if (e) e->Sys("read", "");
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
    BTWriteGather(fd, &one, 1, static_cast<off_t>(pgnos[i]) * pageSize, i < cut ? pageSize : pageSize / 2);
  }
  DbCrashPointDie();
}

int BTFile::writePage(unsigned n, const unsigned char* buf, Error* e, bool append) {
  const unsigned char* out = buf;
  if (filtered && outFilter) {
    // The cached page stays in host order; only the written copy is converted.
    scratch.assign(buf, buf + pageSize);
    outFilter(filterContext, n, scratch.data(), pageSize);
    out = scratch.data();
  }
  if (!append && !recordPages(&n, &out, 1, e)) return 0;
  cutPoint(&n, &out, 1);
  off_t off = static_cast<off_t>(n) * pageSize;
  unsigned done = 0;
  while (done < pageSize) {
    ssize_t r = pwrite(fd, out + done, pageSize - done, off + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (e) e->Sys("write", "");
      return 0;
    }
    done += static_cast<unsigned>(r);
  }
  if (writeHook) writeHook(writeHookContext, n, out, pageSize);
  return 1;
}

BTFile::WriteHook BTFile::writeHook = nullptr;
void* BTFile::writeHookContext = nullptr;

int BTFile::writePages(unsigned n, const unsigned char* const* bufs, unsigned count, Error* e) {
  if (count == 1 || (filtered && outFilter)) {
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
  off_t off = static_cast<off_t>(n) * pageSize;
  size_t at = 0;
  while (at < iov.size()) {
    ssize_t r = pwritev(fd, iov.data() + at, static_cast<int>(iov.size() - at), off);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) errno = EIO;
      if (e) e->Sys("write", "");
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
  // A record that cannot be written leaves each page to the ordinary way,
  // which says what went wrong.
  if (count > 1 && count <= MaxScattered && !(filtered && outFilter) && writeQueue.ready() &&
      recordPages(pgnos, bufs, count, nullptr)) {
    cutPoint(pgnos, bufs, count);
    // Only the bytes in which a page differs from the file are sent: the
    // file then holds the page as whole as if all of it had been, and the
    // record above holds it whole for a write a kill cuts short.
    static const unsigned MaxCbs = MaxScattered * MaxRanges;
    iocb cbs[MaxCbs];
    iocb* list[MaxCbs];
    unsigned owner[MaxCbs];
    unsigned parts[MaxScattered] = {};
    unsigned cb = 0;
    for (unsigned i = 0; i < count; ++i) {
      Range ranges[MaxRanges];
      const unsigned char* had = mapped(pgnos[i]);
      int nr = had ? GuardedDiff(bufs[i], had, pageSize, ranges, static_cast<int>(MaxRanges)) : -1;
      if (nr < 0) {
        nr = 1;
        ranges[0] = Range{0, pageSize};
      }
      if (nr == 0) {
        written[i] = true;
        continue;
      }
      for (int k = 0; k < nr; ++k) {
        std::memset(&cbs[cb], 0, sizeof cbs[cb]);
        cbs[cb].aio_data = cb;
        cbs[cb].aio_lio_opcode = IOCB_CMD_PWRITE;
        cbs[cb].aio_fildes = static_cast<uint32_t>(fd);
        cbs[cb].aio_buf = reinterpret_cast<uintptr_t>(bufs[i] + ranges[k].from);
        cbs[cb].aio_nbytes = ranges[k].to - ranges[k].from;
        cbs[cb].aio_offset = static_cast<int64_t>(pgnos[i]) * pageSize + ranges[k].from;
        list[cb] = &cbs[cb];
        owner[cb] = i;
        ++cb;
      }
      parts[i] = static_cast<unsigned>(nr);
    }
    long sent = cb ? syscall(SYS_io_submit, writeQueue.id, static_cast<long>(cb), list) : 0;
    if (sent < 0) {
      // The interface is not to be had here, or the context is gone; other
      // failures (a descriptor that cannot be written, resources short for
      // now) are this call's, and show again below.
      if (errno == ENOSYS || errno == EINVAL || errno == EPERM || errno == EFAULT) writeQueue.giveUp();
      sent = 0;
    }
    io_event ev[MaxCbs];
    long got = 0;
    while (got < sent) {
      long r = syscall(SYS_io_getevents, writeQueue.id, sent - got, sent - got, ev + got, nullptr);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += r;
    }
    // What became of writes whose results were lost is not known: they are
    // written again below, and the queue is not trusted again.
    if (got < sent) writeQueue.giveUp();
    for (long i = 0; i < got; ++i) {
      const unsigned c = static_cast<unsigned>(ev[i].data);
      if (c < cb && ev[i].res == static_cast<int64_t>(cbs[c].aio_nbytes) && !--parts[owner[c]])
        written[owner[c]] = true;
    }
    if (writeHook)
      for (unsigned i = 0; i < count; ++i)
        if (written[i]) writeHook(writeHookContext, pgnos[i], bufs[i], pageSize);
  }
  // A page the queue did not write, or wrote in part, is written the
  // ordinary way, which also says what went wrong.
  int ok = 1;
  for (unsigned i = 0; i < count; ++i) {
    if (written[i]) continue;
    if (writePage(pgnos[i], bufs[i], e)) written[i] = true;
    else ok = 0;
  }
  return ok;
}

int BTFile::lock(bool write, bool noWait, Error* e) {
  int op = write ? (noWait ? LockExclusiveNoWait : LockExclusive)
                 : (noWait ? LockSharedNoWait : LockShared);
  if (lockFile(fd, op) < 0) {
    if (noWait && (errno == EWOULDBLOCK || errno == EAGAIN)) return 8;
    if (e) e->Sys("lock", "");
    return 1;
  }
  locked = true;
  writeLocked = write;
  return 0;
}

int BTFile::unlock(Error* e) {
  if (!locked) std::fprintf(stderr, "Unlocking unlocked file\n");
  if (lockFile(fd, LockUnlock) < 0) {
    if (e) e->Sys("unlock", "");
    return 1;
  }
  locked = writeLocked = false;
  return 0;
}

int BTFile::sync(Error* e) {
  if (fsync(fd) < 0) {
    if (e) e->Sys("sync", "");
    return 0;
  }
  return 1;
}
