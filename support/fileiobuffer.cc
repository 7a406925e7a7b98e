#include "support/fileiobuffer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/error.h"
#include "support/errorid.h"
#include "support/iofault.h"
#include "support/lockfile.h"

namespace {

// First of CR or LF within n bytes, or null.
const char* FindCrOrLf(const char* p, int n) {
  for (const char* end = p + n; p < end; ++p)
    if (*p == '\r' || *p == '\n') return p;
  return nullptr;
}

const char* Find(const char* p, int n, char c) {
  return static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(n)));
}

}  // namespace

// --- FileIOBuffer ---

FileIOBuffer::FileIOBuffer(LineType lt)
    : ptr(nullptr), avail(0), snd(0), lineType(lt),
      buffer(static_cast<unsigned long>(BufferSize())) {
  ptr = buffer.Text();
}

FileIOBuffer::~FileIOBuffer() {
  // What is still buffered is written; the binary clean-up then deletes a
  // temporary file.
  if (fd >= 0) {
    Error e;
    FileIOBuffer::Close(&e);
  }
}

void FileIOBuffer::SetBufferSize(unsigned long size) {
  if (fd != -1 || size == 0) return;
  buffer.SetBufferSize(size);
  ptr = buffer.Text();
  avail = snd = 0;
}

void FileIOBuffer::Open(FileOpenMode m, Error* e) {
  FileIOBinary::Open(m, e);
  ptr = buffer.Text();
  avail = snd = 0;
}

void FileIOBuffer::FlushBuffer(Error* e) {
  FileIOBinary::Write(buffer.Text(), snd, e);
  snd = 0;
}

int FileIOBuffer::FillBuffer(Error* e) {
  int n = FileIOBinary::Read(buffer.Text(), static_cast<int>(buffer.Length()), e);
  avail = n > 0 ? n : 0;
  return avail;
}

int FileIOBuffer::Read(char* buf, int len, Error* e) {
  if (len <= 0) return 0;

  int done = 0;
  bool crPending = false;  // the last byte delivered was a CR that a LF may follow

  while (len > 0 || crPending) {
    if (avail == 0) {
      ptr = buffer.Text();
      FillBuffer(e);
      if (e->Test()) return -1;
      if (avail == 0) break;
    }

    if (crPending) {
      crPending = false;
      if (*ptr == '\n') {
        ++ptr;
        --avail;
        buf[done - 1] = '\n';
      }
      continue;
    }

    int n = len < avail ? len : avail;
    const char* cr = lineType == LineLf ? nullptr : Find(ptr, n, '\r');
    if (cr) n = static_cast<int>(cr - ptr) + 1;
    std::memcpy(buf + done, ptr, static_cast<size_t>(n));

    if (cr) {
      switch (lineType) {
        case LineCr: buf[done + n - 1] = '\n'; break;
        case LineCrLf: crPending = true; break;
        case LineShare:
          buf[done + n - 1] = '\n';
          crPending = true;
          break;
        default: break;
      }
    }

    ptr += n;
    avail -= n;
    done += n;
    len -= n;
  }
  return done;
}

void FileIOBuffer::Write(const char* buf, int len, Error* e) {
  if (len <= 0) return;

  const int size = static_cast<int>(buffer.Length());
  char* out = buffer.Text();
  bool lfPending = false;  // the LF of a CR LF pair still to be stored

  while (len > 0 || lfPending) {
    if (snd == size) {
      FlushBuffer(e);
      if (e->Test()) return;
    }
    if (lfPending) {
      out[snd++] = '\n';
      lfPending = false;
      continue;
    }

    int n = len < size - snd ? len : size - snd;
    const char* lf = (lineType == LineCr || lineType == LineCrLf) ? Find(buf, n, '\n') : nullptr;
    if (lf) n = static_cast<int>(lf - buf) + 1;
    std::memcpy(out + snd, buf, static_cast<size_t>(n));
    if (lf) {
      out[snd + n - 1] = '\r';
      lfPending = lineType == LineCrLf;
    }

    snd += n;
    buf += n;
    len -= n;
  }
}

void FileIOBuffer::Close(Error* e) {
  while (snd > 0 && !e->Test()) FlushBuffer(e);
  snd = 0;
  FileIOBinary::Close(e);
}

void FileIOBuffer::Seek(long long offset, Error* e) {
  if (mode == OpenWrite && snd > 0) FlushBuffer(e);
  if (!e->Test()) FileIOBinary::Seek(offset, e);
  ptr = buffer.Text();
  avail = snd = 0;
}

long long FileIOBuffer::Tell() {
  return mode == OpenRead ? tell - avail : tell + snd;
}

int FileIOBuffer::ReadLine(StrBuf* line, Error* e) {
  line->Clear();
  const int cap = static_cast<int>(buffer.Length());
  bool found = false;
  bool crPending = false;  // the line ends with a CR that a LF would end

  while ((!found && line->Length() < cap) || crPending) {
    if (avail == 0) {
      ptr = buffer.Text();
      FillBuffer(e);
      if (e->Test() || avail == 0) break;
    }

    if (crPending) {
      crPending = false;
      if (*ptr == '\n') {
        ++ptr;
        --avail;
        line->SetLength(line->Length() - 1);
        found = true;
      }
      continue;
    }

    int room = cap - line->Length();
    int n = avail < room ? avail : room;
    const char* end = nullptr;
    switch (lineType) {
      case LineCr: end = FindCrOrLf(ptr, n); break;
      default: end = Find(ptr, n, '\n'); break;
    }

    if (end) {
      int k = static_cast<int>(end - ptr);
      int keep = k;
      if ((lineType == LineCrLf || lineType == LineShare) && *end == '\n' && k > 0 &&
          ptr[k - 1] == '\r')
        --keep;
      line->Append(ptr, static_cast<unsigned long>(keep));
      ptr += k + 1;
      avail -= k + 1;
      found = true;
    } else {
      line->Append(ptr, static_cast<unsigned long>(n));
      ptr += n;
      avail -= n;
      if ((lineType == LineCrLf || lineType == LineShare) && n > 0 && ptr[-1] == '\r')
        crPending = true;
    }
  }

  line->Terminate();
  if (found) return 1;
  return line->Length() ? -1 : 0;
}

// --- FileIOAppend ---

namespace {

// Built here, not in the catalogue: only this loop can give it.
const ErrorId kTiredOfWaiting = {ErrorCode(E_FAILED, 1, GenericNone, 0, 0),
                                 "Tired of waiting for %file% to be writeable."};

}  // namespace

void FileIOAppend::Open(FileOpenMode m, Error* e) {
  mode = m;
  tell = 0;
  wholeEnd = -1;
  ptr = buffer.Text();
  avail = snd = 0;
  if (OpenStandard(m)) return;

  int flags = openModes[m].aflags;
  if (m == OpenWrite && tempNameTaken) flags |= O_EXCL;
  // A torn line is found by reading the file's end.
  if (m == OpenWrite && cutTorn && (flags & O_ACCMODE) == O_WRONLY) flags = (flags & ~O_ACCMODE) | O_RDWR;
  int create = CreateMode(m, flags);
  do {
    fd = IoOpen(path.Text(), flags, static_cast<mode_t>(create));
  } while (fd < 0 && errno == EINTR);

  if (fd < 0) {
    e->Sys(openModes[m].modeName, path);
    isTemp = 0;
  }
}

FileIOAppend::~FileIOAppend() {
  // The buffer's own destructor would close without the check.
  if (fd >= 0) {
    Error e;
    Close(&e);
  }
}

bool FileIOAppend::IsCurrent(const struct stat& held) const {
  if (!(held.st_mode & S_IWUSR)) return false;
  // Writable by a hand or a handle's close is not enough: once renamed
  // away it is no longer the log, whatever its mode.
  struct stat named;
  if (stat(path.Text(), &named) < 0) return false;
  return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

void FileIOAppend::Close(Error* e) {
  if (fd >= 0 && !isStdStream && mode == OpenWrite) {
    // Under the lock no rotation falls between the look and the change of
    // mode; a lock held elsewhere just leaves the mode as it is.
    struct stat sb;
    const bool locked = lockFile(fd, LockExclusiveNoWait) == 0;
    if (!locked || fstat(fd, &sb) < 0 || !IsCurrent(sb)) mode = OpenRead;
    // Closing releases the lock.
  }
  FileIOBuffer::Close(e);
}

namespace {

// Block ends are short lines: a longer one ends no block.
const int kBlockEndMax = 128;

ssize_t PreadAll(int fd, char* buf, size_t n, long long at) {
  ssize_t r;
  do r = pread(fd, buf, n, static_cast<off_t>(at));
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

long long FileIOAppend::WholeBlocksEnd(int fd, long long from, long long size, BlockEnd isEnd) {
  char block[4096];
  for (long long end = size; end > from;) {
    const long long start = end - static_cast<long long>(sizeof block) > from
                                ? end - static_cast<long long>(sizeof block)
                                : from;
    const size_t want = static_cast<size_t>(end - start);
    if (PreadAll(fd, block, want, start) != static_cast<ssize_t>(want)) return -1;
    for (size_t at = want; at > 0;) {
      const void* nl = memrchr(block, '\n', at);
      if (!nl) break;
      at = static_cast<size_t>(static_cast<const char*>(nl) - block);
      const long long lineEnd = start + static_cast<long long>(at);  // its newline
      if (!isEnd) return lineEnd + 1;
      // The line before this newline, when it is short enough to end a block.
      char line[kBlockEndMax + 1];
      const long long lineFrom = lineEnd - kBlockEndMax > from ? lineEnd - kBlockEndMax : from;
      const size_t len = static_cast<size_t>(lineEnd - lineFrom);
      if (PreadAll(fd, line, len, lineFrom) != static_cast<ssize_t>(len)) return -1;
      const void* before = memrchr(line, '\n', len);
      const char* text = before ? static_cast<const char*>(before) + 1 : line;
      const bool whole = before || lineFrom == from;
      if (whole && isEnd(text, static_cast<int>(line + len - text))) return lineEnd + 1;
    }
    end = start;
  }
  // Whole lines that no block end follows are a part of a block: nothing
  // of it counts.
  return from;
}

bool FileIOAppend::CutTornLine(long long* size, Error* e) {
  if (!*size) return true;
  // Mostly the file ends in a whole block: one read of its end says so.
  char tail[kBlockEndMax + 1];
  const long long from = *size > kBlockEndMax + 1 ? *size - (kBlockEndMax + 1) : 0;
  const size_t n = static_cast<size_t>(*size - from);
  if (PreadAll(fd, tail, n, from) != static_cast<ssize_t>(n)) {
    e->Sys("read", path);
    return false;
  }
  if (tail[n - 1] == '\n') {
    if (!blockEnd) return true;
    const void* before = memrchr(tail, '\n', n - 1);
    const char* line = before ? static_cast<const char*>(before) + 1 : tail;
    if ((before || !from) && blockEnd(line, static_cast<int>(tail + n - 1 - line))) return true;
  }
  const long long end = WholeBlocksEnd(fd, 0, *size, blockEnd);
  if (end < 0) {
    e->Sys("read", path);
    return false;
  }
  if (end == *size) return true;
  if (IoFtruncate(fd, static_cast<off_t>(end), path.Text()) < 0) {
    e->Sys("truncate", path);
    return false;
  }
  tornAt = end;
  tornBytes = *size - end;
  *size = end;
  return true;
}

void FileIOAppend::Write(const char* buf, int len, Error* e) {
  // Standard output is never rotated, and never closed here.
  if (isStdStream) {
    FileIOBinary::Write(buf, len, e);
    return;
  }
  FileAppendPiece text(buf, len);
  WriteFrom(&text, e);
}

void FileIOAppend::WriteFrom(FileAppendSource* source, Error* e) {
  // Each piece is written whole before the next is asked for.
  auto writeAll = [&]() {
    for (;;) {
      const char* piece = nullptr;
      const int n = source->Next(&piece, e);
      if (n <= 0) return n == 0;
      const long long start = tell;
      FileIOBinary::Write(piece, n, e);
      if (tell - start < n) return false;
    }
  };
  if (isStdStream) {
    writeAll();
    return;
  }

  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    if (lockFile(fd, LockExclusive) < 0) {
      e->Sys("lock", path);
      return;
    }

    struct stat sb;
    if (fstat(fd, &sb) < 0) {
      e->Sys("fstat", path);
      lockFile(fd, LockUnlock);
      return;
    }

    if (IsCurrent(sb)) {
      long long size = static_cast<long long>(sb.st_size);
      if (cutBack >= 0 && size > cutBack) {
        if (IoFtruncate(fd, static_cast<off_t>(cutBack), path.Text()) < 0) {
          e->Sys("truncate", path);
          lockFile(fd, LockUnlock);
          return;
        }
        size = cutBack;
        // What was cut was this writer's own: nothing torn to report.
        wholeEnd = size;
      }
      cutBack = -1;
      if (cutTorn && size != wholeEnd && !CutTornLine(&size, e)) {
        lockFile(fd, LockUnlock);
        return;
      }
      // A line is appended whole or not at all: after a failure the next
      // writer, or a retry of this one, must not follow half of it.
      const long long start = tell;
      if (!writeAll()) {
        // Tried again, as a second failure may pass; one that does not is
        // cut by the next append, this writer's or another's (CutTornLine).
        bool cut = false;
        for (int i = 0; i < kCutAttempts && !cut; ++i)
          cut = IoFtruncate(fd, static_cast<off_t>(size), path.Text()) == 0;
        if (cut) tell = start;
        else e->Sys("truncate", path);
        cutFailed = !cut;
        wholeEnd = -1;
      } else {
        wholeEnd = size + (tell - start);
      }
      if (lockFile(fd, LockUnlock) < 0) e->Sys("unlock", path);
      return;
    }

    // A rotated log is left read-only and renamed away: follow the path
    // to the new one.
    int old = fd;
    fd = -1;
    if (close(old) < 0) {
      e->Sys("close", path);
      return;
    }
    Open(mode, e);
    if (e->Test()) return;
  }

  e->Set(kTiredOfWaiting) << path;
}

void FileIOAppend::Rename(FileSys* target, Error* e) {
  // The exclusive lock is held from before the rename until the rotated log
  // is read-only (or, when the rename fails, until the copy is made and this
  // file emptied), so no writer appends in between and no line is lost.
  if (fd >= 0 && !isStdStream) {
    mode = OpenRead;
    Close(e);
  }
  Open(OpenWrite, e);
  if (e->Test()) return;

  if (lockFile(fd, LockExclusive) < 0) {
    e->Sys("lock", path);
  } else if (IoRename(path.Text(), target->Path()->Text()) == 0) {
    isTemp = 0;
    // The rotation is made: a writer holding the old file follows the path
    // whatever its mode (IsCurrent), so a mode that could not be set fails
    // nothing; a change refused once is tried again.
    Error mode;
    for (int i = 0; i < kCutAttempts; ++i) {
      mode.Clear();
      target->Chmod(PermReadOnly, &mode);
      if (!mode.Test()) break;
    }
  } else {
    FileIOBinary from;
    from.Set(path);
    from.Copy(target, PermReadOnly, e);
    if (!e->Test()) Truncate(e);
  }

  // Closed as a reader: no permissions applied; the close releases the lock.
  mode = OpenRead;
  Error closeErr;
  Close(e->Test() ? &closeErr : e);
}

bool FileIOAppend::NextAppendAt(long long* at, unsigned long long* inode, Error* e) {
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    if (fd < 0 || lockFile(fd, LockShared) < 0) {
      e->Sys("lock", path);
      return false;
    }
    struct stat sb;
    if (fstat(fd, &sb) < 0) {
      e->Sys("fstat", path);
      lockFile(fd, LockUnlock);
      return false;
    }
    if (IsCurrent(sb)) {
      long long end = static_cast<long long>(sb.st_size);
      if (cutTorn && end != wholeEnd) end = WholeBlocksEnd(fd, 0, end, blockEnd);
      lockFile(fd, LockUnlock);
      if (end < 0) {
        e->Sys("read", path);
        return false;
      }
      *at = end;
      *inode = static_cast<unsigned long long>(sb.st_ino);
      return true;
    }
    lockFile(fd, LockUnlock);
    // Rotated away: the next append goes to the log at the path.
    int old = fd;
    fd = -1;
    if (close(old) < 0) {
      e->Sys("close", path);
      return false;
    }
    Open(mode, e);
    if (e->Test()) return false;
  }
  e->Set(kTiredOfWaiting) << path;
  return false;
}

long long FileIOAppend::GetSize() {
  if (fd < 0 || lockFile(fd, LockShared) < 0) return FileIOBinary::GetSize();
  long long size = FileIOBinary::GetSize();
  lockFile(fd, LockUnlock);
  return size;
}
