// The Python harnesses and the C++ tests pick ports from one band at once:
// a port either hands out stays out of the other's picks while its holder
// lives, or a server stopped and started again finds another test's there.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/freeport.h"

namespace {

TEST(FreePorts, APythonHarnessPortIsHeldFromTheOtherTestsWhileItsProcessLives) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[1]);
    close(fromChild[0]);
    const std::string script = std::string("import sys; sys.path.insert(0, '") + PROGTEST_DIR +
                               "'); import progtest; print(progtest.free_ports(2), flush=True); sys.stdin.read()";
    execlp(PYTHON3_PROGRAM, PYTHON3_PROGRAM, "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  FILE* said = fdopen(fromChild[0], "r");
  int port = 0;
  ASSERT_EQ(std::fscanf(said, "%d", &port), 1);
  // The two asked for and the one after, which a sandbox's local server takes.
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(freeport_detail::Hold(port + k)) << port + k;
  close(toChild[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fclose(said);
  // Gone with its process: the port is free for the next pick.
  EXPECT_TRUE(freeport_detail::Hold(port));
}

}  // namespace
