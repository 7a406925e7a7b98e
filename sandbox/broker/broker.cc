#include "sandbox/broker/broker.h"

#include <ostream>

#include "sandbox/debuglog.h"
#include "sandbox/msgbroker.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/threader.h"

namespace Sand {

namespace {

bool stopRequested = false;

// The oldest client protocol level the broker serves; below it the client
// is told to use at least the release named by kMinClientVersion.
constexpr int kMinClientLevel = 57;
const char* const kMinClientVersion = "2005.1";

const char* const kUserPrefix = "user-";

void Trace(int level, const std::string& text) {
  if (Log::IsDebug(level)) Log::Debug() << text << std::endl;
}

}  // namespace

bool IsStopRequested() { return stopRequested; }

Broker::Broker(RpcService* clientService, const std::string& localPort, const std::string& root,
               const std::string& listenAddress, const Log::PAuditLog& audit)
    : Conn::Rpc(clientService, this),
      clientService(clientService),
      upstream(&upstreamService, this),
      localPort(localPort),
      sandboxRoot(root),
      listenAddress(listenAddress),
      clientTagged(false),
      clientUnicode(false),
      clientLevel(0),
      charset(-2),
      cmdCharset(-2),
      auditLog(audit),
      noClient(false),
      reuseUpstream(false),
      protocolCopied(false),
      upstreamRefused(false),
      clientChecked(false) {}

Broker::~Broker() = default;

void Broker::Run() {
  Dispatch(DfComplete, clientService ? clientService->GetDispatcher() : nullptr);
  Disconnect();
  // A kept upstream is released as an unkept one is after each command;
  // left open, its close waits out the server's wait for the next one.
  if (upstream.Connected() && !upstream.Dropped()) {
    upstream.ReleaseFinal();
    upstream.Disconnect();
  }
}

void Broker::HandleC2BProtocol() {
  Trace(1, "HandleC2BProtocol");
  StrRef var, val;
  for (int i = 0; GetVar(i, var, val); ++i) {
    if (var == "func") continue;
    clientProtocol.ReplaceVar(var, val);
  }
  clientProtocol.RemoveVar("enableStreams");
  clientProtocol.SetVar("enableStreams", "yes");
  clientTagged = clientProtocol.GetVar("tag") != nullptr;
  clientUnicode = clientProtocol.GetVar("unicode") != nullptr;
  const StrPtr* level = clientProtocol.GetVar("client");
  clientLevel = level ? API::StrOps::ToInt(API::StrOps::FromStrBuf(*level)) : 0;
  if (Log::IsDebug(3)) {
    for (int i = 0; clientProtocol.GetVar(i, var, val); ++i)
      Log::Debug() << "  " << var.Text() << "=" << val.Text() << std::endl;
  }
}

PError Broker::CheckClientVersion() const {
  if (clientLevel >= kMinClientLevel) return PError();
  PError e = std::make_shared<Error>();
  e->Set(MsgBroker::OldClient) << kMinClientVersion;
  return e;
}

void Broker::ThrowIfClientTooOld() const {
  if (PError e = CheckClientVersion()) throw e;
}

std::string Broker::CommandName() {
  const StrPtr* func = GetVar("func");
  std::string name = func ? API::StrOps::FromStrBuf(*func) : std::string();
  if (API::StrOps::StartsWith(name, kUserPrefix)) name.erase(0, std::char_traits<char>::length(kUserPrefix));
  return name;
}

API::Verb Broker::CommandVerb() { return API::VerbFromCommand(CommandName()); }

bool Broker::IsClientTagged() { return clientTagged || GetVar("tag"); }

bool Broker::IsClientUnicode() { return clientUnicode || GetVar("unicode"); }

void Broker::RequestStop() {
  stopRequested = true;
  if (Threader* t = Threader::Current()) t->Cancel();
}

void Broker::RunReleasingOnce(const std::function<void()>& body) {
  const int before = InvokeCount();
  try {
    body();
  } catch (...) {
    ReportCaught(std::current_exception());
  }
  if (InvokeCount() == before) ReleaseClient();
  else if (Log::IsDebug(3))
    Log::Debug() << "client RPC release count changed: " << before << " now " << InvokeCount()
                 << std::endl;
}

void (*Broker::commandEnded)(Broker&) = nullptr;

void Broker::ReleaseClient() {
  // A trigger's call comes in the middle of the local server's own
  // command, and an admin command may have stopped that server.
  const API::Verb verb = CommandVerb();
  if (commandEnded && !API::IsTriggerVerb(verb) && CommandName() != "admin") commandEnded(*this);
  InvokeCounted();
}

void (*Broker::finishLeftWork)(Broker&) = nullptr;
bool (*Broker::leftWorkWaiting)(Broker&) = nullptr;

void Broker::FinishLeftWorkIfChecked() {
  if (!finishLeftWork || !leftWorkWaiting || noClient || !leftWorkWaiting(*this)) return;
  // The work speaks the local server's mode.
  if (IsSandboxUnicode() != IsClientUnicode()) return;
  if (!clientChecked) {
    try {
      CheckClientCredentials(true);
    } catch (...) {
      // The command itself meets the refusal, as it would have.
      return;
    }
  }
  finishLeftWork(*this);
}

void Broker::ReportCaught(std::exception_ptr caught) {
  try {
    std::rethrow_exception(caught);
  } catch (Error* e) {
    ReportError(e);
  } catch (const PError& e) {
    ReportPError(e);
  } catch (const API::PDict& d) {
    ReportErrorDict(d);
  } catch (const char* text) {
    ReportErrorText(text ? text : "");
  } catch (const std::string& text) {
    ReportErrorText(text);
  } catch (const VDict& list) {
    RelayResults(list);
  } catch (...) {
    ReportErrorId(MsgBroker::UnknownError);
  }
}

void Broker::HandleC2BCommand() {
  RunReleasingOnce([this] {
    if (Log::IsDebug(1)) {
      Log::Debug() << "HandleC2BCommand";
      if (Log::IsDebug(2)) {
        const StrPtr* func = GetVar("func");
        Log::Debug() << ": " << (func ? func->Text() : "<null>");
      }
      Log::Debug() << std::endl;
    }
    ThrowIfClientTooOld();
    if (Log::IsDebug(1))
      Log::AuditLog::LogUserCommand(auditLog, CommandName(), API::Util::RpcArgs(*this));
    FinishLeftWorkIfChecked();
    LetSandboxQXDHandleIt(true);
  });
}

void Broker::AdminHandler() {
  try {
    if (PError refused = CheckClientVersion()) {
      const int before = InvokeCount();
      ReportError(refused.get());
      if (InvokeCount() == before) InvokeCounted();
      return;
    }
    const API::Strings args = API::Util::RpcArgs(*this);
    Log::AuditLog::LogUserCommand(auditLog, "admin", args);
    bool stop = false;
    for (const std::string& a : args) stop = stop || a == "stop";
    Trace(3, std::string("isStop=") + (stop ? "1" : "0"));
    upstreamRefused = false;
    try {
      LetSandboxQXDHandleIt(true);
    } catch (...) {
      // Already reported by the forward.
    }
    // Anyone who reaches the port may send this: only the local server's
    // own answer (or its absence, when it is down) may end the sandbox.
    if (stop && !upstreamRefused) RequestStop();
  } catch (...) {
  }
}

}  // namespace Sand
