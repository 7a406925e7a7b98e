/*
 * Reads a sandbox root's stored settings by running the server program on it, and finds out which
 * of the configured servers are up. GetStatus is the centre: it parses the settings, takes the two
 * ports and the unicode flag from them, then probes each port. The local server counts as running
 * only if it reports this very root, the broker if it answers with usable output. Probes swallow
 * their exceptions, so a dead port is an ordinary result, while SetConfigurable throws when its
 * value did not take.
 */
#include "sandbox/launch/localconfig.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/launch/runprogram.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/msgrpc.h"
#include "support/tunable.h"

namespace Launch {
namespace QXDControl {

namespace {

const char kConfigDb[] = "db.config";
const char kProbeCommand[] = "help";
// A program that takes the connection and never answers (a port another
// listener holds) is no server of the sandbox: the probe waits this long.
const char kProbeMaxWait[] = "net.maxwait=10";

// The probe's bound on each wait, unless the user set one.
class ProbeWaitBound {
 public:
  // Remembers whether this object set the tunable, so a user's own value is neither replaced here
  // nor unset by the destructor. Being a scope object, it also lifts the bound when a probe
  // throws.
  ProbeWaitBound() : bound(!qxtunable.IsSet(TUN_NET_MAXWAIT)) {
    if (bound) qxtunable.Set(kProbeMaxWait);
  }
  ~ProbeWaitBound() {
    if (bound) qxtunable.Unset("net.maxwait");
  }
  ProbeWaitBound(const ProbeWaitBound&) = delete;
  ProbeWaitBound& operator=(const ProbeWaitBound&) = delete;

 private:
  bool bound;
};

bool HasConfigDb(const std::string& root) {
  return API::File::Exists(API::File::Concat(root, kConfigDb));
}

// Connects and runs "help"; the connection is null when it was not made.
Conn::PConnection Probe(const char* name, const std::string& port, const Log::PAuditLog& log,
                        bool& answered) {
  Log::DebugLevelCap cap(2);
  ProbeWaitBound waits;
  Conn::PConnection conn;
  answered = false;
  try {
    // Assigned before the command runs, so a connection whose command throws is still returned,
    // with answered left false.
    conn = Conn::Connection::Create(Conn::Connection::FromArgs(name).Port(port).Audit(log));
    conn->RunCommandUntagged(kProbeCommand);
    answered = true;
  } catch (...) {
    if (Log::IsDebug(3)) Log::Debug() << "GetStatus() no answer from " << name << " " << port << std::endl;
  }
  return conn;
}

// The root the server on the port reports ("info", asked in the local
// server's mode); empty when it gave none. answered: it answered at all.
std::string ProbeRoot(const std::string& port, bool unicode, const Log::PAuditLog& log, bool& answered) {
  Log::DebugLevelCap cap(2);
  ProbeWaitBound waits;
  answered = false;
  try {
    Conn::Connection::FromArgs args("sand");
    args.Port(port).Audit(log).Unicode(unicode);
    if (unicode) args.Charset(API::StrOps::CharsetOf(Const::Charset::Utf8));
    Conn::PConnection conn = Conn::Connection::Create(args);
    conn->Run(1, "info");
    answered = true;
    const API::PDict info = conn->Tagged();
    // A reply without data still counts as an answer, which lets GetStatus tell a strange server
    // from a silent port.
    return info ? info.Get("serverRoot") : std::string();
  } catch (...) {
    if (Log::IsDebug(3)) Log::Debug() << "GetStatus() no answer from the local server " << port << std::endl;
  }
  return std::string();
}

}  // namespace

// Compares resolved paths, so links and different spellings of one directory match. A path that is
// empty or cannot be resolved equals nothing, not even itself.
bool SameDirectory(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  // Given a null buffer, realpath allocates the result, hence the calls to free, which accept
  // null.
  char* x = realpath(a.c_str(), nullptr);
  char* y = realpath(b.c_str(), nullptr);
  const bool same = x && y && strcmp(x, y) == 0;
  free(x);
  free(y);
  return same;
}

std::string ServedRoot(const std::string& port, bool unicode, const Log::PAuditLog& log) {
  bool answered = false;
  return ProbeRoot(port, unicode, log, answered);
}

std::ostream& operator<<(std::ostream& out, const ConfigurationLine& line) {
  return out << "name=" << line.name << " var=" << line.var << " val=" << line.val;
}

// "srv: port = 1666" has its colon at 3 and " = " at 9, which gives name "srv", var "port" and val
// "1666". The first separators decide, so a value may itself contain ": " or " = ". A line lacking
// a separator or a value gives an empty result, which ToVConfigurationLine drops.
ConfigurationLine ParseConfigurationLine(const std::string& line) {
  size_t colon = line.find(": ");
  if (colon == std::string::npos) return {};
  size_t varAt = colon + 2;
  if (varAt >= line.size()) return {};
  size_t equals = line.find(" = ", varAt);
  if (equals == std::string::npos) return {};
  size_t valAt = equals + 3;
  if (valAt >= line.size()) return {};
  return {line.substr(0, colon), line.substr(varAt, equals - varAt), line.substr(valAt)};
}

Configuration ToVConfigurationLine(const std::string& text) {
  Configuration config;
  for (const std::string& line : API::StrOps::LinesOf(text)) {
    if (Log::IsDebug(7)) Log::Debug() << "ToVConfigurationLine line=" << line << std::endl;
    ConfigurationLine parsed = ParseConfigurationLine(line);
    if (Log::IsDebug(7)) Log::Debug() << "ToVConfigurationLine c   =" << parsed << std::endl;
    if (!parsed.IsEmpty()) config.push_back(parsed);
  }
  return config;
}

Configuration ReadConfiguration(const std::string& path, const std::string& root) {
  return ToVConfigurationLine(RunAndRead({path, "-r", root, "-cshow"}));
}

// The first matching line wins, so between a line for the server and one for any server the order
// of config decides. Variable names match regardless of case, server names exactly; an empty
// result means not set.
std::string FindValue(const Configuration& config, const std::string& server,
                      const std::string& var) {
  const std::string folded = API::StrOps::Fold(var);
  for (const ConfigurationLine& line : config)
    if ((line.name == server || line.name == Const::Config::AnyServer) &&
        API::StrOps::Fold(line.var) == folded)
      return line.val;
  return std::string();
}

bool IsSandboxRoot(const std::string& root, const std::string& path) {
  // Tested first, so the server program is not run on a directory without a database.
  if (!HasConfigDb(root)) return false;
  Configuration config = ReadConfiguration(path, root);
  return !FindValue(config, Const::Config::BrokerServer, Const::Config::Port).empty() &&
         !FindValue(config, Const::Config::LocalServer, Const::Config::Port).empty();
}

// A last step that is a link is not followed, and an unreadable file gives the same empty answer
// as a missing one.
std::string MadeIn(const std::string& root) {
  const std::string path = API::File::ConcatPaths(root, Const::File::MadeIn);
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string text;
  char buf[4096];
  // The size test bounds the read: it stops at the end of the file or once 65536 bytes are
  // reached, and the last chunk may go past that by less than 4096.
  for (ssize_t n; text.size() < 65536 && (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  // Only a whole line names a root.
  if (text.size() < 2 || text.back() != '\n' || text.find('\n') != text.size() - 1 || text[0] != '/')
    return std::string();
  // "/a" with its newline gives "/a"; without the newline, as after a write cut short, the check
  // above has already returned an empty string.
  text.pop_back();
  return text;
}

Status GetStatus(const std::string& path, const std::string& root, const Log::PAuditLog& log) {
  Status status;
  if (!HasConfigDb(root)) return status;
  Configuration config = ReadConfiguration(path, root);
  status.brokerPort = FindValue(config, Const::Config::BrokerServer, Const::Config::Port);
  status.qxdPort = FindValue(config, Const::Config::LocalServer, Const::Config::Port);
  // Needed before the probe below, which has to connect in the server's own mode.
  status.unicode = FindValue(config, Const::Config::AnyServer, Const::Config::Unicode) == "1";
  status.madeAt = MadeIn(root);
  bool answered;
  if (!status.qxdPort.empty()) {
    // A server of another root there is none of the sandbox's: its port
    // says nothing of whose it is.
    status.qxdRunning = SameDirectory(ProbeRoot(status.qxdPort, status.unicode, log, answered), root);
    // Some server answered there but did not report this root. A silent port leaves both flags
    // false.
    status.qxdForeign = answered && !status.qxdRunning;
  }
  if (!status.brokerPort.empty()) {
    // A broker answers "help" itself; a bare server that prints nothing is
    // none, nor is a listener whose silence ended the wait.
    Conn::PConnection conn = Probe("brok", status.brokerPort, log, answered);
    status.brokerRunning =
        conn && !conn->Dicts().empty() && !API::Util::FindByCode(MsgRpc::MaxWait, conn->Dicts());
  }
  if (Log::IsDebug(3))
    Log::Debug() << "GetStatus() " << root << " broker=" << status.brokerPort << ":"
                 << status.brokerRunning << " qxd=" << status.qxdPort << ":" << status.qxdRunning
                 << (status.qxdForeign ? " (another server's)" : "")
                 << " unicode=" << status.unicode << std::endl;
  return status;
}

bool ServesRoot(const std::string& port, bool unicode, const std::string& root, const Log::PAuditLog& log) {
  bool answered = false;
  return SameDirectory(ProbeRoot(port, unicode, log, answered), root);
}

// The first word is the command, the rest its arguments. A refused setting throws before it is
// sent, but the lines before it have been sent by then.
void WriteConfiguration(const Conn::PConnection& conn, const Configuration& lines) {
  for (const ConfigurationLine& line : lines) {
    std::vector<std::string> words = MakeConfigureSetCommand(line.name, line.var, line.val);
    conn->Run(0, words.front().c_str(), std::vector<std::string>(words.begin() + 1, words.end()));
  }
}

void SetConfigurable(const std::string& path, const std::string& root, const std::string& server,
                     const std::string& var, const std::string& val) {
  // Refused when it holds a blank, as through a server's "configure set".
  const std::string setting = ::MakeConfigureSetCommand(server, var, val).back();
  RunAndRead({path, "-r", root, "-c", "set " + setting});
  // Reading the value back is what proves the change, since the output of the run is not looked
  // at.
  if (FindValue(ReadConfiguration(path, root), server, var) != val) Err::Throw(MsgBroker::ConfigNotSet, setting, root);
}

}  // namespace QXDControl

// A bare name is sought upwards: from "/w/a", "sb" is tried as "/w/a/sb" and "/w/sb", and the
// climb ends when DirName gives "", before "/sb". A name with a slash is only resolved against the
// current directory. Empty means not found.
std::string FindSandboxDir(const std::string& name) {
  if (name.find(API::File::PathSeparator()) == std::string::npos) {
    for (std::string dir = API::File::Cwd(); !dir.empty(); dir = API::File::DirName(dir)) {
      std::string candidate = API::File::ConcatPaths(dir, name);
      if (API::File::IsDir(candidate.c_str())) return candidate;
    }
    return std::string();
  }
  if (!API::File::IsDir(name.c_str())) return std::string();
  return API::File::Rel2AbsCore(API::File::Cwd(), name);
}

}  // namespace Launch
