// Log::AuditLog: a text log in the sandbox root that every broker process
// appends whole entries to. Each entry is written under an exclusive flock
// on the companion file "<log>.lock" (Log::AuditLogGuard), after the log is
// cut back once it passes TrimLimit bytes. Logs and lock files are created
// owner-only: they record every command line. Shared through PAuditLog; one
// thread per process.

#ifndef QX_SANDBOX_AUDITLOG_H
#define QX_SANDBOX_AUDITLOG_H

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

class FileLock;

namespace Log {

class AuditLog;
typedef std::shared_ptr<AuditLog> PAuditLog;

class AuditLog {
 public:
  // Past this size the next entry first trims the log to its last lines.
  static const unsigned long TrimLimit = 2000000;

  AuditLog();
  ~AuditLog();
  AuditLog(const AuditLog&) = delete;
  AuditLog& operator=(const AuditLog&) = delete;

  // A new stream on path: the file, the file and the debug stream at debug
  // level 4, the debug stream alone or nothing for an empty path.
  void Open(const std::string& path);
  // For writers that hold a guard.
  std::ostream& Stream() { return *stream; }
  const std::string& Path() const { return path; }
  // Path + ".lock", or "" without a path.
  std::string LockPath() const;
  void TrimIfLarge();

  // One entry under the lock: an empty line, the time and " ----", then
  // "<who> qx <command> <arguments>". Throws a PError when the lock file
  // cannot be made or the trim fails.
  static void LogCommand(const PAuditLog& log, const std::string& command,
                         const std::vector<std::string>& args, const std::string& who);
  static void LogUserCommand(const PAuditLog& log, const std::string& command,
                             const std::vector<std::string>& args);
  // Lines of an entry: under the lock at once, or kept while the log is
  // held (AuditLogHold) and written before the next entry of any other
  // kind, once they pass HeldLimit bytes or when the hold ends.
  static void Append(const PAuditLog& log, const std::string& lines);
  static constexpr unsigned long HeldLimit = 64 * 1024;

 private:
  friend class AuditLogGuard;
  friend class AuditLogHold;
  // Writes what is held; the caller holds the lock.
  void WriteHeld();
  int holds = 0;
  std::string held;

  std::unique_ptr<std::streambuf> sink;
  std::unique_ptr<std::ostream> stream;
  std::string path;
};

// Text from outside as it may appear in one line of a log: CR, LF and
// backslash written as "\r", "\n" and "\\", so no text can start a line.
std::string EscapeForLog(const std::string& text);
// The same, appended to out.
void AppendEscapedForLog(std::string& out, const char* text, size_t length);

// The lock of one entry. Needs a PAuditLog that holds a log.
class AuditLogGuard {
 public:
  // Creates the lock file (content ".") when it is missing, then waits for
  // the exclusive lock. A log without a path holds nothing.
  explicit AuditLogGuard(const PAuditLog& log);
  ~AuditLogGuard();
  AuditLogGuard(const AuditLogGuard&) = delete;
  AuditLogGuard& operator=(const AuditLogGuard&) = delete;

  // The log's stream while the lock is held; otherwise a stream that drops
  // everything.
  std::ostream& Stream();
  void TrimIfLarge();
  std::string WhyNotLocked() const;

 private:
  bool Locked() const;

  PAuditLog log;
  std::unique_ptr<FileLock> lock;
};

// While one lives, Append keeps lines in memory: a command that logs a
// line per file takes the log's lock once per HeldLimit bytes instead of
// once a line. Nests; a null log holds nothing.
class AuditLogHold {
 public:
  explicit AuditLogHold(const PAuditLog& log);
  ~AuditLogHold();
  AuditLogHold(const AuditLogHold&) = delete;
  AuditLogHold& operator=(const AuditLogHold&) = delete;

 private:
  PAuditLog log;
};

// Closes a log for a stretch and opens it again on its path afterwards.
class AuditLogSuspend {
 public:
  explicit AuditLogSuspend(const PAuditLog& log);
  ~AuditLogSuspend();
  AuditLogSuspend(const AuditLogSuspend&) = delete;
  AuditLogSuspend& operator=(const AuditLogSuspend&) = delete;

 private:
  PAuditLog log;
  std::string path;
};

}  // namespace Log

#endif
