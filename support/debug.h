// Debug output: qxdebug.printf writes straight to standard output, or, when
// a QXDebugConfig is installed, collects text into whole lines and hands
// each line to it, which may stamp it and route it to an error log or a
// hook. Levels live in the tunable table (support/tunable.h). The current
// configuration is process-wide and unguarded, like the table.

#ifndef QX_SUPPORT_DEBUG_H
#define QX_SUPPORT_DEBUG_H

#include "support/strbuf.h"
#include "support/tunable.h"

class ErrorLog;

class QXDebug {
 public:
  // Sets every debug area to the level (without marking it set) and makes
  // standard output unbuffered.
  void SetLevel(int level);
  // A text without "=" is a level for every area; otherwise settings.
  void SetLevel(const char* text);

  // The level of a debug area (or any row) in the table in force.
  int Level(QXTunableId id) const { return qxtunable.Get(id); }

  // Appends "name: value\n" for every row, or only the set ones.
  void ShowLevels(int all, StrBuf& buf);

  void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // Starts a line with the time-stamp prefix.
  void Event();
};

extern QXDebug qxdebug;

class QXDebugConfig {
 public:
  typedef void (*Hook)(void* context, const StrPtr& line);

  QXDebugConfig();
  virtual ~QXDebugConfig();
  QXDebugConfig(const QXDebugConfig&) = delete;
  QXDebugConfig& operator=(const QXDebugConfig&) = delete;

  // Delivers the collected line: to the hook, else (stamped when the "time"
  // level is above 0) to the error log, else to standard output.
  virtual void Output();
  // The line buffer, made on first use and owned.
  virtual StrBuf* Buffer();
  // Notes that n bytes are about to be appended; returns how many may be.
  virtual int Alloc(int n);

  // Makes this the current configuration.
  void Install();
  static QXDebugConfig* Current();

  // The log is not owned and must outlive this object.
  void SetErrorLog(ErrorLog* l) { log = l; }
  void SetHook(Hook h, void* context) { hook = h; hookContext = context; }

  // Replaces buf with the current time, " pid ", the process id and ": ".
  static void TsPid2StrBuf(StrBuf& buf);

 protected:
  StrBuf* buf;
  int reserved;
  ErrorLog* log;
  Hook hook;
  void* hookContext;
};

#endif
