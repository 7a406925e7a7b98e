/*
 * Ties a lock on a file descriptor to an object's lifetime: construction tries to lock once,
 * destruction unlocks. The path form opens and owns a file object, the other form borrows the
 * caller's descriptor. Callers must ask IsAcquired, since a failed open or lock only fills the
 * error.
 */
#include "sandbox/filelock.h"

#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "sandbox/debuglog.h"
#include "sandbox/msgbroker.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/lockfile.h"

namespace {

const char* ModeWord(int mode) {
  switch (mode) {
    case LockUnlock: return "un";
    case LockShared: return "sh";
    case LockExclusive: return "ex";
    case LockSharedNoWait: return "sh_nb";
    case LockExclusiveNoWait: return "ex_nb";
    default: return "?? unknown flag";
  }
}

}  // namespace

FileLock::FileLock(const char* path, int mode)
    : file(FileSys::Create(FileBinary)), fd(-1), mode(mode), acquired(false), error(new ::Error) {
  file->Set(StrRef(path));
  file->Open(OpenRead, error.get());
  if (error->Test()) return;
  fd = file->GetFd();
  if (fd >= 0) Lock();
}

FileLock::FileLock(int fd, int mode)
    : file(nullptr), fd(fd), mode(mode), acquired(false), error(new ::Error) {
  Lock();
}

// The lock goes first, because deleting the file object gives up the descriptor that the unlock
// needs.
FileLock::~FileLock() {
  Release();
  error.reset();
  delete file;
}

void FileLock::Lock() {
  // lockFile makes no call for an unknown mode; errno would be stale.
  if (mode < LockUnlock || mode > LockExclusiveNoWait) errno = EINVAL;
  if (lockFile(fd, mode) < 0) {
    // Copied at once: building the text or tracing could change errno.
    int err = errno;
    acquired = false;
    StrBuf text;
    ::Error::StrError(text, err);
    error->Set(MsgBroker::OsLock) << text;
    if (Log::IsDebug(2)) Log::Debug() << "FileLock not acquired: " << Describe() << std::endl;
    return;
  }
  acquired = true;
  if (Log::IsDebug(7)) Log::Debug() << "FileLock acquired: " << Describe() << std::endl;
}

void FileLock::Release() {
  // Makes a second release harmless, such as an explicit one followed by the destructor's.
  if (!acquired) return;
  lockFile(fd, LockUnlock);
  acquired = false;
  if (Log::IsDebug(7)) Log::Debug() << "FileLock released: " << Describe() << std::endl;
}

std::string FileLock::Describe() const {
  std::ostringstream out;
  out << getpid() << " " << static_cast<const void*>(this) << " fd=" << fd << " "
      << ModeWord(mode) << " ";
  if (file)
    out << file->Path()->Text();
  else
    out << fd;
  return out.str();
}
