/*
 * Keeps one process-wide hold, made of a descriptor, its flock and a nesting count, behind every
 * enabled lock object. The first object opens the file and takes the flock, and the destructor
 * that brings the count back to zero closes both. Released drops only the flock, so the descriptor
 * and count outlast the wait and the same descriptor is locked again.
 */
#include "sandbox/cmd/clientlock.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <ostream>

#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/filelock.h"
#include "support/filesys.h"
#include "support/lockfile.h"

namespace Cmd {

namespace {

// The process's one hold on the lock file.
struct Hold {
  std::string path;
  int fd = -1;
  int depth = 0;
  std::unique_ptr<FileLock> lock;
};

Hold& TheHold() {
  static Hold hold;
  return hold;
}

void Trace(const char* what, const Hold& h) {
  if (Log::IsDebug(3))
    Log::Debug() << "ServiceClientLock " << what << " depth=" << h.depth << " " << h.path
                 << std::endl;
}

// Takes the flock on the open descriptor; throws why it could not.
void Take(Hold& h) {
  std::unique_ptr<FileLock> lock(new FileLock(h.fd, LockExclusive));
  if (!lock->IsAcquired()) throw lock->Error();
  h.lock = std::move(lock);
}

void Close(Hold& h) {
  h.lock.reset();
  if (h.fd >= 0) close(h.fd);
  h.fd = -1;
  h.path.clear();
}

}  // namespace

std::string ServiceClientLock::PathFor(const std::string& root) {
  return API::File::ConcatPaths(root, Const::File::ServiceClientLock);
}

ServiceClientLock::ServiceClientLock(const std::string& root, bool enabled) : enabled(enabled) {
  if (!enabled) return;
  Hold& h = TheHold();
  const std::string path = PathFor(root);
  if (h.depth > 0) {
    if (path != h.path) Conn::AssertFailed("one sandbox's service client lock at a time", __FILE__, __LINE__);
    ++h.depth;
    Trace("nested", h);
    return;
  }
  if (!API::File::Exists(path)) API::File::WriteText(path.c_str(), ".", FileModPrivate);
  // Close-on-exec, since a flock lives as long as its open file: a program started from here would
  // otherwise inherit it.
  h.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (h.fd < 0) {
    PError e = std::make_shared<Error>();
    e->Sys("open", path.c_str());
    throw e;
  }
  h.path = path;
  try {
    Take(h);
  } catch (...) {
    Close(h);
    throw;
  }
  // Counted only once the flock is held: after a throw the depth is still 0 and the next object
  // starts afresh.
  h.depth = 1;
  Trace("taken", h);
}

ServiceClientLock::~ServiceClientLock() {
  if (!enabled) return;
  Hold& h = TheHold();
  if (h.depth <= 0) return;
  // With two nested objects the inner takes 2 to 1 and returns; the outer reaches 0 and closes.
  if (--h.depth > 0) return;
  Trace("given back", h);
  Close(h);
}

void ServiceClientLock::Released(const std::function<void()>& body) {
  Hold& h = TheHold();
  // Depth without a lock means an enclosing Released has already let it go.
  if (h.depth <= 0 || !h.lock) {
    body();
    return;
  }
  Trace("released for a wait", h);
  h.lock.reset();
  try {
    body();
  } catch (...) {
    try {
      Take(h);
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  Take(h);
  Trace("taken again", h);
}

int ServiceClientLock::Depth() { return TheHold().depth; }

bool ServiceClientLock::HeldElsewhere(const std::string& root) {
  // Asked first because flock conflicts between separate opens even within one process, so our own
  // hold would look like another's.
  if (TheHold().depth > 0) return false;
  const int fd = open(PathFor(root).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = lockFile(fd, LockExclusiveNoWait) != 0;
  // Also gives back the flock if the probe got it.
  close(fd);
  return busy;
}

}  // namespace Cmd
