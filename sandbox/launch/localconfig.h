// Launch::QXDControl, the local server's configuration and status: the
// configurables of a sandbox root as "qxd -r root -cshow" lists them (no
// server needs to run), lookups in that list, whether a directory is a
// sandbox root, whether its broker and local server answer on the ports it
// names, and writing configurables to a running local server. Beside them
// Launch::FindSandboxDir, the search for a sandbox directory from the
// current directory upwards. Nothing is kept between calls; one thread.

#ifndef QX_SANDBOX_LAUNCH_LOCALCONFIG_H
#define QX_SANDBOX_LAUNCH_LOCALCONFIG_H

#include <ostream>
#include <string>
#include <vector>

#include "sandbox/auditlog.h"
#include "sandbox/conn/connection.h"

namespace Launch {
namespace QXDControl {

// One configurable: the server name it belongs to ("any" for all), its
// name and its value. All three empty: not a configuration line.
struct ConfigurationLine {
  std::string name;
  std::string var;
  std::string val;

  bool IsEmpty() const { return name.empty() && var.empty() && val.empty(); }
};

// "name=<name> var=<var> val=<val>".
std::ostream& operator<<(std::ostream& out, const ConfigurationLine& line);

// In the order the server listed them.
typedef std::vector<ConfigurationLine> Configuration;

// "<name>: <var> = <val>" with a value; anything else is the empty line.
ConfigurationLine ParseConfigurationLine(const std::string& line);
Configuration ToVConfigurationLine(const std::string& text);
Configuration ReadConfiguration(const std::string& path, const std::string& root);

// The first line of the server, or of "any", whose name matches var
// without regard to case; "" when none does.
std::string FindValue(const Configuration& config, const std::string& server,
                      const std::string& var);

// The root holds "db.config" and names both the broker's and the local
// server's port; without "db.config" the program is not run.
bool IsSandboxRoot(const std::string& root, const std::string& path);

// What a probe of one sandbox found.
struct Status {
  std::string brokerPort;
  std::string qxdPort;
  bool brokerRunning = false;
  // This sandbox's local server answers: one whose root is the sandbox's.
  bool qxdRunning = false;
  // Another server answers on the local server's port: nothing may stop
  // it, nor write to it, in this sandbox's name.
  bool qxdForeign = false;
  // The broker on the broker port serves another root (brokerRoot): it is
  // no broker of this sandbox's, to stop or to take for running.
  bool brokerForeign = false;
  std::string brokerRoot;
  // The local server runs on this root's tables and journal though it
  // names another root (the folder was moved while it ran): that one.
  std::string qxdMovedFrom;
  bool unicode = false;
  // MadeIn: empty for one made before that was recorded.
  std::string madeAt;

  bool BothRunning() const { return brokerRunning && qxdRunning; }
};

// The root the sandbox at root was made in (or followed to), as its file
// there names it; empty without a whole one.
std::string MadeIn(const std::string& root);

// Running means answering on the configured port: the broker "help", the
// local server "info" with the sandbox's root as its own; every failure of
// a probe counts as not running.
Status GetStatus(const std::string& path, const std::string& root, const Log::PAuditLog& log);

// Whether the server answering on the port reports root as its own (both
// named as they resolve): only such a server is this sandbox's to stop.
bool ServesRoot(const std::string& port, bool unicode, const std::string& root, const Log::PAuditLog& log);

// Whether both name one existing folder, as they resolve.
bool SameDirectory(const std::string& a, const std::string& b);
// The root the server (or the broker, through its local server) answering
// on the port reports; empty when it answers none.
std::string ServedRoot(const std::string& port, bool unicode, const Log::PAuditLog& log);

// "configure set <name>#<var>=<val>" per line, the setting as one argument;
// the first failure is thrown.
void WriteConfiguration(const Conn::PConnection& conn, const Configuration& lines);

// Sets one configurable of a root whose local server is not running
// ("qxd -r root -c 'set <server>#<var>=<val>'", under the server's table
// locks) and reads it back; throws when the root does not then hold it.
void SetConfigurable(const std::string& path, const std::string& root, const std::string& server,
                     const std::string& var, const std::string& val);

}  // namespace QXDControl

// A name without "/" is looked for in the current directory and each one
// above it (the file-system root only when it is the current directory);
// a path is taken as it is. The absolute directory, or "" when there is no
// such directory (a plain file does not count).
std::string FindSandboxDir(const std::string& name);

}  // namespace Launch

#endif
