// Cmd::ServiceClientLock: the sandbox's lock on its shared service client
// "qxsandbox-client", which every process of the sandbox rewrites: an
// exclusive flock on "<root>/qxsandbox.client.lock" while the object lives.
// The locks of one process nest: they share one descriptor and count their
// depth, and only the outermost takes and gives back the flock. The lock is
// let go while the process waits for another broker process (Released),
// which may need it. One thread per process; not to be held across fork.

#ifndef QX_SANDBOX_CMD_CLIENTLOCK_H
#define QX_SANDBOX_CMD_CLIENTLOCK_H

#include <functional>
#include <string>

namespace Cmd {

class ServiceClientLock {
 public:
  // Waits for the lock of the sandbox at root; throws a PError when the
  // lock file cannot be made or locked. A disabled lock does nothing.
  ServiceClientLock(const std::string& root, bool enabled = true);
  ~ServiceClientLock();
  ServiceClientLock(const ServiceClientLock&) = delete;
  ServiceClientLock& operator=(const ServiceClientLock&) = delete;

  // Runs body without the flock when this process holds it, and waits for
  // it again afterwards, also when body throws.
  static void Released(const std::function<void()>& body);
  // How many locks of this process are open.
  static int Depth();
  // Whether another process holds the lock of the sandbox at root now.
  static bool HeldElsewhere(const std::string& root);
  static std::string PathFor(const std::string& root);

 private:
  bool enabled;
};

}  // namespace Cmd

#endif
