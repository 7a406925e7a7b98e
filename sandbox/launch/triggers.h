// The local server's trigger table and the broker's trigger mode. The table
// is four lines that run the broker's own program in its "trigger" mode
// with the trigger's values, each between %quote% variables so that no
// value can add words; they carry the sandbox root, never a secret. The
// trigger mode (Launch::RunTrigger) calls the broker back for change and
// shelve triggers, presenting the sandbox's trigger secret read from the
// root's secrets file, and answers form and fix triggers itself. A trigger
// process is single-threaded and shares nothing but the two servers.

#ifndef QX_SANDBOX_LAUNCH_TRIGGERS_H
#define QX_SANDBOX_LAUNCH_TRIGGERS_H

#include <ostream>
#include <string>
#include <vector>

#include "sandbox/auditlog.h"
#include "sandbox/conn/connection.h"
#include "sandbox/specinfo.h"
#include "support/specdata.h"

namespace Launch {

struct LaunchArgs;

// The four lines, for the broker at brokerPath and the sandbox at root.
std::vector<std::string> TriggerTableLines(const std::string& brokerPath, const std::string& root);
// Replaces the local server's whole trigger table; throws "Unable to
// determine full path to qxsandbox." when the broker's own path is unknown.
void WriteTriggerTable(const Conn::PConnection& conn, const std::string& root);

// A "trig" connection that only captures errors, with the Unicode
// character set when the server is Unicode (told in *unicode).
Conn::PConnection OpenTriggerConnection(const API::PUC& puc, const Log::PAuditLog& log,
                                        bool* unicode = nullptr);
// A "trig" connection to port (a local server or a broker) as puc's user
// and client, in UTF-8 when unicode: for a peer whose mode is known, no
// "info" is asked.
Conn::PConnection OpenTriggerConnectionAt(const std::string& port, const API::PUC& puc, const Log::PAuditLog& log,
                                          bool unicode);
// The local server's connection at puc that reads the broker's port: as
// the service user logged in with the password when one is given.
Conn::PConnection OpenBrokerPortConnection(const API::PUC& puc, const Log::PAuditLog& log,
                                           const std::string& servicePassword, bool* unicode);
// The same, the mode known from the broker's route.
Conn::PConnection OpenServiceConnection(const API::PUC& puc, const Log::PAuditLog& log,
                                        const std::string& servicePassword, bool unicode);
// A "trig" connection to the broker whose port that local connection names
// (QXSANDBOX#QXPORT), as puc's user and client, in UTF-8 for a Unicode
// local server.
Conn::PConnection OpenBrokerConnection(const Conn::PConnection& local, bool unicode, const API::PUC& puc,
                                       const Log::PAuditLog& log);

// The broker's address as the trigger processes of the local server it
// starts learn it: from a variable of that server's own environment, which
// no user of the server can set (its configurables and trigger table are a
// super user's to change). Holds the character set word ("utf8" or "none"),
// the broker's port and the sandbox root the table names, blank-separated.
extern const char kBrokerRouteVariable[];
std::string BrokerRouteValue(const std::string& brokerPort, bool unicode, const std::string& root);
struct BrokerRoute {
  std::string port;  // "" when the environment names no broker for root
  bool unicode = false;
};
// The route in value (the variable's, or null), when it is in the broker's
// own form and names root; else none, and the trigger asks the local server.
BrokerRoute BrokerRouteFor(const char* value, const std::string& root);

// The trigger mode: its texts go to out, one per line, and its result is
// the process's exit status (0 passes; 255 fails). Failures to reach the
// servers or to read the secrets are thrown.
int RunTrigger(const LaunchArgs& args, const Log::PAuditLog& log, std::ostream& out);

// One field line of a parsed form.
struct SpecLine {
  std::string name;
  std::vector<std::string> values;
};

// Keeps every field line a form parse hands it, in order; for reading only.
class GenericSpecData : public SpecData {
 public:
  int Get(SpecElem* sd, int x, const char** wv, const char** cmt) override;
  void Set(SpecElem* sd, int x, const char** wv, Error* e) override;
  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;

  const std::vector<SpecLine>& Lines() const { return lines; }

 private:
  std::vector<SpecLine> lines;
};

}  // namespace Launch

#endif
