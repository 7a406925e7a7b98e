/*
 * Builds the file object for a type code and keeps the state the file classes share, above all the
 * descriptor of a reserved temporary file. TakeReserved passes that descriptor to an open for
 * write, while DropReserved closes it and removes the unused file. Create registers the object
 * with signaler and the destructor takes it off again, so an interrupt does not reach a deleted
 * object.
 */
#include "support/filesys.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/charset.h"
#include "support/error.h"
#include "support/fileio.h"
#include "support/fileiobuffer.h"
#include "support/fileioapple.h"
#include "support/fileiogzip.h"
#include "support/fileiounicode.h"
#include "support/iofault.h"
#include "support/signaler.h"
#include "support/tunable.h"

FileSys::ResourceForkProbe FileSys::resourceForkProbe = nullptr;

LineType FileSys::LineTypeOf(int type) {
  switch (type & FileLineMask) {
    case FileLineMac: return LineCr;
    case FileLineWin: return LineCrLf;
    case FileLineShare: return LineShare;
    default: return LineLf;  // local, unix and the unused settings
  }
}

FileSys* FileSys::Create(FileSysType type) {
  LineType lineType = LineTypeOf(type);
  FileSys* f = nullptr;

  // Modifiers play no part in the choice: 0x3021 has kind 0x0001 and line end 0x3000, so it gives
  // a FileIOBuffer with LineCrLf.
  switch (type & FileKindMask) {
    case FileText: f = new FileIOBuffer(lineType); break;
    case FileBinary: f = new FileIOBinary; break;
    case FileSymlink: f = new FileIOSymlink; break;
    case FileEmpty: f = new FileIOEmpty; break;
    case FileAppend: f = new FileIOAppend; break;
    case FileGzip: f = new FileIOGzip; break;
    case FileGunzip: f = new FileIOGunzip; break;
    case FileUnicode: f = new FileIOUnicode(lineType); break;
    case FileUtf16: f = new FileIOUTF16(lineType); break;
    case FileAppleText:
    case FileAppleBinary: f = new FileIOApple; break;
    default: return nullptr;
  }

  f->type = type;
  signaler.OnIntr(FileSysCleanup, f);
  return f;
}

bool FileSys::FileExists(const char* p) {
  if (!p) return false;
  FileIOBinary f;
  f.Set(StrRef(p));
  return (f.Stat() & StatExists) != 0;
}

FilePerm FileSys::Perm(const char* perm) {
  return (perm && std::strcmp(perm, "rw") == 0) ? PermReadWrite : PermReadOnly;
}

int FileSys::BufferSize() { return qxtunable.Get(TUN_FILESYS_BUFSIZE); }

FileSys::FileSys()
    : mode(OpenRead),
      perms(PermReadOnly),
      modTime(0),
      sizeHint(0),
      type(FileText),
      checksum(nullptr),
      isTemp(0),
      charSet(GlobalCharSet::globCharSet),
      contentCharSet(GlobalCharSet::globCharSet),
      tempNameTaken(false),
      reservedFd(-1),
      reservedNamed(false),
      reservedBits(-1),
      createdBits(-1),
      reservedJustNow(false) {}

FileSys::~FileSys() {
  DropReserved();
  signaler.DeleteOnIntr(this);
}

void FileSys::DropReserved() {
  // An empty file the reservation created and nobody wrote: left there, it
  // would outlive the command. Only the very file is removed, never one
  // put in its place.
  struct stat held, now;
  // Device and inode must both match. lstat keeps a link put at the path from passing as its
  // target, and the descriptor stays open until after the test so the inode number cannot be
  // reused.
  if (reservedNamed && reservedFd >= 0 && fstat(reservedFd, &held) == 0 &&
      lstat(path.Text(), &now) == 0 && held.st_dev == now.st_dev && held.st_ino == now.st_ino)
    IoUnlink(path.Text());
  reservedNamed = false;
  if (reservedFd >= 0) close(reservedFd);
  reservedFd = -1;
  reservedBits = -1;
}

int FileSys::TakeReserved() {
  int fd = reservedFd;
  // Cleared first, so a later DropReserved neither closes the descriptor handed out nor removes
  // its file.
  reservedFd = -1;
  reservedNamed = false;
  if (fd >= 0 && reservedJustNow) return fd;
  struct stat held, now;
  if (fd >= 0 && fstat(fd, &held) == 0 && lstat(path.Text(), &now) == 0 &&
      held.st_dev == now.st_dev && held.st_ino == now.st_ino)
    return fd;
  if (fd >= 0) close(fd);
  return -1;
}

void FileSys::Cleanup() {
  Error e;
  Close(&e);
  if (isTemp) Unlink(nullptr);
  DropReserved();
}

void FileSysCleanup(void* fileSys) {
  FileSys* f = static_cast<FileSys*>(fileSys);
  // For an object that is not temporary, an interrupt neither closes nor deletes the file; just an
  // unused reservation goes.
  if (f->isTemp)
    f->Cleanup();
  else
    f->DropUnusedTemp();
}
