// Cmd::SettleLock: the sandbox's lock of the settle of what commands cut
// short left ("<root>/qxsandbox.settle.lock", an exclusive flock while the
// object lives). The settle (sandbox/cmd/cutwork.h) holds it while it
// settles, and so does a command's own putting back of a record it leaves
// (the switch's and the merge down's after a failure, a pull's pass taking
// back a cut pass's change). The locks of one process nest. Order: this
// lock before the service client's (Cmd::ServiceClientLock); a process
// holding that one only tries this one, and the settle never waits for a
// record's lock while it holds this one.

#ifndef QX_SANDBOX_CMD_SETTLELOCK_H
#define QX_SANDBOX_CMD_SETTLELOCK_H

#include <functional>
#include <string>

namespace Cmd {

class SettleLock {
 public:
  // Waits for the lock (wait), or tries it once.
  SettleLock(const std::string& root, bool wait);
  ~SettleLock();
  SettleLock(const SettleLock&) = delete;
  SettleLock& operator=(const SettleLock&) = delete;
  bool Held() const { return fd >= 0 || nested; }
  // In a child forked while it is held: the child's copy goes, and the
  // child takes the lock of its own when it settles.
  void LeaveToParent();
  // Whether this process holds it now.
  static bool HeldHere();

 private:
  int fd = -1;
  bool nested = false;
};

// Runs body under the settle's lock: waited for, but only tried when this
// process holds the service client's lock (the order above). False, and
// body not run, when it could not be had.
bool UnderSettleLock(const std::string& root, const std::function<void()>& body);

}  // namespace Cmd

#endif
