/*
 * Keeps a side file, named after the table with a suffix, that holds copies of pages on their way
 * to the table file, so that a write cut short there can be completed. A record goes in whole
 * (header, page numbers, pages, trailer) before the table is written; settle voids it afterwards,
 * and replay copies a whole one left behind into the table. Offset 0 may also hold a mark naming a
 * journal, which lives and is checked apart from the record. The descriptor is opened at first
 * need and shared by the methods, as are the notes of what the file holds (largest, marked,
 * allocated) that let settle and reserve skip work.
 */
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
const char MarkMagic[4] = {'Q', 'X', 'I', 'J'};
const uint32_t Version = 1;
// The checksum word ends at byte 44; the last four bytes of the header stay zero and are not
// checked. The page numbers follow at once, four bytes each.
const unsigned HeadSize = 48;
const unsigned TailSize = 16;
// Offsets in the header.
const unsigned HoVersion = 4, HoPageSize = 8, HoCount = 12, HoNonce = 16, HoPid = 24,
               HoInode = 32, HoCrc = 40;
// The journal mark at offset 0 (its head, then the journal's name), and
// where the record follows it.
const unsigned MarkHead = 64;
const off_t RecordAt = 4096;
const unsigned MoVersion = 4, MoPid = 8, MoNameLength = 12, MoJournalInode = 16, MoJournalAt = 24,
               MoInode = 32, MoCrc = 40;

// These copy in host byte order and need no alignment, so the side file is read back only on a
// host of the same order.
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

// False with errno 0 means the file ended early, false with another errno that the system refused;
// replay tells the two apart.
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

// Writes at most limit bytes of the buffers, in order, starting at off. The list is copied first
// because short writes change its entries, and the caller's must stay as they were.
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
      // A write of nothing would repeat forever and sets no errno, so it is turned into an I/O
      // error.
      if (r == 0) errno = EIO;
      return false;
    }
    off += r;
    // Steps past what a short write took. With two buffers of 4096 and r = 6000, the first is used
    // up and the second starts 1904 bytes in, with 2192 left for the next call.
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

// Without create, a missing file is left missing, so a mere look for a record does not make one. A
// null e keeps the failure silent.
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
  return record(pgnos, count, pageSize, [bufs](unsigned i, unsigned) { return bufs[i]; }, e);
}

// Writes the record from RecordAt on. Three pages of 4096 take 48 + 12 + 12288 + 16 = 12364 bytes.
// image gets the page's index and its place in the current run; what it returns must stay valid
// until that run is written, so a caller that loads pages needs no more than Run buffers.
int BTInFlight::record(const unsigned* pgnos, unsigned count, unsigned pageSize,
                       const std::function<const unsigned char*(unsigned, unsigned)>& image,
                       Error* e) {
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
  // The trailer of an earlier record with the same count may still lie at the very same offset. A
  // nonce unlike that one's keeps it from completing a new record cut short.
  uint64_t nonce =
      (pid << 40) ^ (static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec));
  // Covers a clock that was set back or did not advance between two records.
  if (nonce <= lastNonce) nonce = lastNonce + 1;
  lastNonce = nonce;
  Put64(head.data() + HoNonce, nonce);
  Put32(head.data() + HoPid, static_cast<uint32_t>(pid));
  Put64(head.data() + HoInode, inode);
  for (unsigned i = 0; i < count; ++i) Put32(head.data() + HeadSize + 4 * i, pgnos[i]);
  // Taken in two parts, as the checksum word itself lies between the header's fields and the page
  // numbers; replay computes it the same way.
  uint32_t crc = BTCrc(0, head.data(), HoCrc);
  crc = BTCrc(crc, head.data() + HeadSize, 4 * count);
  Put32(head.data() + HoCrc, crc);
  unsigned char tail[TailSize];
  std::memcpy(tail, TailMagic, 4);
  Put32(tail + 4, count);
  Put64(tail + 8, nonce);

  // Written in order, a run of pages at a time: a write cut anywhere
  // leaves a leading part, which lacks the trailer's nonce.
  const size_t total = head.size() + static_cast<size_t>(count) * pageSize + TailSize;
  // For a crash test, only the first half of the bytes is written (6182 of 12364), then the
  // process dies below.
  const bool cut = DbCrashPointCut("inflight", 1) == 0;
  size_t left = cut ? total / 2 : total;
  off_t at = RecordAt;
  bool ok = true;
  // Writes what the remaining allowance still covers. After a failure or once left is 0 it writes
  // nothing more, so the trailer cannot follow a gap.
  auto put = [&](const iovec* iov, unsigned n, size_t length) {
    const size_t take = std::min(length, left);
    if (ok && take && !BTWriteGather(fd, iov, n, at, take, path.c_str())) ok = false;
    at += static_cast<off_t>(take);
    left -= take;
  };
  iovec one{head.data(), head.size()};
  put(&one, 1, head.size());
  std::vector<iovec> iov;
  for (unsigned i = 0; ok && left && i < count; i += Run) {
    const unsigned n = std::min(Run, count - i);
    iov.clear();
    for (unsigned k = 0; k < n; ++k) {
      const unsigned char* page = image(i + k, k);
      // Leaving here means no trailer was written, so replay will not take the record as whole.
      // The error is image's to set.
      if (!page) return 0;
      iov.push_back(iovec{const_cast<unsigned char*>(page), pageSize});
    }
    put(iov.data(), n, static_cast<size_t>(n) * pageSize);
  }
  one = iovec{tail, TailSize};
  put(&one, 1, TailSize);
  if (cut) DbCrashPointDie();
  if (!ok) {
    if (e) e->Sys("write", path.c_str());
    return 0;
  }
  // The largest record since the file was last emptied or settled; settle decides by it whether to
  // shrink the file.
  largest = std::max(largest, count);
  return 1;
}

// Where the record starts, or -1 for none. Only the magic is looked at; whether the record is
// whole is for replay to find out.
off_t BTInFlight::recordBase() {
  char magic[4];
  // A file an earlier version wrote holds its record at offset 0.
  if (pread(fd, magic, 4, 0) == 4 && !std::memcmp(magic, HeadMagic, 4)) return 0;
  return pread(fd, magic, 4, RecordAt) == 4 && !std::memcmp(magic, HeadMagic, 4) ? RecordAt : -1;
}

// True also for a record that was cut short, which replay then drops.
bool BTInFlight::pending() {
  if (!openFile(false, nullptr)) return false;
  return recordBase() >= 0;
}

// Drops record and mark alike. If the truncation fails the notes are kept, so that a later settle
// still has something to do.
void BTInFlight::clear() {
  if (openFile(false, nullptr)) {
    if (IoFtruncate(fd, 0, path.c_str()) < 0) return;
  }
  largest = 0;
  marked = false;
  allocated = 0;
}

// Writes the mark at offset 0 without touching a record at RecordAt. The table's inode goes in
// too, so that journalMark refuses a mark left by another file of the same name.
bool BTInFlight::markJournal(const std::string& journal, uint64_t journalInode, uint64_t at,
                             Error* e) {
  if (!openFile(true, e)) return false;
  if (journal.size() > MaxJournalName) {
    errno = ENAMETOOLONG;
    if (e) e->Sys("write", path.c_str());
    return false;
  }
  std::vector<unsigned char> mark(MarkHead + journal.size(), 0);
  std::memcpy(mark.data(), MarkMagic, 4);
  Put32(mark.data() + MoVersion, Version);
  Put32(mark.data() + MoPid, static_cast<uint32_t>(getpid()));
  Put32(mark.data() + MoNameLength, static_cast<uint32_t>(journal.size()));
  Put64(mark.data() + MoJournalInode, journalInode);
  Put64(mark.data() + MoJournalAt, at);
  Put64(mark.data() + MoInode, inode);
  std::memcpy(mark.data() + MarkHead, journal.data(), journal.size());
  uint32_t crc = BTCrc(0, mark.data(), MoCrc);
  crc = BTCrc(crc, mark.data() + MarkHead, static_cast<unsigned>(journal.size()));
  Put32(mark.data() + MoCrc, crc);
  // A short write counts as failed; the checksum keeps a partial mark from being believed.
  if (IoPwrite(fd, mark.data(), mark.size(), 0, path.c_str()) != static_cast<ssize_t>(mark.size())) {
    if (e) e->Sys("write", path.c_str());
    return false;
  }
  marked = true;
  return true;
}

// The outputs are set only when every check has passed; on false they are unchanged.
bool BTInFlight::journalMark(std::string* journal, uint64_t* journalInode, uint64_t* at) {
  if (!openFile(false, nullptr)) return false;
  unsigned char head[MarkHead];
  // The name's length is bounded before it is used to size the string, since the checksum can only
  // be verified once the name is read.
  if (!ReadAll(fd, head, MarkHead, 0) || std::memcmp(head, MarkMagic, 4) ||
      Get32(head + MoVersion) != Version || Get64(head + MoInode) != inode ||
      Get32(head + MoNameLength) > MaxJournalName)
    return false;
  std::string name(Get32(head + MoNameLength), '\0');
  if (!name.empty() && !ReadAll(fd, reinterpret_cast<unsigned char*>(&name[0]), name.size(), MarkHead))
    return false;
  uint32_t crc = BTCrc(0, head, MoCrc);
  crc = BTCrc(crc, reinterpret_cast<const unsigned char*>(name.data()), static_cast<unsigned>(name.size()));
  if (crc != Get32(head + MoCrc)) return false;
  *journal = name;
  *journalInode = Get64(head + MoJournalInode);
  *at = Get64(head + MoJournalAt);
  return true;
}

// Claims disk space for a record of that many pages ahead of time, so that a full disk shows here
// and not halfway through a record. For 64 pages of 4096 it needs 4096 + 48 + 256 + 262144 + 16 =
// 266560 bytes.
bool BTInFlight::reserve(unsigned pages, unsigned pageSize, Error* e) {
  const unsigned long long need =
      RecordAt + HeadSize + 4ull * pages + static_cast<unsigned long long>(pages) * pageSize + TailSize;
  if (need <= allocated) return true;
  if (!openFile(true, e)) return false;
  struct stat st;
  // st_blocks counts units of 512 bytes. Size alone would not do, as a file with holes is long but
  // has no space behind it.
  if (fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_blocks) * 512 >= need &&
      static_cast<unsigned long long>(st.st_size) >= need) {
    allocated = need;
    return true;
  }
  if (IoFallocate(fd, 0, static_cast<off_t>(need), path.c_str(), false) < 0) {
    // A file system that cannot reserve writes the record as it comes.
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return true;
    if (e) e->Sys("write", path.c_str());
    return false;
  }
  allocated = need;
  return true;
}

// 1 when a record was copied into the table, 0 when there was none to use, -1 when it failed.
// After a failed copy the record remains, and as it holds whole pages for fixed places it can
// simply be replayed again. A writer of 0 accepts a record of any process; e must not be null.
int BTInFlight::replay(int tableFd, unsigned pageSize, uint32_t writer, Error* e) {
  if (!openFile(false, nullptr)) return 0;
  const off_t base = recordBase();
  if (base < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) < 0) {
    e->Sys("stat", path.c_str());
    return -1;
  }
  const unsigned long long size = static_cast<unsigned long long>(st.st_size);
  const unsigned long long from = static_cast<unsigned long long>(base);
  unsigned char head[HeadSize];
  // A record cut short, or one for another file or writer, stands for no
  // table write that could have begun: it is dropped.
  bool whole = size >= from + HeadSize && ReadAll(fd, head, HeadSize, base) &&
               !std::memcmp(head, HeadMagic, 4) &&
               Get32(head + HoVersion) == Version && Get32(head + HoPageSize) == pageSize &&
               Get64(head + HoInode) == inode && (!writer || Get32(head + HoPid) == writer);
  const unsigned count = whole ? Get32(head + HoCount) : 0;
  const unsigned long long length =
      HeadSize + 4ull * count + static_cast<unsigned long long>(count) * pageSize + TailSize;
  // The count is held against the file's size before memory is taken for it, because its checksum
  // is not verified yet.
  whole = whole && count > 0 && from + length <= size;
  std::vector<unsigned char> numbers(whole ? 4 * static_cast<size_t>(count) : 0);
  if (whole) {
    uint32_t crc = BTCrc(0, head, HoCrc);
    whole = ReadAll(fd, numbers.data(), numbers.size(), base + HeadSize) &&
            BTCrc(crc, numbers.data(), static_cast<unsigned>(numbers.size())) == Get32(head + HoCrc);
  }
  if (whole) {
    unsigned char tail[TailSize];
    // The trailer's place follows from the count, not from the end of the file, which may be
    // longer after reserve or a larger earlier record.
    whole = ReadAll(fd, tail, TailSize, base + static_cast<off_t>(length - TailSize)) &&
            !std::memcmp(tail, TailMagic, 4) && Get32(tail + 4) == count &&
            Get64(tail + 8) == Get64(head + HoNonce);
  }
  if (whole) {
    std::vector<unsigned char> page(pageSize);
    off_t at = base + static_cast<off_t>(HeadSize + numbers.size());
    for (unsigned i = 0; i < count; ++i, at += pageSize) {
      const uint32_t n = Get32(numbers.data() + 4 * i);
      if (!ReadAll(fd, page.data(), pageSize, at)) {
        // The file ended early although its size was checked, which leaves errno 0; the caller
        // still needs an error to report.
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
  // A journal mark stays: the table layer still completes the rows from
  // the journal (BTree::RedoPending).
  char mark[4];
  // With base 0 the record itself lies where a mark would, so there is none to keep. Otherwise
  // cutting at base removes the record and leaves the mark.
  const bool keepMark = base > 0 && pread(fd, mark, 4, 0) == 4 && !std::memcmp(mark, MarkMagic, 4);
  // Failing to drop a record that was not whole is let pass, since the next replay would reject it
  // again.
  if (IoFtruncate(fd, keepMark ? base : 0, path.c_str()) < 0 && whole) {
    e->Sys("truncate", path.c_str());
    return -1;
  }
  largest = 0;
  allocated = 0;
  return whole ? 1 : 0;
}

// To be called once the recorded pages are in the table: after it, neither record nor mark is
// found. A small file is zeroed at its heads rather than cut, which keeps its disk blocks for the
// next record; one that held more than KeepPages is emptied to give the space back.
void BTInFlight::settle() {
  if (fd < 0 || (!largest && !marked)) return;
  if (largest > KeepPages) {
    if (IoFtruncate(fd, 0, path.c_str()) < 0) return;
    allocated = 0;
  } else {
    // The mark's head and the record's, in one call.
    static const unsigned char zero[RecordAt + HeadSize] = {};
    // On failure largest and marked stay set, so the next call tries again.
    if (IoPwrite(fd, zero, sizeof zero, 0, path.c_str()) != static_cast<ssize_t>(sizeof zero)) return;
  }
  largest = 0;
  marked = false;
}
