// Launch::QXDControl, the local server as a process: finding the server
// program "qxsandbox-qxd" and checking its release, building its command
// lines from a Launch::QXDLaunchArgs record, starting it for good (detached,
// /dev/null as its standard streams, its log in "qxd.log"), running it
// briefly to upgrade its database or switch it to Unicode, and stopping it
// over RPC with "admin stop". Nothing is kept between calls; one thread.

#ifndef QX_SANDBOX_LAUNCH_LOCALSERVER_H
#define QX_SANDBOX_LAUNCH_LOCALSERVER_H

#include <ostream>
#include <string>
#include <vector>

#include "sandbox/auditlog.h"
#include "sandbox/err.h"

class Error;

namespace Launch {

struct LaunchArgs;

// The command line of a local server; a default record is all empty.
struct QXDLaunchArgs {
  std::string m_qxdpath;
  std::string m_sandQXPort;
  std::string m_sandQXRoot;
  std::vector<std::string> m_vDebugMode;  // one "-v" each; empty entries add nothing
  std::string m_debugLogPath;             // carried and printed only
  bool m_inet = false;
  bool m_quiet = false;
  bool m_singleThreaded = false;  // cleared by Run, never passed
  bool m_daemon = false;          // cleared by Run, never passed
  std::string m_caseSens;
};

// Ten "label : value" lines, as the running environment's dump shows them.
std::ostream& operator<<(std::ostream& out, const QXDLaunchArgs& args);

namespace QXDControl {

// The oldest server release the broker works with: 2012.1, change 486203.
extern const int MinYear;
extern const int MinRelease;
extern const int MinChange;

// The running broker's own executable, "" when it cannot be read.
std::string OwnExecutable();

// The -D path when it is a server, else "qxsandbox-qxd" beside the broker
// (when that file exists), else the bare name found on the search path;
// "" when the one candidate tried is no server.
std::string FindExecutable(const LaunchArgs& args);
std::string FindExecutable(const std::string& explicitPath, const std::string& brokerPath);

// The "Rev. QXD" line of "<path> -V", "" when there is none. The program
// runs once per file: the answer goes into the environment (set it only
// while one thread runs), where the programs started later find it.
std::string Version(const std::string& path);
bool IsServerExecutable(const std::string& path);
// Sets "qxsandbox-qxd not found." or the too-old message in e.
void CheckVersion(const std::string& path, int year, int release, int change, Error* e);
// The same over a version line already read.
void CheckVersionLine(const std::string& path, const std::string& line, int year, int release,
                      int change, Error* e);

// The long-running server's argument vector; clears the two flags that
// must never reach it in the caller's record.
std::vector<std::string> RunCommandLine(QXDLaunchArgs& args);
std::vector<std::string> UpgradeCommandLine(const QXDLaunchArgs& args);
std::vector<std::string> ConvertUnicodeCommandLine(const QXDLaunchArgs& args);

// A socket listening on the port (as the server would listen there,
// close-on-exec), which the caller owns; -1 when another program holds it.
int HoldPort(const std::string& port);
// Starts the server and returns its pid as soon as it runs (no child of
// this process); a start that failed is thrown as a PError. The caller
// waits for it to answer. The server listens on held (HoldPort's socket of
// its port, taken and closed here; -1: one held here first, else "The
// local server's port ... is in use by another program" thrown), so no
// other program takes the port before the server listens. The server's
// environment names the broker at brokerPort to its trigger processes.
int Run(QXDLaunchArgs& args, const std::string& brokerPort, bool unicode, int held = -1);
// Run to the end; failures are not reported.
void Upgrade(const QXDLaunchArgs& args);
void ConvertUnicode(const QXDLaunchArgs& args);
// Why a local server over the root did not come up: the error its log
// ends with, else what a write in the root meets; "" when neither tells.
std::string StartFailureCause(const std::string& root);
// The timeout of a local server that did not come up, with its cause when
// one is found (before the root is removed).
void AddStartFailureCause(const PError& timeout, const std::string& root);

// "admin stop" as qxsandbox on the port, logged in first with the password
// when one is given; connection errors are thrown.
void Stop(const std::string& port, bool unicode, const Log::PAuditLog& log,
          const std::string& servicePassword = std::string());

}  // namespace QXDControl
}  // namespace Launch

#endif
