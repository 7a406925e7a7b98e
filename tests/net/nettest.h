// Helpers of the transport tests: a peer run in a child process, bounded by
// an alarm so a broken exchange cannot hang the suite, and an error's text.

#ifndef QX_TESTS_NET_NETTEST_H
#define QX_TESTS_NET_NETTEST_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/error.h"

// Runs fn in a child process whose exit status is fn's result.
inline pid_t Spawn(const std::function<int()>& fn) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    _exit(fn());
  }
  return pid;
}

// The child's exit status, or 100 plus the signal that ended it.
inline int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

inline std::string Text(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

#endif
