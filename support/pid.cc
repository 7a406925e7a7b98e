#include "support/pid.h"

#include <signal.h>
#include <unistd.h>

int Pid::GetID() { return static_cast<int>(getpid()); }

int Pid::CheckID(int pid) {
  if (pid <= 0) return 0;
  return kill(static_cast<pid_t>(pid), 0) == 0 ? 1 : 0;
}
