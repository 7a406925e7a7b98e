#include "sandbox/launch/localserver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <memory>
#include <mutex>

#include "net/netendpoint.h"
#include "net/nettcpendpoint.h"
#include "sandbox/conn/connection.h"
#include "sandbox/conn/login.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/launch/launchargs.h"
#include "sandbox/launch/runprogram.h"
#include "sandbox/launch/triggers.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/error.h"
#include "support/runcommand.h"

namespace Launch {

namespace {

const char kVersionMarker[] = "Rev. QXD";
const char kProgramSuffix[] = "QXD";
// The local server program's last version line: "<device> <inode> <size>
// <mtime> <ctime> <path>\n<line>".
const char kVersionVariable[] = "QXSANDQXDVERSION";
// A platform that names its programs with a suffix puts it here.
const char kExecutableSuffix[] = "";

void AddOption(std::vector<std::string>& argv, const char* flag, const std::string& value) {
  if (value.empty()) return;
  argv.push_back(flag);
  argv.push_back(value);
}

void AddFlag(std::vector<std::string>& argv, const char* flag, bool set) {
  if (set) argv.push_back(flag);
}

std::vector<std::string> MaintenanceLine(const QXDLaunchArgs& args, const char* mode) {
  std::vector<std::string> argv = {args.m_qxdpath, mode};
  AddOption(argv, "-r", args.m_sandQXRoot);
  AddOption(argv, "-L", Const::File::ServerLog);
  return argv;
}

const char* Bit(bool b) { return b ? "1" : "0"; }

}  // namespace

std::ostream& operator<<(std::ostream& out, const QXDLaunchArgs& a) {
  using API::StrOps::QuoteIfBlank;
  return out << "m_qxdpath        : " << QuoteIfBlank(a.m_qxdpath) << "\n"
             << "m_sandQXPort     : " << a.m_sandQXPort << "\n"
             << "m_sandQXRoot     : " << QuoteIfBlank(a.m_sandQXRoot) << "\n"
             << "m_vDebugMode     : " << API::StrOps::Join(", ", a.m_vDebugMode) << "\n"
             << "m_debugLogPath   : " << QuoteIfBlank(a.m_debugLogPath) << "\n"
             << "m_inet           : " << Bit(a.m_inet) << "\n"
             << "m_quiet          : " << Bit(a.m_quiet) << "\n"
             << "m_singleThreaded : " << Bit(a.m_singleThreaded) << "\n"
             << "m_daemon         : " << Bit(a.m_daemon) << "\n"
             << "m_caseSens       : " << a.m_caseSens << "\n";
}

namespace QXDControl {

const int MinYear = 2012;
const int MinRelease = 1;
const int MinChange = 486203;

std::string OwnExecutable() {
  // The link names the file this process runs, whatever argument zero said.
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string FindExecutable(const LaunchArgs& args) {
  return FindExecutable(args.qxdPath, OwnExecutable());
}

std::string FindExecutable(const std::string& explicitPath, const std::string& brokerPath) {
  auto accepted = [](const std::string& candidate) {
    if (Log::IsDebug(3)) Log::Debug() << "FindExecutable() try " << candidate << std::endl;
    return IsServerExecutable(candidate) ? candidate : std::string();
  };
  const std::string name = Const::File::ServerProgram + kExecutableSuffix;
  if (!explicitPath.empty()) return accepted(explicitPath);
  if (!brokerPath.empty()) {
    std::string beside = API::File::ConcatPaths(API::File::DirName(brokerPath), name);
    if (API::File::Exists(beside)) return accepted(beside);
  }
  return accepted(name);
}

std::string Version(const std::string& path) {
  // Finding the program and checking its version both ask for it, and so
  // does every process the broker's local server starts for a trigger: the
  // answer is kept in the environment, which those processes inherit, and
  // taken only for the same file (a replaced file runs again).
  static std::mutex guard;
  std::lock_guard<std::mutex> hold(guard);
  struct stat now;
  // A bare name is looked up on the search path, which may change.
  const bool seen = path.find('/') != std::string::npos && stat(path.c_str(), &now) == 0;
  std::string key;
  if (seen) {
    key = std::to_string(now.st_dev) + " " + std::to_string(now.st_ino) + " " +
          std::to_string(now.st_size) + " " + std::to_string(now.st_mtim.tv_sec) + "." +
          std::to_string(now.st_mtim.tv_nsec) + " " + std::to_string(now.st_ctim.tv_sec) + "." +
          std::to_string(now.st_ctim.tv_nsec) + " " + path + "\n";
    const char* known = getenv(kVersionVariable);
    if (known && API::StrOps::StartsWith(known, key)) {
      std::string line = known + key.size();
      if (line.find('\n') == std::string::npos) return line;
    }
  }
  std::string out = RunAndRead({path, "-V"});
  size_t at = out.find(kVersionMarker);
  std::string line;
  if (at != std::string::npos) {
    size_t end = out.find('\n', at);
    line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  if (seen) setenv(kVersionVariable, (key + line).c_str(), 1);
  return line;
}

bool IsServerExecutable(const std::string& path) {
  try {
    return !Version(path).empty();
  } catch (...) {
    return false;
  }
}

void CheckVersion(const std::string& path, int year, int release, int change, Error* e) {
  if (path.empty()) {
    e->Set(MsgBroker::NoServerProgram);
    return;
  }
  CheckVersionLine(path, Version(path), year, release, change, e);
}

void CheckVersionLine(const std::string& path, const std::string& line, int year, int release,
                      int change, Error* e) {
  std::string program, platform, y, r, c, date;
  API::Util::ParseVersionString(line, program, platform, y, r, c, date);
  if (!API::StrOps::EndsWith(program, kProgramSuffix)) {
    e->Set(MsgBroker::NoServerProgram);
    return;
  }
  int have[3] = {API::StrOps::LeadingInt(y), API::StrOps::LeadingInt(r), API::StrOps::LeadingInt(c)};
  int want[3] = {year, release, change};
  bool recent = std::vector<int>(have, have + 3) >= std::vector<int>(want, want + 3);
  if (Log::IsDebug(3))
    Log::Debug() << "CheckVersion() " << path << " " << line << (recent ? " ok" : " old")
                 << std::endl;
  if (recent) return;
  std::string required = std::to_string(year) + "." + std::to_string(release) + "/" +
                         std::to_string(change);
  e->Set(MsgBroker::OldServerProgram) << required.c_str() << path.c_str() << line.c_str();
}

std::vector<std::string> RunCommandLine(QXDLaunchArgs& args) {
  args.m_singleThreaded = false;
  args.m_daemon = false;
  std::vector<std::string> argv = {args.m_qxdpath};
  AddOption(argv, "-p", args.m_sandQXPort);
  AddOption(argv, "-r", args.m_sandQXRoot);
  for (const std::string& mode : args.m_vDebugMode) AddOption(argv, "-v", mode);
  AddFlag(argv, "-i", args.m_inet);
  AddFlag(argv, "-q", args.m_quiet);
  AddOption(argv, "-C", args.m_caseSens);
  AddOption(argv, "-L", Const::File::ServerLog);
  return argv;
}

std::vector<std::string> UpgradeCommandLine(const QXDLaunchArgs& args) {
  return MaintenanceLine(args, "-xu");
}

std::vector<std::string> ConvertUnicodeCommandLine(const QXDLaunchArgs& args) {
  return MaintenanceLine(args, "-xi");
}

int HoldPort(const std::string& port) {
  Error e;
  std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(port.c_str(), &e));
  auto* tcp = dynamic_cast<NetTcpEndPoint*>(ep.get());
  if (!tcp || e.GetSeverity() > E_INFO) return -1;
  tcp->Listen(&e);
  if (e.GetSeverity() > E_INFO) return -1;
  const int fd = tcp->ReleaseListener();
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

int Run(QXDLaunchArgs& args, const std::string& brokerPort, bool unicode, int held) {
  std::vector<std::string> argv = RunCommandLine(args);
  // The server inherits it; the root as the trigger table writes it.
  const std::string route =
      BrokerRouteValue(brokerPort, unicode, API::File::Rel2AbsCore(API::File::Cwd(), args.m_sandQXRoot));
  setenv(kBrokerRouteVariable, route.c_str(), 1);
  if (Log::IsDebug(2)) Log::Debug() << "QXDControl::Run() " << API::StrOps::Join(" ", argv) << std::endl;
  RunArgv run;
  FillRunArgv(run, argv);
  PError e = std::make_shared<Error>();
  // Pipes nobody reads would stop the server once full; it logs to its file.
  int fds[2];
  if (held < 0) held = HoldPort(args.m_sandQXPort);
  if (held < 0) Err::Throw(MsgBroker::LocalPortInUse, args.m_sandQXPort);
  RunCommand started;
  // The server takes the socket as its descriptor 3; only it is told so.
  setenv(kHandedListenerVariable, ("3 " + args.m_sandQXRoot).c_str(), 1);
  started.HandDescriptor(held);
  started.RunChild(run, RUN_DETACHED, fds, e.get());
  unsetenv(kHandedListenerVariable);
  close(held);
  Err::ThrowIfError(e);
  return started.DetachedPid();
}

void Upgrade(const QXDLaunchArgs& args) { RunAndRead(UpgradeCommandLine(args)); }

void ConvertUnicode(const QXDLaunchArgs& args) { RunAndRead(ConvertUnicodeCommandLine(args)); }

std::string StartFailureCause(const std::string& root) {
  std::ifstream in(API::File::ConcatPaths(root, Const::File::ServerLog));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    line = API::StrOps::Trim(line);
    if (!line.empty()) lines.push_back(line);
  }
  // The server's error text follows its "... error:" line.
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].find("error:") == std::string::npos) continue;
    std::vector<std::string> said(lines.begin() + static_cast<long>(i) + 1, lines.end());
    if (!said.empty()) return API::StrOps::Join(" ", said);
  }
  // A disk too full for the log refuses the same write.
  const std::string probe = API::File::ConcatPaths(root, "qxd.start.probe");
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::string cause;
  if (fd < 0) {
    cause = strerror(errno);
  } else {
    static const char block[65536] = {};
    if (write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block) || fsync(fd) != 0)
      cause = strerror(errno);
    close(fd);
    unlink(probe.c_str());
  }
  return cause;
}

void AddStartFailureCause(const PError& timeout, const std::string& root) {
  if (!timeout || !timeout->CheckId(MsgBroker::ServerStartTimeout)) return;
  const std::string cause = StartFailureCause(root);
  if (!cause.empty()) Err::AddArg(timeout->Set(MsgBroker::ServerStartCause), cause);
}

void Stop(const std::string& port, bool unicode, const Log::PAuditLog& log,
          const std::string& servicePassword) {
  Conn::Connection::FromArgs args("stop");
  args.Port(port).User(Const::ServiceUser).Client(Const::ServiceClient).Audit(log);
  if (unicode) args.Charset(API::StrOps::CharsetOf(Const::Charset::Utf8));
  args.Unicode(unicode);
  Conn::PConnection conn = Conn::Connection::Create(args);
  if (!servicePassword.empty()) Conn::LoginWithPassword(conn, servicePassword);
  conn->RunCommandUntagged("admin stop");
}

}  // namespace QXDControl
}  // namespace Launch
