// Sandbox creation: names, paths and ports worked out and checked, the
// local server started in the new root and set up for the sandbox user.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "client/client.h"
#include "net/netendpoint.h"
#include "rpc/rpcservice.h"
#include "sandbox/app/actions.h"
#include "sandbox/cmd/base.h"
#include "sandbox/cmd/tablesmark.h"
#include "sandbox/conn/login.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/launch/localconfig.h"
#include "sandbox/launch/localserver.h"
#include "sandbox/launch/triggers.h"
#include "sandbox/msgbroker.h"
#include "sandbox/msgrefused.h"
#include "sandbox/pathops.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/secrets.h"
#include "sandbox/specinfo.h"
#include "sandbox/strops.h"
#include "sandbox/worknote.h"
#include "support/enviro.h"
#include "support/error.h"
#include "support/iofault.h"
#include "support/msgdm.h"
#include "support/msgserver.h"

namespace Launch {

namespace {

const char kDefaultStream[] = "//streams/local";
const int kMaxPort = 65535;
// The other address of this machine a port may name, and the most digits
// a port number is read with (more is no port).
const char kLoopbackPrefix[] = "127.0.0.1:";
const size_t kPortDigits = 9;
const char kDefaultRoot[] = ".qxsandbox";
// Both users' tickets last as long as the sandbox.
const char kGroup[] = "qxsandbox-users";
const char kSecurityLevel[] = "3";
// Held in the root while an init makes the sandbox there.
const char kInitLock[] = "qxsandbox.init.lock";

std::string EnvValue(const std::shared_ptr<Enviro>& env, const char* var) {
  if (!env) return std::string();
  const char* v = env->Get(var);
  return v ? v : "";
}

std::string FirstOf(std::initializer_list<std::string> values) {
  for (const std::string& v : values)
    if (!v.empty()) return v;
  return std::string();
}

std::string Str(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

int CharsetNamed(const std::string& name, const char* var) {
  if (name.empty()) return -1;
  int cs = API::StrOps::CharsetOf(name);
  if (cs < 0) Err::Throw(MsgBroker::UnknownValue, var, name);
  return cs;
}

void Configure(const Conn::PConnection& conn, const std::string& server, const std::string& name,
               const std::string& value) {
  std::vector<std::string> words = ::MakeConfigureSetCommand(server, name, value);
  conn->Run(0, words.front().c_str(), std::vector<std::string>(words.begin() + 1, words.end()));
}

// "passwd user" as a super user: the new password, asked twice, never old.
void SetPassword(const Conn::PConnection& conn, const std::string& user, const std::string& pw) {
  Log::AuditLogSuspend quiet(conn->AuditLog());
  Log::DebugLevelCap capped(4);
  conn->User().SetPromptAnswer(pw);
  conn->Run("passwd", user);
  conn->User().SetPromptAnswer("");
  conn->User().ClearDicts();
}

// Whether the process listed in the folder (/proc/N) was given the root.
bool RunsOverRoot(const std::string& dir, const std::string& root) {
  std::ifstream in(dir + "/cmdline", std::ios::binary);
  std::vector<std::string> words;
  for (std::string w; std::getline(in, w, '\0');) words.push_back(w);
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "-r" && words[i + 1] == root) return true;
  return false;
}

// The processes of the server program running over the root, found where
// the system lists processes (/proc), and the process launched as the
// server (pid, 0: none) while it runs over the root whatever its program;
// each sent sig unless it is 0.
int ServerProcessesOfRoot(const std::string& program, const std::string& root, int sig, int launched) {
  std::error_code ec;
  const std::string exe = std::filesystem::weakly_canonical(program, ec).string();
  int found = 0;
  ForEachProcess([&](pid_t pid, const std::string& dir) {
    std::error_code ignored;
    if (pid != launched && std::filesystem::read_symlink(dir + "/exe", ignored).string() != exe) return;
    if (!RunsOverRoot(dir, root)) return;
    if (sig) kill(pid, sig);
    ++found;
  });
  return found;
}

// SIGTERM to the server's processes over the root; false when none was
// found. For a server that cannot be asked to stop: on a full disk even
// the service user it would have to create first is refused.
bool EndServerOfRoot(const std::string& program, const std::string& root, int launched) {
  return ServerProcessesOfRoot(program, root, SIGTERM, launched) > 0;
}

bool ServerOfRootGoneWithin(const std::string& program, const std::string& root, int launched, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (!ServerProcessesOfRoot(program, root, 0, launched)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

bool EndLocalServer(const std::string& port, const std::string& root, const std::string& program, bool unicode,
                    const Log::PAuditLog& log, int pid) {
  // Another server's (one that took the port first) is not asked to stop.
  // The launched process that holds the port is ended by its pid without
  // asking: until it serves, an ask would wait out its whole limit.
  const bool asked = WhoListens(port, pid) == PortListener::Another && PortAnswers(port) &&
                     QXDControl::ServesRoot(port, unicode, root, log);
  if (asked) {
    // Before its password is set the service user logs in with none.
    const std::string password = ServicePassword(root);
    for (const std::string& pw : {password, std::string()}) {
      try {
        QXDControl::Stop(port, unicode, log, pw);
        break;
      } catch (...) {
      }
      if (pw.empty()) break;
    }
    // A stop it took ends it within moments.
    WaitPortClosed(port, 5);
    if (PortAnswers(port) && EndServerOfRoot(program, root, pid)) WaitPortClosed(port, 10);
    if (PortAnswers(port)) return false;
  }
  // One still starting, not listening yet, was asked nothing and does not
  // end by itself.
  if (!asked) EndServerOfRoot(program, root, pid);
  // Its processes write their last table files after the port closed: a
  // file removed before they end could be written again.
  if (!ServerOfRootGoneWithin(program, root, pid, 10) && EndServerOfRoot(program, root, pid))
    ServerOfRootGoneWithin(program, root, pid, 10);
  return true;
}

std::string ListPath(const LaunchArgs& args) {
  if (!args.listPath.empty()) return API::File::Rel2AbsCore(API::File::Cwd(), args.listPath);
  return XML::SandboxInfo::DefaultListPath();
}

int PortNumber(const std::string& port) {
  // Read whole: "127.0.0.1:44131" read as a number from its start was
  // port 127.
  std::string text = port;
  for (const std::string& host : {std::string(Const::LocalhostPrefix), std::string(kLoopbackPrefix)}) {
    if (API::StrOps::StartsWith(text, host)) {
      text.erase(0, host.size());
      break;
    }
  }
  if (text.empty() || text.size() > kPortDigits || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return atoi(text.c_str());
}

namespace {

// Throws when something accepts a connection on the port of this machine.
void RefuseIfAnswered(int number, const std::string& address) {
  bool answered = false;
  try {
    Conn::Connection::FromArgs ping("ping");
    ping.Port(std::to_string(number));
    answered = static_cast<bool>(Conn::Connection::Create(ping));
  } catch (...) {
    // Nothing answering is what is wanted.
  }
  if (answered) Err::Throw(MsgBroker::PortInUse, address);
}

}  // namespace

int BrokerPortNumber(const std::string& text) {
  const int number = PortNumber(text);
  if (number < 0) Err::Throw(MsgRefused::PortText, text);
  if (number < 1) Err::ThrowId(MsgBroker::PortNotPositive);
  if (number > kMaxPort) Err::Throw(MsgRefused::PortRange, std::to_string(number));
  return number;
}

void CheckPortFree(int number) {
  const std::string address = Const::LocalhostPrefix + std::to_string(number);
  RefuseIfAnswered(number, address);
  Error e;
  std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(address.c_str(), &e));
  if (!ep || e.GetSeverity() > E_INFO) Err::Throw(MsgBroker::PortInUse, address);
  ep->Listen(&e);
  ep->Unlisten();
  if (e.GetSeverity() > E_INFO) Err::Throw(MsgBroker::PortInUse, address);
}

std::unique_ptr<RpcService> ListenForBroker(const std::string& address) {
  RefuseIfAnswered(PortNumber(address), address);
  auto service = std::make_unique<RpcService>();
  Error e;
  service->SetEndpoint(address.c_str(), &e);
  if (e.GetSeverity() <= E_INFO) service->Listen(&e);
  if (e.GetSeverity() > E_INFO) Err::Throw(MsgBroker::PortInUse, address);
  return service;
}

Base::Base(const LaunchArgs& a, const Log::PAuditLog& l) : args(a), log(l) {
  re.m_listPath = ListPath(args);
}

Base::~Base() = default;

std::unique_ptr<RpcService> Base::TakeBrokerService() { return std::move(brokerService); }

std::string Base::RootPath() const {
  if (!args.rootPath.empty()) return args.rootPath;
  if (!args.clientRoot.empty()) return API::File::ConcatPaths(args.clientRoot, kDefaultRoot);
  return kDefaultRoot;
}

void Base::WriteConfigFile() {
  const std::string name = EnvValue(re.m_enviro, "QXCONFIG");
  if (name.empty()) return;
  const std::string path = API::File::ConcatPaths(re.m_clientRootDirPath, name);
  std::string kept;
  if (API::File::Exists(path)) {
    StrBuf text;
    if (!ReadConfigText(path, &text)) return;
    const char* cs = API::GetCharsetName();
    const char* cmd = API::GetCommandCharsetName();
    for (const std::string& line : API::StrOps::LinesOf(Str(text))) {
      using API::StrOps::StartsWith;
      if (StartsWith(line, "QXPORT=") || StartsWith(line, "QXUSER=") ||
          StartsWith(line, "QXCLIENT=") || (cs && StartsWith(line, "QXCHARSET=")) ||
          (cmd && StartsWith(line, "QXCOMMANDCHARSET=")))
        continue;
      kept += line + "\n";
    }
  }
  kept += "QXPORT=" + re.m_brokerQXPort + "\n";
  kept += "QXUSER=" + re.m_local.user + "\n";
  kept += "QXCLIENT=" + re.m_local.client + "\n";
  if (const char* cs = API::GetCharsetName()) kept += std::string("QXCHARSET=") + cs + "\n";
  if (const char* cmd = API::GetCommandCharsetName())
    kept += std::string("QXCOMMANDCHARSET=") + cmd + "\n";
  API::File::WriteText(path.c_str(), kept);
}

void Base::MoveConfigFilePort(const std::string& dir, const std::string& former, const std::string& now) {
  const std::string name = EnvValue(re.m_enviro, "QXCONFIG");
  if (name.empty() || dir.empty()) return;
  const std::string path = API::File::ConcatPaths(dir, name);
  if (!API::File::Exists(path)) return;
  StrBuf text;
  if (!ReadConfigText(path, &text)) return;
  // Only the line that named the sandbox at its former port: another
  // port there is the user's own choice.
  std::string kept;
  bool moved = false;
  for (const std::string& line : API::StrOps::LinesOf(Str(text))) {
    const bool named = line == "QXPORT=" + former;
    kept += (named ? "QXPORT=" + now : line) + "\n";
    moved = moved || named;
  }
  if (moved) API::File::WriteText(path.c_str(), kept);
}

bool Base::ReadConfigText(const std::string& path, StrBuf* text) {
  Error e;
  API::File::ReadFile(path.c_str(), *text, &e);
  if (e.Test()) EmitErrorBoth(e);
  return !e.Test();
}

void Base::AddToList() {
  try {
    XML::SandboxInfo entry{re.m_brokerQXPort, re.m_qxdLaunchArgs.m_sandQXPort,
                           re.m_qxdLaunchArgs.m_sandQXRoot};
    XML::SandboxInfo::AddToList(re.m_listPath, entry);
  } catch (const PError& e) {
    if (e) EmitErrorBoth(*e);
  }
}

Init::Init(const LaunchArgs& a, const Log::PAuditLog& l) : Base(a, l) {
  re = MakeRunningEnvironment();
  const std::string& root = re.m_qxdLaunchArgs.m_sandQXRoot;
  const bool rootMade = !API::File::Exists(root);
  // The folders above the root and the workspace that are not there yet,
  // deepest first: making the root makes those above it.
  std::vector<std::string> dirsMade;
  for (const std::string& path : {API::File::DirName(root), re.m_clientRootDirPath})
    for (std::string dir = path; !dir.empty() && !API::File::Exists(dir); dir = API::File::DirName(dir)) {
      if (std::find(dirsMade.begin(), dirsMade.end(), dir) != dirsMade.end()) break;
      dirsMade.push_back(dir);
    }
  std::sort(dirsMade.begin(), dirsMade.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::set<std::string> before;
  if (!rootMade)
    for (const std::string& name : API::File::ListDir(root.c_str())) before.insert(name);
  bool listedBefore = false;
  try {
    for (const XML::SandboxInfo& entry : XML::SandboxInfo::ReadList(re.m_listPath))
      listedBefore = listedBefore || XML::SandboxInfo::NormalRoot(entry.root) == XML::SandboxInfo::NormalRoot(root);
  } catch (const PError&) {
    // Its write below says why it cannot be read.
  }
  // Another init of the root, started meanwhile, made it or holds it: this
  // one touches nothing of it.
  HoldRoot(rootMade);
  bool started = false;
  try {
    // Before the local server starts: an init cut short from here on is
    // found by the record in the root and by the list, and a delete stops
    // and removes what it left.
    InitRecord record;
    record.root = root;
    record.brokerPort = re.m_brokerQXPort;
    record.localPort = re.m_local.port;
    record.program = re.m_qxdLaunchArgs.m_qxdpath;
    record.unicode = re.m_qxcharset > 0;
    record.rootMade = rootMade;
    record.before = before;
    record.dirsMade = dirsMade;
    const std::string text = record.Text();
    const std::string recordPath = InitRecord::PathIn(root);
    if (IoFtruncate(rootLock, 0, recordPath.c_str()) != 0 ||
        IoPwrite(rootLock, text.data(), text.size(), 0, recordPath.c_str()) != static_cast<ssize_t>(text.size()) ||
        IoSync(rootLock, true, recordPath.c_str()) != 0)
      Err::Throw(MsgBroker::SandboxDirReadOnly, root, strerror(errno));
    AddToList();
    if (re.m_qxcharset > 0) QXDControl::ConvertUnicode(re.m_qxdLaunchArgs);
    QXDLaunchArgs run = re.m_qxdLaunchArgs;
    started = true;
    const int held = localListener;
    localListener = -1;
    localPid = QXDControl::Run(run, re.m_brokerQXPort, re.m_qxcharset > 0, held);
    // After the record's end: a cut in this write leaves the record whole.
    const std::string pidLine = InitRecord::PidLine(localPid);
    if (IoPwrite(rootLock, pidLine.data(), pidLine.size(), static_cast<off_t>(text.size()), recordPath.c_str()) !=
            static_cast<ssize_t>(pidLine.size()) ||
        IoSync(rootLock, true, recordPath.c_str()) != 0)
      Err::Throw(MsgBroker::SandboxDirReadOnly, root, strerror(errno));
    WaitForOwnLocalServer(re.m_local.port, root, re.m_qxcharset > 0, log, localPid);
    SetupSandboxServer();
    // The tables exist from here: a copy of the root put back older than
    // the work done in them is named even if the sandbox never stops.
    const std::string markPath = Cmd::TablesMarkPath(re.m_listPath, XML::SandboxInfo::NormalRoot(root));
    try {
      Cmd::NewTablesMark(SandConnection(), markPath);
    } catch (...) {
      Cmd::LogMarkNotWritten(markPath, std::current_exception(), log);
    }
  } catch (const PError& e) {
    if (started) QXDControl::AddStartFailureCause(e, root);
    Undo(rootMade, before, started, dirsMade, listedBefore);
    throw;
  } catch (...) {
    Undo(rootMade, before, started, dirsMade, listedBefore);
    throw;
  }
  // Initialized, the root refuses a later init by itself.
  IoUnlink(API::File::ConcatPaths(root, kInitLock).c_str());
  close(rootLock);
  rootLock = -1;
}

Init::~Init() {
  if (rootLock >= 0) close(rootLock);
  if (localListener >= 0) close(localListener);
}

void Init::HoldRoot(bool make) {
  const std::string& root = re.m_qxdLaunchArgs.m_sandQXRoot;
  if (make) {
    API::File::MkParentDir(root.c_str());
    if (IoMkdir(root.c_str(), 0700) != 0) {
      if (errno == EEXIST) Err::Throw(MsgBroker::RootInUse, root);
      API::File::MkDir(root.c_str());
    }
  }
  const std::string path = API::File::ConcatPaths(root, kInitLock);
  rootLock = IoOpen(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (rootLock < 0) Err::Throw(MsgBroker::SandboxDirReadOnly, root, strerror(errno));
  if (flock(rootLock, LOCK_EX | LOCK_NB) != 0) Err::Throw(MsgBroker::RootInUse, root);
  // A start or stop of the root waits until this init's broker serves.
  rootHold = std::make_unique<RootHold>(root, true);
  // The other init may have ended between the first look and the lock.
  for (const std::string& name : API::File::ListDir(root.c_str()))
    if (API::StrOps::StartsWith(name, "db.")) Err::Throw(MsgBroker::AlreadyInitialized, root);
}

// A half-made sandbox would refuse the next init ("already initialized")
// and keep its local server running: what this init started is stopped
// and what it wrote in the root removed, so that the same init can run
// again. What the root held before stays.
void Init::Undo(bool rootMade, const std::set<std::string>& before, bool started,
                const std::vector<std::string>& dirsMade, bool listedBefore) {
  sand.reset();
  const std::string& root = re.m_qxdLaunchArgs.m_sandQXRoot;
  const std::string& port = re.m_local.port;
  // Its files are its own while it runs.
  if (started && !EndLocalServer(port, root, re.m_qxdLaunchArgs.m_qxdpath, re.m_qxcharset > 0, log, localPid))
    return;
  if (!listedBefore) {
    try {
      XML::SandboxInfo::RemoveFromList(re.m_listPath, XML::SandboxInfo::NormalRoot(root));
    } catch (const PError& e) {
      if (e) EmitErrorBoth(*e);
    }
  }
  RemoveWhatInitMade(root, rootMade, before, dirsMade);
}

void RemoveWhatInitMade(const std::string& root, bool rootMade, const std::set<std::string>& before,
                        const std::vector<std::string>& dirsMade) {
  auto leftovers = [&] {
    std::vector<std::string> made;
    if (!API::File::Exists(root)) return made;
    if (rootMade) {
      made.push_back(root);
      return made;
    }
    for (const std::string& name : API::File::ListDir(root.c_str()))
      if (!before.count(name)) made.push_back(API::File::ConcatPaths(root, name));
    return made;
  };
  // A server still ending writes its last files meanwhile.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::vector<std::string> made = leftovers();
    if (made.empty()) break;
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const std::string& path : made) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
  // Only while empty: what another program put there meanwhile stays.
  for (const std::string& dir : dirsMade) {
    std::error_code ignored;
    std::filesystem::remove(dir, ignored);
  }
}

namespace {

const char kRecordHead[] = "qxsandbox init record 1";
const char kRecordEnd[] = "end";
const char kPidKey[] = "pid ";
const size_t kPidDigits = 9;

// A name on one line: "%" and a line feed written as %25 and %0A.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += "%25";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

bool Unescaped(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    const std::string code = text.substr(i + 1, 2);
    if (code == "25") *out += '%';
    else if (code == "0A") *out += '\n';
    else return false;
    i += 2;
  }
  return true;
}

}  // namespace

std::string InitRecord::PathIn(const std::string& root) { return API::File::ConcatPaths(root, kInitLock); }

std::string InitRecord::Text() const {
  std::string text = std::string(kRecordHead) + "\n";
  text += "root " + Escaped(root) + "\n";
  text += "broker " + Escaped(brokerPort) + "\n";
  text += "local " + Escaped(localPort) + "\n";
  text += "program " + Escaped(program) + "\n";
  text += std::string("unicode ") + (unicode ? "1" : "0") + "\n";
  text += std::string("made ") + (rootMade ? "1" : "0") + "\n";
  for (const std::string& name : before) text += "before " + Escaped(name) + "\n";
  for (const std::string& dir : dirsMade) text += "dir " + Escaped(dir) + "\n";
  return text + kRecordEnd + "\n";
}

std::string InitRecord::PidLine(int pid) { return kPidKey + std::to_string(pid) + "\n"; }

bool InitRecord::Parse(const std::string& text, InitRecord* record) {
  *record = InitRecord();
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kRecordHead) return false;
  bool ended = false;
  while (!ended && std::getline(in, line)) {
    if (line == kRecordEnd) {
      ended = true;
      break;
    }
    const size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    const std::string key = line.substr(0, space);
    std::string value;
    if (!Unescaped(line.substr(space + 1), &value)) return false;
    if (key == "root") record->root = value;
    else if (key == "broker") record->brokerPort = value;
    else if (key == "local") record->localPort = value;
    else if (key == "program") record->program = value;
    else if (key == "unicode") record->unicode = value == "1";
    else if (key == "made") record->rootMade = value == "1";
    else if (key == "before") record->before.insert(value);
    else if (key == "dir") record->dirsMade.push_back(value);
    else return false;
  }
  // A record cut in its write has no end line: it is not taken as whole.
  if (!ended || record->root.empty() || record->localPort.empty()) return false;
  // The pid line written after it counts only whole.
  const std::streamoff at = in.tellg();
  const std::string after = at < 0 ? std::string() : text.substr(static_cast<size_t>(at));
  const std::string key = kPidKey;
  if (after.size() > key.size() + 1 && after.compare(0, key.size(), key) == 0 && after.back() == '\n') {
    const std::string digits = after.substr(key.size(), after.size() - key.size() - 1);
    if (digits.size() <= kPidDigits && digits.find_first_not_of("0123456789") == std::string::npos)
      record->localPid = atoi(digits.c_str());
  }
  return true;
}

int HoldFreeLocalPort(const std::string& listPath, const std::string& root, int brokerNumber, int* held) {
  for (int n = brokerNumber + 1; n <= brokerNumber + 100 && n <= kMaxPort; ++n) {
    if (!ListedSandboxOnPort(listPath, root, n).empty()) continue;
    try {
      CheckPortFree(n);
    } catch (const PError&) {
      continue;
    }
    // Held from here on: a program that took it before the local server
    // listens would leave that server nowhere to listen.
    *held = QXDControl::HoldPort(Const::LocalhostPrefix + std::to_string(n));
    if (*held >= 0) return n;
  }
  Err::Throw(MsgBroker::NoFreePort, std::to_string(brokerNumber + 1), std::to_string(brokerNumber + 100));
}

int ReadCutInitRecord(const std::string& root, InitRecord* record) {
  const std::string path = InitRecord::PathIn(root);
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -2;
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  // Cut before its record's first byte: it made nothing but its locks.
  if (text.empty()) return 2;
  return InitRecord::Parse(text, record) ? 1 : -2;
}

RunningEnvironment Init::MakeRunningEnvironment() {
  RunningEnvironment r = re;
  ::Client defaults;
  const std::string defPort = Str(defaults.GetPort());
  const std::string defUser = Str(defaults.GetUser());
  const std::string defClient = Str(defaults.GetClient());

  r.m_launchCWD = API::File::Cwd();
  r.m_enviro = API::Util::MakeEnviro(r.m_launchCWD);
  r.m_clientRootDirPath = args.clientRoot.empty()
                              ? r.m_launchCWD
                              : API::File::Rel2AbsCore(r.m_launchCWD, args.clientRoot);
  const std::string root = API::File::Rel2AbsCore(r.m_launchCWD, RootPath());
  r.m_qxdLaunchArgs.m_sandQXRoot = root;

  if (API::File::Exists(root)) {
    bool initialized = !API::File::IsDir(root.c_str());
    if (!initialized)
      for (const std::string& name : API::File::ListDir(root.c_str()))
        if (API::StrOps::StartsWith(name, "db.")) initialized = true;
    if (initialized) Err::Throw(MsgBroker::AlreadyInitialized, root);
  }

  const int brokerNumber = BrokerPortNumber(args.brokerPort);
  r.m_brokerQXPort = Const::LocalhostPrefix + std::to_string(brokerNumber);
  // A stopped sandbox's port is free, yet that sandbox's still.
  const std::string other = ListedSandboxOnPort(r.m_listPath, root, brokerNumber);
  if (!other.empty()) Err::Throw(MsgBroker::PortOfAnotherSandbox, r.m_brokerQXPort, other);
  // Held from here on: a port another program took while the local server
  // was set up would leave a sandbox made whose broker has nowhere to
  // listen.
  brokerService = ListenForBroker(r.m_brokerQXPort);

  r.m_qxdLaunchArgs.m_qxdpath = args.qxdPath;

  r.m_central.port = FirstOf({args.centralPort, EnvValue(r.m_enviro, "QXPORT"), defPort});
  r.m_central.user = FirstOf({args.centralUser, EnvValue(r.m_enviro, "QXUSER"), defUser});
  r.m_central.client = FirstOf({args.centralClient, EnvValue(r.m_enviro, "QXCLIENT"), defClient});

  // Name, paths and ports are checked before anything is made.
  if (args.centralUser == Const::ServiceUser) Err::ThrowId(MsgBroker::ReservedUser);

  if (!r.m_central.port.empty()) {
    try {
      Conn::Connection::FromArgs cent("cent");
      cent.Port(r.m_central.port).User(r.m_central.user).Client(r.m_central.client)
          .Cwd(r.m_launchCWD).Audit(log);
      Conn::PConnection conn = Conn::Connection::Create(cent);
      conn->NoThrow();
      conn->Run(1, "info");
      r.m_centralInfo = conn->Tagged();
      if (!r.m_central.user.empty()) {
        try {
          r.m_centralUser = conn->FetchSpec(Const::Command::User, r.m_central.user);
        } catch (...) {
        }
      }
      if (!r.m_central.client.empty()) {
        try {
          r.m_centralClient = conn->FetchSpec(Const::Command::Client, r.m_central.client);
        } catch (...) {
        }
      }
    } catch (...) {
      // The central server is read as far as it answers.
    }
  }

  const int localNumber = HoldFreeLocalPort(r.m_listPath, root, brokerNumber, &localListener);
  r.m_qxdLaunchArgs.m_sandQXPort = Const::LocalhostPrefix + std::to_string(localNumber);
  // The local server reads -C as a number: a word would pass as 0.
  if (!args.caseSens.empty() && args.caseSens != "0" && args.caseSens != "1" && args.caseSens != "2")
    Err::Throw(MsgRefused::CaseHandling, args.caseSens);
  r.m_qxdLaunchArgs.m_caseSens = args.caseSens;

  r.m_local.port = r.m_qxdLaunchArgs.m_sandQXPort;
  r.m_local.user = FirstOf({args.centralUser, defUser});
  r.m_local.client = FirstOf({r.m_central.client, defClient});

  if (Log::IsDebug(3)) Log::Debug() << r;

  r.m_qxdLaunchArgs.m_vDebugMode = args.vDebugMode;
  r.m_qxdLaunchArgs.m_inet = false;
  r.m_qxdLaunchArgs.m_quiet = false;
  r.m_qxdLaunchArgs.m_singleThreaded = false;
  r.m_qxdLaunchArgs.m_daemon = true;

  r.m_localStreamDPath = args.localStreamDPath.empty() ? kDefaultStream : args.localStreamDPath;
  r.m_branchType = 2;
  if (!API::PathOps::IsStreamPath(r.m_localStreamDPath) ||
      API::StrOps::EndsWith(r.m_localStreamDPath, "/"))
    Err::Throw(MsgDm::InvalidStreamFmt, r.m_localStreamDPath);

  r.m_qxcharset =
      CharsetNamed(FirstOf({args.qxcharset, EnvValue(r.m_enviro, "QXCHARSET")}), "QXCHARSET");
  if (r.m_qxcharset > 0) {
    API::SetCharset(r.m_qxcharset);
    r.m_qxcmdcharset = CharsetNamed(
        FirstOf({args.qxcmdcharset, EnvValue(r.m_enviro, "QXCOMMANDCHARSET")}), "QXCOMMANDCHARSET");
    if (r.m_qxcmdcharset > 0) API::SetCommandCharset(r.m_qxcmdcharset);
  } else {
    r.m_qxcmdcharset = r.m_qxcharset;
  }

  for (const std::string* path : {&std::as_const(r.m_clientRootDirPath), &root})
    if (path->find('"') != std::string::npos) Err::Throw(MsgBroker::RootQuotes, *path);
  // Both go into the local server's trigger lines.
  for (const std::string& path : {root, QXDControl::OwnExecutable()}) {
    const std::string breaker = API::TriggerLineBreaker(path);
    if (!breaker.empty()) Err::Throw(MsgRefused::TriggerPath, path, breaker);
  }

  if (r.m_local.user == Const::ServiceUser) Err::ThrowId(MsgBroker::ReservedUser);
  if (r.m_local.client == Const::ServiceClient) Err::ThrowId(MsgBroker::ReservedClient);
  // The local server would refuse it only once it runs.
  if (!r.m_local.client.empty() && !API::StrOps::IsSpecName(r.m_local.client))
    Err::Throw(MsgDm::InvalidType, "client", r.m_local.client);
  // The user's name becomes a line of the protections table.
  if (!r.m_local.user.empty()) API::CheckProtectionUser(r.m_local.user);
  return r;
}

Conn::PConnection Init::SandboxServer() {
  if (Log::IsDebug(3)) Log::Debug() << "Init::SandboxServer() using RunningEnvironment:\n" << re;
  Conn::Connection::FromArgs a("sand");
  a.Port(re.m_local.port).User(re.m_local.user).Client(re.m_local.client).Cwd(re.m_launchCWD)
      .Host("localhost").Audit(log).Unicode(re.m_qxcharset > 0);
  if (re.m_qxcharset > 0) a.Charset(re.m_qxcharset).CmdCharset(re.m_qxcmdcharset);
  return Conn::Connection::Create(a);
}

Conn::PConnection Init::SandConnection() {
  if (!sand) sand = SandboxServer();
  return sand;
}

void Init::SetupSandboxServer() {
  Conn::PConnection conn = SandConnection();
  {
    API::PDict spec(API::PDict::NewDict);
    spec.Set(Const::Field::Email.c_str(), Const::ServiceUserEmail, 1);
    conn->WriteSpec(Const::Command::User, Const::ServiceUser, spec, Const::Flag::Force);
  }
  if (re.m_local.user.empty()) Err::ThrowId(MsgBroker::NoUser);
  {
    std::string email = re.m_centralUser.Get(Const::Field::Email.c_str());
    if (email.empty())
      email = API::StrOps::Replace(Const::UserEmailTemplate, "%user%", re.m_local.user);
    API::PDict spec(API::PDict::NewDict);
    spec.Set(Const::Field::Email.c_str(), email, 1);
    conn->WriteSpec(Const::Command::User, re.m_local.user, spec, Const::Flag::Force);
  }
  conn->Run("depot -d", "depot");
  const std::string depot = API::PathOps::DepotOf(re.m_localStreamDPath);
  {
    API::PDict spec(API::PDict::NewDict);
    spec.Set(Const::Field::Type.c_str(), Const::DepotType::Stream)
        .Set("Map", depot + "/...", 1)
        .Set(Const::Field::Description.c_str(), Const::Desc::Created);
    conn->WriteSpec(Const::Command::Depot, depot, spec, Const::Flag::None);
  }
  {
    API::PDict spec(API::PDict::NewDict);
    spec.Set(Const::Field::Owner.c_str(), re.m_local.user, 1)
        .Set(Const::Field::Parent.c_str(), Const::Stream::NoParent, 1)
        .Set(Const::Field::Type.c_str(), Const::StreamType::Mainline)
        .Set(Const::Field::Description.c_str(), Const::Desc::Created)
        .AddVarN(Const::Field::Paths.c_str(), "share ...");
    const std::string ignored = API::File::CalcQXROOTIgnored(re.m_qxdLaunchArgs.m_sandQXRoot,
                                                             re.m_clientRootDirPath);
    if (!ignored.empty())
      spec.AddVarN(Const::Field::Ignored.c_str(), API::StrOps::QuoteIfBlank(ignored));
    conn->WriteSpec(Const::Command::Stream, re.m_localStreamDPath, spec, Const::Flag::None);
  }
  Cmd::CreateServiceClient(conn, re.m_qxdLaunchArgs.m_sandQXRoot);
  Cmd::CreateSandboxClient(conn, re.m_clientRootDirPath, re.m_local.user, re.m_localStreamDPath,
                           re.m_local.client,
                           re.m_centralClient.Get(Const::Field::Options.c_str()));
  conn->Run("client -f -s -S", re.m_localStreamDPath, re.m_local.client);

  Configure(conn, Const::Config::BrokerServer, Const::Config::Port, re.m_brokerQXPort);
  Configure(conn, Const::Config::LocalServer, Const::Config::Port, re.m_local.port);
  if (!Sand::WriteWhole(API::File::ConcatPaths(re.m_qxdLaunchArgs.m_sandQXRoot, Const::File::MadeIn),
                        re.m_qxdLaunchArgs.m_sandQXRoot + "\n"))
    Err::Throw(MsgBroker::SandboxDirReadOnly, re.m_qxdLaunchArgs.m_sandQXRoot, std::string(strerror(errno)));
  Configure(conn, Const::Config::AnyServer, Const::Config::RootMinimum, "5G");
  Configure(conn, Const::Config::AnyServer, Const::Config::Debug, "server=0");

  SecureSandboxServer();
  // From here on as the logged-in user.
  conn = SandConnection();

  conn->WriteProtect({API::ProtectionLine("super", Const::ServiceUser, "//...", false),
                      API::ProtectionLine("super", re.m_local.user, "//...", false)});
  conn->Run("counter", Const::Counter::ScheduleCheckpoint, "24");
  conn->Run("counter", Const::Counter::MaxCountCheckpoint, "3");
  // Made once, here: what the sandbox writes is known as its own by it.
  conn->Run("counter", Const::Counter::SandboxMark, Cmd::NewSandboxMark());
  WriteTriggerTable(conn, re.m_qxdLaunchArgs.m_sandQXRoot);
  try {
    WriteConfigFile();
  } catch (const PError& e) {
    if (e) EmitErrorBoth(*e);
  }
  AddToList();
}

void Init::SecureSandboxServer() {
  Conn::PConnection conn = SandConnection();
  const Sand::Secrets secrets = Sand::MakeSecrets();
  Sand::WriteSecrets(re.m_qxdLaunchArgs.m_sandQXRoot, secrets);
  // Known only until the user's ticket is filed.
  const std::string userPassword = Sand::MakeSecrets().servicePassword;
  SetPassword(conn, Const::ServiceUser, secrets.servicePassword);
  {
    Conn::Connection::FromArgs a("sand_p");
    a.Port(re.m_local.port).User(Const::ServiceUser).Client(Const::ServiceClient)
        .Cwd(re.m_launchCWD).Host("localhost").Audit(log).Unicode(re.m_qxcharset > 0);
    // A Unicode server refuses a client that does not say it is one.
    if (re.m_qxcharset > 0) a.Charset(re.m_qxcharset).CmdCharset(re.m_qxcmdcharset);
    Conn::PConnection service = Conn::Connection::Create(a);
    service->Client().SetPassword(secrets.servicePassword.c_str());
    SetPassword(service, re.m_local.user, userPassword);
  }
  conn->Client().SetPassword(userPassword.c_str());
  {
    API::PDict spec(API::PDict::NewDict);
    spec.Set("Timeout", "unlimited").AddVarN("Users", Const::ServiceUser).AddVarN("Users",
                                                                                 re.m_local.user);
    conn->WriteSpec("group", kGroup, spec, Const::Flag::None);
  }
  Configure(conn, Const::Config::AnyServer, "security", kSecurityLevel);

  // The next connection reads the new security level.
  sand.reset();
  conn = SandConnection();
  const std::string ticket = Conn::LoginWithPassword(conn, userPassword);
  if (ticket.empty()) Err::ThrowId(MsgServer::BadPassword);
  FileTicket(conn, re.m_brokerQXPort, re.m_local.user, ticket);
}

}  // namespace Launch
