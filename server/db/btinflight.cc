#include "server/db/btinflight.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "server/db/btcrc.h"
#include "server/db/dbcrashpoint.h"
#include "support/error.h"
#include "support/iofault.h"

namespace {

const char HeadMagic[4] = {'Q', 'X', 'I', 'F'};
const char TailMagic[4] = {'Q', 'X', 'I', 'E'};
const uint32_t Version = 1;
const unsigned HeadSize = 48;
const unsigned TailSize = 16;
// Offsets in the header.
const unsigned HoVersion = 4, HoPageSize = 8, HoCount = 12, HoNonce = 16, HoPid = 24,
               HoInode = 32, HoCrc = 40;

void Put32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put64(unsigned char* p, uint64_t v) { std::memcpy(p, &v, 8); }
uint32_t Get32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t Get64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

bool ReadAll(int fd, unsigned char* buf, size_t n, off_t off) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, buf + got, n - got, off + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) {
      errno = 0;
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

bool BTWriteGather(int fd, const iovec* in, unsigned n, off_t off, size_t limit, const char* name) {
  std::vector<iovec> iov;
  for (unsigned i = 0; i < n && limit; ++i) {
    size_t len = std::min(in[i].iov_len, limit);
    iov.push_back(iovec{in[i].iov_base, len});
    limit -= len;
  }
  size_t at = 0;
  while (at < iov.size()) {
    const int chunk = static_cast<int>(std::min<size_t>(iov.size() - at, IOV_MAX));
    ssize_t r = IoPwritev(fd, iov.data() + at, chunk, off, name);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return false;
    }
    off += r;
    for (size_t left = static_cast<size_t>(r); left && at < iov.size();) {
      size_t step = std::min(left, iov[at].iov_len);
      iov[at].iov_base = static_cast<unsigned char*>(iov[at].iov_base) + step;
      iov[at].iov_len -= step;
      left -= step;
      if (!iov[at].iov_len) ++at;
    }
    while (at < iov.size() && !iov[at].iov_len) ++at;
  }
  return true;
}

const char BTInFlight::kSuffix[] = ".inflight";

BTInFlight::BTInFlight(const char* table, uint64_t ino)
    : path(std::string(table) + kSuffix), tablePath(table), fd(-1), inode(ino), largest(0),
      lastNonce(0) {}

BTInFlight::~BTInFlight() {
  if (fd >= 0) close(fd);
}

bool BTInFlight::openFile(bool create, Error* e) {
  if (fd >= 0) return true;
  fd = IoOpen(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) {
    if (e) e->Sys("open", path.c_str());
    return false;
  }
  // The umask may have let through less than asked, never more; a file
  // made by hand may allow more.
  IoFchmod(fd, 0600, path.c_str());
  return true;
}

int BTInFlight::record(const unsigned* pgnos, const unsigned char* const* bufs, unsigned count,
                       unsigned pageSize, Error* e) {
  if (!count) return 1;
  if (!openFile(true, e)) return 0;
  std::vector<unsigned char> head(HeadSize + 4 * static_cast<size_t>(count), 0);
  std::memcpy(head.data(), HeadMagic, 4);
  Put32(head.data() + HoVersion, Version);
  Put32(head.data() + HoPageSize, pageSize);
  Put32(head.data() + HoCount, count);
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // A system call each time (a forked child writes its own number), so once.
  const uint64_t pid = static_cast<uint64_t>(getpid());
  uint64_t nonce =
      (pid << 40) ^ (static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec));
  if (nonce <= lastNonce) nonce = lastNonce + 1;
  lastNonce = nonce;
  Put64(head.data() + HoNonce, nonce);
  Put32(head.data() + HoPid, static_cast<uint32_t>(pid));
  Put64(head.data() + HoInode, inode);
  for (unsigned i = 0; i < count; ++i) Put32(head.data() + HeadSize + 4 * i, pgnos[i]);
  uint32_t crc = BTCrc(0, head.data(), HoCrc);
  crc = BTCrc(crc, head.data() + HeadSize, 4 * count);
  Put32(head.data() + HoCrc, crc);
  unsigned char tail[TailSize];
  std::memcpy(tail, TailMagic, 4);
  Put32(tail + 4, count);
  Put64(tail + 8, nonce);

  std::vector<iovec> iov;
  iov.reserve(count + 2);
  iov.push_back(iovec{head.data(), head.size()});
  for (unsigned i = 0; i < count; ++i)
    iov.push_back(iovec{const_cast<unsigned char*>(bufs[i]), pageSize});
  iov.push_back(iovec{tail, TailSize});
  const size_t total = head.size() + static_cast<size_t>(count) * pageSize + TailSize;
  if (DbCrashPointCut("inflight", 1) == 0) {
    BTWriteGather(fd, iov.data(), static_cast<unsigned>(iov.size()), 0, total / 2, path.c_str());
    DbCrashPointDie();
  }
  if (!BTWriteGather(fd, iov.data(), static_cast<unsigned>(iov.size()), 0, total, path.c_str())) {
    if (e) e->Sys("write", path.c_str());
    return 0;
  }
  largest = std::max(largest, count);
  return 1;
}

bool BTInFlight::pending() {
  if (!openFile(false, nullptr)) return false;
  char magic[4];
  return pread(fd, magic, 4, 0) == 4 && !std::memcmp(magic, HeadMagic, 4);
}

void BTInFlight::clear() {
  if (openFile(false, nullptr)) {
    if (IoFtruncate(fd, 0, path.c_str()) < 0) return;
  }
  largest = 0;
}

int BTInFlight::replay(int tableFd, unsigned pageSize, uint32_t writer, Error* e) {
  if (!pending()) return 0;
  struct stat st;
  if (fstat(fd, &st) < 0) {
    e->Sys("stat", path.c_str());
    return -1;
  }
  const unsigned long long size = static_cast<unsigned long long>(st.st_size);
  unsigned char head[HeadSize];
  // A record cut short, or one for another file or writer, stands for no
  // table write that could have begun: it is dropped.
  bool whole = size >= HeadSize && ReadAll(fd, head, HeadSize, 0) && !std::memcmp(head, HeadMagic, 4) &&
               Get32(head + HoVersion) == Version && Get32(head + HoPageSize) == pageSize &&
               Get64(head + HoInode) == inode && (!writer || Get32(head + HoPid) == writer);
  const unsigned count = whole ? Get32(head + HoCount) : 0;
  const unsigned long long length =
      HeadSize + 4ull * count + static_cast<unsigned long long>(count) * pageSize + TailSize;
  whole = whole && count > 0 && length <= size;
  std::vector<unsigned char> numbers(whole ? 4 * static_cast<size_t>(count) : 0);
  if (whole) {
    uint32_t crc = BTCrc(0, head, HoCrc);
    whole = ReadAll(fd, numbers.data(), numbers.size(), HeadSize) &&
            BTCrc(crc, numbers.data(), static_cast<unsigned>(numbers.size())) == Get32(head + HoCrc);
  }
  if (whole) {
    unsigned char tail[TailSize];
    whole = ReadAll(fd, tail, TailSize, static_cast<off_t>(length - TailSize)) &&
            !std::memcmp(tail, TailMagic, 4) && Get32(tail + 4) == count &&
            Get64(tail + 8) == Get64(head + HoNonce);
  }
  if (whole) {
    std::vector<unsigned char> page(pageSize);
    off_t at = static_cast<off_t>(HeadSize + numbers.size());
    for (unsigned i = 0; i < count; ++i, at += pageSize) {
      const uint32_t n = Get32(numbers.data() + 4 * i);
      if (!ReadAll(fd, page.data(), pageSize, at)) {
        if (!errno) errno = EIO;
        e->Sys("read", path.c_str());
        return -1;
      }
      iovec one{page.data(), pageSize};
      if (!BTWriteGather(tableFd, &one, 1, static_cast<off_t>(n) * pageSize, pageSize, tablePath.c_str())) {
        e->Sys("write", tablePath.c_str());
        return -1;
      }
    }
  }
  if (IoFtruncate(fd, 0, path.c_str()) < 0 && whole) {
    e->Sys("truncate", path.c_str());
    return -1;
  }
  largest = 0;
  return whole ? 1 : 0;
}

void BTInFlight::settle() {
  if (fd < 0 || !largest) return;
  if (largest > KeepPages) {
    if (IoFtruncate(fd, 0, path.c_str()) < 0) return;
  } else {
    const unsigned char zero[HeadSize] = {};
    if (IoPwrite(fd, zero, HeadSize, 0, path.c_str()) != static_cast<ssize_t>(HeadSize)) return;
  }
  largest = 0;
}
