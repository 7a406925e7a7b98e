#include "sandbox/cmd/settlelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "sandbox/cmd/clientlock.h"
#include "sandbox/submitfiles.h"

namespace Cmd {

namespace {
// Whether this process holds the settle's lock now.
bool settleHeld = false;
}  // namespace

SettleLock::SettleLock(const std::string& root, bool wait) {
  if (settleHeld) {
    nested = true;
    return;
  }
  const int opened = open(Sand::SettleLockPath(root).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (opened < 0) return;
  if (flock(opened, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    close(opened);
    return;
  }
  fd = opened;
  settleHeld = true;
}

SettleLock::~SettleLock() {
  if (fd < 0) return;
  close(fd);
  settleHeld = false;
}

void SettleLock::LeaveToParent() {
  // The lock stays the parent's: it goes with the last descriptor of it.
  if (fd >= 0) close(fd);
  fd = -1;
  nested = false;
  settleHeld = false;
}

bool SettleLock::HeldHere() { return settleHeld; }

bool UnderSettleLock(const std::string& root, const std::function<void()>& body) {
  SettleLock lock(root, ServiceClientLock::Depth() == 0);
  if (!lock.Held()) return false;
  body();
  return true;
}

}  // namespace Cmd
