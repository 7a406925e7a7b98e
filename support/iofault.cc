#include "support/iofault.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

long AioSubmit(aio_context_t ctx, long n, iocb** list) { return syscall(SYS_io_submit, ctx, n, list); }

// posix_fallocate gives its error instead of setting errno.
int Fallocate(int fd, off_t off, off_t length, bool keepSize) {
  if (keepSize) return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, off, length);
  const int r = ::posix_fallocate(fd, off, length);
  if (!r) return 0;
  errno = r;
  return -1;
}

// Whether a file's name is the pattern, in which a '*' stands for a run of
// digits (a process's number, a temporary's count, which differ from run to
// run).
bool FileMatches(const char* pattern, const char* name) {
  for (; *pattern; ++pattern) {
    if (*pattern == '*') {
      if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
      while (std::isdigit(static_cast<unsigned char>(*name))) ++name;
    } else if (*name++ != *pattern) {
      return false;
    }
  }
  return !*name;
}

}  // namespace

bool IoFaultKindMatches(const char* kind, const char* op, const char* name) {
  const size_t opLen = std::strlen(op);
  const size_t kindLen = std::strlen(kind);
  if (kindLen <= opLen + 1 || std::strncmp(kind, op, opLen) != 0 || kind[opLen] != ' ') return false;
  const char* file = kind + opLen + 1;
  const char* called = name && *name ? name : "-";
  for (const char* from = called; *from; ++from)
    if ((from == called || from[-1] == '/') && FileMatches(file, from)) return true;
  return false;
}

#ifdef QX_CRASH_POINTS

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

enum Kind { kNone, kNoSpace, kIoError, kFull, kKill, kShort, kExit, kAbort, kNoMemory };

// One fault of the plan.
struct Fault {
  long at = -1;
  bool onward = false;
  Kind kind = kNone;
  // A SHORT's: what the writer's next call meets (the fault the plan names
  // one call later, else ENOSPC); and whether this fault is such a call,
  // which no other call takes by its number.
  Kind then = kNoSpace;
  bool follows = false;
};

struct Plan {
  long at = -1;  // 0 counts only; -1 none; else the faults say which calls
  std::vector<Fault> faults;
};

// After a short write, what this thread's next call meets (kNone: no
// short write before it), and the process it was armed in. The call after
// a short write is the writer's own retry, whichever calls other threads
// or processes sharing the count make in between.
struct FollowUp {
  pid_t pid = 0;
  Kind kind = kNone;
};
thread_local FollowUp followUp;

std::atomic<bool> enabled{false};
pid_t exempt = 0;
bool atStart = false;  // the listener counts its start
// The process whose calls are counted, and its count; a child starts anew.
std::atomic<pid_t> counting{0};
std::atomic<long> calls{0};
Plan plan;
std::mutex planLock;
// The count and the call named that the processes share (QX_IO_FAULT_SHARED),
// mapped once a process counts; null without one.
long long* shared = nullptr;
// Whether the shared file is long enough to name a call by its kind too.
bool sharedKind = false;
// Once this process made the call named by its kind: that call's number
// less its fault's, so that the plan's other faults count from it.
const long kNoShift = LONG_MIN;
std::atomic<long> kindShift{kNoShift};

// "N[+][:KIND]", one fault; false when it is not one.
bool ReadFault(const char* at, const char* stop, Fault* f) {
  char* end = nullptr;
  f->at = std::strtol(at, &end, 10);
  if (end == at || f->at < 0 || end > stop) return false;
  if (*end == '+') {
    f->onward = true;
    ++end;
  }
  f->kind = kNoSpace;
  if (end < stop && *end == ':') {
    const std::string k(static_cast<const char*>(end) + 1, stop);
    if (k == "EIO") f->kind = kIoError;
    else if (k == "FULL") f->kind = kFull;
    else if (k == "KILL") f->kind = kKill;
    else if (k == "EXIT") f->kind = kExit;
    else if (k == "ABORT") f->kind = kAbort;
    else if (k == "NOMEM") f->kind = kNoMemory;
    else if (k == "SHORT") f->kind = kShort;
    else if (k != "ENOSPC") return false;
  } else if (end != stop) {
    return false;
  }
  if (f->kind == kFull) f->onward = true;
  return true;
}

// "FAULT[,FAULT...]": the first fault and the ones that meet the clean-up
// after it (a second fault at a later call).
Plan ReadPlan() {
  Plan p;
  const char* at = std::getenv("QX_IO_FAULT");
  if (!at || !*at) return p;
  for (const char* from = at;;) {
    const char* comma = std::strchr(from, ',');
    const char* stop = comma ? comma : from + std::strlen(from);
    Fault f;
    if (!ReadFault(from, stop, &f)) return Plan();
    p.faults.push_back(f);
    if (!comma) break;
    from = comma + 1;
  }
  for (Fault& s : p.faults) {
    if (s.kind != kShort) continue;
    for (Fault& f : p.faults)
      if (f.at == s.at + 1 && !f.onward) {
        s.then = f.kind;
        f.follows = true;
        break;
      }
  }
  p.at = p.faults.size() == 1 && p.faults[0].at == 0 ? 0 : 1;
  return p;
}

// The two words of the shared file, mapped; null when it cannot be.
long long* MapShared() {
  const char* path = std::getenv("QX_IO_FAULT_SHARED");
  if (!path || !*path) return nullptr;
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  sharedKind = fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= kIoSharedKindSize;
  void* at = ::mmap(nullptr, sharedKind ? kIoSharedKindSize : 2 * sizeof(long long), PROT_READ | PROT_WRITE, MAP_SHARED,
                    fd, 0);
  ::close(fd);
  return at == MAP_FAILED ? nullptr : static_cast<long long*>(at);
}

// Whether the call is the one the shared file names by its kind: the k-th
// call of that op and file counted after the count the file gives (set
// when the step that makes it begins), by all processes together. The
// file is named as the log names it or by its end after a '/'.
bool KindNamed(long call, const char* op, const char* name) {
  if (!shared || !sharedKind) return false;
  const long long nth = __atomic_load_n(&shared[kIoSharedKindNth], __ATOMIC_SEQ_CST);
  const long long from = __atomic_load_n(&shared[kIoSharedKindFrom], __ATOMIC_SEQ_CST);
  if (nth <= 0 || from < 0 || call <= from) return false;
  const char* kind = reinterpret_cast<const char*>(&shared[kIoSharedKindText]);
  const size_t room = kIoSharedKindSize - kIoSharedKindText * sizeof(long long);
  if (strnlen(kind, room) == room || !IoFaultKindMatches(kind, op, name)) return false;
  return __atomic_add_fetch(&shared[kIoSharedKindSeen], 1, __ATOMIC_SEQ_CST) == nth;
}

// The number of this call in its process, 0 when the process does not count.
long Count() {
  if (!enabled.load(std::memory_order_relaxed)) return 0;
  const pid_t me = getpid();
  if (me == exempt) return 0;
  if (counting.load() != me) {
    std::lock_guard<std::mutex> hold(planLock);
    if (counting.load() != me) {
      plan = ReadPlan();
      calls = 0;
      kindShift = kNoShift;
      // A child inherits its parent's mapping.
      if (!shared) shared = MapShared();
      counting = me;
    }
  }
  if (plan.at < 0) return 0;
  if (shared) return __atomic_add_fetch(&shared[kIoSharedCount], 1, __ATOMIC_SEQ_CST);
  return ++calls;
}

// The call that faults: the shared one, read at each call, or the plan's.
long Named() {
  return shared ? static_cast<long>(__atomic_load_n(&shared[kIoSharedNamed], __ATOMIC_SEQ_CST)) : plan.at;
}

void Log(long n, const char* op, const char* name, const char* fault) {
  const char* path = std::getenv("QX_IO_FAULT_LOG");
  if (!path || !*path) return;
  char line[1200];
  const int len = std::snprintf(line, sizeof line, "%d %ld %s %s %s\n", static_cast<int>(getpid()),
                                n, op, name && *name ? name : "-", fault);
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, line, static_cast<size_t>(std::min<int>(len, sizeof line - 1)));
  (void)ignored;
  ::close(fd);
}

// Space taken past the end of files (fallocate keeping their size), which
// no look at the file shows: by device and inode, the end of it.
std::mutex reservedLock;
std::map<std::pair<dev_t, ino_t>, off_t> reserved;

void NoteReserved(int fd, off_t end) {
  struct stat st;
  if (fstat(fd, &st) < 0) return;
  std::lock_guard<std::mutex> hold(reservedLock);
  off_t& at = reserved[{st.st_dev, st.st_ino}];
  at = std::max(at, end);
}

// Whether a write of n bytes at off (-1: the descriptor's own offset) takes
// space the file does not have yet; *room gets the bytes before the first
// that does.
bool TakesSpace(int fd, off_t off, size_t n, size_t* room) {
  *room = 0;
  if (fd < 0 || !n) return false;
  struct stat st;
  if (fstat(fd, &st) < 0) return true;
  if (off < 0) {
    const int flags = fcntl(fd, F_GETFL);
    off = flags >= 0 && (flags & O_APPEND) ? st.st_size : lseek(fd, 0, SEEK_CUR);
    if (off < 0) return true;
  }
  off_t hole = off < st.st_size ? lseek(fd, off, SEEK_HOLE) : off;
  if (hole < 0) hole = st.st_size;
  if (hole >= off + static_cast<off_t>(n)) return false;
  if (hole >= st.st_size) {
    std::lock_guard<std::mutex> hold(reservedLock);
    auto r = reserved.find({st.st_dev, st.st_ino});
    if (r != reserved.end() && off + static_cast<off_t>(n) <= r->second) return false;
  }
  *room = static_cast<size_t>(hole - off);
  return true;
}

// What of a write of n bytes at off (-1: the descriptor's own offset) a
// kill leaves: the system copies a write into the file a memory page at a
// time and stops between pages for a fatal signal, so whole pages of it up
// to about its middle, none of a write within one page.
size_t KilledPart(int fd, off_t off, size_t n) {
  const off_t page = 4096;
  if (off < 0) {
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    off = flags >= 0 && (flags & O_APPEND) && fstat(fd, &st) == 0 ? st.st_size : lseek(fd, 0, SEEK_CUR);
    if (off < 0) return 0;
  }
  const off_t half = off + static_cast<off_t>(n / 2);
  const off_t cut = half / page * page;
  return cut > off ? static_cast<size_t>(cut - off) : 0;
}

struct Verdict {
  int error = 0;      // the errno of a failure, 0 to go on
  bool kill = false;  // the process ends (after the bytes kept)
  Kind end = kKill;   // how: SIGKILL, _exit(1) or abort()
  size_t keep = 0;    // leading bytes of a write that reach the file first
  bool partial = false;  // a short write: keep bytes written, and told so
};

// What becomes of a call; a write names its descriptor, place and size.
Verdict Judge(const char* op, const char* name, int fd = -1, off_t off = -1, size_t n = 0,
              bool write = false) {
  Verdict v;
  const long call = Count();
  if (!call) return v;
  const long at = Named();
  const bool byKind = KindNamed(call, op, name);
  // The plan's fault that names a call of that number, if any.
  auto numbered = [](long number) -> const Fault* {
    for (const Fault& f : plan.faults)
      if (!f.follows && (number == f.at || (number > f.at && f.onward))) return &f;
    return nullptr;
  };
  Kind kind = kNone;
  const Fault* fired = nullptr;
  const long shift = kindShift.load();
  if (followUp.kind != kNone && followUp.pid == getpid()) {
    kind = followUp.kind;
    followUp.kind = kNone;
  } else if (byKind) {
    fired = &plan.faults.front();
    kindShift = call - fired->at;
  } else if (shift != kNoShift) {
    // After the call named by its kind: the plan as it numbers the calls
    // from that one.
    fired = numbered(call - shift);
  } else if (at < 0) {
    return v;
  } else if (at == 0) {
    Log(call, op, name, "-");
    return v;
  } else if (shared) {
    // The call named is the shared one; QX_IO_FAULT gives kind and "+".
    const Fault& f = plan.faults.front();
    if (call == at || (call > at && f.onward)) fired = &f;
  } else {
    fired = numbered(call);
  }
  if (fired) kind = fired->kind;
  if (kind == kNone) return v;
  if (kind == kShort) {
    // Part of the bytes, told as written; the writer's next call meets
    // what the plan names after it.
    if (!write || n < 2) return v;
    v.keep = n / 2;
    v.partial = true;
    followUp = FollowUp{getpid(), fired ? fired->then : kNoSpace};
    Log(call, op, name, "SHORT");
    return v;
  }
  switch (kind) {
    case kFull: {
      size_t room = 0;
      if (!write || !TakesSpace(fd, off, n, &room)) return v;
      v.error = ENOSPC;
      v.keep = room;
      break;
    }
    case kKill:
    case kExit:
    case kAbort:
    case kNoMemory:
      v.kill = true;
      v.end = kind;
      break;
    case kIoError: v.error = EIO; break;
    default: v.error = ENOSPC; break;
  }
  // A process that ends by its own call (an exit, an abort) makes none of
  // the write.
  if (write && kind == kKill) v.keep = KilledPart(fd, off, n);
  else if (write && kind != kFull && !v.kill) v.keep = n / 2;
  const char* told = kind == kKill       ? "KILL"
                     : kind == kExit     ? "EXIT"
                     : kind == kAbort    ? "ABORT"
                     : kind == kNoMemory ? "NOMEM"
                     : v.error == EIO ? "EIO"
                                      : "ENOSPC";
  Log(call, op, name, told);
  return v;
}

[[noreturn]] void Die(Kind end) {
  if (end == kExit) _exit(1);
  // As an allocation the call needed would fail: the caller unwinds.
  if (end == kNoMemory) throw std::bad_alloc();
  if (end == kAbort) {
    // No core file in the tests' roots.
    const rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    std::abort();
  }
  kill(getpid(), SIGKILL);
  _exit(137);
}

// Ends a call the verdict takes: the bytes kept written, then the kill or
// the failure.
ssize_t Befall(const Verdict& v, int fd, const void* p, off_t off) {
  if (v.partial) return off < 0 ? ::write(fd, p, v.keep) : ::pwrite(fd, p, v.keep, off);
  if (v.keep) {
    ssize_t ignored = off < 0 ? ::write(fd, p, v.keep) : ::pwrite(fd, p, v.keep, off);
    (void)ignored;
  }
  if (v.kill) Die(v.end);
  errno = v.error;
  return -1;
}

int Refuse(const Verdict& v) {
  if (v.kill) Die(v.end);
  errno = v.error;
  return -1;
}

bool Taken(const Verdict& v) { return v.error || v.kill || v.partial; }

}  // namespace

namespace {

// The reads a plan of QX_IO_FAULT_READ fails, "N[+][:KIND] NAME": the N-th
// read of the file named (as a kind names it: its name or its end after a
// '/', a '*' standing for a run of digits), or with "+" every one from the
// N-th on, with EBADF (KIND EBADF, the default) or EIO. Reads are counted
// apart from the other calls, by the processes that count those, so that
// the numbers of the other calls stay as they are.
struct ReadFaultPlan {
  long at = -1;
  bool onward = false;
  int error = EBADF;
  std::string name;
};

std::mutex readLock;
pid_t readCounting = 0;
long reads = 0;
ReadFaultPlan readPlan;

ReadFaultPlan ParseReadPlan() {
  ReadFaultPlan p;
  const char* at = std::getenv("QX_IO_FAULT_READ");
  if (!at || !*at) return p;
  char* end = nullptr;
  const long n = std::strtol(at, &end, 10);
  if (end == at || n <= 0) return p;
  bool onward = false;
  if (*end == '+') {
    onward = true;
    ++end;
  }
  int error = EBADF;
  if (*end == ':') {
    const char* space = std::strchr(end, ' ');
    if (!space) return p;
    const std::string k(static_cast<const char*>(end) + 1, space);
    if (k == "EIO") error = EIO;
    else if (k != "EBADF") return p;
    end = const_cast<char*>(space);
  }
  if (*end != ' ' || !end[1]) return p;
  p.at = n;
  p.onward = onward;
  p.error = error;
  p.name = end + 1;
  return p;
}

// The errno a read of the file named meets, 0 when it goes.
int ReadRefused(const char* name) {
  if (!enabled.load(std::memory_order_relaxed)) return 0;
  const pid_t me = getpid();
  if (me == exempt) return 0;
  long n;
  ReadFaultPlan p;
  {
    std::lock_guard<std::mutex> hold(readLock);
    if (readCounting != me) {
      readPlan = ParseReadPlan();
      reads = 0;
      readCounting = me;
    }
    if (readPlan.at < 0 || !IoFaultKindMatches(("read " + readPlan.name).c_str(), "read", name)) return 0;
    n = ++reads;
    p = readPlan;
  }
  if (n != p.at && !(p.onward && n > p.at)) return 0;
  Log(n, "read", name, p.error == EIO ? "EIO" : "EBADF");
  return p.error;
}

}  // namespace

int IoReadRefused(const char* name) {
  const int error = ReadRefused(name);
  if (error) errno = error;
  return error ? -1 : 0;
}

ssize_t IoRead(int fd, void* p, size_t n, const char* name) {
  if (IoReadRefused(name)) return -1;
  return ::read(fd, p, n);
}

ssize_t IoPread(int fd, void* p, size_t n, off_t off, const char* name) {
  if (IoReadRefused(name)) return -1;
  return ::pread(fd, p, n, off);
}

bool IoFaultBuiltIn() { return true; }
void IoFaultEnable() { enabled = true; }
void IoFaultExempt() { exempt = getpid(); }

bool IoFaultAtStart() {
  const char* v = std::getenv("QX_IO_FAULT_START");
  atStart = v && *v;
  return atStart;
}

void IoFaultStartDone() {
  if (atStart) enabled = false;
}

ssize_t IoWrite(int fd, const void* p, size_t n, const char* name) {
  const Verdict v = Judge("write", name, fd, -1, n, true);
  if (Taken(v)) return Befall(v, fd, p, -1);
  return ::write(fd, p, n);
}

ssize_t IoPwrite(int fd, const void* p, size_t n, off_t off, const char* name) {
  const Verdict v = Judge("write", name, fd, off, n, true);
  if (Taken(v)) return Befall(v, fd, p, off);
  return ::pwrite(fd, p, n, off);
}

ssize_t IoPwritev(int fd, const iovec* iov, int count, off_t off, const char* name) {
  size_t n = 0;
  for (int i = 0; i < count; ++i) n += iov[i].iov_len;
  const Verdict v = Judge("write", name, fd, off, n, true);
  if (Taken(v)) {
    std::vector<iovec> kept;
    for (int i = 0, left = 0; i < count && static_cast<size_t>(left) < v.keep; ++i) {
      const size_t len = std::min(iov[i].iov_len, v.keep - static_cast<size_t>(left));
      kept.push_back(iovec{iov[i].iov_base, len});
      left += static_cast<int>(len);
    }
    if (!kept.empty()) {
      const ssize_t w = ::pwritev(fd, kept.data(), static_cast<int>(kept.size()), off);
      if (v.partial) return w;
    }
    return Refuse(v);
  }
  return ::pwritev(fd, iov, count, off);
}

long IoAioSubmitWrites(aio_context_t ctx, long n, iocb** list, const char* name, int* refused) {
  *refused = 0;
  long queued = n;
  Verdict failed;
  for (long i = 0; i < n && queued == n; ++i) {
    const iocb* c = list[i];
    const Verdict v = Judge("aiowrite", name, static_cast<int>(c->aio_fildes), static_cast<off_t>(c->aio_offset),
                            static_cast<size_t>(c->aio_nbytes), true);
    if (!Taken(v)) continue;
    queued = i;
    failed = v;
  }
  const long sent = queued ? AioSubmit(ctx, queued, list) : 0;
  if (queued == n) return sent;
  const iocb* c = list[queued];
  const int saved = errno;
  // Those before it reached the file in the call: a kill comes after them.
  Befall(failed, static_cast<int>(c->aio_fildes), reinterpret_cast<const void*>(c->aio_buf),
         static_cast<off_t>(c->aio_offset));
  // One cut short fails as the next call would.
  *refused = failed.partial ? ENOSPC : failed.error;
  errno = saved;
  return sent;
}

int IoSync(int fd, bool metadata, const char* name) {
  const Verdict v = Judge(metadata ? "fsync" : "fdatasync", name);
  if (Taken(v)) return Refuse(v);
  return metadata ? ::fsync(fd) : ::fdatasync(fd);
}

int IoSyncfs(int fd, const char* name) {
  const Verdict v = Judge("syncfs", name);
  if (Taken(v)) return Refuse(v);
  return ::syncfs(fd);
}

int IoFtruncate(int fd, off_t length, const char* name) {
  const Verdict v = Judge("truncate", name);
  if (Taken(v)) return Refuse(v);
  return ::ftruncate(fd, length);
}

int IoTruncate(const char* path, off_t length) {
  const Verdict v = Judge("truncate", path);
  if (Taken(v)) return Refuse(v);
  return ::truncate(path, length);
}

int IoFallocate(int fd, off_t off, off_t length, const char* name, bool keepSize) {
  const Verdict v = Judge("fallocate", name, fd, off, static_cast<size_t>(length), true);
  if (Taken(v)) return Refuse(v);
  const int r = Fallocate(fd, off, length, keepSize);
  if (!r && keepSize) NoteReserved(fd, off + length);
  return r;
}

int IoOpen(const char* path, int flags, mode_t mode) {
  if (flags & (O_CREAT | O_TRUNC | O_TMPFILE)) {
    const Verdict v = Judge("create", path);
    if (Taken(v)) return Refuse(v);
  }
  return ::open(path, flags, mode);
}

int IoRename(const char* from, const char* to) {
  const Verdict v = Judge("rename", to);
  if (Taken(v)) return Refuse(v);
  return ::rename(from, to);
}

int IoLink(const char* from, const char* to) {
  const Verdict v = Judge("link", to);
  if (Taken(v)) return Refuse(v);
  return ::link(from, to);
}

int IoLinkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  const Verdict v = Judge("link", to);
  if (Taken(v)) return Refuse(v);
  return ::linkat(fromDir, from, toDir, to, flags);
}

int IoUnlink(const char* path) {
  const Verdict v = Judge("unlink", path);
  if (Taken(v)) return Refuse(v);
  return ::unlink(path);
}

int IoChmod(const char* path, mode_t mode) {
  const Verdict v = Judge("chmod", path);
  if (Taken(v)) return Refuse(v);
  return ::chmod(path, mode);
}

int IoFchmod(int fd, mode_t mode, const char* name) {
  const Verdict v = Judge("chmod", name);
  if (Taken(v)) return Refuse(v);
  return ::fchmod(fd, mode);
}

int IoMkdir(const char* path, mode_t mode) {
  const Verdict v = Judge("mkdir", path);
  if (Taken(v)) return Refuse(v);
  return ::mkdir(path, mode);
}

int IoRmdir(const char* path) {
  const Verdict v = Judge("rmdir", path);
  if (Taken(v)) return Refuse(v);
  return ::rmdir(path);
}

int IoUnlinkat(int dir, const char* name, int flags) {
  const Verdict v = Judge("unlink", name);
  if (Taken(v)) return Refuse(v);
  return ::unlinkat(dir, name, flags);
}

int IoSymlink(const char* target, const char* path) {
  const Verdict v = Judge("create", path);
  if (Taken(v)) return Refuse(v);
  return ::symlink(target, path);
}

int IoMkostemp(char* templ, int flags) {
  const Verdict v = Judge("create", templ);
  if (Taken(v)) return Refuse(v);
  return ::mkostemp(templ, flags);
}

int IoSyncFileRange(int fd, off_t off, off_t n, unsigned flags, const char* name) {
  const Verdict v = Judge("sync", name);
  if (Taken(v)) return Refuse(v);
  return ::sync_file_range(fd, off, n, flags);
}

namespace {

// A stream's descriptor and the name its writes are logged with.
struct Sink {
  int fd;
  std::string name;
};

ssize_t SinkWrite(void* c, const char* p, size_t n) {
  Sink* s = static_cast<Sink*>(c);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = IoWrite(s->fd, p + done, n - done, s->name.c_str());
    if (w < 0 && errno == EINTR) continue;
    // A stream takes a short count as an error: what went is told.
    if (w <= 0) return done ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(done);
}

int SinkClose(void* c) {
  Sink* s = static_cast<Sink*>(c);
  const int r = ::close(s->fd);
  delete s;
  return r;
}

}  // namespace

FILE* IoFdopen(int fd, const char* name) {
  Sink* s = new Sink{fd, name ? name : ""};
  cookie_io_functions_t io = {nullptr, SinkWrite, nullptr, SinkClose};
  FILE* f = fopencookie(s, "w", io);
  if (!f) delete s;
  return f;
}

#else

bool IoFaultBuiltIn() { return false; }
int IoReadRefused(const char*) { return 0; }
ssize_t IoRead(int fd, void* p, size_t n, const char*) { return ::read(fd, p, n); }
ssize_t IoPread(int fd, void* p, size_t n, off_t off, const char*) { return ::pread(fd, p, n, off); }
void IoFaultEnable() {}
void IoFaultExempt() {}
bool IoFaultAtStart() { return false; }
void IoFaultStartDone() {}
ssize_t IoWrite(int fd, const void* p, size_t n, const char*) { return ::write(fd, p, n); }
ssize_t IoPwrite(int fd, const void* p, size_t n, off_t off, const char*) {
  return ::pwrite(fd, p, n, off);
}
ssize_t IoPwritev(int fd, const iovec* iov, int count, off_t off, const char*) {
  return ::pwritev(fd, iov, count, off);
}
long IoAioSubmitWrites(aio_context_t ctx, long n, iocb** list, const char*, int* refused) {
  *refused = 0;
  return AioSubmit(ctx, n, list);
}
int IoSync(int fd, bool metadata, const char*) { return metadata ? ::fsync(fd) : ::fdatasync(fd); }
int IoSyncfs(int fd, const char*) { return ::syncfs(fd); }
int IoFtruncate(int fd, off_t length, const char*) { return ::ftruncate(fd, length); }
int IoTruncate(const char* path, off_t length) { return ::truncate(path, length); }
int IoFallocate(int fd, off_t off, off_t length, const char*, bool keepSize) {
  return Fallocate(fd, off, length, keepSize);
}
int IoOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int IoRename(const char* from, const char* to) { return ::rename(from, to); }
int IoLink(const char* from, const char* to) { return ::link(from, to); }
int IoLinkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return ::linkat(fromDir, from, toDir, to, flags);
}
int IoUnlink(const char* path) { return ::unlink(path); }
int IoChmod(const char* path, mode_t mode) { return ::chmod(path, mode); }
int IoFchmod(int fd, mode_t mode, const char*) { return ::fchmod(fd, mode); }
int IoMkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int IoRmdir(const char* path) { return ::rmdir(path); }
int IoUnlinkat(int dir, const char* name, int flags) { return ::unlinkat(dir, name, flags); }
int IoSymlink(const char* target, const char* path) { return ::symlink(target, path); }
int IoMkostemp(char* templ, int flags) { return ::mkostemp(templ, flags); }
int IoSyncFileRange(int fd, off_t off, off_t n, unsigned flags, const char*) {
  return ::sync_file_range(fd, off, n, flags);
}
FILE* IoFdopen(int fd, const char*) { return ::fdopen(fd, "wb"); }

#endif

// The rest of the interface changes no file.
int IoAioSetup(unsigned n, aio_context_t* ctx) {
  return static_cast<int>(syscall(SYS_io_setup, static_cast<long>(n), ctx));
}
int IoAioDestroy(aio_context_t ctx) { return static_cast<int>(syscall(SYS_io_destroy, ctx)); }
long IoAioGetevents(aio_context_t ctx, long least, long most, io_event* events, timespec* timeout) {
  return syscall(SYS_io_getevents, ctx, least, most, events, timeout);
}
