// The serving half of qxd: one pass builds the listening service, announces
// it, starts the background work, runs the accept loop and ends on a stop
// or a restart. RhThread and RhProcess tie a request handler to the
// launcher. The command line owns the inputs of a pass. One thread.

#ifndef QX_SERVER_RH_RHSTART_H
#define QX_SERVER_RH_RHSTART_H

#include <time.h>

#include "support/threader.h"

class DmServer;
class Enviro;
class Error;
class Options;
class Rh;
class RhService;
class StrBuf;
class StrPtr;
struct RhVersion;

// qxd's version record.
extern const RhVersion qxdVersion;
// The version string without its four-character marker.
const char* QxdVersionString();

// Runs one connection's handler; owns it.
class RhThread : public Thread {
 public:
  explicit RhThread(Rh* rh) : rh(rh) {}
  ~RhThread() override;
  void Run() override;
  int Connection() override;

 private:
  Rh* rh;
};

// Closes the listening socket in children and on a stop or restart; a
// child runs its clean-ups when a stop ends it.
class RhProcess : public Process {
 public:
  explicit RhProcess(RhService* service) : service(service) {}
  void Child() override;
  void Cancel() override;

 private:
  RhService* service;
};

struct RhPass {
  Options* opts = nullptr;
  Enviro* env = nullptr;
  DmServer* server = nullptr;  // taken by the pass
  int inetd = 0;
  int quiet = 0;
  int caseSetting = 0;
};

// Serves until a stop (returns 0) or a restart (returns 1). Fatal start-up
// errors end the process.
int RhServePass(RhPass& pass);

// Passes through the server start so far: 0 before the first.
int RhRestartCount();
// When the server started its first pass (0 before).
time_t RhStartTime();

// Whether this process, while it starts, logs each wait on a table another
// process holds, naming that process, before it waits: until it listens
// nothing else tells why it does not answer. Off before its connections.
void RhTellTableWaits(bool on);

// Counts one failed accept in a row of them; true when the loop must pause
// (more than eleven before this one), and the count starts again.
bool RhAcceptFailed(int& failures);

#endif
