#include "server/db/btfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "support/error.h"
#include "support/lockfile.h"

BTFile::BTFile(int f, unsigned ps, BTPageFilter in, BTPageFilter out, void* ctx)
    : fd(f), pageSize(ps), locked(false), writeLocked(false),
      inFilter(in), outFilter(out), filterContext(ctx) {}

int BTFile::readPage(unsigned n, unsigned char* buf, Error* e) {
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
  if (inFilter) inFilter(filterContext, n, buf, pageSize);
  return got < pageSize ? 12 : 0;
}

int BTFile::writePage(unsigned n, const unsigned char* buf, Error* e) {
  const unsigned char* out = buf;
  if (outFilter) {
    // The cached page stays in host order; only the written copy is converted.
    scratch.assign(buf, buf + pageSize);
    outFilter(filterContext, n, scratch.data(), pageSize);
    out = scratch.data();
  }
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
  return 1;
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
