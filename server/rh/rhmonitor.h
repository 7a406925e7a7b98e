// RhMonitor: the process's row in the monitor table while a command runs,
// and the probe that lets an operator terminate it from elsewhere. This
// header holds what command start and end ask of it; the table work is
// installed through RhSetMonitorFactory. The request handler owns the
// object; one thread.

#ifndef QX_SERVER_RH_RHMONITOR_H
#define QX_SERVER_RH_RHMONITOR_H

#include "server/db/dbquery.h"

class DbTables;
class Error;
class StrPtr;

class RhMonitor : public DbKeepAlive {
 public:
  // The probe kind command cancellation asks with.
  static constexpr int kCancelProbe = 3;

  ~RhMonitor() override {}

  // The next probe reads the row again, however recent the last read.
  virtual void ClearTerminateCheck() = 0;
  // Writes the process's row.
  virtual void Update(int pid, const StrPtr& user, const StrPtr& client, const StrPtr& app,
                      const StrPtr& host, const StrPtr& func, const StrPtr& args,
                      long long startTime, Error* e) = 0;
  virtual void Remove(int pid, Error* e) = 0;
};

// Builds the monitor of one connection on its table set.
using RhMonitorFactory = RhMonitor* (*)(DbTables* tables);

// Null uninstalls; returns the factory it replaced.
RhMonitorFactory RhSetMonitorFactory(RhMonitorFactory factory);
// Null while no factory is installed.
RhMonitor* RhNewMonitor(DbTables* tables);

#endif
