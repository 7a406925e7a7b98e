#include "support/signaler.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "tests/support/testutil_capture.h"

namespace {

// Clean-ups write their letter to the report descriptor of the child.
int reportFd = -1;

void Say(const char* s) {
  ssize_t n = write(reportFd, s, 1);
  (void)n;
}
void SayA(void*) { Say("A"); }
void SayB(void*) { Say("B"); }
void SayPtr(void* p) { Say(static_cast<const char*>(p)); }

// Blocks in a read that nothing ever satisfies; only an interrupt ends it.
void BlockInRead() {
  int fds[2];
  if (pipe(fds) != 0) return;
  char c;
  ssize_t n = read(fds[0], &c, 1);
  (void)n;
}

// Earlier tests of the same process may have put the default handler back
// (Intr does); each child starts with the signaler's handler in force.
void Fresh() { signaler.Catch(); }

TEST(Signaler, InterruptRunsCleanupsNewestFirstThenExits255) {
  ChildResult r = RunChild([](int fd) {
    reportFd = fd;
    Fresh();
    signaler.OnIntr(SayA, nullptr);
    signaler.OnIntr(SayB, nullptr);
    kill(getpid(), SIGINT);
    BlockInRead();
  });
  ASSERT_FALSE(r.timedOut);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, SignalerExitStatus);
  EXPECT_EQ(r.output, "BA");
}

TEST(Signaler, ATerminationRunsTheCleanupsOnlyOnceCaught) {
  struct Case {
    bool caught;
    bool exited;
    const char* output;
  } cases[] = {{true, true, "A"}, {false, false, ""}};
  for (const Case& c : cases) {
    ChildResult r = RunChild([&c](int fd) {
      reportFd = fd;
      Fresh();
      signal(SIGTERM, SIG_DFL);
      if (c.caught) signaler.CatchTermination();
      signaler.OnIntr(SayA, nullptr);
      kill(getpid(), SIGTERM);
      BlockInRead();
    });
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exited, c.exited) << c.caught;
    if (c.exited) {
      EXPECT_EQ(r.status, SignalerExitStatus);
    }
    EXPECT_EQ(r.output, c.output) << c.caught;
  }
}

TEST(Signaler, InterruptWithNothingRegisteredStillExits255) {
  ChildResult r = RunChild([](int) {
    Fresh();
    kill(getpid(), SIGINT);
    BlockInRead();
  });
  ASSERT_FALSE(r.timedOut);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, SignalerExitStatus);
}

TEST(Signaler, DeleteOnIntrRemovesOnlyTheNewerRegistration) {
  ChildResult r = RunChild([](int fd) {
    reportFd = fd;
    Fresh();
    static char a[] = "a", b[] = "b";
    signaler.OnIntr(SayPtr, a);
    signaler.OnIntr(SayA, b);
    signaler.OnIntr(SayB, b);
    signaler.DeleteOnIntr(b);
    signaler.DeleteOnIntr(nullptr);
    kill(getpid(), SIGINT);
    BlockInRead();
  });
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, SignalerExitStatus);
  EXPECT_EQ(r.output, "Aa");
}

TEST(Signaler, DisabledRegistersAndCallsNothing) {
  ChildResult r = RunChild([](int fd) {
    reportFd = fd;
    Fresh();
    signaler.OnIntr(SayA, nullptr);
    signaler.Disable();
    signaler.OnIntr(SayB, nullptr);
    kill(getpid(), SIGINT);
    BlockInRead();
  });
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, SignalerExitStatus);
  EXPECT_EQ(r.output, "");
}

TEST(Signaler, BlockIgnoresInterruptsUntilCatch) {
  ChildResult r = RunChild([](int fd) {
    reportFd = fd;
    Fresh();
    signaler.OnIntr(SayA, nullptr);
    signaler.Block();
    kill(getpid(), SIGINT);
    Say("x");
    signaler.Catch();
    kill(getpid(), SIGINT);
    BlockInRead();
  });
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, SignalerExitStatus);
  EXPECT_EQ(r.output, "xA");
}

volatile sig_atomic_t ownHandlerRan = 0;
void OwnHandler(int) { ownHandlerRan = 1; }

TEST(Signaler, ProgramsOwnHandlerWins) {
  ChildResult r = RunChild([](int fd) {
    reportFd = fd;
    Fresh();
    signal(SIGINT, OwnHandler);
    Signaler late;
    late.Catch();
    signaler.Catch();
    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    Say(now.sa_handler == OwnHandler ? "k" : "-");
    kill(getpid(), SIGINT);
    Say(ownHandlerRan ? "r" : "-");
  });
  ASSERT_FALSE(r.timedOut);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "kr");
}

TEST(Signaler, IntrCalledDirectlyKeepsRegistrationsAndRestoresTheHandler) {
  ChildResult r = RunChild([](int fd) {
    reportFd = fd;
    Fresh();
    signaler.OnIntr(SayA, nullptr);
    signaler.OnIntr(SayB, nullptr);
    signaler.Intr();
    signaler.Intr();
    // The handler before Catch was the default one: an interrupt now kills.
    kill(getpid(), SIGINT);
    BlockInRead();
  });
  ASSERT_FALSE(r.timedOut);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.status, SIGINT);
  EXPECT_EQ(r.output, "BABA");
}

void RemoveA(void*) {
  Say("B");
  signaler.DeleteOnIntr(reinterpret_cast<void*>(1));
}

TEST(Signaler, CleanupMayUnregisterTheNextOne) {
  ChildResult r = RunChild([](int fd) {
    reportFd = fd;
    Fresh();
    signaler.OnIntr(SayA, reinterpret_cast<void*>(1));
    signaler.OnIntr(RemoveA, reinterpret_cast<void*>(2));
    kill(getpid(), SIGINT);
    BlockInRead();
  });
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, SignalerExitStatus);
  EXPECT_EQ(r.output, "B");
}

void SayC(void*) { Say("C"); }

TEST(Signaler, ForkedChildRunsItsOwnAndInheritedCleanupsAlone) {
  ChildResult r = RunChild([](int fd) {
    reportFd = fd;
    Fresh();
    signaler.OnIntr(SayA, nullptr);
    pid_t child = fork();
    if (child == 0) {
      signaler.OnIntr(SayC, nullptr);
      kill(getpid(), SIGINT);
      BlockInRead();
      _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The parent's own helper must not have been woken by the child's pipe.
    Say(WIFEXITED(status) && WEXITSTATUS(status) == SignalerExitStatus ? "c" : "-");
    signaler.OnIntr(SayB, nullptr);
    kill(getpid(), SIGINT);
    BlockInRead();
  });
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, SignalerExitStatus);
  EXPECT_EQ(r.output, "CAcBA");
}

// The ids of the process's threads.
std::set<std::string> Threads() {
  std::set<std::string> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ids.insert(e->d_name);
    closedir(d);
  }
  return ids;
}

// A thread's scheduling state: 'R' runnable, 'S' sleeping, ...
char ThreadState(const std::string& id) {
  std::ifstream in("/proc/self/task/" + id + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// The helper may run before the registration returns only if this thread
// blocked meanwhile (a registration that waits for it always does; so may
// a page read from disk): such a run says nothing and is made again, so a
// registration that waits fails every time, one that does not passes.
TEST(Signaler, TheFirstRegistrationDoesNotWaitForTheHelperYetAnInterruptReachesIt) {
  ChildResult r;
  for (int attempt = 0; attempt < 5; ++attempt) {
    r = RunChild([](int fd) {
      reportFd = fd;
      Fresh();
      // On one processor under a real-time policy, which the helper
      // inherits, the helper runs only once this thread blocks.
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu(), &one);
      sched_param p{};
      p.sched_priority = 1;
      if (sched_setaffinity(0, sizeof one, &one) != 0 || sched_setscheduler(0, SCHED_FIFO, &p) != 0) {
        Say("s");
        return;
      }
      const std::set<std::string> before = Threads();
      rusage was{};
      getrusage(RUSAGE_THREAD, &was);
      signaler.OnIntr(SayA, nullptr);
      std::string helper;
      for (const std::string& id : Threads())
        if (!before.count(id)) helper = id;
      const char state = helper.empty() ? '-' : ThreadState(helper);
      rusage now{};
      getrusage(RUSAGE_THREAD, &now);
      Say(now.ru_nvcsw != was.ru_nvcsw ? "b" : helper.empty() ? "-" : state == 'R' ? "r" : "w");
      kill(getpid(), SIGINT);
      BlockInRead();
    });
    ASSERT_FALSE(r.timedOut);
    if (r.output == "s") GTEST_SKIP() << "no real-time scheduling for this user";
    if (r.output.compare(0, 1, "b") != 0) break;
  }
  EXPECT_EQ(r.status, SignalerExitStatus);
  EXPECT_EQ(r.output, "rA") << "b: the registration blocked in each of five runs";
}

}  // namespace
