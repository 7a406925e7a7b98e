/*
 * Reads the client's arguments of five commands and then forwards the command, runs a broker
 * command in its place, or refuses it. Change and client act themselves on one form of their
 * arguments and forward the rest at once. List and sync forward in every case and only set, before
 * they do, whether the upstream connection is kept for reuse. Reconcile first asks whether the
 * current stream is a mirror. Each command writes its audit entry before it forwards anything, so
 * one that the local server then rejects is logged too.
 */
#include "sandbox/cmd/forwards.h"

#include <ostream>

#include "sandbox/cmd/shelve.h"
#include "sandbox/cmd/switch.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "sandbox/parsedoptions.h"
#include "sandbox/records.h"
#include "support/msgserver.h"
#include "support/options.h"

namespace Cmd {

namespace {

void Trace(int level, const char* what) {
  if (Log::IsDebug(level)) Log::Debug() << what << std::endl;
}

std::vector<std::string> ClientArguments(Sand::Broker& broker) {
  return API::Util::RpcArgs(broker.ClientRpc());
}

// The change as the service user reads it; null when the local server
// knows no such change.
API::PDict ChangeSpecIfExists(Base& base, const std::string& change) {
  Conn::PConnection conn = base.ServiceConn();
  Conn::SeverityGuard quiet(conn, E_FAILED, false);
  conn->Run(1, "change -o", change);
  const API::PDict spec = conn->Tagged();
  // No tagged reply and a reply without a Change field both count as no such change.
  // Change::Handle asks twice: before the delete to read the link, and after it to learn whether
  // the change is gone.
  return spec && !spec.Get(Const::Field::Change.c_str()).empty() ? spec : API::PDict();
}

}  // namespace

// Only -d is kept; the other options are listed so that they parse and their values stay out of
// args. "-d 12" gives del and args {"12"}, while "-o 12" gives the same args without del.
ChangeArgs ParseChangeArgs(const std::vector<std::string>& args) {
  const API::ParsedOptions parsed =
      API::ParsedOptions::Parse(args, "diofsut:", Options::OPT_ANY, MsgServer::UseChange);
  ChangeArgs out;
  parsed.Has("d", out.del);
  out.args = parsed.Args();
  return out;
}

// The -s flag and the -S value are kept apart, since Client::Handle acts only when both are given.
// An -S that is not given leaves stream empty.
ClientArgs ParseClientArgs(const std::vector<std::string>& args) {
  const API::ParsedOptions parsed =
      API::ParsedOptions::Parse(args, "c:dfiosS:t:", Options::OPT_ANY, MsgServer::UseClient);
  ClientArgs out;
  parsed.Has("f", out.force);
  parsed.Has("s", out.switchStream);
  parsed.Get("S", out.stream);
  return out;
}

// Keeps the arguments both without the options and as given: "-n a.c" sets preview, with args
// {"a.c"} and given {"-n", "a.c"}.
ReconcileArgs ParseReconcileArgs(const std::vector<std::string>& args) {
  const API::ParsedOptions parsed =
      API::ParsedOptions::Parse(args, "Aac:defnI", Options::OPT_ANY, MsgServer::UseReconcile);
  ReconcileArgs out;
  parsed.Has("n", out.preview);
  out.args = parsed.Args();
  out.given = args;
  return out;
}

void Change::Handle(Sand::Broker& broker) {
  const std::vector<std::string> args = ClientArguments(broker);
  Log::AuditLog::LogUserCommand(broker.AuditLog(), "change", args);
  const ChangeArgs parsed = ParseChangeArgs(args);
  // A -d with no change number, or with two, is left to the local server to answer.
  if (!parsed.del || parsed.args.size() != 1) {
    broker.LetSandboxQXDHandleIt(false);
    return;
  }
  // The central twin goes only once the local server, which checks who
  // may delete the change, has deleted it: the link is read first.
  Base base(&broker, true);
  const std::string change = parsed.args.front();
  const API::PDict spec = ChangeSpecIfExists(base, change);
  const API::PDict link = API::PDict::FromExtraInfo(
      spec ? spec.Get(Const::Field::Description.c_str()) : std::string());
  const std::string central = link.GetStr(Const::Extra::CentralChangelist);
  const std::string mirror = link.GetStr(Const::Extra::MirrorStream);
  base.LetSandboxHandleIt(false);
  // A change needs both the central number and the mirror stream to have a twin; with either one
  // empty the local delete is all there is to do.
  if (central.empty() || mirror.empty()) return;
  // A change that can still be read was not deleted, whatever the reason, so its central twin has
  // to stay.
  if (ChangeSpecIfExists(base, change)) return;
  Shelve::DeleteCorrespondingCentral(base, change, central, mirror);
}

void Client::Handle(Sand::Broker& broker) {
  const std::vector<std::string> args = ClientArguments(broker);
  Log::AuditLog::LogUserCommand(broker.AuditLog(), "client", args);
  const ClientArgs parsed = ParseClientArgs(args);
  if (!parsed.switchStream || parsed.stream.empty()) {
    broker.LetSandboxQXDHandleIt(false);
    return;
  }
  // The switch gets its own argument list, the force flag before the stream: "client -f -s -S
  // //d/main" becomes {"-f", "//d/main"}.
  std::vector<std::string> switchArgs;
  if (parsed.force) switchArgs.push_back("-f");
  switchArgs.push_back(parsed.stream);
  Switch command(&broker, switchArgs, false);
  command.Run();
}

void List::Run(Sand::Broker& broker) {
  Log::AuditLog::LogUserCommand(broker.AuditLog(), "list", ClientArguments(broker));
  Trace(2, "List::Run : ReuseSandboxConn(true)");
  // Set before the forward, so that it holds for the connection this list runs on. After a success
  // it stays on for the commands that follow; after a failure it is turned off again before the
  // exception goes on.
  broker.ReuseSandboxConn(true);
  try {
    broker.LetSandboxQXDHandleIt(false);
  } catch (...) {
    Trace(3, "List::Run failed : ReuseSandboxConn(false)");
    broker.ReuseSandboxConn(false);
    throw;
  }
}

void Sync::Run(Sand::Broker& broker) {
  Log::AuditLog::LogUserCommand(broker.AuditLog(), "sync", ClientArguments(broker));
  Trace(2, "Sync::Run");
  Trace(2, "Sync::Run : ReuseSandboxConn(false)");
  broker.ReuseSandboxConn(false);
  try {
    broker.LetSandboxQXDHandleIt(false);
  } catch (...) {
    Trace(3, "Sync::Run failed : ReuseSandboxConn(false)");
    broker.ReuseSandboxConn(false);
    throw;
  }
}

void Reconcile::Handle(Sand::Broker& broker) {
  Reconcile command(&broker, ClientArguments(broker), false);
  command.Run();
}

// The initializers run in the order the members are declared, so the options are parsed before the
// audit entry is written.
Reconcile::Reconcile(Sand::Broker* broker, const std::vector<std::string>& args, bool nested)
    : Base(broker, true), given(args), options(ParseReconcileArgs(args)), nested(nested) {
  Log::AuditLog::LogCommand(AuditLog(), "reconcile", given, AuditSourceName(nested));
}

void Reconcile::Run() {
  if (!CurrentStreamIsMirror()) {
    LetSandboxHandleIt(false);
    return;
  }
  if (!options.preview) Err::ThrowId(MsgBroker::MirrorReconcile);
  LetSandboxHandleIt(false);
  // The note is thrown after the preview has been forwarded, so the client gets the results first.
  // A preview in a mirror stream therefore ends Run with an exception even when it succeeded, and
  // code placed after this call would not be reached.
  Err::ThrowId(MsgBroker::MirrorReconcileNote);
}

}  // namespace Cmd
