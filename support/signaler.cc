#include "support/signaler.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// How an interrupt is handled:
//   handler (signal context)  - writes one byte to a self-pipe, nothing else;
//   helper thread (ordinary)  - wakes on the byte, runs Intr() and _exits.
// The helper is started by the first registration, so a process that has
// never registered a clean-up has none: its handler ends the process at once,
// which is all Intr() would have left to do. A forked child shares neither
// the parent's pipe nor its helper; it starts its own at its first
// registration, since a thread started inside fork's child handler is not
// safe. Until then an interrupt ends the child without running the
// registrations it inherited (the parent still holds and runs them).

namespace {

pthread_mutex_t listLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

struct sigaction remembered;
bool haveRemembered = false;

int wakeRead = -1;
int wakeWrite = -1;
volatile sig_atomic_t helperReady = 0;

// The registration Intr() calls next; DeleteOnIntr moves it on when it
// removes that one, so a clean-up may unregister others.
Signaler::Registration* intrNext = nullptr;

class Locked {
 public:
  Locked() { pthread_mutex_lock(&listLock); }
  ~Locked() { pthread_mutex_unlock(&listLock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

void onintr(int) {
  int saved = errno;
  if (helperReady) {
    char byte = 1;
    ssize_t n = write(wakeWrite, &byte, 1);
    (void)n;
    errno = saved;
    return;
  }
  _exit(SignalerExitStatus);
}

// Flushes a standard stream unless another thread holds it: a thread blocked
// writing to a full pipe must not keep the process from ending.
void FlushIfFree(FILE* f) {
  if (ftrylockfile(f) != 0) return;
  fflush_unlocked(f);
  funlockfile(f);
}

// Posted by the helper once it runs its own code. A fork while a new thread
// is still being set up could copy a lock that thread holds into the child;
// once it waits in read it holds none. Only a fork waits for it: on a busy
// machine the new thread may not run for milliseconds, and every connection
// of a client or server process would pay them at its first registration.
sem_t helperStarted;
// Requires: listLock held. A helper started and not yet seen running.
bool helperUnconfirmed = false;

void AwaitHelperStart() {
  if (!helperUnconfirmed) return;
  while (sem_wait(&helperStarted) != 0 && errno == EINTR) {
  }
  helperUnconfirmed = false;
}

void* HelperMain(void*) {
  sem_post(&helperStarted);
  char byte;
  for (;;) {
    ssize_t n = read(wakeRead, &byte, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return nullptr;
  }
  // Held to the end: a thread that goes on meanwhile cannot register a
  // clean-up (for a file it is about to make) that would never run.
  pthread_mutex_lock(&listLock);
  signaler.Intr();
  FlushIfFree(stdout);
  FlushIfFree(stderr);
  _exit(SignalerExitStatus);
}

void CloseWakePipe() {
  helperReady = 0;
  if (wakeRead >= 0) close(wakeRead);
  if (wakeWrite >= 0) close(wakeWrite);
  wakeRead = wakeWrite = -1;
}

// Requires: listLock held.
void StartHelper() {
  if (helperReady) return;
  static bool semReady = false;
  if (!semReady) {
    sem_init(&helperStarted, 0, 0);
    semReady = true;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  wakeRead = fds[0];
  wakeWrite = fds[1];

  // The helper blocks every signal so that the handler runs on the threads
  // the program owns.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, HelperMain, nullptr);
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) {
    CloseWakePipe();
    return;
  }
  // The pipe holds a byte written meanwhile until the helper reads it.
  helperUnconfirmed = true;
  helperReady = 1;
}

void BeforeFork() {
  pthread_mutex_lock(&listLock);
  AwaitHelperStart();
}
void AfterForkParent() { pthread_mutex_unlock(&listLock); }

void AfterForkChild() {
  // The parent's owner id is recorded in the lock, so it is made afresh.
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&listLock, &attr);
  pthread_mutexattr_destroy(&attr);

  // The pipe is shared with the parent and its helper did not come along.
  CloseWakePipe();
  helperUnconfirmed = false;
}

bool InstallOnintr(int sig, struct sigaction* old) {
  struct sigaction sa = {};
  sa.sa_handler = onintr;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return sigaction(sig, &sa, old) == 0;
}

bool IsOnintr(const struct sigaction& sa) {
  return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == onintr;
}

}  // namespace

Signaler signaler;

Signaler::Signaler() : head(nullptr), disabled(0) {
  static bool forkHandlers = false;
  if (!forkHandlers) {
    pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild);
    forkHandlers = true;
  }
  Catch();
}

void Signaler::Catch() {
  struct sigaction old = {};
  if (!InstallOnintr(SIGINT, &old)) return;
  if (IsOnintr(old)) return;

  Locked lock;
  remembered = old;
  haveRemembered = true;
  bool own = (old.sa_flags & SA_SIGINFO) ||
             (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN);
  if (own) sigaction(SIGINT, &old, nullptr);
}

void Signaler::CatchTermination() { InstallOnintr(SIGTERM, nullptr); }

void Signaler::Block() {
  struct sigaction sa = {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

void Signaler::OnIntr(Callback fn, void* ptr) {
  if (disabled) return;
  Locked lock;
  // The helper must exist before the first registration can be needed.
  if (this == &signaler) StartHelper();
  head = new Registration{head, fn, ptr};
}

void Signaler::DeleteOnIntr(void* ptr) {
  if (disabled) return;
  Locked lock;
  for (Registration** link = &head; *link; link = &(*link)->next) {
    if ((*link)->ptr != ptr) continue;
    Registration* gone = *link;
    *link = gone->next;
    if (intrNext == gone) intrNext = gone->next;
    delete gone;
    return;
  }
}

void Signaler::Intr() {
  if (disabled) return;
  Locked lock;
  if (haveRemembered) sigaction(SIGINT, &remembered, nullptr);
  Registration* saved = intrNext;
  for (Registration* r = head; r; r = intrNext) {
    intrNext = r->next;
    r->fn(r->ptr);
  }
  intrNext = saved;
}

void Signaler::Disable() { disabled = 1; }
