// RhService: the server's listening RPC service, built once per start-up
// pass on the database's table list. Checks and prepares the database on
// construction, carries the dispatch tables and the protocol variables every
// connection is offered, and gives each request handler the process-wide
// settings to copy. Owns the settings; borrows the table list, the version
// record, the options and the environment. One thread.

#ifndef QX_SERVER_RH_RHSERVICE_H
#define QX_SERVER_RH_RHSERVICE_H

#include "rpc/rpcservice.h"

class DmServer;
class Enviro;
class Error;
class Options;
struct DbTableInfo;

// The program's version texts: "MARK/QXD/platform/release/build" and the
// build date "yyyy/mm/dd". Constant.
struct RhVersion {
  const char* version;
  const char* date;
};

class RhService : public RpcService {
 public:
  // Takes the settings; an error in e means the start must be aborted.
  // quiet: 0 the start's notices on standard output, 1 (-q) only in the
  // log, 2 (inetd, whose standard output is the connection) nowhere.
  RhService(DbTableInfo* tables, DmServer* settings, const RhVersion* version, int quiet,
            Options* opts, Enviro* env, Error* e);
  ~RhService() override;

  DbTableInfo* Tables() { return tables; }
  DmServer* Settings() { return settings; }
  const RhVersion* Version() const { return version; }
  Options* GetOptions() { return opts; }
  Enviro* GetEnviro() { return env; }
  long long StartTime() const { return startTime; }
  int Busy() const { return busy; }
  int RestartCount() const { return restartCount; }
  void SetRestartCount(int n) { restartCount = n; }

 private:
  DbTableInfo* tables;
  const RhVersion* version;
  Options* opts;
  Enviro* env;
  DmServer* settings;
  long long startTime;
  int busy;
  int restartCount;
};

#endif
