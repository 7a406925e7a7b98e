#include "support/threader.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "support/error.h"
#include "support/errorlog.h"
#include "support/msgsupp.h"

namespace {

std::atomic<Threader*> current{nullptr};
std::atomic<int> failForks{0};

// Children that ended before their work's end (on a signal, or with an
// exit status other than the 0 of a child whose work ran out), recorded by
// the child-exit handler and written to the log by LogReaped. One writer at
// a time: the handler, or Reap with the signal blocked.
struct Reaped {
  pid_t pid;
  int signal;  // 0: it exited with status
  int status;
};
constexpr unsigned ReapedSlots = 256;
Reaped reaped[ReapedSlots];
std::atomic<unsigned> reapedHead{0};  // next slot to write
std::atomic<unsigned> reapedTail{0};  // next slot to log
std::atomic<unsigned> reapedLost{0};

void Record(pid_t pid, int status) {
  const bool signalled = WIFSIGNALED(status) && WTERMSIG(status) != 0;
  const bool failed = WIFEXITED(status) && WEXITSTATUS(status) != 0;
  if (!signalled && !failed) return;
  unsigned head = reapedHead.load(std::memory_order_relaxed);
  if (head - reapedTail.load(std::memory_order_acquire) >= ReapedSlots) {
    reapedLost.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  reaped[head % ReapedSlots] = Reaped{pid, signalled ? WTERMSIG(status) : 0, failed ? WEXITSTATUS(status) : 0};
  reapedHead.store(head + 1, std::memory_order_release);
}

void OnChild(int) {
  int saved = errno;
  int status;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) Record(pid, status);
  errno = saved;
}

void OnTerm(int) {
  int saved = errno;
  if (Threader* t = current.load()) t->Cancel();
  errno = saved;
}

void OnHup(int) {
  int saved = errno;
  if (Threader* t = current.load()) t->Restart();
  errno = saved;
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void Default(int sig) { Install(sig, SIG_DFL, 0); }
void Ignore(int sig) { Install(sig, SIG_IGN, 0); }

bool IsGroupLeader() { return getpgrp() == getpid(); }

}  // namespace

Threader::~Threader() {
  Threader* self = this;
  current.compare_exchange_strong(self, nullptr);
}

Threader* Threader::Current() { return current.load(); }

void Threader::Launch(Thread* t) {
  t->Run();
  delete t;
}

void Threader::Cancel() {
  cancelled = 1;
  if (process) process->Cancel();
}

void Threader::Restart() {
  restarted = 1;
  if (process) process->Cancel();
}

unsigned Threader::LogReaped() {
  unsigned tail = reapedTail.load(std::memory_order_relaxed);
  unsigned logged = 0;
  while (tail != reapedHead.load(std::memory_order_acquire)) {
    ++logged;
    Reaped r = reaped[tail % ReapedSlots];
    reapedTail.store(++tail, std::memory_order_release);
    Error e;
    if (!r.signal)
      e.Set(MsgSupp::ChildExited) << static_cast<int>(r.pid) << r.status;
    else if (r.signal == SIGTERM)
      e.Set(MsgSupp::ChildTerminated) << static_cast<int>(r.pid);
    else
      e.Set(MsgSupp::ChildSignalled) << static_cast<int>(r.pid) << r.signal;
    AssertLog.Report(&e);
  }
  return logged + reapedLost.exchange(0, std::memory_order_relaxed);
}

void MultiThreader::Launch(Thread* t) {
  Install(SIGCHLD, OnChild, SA_RESTART | SA_NOCLDSTOP);

  // A stop or restart signal that reaches the child before it has set
  // its own dispositions would run the parent's handler there and be
  // lost: it waits, blocked, until the child is ready for it.
  sigset_t stops, old;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, &old);
  pid_t pid = -1;
  if (failForks.load() > 0)
    failForks.fetch_sub(1);
  else
    pid = fork();
  if (pid != 0) pthread_sigmask(SIG_SETMASK, &old, nullptr);

  if (pid < 0) {
    Error e;
    e.Set(MsgSupp::ForkFailed);
    AssertLog.Report(&e);
    Threader::Launch(t);
    return;
  }
  if (pid > 0) {
    delete t;
    return;
  }

  Default(SIGTERM);
  Default(SIGHUP);
  Default(SIGCHLD);
  // After the defaults, so the child may set dispositions of its own.
  if (process) process->Child();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  t->Run();
  delete t;
  fflush(nullptr);
  _exit(0);
}

void MultiThreader::Cancel() {
  if (IsGroupLeader()) {
    Threader::Cancel();
    return;
  }
  // The requesting child survives the group-wide stop that follows.
  Ignore(SIGTERM);
  kill(getpgrp(), SIGTERM);
}

void MultiThreader::Restart() {
  if (IsGroupLeader()) {
    Threader::Restart();
    return;
  }
  Ignore(SIGTERM);
  kill(getpgrp(), SIGHUP);
}

void MultiThreader::Reap() {
  Ignore(SIGTERM);
  kill(0, SIGTERM);

  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGCHLD);
  sigprocmask(SIG_BLOCK, &block, &old);
  for (;;) {
    int status;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid > 0) {
      Record(pid, status);
      continue;
    }
    if (errno == EINTR) continue;
    break;  // ECHILD: none left
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  LogReaped();
}

Threader* MakeThreader(int mode, Process* process) {
  Threader* t;
  switch (mode) {
    case ThreadingSingle:
      Install(SIGHUP, OnHup, 0);
      t = new Threader;
      break;
    case ThreadingMulti:
    case ThreadingDaemon:
      t = new MultiThreader;
      if (mode == ThreadingDaemon) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid > 0) _exit(0);
      }
      setpgid(0, 0);
      Install(SIGTERM, OnTerm, 0);
      Install(SIGHUP, OnHup, 0);
      break;
    default:
      return nullptr;
  }
  t->process = process;
  current.store(t);
  return t;
}

void ThreaderFailForks(int n) { failForks.store(n); }
