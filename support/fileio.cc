#include "support/fileio.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>

#include "support/datetime.h"
#include "support/error.h"
#include "support/iofault.h"
#include "support/md5.h"
#include "support/pathsys.h"
#include "support/tunable.h"

int global_umask = -1;

const FileIOBinary::OpenMode FileIOBinary::openModes[2] = {
    {"open for read", O_RDONLY, O_RDONLY, 0},
    {"open for write", O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_APPEND, 1},
};

bool FdWriteAll(int fd, const char* p, size_t n, const char* name) {
  while (n > 0) {
    ssize_t w = IoWrite(fd, p, n, name);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool FdSync(int fd, bool metadata, const char* name) {
  int r;
  do r = IoSync(fd, metadata, name);
  while (r < 0 && errno == EINTR);
  return r == 0;
}

// --- FileIO ---

FileIO::FileIO() {
  if (global_umask < 0) {
    // There is no call that only reads the umask.
    mode_t m = umask(0);
    umask(m);
    global_umask = static_cast<int>(m);
  }
}

int FileIO::Stat() {
  struct stat sb;
  if (lstat(path.Text(), &sb) < 0) return 0;

  int flags = StatExists;
  if (S_ISLNK(sb.st_mode)) {
    if (stat(path.Text(), &sb) < 0) return StatSymlink;
    flags |= StatSymlink;
  }
  if (sb.st_mode & S_IWUSR) flags |= StatWritable;
  if (sb.st_mode & S_IXUSR) flags |= StatExecutable;
  if (S_ISDIR(sb.st_mode))
    flags |= StatDirectory | StatSpecial;
  else if (!S_ISREG(sb.st_mode))
    flags |= StatSpecial;
  if (sb.st_size == 0) flags |= StatEmpty;
  // Immutable-file flags do not exist on this platform.
  return flags;
}

long long FileIO::StatModTime() {
  struct stat sb;
  if (stat(path.Text(), &sb) < 0) return 0;
  return DateTime::Centralize(static_cast<long long>(sb.st_mtime));
}

void FileIO::Truncate(Error* e) {
  if (!(Stat() & StatExists)) return;
  if (IoTruncate(path.Text(), 0) == 0) return;
  int f = IoOpen(path.Text(), O_WRONLY | O_TRUNC, 0);
  if (f >= 0) {
    close(f);
    return;
  }
  e->Sys("truncate", path);
}

void FileIO::Unlink(Error* e) {
  // Loosen a read-only file so it can go, but never through a link: that
  // would change the target's mode instead.
  struct stat sb;
  if (lstat(path.Text(), &sb) == 0 && !S_ISLNK(sb.st_mode)) Chmod(PermReadWrite, nullptr);

  if (path.Length() && IoUnlink(path.Text()) < 0 && e) e->Sys("unlink", path);
}

void FileIO::Rename(FileSys* target, Error* e) {
  if (IoRename(path.Text(), target->Path()->Text()) < 0) {
    e->Sys("rename", *target->Path());
    return;
  }
  isTemp = 0;
}

int FileIO::PermBits(FilePerm perm, bool exec) {
  switch (perm) {
    case PermReadOnly: return exec ? 0555 : 0444;
    case PermReadWrite: return exec ? 0777 : 0666;
    case PermOwnerRead: return exec ? 0511 : 0400;
    case PermOwnerReadWrite: return 0600;
    default: return exec ? 0777 : 0666;
  }
}

int FileIO::ModeBits(FilePerm perm) const {
  int bits = PermBits(perm, (type & FileModExec) != 0);
  // A private file is the owner's alone whatever the umask; others follow it.
  return (type & FileModPrivate) ? bits & 0700 : bits & ~global_umask;
}

void FileIO::Chmod(FilePerm perm, Error* e) {
  if ((type & 0xF) == FileSymlink) return;
  int bits = ModeBits(perm);
  // With no immutable flags to clear, a refused change is final.
  if (IoChmod(path.Text(), static_cast<mode_t>(bits)) < 0 && e) e->Sys("chmod", path);
}

void FileIO::ChmodTime(Error* e) {
  if (modTime) ChmodTime(modTime, e);
}

void FileIO::ChmodTime(long long t, Error* e) {
  struct timeval tv[2];
  tv[0].tv_sec = tv[1].tv_sec = static_cast<time_t>(DateTime::Localize(t));
  tv[0].tv_usec = tv[1].tv_usec = 0;
  if (utimes(path.Text(), tv) < 0) e->Sys("utime", path);
}

bool FileIO::HasOnlyPerm(FilePerm perm) {
  struct stat sb;
  if (stat(path.Text(), &sb) < 0) return false;

  int want;
  switch (perm) {
    case PermReadOnly: want = 0444; break;
    case PermReadWrite: want = 0666; break;
    case PermOwnerRead: want = 0400; break;
    case PermOwnerReadWrite: want = 0600; break;
    case PermOwnerAll: want = 0700; break;
    default: want = 0; break;
  }
  return static_cast<int>(sb.st_mode & 0777) == want;
}

int FileIO::GetOwner() {
  struct stat sb;
  if (stat(path.Text(), &sb) < 0) return 0;
  return static_cast<int>(sb.st_uid);
}

// --- FileIOBinary ---

FileIOBinary::~FileIOBinary() { Cleanup(); }

bool FileIOBinary::OpenStandard(FileOpenMode m) {
  if (path != "-") return false;
  if (m == OpenWrite) std::fflush(stdout);
  fd = openModes[m].standard;
  isStdStream = true;
  return true;
}

int FileIOBinary::CreateMode(FileOpenMode m, int& flags) const {
  if (m != OpenWrite || !(type & FileModPrivate)) return 0666;
  flags |= O_NOFOLLOW;
  return 0600;
}

void FileIOBinary::Open(FileOpenMode m, Error* e) {
  mode = m;
  tell = 0;
  int flags = openModes[m].bflags;
  if ((type & FileModExclusive) || (m == OpenWrite && tempNameTaken)) flags |= O_EXCL;
  // A temporary file is one we created: never write through a link put in
  // its place.
  if (isTemp && m == OpenWrite) flags |= O_NOFOLLOW;

  createdBits = -1;
  if (OpenStandard(m)) return;

  // A reserved temporary is written through the descriptor that made it;
  // what was put in its place meanwhile is never opened.
  if (m == OpenWrite && reservedFd >= 0) {
    const int bits = reservedBits;
    fd = TakeReserved();
    reservedBits = -1;
    if (fd >= 0) {
      createdBits = bits;
      return;
    }
    errno = EEXIST;
    e->Sys(openModes[m].modeName, path);
    isTemp = 0;
    return;
  }

  // A FIFO opened for write waits for a reader that may never come: the
  // open does not wait (no reader fails at once), the writes still do.
  const bool noWait = m == OpenWrite && !(flags & O_EXCL);
  if (noWait) flags |= O_NONBLOCK;

  int create = CreateMode(m, flags);
  do {
    fd = IoOpen(path.Text(), flags, static_cast<mode_t>(create));
  } while (fd < 0 && errno == EINTR);

  if (fd >= 0 && noWait && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int saved = errno;
    close(fd);
    fd = -1;
    errno = saved;
  }

  if (fd < 0) {
    e->Sys(openModes[m].modeName, path);
    // Another process owns what is there: clean-up must not delete it.
    if ((flags & O_CREAT) && (flags & O_EXCL)) isTemp = 0;
  }
}

int FileIOBinary::Read(char* buf, int len, Error* e) {
  ssize_t n;
  do {
    n = IoRead(fd, buf, static_cast<size_t>(len), path.Text());
  } while (n < 0 && errno == EINTR);

  if (n < 0) {
    e->Sys("read", path);
    return -1;
  }
  tell += n;
  return static_cast<int>(n);
}

void FileIOBinary::Write(const char* buf, int len, Error* e) {
  // A short write is not a failure; keep going until every byte is out.
  int done = 0;
  while (done < len) {
    ssize_t n = IoWrite(fd, buf + done, static_cast<size_t>(len - done), path.Text());
    if (n < 0) {
      if (errno == EINTR) continue;
      e->Sys("write", path);
      break;
    }
    done += static_cast<int>(n);
  }

  tell += done;
  if (checksum && done > 0) checksum->Update(StrRef(buf, done));
}

void FileIOBinary::Seek(long long offset, Error* e) {
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) e->Sys("seek", path);
  tell = offset;
}

long long FileIOBinary::GetSize() {
  // An open file is asked through its descriptor: the size of the bytes
  // being read, without a lookup of the name.
  struct stat sb;
  if (fd >= 0 && !isStdStream ? fstat(fd, &sb) < 0 : stat(path.Text(), &sb) < 0) return -1;
  return static_cast<long long>(sb.st_size);
}

void FileIOBinary::Close(Error* e) {
  if (isStdStream) {
    isStdStream = false;
    fd = -1;
    return;
  }
  if (fd < 0) return;

  if ((type & FileModSync) && IoSync(fd, true, path.Text()) < 0) e->Sys("fsync", path);
  // Only a head start for a later sync: a failure here costs nothing.
  if ((type & FileModWriteBack) && !(type & FileModSync) && mode == OpenWrite)
    IoSyncFileRange(fd, 0, 0, SYNC_FILE_RANGE_WRITE, path.Text());

  // Time and mode go through the descriptor while it is open, without a
  // second lookup of the name; the name is used only when that fails. A
  // file this object created with the wanted mode keeps it as it is.
  bool timeDone = true, modeDone = true;
  if (mode == OpenWrite) {
    if (modTime) {
      struct timespec ts[2];
      ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(DateTime::Localize(modTime));
      ts[0].tv_nsec = ts[1].tv_nsec = 0;
      timeDone = futimens(fd, ts) == 0;
    }
    if ((createdBits < 0 || ModeBits(perms) != createdBits) && (type & 0xF) != FileSymlink)
      modeDone = IoFchmod(fd, static_cast<mode_t>(ModeBits(perms)), path.Text()) == 0;
  }
  if (unnamed && mode == OpenWrite) {
    // Nothing but this descriptor holds the file until Rename names it.
    DropReserved();
    reservedFd = fd;
  } else if (close(fd) < 0) {
    e->Sys("close", path);
  }
  fd = -1;

  if (!timeDone) ChmodTime(modTime, e);
  if (!modeDone) Chmod(perms, e);
}

bool FileIOBinary::MakeUnnamedTemp(const char* file) {
  const int kind = type & FileKindMask;
  if ((kind != FileText && kind != FileBinary) || (type & (FileModPrivate | FileModExclusive)))
    return false;
  // The file is named through its entry under /proc: linkat by descriptor
  // alone needs a privilege.
  static const bool procFds = access("/proc/self/fd", X_OK) == 0;
  if (!procFds) return false;

  PathSys* p = PathSys::Create();
  p->SetCharSet(charSet);
  p->Set(StrRef(file));
  if (!p->ToParent() || !p->Length()) {
    delete p;
    return false;
  }
  // Made with the mode it is to have when closed: a read-only file is
  // still written through this descriptor, and the close need not change it.
  const int bits = ModeBits(perms);
  int made;
  do {
    made = IoOpen(p->Text(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(bits));
  } while (made < 0 && errno == EINTR);
  if (made < 0) {
    delete p;
    return false;
  }
  // Messages name a temporary beside the target, as for a named one; no
  // file has that name.
  char name[50];
  TempName(name);
  p->SetLocal(*p, StrRef(name));
  Set(*p);
  delete p;
  reservedFd = made;
  reservedBits = global_umask >= 0 ? bits & ~global_umask : -1;
  unnamed = true;
  return true;
}

void FileIOBinary::Rename(FileSys* target, Error* e) {
  if (!unnamed) {
    FileIO::Rename(target, e);
    return;
  }
  const char* to = target->Path()->Text();
  const int held = reservedFd >= 0 ? reservedFd : fd;
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", held);
  bool placed = held >= 0 && IoLinkat(AT_FDCWD, proc, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0;
  if (!placed && held < 0) errno = EBADF;
  // The name was taken meanwhile: replace it as a rename would, through a
  // name of our own beside it.
  if (!placed && errno == EEXIST) {
    std::unique_ptr<PathSys> dir(PathSys::Create());
    dir->SetCharSet(charSet);
    dir->Set(*target->Path());
    dir->ToParent();
    std::unique_ptr<PathSys> beside(PathSys::Create());
    beside->SetCharSet(charSet);
    const int attempts = qxtunable.Get(TUN_FILESYS_MAKETMP);
    for (int i = 0; i < attempts; ++i) {
      char name[50];
      TempName(name);
      beside->SetLocal(*dir, StrRef(name));
      if (IoLinkat(AT_FDCWD, proc, AT_FDCWD, beside->Text(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) continue;
        break;
      }
      placed = IoRename(beside->Text(), to) == 0;
      const int err = errno;
      if (!placed) IoUnlink(beside->Text());
      errno = err;
      break;
    }
  }
  if (!placed) {
    e->Sys("rename", *target->Path());
    return;
  }
  // The link and any rename are done: what a later lstat of the name
  // would give, without a lookup of it.
  placedKnown = fstat(held, &placedSt) == 0;
  DropReserved();
  unnamed = false;
  isTemp = 0;
}

bool FileIOBinary::PlacedState(struct stat* st) {
  if (!placedKnown) return false;
  *st = placedSt;
  return true;
}

// --- FileIOSymlink ---

FileIOSymlink::~FileIOSymlink() { Cleanup(); }

void FileIOSymlink::Open(FileOpenMode m, Error* e) {
  value.Clear();
  offset = 0;
  mode = m;
  if (m != OpenRead) return;

  int max = qxtunable.Get(TUN_FILESYS_MAXSYMLINK);
  char* p = value.Alloc(max);
  ssize_t n = readlink(path.Text(), p, static_cast<size_t>(max));
  if (n < 0) {
    value.Clear();
    e->Sys("readlink", path);
    return;
  }
  value.SetLength(static_cast<int>(n));
  value.Append("\n");
}

int FileIOSymlink::Read(char* buf, int len, Error*) {
  int n = value.Length() - offset;
  if (n > len) n = len;
  if (n <= 0) return 0;
  std::memcpy(buf, value.Text() + offset, static_cast<size_t>(n));
  offset += n;
  return n;
}

void FileIOSymlink::Write(const char* buf, int len, Error*) {
  value.Append(buf, static_cast<unsigned long>(len));
}

void FileIOSymlink::Close(Error* e) {
  if (mode == OpenWrite && value.Length()) {
    if (char* lf = static_cast<char*>(std::memchr(value.Text(), '\n', value.Length()))) {
      value.SetEnd(lf);
      value.Terminate();
    }
    if (IoSymlink(value.Text(), path.Text()) < 0) e->Sys("symlink", path);
  }
  value.Clear();
}

long long FileIOSymlink::StatModTime() {
  struct stat sb;
  if (lstat(path.Text(), &sb) < 0) return 0;
  return static_cast<long long>(sb.st_mtime);
}
