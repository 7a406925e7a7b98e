// The actions over one sandbox or every listed one: start, stop, delete
// and list.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <time.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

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
#include "sandbox/launch/runprogram.h"
#include "sandbox/launch/triggers.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"
#include "sandbox/secrets.h"
#include "sandbox/strops.h"
#include "sandbox/worknote.h"
#include "support/error.h"
#include "support/iofault.h"
#include "support/runcommand.h"
#include "support/ticket.h"

namespace Launch {

namespace {

const size_t kChildOutputLimit = 10240;
// How long a port's answer to a connect is waited for.
const int kPortAnswerMs = 1000;
// A started sandbox's broker turns daemon within this; its output ends then.
const int kChildSeconds = 120;

long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

template <class... Args>
void Say(const ErrorId& id, const Args&... args) {
  Error e;
  e.Set(id);
  (Err::AddArg(e, args), ...);
  EmitErrorBoth(e);
}

}  // namespace

void FileTicket(const Conn::PConnection& conn, const std::string& port, const std::string& user,
                const std::string& ticket) {
  Error e;
  StrBuf path(conn->Client().GetTicketFile());
  Ticket file(&path);
  StrBuf portText(port.c_str());
  StrBuf userText(user.c_str());
  StrBuf value(ticket.c_str());
  file.UpdateTicket(portText, userText, value, 0, &e);
  if (e.Test()) EmitErrorBoth(e);
}

void RefileOwnerTicket(const std::string& localPort, const std::string& brokerPort, const std::string& root,
                       const Log::PAuditLog& log, const std::string& formerPort) {
  const std::string password = ServicePassword(root);
  // A sandbox without a password needs no ticket.
  if (password.empty()) return;
  bool unicode = false;
  Conn::PConnection service = OpenTriggerConnection(
      API::PUC::FromPortUserClient(localPort, Const::ServiceUser, Const::ServiceClient), log, &unicode);
  Conn::LoginWithPassword(service, password);
  const std::string owner = Conn::TheHumanUser(service);
  if (owner.empty()) return;
  StrBuf path(service->Client().GetTicketFile());
  Ticket file(&path);
  StrBuf portText(brokerPort.c_str());
  StrBuf ownerText(owner.c_str());
  if (!formerPort.empty()) {
    // Whatever answers at the former port now is not the sandbox: a
    // client there would hand it her ticket.
    Error e;
    StrBuf former(formerPort.c_str());
    StrBuf none;
    file.UpdateTicket(former, ownerText, none, 1, &e);
    if (e.Test()) EmitErrorBoth(e);
  }
  const char* held = file.GetTicket(portText, ownerText);
  if (held) {
    Conn::PConnection check = OpenTriggerConnectionAt(localPort, API::PUC::FromPortUserClient(localPort, owner, ""), log,
                                                      unicode);
    check->Client().SetPassword(held);
    if (Conn::TicketHolds(check)) return;
  }
  // Only the owner reads the root's secrets: the service user's right to
  // log her in serves her alone.
  const std::string ticket = Conn::LoginWithPassword(service, std::string(), owner);
  if (ticket.empty()) return;
  FileTicket(service, brokerPort, owner, ticket);
  Say(MsgBroker::OwnerTicketFiled, owner, brokerPort);
}

std::string ServicePassword(const std::string& root) {
  if (root.empty() || !API::File::Exists(Sand::SecretsPath(root))) return std::string();
  return Sand::ReadSecrets(root).servicePassword;
}

bool PortAnswers(const std::string& port) {
  const int number = PortNumber(port);
  if (number <= 0) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(number));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  // Not waited for as long as the system would: on this machine a port
  // answers or refuses at once, and one that does neither listens with a
  // full queue, which the system holds a connect to for minutes.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p = {fd, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&p, 1, kPortAnswerMs);
    } while (ready < 0 && errno == EINTR);
    int err = 0;
    socklen_t len = sizeof err;
    ok = ready == 0 || (ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0);
  }
  close(fd);
  return ok;
}

void WaitPortClosed(const std::string& port, int seconds) {
  const long long deadline = NowMs() + seconds * 1000LL;
  while (NowMs() < deadline && PortAnswers(port))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void ForEachProcess(const std::function<void(pid_t, const std::string&)>& visit) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    visit(static_cast<pid_t>(std::stol(name)), entry.path().string());
  }
}

namespace {

// The file name of the program a process runs (of its /proc folder), the
// same after the file was replaced; empty when it cannot be read.
std::string ProgramName(const std::string& procDir) {
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink(procDir + "/exe", ec).filename().string();
  const std::string replaced = " (deleted)";
  if (exe.size() > replaced.size() && exe.compare(exe.size() - replaced.size(), replaced.size(), replaced) == 0)
    exe.resize(exe.size() - replaced.size());
  return exe;
}

}  // namespace

namespace {

// The sockets listening on the machine's port, as the system lists them.
std::vector<std::string> ListeningSockets(const std::string& port) {
  std::vector<std::string> sockets;
  const int number = PortNumber(port);
  if (number <= 0) return sockets;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      words >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos || inode.empty() || inode == "0") continue;
      if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == number) sockets.push_back("socket:[" + inode + "]");
    }
  }
  return sockets;
}

// Whether the process (its folder in /proc) holds one of the sockets.
bool HoldsOneOf(const std::string& dir, const std::vector<std::string>& sockets) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(dir + "/fd", ec)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
    if (std::find(sockets.begin(), sockets.end(), target) != sockets.end()) return true;
  }
  return false;
}

// Each process of this program and user that listens on the machine's
// port, with its folder in /proc, until visit returns true.
void ForEachListener(const std::string& port, const std::function<bool(pid_t, const std::string&)>& visit) {
  const std::vector<std::string> sockets = ListeningSockets(port);
  if (sockets.empty()) return;
  // Only a broker: a process of this program. Another program listening
  // there (a server of someone else's) is no broker of ours.
  const std::string program = ProgramName("/proc/self");
  bool done = false;
  ForEachProcess([&](pid_t pid, const std::string& dir) {
    if (done || ProgramName(dir) != program) return;
    if (HoldsOneOf(dir, sockets)) done = visit(pid, dir);
  });
}

}  // namespace

PortListener WhoListens(const std::string& port, int pid) {
  const std::vector<std::string> sockets = ListeningSockets(port);
  if (sockets.empty()) return PortListener::None;
  if (pid > 0 && HoldsOneOf("/proc/" + std::to_string(pid), sockets)) return PortListener::Process;
  return PortListener::Another;
}

bool EndListener(const std::string& port) {
  bool ended = false;
  ForEachListener(port, [&](pid_t pid, const std::string&) {
    if (kill(pid, SIGTERM) == 0) ended = true;
    return false;
  });
  return ended;
}

namespace {

// The folder of the file of that name the process (its folder in /proc)
// holds open, by the path the system gives it now; empty when none.
std::string FolderOfHeldFile(const std::string& dir, const std::string& name) {
  const std::string tail = "/" + name;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(dir + "/fd", ec)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
    if (target.size() > tail.size() && target.compare(target.size() - tail.size(), tail.size(), tail) == 0)
      return target.substr(0, target.size() - tail.size());
  }
  return std::string();
}

}  // namespace

std::string ListenerRoot(const std::string& port) {
  std::string root;
  ForEachListener(port, [&](pid_t, const std::string& dir) {
    root = FolderOfHeldFile(dir, Const::File::RootLock);
    return !root.empty();
  });
  return root;
}

void MarkForeignBroker(QXDControl::Status& status, const std::string& root, const Log::PAuditLog& log) {
  if (!status.brokerRunning) return;
  std::string served = ListenerRoot(status.brokerPort);
  // A broker of a release that kept no lock file open, or of another
  // user's: asked through its port, it names its local server's root.
  if (served.empty()) served = QXDControl::ServedRoot(status.brokerPort, status.unicode, log);
  // Nothing known of it: it is taken for the sandbox's own, as before.
  if (served.empty() || QXDControl::SameDirectory(served, root)) return;
  status.brokerForeign = true;
  status.brokerRunning = false;
  status.brokerRoot = served;
}

std::string ListenerTablesRoot(const std::string& port) {
  const std::vector<std::string> sockets = ListeningSockets(port);
  if (sockets.empty()) return std::string();
  std::string root;
  // Any program of the user's: the local server is another program than
  // this one.
  ForEachProcess([&](pid_t, const std::string& dir) {
    if (root.empty() && HoldsOneOf(dir, sockets)) root = FolderOfHeldFile(dir, Const::File::JournalLock);
  });
  return root;
}

void MarkMovedLocalServer(QXDControl::Status& status, const std::string& root) {
  if (!status.qxdForeign) return;
  const std::string tables = ListenerTablesRoot(status.qxdPort);
  if (tables.empty() || !QXDControl::SameDirectory(tables, root)) return;
  const std::string named = QXDControl::ServedRoot(status.qxdPort, status.unicode, Log::PAuditLog());
  // Its root's path is gone, or is another folder now: this root is where
  // its tables went.
  status.qxdForeign = false;
  status.qxdRunning = true;
  status.qxdMovedFrom = named.empty() ? std::string("?") : named;
}

void WaitForOwnLocalServer(const std::string& port, const std::string& root, bool unicode,
                           const Log::PAuditLog& log, int pid) {
  std::string served;
  try {
    served = Conn::Connection::WaitForServerRoot(port, log, unicode);
  } catch (const PError&) {
    // Told from the system's list of sockets, not by asking again: a
    // program that takes connections and never answers would hold that
    // ask as long as the wait.
    if (WhoListens(port, pid) == PortListener::Another) Err::Throw(MsgBroker::LocalPortTaken, port);
    throw;
  }
  // What follows writes users, depots and settings there.
  if (!QXDControl::SameDirectory(served, root)) Err::Throw(MsgBroker::LocalPortTaken, port);
}

std::string ListedSandboxOnPort(const std::string& listPath, const std::string& root, int number) {
  if (number <= 0) return std::string();
  const std::string own = XML::SandboxInfo::NormalRoot(root);
  std::vector<XML::SandboxInfo> listed;
  try {
    listed = XML::SandboxInfo::ReadList(listPath);
  } catch (const PError&) {
    // A list that cannot be read stops no command; its own write says so.
  }
  for (const XML::SandboxInfo& entry : listed) {
    if (XML::SandboxInfo::NormalRoot(entry.root) == own) continue;
    if (PortNumber(entry.brokerPort) != number && PortNumber(entry.qxdPort) != number) continue;
    std::string named = entry.root;
    while (named.size() > 1 && named.back() == '/') named.pop_back();
    return named;
  }
  return std::string();
}

namespace {

// The descriptor of the lock this process holds; the broker's loop lets
// it go.
int heldRoot = -1;
// A holder is a command's start-up: its local server's start and its
// listen. Waited for longer than that, it is taken to be stuck.
const int kRootHoldSeconds = 120;

// Takes an exclusive flock on fd, waiting for its holder (said once) up to
// the bound, past which fd is closed and busy throws; a lock that cannot
// be had for another cause is left to what follows. Whether it waited.
template <class Said, class Busy>
bool TakeFlock(int& fd, int seconds, Said said, Busy busy) {
  const long long deadline = NowMs() + seconds * 1000LL;
  bool waited = false;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (NowMs() >= deadline) {
      close(fd);
      fd = -1;
      busy();
    }
    if (!waited) said();
    waited = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return waited;
}

}  // namespace

RootHold::RootHold(const std::string& root, bool making) {
  if (root.empty() || (!making && !API::File::Exists(API::File::ConcatPaths(root, "db.config")))) return;
  const std::string path = API::File::ConcatPaths(root, Const::File::RootLock);
  fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A root that cannot be written is refused by what follows, saying why.
  if (fd < 0) return;
  TakeFlock(fd, kRootHoldSeconds, [&] { Say(MsgBroker::WaitingForRoot, root); },
            [&] { Err::Throw(MsgBroker::RootStillBusy, root); });
  heldRoot = fd;
}

RootHold::~RootHold() {
  if (fd < 0) return;
  if (heldRoot == fd) heldRoot = -1;
  close(fd);
}

void RootHold::LetGo() {
  if (heldRoot >= 0) flock(heldRoot, LOCK_UN);
}

namespace {

// A broker whose local server is gone fails the stop it would pass on to
// it: it is ended by its process instead, and asked over its port only
// when that process cannot be found. Once its port refuses it has stopped,
// whatever the asking said.
void StopBrokerAlone(const QXDControl::Status& status, const Log::PAuditLog& log, const std::string& password) {
  if (EndListener(status.brokerPort)) return WaitPortClosed(status.brokerPort, 10);
  // Asked over its port, it would pass the stop on to another server.
  if (status.qxdForeign) return;
  try {
    QXDControl::Stop(status.brokerPort, status.unicode, log, password);
  } catch (const PError&) {
    WaitPortClosed(status.brokerPort, 10);
    if (PortAnswers(status.brokerPort)) throw;
  }
}

// A sandbox root the local server cannot open for writing is there all the
// same: say what stops it.
void ThrowIfReadOnlyRoot(const std::string& abs) {
  if (!abs.empty() && API::File::Exists(API::File::ConcatPaths(abs, "db.config")) &&
      access(abs.c_str(), W_OK) != 0)
    Err::Throw(MsgBroker::SandboxDirReadOnly, abs, std::string(strerror(errno)));
}

// The stopped parts need a moment to let go of their port; at most the
// seconds are waited.
void WaitPortsClosed(const QXDControl::Status& status, int seconds) {
  const long long deadline = NowMs() + seconds * 1000LL;
  while (NowMs() < deadline &&
         (PortAnswers(status.brokerPort) || PortAnswers(status.qxdPort)))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Runs this program again with the words; its output up to the limit.
std::string RunSelf(const std::vector<std::string>& words, int* status, Error* e) {
  std::vector<std::string> argv = {QXDControl::OwnExecutable()};
  argv.insert(argv.end(), words.begin(), words.end());
  RunArgv run;
  FillRunArgv(run, argv);
  RunCommand child;
  int fds[2] = {-1, -1};
  child.RunChild(run, 0, fds, e);
  if (e->GetSeverity() > E_INFO) return std::string();
  if (fds[1] >= 0) close(fds[1]);
  std::string out = ReadChildOutput(fds[0], kChildSeconds, kChildOutputLimit);
  if (fds[0] >= 0) close(fds[0]);
  *status = child.WaitChild();
  if (Log::IsDebug(3)) Log::Debug() << "sub-launched qxsandbox returned code=" << *status << std::endl;
  return out;
}

// Where a root stands to the root its sandbox was made in: the same (or
// not known, as before the root was recorded), a copy (that root still a
// sandbox: the two would share ports and central clients) or moved.
enum class Placement { Own, Copy, Moved };

Placement PlaceOf(const std::string& madeAt, const std::string& root, const std::string& qxdPath) {
  if (madeAt.empty() || QXDControl::SameDirectory(madeAt, root)) return Placement::Own;
  if (QXDControl::IsSandboxRoot(madeAt, qxdPath)) return Placement::Copy;
  return Placement::Moved;
}

// A path under (or at) the former root as it is under the new one, or a
// folder that held the former root (a workspace) as the one holding the
// new one; empty when the path is neither, or its new place is no folder
// while its old one is still there (it did not move with the root).
std::string FollowedPath(const std::string& path, const std::string& former, const std::string& now) {
  std::string moved;
  if (path == former || API::StrOps::StartsWith(path, former + "/")) {
    moved = now + path.substr(former.size());
  } else if (!path.empty() && API::StrOps::StartsWith(former, path + "/")) {
    const std::string below = former.substr(path.size());
    if (now.size() > below.size() && now.compare(now.size() - below.size(), below.size(), below) == 0)
      moved = now.substr(0, now.size() - below.size());
  }
  if (moved.empty() || !API::File::IsDir(moved.c_str()) || API::File::Exists(path)) return std::string();
  return moved;
}

// The root the service client was made for (its Root is that root's
// folder for it); empty without one.
std::string ServiceClientRoot(const Conn::PConnection& conn) {
  const API::PDict spec = conn->FetchSpec("client", Const::ServiceClient);
  const std::string root = API::StrOps::Replace(spec.Get("Root"), "%23", "#");
  const std::string leaf = std::string("/") + Const::ServiceClient;
  if (root.size() <= leaf.size() || root.compare(root.size() - leaf.size(), leaf.size(), leaf) != 0)
    return std::string();
  return root.substr(0, root.size() - leaf.size());
}

}  // namespace

void Start::SettlePlace(const std::string& localPort, const std::string& root, const std::string& qxdPath,
                        const std::string& recorded) {
  Conn::PConnection conn = OpenTriggerConnection(
      API::PUC::FromPortUserClient(localPort, Const::ServiceUser, Const::ServiceClient), log);
  const std::string password = ServicePassword(root);
  if (!password.empty()) Conn::LoginWithPassword(conn, password);
  conn->ThrowAt(3);
  // A sandbox made before its root was recorded: its service client's
  // Root tells where it was made.
  std::string madeAt = recorded;
  if (madeAt.empty()) madeAt = ServiceClientRoot(conn);
  const Placement place = PlaceOf(madeAt, root, qxdPath);
  const auto record = [&](const std::string& at) {
    if (!Sand::WriteWhole(API::File::ConcatPaths(root, Const::File::MadeIn), at + "\n"))
      Err::Throw(MsgBroker::SandboxDirReadOnly, root, std::string(strerror(errno)));
  };
  if (place == Placement::Copy) {
    // Kept, so that a delete of the copy knows it without a start.
    if (recorded.empty()) record(madeAt);
    Err::Throw(MsgBroker::SandboxIsCopy, root, madeAt);
  }
  if (place == Placement::Own) {
    if (recorded.empty()) record(root);
    return;
  }
  // Followed: the service client's folder, the workspaces that moved with
  // the root, the record, then the list.
  Cmd::CreateServiceClient(conn, root);
  conn->Run(1, "clients");
  for (const API::PDict& client : conn->AllTagged()) {
    if (!client || client.Get("client") == Const::ServiceClient) continue;
    const std::string now = FollowedPath(client.Get("Root"), madeAt, root);
    if (now.empty()) continue;
    API::PDict spec(API::PDict::NewDict);
    spec.Set("Root", now);
    conn->WriteSpec("client", client.Get("client"), spec, Const::Flag::Force);
  }
  record(root);
  try {
    XML::SandboxInfo::RemoveFromList(re.m_listPath, XML::SandboxInfo::NormalRoot(madeAt));
  } catch (const PError& e) {
    if (e) EmitErrorBoth(*e);
  }
  Say(MsgBroker::SandboxMoved, madeAt, root);
}

std::string ReadChildOutput(int fd, int seconds, size_t limit) {
  std::string out;
  if (fd < 0) return out;
  const long long deadline = NowMs() + seconds * 1000LL;
  pollfd p = {fd, POLLIN, 0};
  for (;;) {
    const long long left = deadline - NowMs();
    if (left <= 0) break;
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out.size() < limit) out.append(buf, std::min(static_cast<size_t>(n), limit - out.size()));
  }
  return out;
}

AllBase::AllBase(const LaunchArgs& a, const Log::PAuditLog& l, const ErrorId& id)
    : Base(a, l), perEntry(id) {}

void AllBase::RunEntry(const XML::SandboxInfo& entry, const std::string& qxdPath) {
  Run(entry.root, qxdPath);
}

std::vector<XML::SandboxInfo> AllBase::ValidSandboxes() const {
  std::vector<XML::SandboxInfo> valid;
  for (const XML::SandboxInfo& entry : XML::SandboxInfo::ReadList(re.m_listPath))
    if (SkipReason(entry) == nullptr) valid.push_back(entry);
  return valid;
}

const ErrorId* AllBase::SkipReason(const XML::SandboxInfo& entry) const {
  // A relative root would be taken against wherever the command runs:
  // another folder, maybe another sandbox.
  if (entry.root.empty() || entry.root[0] != '/') return &MsgBroker::ListEntryRelative;
  if (!API::File::IsDir(entry.root.c_str())) return &MsgBroker::ListEntryNoFolder;
  if (!QXDControl::IsSandboxRoot(entry.root, args.qxdPath)) return &MsgBroker::ListEntryNotSandbox;
  return nullptr;
}

std::string AllBase::MovedWhileRunning(const XML::SandboxInfo& entry) const {
  if (!followsRunningMoves || entry.qxdPort.empty()) return std::string();
  const std::string tables = ListenerTablesRoot(entry.qxdPort);
  if (tables.empty() || !QXDControl::IsSandboxRoot(tables, args.qxdPath)) return std::string();
  // Its own configuration names the port the entry does.
  const QXDControl::Configuration config = QXDControl::ReadConfiguration(args.qxdPath, tables);
  if (PortNumber(QXDControl::FindValue(config, Const::Config::LocalServer, Const::Config::Port)) !=
      PortNumber(entry.qxdPort))
    return std::string();
  return tables;
}

std::vector<XML::SandboxInfo> AllBase::WalkedSandboxes() {
  std::vector<XML::SandboxInfo> valid;
  for (XML::SandboxInfo entry : XML::SandboxInfo::ReadList(re.m_listPath)) {
    const ErrorId* why = SkipReason(entry);
    if (why == nullptr) {
      valid.push_back(entry);
      continue;
    }
    const std::string moved = why == &MsgBroker::ListEntryNoFolder ? MovedWhileRunning(entry) : std::string();
    if (!moved.empty()) {
      Say(MsgBroker::ListEntryMovedRunning, entry.root, moved);
      entry.root = moved;
      valid.push_back(entry);
      continue;
    }
    ++skipped;
    Say(*why, entry.root, re.m_listPath);
  }
  return valid;
}

void AllBase::RunAllOrOne() {
  if (args.a) {
    const std::vector<XML::SandboxInfo> valid = WalkedSandboxes();
    if (valid.empty()) {
      Say(MsgBroker::NoSandboxes);
      return;
    }
    for (const XML::SandboxInfo& entry : valid) {
      try {
        Say(perEntry, entry.root);
        RunEntry(entry, args.qxdPath);
      } catch (const PError& e) {
        if (e) EmitErrorBoth(*e);
      }
    }
    return;
  }
  const std::string name = RootPath();
  const std::string found = name.empty() ? std::string() : FindSandboxDir(name);
  if (!found.empty()) return Run(found, args.qxdPath);
  if (name.empty()) {
    const std::vector<XML::SandboxInfo> valid = ValidSandboxes();
    if (valid.size() == 1) return Run(valid.front().root, args.qxdPath);
  }
  ThrowIfReadOnlyRoot(name.empty() ? name : API::File::Rel2AbsCore(API::File::Cwd(), name));
  Err::Throw(MsgBroker::NoSandboxDir, name);
}

Start::Start(const LaunchArgs& a, const Log::PAuditLog& l)
    : AllBase(a, l, MsgBroker::SandboxRootLine) {}

QXDControl::Status Start::Judge(const std::string& root, const std::string& qxdPath, std::string* moveTo) {
  // Half made, it would be served without its users, passwords or
  // triggers: it is removed, not started.
  InitRecord cut;
  if (ReadCutInitRecord(root, &cut) != 0) Err::Throw(MsgBroker::InitCutShort, root);
  QXDControl::Status status = QXDControl::GetStatus(qxdPath, root, log);
  MarkMovedLocalServer(status, root);
  MarkForeignBroker(status, root, log);
  // Before its ports are looked at: they are the original's.
  if (PlaceOf(status.madeAt, root, qxdPath) == Placement::Copy)
    Err::Throw(MsgBroker::SandboxIsCopy, root, status.madeAt);
  *moveTo = PortToMoveTo(status, root);
  return status;
}

void Start::SayJudged(const QXDControl::Status& status, const std::string& root, const std::string& qxdPath) {
  // In the order a start says them; a sandbox that recorded no root says
  // no move, as only its running server could tell it.
  if (status.BothRunning() && status.qxdMovedFrom.empty()) return Say(MsgBroker::AlreadyRunning, status.brokerPort);
  if (status.qxdRunning && !status.qxdMovedFrom.empty())
    Say(MsgBroker::LocalServerRanMoved, status.qxdPort, status.qxdMovedFrom);
  ThrowIfNoPorts(status, root);
  if (PlaceOf(status.madeAt, root, qxdPath) == Placement::Moved)
    Say(MsgBroker::SandboxMoved, status.madeAt, root);
}

void Start::ThrowIfNoPorts(const QXDControl::Status& status, const std::string& root) {
  if (!status.qxdPort.empty() && !status.brokerPort.empty()) return;
  ThrowIfReadOnlyRoot(root);
  Err::Throw(MsgBroker::NoSandboxDir, args.rootPath);
}

void Start::Run(const std::string& root, const std::string& qxdPath) {
  std::string moveTo;
  if (args.n) return SayJudged(Judge(root, qxdPath, &moveTo), root, qxdPath);
  // Held until the broker serves: another start, stop or init of the root
  // meanwhile would take this one's half-started parts for its own.
  rootHold = std::make_unique<RootHold>(root);
  QXDControl::Status status = Judge(root, qxdPath, &moveTo);
  const std::string password = ServicePassword(root);
  // A local server that runs on the tables from where the root was
  // before it moved is stopped and started here, as after a stopped move.
  if (status.BothRunning() && status.qxdMovedFrom.empty()) return TakeRunning(status, root);
  StopHalfRunning(status, moveTo, password);
  ThrowIfNoPorts(status, root);
  const std::string formerPort = moveTo.empty() || moveTo == status.brokerPort ? std::string() : status.brokerPort;
  const std::string formerLocal = status.qxdPort;
  int heldLocal = PointAtNewPorts(status, root, qxdPath, moveTo);
  QXDLaunchArgs record;
  try {
    StartLocalServer(status, root, qxdPath, &heldLocal, &record);
  } catch (const PError&) {
    if (heldLocal >= 0) close(heldLocal);
    RollBackMove(status, root, qxdPath, formerPort, formerLocal);
    throw;
  }
  FinishStart(status, root, record, formerPort, formerLocal);
}

std::string Start::PortToMoveTo(const QXDControl::Status& status, const std::string& root) {
  // Nothing is stopped, started or written: a stop would reach that server
  // through the broker too, and a local server started now would find its
  // port taken and take the other one's answer for its own.
  // A port of its own named for the broker (its old one may be another
  // program's now): checked before anything is stopped or written.
  std::string moveTo;
  if (args.portGiven && !status.brokerPort.empty()) {
    const int number = BrokerPortNumber(args.brokerPort);
    const std::string wanted = Const::LocalhostPrefix + std::to_string(number);
    if (wanted != status.brokerPort || status.qxdForeign) moveTo = wanted;
  }
  if (status.qxdForeign && moveTo.empty()) Err::Throw(MsgBroker::LocalPortHeld, status.qxdPort);
  if (!moveTo.empty()) {
    if (status.brokerRunning) Err::Throw(MsgBroker::MoveRunning, status.brokerPort);
    if (moveTo == status.qxdPort) Err::Throw(MsgBroker::MoveToLocalPort, moveTo);
    // A port of another listed sandbox, stopped or not, is that one's:
    // two would answer there in turn.
    const std::string other = ListedSandboxOnPort(re.m_listPath, root, PortNumber(moveTo));
    if (!other.empty()) Err::Throw(MsgBroker::PortOfAnotherSandbox, moveTo, other);
    if (moveTo != status.brokerPort) CheckPortFree(PortNumber(moveTo));
  } else if (status.brokerForeign) {
    Err::Throw(MsgBroker::BrokerOfAnotherSandbox, status.brokerPort, status.brokerRoot);
  }
  return moveTo;
}

void Start::TakeRunning(const QXDControl::Status& status, const std::string& root) {
  RefileOwnerTicketSaying(status.qxdPort, status.brokerPort, root);
  Say(MsgBroker::AlreadyRunning, status.brokerPort);
  alreadyRunning = true;
  re.m_qxdLaunchArgs.m_sandQXPort = status.qxdPort;
  re.m_qxdLaunchArgs.m_sandQXRoot = root;
  re.m_brokerQXPort = status.brokerPort;
}

void Start::StopHalfRunning(const QXDControl::Status& status, const std::string& moveTo,
                            const std::string& password) {
  // Another program's listener there would leave the broker nowhere to
  // listen, once the local server had been started for it.
  if (moveTo.empty() && !status.brokerRunning && !status.brokerPort.empty())
    CheckPortFree(PortNumber(status.brokerPort));
  if (status.qxdRunning && !status.qxdMovedFrom.empty()) {
    Say(MsgBroker::LocalServerRanMoved, status.qxdPort, status.qxdMovedFrom);
    // Its broker first: it serves the root from its old path.
    if (status.brokerRunning) StopBrokerAlone(status, log, password);
    QXDControl::Stop(status.qxdPort, status.unicode, log, password);
    WaitPortsClosed(status, 10);
  } else if (status.qxdRunning) {
    Say(MsgBroker::RestartBothServerUp, status.brokerPort, status.qxdPort);
    QXDControl::Stop(status.qxdPort, status.unicode, log, password);
    WaitPortsClosed(status, 10);
  } else if (status.brokerRunning) {
    Say(MsgBroker::RestartBoth, status.brokerPort, status.qxdPort);
    StopBrokerAlone(status, log, password);
    WaitPortsClosed(status, 10);
  }
}

int Start::PointAtNewPorts(QXDControl::Status& status, const std::string& root, const std::string& qxdPath,
                           const std::string& moveTo) {
  // Another program's server on the local server's port: the move takes
  // the local server to a free port as well, as init picks it.
  int heldLocal = -1;
  if (!moveTo.empty() && status.qxdForeign) {
    const int number = HoldFreeLocalPort(re.m_listPath, root, PortNumber(moveTo), &heldLocal);
    const std::string local = Const::LocalhostPrefix + std::to_string(number);
    QXDControl::SetConfigurable(qxdPath, root, Const::Config::LocalServer, Const::Config::Port, local);
    status.qxdPort = local;
    status.qxdForeign = false;
  }
  if (moveTo.empty()) return heldLocal;
  // Before the local server starts: its triggers take the broker's port
  // from it.
  QXDControl::SetConfigurable(qxdPath, root, Const::Config::BrokerServer, Const::Config::Port, moveTo);
  status.brokerPort = moveTo;
  // The list names the port the configuration names, also when the
  // start is cut before it puts both back after a failure.
  try {
    XML::SandboxInfo entry{moveTo, status.qxdPort, root};
    XML::SandboxInfo::AddToList(re.m_listPath, entry);
  } catch (const PError& e) {
    if (e) EmitErrorBoth(*e);
  }
  return heldLocal;
}

void Start::StartLocalServer(const QXDControl::Status& status, const std::string& root, const std::string& qxdPath,
                             int* heldLocal, QXDLaunchArgs* record) {
  // Held from here on, as the local server is started for this broker.
  brokerService = ListenForBroker(status.brokerPort);
  if (status.unicode) API::SetCharsetByName(Const::Charset::Utf8);
  QXDControl::ReadConfiguration(qxdPath, root);

  record->m_qxdpath = qxdPath;
  record->m_sandQXPort = status.qxdPort;
  record->m_sandQXRoot = root;
  QXDControl::Upgrade(*record);
  QXDLaunchArgs run = *record;
  const int localPid = QXDControl::Run(run, status.brokerPort, status.unicode, *heldLocal);
  *heldLocal = -1;
  try {
    WaitForOwnLocalServer(status.qxdPort, root, status.unicode, log, localPid);
  } catch (const PError& e) {
    QXDControl::AddStartFailureCause(e, root);
    // The server this start ran over the root (one that could not listen
    // lingers) ends with it; another on its port is left.
    EndLocalServer(status.qxdPort, root, qxdPath, status.unicode, log, localPid);
    throw;
  }
  try {
    SettlePlace(status.qxdPort, root, qxdPath, status.madeAt);
  } catch (const PError&) {
    EndLocalServer(status.qxdPort, root, qxdPath, status.unicode, log, localPid);
    throw;
  }
}

void Start::RollBackMove(const QXDControl::Status& status, const std::string& root, const std::string& qxdPath,
                         const std::string& formerPort, const std::string& formerLocal) {
  if (formerPort.empty() && formerLocal == status.qxdPort) return;
  brokerService.reset();
  try {
    if (!formerPort.empty())
      QXDControl::SetConfigurable(qxdPath, root, Const::Config::BrokerServer, Const::Config::Port, formerPort);
    if (formerLocal != status.qxdPort)
      QXDControl::SetConfigurable(qxdPath, root, Const::Config::LocalServer, Const::Config::Port, formerLocal);
    XML::SandboxInfo entry{formerPort.empty() ? status.brokerPort : formerPort, formerLocal, root};
    XML::SandboxInfo::AddToList(re.m_listPath, entry);
  } catch (const PError& e) {
    if (e) EmitErrorBoth(*e);
  }
}

void Start::FinishStart(const QXDControl::Status& status, const std::string& root, const QXDLaunchArgs& record,
                        const std::string& formerPort, const std::string& formerLocal) {
  re.m_launchCWD = API::File::Cwd();
  re.m_enviro = API::Util::MakeEnviro(re.m_launchCWD);
  re.m_qxdLaunchArgs = record;
  re.m_brokerQXPort = status.brokerPort;
  re.m_clientRootDirPath.clear();
  re.m_central = API::PUC();
  re.m_local = API::PUC::FromPortUserClient(status.qxdPort, "", "");
  AddToList();
  WriteTriggers(status.qxdPort, root);
  RefileOwnerTicketSaying(status.qxdPort, status.brokerPort, root, formerPort);
  if (formerLocal != status.qxdPort) Say(MsgBroker::LocalServerMoved, formerLocal, status.qxdPort);
  if (formerPort.empty()) return;
  MoveConfigFiles(status.qxdPort, root, formerPort, status.brokerPort);
  Say(MsgBroker::BrokerMoved, formerPort, status.brokerPort);
}

void Start::MoveConfigFiles(const std::string& localPort, const std::string& root, const std::string& former,
                            const std::string& now) {
  try {
    Conn::PConnection service = OpenTriggerConnection(
        API::PUC::FromPortUserClient(localPort, Const::ServiceUser, Const::ServiceClient), log);
    const std::string password = ServicePassword(root);
    if (!password.empty()) Conn::LoginWithPassword(service, password);
    service->ThrowAt(3);
    service->Run(1, "clients");
    for (const API::PDict& client : service->AllTagged())
      if (client && client.Get("client") != Const::ServiceClient) MoveConfigFilePort(client.Get("Root"), former, now);
  } catch (const PError& e) {
    if (e) EmitErrorBoth(*e);
  }
}

void Start::RefileOwnerTicketSaying(const std::string& localPort, const std::string& brokerPort,
                                    const std::string& root, const std::string& formerPort) {
  try {
    RefileOwnerTicket(localPort, brokerPort, root, log, formerPort);
  } catch (const PError& e) {
    // The start goes on: the owner may still hold a ticket elsewhere.
    if (e) EmitErrorBoth(*e);
  }
}

void Start::WriteTriggers(const std::string& localPort, const std::string& root) {
  if (Log::IsDebug(2)) Log::Debug() << "Start::WriteTriggers qxport=" << localPort << std::endl;
  Conn::PConnection conn = OpenTriggerConnection(
      API::PUC::FromPortUserClient(localPort, Const::ServiceUser, Const::ServiceClient), log);
  const std::string password = ServicePassword(root);
  if (!password.empty()) Conn::LoginWithPassword(conn, password);
  conn->ThrowAt(3);
  WriteTriggerTable(conn, root);
}

void Start::RunEntry(const XML::SandboxInfo& entry, const std::string& qxdPath) {
  PError e = std::make_shared<Error>();
  int status = 0;
  const std::string out = RunSelf({"start", "-r", entry.root, "-D", qxdPath, "-l", re.m_listPath}, &status, e.get());
  if (e->GetSeverity() > E_INFO) throw e;
  if (!out.empty()) {
    std::cout << out;
    std::cout.flush();
  }
}

Stop::Stop(const LaunchArgs& a, const Log::PAuditLog& l)
    : AllBase(a, l, MsgBroker::SandboxRootLine) {}

void Stop::Run(const std::string& root, const std::string& qxdPath) {
  RootHold hold(root);
  QXDControl::Status status = QXDControl::GetStatus(qxdPath, root, log);
  MarkMovedLocalServer(status, root);
  MarkForeignBroker(status, root, log);
  const std::string password = ServicePassword(root);
  if (status.brokerForeign) {
    // Only what is the sandbox's own is stopped.
    if (status.qxdRunning && !status.qxdForeign) {
      Say(MsgBroker::StoppingServer, status.brokerPort, status.qxdPort);
      QXDControl::Stop(status.qxdPort, status.unicode, log, password);
    }
    Err::Throw(MsgBroker::BrokerOfAnotherSandbox, status.brokerPort, status.brokerRoot);
  }
  if (status.qxdForeign) {
    // The broker forwards "admin stop" to whatever answers there: it is
    // ended by its own process alone.
    if (status.brokerRunning) StopBrokerAlone(status, log, password);
    Say(MsgBroker::LocalPortHeld, status.qxdPort);
    return;
  }
  if (!status.brokerRunning && !status.qxdRunning) Err::ThrowId(MsgBroker::AlreadyStopped);
  if (status.qxdRunning) {
    // What the broker saw of the tables last, for the next start to hold
    // them to; unread, the mark stays as the start left it, and the log
    // says so.
    const std::string markPath = Cmd::TablesMarkPath(re.m_listPath, XML::SandboxInfo::NormalRoot(root));
    try {
      Conn::PConnection conn = OpenTriggerConnection(
          API::PUC::FromPortUserClient(status.qxdPort, Const::ServiceUser, Const::ServiceClient), log);
      if (!password.empty()) Conn::LoginWithPassword(conn, password);
      conn->ThrowAt(3);
      Cmd::RefreshTablesMark(conn, root, markPath);
    } catch (...) {
      Cmd::LogMarkNotWritten(markPath, std::current_exception(), log);
    }
  }
  if (status.brokerRunning && !status.qxdRunning) {
    Say(MsgBroker::StoppingBroker, status.brokerPort, status.qxdPort);
    StopBrokerAlone(status, log, password);
  } else if (!status.brokerRunning) {
    Say(MsgBroker::StoppingServer, status.brokerPort, status.qxdPort);
    QXDControl::Stop(status.qxdPort, status.unicode, log, password);
  } else {
    QXDControl::Stop(status.brokerPort, status.unicode, log, password);
  }
}

Delete::Delete(const LaunchArgs& a, const Log::PAuditLog& l)
    : AllBase(a, l, MsgBroker::SandboxRootLine), removeList(a.a) {
  followsRunningMoves = false;
  if (!args.a && args.rawPath.empty()) Err::ThrowId(MsgBroker::RootOrAllRequired);
  RunAllOrOne();
  // An entry the walk skipped stays listed, and so does one added meanwhile.
  if (args.a && removeList && skipped == 0) {
    try {
      XML::SandboxInfo::RemoveListIfEmpty(re.m_listPath);
    } catch (...) {
    }
  }
}

namespace {

// A delete under way stops the broker and rewrites the list a second one
// would use: one delete of a list's sandboxes runs at a time, the next
// waiting for it (said once), bounded. The lock lives beside the list,
// never in a root, which a delete removes or leaves as it found it.
const int kDeleteHoldSeconds = 300;

class DeleteHold {
 public:
  explicit DeleteHold(const std::string& listPath) {
    if (listPath.empty()) return;
    const std::string path = listPath + Const::File::DeleteLockSuffix;
    fd = IoOpen(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A folder that cannot be written is met by what follows, saying why.
    if (fd < 0) return;
    waited = TakeFlock(fd, kDeleteHoldSeconds, [] { Say(MsgBroker::WaitingForDelete); },
                       [] { Err::ThrowId(MsgBroker::DeleteStillBusy); });
  }
  ~DeleteHold() {
    if (fd >= 0) close(fd);
  }
  DeleteHold(const DeleteHold&) = delete;
  DeleteHold& operator=(const DeleteHold&) = delete;
  bool Waited() const { return waited; }

 private:
  int fd = -1;
  bool waited = false;
};

}  // namespace

void Delete::Run(const std::string& root, const std::string& qxdPath) {
  const DeleteHold hold(re.m_listPath);
  // The delete waited for removed this root meanwhile: done, as asked.
  if (hold.Waited() && !API::File::Exists(root)) return Say(MsgBroker::DeletedMeanwhile, root);
  if (RemoveCutInit(root)) return;
  QXDControl::Status status = QXDControl::GetStatus(qxdPath, root, log);
  MarkForeignBroker(status, root, log);
  if (!QXDControl::IsSandboxRoot(root, qxdPath)) {
    removeList = false;
    failed = true;
    return Say(MsgBroker::NotSandboxRoot, root);
  }
  if (args.rawPath == ".") {
    removeList = false;
    return Say(MsgBroker::DeleteCwd);
  }
  if (!args.y) {
    removeList = false;
    return Say(MsgBroker::DeleteNeedsYes, root);
  }
  const std::string password = ServicePassword(root);
  // Taken while the root's links can still be resolved.
  const std::string listed = XML::SandboxInfo::NormalRoot(root);
  // A copy's central clients are the original's: only its own processes
  // and folder go.
  std::string madeAt = status.madeAt;
  bool copy = PlaceOf(madeAt, root, qxdPath) == Placement::Copy;
  bool started = !copy;
  if (copy && (status.brokerRunning || status.qxdRunning)) {
    try {
      if (status.brokerRunning) StopBrokerAlone(status, log, password);
      if (status.qxdRunning) QXDControl::Stop(status.qxdPort, status.unicode, log, password);
    } catch (const PError& e) {
      if (e) EmitErrorBoth(*e);
    }
    WaitPortsClosed(status, 5);
  }
  if (!copy && !status.BothRunning()) {
    if (status.brokerRunning || status.qxdRunning) {
      try {
        if (status.brokerRunning) StopBrokerAlone(status, log, password);
        else QXDControl::Stop(status.qxdPort, status.unicode, log, password);
      } catch (const PError& e) {
        if (e) EmitErrorBoth(*e);
      }
      Say(MsgBroker::KillingZombies);
      WaitPortsClosed(status, 5);
    }
    Say(MsgBroker::StartingForCleanup);
    Error e;
    int code = 0;
    RunSelf({"start", "-r", root, "-D", qxdPath, "-l", re.m_listPath}, &code, &e);
    // A start that failed left whatever answers on the broker port (another
    // sandbox's broker) no broker of this sandbox: its clients are not
    // this one's to remove.
    if (e.GetSeverity() > E_INFO || code != 0) {
      started = false;
      // A sandbox made before its root was recorded is known for a copy
      // once its start has looked.
      madeAt = QXDControl::GetStatus(qxdPath, root, log).madeAt;
      copy = PlaceOf(madeAt, root, qxdPath) == Placement::Copy;
      if (!copy) Say(MsgBroker::CentralClientsNotDeleted);
    }
  }
  if (copy) Say(MsgBroker::CopyDeletedAlone, root, madeAt);
  if (started) {
    try {
      Conn::Connection::FromArgs a("cent");
      a.Port(status.brokerPort).User(Const::ServiceUser).Client(Const::ServiceClient).Audit(log);
      if (status.unicode) {
        a.Unicode(true)
            .Charset(API::StrOps::CharsetOf(Const::Charset::Utf8))
            .CmdCharset(API::StrOps::CharsetOf(Const::Charset::Utf8));
      }
      Conn::PConnection conn = Conn::Connection::Create(a);
      if (!password.empty()) Conn::LoginWithPassword(conn, password);
      conn->NoThrow();
      conn->Run(0, "remote -day");
      for (const std::string& text : API::Util::MessageTexts(conn->Dicts()))
        Say(MsgBroker::Text, text);
    } catch (const PError& e) {
      if (e) EmitErrorBoth(*e);
    }
    try {
      QXDControl::Stop(status.brokerPort, status.unicode, log, password);
    } catch (const PError& e) {
      if (e) EmitErrorBoth(*e);
    }
    Say(MsgBroker::ShuttingDown);
    WaitPortsClosed(status, 5);
  }

  // A server still ending writes its files meanwhile, and a removal that
  // meets one fails: every try but the last may fail.
  Error removal;
  API::File::RemoveTree(root, &removal);
  for (int retry = 1; API::File::Exists(root) && retry <= 600; ++retry) {
    if (retry == 100) Say(MsgBroker::WaitingForExit);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    removal.Clear();
    try {
      API::File::RemoveTree(root, &removal);
    } catch (...) {
    }
  }
  if (API::File::Exists(root)) {
    if (removal.Test()) EmitErrorBoth(removal);
    Say(MsgBroker::DirNotDeleted, root);
  } else {
    // The root's own mark only: a copy's, listed by its own root, stays.
    Cmd::RemoveTablesMark(Cmd::TablesMarkPath(re.m_listPath, listed));
  }
  try {
    // An entry the list does not name (a copy never started, one a second
    // delete removed first) is no failure to update it.
    Say(XML::SandboxInfo::RemoveFromList(re.m_listPath, listed) ? MsgBroker::RemovedFromList : MsgBroker::NotListed,
        root);
  } catch (const PError& e) {
    if (e) EmitErrorBoth(*e);
    Say(MsgBroker::DeletedListNotUpdated, root);
  }
}

bool Delete::RemoveCutInit(const std::string& root) {
  InitRecord record;
  const int read = ReadCutInitRecord(root, &record);
  if (read == 0) return false;
  removeList = false;
  if (args.rawPath == ".") {
    Say(MsgBroker::DeleteCwd);
    return true;
  }
  if (!args.y) {
    Say(MsgBroker::DeleteNeedsYes, root);
    return true;
  }
  failed = true;
  if (read == -1) {
    Say(MsgBroker::RootInUse, root);
    return true;
  }
  if (read == -2) {
    Say(MsgBroker::InitRecordUnreadable, InitRecord::PathIn(root), root);
    return true;
  }
  if (read == 2) {
    // Only its locks, each while no other command holds it; the folder
    // stays, as it may have been there, and a next init takes it empty.
    for (const std::string& name : {InitRecord::PathIn(root), API::File::ConcatPaths(root, Const::File::RootLock)}) {
      const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) IoUnlink(name.c_str());
      close(fd);
    }
    if (API::File::Exists(InitRecord::PathIn(root))) {
      Say(MsgBroker::DirNotDeleted, root);
      return true;
    }
    failed = false;
    Say(MsgBroker::CutInitRemoved, root);
    return true;
  }
  // The record came with a folder moved or copied since: what it names
  // (a root, its server, the files it made) is another folder's, maybe a
  // sandbox made there since. Nothing of either is touched.
  if (!QXDControl::SameDirectory(record.root, root)) {
    Say(MsgBroker::InitRecordOtherRoot, InitRecord::PathIn(root), record.root, root);
    return true;
  }
  // The server over the root as the init named both; another on its port
  // is not this sandbox's to stop.
  if (WhoListens(record.localPort, record.localPid) == PortListener::Process)
    Say(MsgBroker::CutInitServerEnded, record.localPid, record.localPort);
  if (!EndLocalServer(record.localPort, record.root, record.program, record.unicode, log, record.localPid)) {
    Say(MsgBroker::DirNotDeleted, root);
    return true;
  }
  // Taken while the root's links can still be resolved.
  const std::string listed = XML::SandboxInfo::NormalRoot(record.root);
  RemoveWhatInitMade(record.root, record.rootMade, record.before, record.dirsMade);
  if (API::File::Exists(InitRecord::PathIn(record.root))) {
    Say(MsgBroker::DirNotDeleted, root);
    return true;
  }
  // An init cut once its tables were marked left the mark too.
  Cmd::RemoveTablesMark(Cmd::TablesMarkPath(re.m_listPath, listed));
  failed = false;
  Say(MsgBroker::CutInitRemoved, root);
  try {
    if (XML::SandboxInfo::RemoveFromList(re.m_listPath, listed)) Say(MsgBroker::RemovedFromList, root);
  } catch (const PError& e) {
    if (e) EmitErrorBoth(*e);
  }
  return true;
}

void List(const LaunchArgs& args, const Log::PAuditLog& log) {
  struct Lister : AllBase {
    Lister(const LaunchArgs& a, const Log::PAuditLog& l)
        : AllBase(a, l, MsgBroker::SandboxRootLine) {}
    void Run(const std::string&, const std::string&) override {}
    std::vector<XML::SandboxInfo> Entries() const {
      return args.a ? XML::SandboxInfo::ReadList(re.m_listPath) : ValidSandboxes();
    }
  } lister(args, log);
  for (const XML::SandboxInfo& entry : lister.Entries())
    Say(args.e ? MsgBroker::SandboxDetail : MsgBroker::SandboxLine, entry.root, entry.brokerPort,
        entry.qxdPort);
}

}  // namespace Launch
