/*
 * Serves a file as a run of unread bytes between ptr and end, which the block primitives consume
 * and Read refills once it is empty. Open chooses between a reused buffer and the whole file in
 * memory; in the second case Read returns 0, so the same loops end when the first run is used up.
 * In both cases offset is the file position that matches end, and Tell and Seek depend on that.
 */
#include "support/readfile.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "support/fileiobuffer.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

bool mapFiles = false;

// Only a file read byte for byte may be mapped: compressed, line-end
// translated and character-set converted files must go through their Read.
bool ReadsRawBytes(FileSys* f) {
  // Exact types are compared, so a subclass with its own Read does not pass.
  if (typeid(*f) == typeid(FileIOBinary)) return true;
  return typeid(*f) == typeid(FileIOBuffer) &&
         static_cast<FileIOBuffer*>(f)->GetLineType() == LineLf;
}

}  // namespace

void ReadFile::MapFiles(bool on) { mapFiles = on; }

ReadFile::ReadFile()
    : ptr(nullptr),
      base(nullptr),
      end(nullptr),
      size(0),
      offset(0),
      mapped(0),
      mapLength(0),
      bufSize(0),
      file(nullptr) {}

ReadFile::~ReadFile() { Close(); }

void ReadFile::Open(FileSys* f, Error* e) {
  Close();
  f->Open(OpenRead, e);
  if (e->Test()) return;
  file = f;
  size = f->GetSize();
  error.Clear();
  if (mapFiles && Map(f)) return;
  bufSize = FileSys::BufferSize();
  if (bufSize <= 0) bufSize = 4096;
  base = static_cast<char*>(std::malloc(bufSize));
  if (!base) {
    errno = ENOMEM;
    e->Sys("malloc", "out of memory");
    f->Close(&error);
    file = nullptr;
    return;
  }
  ptr = end = base;
  offset = 0;
  error.Clear();
}

bool ReadFile::Map(FileSys* f) {
  int fd = f->GetFd();
  long long maxMap = qxtunable.Get(TUN_FILESYS_MAXMAP);
  if (fd < 0 || size < 1 || size > maxMap || !ReadsRawBytes(f)) return false;
  if (static_cast<unsigned long long>(size) > SIZE_MAX) return false;
  if (size <= kReadWholeMax) return ReadWhole(f);
  void* m = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (m == MAP_FAILED) return false;
  base = ptr = static_cast<char*>(m);
  end = base + size;
  // Set as if everything had been read, which keeps Tell right: with 10 bytes and ptr 4 in, 10 - 6
  // gives 4.
  offset = size;
  mapLength = size;
  mapped = kMapped;
  return true;
}

// Failures go to a local Error, so Open can fall back to the buffer without the reader's own error
// being set.
bool ReadFile::ReadWhole(FileSys* f) {
  char* whole = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
  if (!whole) return false;
  long long got = 0;
  Error e;
  while (got < size) {
    int n = f->Read(whole + got, static_cast<int>(size - got), &e);
    if (e.Test() || n <= 0) break;
    got += n;
  }
  if (got != size) {
    // The file changed under us: read it the ordinary way from the start.
    std::free(whole);
    f->Seek(0, &e);
    return false;
  }
  base = ptr = whole;
  end = base + size;
  offset = size;
  mapLength = size;
  mapped = kHeldWhole;
  return true;
}

void ReadFile::Close() {
  // Memory goes back the way it came: a small file held whole was allocated with malloc, although
  // mapped is not 0 for it.
  if (base && mapped == kMapped) munmap(base, static_cast<size_t>(mapLength));
  else if (base) std::free(base);
  mapped = 0;
  mapLength = 0;
  base = ptr = end = nullptr;
  if (file) file->Close(&error);
  file = nullptr;
}

// Overwrites the buffer, so the primitives call it only once ptr has reached end. A failure
// returns 0 like the end of data; the cause stays in error.
int ReadFile::Read() {
  // A map holds the whole file from the start.
  if (mapped || !file || !base) return 0;
  // Compressed and converted files can read as more than their disk size:
  // only a byte-for-byte file ends there.
  if (offset >= size && ReadsRawBytes(file)) return 0;
  int n = file->Read(base, bufSize, &error);
  if (error.Test() || n < 0) {
    size = offset;
    n = 0;
  }
  ptr = base;
  end = base + n;
  offset += n;
  return n;
}

void ReadFile::Seek(long long pos) {
  if (mapped) {
    // The map is never refilled, so a seek only moves within it.
    if (pos < 0) pos = 0;
    if (pos > mapLength) pos = mapLength;
    ptr = base + pos;
    return;
  }
  long long valid = end - base;
  // Offset 8192 with 4096 valid bytes covers positions 4096 to 8192: a seek to 5000 puts ptr 3192
  // before end without touching the file.
  if (base && pos <= offset && pos >= offset - valid) {
    ptr = end - (offset - pos);
    return;
  }
  if (!file) return;
  Error e;
  file->Seek(pos, &e);
  // Emptying the run with offset at pos makes Tell answer pos and the next access refill from
  // there.
  ptr = end = base;
  offset = pos;
}

// Works through runs no longer than what either reader has left in memory. On a difference both
// stay at the start of the run being compared, not at the differing byte.
int ReadFile::Memcmp(ReadFile* other, long long n) {
  while (n > 0) {
    if (ptr >= end && !Read()) return 0;
    if (other->ptr >= other->end && !other->Read()) return 0;
    long long l = Avail() < other->Avail() ? Avail() : other->Avail();
    if (l > n) l = n;
    int r = std::memcmp(ptr, other->ptr, l);
    if (r) return r;
    ptr += l;
    other->ptr += l;
    n -= l;
  }
  return 0;
}

long long ReadFile::Memchr(int c, long long n) {
  long long passed = 0;
  while (n < 0 || passed < n) {
    if (ptr >= end && !Read()) break;
    long long l = Avail();
    if (n >= 0 && l > n - passed) l = n - passed;
    char* hit = static_cast<char*>(std::memchr(ptr, c, l));
    if (hit) {
      // The hit itself is neither counted nor consumed: searching ab;c for a semicolon gives 2 and
      // leaves ptr on it.
      passed += hit - ptr;
      ptr = hit;
      return passed;
    }
    ptr += l;
    passed += l;
  }
  return passed;
}

long long ReadFile::Memccpy(char* dst, int c, long long n) {
  long long copied = 0;
  while (copied < n) {
    if (ptr >= end && !Read()) break;
    long long l = Avail();
    if (l > n - copied) l = n - copied;
    char* hit = static_cast<char*>(std::memchr(ptr, c, l));
    // Unlike in Memchr, the found byte is copied, counted and consumed.
    if (hit) l = hit - ptr + 1;
    std::memcpy(dst + copied, ptr, l);
    ptr += l;
    copied += l;
    if (hit) break;
  }
  return copied;
}

long long ReadFile::CopyLines(char* dst, long long n, int* lines) {
  long long copied = 0;
  int left = *lines;
  *lines = 0;
  while (copied < n && left > 0) {
    if (ptr >= end && !Read()) break;
    long long l = Avail();
    if (l > n - copied) l = n - copied;
    long long k = StrOps::Count(ptr, ptr + l, '\n');
    if (k >= left) {
      // The cut follows the left-th line feed: found from whichever end
      // of the run passes fewer of them.
      const char* cut = ptr;
      // With 10 line feeds in the run and 8 wanted, 2 are surplus, so three searches from the back
      // land on the 8th and the step after them moves past it.
      if (k - left < left) {
        cut = ptr + l;
        for (long long i = k - left; i >= 0; --i)
          cut = static_cast<const char*>(memrchr(ptr, '\n', static_cast<size_t>(cut - ptr)));
        ++cut;
      } else {
        for (int i = 0; i < left; ++i)
          cut = static_cast<const char*>(std::memchr(cut, '\n', static_cast<size_t>(ptr + l - cut))) + 1;
      }
      l = cut - ptr;
      k = left;
    }
    std::memcpy(dst + copied, ptr, static_cast<size_t>(l));
    ptr += l;
    copied += l;
    left -= static_cast<int>(k);
    *lines += static_cast<int>(k);
  }
  return copied;
}

long long ReadFile::Memcpy(char* dst, long long n) {
  long long copied = 0;
  while (copied < n) {
    if (ptr >= end && !Read()) break;
    long long l = Avail();
    if (l > n - copied) l = n - copied;
    std::memcpy(dst + copied, ptr, l);
    ptr += l;
    copied += l;
  }
  return copied;
}

long long ReadFile::Textcpy(char* dst, long long room, long long count, LineType lineType) {
  long long written = 0;
  switch (lineType) {
    case LineCr: {
      long long n = room < count ? room : count;
      while (written < n) {
        long long l = Memccpy(dst + written, '\r', n - written);
        if (!l) break;
        written += l;
        // Memccpy stops after a CR, so only the last byte of each piece can need changing.
        if (dst[written - 1] == '\r') dst[written - 1] = '\n';
      }
      return written;
    }
    case LineCrLf:
    case LineShare:
      while (room > 0 && count > 0) {
        long long l = Memccpy(dst + written, '\r', room < count ? room : count);
        if (!l) break;
        written += l;
        room -= l;
        count -= l;
        // The LF of a CR LF pair may lie in the next buffer fill; it
        // belongs to the source count, never beyond it.
        if (dst[written - 1] == '\r' && count > 0 && Peekc() == '\n') {
          ++ptr;
          --count;
          // The LF takes the CR's place, so room is not charged again: a, CR, LF, b uses 4 source
          // bytes and writes 3. A CR with no LF after it stays as it is.
          dst[written - 1] = '\n';
        }
      }
      return written;
    default:
      return Memcpy(dst, room < count ? room : count);
  }
}
