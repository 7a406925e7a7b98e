// Cmd::SettleLeftWork: the one settle of what commands cut short left in
// a sandbox. Each workspace command records itself in the sandbox root
// (Sand::WorkNote) while it runs; a record whose command no longer runs,
// of any user and client, is finished or put back as its kind says, as
// that workspace, and then removed. The settle runs at a start, at every
// contact by any user or client (a routed command once its client is
// checked, a forwarded one while the root says work is left), and from the
// scheduler, one process at a time ("qxsandbox.settle.lock"). What fails
// is said as a warning and leaves its record for the next settle.

#ifndef QX_SANDBOX_CMD_CUTWORK_H
#define QX_SANDBOX_CMD_CUTWORK_H

#include <string>
#include <vector>

namespace Sand {
class Broker;
}

namespace Cmd {

// The kinds of record the settle reads, in the order it settles them: a
// command nested in another (a switch in a submit's sweep) goes first.
const std::vector<std::string>& RecordKinds();
// Whether anything is there for the settle, told from the sandbox root's
// names alone.
bool HasLeftWork(Sand::Broker& broker);
// The settle. With wait it waits for the lock; otherwise it waits only
// when the contacting workspace has a record left, and else goes on
// without when another process settles.
void SettleLeftWork(Sand::Broker& broker, bool wait);
// Part of it: the central changes cut submits may have left, each record
// settled as the workspace it names, with what that workspace may use of
// central; a row that cannot be checked yet stays and is said.
void SettleCentralLeft(Sand::Broker& broker);

// The settle's lock while the object lives; the settle of the process
// holding it takes it no second time. A start takes it before its broker
// is forked, so that the settle it runs once the broker serves is the one
// that tells the user, not the scheduler's.
class SettleLock {
 public:
  SettleLock(const std::string& root, bool wait);
  ~SettleLock();
  SettleLock(const SettleLock&) = delete;
  SettleLock& operator=(const SettleLock&) = delete;
  bool Held() const { return fd >= 0 || nested; }
  // In a child forked while it is held: the child's copy goes, and the
  // child takes the lock of its own when it settles.
  void LeaveToParent();

 private:
  int fd = -1;
  bool nested = false;
};

}  // namespace Cmd

#endif
