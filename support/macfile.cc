/*
 * Gives files and folders of a POSIX file system a Mac-style interface with catalog flags, Finder
 * information, forks and short error codes. The Get and Create functions return an object that
 * owns its FSRef and caches what stat reports. Setters change that cache, mark the part in
 * changedInfo and call SaveCatalogInfo, which applies what the disk can hold and clears the marks.
 * The data fork is the file itself, reached through the one descriptor behind dataForkRef; the
 * resource fork is always empty.
 */
#include "support/macfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "support/iofault.h"
#include "support/macdesktop.h"

namespace {

// File-system magic numbers of statfs.
const long kHfsMagic = 0x4244;
const long kUfsMagic = 0x00011954;
const long kNfsMagic = 0x6969;

// The four-character type of a single-file application.
const unsigned int kTypeApplication = 0x4150504C;  // 'APPL'

// Folds errno into a few codes; a value not listed, such as ENOSPC, becomes kMacIoErr.
short FromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return kMacFnfErr;
    case EEXIST: return kMacDupFnErr;
    case EACCES:
    case EPERM:
    case EROFS: return kMacPermErr;
    default: return kMacIoErr;
  }
}

void Store(short* err, short code) {
  if (err) *err = code;
}

inline unsigned short Swap16(unsigned short v) {
  return static_cast<unsigned short>((v >> 8) | (v << 8));
}

// Swap32(0x4150504C) gives 0x4C505041.
inline unsigned int Swap32(unsigned int v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Reverses n bytes in place by exchanging the ends inwards; with an odd n the middle byte stays.
void SwapBytes(unsigned char* p, int n) {
  for (int i = 0; i < n / 2; ++i) {
    const unsigned char t = p[i];
    p[i] = p[n - 1 - i];
    p[n - 1 - i] = t;
  }
}

}  // namespace

bool MacFile::HostIsBigEndian() {
  const unsigned int one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first != 1;
}

// Converts between big-endian and host order. Swapping twice restores the record, so one function
// serves both directions.
void MacFile::SwapFInfo(FInfo* info) {
  if (!info || HostIsBigEndian()) return;
  info->fdType = Swap32(info->fdType);
  info->fdCreator = Swap32(info->fdCreator);
  info->fdFlags = Swap16(info->fdFlags);
  info->fdLocationV = static_cast<short>(Swap16(static_cast<unsigned short>(info->fdLocationV)));
  info->fdLocationH = static_cast<short>(Swap16(static_cast<unsigned short>(info->fdLocationH)));
  info->fdFldr = static_cast<short>(Swap16(static_cast<unsigned short>(info->fdFldr)));
}

// Reverses bytes 0-1, 10-11 and 12-15 as three separate numbers and leaves the others as they are.
void MacFile::SwapFXInfo(FXInfo* info) {
  if (!info || HostIsBigEndian()) return;
  SwapBytes(info->bytes, 2);
  SwapBytes(info->bytes + 10, 2);
  SwapBytes(info->bytes + 12, 4);
}

MacFile* MacFile::GetFromPath(const char* path, short* err) {
  struct stat st;
  if (!path || stat(path, &st) != 0) {
    Store(err, kMacFnfErr);
    return nullptr;
  }
  FSRef ref;
  ref.path.Set(path);
  return GetFromFSRef(&ref, err);
}

// Copies the path, so the caller keeps ref. Existence is not checked here: a missing item gives an
// object whose flags and sizes are zero.
MacFile* MacFile::GetFromFSRef(const FSRef* ref, short* err) {
  Store(err, kMacNoErr);
  FSRef* own = new FSRef;
  own->path.Set(ref->path);
  return new MacFile(own);
}

MacFile* MacFile::CreateFromPath(const char* path, bool isFolder, short* err) {
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  // A bare name has no parent to create it in.
  if (!slash) return nullptr;
  FSRef parent;
  // For "/x" the text before the slash is empty, so the root is named outright; "/tmp/x" gives the
  // parent "/tmp".
  if (slash == path)
    parent.path.Set("/");
  else
    parent.path.Set(path, static_cast<int>(slash - path));
  struct stat st;
  if (stat(parent.path.Text(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Store(err, kMacFnfErr);
    return nullptr;
  }
  return CreateFromDirAndName(&parent, StrRef(slash + 1), isFolder, err);
}

MacFile* MacFile::CreateFromDirAndName(const FSRef* parent, const StrPtr& name, bool isFolder,
                                       short* err) {
  FSRef* ref = new FSRef;
  ref->path.Set(parent->path);
  if (ref->path.Length() == 0 || ref->path.Text()[ref->path.Length() - 1] != '/')
    ref->path.Append("/");
  ref->path.Append(&name);
  int rc;
  if (isFolder) {
    rc = IoMkdir(ref->path.Text(), 0777);
  } else {
    // O_EXCL makes an existing item fail with EEXIST, as mkdir does, so creation never opens or
    // changes a file already there.
    rc = IoOpen(ref->path.Text(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (rc >= 0) rc = close(rc);
  }
  if (rc != 0) {
    Store(err, FromErrno(errno));
    delete ref;
    return nullptr;
  }
  Store(err, kMacNoErr);
  return new MacFile(ref);
}

MacFile::MacFile(FSRef* r)
    : printablePath(nullptr), ref(r), changedInfo(0), dataForkRef(0), comment(nullptr) {
  // Zeroed first because LoadCatalogInfo returns early when stat fails, and its result is not
  // checked here.
  std::memset(&catalogInfo, 0, sizeof catalogInfo);
  LoadCatalogInfo();
  changedInfo = 0;
  printablePath = FSRefToPath(ref);
}

MacFile::~MacFile() {
  std::free(printablePath);
  delete ref;
  std::free(comment);
}

// Refreshes flags and sizes only; Finder information set earlier survives. Locked means that the
// owner's write bit is off, whatever the group and others may do. A failed stat leaves the old
// values.
short MacFile::LoadCatalogInfo() {
  struct stat st;
  if (stat(ref->path.Text(), &st) != 0) return FromErrno(errno);
  catalogInfo.nodeFlags = 0;
  if (S_ISDIR(st.st_mode)) catalogInfo.nodeFlags |= kNodeIsDirectory;
  if (!(st.st_mode & S_IWUSR)) catalogInfo.nodeFlags |= kNodeLocked;
  catalogInfo.dataLogicalSize = S_ISREG(st.st_mode) ? static_cast<unsigned long long>(st.st_size) : 0;
  catalogInfo.rsrcLogicalSize = 0;
  return kMacNoErr;
}

short MacFile::SaveCatalogInfo() {
  if (!changedInfo) return kMacNoErr;
  short rc = kMacNoErr;
  if (changedInfo & kNodeFlags) {
    struct stat st;
    if (stat(ref->path.Text(), &st) != 0) {
      rc = FromErrno(errno);
    } else {
      mode_t m = st.st_mode & 07777;
      // Locking clears all three write bits but unlocking sets only the owner's: 0664 becomes
      // 0444, then 0644.
      m = IsLocked() ? (m & ~static_cast<mode_t>(0222)) : (m | S_IWUSR);
      if (IoChmod(ref->path.Text(), m) != 0) rc = FromErrno(errno);
    }
  }
  // The file system keeps no Finder information here.
  if (rc == kMacNoErr && (changedInfo & (kFinderInfo | kExtFinderInfo))) rc = kMacNotAvailable;
  // The marks go after a failure too, so a later save does not try this change again.
  changedInfo = 0;
  return rc;
}

// Stats again, since the file may have changed size. The mask keeps the low 32 bits: 0x100000005
// is returned as 5.
unsigned int MacFile::GetDataForkSize() {
  LoadCatalogInfo();
  return static_cast<unsigned int>(catalogInfo.dataLogicalSize & 0xFFFFFFFFu);
}

unsigned int MacFile::GetResourceForkSize() {
  LoadCatalogInfo();
  return static_cast<unsigned int>(catalogInfo.rsrcLogicalSize & 0xFFFFFFFFu);
}

// The cache takes the new value even though the save answers kMacNotAvailable, so
// GetTypeAndCreator and IsUnbundledApp see it for this object's lifetime. A null info keeps the
// old value but still saves.
short MacFile::SetFInfo(const FInfo* info) {
  if (info) catalogInfo.finderInfo = *info;
  changedInfo |= kFinderInfo;
  return SaveCatalogInfo();
}

short MacFile::SetFXInfo(const FXInfo* info) {
  if (info) catalogInfo.extFinderInfo = *info;
  changedInfo |= kExtFinderInfo;
  return SaveCatalogInfo();
}

short MacFile::SetTypeAndCreator(unsigned int type, unsigned int creator) {
  catalogInfo.finderInfo.fdType = type;
  catalogInfo.finderInfo.fdCreator = creator;
  changedInfo |= kFinderInfo;
  return SaveCatalogInfo();
}

// The flag must change before the save, which chooses the new mode by asking IsLocked.
short MacFile::SetLocked(bool locked) {
  if (locked == IsLocked()) return kMacNoErr;
  if (locked)
    catalogInfo.nodeFlags |= kNodeLocked;
  else
    catalogInfo.nodeFlags &= static_cast<unsigned short>(~kNodeLocked);
  changedInfo |= kNodeFlags;
  return SaveCatalogInfo();
}

bool MacFile::IsUnbundledApp() const { return catalogInfo.finderInfo.fdType == kTypeApplication; }

bool MacFile::IsBundledApp() const {
  char* exe = CreateFullPathToApplicationBundle(ref->path.Text());
  std::free(exe);
  return exe != nullptr;
}

void MacFile::GetTypeAndCreator(unsigned int* type, unsigned int* creator) const {
  if (type) *type = catalogInfo.finderInfo.fdType;
  if (creator) *creator = catalogInfo.finderInfo.fdCreator;
}

// The returned pointer still belongs to this object and must not be deleted; out receives a copy
// of the path.
const FSRef* MacFile::GetFSRef(FSRef* out) const {
  if (out) out->path.Set(ref->path);
  return ref;
}

short MacFile::OpenDataFork(int permission) {
  if (dataForkRef) return kMacIoErr;
  const int flags = permission == kWritePerm ? O_WRONLY : O_RDONLY;
  const int fd = IoOpen(ref->path.Text(), flags | O_CLOEXEC, 0);
  if (fd < 0) return FromErrno(errno);
  // Stored as descriptor plus one, so that 0 can mean closed while descriptor 0 stays usable. Each
  // later use subtracts the one.
  dataForkRef = fd + 1;
  return kMacNoErr;
}

short MacFile::OpenResourceFork(int) { return kMacNotAvailable; }

// Repeats short reads until count bytes or the end. Asking for 10 with 4 left sets got to 4 and
// returns kMacEofErr. An unopened fork gives 0 bytes and no error.
short MacFile::ReadDataFork(int count, char* buf, int* got) {
  if (got) *got = 0;
  if (!dataForkRef) return kMacNoErr;
  int done = 0;
  while (done < count) {
    const ssize_t n = read(dataForkRef - 1, buf + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (got) *got = done;
      return FromErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  if (got) *got = done;
  return done < count ? kMacEofErr : kMacNoErr;
}

short MacFile::ReadResourceFork(int, char*, int* got) {
  if (got) *got = 0;
  return kMacNoErr;
}

// Goes on after a short write from the first byte not yet written. On an error put tells how many
// bytes went out before it.
short MacFile::WriteDataFork(int count, const char* buf, int* put) {
  if (put) *put = 0;
  if (!dataForkRef) return kMacNoErr;
  int done = 0;
  while (done < count) {
    const ssize_t n = IoWrite(dataForkRef - 1, buf + done, static_cast<size_t>(count - done), ref->path.Text());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (put) *put = done;
      return FromErrno(errno);
    }
    done += static_cast<int>(n);
  }
  if (put) *put = done;
  return kMacNoErr;
}

short MacFile::WriteResourceFork(int, const char*, int* put) {
  if (put) *put = 0;
  return kMacNoErr;
}

// In a fork open for writing this also decides where CloseDataFork cuts the file, unless later
// writes move the position on.
short MacFile::SetDataForkPosition(unsigned int offset) {
  if (!dataForkRef) return kMacNoErr;
  if (lseek(dataForkRef - 1, static_cast<off_t>(offset), SEEK_SET) < 0) return FromErrno(errno);
  return kMacNoErr;
}

short MacFile::CloseDataFork() {
  if (!dataForkRef) return kMacNoErr;
  const int fd = dataForkRef - 1;
  // Cleared before any step that can fail, so that no path leaves a closed descriptor number
  // behind for a second close.
  dataForkRef = 0;
  // Old content behind the last byte written goes; a fork open for
  // reading cannot be cut, and is left as it is.
  const int acc = fcntl(fd, F_GETFL) & O_ACCMODE;
  if (acc != O_RDONLY) {
    // Opening does not truncate, so the cut happens here: 4 bytes written over an old 10 leave 4,
    // and closing without a write leaves an empty file.
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && IoFtruncate(fd, at, ref->path.Text()) != 0) {
      // Taken before close, which could overwrite errno.
      const short rc = FromErrno(errno);
      close(fd);
      return rc;
    }
  }
  return close(fd) == 0 ? kMacNoErr : FromErrno(errno);
}

short MacFile::CloseResourceFork() { return kMacNoErr; }

// Chooses the call by the cached directory flag, not a new stat. A folder must be empty for rmdir.
// The object itself lives on and is still the caller's to delete.
short MacFile::Delete() {
  if (!ref) return kMacFnfErr;
  // No resource fork to remove here: only the item itself.
  const int rc = IsDir() ? IoRmdir(ref->path.Text()) : IoUnlink(ref->path.Text());
  return rc == 0 ? kMacNoErr : FromErrno(errno);
}

// Returns 1 for UFS and 2 for NFS; 0 covers HFS, every other file system and a failed statfs
// alike.
int MacFile::GetFileSystemType() const {
  struct statfs sf;
  if (!printablePath || statfs(printablePath, &sf) != 0) return 0;
  const long magic = static_cast<long>(sf.f_type);
  if (magic == kHfsMagic) return 0;
  if (magic == kUfsMagic) return 1;
  if (magic == kNfsMagic) return 2;
  return 0;
}

// Returns a malloc'd copy that the caller releases with free, as the destructor does with
// printablePath.
char* FSRefToPath(const FSRef* ref) {
  if (!ref) return nullptr;
  const int n = ref->path.Length();
  char* out = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (!out) return nullptr;
  std::memcpy(out, ref->path.Text(), static_cast<size_t>(n));
  out[n] = 0;
  return out;
}

int GetSystemPathStyle() { return 0; }

// Style 0 gives a slash, 1 a colon, and any other value a backslash.
char GetFileSeparator(int style) {
  if (style == 0) return '/';
  if (style == 1) return ':';
  return '\\';
}

char GetSystemFileSeparator() { return GetFileSeparator(GetSystemPathStyle()); }
