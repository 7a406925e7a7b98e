#include "support/threader.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/errorlog.h"
#include "support/signaler.h"

namespace {

// Every scenario runs in a process of its own: launchers change signal
// handlers and the process group, and their children must not outlive it.
int RunIsolated(const std::function<int()>& scenario) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    int rc = scenario();
    fflush(nullptr);
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Log entries reported on AssertLog in this process, formatted.
std::vector<std::string> logged;

void CaptureLog() {
  AssertLog.SetLog("/dev/null");
  AssertLog.SetHook(nullptr, [](void*, const Error* e) {
    StrBuf buf;
    e->Fmt(buf);
    std::string text(buf.Text(), buf.Length());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const char* sev = e->IsFatal() ? "fatal" : e->IsInfo() ? "info" : "other";
    logged.push_back(std::string(sev) + ": " + text);
  });
}

bool Logged(const std::string& entry) {
  for (const std::string& l : logged)
    if (l == entry) return true;
  return false;
}

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe(fd) != 0) fd[0] = fd[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fd[0] >= 0) close(fd[0]);
    fd[0] = -1;
  }
  void CloseWrite() {
    if (fd[1] >= 0) close(fd[1]);
    fd[1] = -1;
  }
  void Put(const std::string& s) const {
    if (write(fd[1], s.data(), s.size()) != static_cast<ssize_t>(s.size())) _exit(90);
  }
  // Reads what is written until end of file or the timeout.
  std::string Drain(int timeoutMs = 20000) const {
    std::string out;
    char buf[256];
    for (;;) {
      pollfd p = {fd[0], POLLIN, 0};
      int ready = poll(&p, 1, timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return out + "<timeout>";
      ssize_t n = read(fd[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return out;
      out.append(buf, n);
    }
  }
  // Reads exactly n bytes, or fewer at end of file.
  std::string Take(size_t n) const {
    std::string out;
    char c;
    while (out.size() < n) {
      ssize_t got = read(fd[0], &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1) break;
      out += c;
    }
    return out;
  }
};

class FnThread : public Thread {
 public:
  FnThread(std::function<void()> fn, int* deleted) : fn_(std::move(fn)), deleted_(deleted) {}
  ~FnThread() override {
    if (deleted_) ++*deleted_;
  }
  void Run() override { fn_(); }

 private:
  std::function<void()> fn_;
  int* deleted_;
};

class CountingProcess : public Process {
 public:
  void Child() override { ++children; }
  void Cancel() override { ++cancels; }
  volatile int children = 0;
  volatile int cancels = 0;
};

// Waits for a signal to change a flag, bounded.
bool WaitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 2000 && !cond(); ++i) {
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return cond();
}

TEST(Threader, SingleModeRunsInlineAndRestartsOnHangup) {
  EXPECT_EQ(0, RunIsolated([] {
    CountingProcess proc;
    Threader* t = MakeThreader(ThreadingSingle, &proc);
    if (!t || Threader::Current() != t) return 1;
    int ran = 0, deleted = 0;
    t->Launch(new FnThread([&] { ran = getpid(); }, &deleted));
    if (ran != getpid() || deleted != 1) return 2;
    raise(SIGHUP);
    if (!t->IsRestarted() || t->IsCancelled() || proc.cancels != 1) return 3;
    delete t;
    return Threader::Current() == nullptr ? 0 : 4;
  }));
}

TEST(Threader, SingleModeLeavesTerminationToTheDefault) {
  EXPECT_EQ(1000 + SIGTERM, RunIsolated([] {
    CountingProcess proc;
    MakeThreader(ThreadingSingle, &proc);
    raise(SIGTERM);
    return 0;
  }));
}

TEST(Threader, UnknownModeMakesNoLauncher) {
  EXPECT_EQ(nullptr, MakeThreader(3, nullptr));
}

TEST(Threader, MultiModeRunsEachThreadInAChild) {
  EXPECT_EQ(0, RunIsolated([] {
    CaptureLog();
    CountingProcess proc;
    Threader* t = MakeThreader(ThreadingMulti, &proc);
    if (getpgrp() != getpid()) return 1;
    Pipe out;
    int deleted = 0;
    pid_t self = getpid();
    for (int i = 0; i < 3; ++i)
      t->Launch(new FnThread(
          [&, i] {
            // The child calls Child first and runs with default handlers.
            struct sigaction sa;
            sigaction(SIGTERM, nullptr, &sa);
            bool ok = getpid() != self && proc.children == 1 && sa.sa_handler == SIG_DFL;
            out.Put(ok ? std::to_string(i) : "x");
          },
          &deleted));
    if (deleted != 3 || proc.children != 0) return 2;
    out.CloseWrite();
    std::string got = out.Drain();
    if (got.size() != 3 || got.find('x') != std::string::npos) return 3;
    t->Reap();
    if (waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) return 4;
    return logged.empty() ? 0 : 5;
  }));
}

TEST(Threader, ChildKilledBySignalIsLoggedByTheLoopNotTheHandler) {
  EXPECT_EQ(0, RunIsolated([] {
    CaptureLog();
    CountingProcess proc;
    Threader* t = MakeThreader(ThreadingMulti, &proc);
    Pipe pids;
    t->Launch(new FnThread([&] {
      pids.Put(std::to_string(getpid()) + "\n");
      raise(SIGKILL);
    }, nullptr));
    t->Launch(new FnThread([&] { pids.Put("ok\n"); }, nullptr));
    pids.CloseWrite();
    std::string got = pids.Drain();
    std::string killed = got.substr(0, got.find('\n'));
    if (killed == "ok") killed = got.substr(3, got.find('\n', 3) - 3);
    // Nothing is written until the loop asks for it.
    if (!logged.empty()) return 1;
    std::string want = "fatal: Process " + killed + " exited on a signal 9!";
    if (!WaitFor([&] {
          Threader::LogReaped();
          return Logged(want);
        }))
      return 2;
    t->Reap();
    return logged.size() == 1 ? 0 : 3;
  }));
}

// Keeps the child-exit handler out until the test lets it in with
// sigprocmask(SIG_UNBLOCK) of the set given back.
sigset_t HoldChildEnds() {
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, nullptr);
  return chld;
}

// Each way a connection's child can end: an end before its work's end is
// logged (entry, after the process id) and settled by the loop; the work's
// own end is neither.
const struct ChildEnd {
  const char* name;
  void (*end)();
  const char* entry;
} kChildEnds[] = {
    {"SIGKILL", [] { raise(SIGKILL); }, " exited on a signal 9!"},
    {"abort", [] { abort(); }, " exited on a signal 6!"},
    {"_exit(1)", [] { _exit(1); }, " exited with status 1!"},
    {"its work's end", [] {}, nullptr},
};

// Every way a child ends before its work's end is counted for the loop to
// settle (and logged), whatever it is; a child whose work ran out is not.
TEST(Threader, EveryEndBeforeTheWorksEndIsCountedAndLogged) {
  for (const ChildEnd& c : kChildEnds) {
    EXPECT_EQ(0, RunIsolated([&] {
      CaptureLog();
      CountingProcess proc;
      Threader* t = MakeThreader(ThreadingMulti, &proc);
      Pipe pid;
      t->Launch(new FnThread([&] {
        pid.Put(std::to_string(getpid()));
        pid.CloseWrite();
        c.end();
      }, nullptr));
      pid.CloseWrite();
      const std::string child = pid.Drain();
      // Gone from the process table once the handler collected it.
      if (!WaitFor([&] { return kill(std::stoi(child), 0) != 0; })) return 1;
      const unsigned counted = Threader::LogReaped();
      if (counted != (c.entry ? 1u : 0u)) return 2;
      if (c.entry && !Logged("fatal: Process " + child + c.entry)) return 3;
      if (!c.entry && !logged.empty()) return 4;
      return 0;
    })) << c.name;
  }
}

// More children end at once than the handler's record holds: each is
// still collected, named and logged for the loop to settle, none counted
// without its name.
TEST(Threader, MoreEndsAtOnceThanTheRecordHoldsAreEachNamed) {
  EXPECT_EQ(0, RunIsolated([] {
    CaptureLog();
    CountingProcess proc;
    Threader* t = MakeThreader(ThreadingMulti, &proc);
    const sigset_t chld = HoldChildEnds();
    constexpr int kChildren = 300;
    Pipe go, named;
    for (int i = 0; i < kChildren; ++i)
      t->Launch(new FnThread([&] {
        named.Put(std::to_string(getpid()) + "\n");
        named.CloseWrite();
        go.CloseWrite();
        go.Drain();
        _exit(1);
      }, nullptr));
    named.CloseWrite();
    go.CloseWrite();
    std::vector<long> pids;
    const std::string text = named.Drain();
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      pids.push_back(std::stol(text.substr(at, end - at)));
    if (pids.size() != static_cast<size_t>(kChildren)) return 10;
    // Every one ended, none collected yet: the handler then finds them all.
    for (long pid : pids) {
      siginfo_t info = {};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) return 11;
    }
    sigprocmask(SIG_UNBLOCK, &chld, nullptr);
    std::vector<long> ended;
    unsigned counted = 0;
    if (!WaitFor([&] {
          counted += Threader::LogReaped(&ended);
          return counted >= kChildren;
        }))
      return 1;
    std::sort(pids.begin(), pids.end());
    std::sort(ended.begin(), ended.end());
    if (ended != pids) return 2;
    int entries = 0;
    for (const std::string& l : logged) entries += l.find(" exited with status 1!") != std::string::npos;
    if (entries != kChildren) return 3;
    t->Reap();
    return 0;
  }));
}

// A unit whose connection is one end of a socket pair; the launcher's copy
// closes with the unit, as a served connection's does.
class ConnThread : public FnThread {
 public:
  ConnThread(std::function<void()> fn, int fd) : FnThread(std::move(fn), nullptr), fd_(fd) {}
  ~ConnThread() override { close(fd_); }
  int Connection() override { return fd_; }

 private:
  int fd_;
};

// Whether the peer's end reads end of file now, without waiting.
bool PeerSeesEnd(int fd) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, 0) != 1) return false;
  char c;
  return read(fd, &c, 1) == 0;
}

// The child's connection closes when the child ends, before its launcher
// can collect it: its peer could send a next command that meets what the
// ended child left. The launcher holds the connection until it has
// collected the child and, for an end before the work's end, until the
// loop has settled it; a later sibling does not keep it open.
TEST(Threader, APeerSeesItsConnectionEndOnlyOnceTheChildIsCollectedAndSettled) {
  for (const ChildEnd& c : kChildEnds) {
    EXPECT_EQ(0, RunIsolated([&] {
      CaptureLog();
      CountingProcess proc;
      Threader* t = MakeThreader(ThreadingMulti, &proc);
      // The handler stays out until the child is seen ended.
      const sigset_t chld = HoldChildEnds();
      int ended[2], sibling[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, ended) || socketpair(AF_UNIX, SOCK_STREAM, 0, sibling))
        return 10;
      Pipe pid, go, hold;
      t->Launch(new ConnThread([&] {
        pid.Put(std::to_string(getpid()));
        pid.CloseWrite();
        go.CloseWrite();
        go.Drain();
        c.end();
      }, ended[1]));
      // Forked after the first child's connection is held.
      t->Launch(new ConnThread([&] {
        pid.CloseWrite();
        go.CloseWrite();
        hold.CloseWrite();
        hold.Drain();
      }, sibling[1]));
      pid.CloseWrite();
      const pid_t child = std::stoi(pid.Drain());
      go.CloseWrite();
      siginfo_t info = {};
      if (waitid(P_PID, child, &info, WEXITED | WNOWAIT) != 0) return 11;
      // Ended, all its descriptors closed, not yet collected.
      if (PeerSeesEnd(ended[0])) return 1;
      sigprocmask(SIG_UNBLOCK, &chld, nullptr);  // the handler collects it here
      if (kill(child, 0) == 0) return 12;
      if (!c.entry) return PeerSeesEnd(ended[0]) ? 0 : 2;
      if (PeerSeesEnd(ended[0])) return 3;
      if (Threader::LogReaped() != 1) return 4;
      if (PeerSeesEnd(ended[0])) return 5;
      Threader::ReleaseSettled();
      if (!PeerSeesEnd(ended[0])) return 6;
      // The sibling still runs and still holds its own.
      if (PeerSeesEnd(sibling[0])) return 7;
      hold.CloseWrite();
      t->Reap();
      return 0;
    })) << c.name;
  }
}

TEST(Threader, StopRequestedByAChildEndsTheLoopAndTheRequesterSurvives) {
  EXPECT_EQ(0, RunIsolated([] {
    CaptureLog();
    CountingProcess proc;
    Threader* t = MakeThreader(ThreadingMulti, &proc);
    Pipe victimPid, hold, out;
    // The victim holds the only write end of `hold`: the requester sees end
    // of file exactly when the victim is gone.
    t->Launch(new FnThread([&] {
      victimPid.Put(std::to_string(getpid()));
      victimPid.CloseWrite();
      pause();
    }, nullptr));
    victimPid.CloseWrite();
    std::string victim = victimPid.Take(16);
    t->Launch(new FnThread([&] {
      hold.CloseWrite();
      Threader::Current()->Cancel();
      out.Put("asked;");
      char c;
      ssize_t n;
      while ((n = read(hold.fd[0], &c, 1)) < 0 && errno == EINTR) {
      }
      if (n == 0) out.Put("survived");
    }, nullptr));
    hold.CloseWrite();
    if (!WaitFor([&] { return t->IsCancelled() != 0; })) return 1;
    if (t->IsRestarted() || proc.cancels != 1) return 2;
    t->Reap();
    out.CloseWrite();
    if (out.Drain() != "asked;survived") return 3;
    return Logged("info: Process " + victim + " terminated normally during server shutdown.") ? 0 : 4;
  }));
}

TEST(Threader, RestartRequestedByAChildReachesTheParent) {
  EXPECT_EQ(0, RunIsolated([] {
    CountingProcess proc;
    Threader* t = MakeThreader(ThreadingMulti, &proc);
    t->Launch(new FnThread([] { Threader::Current()->Restart(); }, nullptr));
    if (!WaitFor([&] { return t->IsRestarted() != 0; })) return 1;
    if (t->IsCancelled() || proc.cancels != 1) return 2;
    t->Reap();
    return 0;
  }));
}

// A child that is slow to start: the stop can come before it has set its
// own handlers.
class SlowStartProcess : public Process {
 public:
  explicit SlowStartProcess(const Pipe& started) : started_(started) {}
  void Child() override {
    started_.Put("s");
    struct timespec ts = {0, 300 * 1000 * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  void Cancel() override {}

 private:
  const Pipe& started_;
};

TEST(Threader, AStopThatComesWhileAChildStartsStillEndsIt) {
  EXPECT_EQ(0, RunIsolated([] {
    CaptureLog();
    Pipe started;
    SlowStartProcess proc(started);
    Threader* t = MakeThreader(ThreadingMulti, &proc);
    t->Launch(new FnThread([&] {
      // Serves on unless the stop ends it.
      for (int i = 0; i < 100; ++i) {
        struct timespec ts = {0, 50 * 1000 * 1000};
        nanosleep(&ts, nullptr);
      }
    }, nullptr));
    if (started.Take(1) != "s") return 1;
    const time_t begun = time(nullptr);
    t->Reap();
    if (time(nullptr) - begun > 3) return 2;
    for (const std::string& l : logged)
      if (l.find("terminated normally during server shutdown.") != std::string::npos) return 0;
    return 3;
  }));
}

// A child that asks for its clean-ups on a termination request.
class CleaningProcess : public Process {
 public:
  void Child() override { signaler.CatchTermination(); }
  void Cancel() override {}
};

const Pipe* cleanupReport = nullptr;
void SayCleaned(void*) { cleanupReport->Put("c"); }

TEST(Threader, AStopRunsTheCleanupsOfAChildThatAskedForThem) {
  EXPECT_EQ(0, RunIsolated([] {
    CaptureLog();
    Pipe report;
    cleanupReport = &report;
    CleaningProcess proc;
    Threader* t = MakeThreader(ThreadingMulti, &proc);
    t->Launch(new FnThread([&] {
      signaler.OnIntr(SayCleaned, nullptr);
      report.Put("r");
      for (;;) pause();
    }, nullptr));
    if (report.Take(1) != "r") return 1;
    t->Reap();
    report.CloseWrite();
    return report.Drain() == "c" ? 0 : 2;
  }));
}

TEST(Threader, FailedForkServesInlineAndLogs) {
  EXPECT_EQ(0, RunIsolated([] {
    CaptureLog();
    Threader* t = MakeThreader(ThreadingMulti, nullptr);
    ThreaderFailForks(1);
    pid_t ranIn = 0;
    int deleted = 0;
    t->Launch(new FnThread([&] { ranIn = getpid(); }, &deleted));
    if (ranIn != getpid() || deleted != 1) return 1;
    if (!Logged("fatal: fork() failed,  single threading!")) return 2;
    t->Reap();
    return 0;
  }));
}

TEST(Threader, DaemonModeDetachesIntoAGroupLeader) {
  Pipe report;
  EXPECT_EQ(0, RunIsolated([&] {
    pid_t starter = getpid();
    MakeThreader(ThreadingDaemon, nullptr);
    // Only the detached child gets here; the starter has exited 0.
    bool ok = getpid() != starter && getpgrp() == getpid();
    report.Put(ok ? "leader" : "not leader");
    fflush(nullptr);
    _exit(0);
    return 0;
  }));
  report.CloseWrite();
  EXPECT_EQ("leader", report.Drain());
}

}  // namespace
