// Sand::Broker: the broker's object for one accepted client connection. It
// is the server side of the client's RPC connection (its base Conn::Rpc),
// so a handler reads the client's message from it and sets the reply on it.
// It keeps the client's "protocol" message, forwards what the broker does
// not run itself to the sandbox's local qxd through the RPC forwarder, and
// sends errors, messages and captured records back to the client, writing
// each reply to the audit log. Owns its upstream connection and service;
// borrows the client service and shares the audit log. One thread.

#ifndef QX_SANDBOX_BROKER_BROKER_H
#define QX_SANDBOX_BROKER_BROKER_H

#include <chrono>
#include <exception>
#include <functional>
#include <iosfwd>
#include <string>

#include "rpc/rpcservice.h"
#include "sandbox/auditlog.h"
#include "sandbox/conn/clientuser.h"
#include "sandbox/conn/connection.h"
#include "sandbox/pdict.h"
#include "sandbox/verb.h"
#include "support/error.h"
#include "support/strdict.h"

namespace Sand {

// The process-wide stop flag that "admin stop" raises; the accept loop and
// the scheduler test it.
bool IsStopRequested();

class Broker : public Conn::Rpc, public Conn::RelayTarget {
 public:
  // clientService is the listening service the client was accepted on
  // (null for the scheduler's broker); localPort the sandbox's qxd.
  Broker(RpcService* clientService, const std::string& localPort, const std::string& root,
         const std::string& listenAddress, const Log::PAuditLog& audit);
  ~Broker() override;
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Serves the accepted connection until the client ends it.
  void Run();

  // The handlers of the routing table.
  void HandleC2BProtocol();
  void HandleC2BCommand();
  void AdminHandler();

  // The refusal of a client below the supported protocol level, or null.
  PError CheckClientVersion() const;
  void ThrowIfClientTooOld() const;

  ::Rpc& ClientRpc() { return *this; }
  // The message's "func" without a leading "user-".
  std::string CommandName();
  API::Verb CommandVerb();
  bool IsClientTagged();
  bool IsClientUnicode();
  int ClientLevel() const { return clientLevel; }
  const StrBufDict& ClientProtocol() const { return clientProtocol; }
  const Log::PAuditLog& AuditLog() const { return auditLog; }
  const std::string& LocalPort() const { return localPort; }
  const std::string& SandboxRoot() const { return sandboxRoot; }
  // The sandbox's mark (Cmd::SandboxMarkAtStart), which its records and
  // central clients carry: read once by the broker's process at its start
  // and given to each broker it makes; "" when not given.
  const std::string& SandboxMark() const { return sandboxMark; }
  void SetSandboxMark(const std::string& mark) { sandboxMark = mark; }
  const std::string& ListenAddress() const { return listenAddress; }

  // Raises the stop flag and has the process launcher end the broker's
  // process group.
  static void RequestStop();

  // Forwarding to the local server, on the connection the credential
  // check kept open when there is one. LetSandboxQXDHandleIt throws the
  // connection error when the local server cannot be reached; watch, when
  // given, handles functions of the local server's messages (other than
  // "client-Message") on their way to the client.
  void LetSandboxQXDHandleIt(bool releaseClient, const RpcDispatch* watch = nullptr);
  void Forward(Error* e, bool& releaseClient, bool& releaseServer,
               const RpcDispatch* watch = nullptr);
  // A message of severity failed or worse came from the local server in
  // the last forward.
  bool UpstreamRefused() const { return upstreamRefused; }
  void ForwardRelease(bool releaseClient, bool releaseServer);
  bool ConnectToSandboxServer(Error* e);
  bool ConnectToServer(Error* e, const std::string& port, ::Rpc& conn, RpcService& service);
  void ReuseSandboxConn(bool on) { reuseUpstream = on; }
  bool IsReusingSandboxConn() const { return reuseUpstream; }
  // Every variable of from, in order, as a protocol variable of to, but
  // for the names of the null-terminated list (which may be null).
  static void CopyProtocolExcept(StrDict& from, RpcService& to, const char* const* except);
  // The upstream connection, for its counters and for tests.
  ::Rpc& Upstream() { return upstream; }

  // Replies to the client; each is written to the audit log as "resp ".
  void SendB2CMessage(const Error& e);
  template <class... Args>
  void Report(const ErrorId& id, const Args&... args) {
    Error e;
    e.Set(id);
    (AddArg(e, args), ...);
    SendB2CMessage(e);
  }
  void ReportError(const Error* e);
  void ReportErrorId(const ErrorId& id);
  void ReportErrorText(const std::string& text);
  void ReportPError(const PError& e);
  void ReportErrorDict(const API::PDict& d);
  // described: the record's short description already made (DescribeDict),
  // as the audit summary of the command in hand made it.
  bool Repeat2C(const API::PDict& d, const std::string* described = nullptr);
  void RelayResult(const API::PDict& d) override;
  void RelayResult(const API::PDict& d, const std::string& described) override;
  void RelayResults(const VDict& list);

  static std::string CentralPortOf(const Error& e);
  static std::string CentralPortOf(const API::PDict& d);

  // Runs body, reports what it throws (of the broker's five kinds, or
  // "Broker error: unknown error." for anything else) and sends the
  // client one release unless body already did.
  void RunReleasingOnce(const std::function<void()>& body);

  // The broker's own connections (named "sand_p", "sand_u", "cent").
  // "sand_p" is the service user, logged in with the sandbox's service
  // password; "sand_u" the client's user with a ticket the service user
  // took for it, sending the server only files under root (none without
  // one); "cent" a central server as the given user, sending it only files
  // under root (none without one).
  Conn::PConnection ConnectSandboxAsService();
  // Opens the service connection a command reads on before the client's
  // check, so the local server starts its process for it meanwhile; no
  // command runs on it until a service connection is asked for. Never
  // throws: the connection is then made when asked for, as before.
  void ConnectServiceEarly();
  // The service connection of a command's reads: the broker's own one
  // (of the info and the tickets) while that is in the process's current
  // modes and character sets, else a new one.
  Conn::PConnection CommandServiceConn();
  // In the accepting process, before a command's process starts: the
  // service user's ticket that every service connection of the command
  // then presents instead of proving the password again, and the local
  // server's info read with it (but from a Unicode server), both renewed
  // after 150 s. Never throws.
  void RenewServiceTicket();
  Conn::PConnection ConnectSandboxAsUser(const std::string& root = std::string());
  Conn::PConnection ConnectBrokerAsUser();
  Conn::PConnection ConnectCentral(const std::string& port, const std::string& user,
                                   const std::string& root = std::string());
  Conn::PConnection ConnectCentralAsServiceUser(const std::string& port);
  // Seconds a central connection waits for an answer: the local server's
  // configurable QXSANDBOX#net.maxwait when set to a number, else 30; read
  // once a process.
  int CentralReplyLimit();
  // The local server's tagged "info", fetched once per broker, and what it
  // announced: "server2", "security", "nocase" and, when "1", "unicode".
  API::PDict SandboxInfo();
  std::string SandboxServerRoot();
  API::PDict SandboxProtocol();
  // The local server's protocol into the client service, once a process.
  void PublishSandboxProtocol();
  bool IsSandboxCaseSensitive();
  bool IsSandboxUnicode();
  // Refuses a client whose unicode mode differs from the local server's.
  void CheckUnicodeMatch();
  // any#serviceUser of the local server, "" when unset.
  std::string CentralServiceUser();
  void SetCharsets(int cs, int cmdCs) {
    charset = cs;
    cmdCharset = cmdCs;
  }
  // Whether the broker's connections carry a file name in UTF-8 as it is
  // (names in UTF-8 or untranslated), so that a name central gives can be
  // passed to the local server.
  bool NamesPassAsUtf8() const;

  // Before the client's first broker command: the local server checks the
  // client's credentials over the client's own conversation ("login -s",
  // its challenge answered by the client); throws the local server's
  // refusal. A trigger callback instead presents the sandbox's trigger
  // secret in the variable Const::Var::TriggerSecret. With keepOpen, a
  // check passed leaves its connection open for the command's forward.
  void CheckClientCredentials(bool keepOpen = false);

  // Routed commands: C::Handle(broker) runs with the version and unicode
  // checks (unless RoutedCommand<C>::checksClient is false), the protocol
  // publication, the credential check, the catches of RunReleasingOnce and
  // one release.
  template <class C>
  void HandleC2B();

  // From now until ReleaseHeldResubmitHints, a local server's message that
  // tells the client to submit a numbered change again is held back: only
  // afterwards does the caller know whether that change still exists.
  void HoldResubmitHints() { holdingHints = true; }
  // Sends the held messages in their order, without those hints when
  // dropHints is set; holding ends.
  void ReleaseHeldResubmitHints(bool dropHints);
  // Whether a held message carries the text in one of its values.
  bool HeldMessagesSay(const std::string& text) const;
  // The line of a held message that holds the text; "" when none does.
  std::string HeldMessageLine(const std::string& text) const;

  // The scheduler's broker has no client: messages are only logged, and
  // written to out when one is given (a start's own output).
  void SetNoClient(bool on, std::ostream* out = nullptr) {
    noClient = on;
    noClientOut = out;
  }
  bool HasNoClient() const { return noClient; }
  // A start's broker: no client, its messages written to the start's
  // output.
  bool TellsStart() const { return noClient && noClientOut; }
  // While said is set, what the broker would say (its own messages and
  // the records it relays) is kept there instead, still logged; null ends
  // it. A settle keeps the words for the owner of the work it settled.
  void KeepSaid(VDict* said) { keptSaid = said; }
  VDict* KeptSaid() const { return keptSaid; }
  // Says one record kept so, to the client or a start's output.
  void Retell(const API::PDict& d);
  // From now on messages reach the client at no worse a severity than cap
  // (-1: as they are): what goes wrong after the command's work is done is
  // said, but is no failure of the command.
  void CapSeverity(int cap) { severityCap = cap; }
  int SeverityCap() const { return severityCap; }
  // Reports a caught failure of any of the broker's kinds.
  void ReportCaught(std::exception_ptr caught);
  // Work an interrupted command left, finished before every command once
  // the client's credentials are checked (in the local server's mode);
  // whether there may be any is known without a server.
  static void (*finishLeftWork)(Broker&);
  static bool (*leftWorkWaiting)(Broker&);
  // Before a forwarded command, or one that serves a client of any mode:
  // when work is left, the client is checked (a refusal is left to the
  // command's own path) and the work finished.
  void FinishLeftWorkIfChecked();
  // At each client command's end, before its client is released: what
  // follows the local server's tables (the mark) is brought up to them.
  static void (*commandEnded)(Broker&);
  // Releases the client of the command in hand, once commandEnded ran.
  void ReleaseClient();

 private:
  // A relay (the credential check, a forward) reads the client's answers
  // into the buffer of the client's message: the command's own message, its
  // user, workspace and arguments, is put back when the scope ends, for
  // what the command does next.
  class KeptClientMessage {
   public:
    explicit KeptClientMessage(::Rpc& rpc);
    ~KeptClientMessage();
    KeptClientMessage(const KeptClientMessage&) = delete;
    KeptClientMessage& operator=(const KeptClientMessage&) = delete;

   private:
    ::Rpc& rpc;
    StrBuf kept;
  };

  static void AddArg(Error& e, const std::string& arg) { e << arg.c_str(); }
  static void AddArg(Error& e, const char* arg) { e << arg; }
  static void AddArg(Error& e, int arg) { e << arg; }
  static void OnUpstreamMessage(::Rpc* rpc, Error* e);
  void LogReply(const std::string& text);
  void LogReply(const char* text, size_t length);
  void PushRelayed();
  Conn::Connection::FromArgs ClientArgs(const std::string& name, const std::string& port);
  std::string TicketFor(const std::string& user);
  Conn::Connection::FromArgs ServiceArgs();
  // The service connection of the broker's own short questions (the info
  // and the tickets), opened once per broker.
  Conn::PConnection OwnServiceConn();
  // The tagged info and the protocol over conn, kept as the local server's.
  API::PDict ReadSandboxInfo(const Conn::PConnection& conn);
  // The info handed to the commands' processes, when conn may read it.
  void ReadAcceptedInfo(const Conn::PConnection& conn);
  void RelayLoginStatus(bool keepOpen);
  void CopyClientProtocolOnce();
  static void OnLoginOutput(::Rpc* rpc, Error* e);

  RpcService* clientService;
  RpcService upstreamService;
  Conn::Rpc upstream;
  std::string localPort;
  std::string sandboxRoot;
  std::string sandboxMark;
  std::string listenAddress;
  StrBufDict clientProtocol;
  bool clientTagged;
  bool clientUnicode;
  int clientLevel;
  int charset;
  int cmdCharset;
  API::PDict localInfo;
  API::PDict localProtocol;
  Conn::PConnection ownService;
  // The connection settings it was opened with.
  std::string ownServiceArgs;
  // Opened ahead of the client's check, nothing run on it yet, and the
  // settings it was opened with.
  Conn::PConnection earlyService;
  std::string earlyServiceArgs;
  // The command checked or took the service ticket it presents.
  bool serviceTicketChecked = false;
  // The ticket the service user took for the command's user: every user
  // connection of one command presents it.
  std::string userTicket;
  std::string userTicketUser;
  Log::PAuditLog auditLog;
  bool noClient;
  std::ostream* noClientOut = nullptr;
  bool reuseUpstream;
  bool protocolCopied;
  // A message of severity failed or worse came from the local server.
  bool upstreamRefused;
  // The last error already shown to the client by the forwarding.
  PError reported;
  // The client passed the local server's check on this connection.
  bool clientChecked;
  VDict loginOutput;
  // The audit line of the last reply, its room kept.
  std::string replyLine;
  static constexpr int kRelayBuffer = 64 * 1024;
  static constexpr std::chrono::milliseconds kRelayLag{50};
  std::chrono::steady_clock::time_point lastRelayPush;
  bool holdingHints = false;
  std::vector<std::shared_ptr<StrBufDict>> heldMessages;
  int severityCap = -1;
  VDict* keptSaid = nullptr;
  int centralReplyLimit = -1;
};

// What the broker says in the scope is kept, not sent (Broker::KeepSaid).
class SaidKept {
 public:
  explicit SaidKept(Broker& broker) : broker(broker), before(broker.KeptSaid()) { broker.KeepSaid(&said); }
  ~SaidKept() { broker.KeepSaid(before); }
  SaidKept(const SaidKept&) = delete;
  SaidKept& operator=(const SaidKept&) = delete;
  const VDict& Said() const { return said; }

 private:
  Broker& broker;
  VDict* before;
  VDict said;
};

// The broker's severity cap for the scope.
class SeverityCapScope {
 public:
  SeverityCapScope(Broker& broker, int cap) : broker(broker), before(broker.SeverityCap()) {
    broker.CapSeverity(cap);
  }
  ~SeverityCapScope() { broker.CapSeverity(before); }
  SeverityCapScope(const SeverityCapScope&) = delete;
  SeverityCapScope& operator=(const SeverityCapScope&) = delete;

 private:
  Broker& broker;
  int before;
};

// What a command class tells the routed handler.
template <class C>
struct RoutedCommand {
  // False for help and info, which serve a client of any level and of
  // either unicode mode.
  static constexpr bool checksClient = true;
};

// Whether a routed command forwards the client's own command to the local
// server: it then goes on the connection of the credential check.
template <class C>
struct ForwardsAfterCheck {
  static bool For(Broker&) { return false; }
};

// Whether a routed command reads on a service connection as a rule: it is
// then opened while the client's credentials are checked.
template <class C>
struct ReadsAsService {
  static constexpr bool value = false;
};

// What a routed command still says once the client's credential check
// refused it, after the refusal.
template <class C>
struct AfterRefusal {
  static void Say(Broker&) {}
};

template <class C>
void Broker::HandleC2B() {
  RunReleasingOnce([this] {
    if (RoutedCommand<C>::checksClient) ThrowIfClientTooOld();
    PublishSandboxProtocol();
    // A client in the other mode hears the broker's reason, not the local
    // server's refusal of the credential check.
    if (RoutedCommand<C>::checksClient) CheckUnicodeMatch();
    if (ReadsAsService<C>::value) ConnectServiceEarly();
    try {
      CheckClientCredentials(ForwardsAfterCheck<C>::For(*this));
    } catch (...) {
      ReportCaught(std::current_exception());
      AfterRefusal<C>::Say(*this);
      return;
    }
    userTicket.clear();
    if (RoutedCommand<C>::checksClient) {
      if (finishLeftWork) finishLeftWork(*this);
    } else {
      FinishLeftWorkIfChecked();
    }
    C::Handle(*this);
  });
}

// Reads and writes counters on a connection.
bool ReadCounter(const Conn::PConnection& conn, const std::string& name, std::string& value);
bool ReadCounterInt(const Conn::PConnection& conn, const std::string& name, long& value);
void WriteCounter(const Conn::PConnection& conn, const std::string& name, const std::string& value);
void WriteCounterInt(const Conn::PConnection& conn, const std::string& name, long value);

}  // namespace Sand

#endif
