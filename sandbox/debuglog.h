// The broker's trace output. A trace point tests Log::IsDebug with its level
// (the debug area "ob" of the tunables) and writes one line, beginning with
// its operation's name and ended by std::endl, to Log::Debug: standard
// output, or the file that SetDebugLogFile opened for the whole process
// (children inherit it and append to it). One thread per process.
// Levels: 1 top-level events, 2 operation entry, 3 decisions and results,
// 4 to 7 ever finer internals.

#ifndef QX_SANDBOX_DEBUGLOG_H
#define QX_SANDBOX_DEBUGLOG_H

#include <ostream>

namespace Log {

bool IsDebug(int level);
std::ostream& Debug();

// A non-empty path sends traces and the error log to that file, appended
// to; one that cannot be opened is reported once on standard output and
// turns traces off. An empty or null path: standard output for both.
void SetDebugLogFile(const char* path);

// Lowers the broker's debug level to at most the maximum while it lives.
class DebugLevelCap {
 public:
  explicit DebugLevelCap(int maximum);
  ~DebugLevelCap();
  DebugLevelCap(const DebugLevelCap&) = delete;
  DebugLevelCap& operator=(const DebugLevelCap&) = delete;

 private:
  int saved;
};

}  // namespace Log

#endif
