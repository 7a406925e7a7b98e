#include "support/runcommand.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "support/error.h"
#include "support/iofault.h"
#include "support/msgsupp.h"
#include "support/strdict.h"
#include "support/strops.h"

namespace {

// Block size for collecting a child's output.
const int kReadBlock = 1024;
// Room for the decimal error number a child reports when exec fails.
const int kStatusBytes = 8;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void AppendQuoted(StrBuf& line, const StrPtr& arg) {
  if (line.Length()) line.Extend(' ');
  if (strchr(arg.Text(), ' ')) {
    line.Extend('\'');
    line.Append(&arg);
    line.Extend('\'');
  } else {
    line.Append(&arg);
  }
  line.Terminate();
}

// A write that cannot raise SIGPIPE in the calling thread: the signal is
// held while writing and a pending one is consumed, so a child that left
// early gives EPIPE instead of ending this process.
ssize_t WriteNoSigpipe(int fd, const char* buf, size_t len) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool wasPending = false;
  if (sigpending(&pending) == 0) wasPending = sigismember(&pending, SIGPIPE);
  ssize_t n;
  do {
    n = write(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  int saved = errno;
  // A write cut short by a closing reader raises the signal too.
  if (!wasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

// Moves fd out of the standard range in a freshly forked child so that
// placing the other channels cannot overwrite it.
int Lift(int fd) {
  return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// Marks every descriptor above the standard three close-on-exec, so a
// program started here inherits none of the caller's files (a server's
// tables, journal and redo file among them). Async-signal-safe: it runs
// between fork and exec.
void CloseAboveStdOnExec() {
#ifdef SYS_close_range
  // CLOSE_RANGE_CLOEXEC, which older headers lack.
  const unsigned kCloseRangeCloexec = 1u << 2;
  if (syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloexec) == 0) return;
#endif
  long top = sysconf(_SC_OPEN_MAX);
  if (top < 0) top = 1024;
  for (int fd = 3; fd < top; ++fd) {
    int f = fcntl(fd, F_GETFD);
    if (f >= 0 && !(f & FD_CLOEXEC)) fcntl(fd, F_SETFD, f | FD_CLOEXEC);
  }
}

[[noreturn]] void ExecInChild(char* const* argv, int in, int out, int err, int statusFd,
                              pid_t group, bool onlyStd, int third, int tellFd) {
  if (group >= 0) setpgid(0, group);
  // Its own pid, to what watches its group, before it can run anything
  // that might end the process that started it.
  if (tellFd >= 0) {
    const pid_t self = getpid();
    ssize_t told = write(tellFd, &self, sizeof self);
    (void)told;
  }
  in = Lift(in);
  out = Lift(out);
  err = Lift(err);
  // Above 3 itself, so that placing it there changes its flags; the copy
  // it came as is not kept.
  if (third >= 0) {
    const int given = third;
    third = fcntl(given, F_DUPFD_CLOEXEC, 4);
    close(given);
  }
  if ((in >= 0 && dup2(in, 0) < 0) || (out >= 0 && dup2(out, 1) < 0) ||
      (err >= 0 && dup2(err, 2) < 0)) {
    // Nothing was executed; report it like a failed exec.
  } else {
    if (onlyStd) CloseAboveStdOnExec();
    if (third < 0 || dup2(third, 3) == 3) execvp(argv[0], argv);
  }
  // Given up before the caller hears of it: the socket is the caller's alone
  // again when it does.
  if (third >= 0) {
    close(third);
    close(3);
  }
  char num[kStatusBytes];
  char* end = num + sizeof(num);
  char* p = end;
  *--p = 0;
  unsigned v = static_cast<unsigned>(errno);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && p > num);
  ssize_t ignored = write(statusFd, p, static_cast<size_t>(end - p));
  (void)ignored;
  _exit(255);
}

// Forks and executes argv with in, out and err (each -1 to keep the
// parent's) as its standard streams. Returns the child's pid, or -1 with e
// set when it did not start (the failed child is already reaped). With
// detach the program runs as a grandchild nobody waits for, and its pid is
// returned once it started (the child between them passes it up). With a group of 0 the child leads a process
// group of its own, with a group above 0 it joins that one (set on both sides of the fork, so it holds
// whichever runs first); with -1 it stays in the caller's.
// With onlyStd the program inherits no descriptor but the standard three.
int Spawn(const StrPtr& cmd, char* const* argv, int in, int out, int err, bool detach, Error* e,
          pid_t group = -1, bool onlyStd = false, int third = -1, int tellFd = -1) {
  int status[2];
  if (pipe2(status, O_CLOEXEC) < 0) {
    e->Sys("pipe", "");
    return -1;
  }
  // The grandchild's pid, from the child that forked it.
  int grandPid[2] = {-1, -1};
  if (detach && pipe2(grandPid, O_CLOEXEC) < 0) {
    e->Sys("pipe", "");
    close(status[0]);
    close(status[1]);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    e->Sys("fork", "");
    close(status[0]);
    close(status[1]);
    if (detach) {
      close(grandPid[0]);
      close(grandPid[1]);
    }
    return -1;
  }
  if (pid == 0) {
    close(status[0]);
    if (detach) {
      close(grandPid[0]);
      pid_t grand = fork();
      if (grand != 0) {
        const bool told = grand > 0 && write(grandPid[1], &grand, sizeof grand) == static_cast<ssize_t>(sizeof grand);
        _exit(told ? 0 : 255);
      }
      close(grandPid[1]);
    }
    ExecInChild(argv, in, out, err, status[1], group, onlyStd, third, tellFd);
  }
  if (group >= 0) setpgid(pid, group ? group : pid);
  close(status[1]);
  pid_t grand = 0;
  if (detach) {
    close(grandPid[1]);
    int ws = 0;
    int r;
    do {
      r = waitpid(pid, &ws, 0);
    } while (r < 0 && errno == EINTR);
    ssize_t got;
    do {
      got = read(grandPid[0], &grand, sizeof grand);
    } while (got < 0 && errno == EINTR);
    close(grandPid[0]);
    if ((r == pid && (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0)) || got != static_cast<ssize_t>(sizeof grand)) {
      close(status[0]);
      errno = EAGAIN;
      e->Sys("fork", "");
      return -1;
    }
  }
  char buf[kStatusBytes + 1];
  ssize_t n;
  do {
    n = read(status[0], buf, kStatusBytes);
  } while (n < 0 && errno == EINTR);
  close(status[0]);
  if (n > 0) {
    buf[n] = 0;
    if (!detach) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    errno = atoi(buf);
    e->Sys("Execution Failed", cmd);
    return -1;
  }
  return detach ? grand : pid;
}

long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Milliseconds left until deadline, for poll: -1 for no deadline.
int PollTimeout(long long deadline) {
  if (deadline < 0) return -1;
  long long left = deadline - NowMs();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Waits for fd to be ready for events until deadline: 1 ready, 0 timed
// out, -1 failed.
int PollOne(int fd, short events, long long deadline) {
  for (;;) {
    struct pollfd pf = {fd, events, 0};
    int r = poll(&pf, 1, PollTimeout(deadline));
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? -1 : r;
  }
}

int ExitStatus(int ws) {
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  // A program killed by a signal must not look like one that succeeded.
  if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
  return 255;
}

int WaitPid(int pid) {
  int ws = 0;
  int r;
  do {
    r = waitpid(pid, &ws, 0);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? r : ExitStatus(ws);
}

// Null-ended vector over words [from, to); false when there are too many.
bool MakeVector(const StrArray& words, int from, int to, std::vector<char*>& vec) {
  vec.clear();
  if (to - from >= RunCommand::MaxArgs) return false;
  for (int i = from; i < to; ++i) vec.push_back(words.Get(i)->Text());
  vec.push_back(nullptr);
  return true;
}

void TooMany(const StrPtr& cmd, Error* e) {
  errno = E2BIG;
  e->Sys("Execution Failed", cmd);
}

}  // namespace

// ---- RunArgs

void RunArgs::AddArg(const StrPtr& arg) {
  AppendQuoted(line, arg);
  words.Put(arg);
}

void RunArgs::AddArg(const char* arg) { AddArg(StrRef(arg)); }

void RunArgs::AddCmd(const char* cmd) {
  // The pieces between single spaces never hold a space, so the line gets
  // the text as it is.
  if (line.Length()) line.Extend(' ');
  line.Append(cmd);
  line.Terminate();

  std::vector<char*> vec(strlen(cmd) / 2 + 1);
  StrBuf tmp;
  int n = StrOps::Words(tmp, cmd, vec.data(), static_cast<int>(vec.size()));
  for (int i = 0; i < n; ++i) words.Put(StrRef(vec[i]));
}

void RunArgs::AddPipe() {
  if (line.Length()) line.Extend(' ');
  line.Append("|");
  pipes.push_back(words.Count());
  words.Put(StrRef("|"));
}

bool RunArgs::IsPipe(int i) const {
  return std::find(pipes.begin(), pipes.end(), i) != pipes.end();
}

void RunArgs::SetArgs(int argc, const char* const* argv) {
  line.Clear();
  line.Terminate();
  words.Clear();
  pipes.clear();
  for (int i = 0; i < argc; ++i) AddArg(argv[i]);
}

int RunArgs::Argc(char** vec, int maxVec) {
  return StrOps::Words(scratch, line.Text(), vec, maxVec);
}

// ---- RunArgv

void RunArgv::AddCmd(const char* cmd) {
  const char* p = cmd;
  for (;;) {
    const char* sp = strchr(p, ' ');
    if (!sp) {
      AddArg(StrRef(p));
      return;
    }
    AddArg(StrRef(p, static_cast<int>(sp - p)));
    p = sp + 1;
  }
}

void RunArgv::SetArgs(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) AddArg(argv[i]);
}

int RunArgv::Argc(char** vec, int maxVec) {
  if (maxVec <= 0) return 0;
  int n = std::min(args->Count(), maxVec - 1);
  for (int i = 0; i < n; ++i) vec[i] = args->Edit(i)->Text();
  vec[n] = nullptr;
  return n;
}

StrBuf& RunArgv::Text(StrBuf& buf) const {
  buf.Clear();
  for (int i = 0; i < args->Count(); ++i) AppendQuoted(buf, *args->Get(i));
  buf.Terminate();
  return buf;
}

namespace {

// The template with each "%quote%" turned into a double quote; every
// other percent sign stays for the expansion of the words.
void GroupQuotes(const StrPtr& text, StrBuf& out) {
  out.Clear();
  const char* p = text.Text();
  const char* end = text.End();
  while (p < end) {
    const char* open = static_cast<const char*>(memchr(p, '%', static_cast<size_t>(end - p)));
    if (!open) break;
    const char* close =
        static_cast<const char*>(memchr(open + 1, '%', static_cast<size_t>(end - open - 1)));
    if (!close) break;
    out.Append(p, static_cast<int>(open - p));
    if (close - open - 1 == 5 && !memcmp(open + 1, "quote", 5)) out.Extend('"');
    else out.Append(open, static_cast<int>(close + 1 - open));
    p = close + 1;
  }
  out.Append(p, static_cast<int>(end - p));
  out.Terminate();
}

}  // namespace

void RunExpandArgs(RunArgv& args, const StrPtr& text, StrDict& vars, const char* listVar) {
  StrBuf grouped;
  GroupQuotes(text, grouped);
  std::vector<char*> vec(static_cast<size_t>(grouped.Length()) / 2 + 1);
  StrBuf tmp;
  int n = StrOps::Words(tmp, grouped.Text(), vec.data(), static_cast<int>(vec.size()));
  StrBuf listWord;
  if (listVar) listWord << "%" << listVar << "%";
  StrBuf arg;
  for (int i = 0; i < n; ++i) {
    if (listVar && !strcmp(vec[i], listWord.Text())) {
      StrPtr* list = vars.GetVar(listVar);
      const char* p = list ? list->Text() : "";
      while (*p) {
        const char* sp = strchr(p, ' ');
        int len = sp ? static_cast<int>(sp - p) : static_cast<int>(strlen(p));
        if (len) args.AddArg(StrRef(p, len));
        p += len + (sp ? 1 : 0);
      }
      continue;
    }
    arg.Clear();
    StrOps::Expand(arg, StrRef(vec[i]), vars);
    args.AddArg(arg);
  }
}

// ---- RunCommand

int RunCommand::Run(RunArgs& args, Error* e) {
  const StrArray& words = args.Words();
  // Each program of the pipeline, its output feeding the next one's input.
  std::vector<int> pids;
  std::vector<char*> vec;
  int prevRead = -1;
  int from = 0;
  bool failed = false;
  for (int i = 0; i <= words.Count() && !failed; ++i) {
    if (i < words.Count() && !args.IsPipe(i)) continue;
    bool last = i == words.Count();
    int link[2] = {-1, -1};
    if (from == i) {
      errno = ENOENT;
      e->Sys("Execution Failed", args.Text());
      failed = true;
    } else if (!MakeVector(words, from, i, vec)) {
      TooMany(args.Text(), e);
      failed = true;
    } else if (!last && pipe2(link, O_CLOEXEC) < 0) {
      e->Sys("pipe", "");
      failed = true;
    } else {
      int p = Spawn(args.Text(), vec.data(), prevRead, link[1], -1, false, e);
      if (p < 0) failed = true;
      else pids.push_back(p);
    }
    CloseFd(prevRead);
    CloseFd(link[1]);
    prevRead = link[0];
    from = i + 1;
  }
  CloseFd(prevRead);
  int status = 0;
  for (int p : pids) status = WaitPid(p);
  return failed ? -1 : status;
}

int RunCommand::Run(RunArgv& args, Error* e) {
  std::vector<char*> vec;
  StrBuf text;
  args.Text(text);
  if (args.Args().Count() == 0) {
    errno = ENOENT;
    e->Sys("Execution Failed", text);
    return -1;
  }
  if (!MakeVector(args.Args(), 0, args.Args().Count(), vec)) {
    TooMany(text, e);
    return -1;
  }
  int p = Spawn(text, vec.data(), -1, -1, -1, false, e);
  return p < 0 ? -1 : WaitPid(p);
}

int RunCommand::RunInWindow(RunArgs& args, Error* e) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) return 0;
  std::vector<char*> vec;
  const StrArray& words = args.Words();
  for (int i = 0; i < words.Count(); ++i) {
    if (args.IsPipe(i)) {
      errno = EINVAL;
      e->Sys("Execution Failed", args.Text());
      return -1;
    }
  }
  if (!words.Count()) return 0;
  if (!MakeVector(words, 0, words.Count(), vec)) {
    TooMany(args.Text(), e);
    return -1;
  }
  Spawn(args.Text(), vec.data(), -1, -1, -1, true, e);
  return 0;
}

int RunCommand::RunInWindow(RunArgv& args, Error* e) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display || !args.Args().Count()) return 0;
  std::vector<char*> vec;
  StrBuf text;
  args.Text(text);
  if (!MakeVector(args.Args(), 0, args.Args().Count(), vec)) {
    TooMany(text, e);
    return -1;
  }
  Spawn(text, vec.data(), -1, -1, -1, true, e);
  return 0;
}

void RunCommand::RunChild(RunArgs& args, int flags, int* fds, Error* e) {
  fds[0] = fds[1] = -1;
  const StrArray& words = args.Words();
  std::vector<char*> vec;
  for (int i = 0; i < words.Count(); ++i) {
    if (args.IsPipe(i)) {
      errno = EINVAL;
      e->Sys("Execution Failed", args.Text());
      return;
    }
  }
  if (!words.Count()) {
    errno = ENOENT;
    e->Sys("Execution Failed", args.Text());
    return;
  }
  if (!MakeVector(words, 0, words.Count(), vec)) {
    TooMany(args.Text(), e);
    return;
  }
  DoRunChild(args.Text(), vec.data(), flags, fds, e);
}

void RunCommand::RunChild(RunArgv& args, int flags, int* fds, Error* e) {
  fds[0] = fds[1] = -1;
  StrBuf text;
  args.Text(text);
  std::vector<char*> vec;
  if (!args.Args().Count()) {
    errno = ENOENT;
    e->Sys("Execution Failed", text);
    return;
  }
  if (!MakeVector(args.Args(), 0, args.Args().Count(), vec)) {
    TooMany(text, e);
    return;
  }
  DoRunChild(text, vec.data(), flags, fds, e);
}

void RunCommand::DoRunChild(const StrPtr& cmd, char* const* argv, int flags, int* fds, Error* e) {
  // Every descriptor is made close-on-exec so that no other child started
  // meanwhile inherits one; the child's standard streams are copies.
  int childIn = -1, childOut = -1;
  fds[0] = fds[1] = -1;
  detachedPid = 0;
  if (flags & RUN_DETACHED) {
    int null = IoOpen("/dev/null", O_RDWR | O_CLOEXEC, 0);
    if (null < 0) {
      e->Sys("open", "/dev/null");
      return;
    }
    const int p = Spawn(cmd, argv, null, null, null, true, e, GroupOf(flags), true, handed);
    close(null);
    handed = -1;
    detachedPid = p > 0 ? p : 0;
    return;
  }
  if (flags & RUN_NO_OUTPUT) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) < 0) {
      e->Sys("pipe", "");
      return;
    }
    childIn = p[0];
    fds[1] = p[1];
  } else if (flags & RUN_SOCKETPAIR) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) {
      e->Sys("socketpair", "");
      return;
    }
    fds[0] = sv[0];
    fds[1] = fcntl(sv[0], F_DUPFD_CLOEXEC, 0);
    childIn = childOut = sv[1];
    if (fds[1] < 0) {
      e->Sys("socketpair", "");
      CloseFd(childIn);
      childOut = -1;
      CloseFd(fds[0]);
      return;
    }
  } else {
    int o[2], i[2];
    if (pipe2(o, O_CLOEXEC) < 0) {
      e->Sys("pipe", "");
      return;
    }
    if (pipe2(i, O_CLOEXEC) < 0) {
      e->Sys("pipe", "");
      close(o[0]);
      close(o[1]);
      return;
    }
    fds[0] = o[0];
    childOut = o[1];
    childIn = i[0];
    fds[1] = i[1];
  }

  int err = (flags & (RUN_NO_OUTPUT | RUN_STDOUT_ONLY)) ? -1 : childOut;
  // A child run through pipes (a trigger, a sign-on program) gets only
  // its standard streams: nothing the caller holds open leaks into it.
  int p = Spawn(cmd, argv, childIn, childOut, err, false, e, GroupOf(flags), true, -1, tellGroupFd);
  if (childOut != childIn) CloseFd(childOut);
  CloseFd(childIn);
  if (p < 0) {
    CloseFd(fds[0]);
    CloseFd(fds[1]);
    return;
  }
  pid = p;
  ended = false;
}

int RunCommand::PollChild(unsigned long ms) {
  if (ended) return 1;
  if (!pid) return 0;
  for (unsigned long waited = 0;; waited += 10) {
    int ws = 0;
    int r = waitpid(pid, &ws, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {
      ended = true;
      endStatus = r == pid ? ExitStatus(ws) : r;
      pid = 0;
      return 1;
    }
    if (waited >= ms) return 0;
    struct timespec step = {0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
}

int RunCommand::WaitChild() {
  if (ended) {
    ended = false;
    return endStatus;
  }
  if (!pid) return 0;
  int p = pid;
  pid = 0;
  return WaitPid(p);
}

// ---- RunCommandIo

RunCommandIo::~RunCommandIo() {
  CloseWrite();
  CloseRead();
  WaitChild();
  EndWatchdog();
}

void RunCommandIo::StartWatchdog() {
  // The child's bound, counted from its start: once this process ends, no
  // one else would stop it there.
  const long long deadline = NowMs() + timeLimit * 1000LL;
  int alive[2];
  if (pipe2(alive, O_CLOEXEC) < 0) return;
  const pid_t w = fork();
  if (w < 0) {
    close(alive[0]);
    close(alive[1]);
    return;
  }
  if (w == 0) {
    // Only the pipe is kept: a copy of a table, a lock or the client's
    // socket held here would outlive the process that owns it.
    if (dup2(alive[0], 0) < 0) _exit(0);
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 1u, ~0u, 0u) != 0)
#endif
    {
      long top = sysconf(_SC_OPEN_MAX);
      for (int fd = 1; fd < (top < 0 ? 1024 : top); ++fd) close(fd);
    }
    setpgid(0, 0);
    // The child's pid, which it sends itself before it runs its program;
    // then the pipe's end, once this process has ended, however it ended.
    // No pid: no child was started, and there is nothing to watch.
    pid_t child = 0;
    ssize_t got;
    while ((got = read(0, &child, sizeof child)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof child)) _exit(0);
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    // A child already gone (collected, or its number given to a process
    // that is not in this group) has ended: nothing is left to watch.
    if ((ended < 0 && errno == ESRCH) || (ended >= 0 && getpgid(child) != getpid())) _exit(0);
    struct pollfd p = {0, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    // The child may run on to the bound it had, no further; one that ends
    // before it leaves the rest of its group as it would have.
    for (long long now = NowMs(); now < deadline; now = NowMs()) {
      struct pollfd c = {ended, POLLIN, 0};
      const int wait = static_cast<int>(std::min(deadline - now, 1000LL * 3600));
      if (ended >= 0 ? poll(&c, 1, wait) > 0 : (poll(nullptr, 0, wait), false)) _exit(0);
    }
    kill(0, SIGKILL);
    _exit(0);
  }
  setpgid(w, w);
  close(alive[0]);
  watchdog = w;
  watchdogPipe = alive[1];
}

void RunCommandIo::EndWatchdog() {
  if (watchdog > 0) {
    kill(watchdog, SIGKILL);
    while (waitpid(watchdog, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  watchdog = 0;
  CloseFd(watchdogPipe);
}

void RunCommandIo::CloseRead() { CloseFd(rfd); }
void RunCommandIo::CloseWrite() { CloseFd(wfd); }

void RunCommandIo::SetLimits(int maxOutput, int seconds) {
  outputLimit = maxOutput > 0 ? maxOutput : 0;
  timeLimit = seconds > 0 ? seconds : 0;
}

void RunCommandIo::Begin(const StrPtr& text) {
  CloseRead();
  CloseWrite();
  EndWatchdog();
  pending.Clear();
  command.Set(text);
  ownGroup = timeLimit > 0;
}

void RunCommandIo::Start(RunArgs& args, Error* e) {
  int fds[2];
  Begin(args.Text());
  if (ownGroup) StartWatchdog();
  joinGroup = watchdog;
  tellGroupFd = watchdog ? watchdogPipe : -1;
  RunChild(args, RUN_CAPTURE | (ownGroup ? RUN_OWN_GROUP : 0), fds, e);
  joinGroup = 0;
  tellGroupFd = -1;
  rfd = fds[0];
  wfd = fds[1];
  if (e->Test() || !Pid()) EndWatchdog();
}

void RunCommandIo::Start(RunArgv& args, Error* e) {
  int fds[2];
  StrBuf text;
  Begin(args.Text(text));
  if (ownGroup) StartWatchdog();
  joinGroup = watchdog;
  tellGroupFd = watchdog ? watchdogPipe : -1;
  RunChild(args, RUN_CAPTURE | (ownGroup ? RUN_OWN_GROUP : 0), fds, e);
  joinGroup = 0;
  tellGroupFd = -1;
  rfd = fds[0];
  wfd = fds[1];
  if (e->Test() || !Pid()) EndWatchdog();
}

void RunCommandIo::Stop(Error* e) {
  if (int p = Pid()) kill(ownGroup ? -(watchdog ? watchdog : p) : p, SIGKILL);
  CloseWrite();
  CloseRead();
  WaitChild();
  EndWatchdog();
  e->Set(MsgSupp::CommandStopped) << command << timeLimit;
}

int RunCommandIo::WaitUntil(long long deadline, Error* e) {
  int p = Pid();
  if (deadline < 0 || !p) return WaitChild();
  // A child may close its output and still run on: its exit is waited
  // for through a descriptor that polls readable once it has ended.
  int fd = static_cast<int>(syscall(SYS_pidfd_open, p, 0));
  if (fd < 0) return WaitChild();
  int r = PollOne(fd, POLLIN, deadline);
  close(fd);
  if (r == 0) {
    Stop(e);
    return -1;
  }
  const int status = WaitChild();
  EndWatchdog();
  return status;
}

int RunCommandIo::Run(RunArgs& args, const StrPtr& in, StrBuf& out, Error* e) {
  Start(args, e);
  return ProcessRunResults(in, out, e);
}

int RunCommandIo::Run(RunArgv& args, const StrPtr& in, StrBuf& out, Error* e) {
  Start(args, e);
  return ProcessRunResults(in, out, e);
}

int RunCommandIo::ProcessRunResults(const StrPtr& in, StrBuf& out, Error* e) {
  if (e->Test()) return -1;
  out.Clear();
  out.Terminate();
  long long deadline = timeLimit ? NowMs() + timeLimit * 1000LL : -1;
  // Input and output move together: a child that answers before it has
  // read everything would otherwise block both sides on full pipes.
  int sent = 0;
  if (!in.Length()) CloseWrite();
  while (rfd >= 0 || wfd >= 0) {
    struct pollfd pf[2];
    int n = 0;
    if (rfd >= 0) pf[n++] = {rfd, POLLIN, 0};
    if (wfd >= 0) pf[n++] = {wfd, POLLOUT, 0};
    int ready = poll(pf, n, PollTimeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      e->Sys("poll", "command");
      return -1;
    }
    if (ready == 0) {
      Stop(e);
      StrOps::StripNewline(out);
      return -1;
    }
    for (int k = 0; k < n; ++k) {
      if (!pf[k].revents) continue;
      if (pf[k].fd == wfd) {
        // At most what a pipe that polls writable takes without blocking.
        size_t chunk = std::min(static_cast<size_t>(in.Length() - sent), static_cast<size_t>(PIPE_BUF));
        ssize_t w = WriteNoSigpipe(wfd, in.Text() + sent, chunk);
        if (w < 0 && errno == EAGAIN) continue;
        if (w < 0 && errno == EPIPE) {
          // The child stopped reading; what it says and its status decide.
          CloseWrite();
          continue;
        }
        if (w < 0) {
          e->Sys("write", "command");
          return -1;
        }
        sent += static_cast<int>(w);
        if (sent >= in.Length()) CloseWrite();
      } else {
        char block[kReadBlock];
        ssize_t r;
        do {
          r = read(rfd, block, kReadBlock);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
          e->Sys("read", "command");
          return -1;
        }
        if (r == 0) CloseRead();
        int keep = static_cast<int>(r);
        if (outputLimit) keep = std::min(keep, std::max(0, outputLimit - out.Length()));
        if (keep) {
          out.Append(block, keep);
          out.Terminate();
        }
      }
    }
  }
  int status = WaitUntil(deadline, e);
  if (status < 0 && e->Test()) {
    StrOps::StripNewline(out);
    return -1;
  }
  if (status != 0 && !out.Length()) out.Set(RunCommandIo::NoErrorMessage);
  StrOps::StripNewline(out);
  return status;
}

int RunCommandIo::Finish(Error* e) {
  CloseWrite();
  CloseRead();
  return WaitUntil(timeLimit ? NowMs() + timeLimit * 1000LL : -1, e);
}

int RunCommandIo::Read(char* buf, int len, Error* e) {
  CloseWrite();
  if (rfd < 0) return 0;
  if (timeLimit) {
    int ready = PollOne(rfd, POLLIN, NowMs() + timeLimit * 1000LL);
    if (ready == 0) {
      Stop(e);
      return -1;
    }
  }
  ssize_t r;
  do {
    r = read(rfd, buf, static_cast<size_t>(len));
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    e->Sys("read", "command");
    return -1;
  }
  if (r == 0) CloseRead();
  return static_cast<int>(r);
}

int RunCommandIo::Read(const StrPtr& buf, Error* e) {
  if (pending.Length()) {
    int n = std::min(buf.Length(), pending.Length());
    memcpy(buf.Text(), pending.Text(), static_cast<size_t>(n));
    StrBuf rest;
    rest.Set(pending.Text() + n, pending.Length() - n);
    pending.Set(rest);
    return n;
  }
  return Read(buf.Text(), buf.Length(), e);
}

int RunCommandIo::Write(const StrPtr& buf, Error* e) {
  if (wfd < 0) {
    errno = EBADF;
    e->Sys("write", "command");
    return -1;
  }
  if (!timeLimit) {
    ssize_t w = WriteNoSigpipe(wfd, buf.Text(), static_cast<size_t>(buf.Length()));
    if (w < 0) {
      e->Sys("write", "command");
      return -1;
    }
    return static_cast<int>(w);
  }
  // Pieces a pipe that polls writable takes at once, so no write outlasts
  // the wait it is allowed.
  int sent = 0;
  while (sent < buf.Length()) {
    int ready = PollOne(wfd, POLLOUT, NowMs() + timeLimit * 1000LL);
    if (ready == 0) {
      Stop(e);
      return -1;
    }
    size_t chunk =
        std::min(static_cast<size_t>(buf.Length() - sent), static_cast<size_t>(PIPE_BUF));
    ssize_t w = WriteNoSigpipe(wfd, buf.Text() + sent, chunk);
    if (w < 0 && errno == EAGAIN) continue;
    if (w < 0) {
      e->Sys("write", "command");
      return -1;
    }
    sent += static_cast<int>(w);
  }
  return sent;
}

StrBuf* RunCommandIo::ReadError(Error* e) {
  while (pending.Length() < MaxErrorText) {
    int room = MaxErrorText - pending.Length();
    char* p = pending.Alloc(room);
    int n = Read(p, room, e);
    pending.SetLength(pending.Length() - room + (n > 0 ? n : 0));
    pending.Terminate();
    if (n < 0) return nullptr;
    if (n == 0) {
      int status = WaitUntil(timeLimit ? NowMs() + timeLimit * 1000LL : -1, e);
      if (status == 0 || e->Test()) return nullptr;
      StrOps::StripNewline(pending);
      return &pending;
    }
  }
  return nullptr;
}
