// The broker's own connections to the local server, to central servers and
// back to its own port; the local server's info and protocol; counters; and
// the check of who the client is before a broker command runs.

#include <chrono>
#include <ostream>

#include "rpc/rpcbuffer.h"
#include "sandbox/broker/broker.h"
#include "sandbox/const.h"
#include "sandbox/conn/login.h"
#include "sandbox/conn/specs.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/msgbroker.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/secrets.h"
#include "sandbox/strops.h"
#include "server/rh/forward/rpcforward.h"
#include "support/charset.h"
#include "support/msgclient.h"
#include "support/msgserver.h"

namespace Sand {

namespace {

// Whether the service already announces the sandbox's protocol: it is
// set once per service, which outlives the brokers of its connections.
bool AnnouncesSandboxProtocol(RpcService& service) {
  RpcRecvBuffer published;
  published.GetBuffer()->Set(service.GetProtocolVars()->GetBuffer());
  Error e;
  published.Parse(&e);
  return !e.Test() && published.GetVars()->GetVar("server2");
}

// Well within the shortest ticket lifetime a local server is given.
constexpr double kServiceTicketReuseSeconds = 300;
// How long a central connection waits for an answer unless the sandbox
// sets another bound: as long as the wizard waits for a server.
constexpr int kCentralReplySeconds = 30;

// The service user's ticket from the last login with the password in this
// process or the accepting one that started it, for the local server at
// the port.
std::string serviceTicket;
std::string serviceTicketPort;
// The sandbox's password it was issued for: a changed one is proved again.
std::string serviceTicketPassword;
double serviceTicketIssued = 0;
// The local server's info and protocol, read with that ticket by the
// accepting process: what a command asks of them (root, case handling,
// unicode mode, protocol) stays for the server's run, and a command spares
// a connection to ask again. Null when not read there.
API::PDict acceptedInfo;
API::PDict acceptedProtocol;
// The port, sandbox root and service password it was read with.
std::string acceptedInfoKey;

std::string AcceptedInfoKey(const std::string& port, const std::string& root, const std::string& password) {
  return port + '\n' + root + '\n' + password;
}

// A connection to the local server; one that cannot be made says first
// that the broker could not reach it, as a forwarded command does.
Conn::PConnection ConnectLocal(const Conn::Connection::FromArgs& args) {
  try {
    return Conn::Connection::Create(args);
  } catch (const PError& e) {
    if (e) e->Set(MsgBroker::ConnectionFailed);
    throw;
  }
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Str(const StrPtr* s) { return s ? API::StrOps::FromStrBuf(*s) : std::string(); }

// The secrets file exists once the sandbox is made; a sandbox without one
// has a local server that asks for no password.
bool HasSecrets(const std::string& root) {
  return !root.empty() && API::File::Exists(Sand::SecretsPath(root));
}

}  // namespace

Broker::KeptClientMessage::KeptClientMessage(::Rpc& rpc) : rpc(rpc) {
  kept.Set(rpc.GetRecvBuffer()->GetBuffer());
}

Broker::KeptClientMessage::~KeptClientMessage() {
  RpcRecvBuffer* buffer = rpc.GetRecvBuffer();
  buffer->GetBuffer()->Set(kept);
  Error e;
  buffer->Parse(&e);
}

void Broker::OnLoginOutput(::Rpc* rpc, Error*) {
  Broker* self = static_cast<Broker*>(RpcForward::Of(rpc)->Downstream());
  API::PDict d(API::PDict::NewDict);
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i) d->SetVar(var, val);
  self->loginOutput.push_back(d);
}

void Broker::CheckUnicodeMatch() {
  const bool sandboxUnicode = IsSandboxUnicode();
  const bool clientUnicode = IsClientUnicode();
  if (sandboxUnicode && !clientUnicode) Err::ThrowId(MsgBroker::UnicodeServerNeedsClient);
  if (!sandboxUnicode && clientUnicode) Err::ThrowId(MsgBroker::UnicodeClientNeedsServer);
}

std::string Broker::CentralServiceUser() {
  Conn::Specs local(ConnectSandboxAsService());
  return local.ServiceUserName("any", Const::Config::ServiceUser);
}

void Broker::CheckClientCredentials(bool keepOpen) {
  if (clientChecked || noClient) return;
  if (API::IsTriggerVerb(CommandVerb())) {
    // The trigger process holds no ticket of the submitting user: it shows
    // the secret only the sandbox's own files hold.
    const StrPtr* sent = GetVar(Const::Var::TriggerSecret.c_str());
    if (!sent || !HasSecrets(sandboxRoot) ||
        !SecretEquals(Str(sent), ReadSecrets(sandboxRoot).triggerSecret))
      Err::ThrowId(MsgServer::BadPassword);
  } else {
    RelayLoginStatus(keepOpen);
  }
  clientChecked = true;
}

void Broker::RelayLoginStatus(bool keepOpen) {
  const bool sandboxUnicode = IsSandboxUnicode();
  CopyClientProtocolOnce();
  PError e = std::make_shared<Error>();
  if (!ConnectToServer(e.get(), localPort, upstream, upstreamService)) throw e;
  loginOutput.clear();
  {
    KeptClientMessage kept(*this);
    static const RpcDispatch kKept[] = {
        {"funcHandler", OnLoginOutput},
        {nullptr, nullptr},
    };
    RpcForward relay(this, &upstream);
    relay.UpDispatcher()->Add(kKept);
    upstream.SetVar(StrRef(""), StrRef("-s"));
    StrRef var, val;
    for (int i = 0; GetVar(i, var, val); ++i) {
      if (var == "func") break;
      if (var.Length() && var != "unicode") upstream.SetVar(var, val);
    }
    // In the local server's mode: help and info serve a client of the
    // other one, whose own mode the server would refuse before the check.
    if (sandboxUnicode) upstream.SetVar(StrRef("unicode"), StrRef(""));
    upstream.Invoke("user-login");
    relay.ForwardUntilRelease();
    if (upstream.GetRecvError()->Test()) *e = *upstream.GetRecvError();
  }
  VDict refused = API::Util::AtLeastSeverity(E_FAILED, loginOutput);
  loginOutput.clear();
  if (!keepOpen || e->Test() || !refused.empty() || upstream.Dropped()) ForwardRelease(false, true);
  if (e->Test()) throw e;
  if (refused.empty()) return;
  // Nobody knows the sandbox's password: a login cannot end this.
  if (API::Util::FindByAnyCode({MsgServer::BadPassword, MsgServer::LoginExpired, MsgServer::LoggedOut}, refused)) {
    Error hint;
    hint.Set(MsgBroker::OwnerTicketHint);
    refused.push_back(API::Util::ErrorToDict(hint));
  }
  throw refused;
}

Conn::Connection::FromArgs Broker::ClientArgs(const std::string& name, const std::string& port) {
  API::PDict vars(API::PDict::NewDict);
  for (const char* v : {"client", "cwd", "host", "user"})
    if (const StrPtr* value = GetVar(v)) vars.Set(v, Str(value));
  if (IsClientUnicode()) vars.Set("unicode", "");
  Conn::Connection::FromArgs args(name);
  args.FromClient(vars).Audit(auditLog).Port(port);
  if (charset >= 0) args.Charset(charset);
  if (cmdCharset >= 0) args.CmdCharset(cmdCharset);
  return args;
}

Conn::Connection::FromArgs Broker::ServiceArgs() {
  Conn::Connection::FromArgs args = ClientArgs("sand_p", localPort);
  args.User(Const::ServiceUser).Client(Const::ServiceClient);
  return args;
}

void Broker::ConnectServiceEarly() {
  if (earlyService || ownService || clientChecked || noClient) return;
  try {
    const Conn::Connection::FromArgs args = ServiceArgs();
    earlyServiceArgs = args.Describe();
    earlyService = ConnectLocal(args);
  } catch (...) {
    earlyService.reset();
  }
}

Conn::PConnection Broker::ConnectSandboxAsService() {
  Conn::PConnection conn;
  const Conn::Connection::FromArgs args = ServiceArgs();
  // Only in the settings it was opened with.
  if (earlyService && earlyServiceArgs == args.Describe()) conn = earlyService;
  earlyService.reset();
  if (!conn) conn = ConnectLocal(args);
  if (!HasSecrets(sandboxRoot)) return conn;
  // One login with the password, by the accepting broker or else by the
  // command's process: its ticket serves the service connections after it
  // while surely far from expiring, each saving the local server a login.
  const double now = SteadySeconds();
  const std::string password = ReadSecrets(sandboxRoot).servicePassword;
  if (!serviceTicket.empty() && serviceTicketPort == localPort && serviceTicketPassword == password &&
      now - serviceTicketIssued < kServiceTicketReuseSeconds) {
    conn->Client().SetPassword(serviceTicket.c_str());
    // Checked once a command: the local server may have ended it.
    if (serviceTicketChecked || Conn::TicketHolds(conn)) {
      serviceTicketChecked = true;
      return conn;
    }
  }
  // A ticket, for a local server that takes no password on a command.
  serviceTicket = Conn::LoginWithPassword(conn, password);
  serviceTicketIssued = now;
  serviceTicketPort = localPort;
  serviceTicketPassword = password;
  serviceTicketChecked = true;
  return conn;
}

void Broker::RenewServiceTicket() {
  // Once refused here (a local server this connection's modes do not
  // suit), every command logs in on its own as before.
  static bool refused = false;
  if (refused || !HasSecrets(sandboxRoot)) return;
  if (!serviceTicket.empty() && serviceTicketPort == localPort &&
      serviceTicketPassword == ReadSecrets(sandboxRoot).servicePassword &&
      SteadySeconds() - serviceTicketIssued < kServiceTicketReuseSeconds / 2)
    return;
  acceptedInfo = acceptedProtocol = API::PDict();
  try {
    serviceTicket.clear();
    Conn::PConnection conn = ConnectSandboxAsService();
    if (serviceTicket.empty()) {
      refused = true;
      return;
    }
    ReadAcceptedInfo(conn);
  } catch (...) {
    // A local server not reached: the command's own connection says so.
    serviceTicket.clear();
  }
}

void Broker::ReadAcceptedInfo(const Conn::PConnection& conn) {
  localInfo = localProtocol = API::PDict();
  try {
    ReadSandboxInfo(conn);
  } catch (...) {
    localInfo = API::PDict();
  }
  // This connection knows nothing of the client's modes: a Unicode
  // server's answers are read again in each command's own.
  if (!localInfo || localInfo.Get("unicode") == Const::Word::Enabled ||
      localInfo.Get("serverRoot").empty()) {
    localInfo = localProtocol = API::PDict();
    return;
  }
  acceptedInfo = localInfo;
  acceptedProtocol = localProtocol;
  acceptedInfoKey = AcceptedInfoKey(localPort, sandboxRoot, serviceTicketPassword);
}

Conn::PConnection Broker::OwnServiceConn() {
  // One its server process dropped answers nothing again: made anew.
  if (!ownService || ownService->Client().Dropped()) {
    ownService = ConnectSandboxAsService();
    ownServiceArgs = ServiceArgs().Describe();
  }
  return ownService;
}

Conn::PConnection Broker::CommandServiceConn() {
  // One opened before the command set its character sets (for the local
  // server's info) would speak the wrong ones.
  if (!ownService || ownServiceArgs == ServiceArgs().Describe()) return OwnServiceConn();
  return ConnectSandboxAsService();
}

std::string Broker::TicketFor(const std::string& user) {
  if (!HasSecrets(sandboxRoot) || user.empty()) return std::string();
  // One login a command: each writes a ticket to the local server.
  if (userTicket.empty() || userTicketUser != user) {
    userTicket = Conn::LoginWithPassword(OwnServiceConn(), std::string(), user);
    userTicketUser = user;
  }
  return userTicket;
}

Conn::PConnection Broker::ConnectSandboxAsUser(const std::string& root) {
  Conn::Connection::FromArgs args = ClientArgs("sand_u", localPort);
  Conn::PConnection conn = ConnectLocal(args.Root(root));
  const std::string ticket = TicketFor(Str(GetVar("user")));
  if (!ticket.empty()) conn->Client().SetPassword(ticket.c_str());
  return conn;
}

Conn::PConnection Broker::ConnectBrokerAsUser() {
  // The client's folder too: a command routed again resolves the client's
  // relative paths where the client is, not where the broker runs.
  Conn::PConnection conn = Conn::Connection::Create(ClientArgs("sand_u", listenAddress));
  const std::string ticket = TicketFor(Str(GetVar("user")));
  if (!ticket.empty()) conn->Client().SetPassword(ticket.c_str());
  return conn;
}

Conn::PConnection Broker::ConnectCentral(const std::string& port, const std::string& user,
                                         const std::string& root) {
  CheckUnicodeMatch();
  // The central service user's ticket is the sandbox owner's: only a
  // client the local server knows may have it used.
  if (!clientChecked && !noClient) Err::ThrowId(MsgServer::BadPassword);
  // No user would be the login name of whoever runs the broker: a user
  // central would then take as the sandbox's.
  if (user.empty()) Err::Throw(MsgBroker::CentralUserNotSet, port);
  Conn::Connection::FromArgs args = ClientArgs("cent", port);
  args.User(user).ErrTag(Const::Var::ErrCentral, port).Root(root).ReplyLimit(CentralReplyLimit());
  return Conn::Connection::Create(args);
}

int Broker::CentralReplyLimit() {
  if (centralReplyLimit >= 0) return centralReplyLimit;
  centralReplyLimit = kCentralReplySeconds;
  try {
    Conn::Specs local(ConnectSandboxAsService());
    const std::string set = local.ServiceUserName(Const::Config::BrokerServer, Const::Config::CentralWait);
    if (!set.empty() && set.find_first_not_of("0123456789") == std::string::npos && set.size() < 7)
      centralReplyLimit = std::stoi(set);
  } catch (...) {
    // Unread, the default bounds the wait.
  }
  return centralReplyLimit;
}

Conn::PConnection Broker::ConnectCentralAsServiceUser(const std::string& port) {
  return ConnectCentral(port, CentralServiceUser());
}

API::PDict Broker::SandboxInfo() {
  if (localInfo) return localInfo;
  if (acceptedInfo && HasSecrets(sandboxRoot) &&
      acceptedInfoKey == AcceptedInfoKey(localPort, sandboxRoot, ReadSecrets(sandboxRoot).servicePassword)) {
    localInfo = acceptedInfo;
    localProtocol = acceptedProtocol;
    return localInfo;
  }
  return ReadSandboxInfo(OwnServiceConn());
}

API::PDict Broker::ReadSandboxInfo(const Conn::PConnection& conn) {
  conn->Run(1, "info");
  API::PDict info = conn->Tagged();
  API::PDict protocol(API::PDict::NewDict);
  for (const char* v : {"server2", "security"})
    protocol.Set(v, Str(conn->Client().GetProtocol(StrRef(v))));
  if (Str(conn->Client().GetProtocol(StrRef("unicode"))) == "1") protocol.Set("unicode", "1");
  // A client takes "nocase" present, whatever its value, for a server that
  // folds case: only a local server that announced it has it passed on.
  if (const StrPtr* nocase = conn->Client().GetProtocol(StrRef("nocase")))
    protocol.Set("nocase", Str(nocase));
  localInfo = info;
  localProtocol = protocol;
  return localInfo;
}

std::string Broker::SandboxServerRoot() { return SandboxInfo().Get("serverRoot"); }

API::PDict Broker::SandboxProtocol() {
  if (!localProtocol) SandboxInfo();
  return localProtocol;
}

void Broker::PublishSandboxProtocol() {
  if (!clientService || AnnouncesSandboxProtocol(*clientService)) return;
  API::PDict protocol = SandboxProtocol();
  if (protocol) CopyProtocolExcept(*protocol, *clientService, nullptr);
}

bool Broker::IsSandboxCaseSensitive() {
  return SandboxInfo().Get("caseHandling") == Const::Word::CaseSensitive;
}

bool Broker::NamesPassAsUtf8() const {
  // As the connections take them (Conn::Connection::SetTrans): the
  // broker's sets, else the process's.
  const int content = charset >= 0 ? charset : API::GetCharset();
  int names = cmdCharset >= 0 ? cmdCharset : API::GetCommandCharset();
  if (names < 0 && content >= 0)
    names = CharSetApi::Granularity(static_cast<CharSetApi::CharSet>(content)) > 1 ? CharSetApi::UTF_8 : content;
  return names < 0 || names == CharSetApi::NOCONV || names == CharSetApi::UTF_8;
}

bool Broker::IsSandboxUnicode() { return SandboxInfo().Get("unicode") == Const::Word::Enabled; }

bool ReadCounter(const Conn::PConnection& conn, const std::string& name, std::string& value) {
  conn->Run(1, "counter", name);
  value = conn->Tagged().Get("value");
  return true;
}

bool ReadCounterInt(const Conn::PConnection& conn, const std::string& name, long& value) {
  std::string text;
  ReadCounter(conn, name, text);
  bool ok = false;
  const int n = API::StrOps::ToInt(text, &ok);
  if (ok) value = n;
  else if (!text.empty()) value = 0;
  return true;
}

void WriteCounter(const Conn::PConnection& conn, const std::string& name, const std::string& value) {
  conn->Run("counter", name, value);
}

void WriteCounterInt(const Conn::PConnection& conn, const std::string& name, long value) {
  WriteCounter(conn, name, std::to_string(value));
}

}  // namespace Sand
