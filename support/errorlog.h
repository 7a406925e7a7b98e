// ErrorLog: where a program's diagnostics go - standard error (the default),
// standard output, or a log file that is opened, appended to and closed for
// every write, so several processes can share it and a rotated log is made
// anew. A report may start with a tag line and is passed to an optional hook.
// An ErrorLog owns its file object; the tag text is not owned and must
// outlive it. One thread at a time per object; writes to the standard
// streams are serialised between processes by an advisory lock.

#ifndef QX_SUPPORT_ERRORLOG_H
#define QX_SUPPORT_ERRORLOG_H

#include "support/strbuf.h"

class Error;
class FileSys;

class ErrorLog {
 public:
  enum LogType {
    LogToFile = 0,
    LogToStdout = 1,
    LogToStderr = 2,
    LogToSyslog = 3,  // nothing is written on this platform
  };

  typedef void (*Hook)(void* context, const Error* e);

  // Constant-initialised, so a log is usable before its constructor would
  // run: tag "Error", standard error, no file.
  constexpr ErrorLog()
      : tag("Error"), logType(LogToStderr), file(nullptr), hook(nullptr), hookContext(nullptr) {}
  // Same tag and destination (its own file object for the same path); no
  // hook.
  explicit ErrorLog(const ErrorLog* from);
  ~ErrorLog();
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  // Tag "Error", standard error, no file.
  void init();

  // "stdout", "stderr" or "syslog", or the path of a log file, which is
  // created with its directories. A file that cannot be written is reported
  // on AssertLog and the previous destination stays.
  void SetLog(const char* name);
  void SetTag(const char* t) { tag = t; }
  const char* GetTag() const { return tag; }
  int GetLogType() const { return logType; }
  void SetHook(void* context, Hook h) { hookContext = context; hook = h; }
  void UnsetHook() { hook = nullptr; hookContext = nullptr; }

  // Writes the error's messages, newest first; tagged, after a line of the
  // tag and the severity and with each message indented by a tab.
  void Report(const Error* e, int tagged = 1);
  // Reports a warning or worse, tagged, and ends the process with status
  // 255; lesser errors are ignored.
  void Abort(const Error* e);

  // Writes the text unchanged; write failures are dropped.
  void LogWrite(const StrPtr& text);
  void LogWrite(const char* text) { LogWrite(StrRef(text)); }

  void SysLog(const Error* e, int tagged, const char* type, const char* text);

  // The log file's size; 0 without a file or when it cannot be opened.
  long long Size();
  // The log file's path, or null.
  const char* Name();
  // Moves the log file to a new name (log rotation).
  void Rename(const char* newName, Error* e);

  void EnableCritSec() {}

 private:
  const char* tag;
  int logType;
  FileSys* file;
  Hook hook;
  void* hookContext;
};

// Reports the library's own internal failures.
extern ErrorLog AssertLog;
// Holds a fatal internal failure while AssertLog reports it.
extern Error AssertError;

#endif
