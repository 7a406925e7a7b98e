// The administrative listings over the server's own state: DmpMonitor, the
// rows of db.monitor (one per running command) and the actions on them;
// DmpLockstat, which tables other processes hold locked, learnt without
// taking a lock; DmpLogger, the entries of db.logger between two sequence
// numbers. Each reads under a lock set of its own that is gone before its
// constructor returns (DmpMonitor also locks db.monitor per row it acts on
// in Next). They own their rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPMONITOR_H
#define QX_SERVER_DM_PROC_DMPMONITOR_H

#include <vector>

#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DmContext;
class Error;

class DmpMonitor {
 public:
  enum Action { kShow = 0, kClear = 1, kTerminate = 2, kPause = 3, kResume = 4 };
  // A command must have run longer than this before it is paused,
  // resumed or terminated.
  static constexpr int kMinRuntime = 10;

  // id: the process acted on, 0 for every row; now: seconds.
  DmpMonitor(DmContext* dm, int action, int id, int now, int showArgs, int extended,
             int longForm, Error* e);

  // The next row, after the action was done on it; null at the end or
  // when the action could not lock the table (e set).
  DmrMonitor* Next(Error* e);
  // The row's line for the action; after Next, for the row it returned.
  void FormatRow(const DmrMonitor& row, Error* e) const;

 private:
  DmContext* dm;
  int action;
  int id;
  int now;
  int showArgs;
  int extended;
  int longForm;
  std::vector<DmrMonitor> rows;
  size_t cursor;
  // Whether Next changed the run state of the row it returned.
  int changed;
};

class DmpLockstat {
 public:
  DmpLockstat(DmContext* dm, Error* e);
  const StrPtr* NextWrite() { return nextWrite < writes.size() ? &writes[nextWrite++] : nullptr; }
  const StrPtr* NextRead() { return nextRead < reads.size() ? &reads[nextRead++] : nullptr; }
  static void FormatWrite(const StrPtr& name, Error* e);
  static void FormatRead(const StrPtr& name, Error* e);

 private:
  std::vector<StrBuf> writes;
  std::vector<StrBuf> reads;
  size_t nextWrite;
  size_t nextRead;
};

class DmpLogger {
 public:
  // Entries first..last inclusive, in sequence order, gaps skipped.
  DmpLogger(DmContext* dm, int first, int last, Error* e);
  DmrLogger* Next() { return cursor < rows.size() ? &rows[cursor++] : nullptr; }
  static void FormatRow(const DmrLogger& row, Error* e);

 private:
  std::vector<DmrLogger> rows;
  size_t cursor;
};

#endif
