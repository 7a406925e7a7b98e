// Test helpers: capture what a piece of code writes to a standard stream,
// match texts with digits in them, and run code in a child process with a
// bounded wait for its end.

#ifndef QX_TESTS_SUPPORT_TESTUTIL_CAPTURE_H
#define QX_TESTS_SUPPORT_TESTUTIL_CAPTURE_H

#include <functional>
#include <string>

// Runs fn with the descriptor redirected to a temporary file; returns what
// was written there.
std::string CaptureFd(int fd, const std::function<void()>& fn);
inline std::string CaptureStdout(const std::function<void()>& fn) { return CaptureFd(1, fn); }
inline std::string CaptureStderr(const std::function<void()>& fn) { return CaptureFd(2, fn); }

// Whether text has the shape: each "#" of the shape stands for one decimal
// digit, every other character for itself.
bool MatchesShape(const std::string& text, const std::string& shape);

struct ChildResult {
  bool timedOut = false;
  bool exited = false;  // false when ended by a signal
  int status = -1;      // exit status, or the signal number
  std::string output;   // what the child wrote to its report descriptor
};

// Forks; the child runs fn with a descriptor to write its report to and
// ends with status 0 when fn returns. The parent collects the report and
// waits at most timeoutMs for the child to end (then kills it).
ChildResult RunChild(const std::function<void(int reportFd)>& fn, int timeoutMs = 10000);

#endif
