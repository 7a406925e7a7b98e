/*
 * Checks that FileLock reports success or failure through IsAcquired, Error and Describe, first
 * within one process and then against a forked child that holds the lock. Pipes order the steps of
 * the two processes, so the contention test needs no sleeps.
 */
#include "sandbox/filelock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "sandbox/file.h"
#include "support/error.h"
#include "support/lockfile.h"

namespace {

std::string Text(const PError& e) {
  StrBuf buf;
  e->Fmt(buf);
  return buf.Text();
}

TEST(FileLockTest, UnknownModeAndMissingFileAreNeverAcquired) {
  API::File::TempDir dir;
  std::string path = dir.Path() + "/f.lock";
  std::ofstream(path) << ".";

  // A mode the class does not know leaves a usable object that was never acquired and carries an
  // error.
  FileLock odd(path.c_str(), 7);
  EXPECT_FALSE(odd.IsAcquired());
  EXPECT_NE(std::string::npos, odd.Describe().find(" ?? unknown flag " + path)) << odd.Describe();
  EXPECT_TRUE(odd.Error()->IsError());

  FileLock missing((dir.Path() + "/none").c_str(), LockExclusive);
  EXPECT_FALSE(missing.IsAcquired());
  // Locking does not create the file, which is why the tests write it first.
  EXPECT_FALSE(API::File::Exists(dir.Path() + "/none"));

  FileLock ok(path.c_str(), LockExclusive);
  EXPECT_TRUE(ok.IsAcquired());
  EXPECT_NE(std::string::npos, ok.Describe().find(" ex " + path)) << ok.Describe();
}

// A second process holds the lock; a non-blocking attempt must fail at once
// with the broker's message and the system's reason, and succeed once the
// holder lets go.
TEST(FileLockTest, NonBlockingLockHeldByAnotherProcessFails) {
  API::File::TempDir dir;
  std::string path = dir.Path() + "/f.lock";
  std::ofstream(path) << ".";

  // The child reports on the first pipe that it has the lock, then blocks on the second until the
  // parent has made its attempt.
  int locked[2], release[2];
  ASSERT_EQ(0, pipe(locked));
  ASSERT_EQ(0, pipe(release));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileLock held(path.c_str(), LockExclusive);
    // The child sends its result as a byte, because a failed expectation in it would not reach the
    // parent's test run.
    char c = held.IsAcquired() ? 'y' : 'n';
    if (write(locked[1], &c, 1) != 1) _exit(2);
    if (read(release[0], &c, 1) != 1) _exit(2);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(1, read(locked[0], &c, 1));
  ASSERT_EQ('y', c);
  {
    FileLock attempt(path.c_str(), LockExclusiveNoWait);
    EXPECT_FALSE(attempt.IsAcquired());
    StrBuf reason;
    // The expected reason is built from EWOULDBLOCK, so the system's wording is not spelled out
    // here.
    Error::StrError(reason, EWOULDBLOCK);
    EXPECT_EQ(std::string("Broker error: unable to acquire OS lock: ") + reason.Text(),
              Text(attempt.Error()));
  }
  ASSERT_EQ(1, write(release[1], "x", 1));
  int status = 0;
  // Once the child has been reaped its descriptors are closed and its lock is gone, so the next
  // attempt cannot race with it.
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_EQ(0, WEXITSTATUS(status));

  FileLock after(path.c_str(), LockExclusiveNoWait);
  EXPECT_TRUE(after.IsAcquired());
  for (int fd : {locked[0], locked[1], release[0], release[1]}) close(fd);
}

}  // namespace
