// RhMonitor: the process's row in the monitor table (db.monitor) while a
// command runs, and the probe through which an operator pauses or
// terminates that command from another connection: it reads the row's run
// state, at most every 10 seconds for the request handler's own checks
// and every 5 for pauses. Every access takes the table's lock for that
// access only. The request handler owns the object; it borrows the table
// set and the clock. One thread.

#ifndef QX_SERVER_RH_RHMONITOR_H
#define QX_SERVER_RH_RHMONITOR_H

#include "server/db/dbquery.h"

class DbTables;
class Error;
class StrPtr;
struct DmrMonitor;

// Time as the monitor sees it; tests give their own.
class RhMonitorClock {
 public:
  virtual ~RhMonitorClock() {}
  // Seconds.
  virtual long long Now();
  virtual void Sleep(int seconds);
};

class RhMonitor : public DbKeepAlive {
 public:
  // The probe kind command cancellation asks with.
  static constexpr int kCancelProbe = 3;
  // Run states of a row.
  enum { kRunning = 0, kTerminate = 1, kPause = 2 };

  // clock: null for the system's.
  explicit RhMonitor(DbTables* tables, RhMonitorClock* clock = nullptr);
  ~RhMonitor() override {}

  // False with "Command terminated by 'qx monitor terminate'." when the
  // row is marked for termination. The cancellation probe reads the row
  // only when 10 seconds passed since its last read (the first one only
  // starts the count); every other kind reads it each time.
  bool IsAlive(Opt kind, int count, Error* e) override;
  // The next cancellation probe starts the count again.
  virtual void ClearTerminateCheck() { lastTerminate = 0; }
  int IsPaused(Error* e);
  // While the row is marked for pause, sleeps in 5-second steps; looks at
  // most every 5 seconds, and the first call only starts the count.
  void WaitWhilePaused(Error* e);
  void SetArgs(const StrPtr& args, Error* e);
  // Writes the process's row, running.
  virtual void Update(int pid, const StrPtr& user, const StrPtr& client, const StrPtr& app,
                      const StrPtr& host, const StrPtr& func, const StrPtr& args,
                      long long startTime, Error* e);
  virtual void Remove(int pid, Error* e);
  // Deletes the rows of processes that no longer exist.
  void Cleanup(Error* e);

 private:
  // The process's row; 0 when it has none.
  int Read(DmrMonitor& row, Error* e);

  DbTables* tables;
  RhMonitorClock* clock;
  long long lastTerminate;
  long long lastPause;
};

// Builds the monitor of one connection on its table set.
using RhMonitorFactory = RhMonitor* (*)(DbTables* tables);

// Tests install their own monitors; null restores the table's. Returns the
// factory it replaced.
RhMonitorFactory RhSetMonitorFactory(RhMonitorFactory factory);
RhMonitor* RhNewMonitor(DbTables* tables);

#endif
