// Forwarding a client command to the sandbox's local server, and the
// broker's replies to its client.

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "net/netendpoint.h"
#include "sandbox/broker/broker.h"
#include "sandbox/const.h"
#include "sandbox/cutpoint.h"
#include "sandbox/debuglog.h"
#include "sandbox/msgbroker.h"
#include "sandbox/owntriggers.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "server/rh/forward/rpcforward.h"
#include "support/msgrpc.h"
#include "support/msgserver.h"

namespace Sand {

namespace {

void Trace(int level, const std::string& text) {
  if (Log::IsDebug(level)) Log::Debug() << text << std::endl;
}

std::string Text(const Error& e) { return API::Util::ErrorText(e); }

// Each message code of the record at no worse a severity than cap.
void CapCodes(StrDict& d, int cap) {
  if (cap < 0) return;
  for (int i = 0;; ++i) {
    const StrPtr* code = d.GetVar(StrRef("code"), i);
    if (!code) break;
    const ErrorId id{static_cast<int>(strtoul(code->Text(), nullptr, 10)), nullptr};
    if (id.Severity() <= cap) continue;
    d.ReplaceVar(StrVarName(StrRef("code"), i), StrRef(std::to_string(id.AtSeverity(cap).code).c_str()));
  }
}

// The functions of captured records that are shown to a client.
bool IsResultFunc(const API::PDict& d) {
  static const char* const kResultFuncs[] = {
      "client-FstatInfo",  "client-Message",    "client-OutputBinary", "client-OutputData",
      "client-OutputError", "client-OutputInfo", "client-OutputText",   nullptr};
  const StrPtr* func = d->GetVar("func");
  return !func || !func->Length() || API::StrOps::InList(func->Text(), kResultFuncs);
}

int WorstSeverity(StrDict& message) {
  int worst = 0;
  for (int i = 0; const StrPtr* code = message.GetVar(StrRef("code"), i); ++i)
    worst = std::max(worst, static_cast<int>(code->Atoi64() >> 28) & 0xf);
  return worst;
}

bool IsCodeIn(const StrPtr& code, std::initializer_list<int> codes) {
  const long long n = code.Atoi64();
  for (int one : codes)
    if (n == one) return true;
  return false;
}

bool HasCodeIn(StrDict& message, std::initializer_list<int> codes) {
  for (int i = 0; const StrPtr* code = message.GetVar(StrRef("code"), i); ++i)
    if (IsCodeIn(*code, codes)) return true;
  return false;
}

// The local server's "fix problems then use 'qx submit -c N'" lines.
const std::initializer_list<int> kResubmitHints = {MsgServer::SubmitFailed.code, MsgServer::TriggersFailed.code,
                                                   MsgServer::SubmitAborted.code};

bool IsResubmitHint(const StrPtr& code) { return IsCodeIn(code, kResubmitHints); }

bool HasResubmitHint(StrDict& message) { return HasCodeIn(message, kResubmitHints); }

// A failure of one of the triggers the broker itself wrote into its
// local server's table is the broker speaking: what it said stands alone,
// without the name of a trigger the user never made.
bool IsOwnTriggerFailure(StrDict& message) {
  if (!HasCodeIn(message, {MsgServer::TriggerFailed.code})) return false;
  const StrPtr* name = message.GetVar(StrRef("trigger"));
  return name && Sand::IsOwnTriggerName(name->Text());
}

void DropOwnTriggerName(StrDict& message) {
  for (int i = 0; const StrPtr* code = message.GetVar(StrRef("code"), i); ++i)
    if (IsCodeIn(*code, {MsgServer::TriggerFailed.code}))
      message.ReplaceVar(StrVarName(StrRef("fmt"), i), StrRef("%result%"));
}

// The index N of a "codeN" or "fmtN" variable; -1 for any other.
int MessagePart(const StrRef& var, const char* base) {
  const size_t len = strlen(base);
  if (static_cast<size_t>(var.Length()) <= len || strncmp(var.Text(), base, len) != 0) return -1;
  int n = 0;
  for (const char* p = var.Text() + len; p < var.Text() + var.Length(); ++p) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + (*p - '0');
  }
  return n;
}

// The message without its hint parts, the rest numbered from 0 again (a
// client reads the parts up to the first gap); empty when nothing is left.
void DropHints(StrDict& from, StrBufDict& to) {
  std::vector<int> kept;  // old index of each new one
  for (int i = 0; const StrPtr* code = from.GetVar(StrRef("code"), i); ++i)
    if (!IsResubmitHint(*code)) kept.push_back(i);
  if (kept.empty()) return;
  for (size_t n = 0; n < kept.size(); ++n) {
    const int old = kept[n];
    to.SetVar(StrVarName("code", static_cast<int>(n)), *from.GetVar(StrRef("code"), old));
    if (const StrPtr* fmt = from.GetVar(StrRef("fmt"), old))
      to.SetVar(StrVarName("fmt", static_cast<int>(n)), *fmt);
  }
  StrRef var, val;
  for (int i = 0; from.GetVar(i, var, val); ++i)
    if (MessagePart(var, "code") < 0 && MessagePart(var, "fmt") < 0) to.SetVar(var, val);
}

}  // namespace

void Broker::OnUpstreamMessage(::Rpc* rpc, Error*) {
  RpcForward* f = RpcForward::Of(rpc);
  Broker* self = static_cast<Broker*>(f->Downstream());
  if (WorstSeverity(*rpc) >= E_FAILED) self->upstreamRefused = true;
  const bool own = IsOwnTriggerFailure(*rpc);
  if ((self->holdingHints && HasResubmitHint(*rpc)) || own) {
    auto held = std::make_shared<StrBufDict>();
    const StrBuf func = RpcForward::SaveVars(rpc, held.get());
    // Before "func": what follows it is not sent.
    if (own) DropOwnTriggerName(*held);
    held->SetVar(StrRef("func"), func);
    if (self->holdingHints && HasResubmitHint(*held))
      self->heldMessages.push_back(held);
    else
      RpcForward::SendDict(held.get(), self);
    return;
  }
  RpcForward::CopyVars(rpc, f->Downstream());
  // Nobody knows the sandbox's password: a login cannot end this.
  if (HasCodeIn(*rpc, {MsgServer::BadPassword.code, MsgServer::LoginExpired.code, MsgServer::LoggedOut.code}))
    self->ReportErrorId(MsgBroker::OwnerTicketHint);
}

void Broker::ReleaseHeldResubmitHints(bool dropHints) {
  holdingHints = false;
  std::vector<std::shared_ptr<StrBufDict>> held;
  held.swap(heldMessages);
  for (const auto& message : held) {
    if (!dropHints) {
      RpcForward::SendDict(message.get(), this);
      continue;
    }
    StrBufDict rest;
    DropHints(*message, rest);
    if (rest.GetVar(StrRef("code0"))) RpcForward::SendDict(&rest, this);
  }
}

bool Broker::HeldMessagesSay(const std::string& text) const { return !HeldMessageLine(text).empty(); }

std::string Broker::HeldMessageLine(const std::string& text) const {
  for (const auto& message : heldMessages) {
    StrRef var, val;
    for (int i = 0; message->GetVar(i, var, val); ++i) {
      const std::string value(val.Text(), val.Length());
      const size_t at = value.find(text);
      if (at == std::string::npos) continue;
      const size_t from = value.rfind('\n', at);
      const size_t to = value.find('\n', at);
      return value.substr(from == std::string::npos ? 0 : from + 1,
                          to == std::string::npos ? std::string::npos : to - (from == std::string::npos ? 0 : from + 1));
    }
  }
  return std::string();
}

void Broker::CopyProtocolExcept(StrDict& from, RpcService& to, const char* const* except) {
  StrRef var, val;
  for (int i = 0; from.GetVar(i, var, val); ++i) {
    if (except && API::StrOps::InList(var.Text(), except)) continue;
    to.SetProtocol(var, val);
  }
}

// The service adds a protocol variable rather than replacing it: copied on
// every forward, a kept upstream connection would announce the client's
// protocol once more with each command.
void Broker::CopyClientProtocolOnce() {
  if (protocolCopied) return;
  static const char* const kNotCopied[] = {"func", nullptr};
  CopyProtocolExcept(clientProtocol, upstreamService, kNotCopied);
  protocolCopied = true;
}

void Broker::LetSandboxQXDHandleIt(bool releaseClient, const RpcDispatch* watch) {
  Trace(2, "Broker::LetSandboxQXDHandleIt()");
  CopyClientProtocolOnce();
  PError e = std::make_shared<Error>();
  bool rc = false, rs = false;
  Forward(e.get(), rc, rs, watch);
  ForwardRelease(releaseClient && rc, rs);
  if (e->GetSeverity() <= E_INFO) return;
  // The client was told and released when the connection failed; the
  // handler that catches this must not show it a second time.
  if (!rc) reported = e;
  throw e;
}

void Broker::Forward(Error* e, bool& releaseClient, bool& releaseServer, const RpcDispatch* watch) {
  Trace(2, "Forward");
  releaseClient = releaseServer = false;
  upstreamRefused = false;
  AtCutPoint(CutPhase::Connect, "fwd", CommandName());
  if (!ConnectToSandboxServer(e)) return;
  {
    static const RpcDispatch kWatched[] = {
        {"client-Message", OnUpstreamMessage},
        {nullptr, nullptr},
    };
    // A connection the command opens after the forward is the client's.
    KeptClientMessage kept(*this);
    RpcForward relay(this, &upstream);
    relay.UpDispatcher()->Add(kWatched);
    if (watch) relay.UpDispatcher()->Add(watch);
    RpcForward::CopyVars(this, &upstream);
    const std::string command = CommandName();
    AtCutPoint(CutPhase::Before, "fwd", command);
    relay.ForwardUntilRelease();
    AtCutPoint(CutPhase::After, "fwd", command);
    Error* se = upstream.GetSendError();
    Error* re = upstream.GetRecvError();
    // A send error while a window is outstanding may still be answered.
    if (re->Test() || (se->Test() && !upstream.GetForwardCount()))
      SendB2CMessage(se->Test() ? *se : *re);
  }
  releaseClient = releaseServer = true;
}

void Broker::ForwardRelease(bool releaseClient, bool releaseServer) {
  Trace(2, std::string("ForwardRelease c=") + (releaseClient ? "1" : "0") + " s=" +
               (releaseServer ? "1" : "0"));
  if (releaseClient) ReleaseClient();
  if (!releaseServer) return;
  if (reuseUpstream && !upstream.Dropped()) {
    Trace(3, "Broker::ForwardRelease : NOT disconnecting");
    return;
  }
  upstream.ReleaseFinal();
  upstream.Disconnect();
}

bool Broker::ConnectToSandboxServer(Error* e) {
  Trace(2, "ConnectToSandboxServer");
  if (ConnectToServer(e, localPort, upstream, upstreamService)) return true;
  SendB2CMessage(*e);
  InvokeCounted();
  return false;
}

bool Broker::ConnectToServer(Error* e, const std::string& port, ::Rpc& conn,
                             RpcService& service) {
  service.SetEndpoint(port.c_str(), e);
  Trace(3, "ConnectToServer SetEndpoint QXPORT=" + port + " e=" + Text(*e));
  if (e->GetSeverity() <= E_INFO) conn.Connect(e);
  Trace(3, "ConnectToServer Connect e=" + Text(*e));
  if (e->GetSeverity() <= E_INFO) return true;
  // Kept open from an earlier forward: it carries this command too.
  if (e->CheckId(MsgRpc::Reconn)) {
    e->Clear();
    Trace(3, "    ConnectToServer: ignoring reconnect error");
    return true;
  }
  e->Set(MsgBroker::ConnectionFailed);
  return false;
}

void Broker::LogReply(const std::string& text) { LogReply(text.data(), text.size()); }

// Into a line kept between replies: a sync relays one a file.
void Broker::LogReply(const char* text, size_t length) {
  replyLine.assign("resp ");
  Log::AppendEscapedForLog(replyLine, text, length);
  replyLine += '\n';
  Log::AuditLog::Append(auditLog, replyLine);
}

std::string Broker::CentralPortOf(const Error& e) {
  StrDict* args = e.GetDict();
  const StrPtr* port = args ? args->GetVar(Const::Var::ErrCentral.c_str()) : nullptr;
  return port ? API::StrOps::FromStrBuf(*port) : std::string();
}

std::string Broker::CentralPortOf(const API::PDict& d) { return d.GetStr(Const::Var::ErrCentral); }

void Broker::SendB2CMessage(const Error& e) {
  LogReply(Text(e));
  if (Log::IsDebug(2))
    Log::Debug() << "SendB2CMessage " << CentralPortOf(e) << " " << Text(e) << std::endl;
  if (keptSaid) {
    keptSaid->push_back(API::Util::ErrorToDict(e));
    return;
  }
  if (noClient) {
    if (noClientOut) *noClientOut << API::StrOps::TrimEol(Text(e)) << std::endl;
    return;
  }
  API::PDict wire = API::Util::ErrorToDict(e);
  CapCodes(*wire, severityCap);
  StrRef var, val;
  for (int i = 0; wire->GetVar(i, var, val); ++i) SetVar(var, val);
  Invoke("client-Message");
  FlushTransport();
}

// The function a record is invoked as on the client is its own, or
// "client-Message" for a message.
bool Broker::Repeat2C(const API::PDict& d, const std::string* described) {
  if (!d) return false;
  const StrPtr* centralVar = d->GetVar(Const::Var::ErrCentral.c_str());
  const bool fromCentral = centralVar && centralVar->Length();
  if (Log::IsDebug(2))
    Log::Debug() << "Broker::Repeat2C " << CentralPortOf(d) << " " << API::Util::DumpDict(d) << std::endl;
  std::string made;
  const std::string& desc = described ? *described : (made = API::Util::DescribeDict(d));
  size_t shown = desc.size();
  while (shown && desc[shown - 1] == '\n') --shown;
  LogReply(desc.data(), shown);
  if (keptSaid) {
    // A copy: the caller may change its record afterwards.
    API::PDict kept(API::PDict::NewDict);
    StrRef var, val;
    for (int i = 0; d->GetVar(i, var, val); ++i) kept->SetVar(var, val);
    keptSaid->push_back(kept);
    return true;
  }
  if (noClient) return false;
  if (fromCentral) Report(MsgBroker::FromCentral, CentralPortOf(d));
  const StrPtr* funcVar = d->GetVar("func");
  const char* func = funcVar && funcVar->Length() ? funcVar->Text()
                     : d->GetVar("code0")          ? "client-Message"
                                                   : nullptr;
  if (!func) return false;
  API::PDict sent = d;
  if (severityCap >= 0) {
    sent = API::PDict(API::PDict::NewDict);
    StrRef var, val;
    for (int i = 0; d->GetVar(i, var, val); ++i) sent->SetVar(var, val);
    CapCodes(*sent, severityCap);
  }
  StrRef var, val;
  for (int i = 0; sent->GetVar(i, var, val); ++i)
    if (!(var == "func")) SetVar(var, val);
  GrowSendBuffer(kRelayBuffer);
  Invoke(func);
  PushRelayed();
  return true;
}

// The lines of a sync, a file each, leave in writes of up to kRelayBuffer
// bytes instead of one write per few lines; what is held waits at most
// kRelayLag while lines keep coming, and goes out at once when the broker
// next reads from the client or sends it a message of its own.
void Broker::PushRelayed() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastRelayPush < kRelayLag) return;
  lastRelayPush = now;
  FlushTransport();
}

void Broker::RelayResult(const API::PDict& d) {
  if (d && IsResultFunc(d)) Repeat2C(d);
}

void Broker::RelayResult(const API::PDict& d, const std::string& described) {
  if (d && IsResultFunc(d)) Repeat2C(d, described.empty() ? nullptr : &described);
}

void Broker::RelayResults(const VDict& list) {
  {
    Log::AuditLogHold held(auditLog);
    for (const API::PDict& d : list) RelayResult(d);
  }
  // A list is said at once: the command may go on for a while after it.
  if (!list.empty() && !noClient) FlushTransport();
}

void Broker::Retell(const API::PDict& d) {
  if (!d) return;
  if (noClient && !keptSaid) {
    std::string text = API::Util::DescribeDict(d);
    LogReply(text);
    if (noClientOut) *noClientOut << API::StrOps::TrimEol(text) << std::endl;
    return;
  }
  RelayResult(d);
}

void Broker::ReportError(const Error* e) {
  if (!e) return;
  if (Log::IsDebug(3))
    Log::Debug() << "ReportError() Error " << CentralPortOf(*e) << " " << Text(*e) << std::endl;
  SendB2CMessage(*e);
}

void Broker::ReportErrorId(const ErrorId& id) {
  Error e;
  e.Set(id);
  Trace(3, "ReportError() caught ErrorId " + Text(e));
  SendB2CMessage(e);
}

void Broker::ReportErrorText(const std::string& text) {
  const ErrorId id = {static_cast<int>(static_cast<unsigned>(E_FAILED) << 28), text.c_str()};
  Error e;
  e.Set(id);
  Trace(3, "ReportError() caught char * " + text);
  SendB2CMessage(e);
}

void Broker::ReportPError(const PError& e) {
  if (e && e != reported) RelayResult(API::Util::ErrorToDict(*e));
}

void Broker::ReportErrorDict(const API::PDict& d) {
  if (Log::IsDebug(3))
    Log::Debug() << "ReportError() repeating s2b error " << API::Util::DumpDict(d) << std::endl;
  Repeat2C(d);
}

}  // namespace Sand
