#include "support/pid.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

// The id asked once per process: a temporary name is made for every file a
// submit writes. A child forgets its parent's.
std::atomic<int> cachedId{0};

void ForgetId() { cachedId.store(0, std::memory_order_relaxed); }

}  // namespace

int Pid::GetID() {
  int id = cachedId.load(std::memory_order_relaxed);
  if (id) return id;
  static const bool registered = pthread_atfork(nullptr, nullptr, ForgetId) == 0;
  id = static_cast<int>(getpid());
  // Without the fork handler a cached id could outlive a fork.
  if (registered) cachedId.store(id, std::memory_order_relaxed);
  return id;
}

int Pid::CheckID(int pid) {
  if (pid <= 0) return 0;
  return kill(static_cast<pid_t>(pid), 0) == 0 ? 1 : 0;
}
