/*
 * Swaps a descriptor for an unlinked temporary file while a callback runs, compares texts with
 * digit patterns, and forks a child whose report comes back over a pipe. The child runner drains
 * the pipe up to end of file or the deadline before it collects the child, so a long report does
 * not leave the two waiting on each other.
 */
#include "tests/support/testutil_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/support/waituntil.h"

std::string CaptureFd(int fd, const std::function<void()>& fn) {
  char name[] = "/tmp/qx-capture-XXXXXX";
  int tmp = mkstemp(name);
  if (tmp < 0) return "<mkstemp failed>";
  unlink(name);

  // Text still buffered from before would otherwise land in the capture; the flushes after fn push
  // out its own text while fd still points at the file.
  std::fflush(stdout);
  std::fflush(stderr);
  int saved = dup(fd);
  dup2(tmp, fd);
  fn();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved, fd);
  close(saved);

  std::string out;
  // After dup2 both descriptors share one offset, which fn's writes have moved to the end.
  lseek(tmp, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(tmp, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(tmp);
  return out;
}

bool MatchesShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (shape[i] == '#' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != shape[i])
      return false;
  }
  return true;
}

namespace {

}  // namespace

ChildResult RunChild(const std::function<void(int)>& fn, int timeoutMs) {
  ChildResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  if (pid == 0) {
    close(fds[0]);
    fn(fds[1]);
    _exit(0);
  }
  // With this copy open, read would never report end of file.
  close(fds[1]);

  long long deadline = NowMs() + timeoutMs;
  char buf[512];
  for (;;) {
    // Recomputed each round, so a child that keeps writing cannot push the deadline back.
    long long left = deadline - NowMs();
    if (left <= 0) {
      result.timedOut = true;
      break;
    }
    struct pollfd p = {fds[0], POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0) continue;
    if (r == 0) {
      result.timedOut = true;
      break;
    }
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.output.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);

  if (result.timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = WTERMSIG(status);
  }
  return result;
}
