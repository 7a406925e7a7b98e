// Pid names the current process and tells whether another one exists.
// The id is asked of the kernel once per process (again after a fork);
// safe from any thread.

#ifndef QX_SUPPORT_PID_H
#define QX_SUPPORT_PID_H

class Pid {
 public:
  int GetID();
  // 1 when a signal can be sent to that one process, else 0. Ids of 0 and
  // below name process groups, not a process, and give 0.
  int CheckID(int pid);
};

#endif
