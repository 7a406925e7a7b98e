/*
 * Checks that a NoEcho object turns terminal echo off while it lives and puts the old settings
 * back, both when deleted and when an interrupt ends the process. PtyStdin swaps a pseudo-terminal
 * in for descriptor 0, Unusual gives it settings away from the defaults, and the tests compare
 * what the terminal holds before, during and after.
 */
#include "support/noecho.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "support/signaler.h"
#include "tests/support/testutil_capture.h"

namespace {

// A pseudo-terminal put in place of standard input while it lives.
class PtyStdin {
 public:
  // Stops at the first step that fails. O_NOCTTY keeps the pseudo-terminal from becoming the
  // controlling terminal of the test process.
  PtyStdin() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    savedStdin = dup(0);
    dup2(slave, 0);
  }
  // Standard input is put back before the terminal is closed. The checks for negative values let a
  // half-finished constructor be undone as well.
  ~PtyStdin() {
    if (savedStdin >= 0) {
      dup2(savedStdin, 0);
      close(savedStdin);
    }
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  // The saved descriptor is stored after the terminal has been opened, so it also serves as the
  // sign of success.
  bool Ok() const { return savedStdin >= 0; }
  int Slave() const { return slave; }

 private:
  // Held open for the object's whole life, because closing the master side hangs up the slave.
  int master = -1;
  int slave = -1;
  int savedStdin = -1;
};

// Compares by member, since a memcmp of the whole struct would also take in padding.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The bits that must be off during NoEcho. ECHOCTL is set by Unusual but not listed here, so it
// has to survive.
const tcflag_t kEchoFlags = ECHO | ECHOE | ECHOK | ECHONL;

// Settings with flags NoEcho must leave alone changed from their defaults.
termios Unusual(int fd) {
  termios t;
  tcgetattr(fd, &t);
  t.c_lflag |= ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  t.c_iflag |= IXANY;
  t.c_cc[VMIN] = 3;
  tcsetattr(fd, TCSANOW, &t);
  // Read back because tcsetattr reports success even if only part of the request was carried out.
  tcgetattr(fd, &t);
  return t;
}

TEST(NoEcho, TurnsOffEchoAndRestoresEveryFlag) {
  PtyStdin pty;
  ASSERT_TRUE(pty.Ok());
  termios before = Unusual(pty.Slave());
  std::string out = CaptureStdout([&] {
    NoEcho* quiet = new NoEcho;
    termios during;
    tcgetattr(pty.Slave(), &during);
    EXPECT_EQ(during.c_lflag & kEchoFlags, 0u);
    // Unusual set all four echo bits, so adding them back must give the old value. With the check
    // above, this proves that no other local flag changed.
    EXPECT_EQ(during.c_lflag | kEchoFlags, before.c_lflag);
    EXPECT_EQ(during.c_iflag, before.c_iflag);
    EXPECT_EQ(during.c_cc[VMIN], before.c_cc[VMIN]);
    delete quiet;
  });
  termios after;
  tcgetattr(pty.Slave(), &after);
  EXPECT_TRUE(SameSettings(before, after));
  EXPECT_EQ(out, "\n");
}

TEST(NoEcho, StandardInputThatIsNoTerminalIsLeftAlone) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int saved = dup(0);
  dup2(p[0], 0);
  std::string out = CaptureStdout([] { delete new NoEcho; });
  dup2(saved, 0);
  close(saved);
  close(p[0]);
  close(p[1]);
  // The newline is written even when there is no terminal to change.
  EXPECT_EQ(out, "\n");
}

TEST(NoEcho, InterruptRestoresEchoThroughTheCleanup) {
  PtyStdin pty;
  ASSERT_TRUE(pty.Ok());
  termios before = Unusual(pty.Slave());
  ChildResult r = RunChild([](int fd) {
    signaler.Catch();
    // Never deleted, so only the cleanup run by the signal handling can restore the terminal.
    new NoEcho;
    termios during;
    tcgetattr(0, &during);
    // Reports through the pipe whether echo was off before the signal; without it, a NoEcho that
    // did nothing would pass the final comparison.
    const char* mark = (during.c_lflag & ECHO) ? "E" : "Q";
    ssize_t ignored = write(fd, mark, 1);
    (void)ignored;
    kill(getpid(), SIGINT);
    // Nobody ever writes here: only the interrupt ends this child.
    int block[2];
    if (pipe(block) == 0) {
      char c;
      ignored = read(block[0], &c, 1);
    }
  });
  ASSERT_FALSE(r.timedOut);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, SignalerExitStatus);
  EXPECT_EQ(r.output, "Q");
  termios after;
  // Settings belong to the terminal, not to a process, so the parent can see what the child left
  // behind.
  tcgetattr(pty.Slave(), &after);
  EXPECT_TRUE(SameSettings(before, after));
}

TEST(NoEcho, CleanupOfNothingDoesNothing) {
  std::string out = CaptureStdout([] { EchoCleanup(nullptr); });
  // Unlike deleting a real object, a null pointer gives no newline.
  EXPECT_EQ(out, "");
}

}  // namespace
