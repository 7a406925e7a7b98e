#include "support/threader.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/errorlog.h"
#include "support/iofault.h"
#include "support/msgsupp.h"

namespace {

std::atomic<Threader*> current{nullptr};
std::atomic<int> failForks{0};

// Children that ended before their work's end (on a signal, or with an
// exit status other than the 0 of a child whose work ran out), recorded by
// the child-exit handler and written to the log by LogReaped. One writer at
// a time: the handler, or Reap or LogReaped with the signal blocked.
struct Reaped {
  pid_t pid;
  int signal;  // 0: it exited with status
  int status;
  int connection;  // held until settled, or -1
};
constexpr unsigned ReapedSlots = 256;
Reaped reaped[ReapedSlots];
std::atomic<unsigned> reapedHead{0};  // next slot to write
std::atomic<unsigned> reapedTail{0};  // next slot to log
std::atomic<unsigned> reapedLost{0};
// Set by the handler when the record was full and it left ended children
// uncollected, for LogReaped to collect once it has room.
std::atomic<bool> collectWaits{false};

// The connection of each running child, held by the launcher (see
// ReleaseSettled). Changed by Launch with the child-exit signal blocked,
// by the handler, and by Reap with it blocked; grown by Launch alone, so
// the handler never meets it half moved. pid 0: a free slot.
struct Held {
  pid_t pid;
  int fd;
};
Held* held = nullptr;
unsigned heldSlots = 0;

// A free slot of the table, grown when every slot is taken; null when no
// memory is left for more.
Held* FreeHeld() {
  for (unsigned k = 0; k < heldSlots; ++k)
    if (!held[k].pid) return &held[k];
  const unsigned taken = heldSlots, grown = taken ? taken * 2 : 64;
  Held* more = new (std::nothrow) Held[grown];
  if (!more) return nullptr;
  for (unsigned k = 0; k < grown; ++k) more[k] = k < taken ? held[k] : Held{0, -1};
  delete[] held;
  held = more;
  heldSlots = grown;
  return &held[taken];
}

// Holds a copy of the child's connection: empty, or why it is not held.
// The copies leave the launcher a quarter of its open files, and at least
// kSpareFiles, for its own work (its tables, its log, settling an end).
constexpr rlim_t kSpareFiles = 128;
std::string HoldConnection(pid_t pid, int connection) {
  Held* h = FreeHeld();
  if (!h) return strerror(ENOMEM);
  const int fd = fcntl(connection, F_DUPFD_CLOEXEC, 0);
  const int why = errno;
  rlimit files = {RLIM_INFINITY, RLIM_INFINITY};
  getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t spare = std::max(kSpareFiles, files.rlim_cur / 4);
  // Descriptors are taken lowest first: every one below the copy is open.
  if (fd >= 0 && (files.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(fd) + spare < files.rlim_cur)) {
    *h = Held{pid, fd};
    return "";
  }
  if (fd < 0 && why != EMFILE) return strerror(why);
  if (fd >= 0) close(fd);
  return "the open files limit of " + std::to_string(files.rlim_cur) + " leaves no room for it";
}

// Connections of children logged by LogReaped, for ReleaseSettled. The
// loop's alone.
std::vector<int> settling;

// Written by the handler when a child ended before its work's end, so that
// a loop waiting in AwaitWork settles it.
int wake[2] = {-1, -1};

void Wake() {
  if (wake[1] < 0) return;
  const char c = 0;
  ssize_t n = write(wake[1], &c, 1);  // full: a wake is already waiting
  (void)n;
}

int TakeHeld(pid_t pid) {
  for (unsigned k = 0; k < heldSlots; ++k)
    if (held[k].pid == pid) {
      held[k].pid = 0;
      return held[k].fd;
    }
  return -1;
}

void Collected(pid_t pid, int status) {
  const int connection = TakeHeld(pid);
  const bool signalled = WIFSIGNALED(status) && WTERMSIG(status) != 0;
  const bool failed = WIFEXITED(status) && WEXITSTATUS(status) != 0;
  if (!signalled && !failed) {
    if (connection >= 0) close(connection);
    return;
  }
  unsigned head = reapedHead.load(std::memory_order_relaxed);
  if (head - reapedTail.load(std::memory_order_acquire) >= ReapedSlots) {
    reapedLost.fetch_add(1, std::memory_order_relaxed);
    if (connection >= 0) close(connection);
    return;
  }
  reaped[head % ReapedSlots] =
      Reaped{pid, signalled ? WTERMSIG(status) : 0, failed ? WEXITSTATUS(status) : 0, connection};
  reapedHead.store(head + 1, std::memory_order_release);
  Wake();
}

// Collects ended children while the record has room for one more. One
// left uncollected (the record full) waits, ended, its connection still
// held, until LogReaped has made room: none goes unnamed.
void CollectEnded() {
  int status;
  pid_t pid;
  while (reapedHead.load(std::memory_order_relaxed) - reapedTail.load(std::memory_order_acquire) <
         ReapedSlots) {
    if ((pid = waitpid(-1, &status, WNOHANG)) <= 0) return;
    Collected(pid, status);
  }
  collectWaits.store(true);
  Wake();
}

void OnChild(int) {
  int saved = errno;
  CollectEnded();
  errno = saved;
}

// In a new child: the connections its launcher holds for other children
// are not its own to keep open.
void DropInherited() {
  for (unsigned k = 0; k < heldSlots; ++k)
    if (held[k].pid) {
      close(held[k].fd);
      held[k].pid = 0;
    }
  for (unsigned k = reapedTail.load(); k != reapedHead.load(); ++k) {
    Reaped& r = reaped[k % ReapedSlots];
    if (r.connection >= 0) close(r.connection);
    r.connection = -1;
  }
  for (int fd : settling) close(fd);
  settling.clear();
  collectWaits.store(false);
  for (int& w : wake) {
    if (w >= 0) close(w);
    w = -1;
  }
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

unsigned Threader::LogReaped(std::vector<long>* ended) {
  unsigned tail = reapedTail.load(std::memory_order_relaxed);
  unsigned logged = 0;
  for (;;) {
    if (tail == reapedHead.load(std::memory_order_acquire)) {
      if (!collectWaits.exchange(false)) break;
      // The record has room again: what the handler left is collected
      // here, the handler kept out meanwhile.
      sigset_t chld, old;
      sigemptyset(&chld);
      sigaddset(&chld, SIGCHLD);
      pthread_sigmask(SIG_BLOCK, &chld, &old);
      CollectEnded();
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      continue;
    }
    ++logged;
    Reaped r = reaped[tail % ReapedSlots];
    reapedTail.store(++tail, std::memory_order_release);
    if (ended) ended->push_back(static_cast<long>(r.pid));
    if (r.connection >= 0) settling.push_back(r.connection);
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

void Threader::ReleaseSettled() {
  for (int fd : settling) close(fd);
  settling.clear();
}

bool Threader::AwaitWork(int fd) {
  if (fd < 0 || wake[0] < 0) return true;
  pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
  if (poll(p, 2, -1) < 0) return false;  // a signal: the caller reads its flags
  if (p[1].revents) {
    char buf[64];
    while (read(wake[0], buf, sizeof buf) > 0) {
    }
  }
  return p[0].revents != 0;
}

void MultiThreader::Launch(Thread* t) {
  Install(SIGCHLD, OnChild, SA_RESTART | SA_NOCLDSTOP);
  if (wake[0] < 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;

  // A stop or restart signal that reaches the child before it has set
  // its own dispositions would run the parent's handler there and be
  // lost: it waits, blocked, until the child is ready for it. The
  // child-exit signal waits too, until its connection is held.
  sigset_t stops, old;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  sigaddset(&stops, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &stops, &old);
  pid_t pid = -1;
  if (failForks.load() > 0)
    failForks.fetch_sub(1);
  else
    pid = fork();
  std::string unheld;
  if (pid > 0 && t->Connection() >= 0) unheld = HoldConnection(pid, t->Connection());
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
    if (!unheld.empty()) {
      Error e;
      e.Set(MsgSupp::ConnectionUnheld) << static_cast<int>(pid) << unheld.c_str();
      AssertLog.Report(&e);
    }
    return;
  }

  DropInherited();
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

void MultiThreader::Reap(std::vector<long>* ended) {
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
      Collected(pid, status);
      // As they come: more children than the record holds may end here.
      LogReaped(ended);
      continue;
    }
    if (errno == EINTR) continue;
    break;  // ECHILD: none left
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  LogReaped(ended);
  ReleaseSettled();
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

void RaiseOpenFilesLimit() {
  rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return;
  rlim_t want = r.rlim_max;
  if (want == RLIM_INFINITY) {
    // No soft limit may pass the system's ceiling for one process.
    want = rlim_t{1} << 20;
    const char ceilingFile[] = "/proc/sys/fs/nr_open";
    const int fd = IoOpen(ceilingFile, O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
      char text[32] = {};
      const ssize_t n = IoRead(fd, text, sizeof text - 1, ceilingFile);
      const unsigned long ceiling = n > 0 ? strtoul(text, nullptr, 10) : 0;
      if (ceiling > 0) want = ceiling;
      close(fd);
    }
  }
  if (want <= r.rlim_cur) return;
  const rlimit raised = {want, r.rlim_max};
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
  const int why = errno;
  Error e;
  e.Set(MsgSupp::FileLimitKept) << std::to_string(r.rlim_cur).c_str() << std::to_string(want).c_str()
                                << strerror(why);
  AssertLog.Report(&e);
}
