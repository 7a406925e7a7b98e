#include "sandbox/cmd/remote.h"

#include <cstdlib>
#include <exception>
#include <ostream>

#include "sandbox/auditlog.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/msgrefused.h"
#include "sandbox/parsedoptions.h"
#include "sandbox/records.h"
#include "sandbox/specinfo.h"
#include "sandbox/strops.h"
#include "support/msgsupp.h"
#include "support/options.h"

namespace Cmd {

namespace {

const char* const kRemoteCommand = "remote";
const char* const kRemotesCommand = "remotes";
const char* const kOptionLetters = "dayB:u:p:";
const char* const kDefaultDepot = "remote";
const char* const kUnicodeEnabled = "enabled";
const char* const kCaseCounter = "qxsandbox_central_case_sensitive";
const int kQuoted = 1;

// A version text split into its parts; numbers that are not numbers read 0.
struct Version {
  std::string program, platform, year, release, change, date;

  explicit Version(const std::string& text) {
    API::Util::ParseVersionString(text, program, platform, year, release, change, date);
  }
  static long Number(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }
  long Year() const { return Number(year); }
  long Release() const { return Number(release); }
  long Change() const { return Number(change); }
  bool ProgramEndsWith(const std::string& suffix) const {
    return program.size() >= suffix.size() &&
           program.compare(program.size() - suffix.size(), suffix.size(), suffix) == 0;
  }
};

std::string FirstValue(const VDict& results, const char* key) {
  return API::Util::FindWithKey(results, key).Get(key);
}

// The probe failing means no depot can work, so the caller must hear a
// failure rather than a warning beside success.
ErrorId ProbeFailed() { return MsgBroker::CentralClientNotCreated.AtSeverity(E_FAILED); }

std::string DepotWildcard(const std::string& depot) {
  return Const::Path::DepotPrefix + depot + Const::Path::Separator + Const::Path::Wildcard;
}

std::vector<std::string> ProtectionsOf(const Conn::PConnection& conn) {
  conn->Run(1, "protect -o");
  return API::PDict::ListValues(conn->Tagged(), "Protections");
}

API::PDict ServiceUserPattern() {
  API::PDict key(API::PDict::NewDict);
  key.Set("ServerName", "any", kQuoted).Set("Name", Const::Config::ServiceUser);
  return key;
}

// The broker's remote depots among the local server's depots.
VDict RemoteDepotsOf(const Conn::PSpecListAccess& depots) {
  API::PDict pattern(API::PDict::NewDict);
  pattern.Set("Owner", Const::ServiceUser, kQuoted).Set("Type", Const::DepotType::Remote);
  return API::Util::ExtractIf(depots->All("Scan all depots to find remote depots."), API::Util::BB(pattern));
}

}  // namespace

bool ViewIncludesDepotX::operator()(const API::PDict& branch) const {
  const std::string from = Const::Path::DepotPrefix + depot + Const::Path::Separator;
  const std::string import = Const::Path::DepotPrefix + Const::Depot::Import + Const::Path::Separator;
  for (const std::string& line : API::PDict::ListValues(branch, "View")) {
    const std::vector<std::string> words = API::StrOps::AllUnquotedWords({line});
    if (words.size() == 2 && API::StrOps::StartsWith(words[1], import)) continue;
    if (!words.empty() && API::StrOps::StartsWith(words[0], from)) return true;
  }
  return false;
}

void Remote::Handle(Sand::Broker& broker) {
  Remote command(&broker);
  const std::vector<std::string> args = API::Util::RpcArgs(broker.ClientRpc());
  Log::AuditLog::LogUserCommand(command.AuditLog(), kRemoteCommand, args);
  command.options = ParseArgs(args);
  const RemoteArgs& o = command.options;
  if (Log::IsDebug(2))
    Log::Debug() << "   B : " << o.B << "\n   u : " << o.u << "\n   p : " << o.p
                 << "\n   d : " << o.d << "\n   purge : " << o.purge << std::endl;
  if (o.purge)
    command.PurgeCentralClients();
  else if (o.d)
    command.DeleteDepot(o.B);
  else if (!command.FollowsCentral())
    command.CreateDepot(command.PreflightCheck());
}

bool Remote::FollowsCentral() {
  const std::string depot = API::Util::FirstOf(options.B, kDefaultDepot);
  if (!LocalDepotExists(depot)) return false;
  const API::PDict spec = LocalSpec("depot", depot);
  if (spec.Get("Type") != Const::DepotType::Remote) return false;
  const std::string was = API::StrOps::Unquote(spec.Get("Address"));
  // The same remote again, to its depot's address: the way to take the
  // new server id of the sandbox's own central server.
  if (was == options.p) return TakeNewCentralId(depot, options.p);
  // To another address: the depot follows its central server there, once
  // the server there is the one its record names; a depot without a
  // record exists as before.
  if (!CentralAtIsTheDepots(depot, options.p)) return false;
  API::PDict moved(API::PDict::NewDict);
  moved.Set("Depot", depot)
      .Set("Owner", spec.Get("Owner"), kQuoted)
      .Set("Description", spec.Get("Description"))
      .Set("Type", Const::DepotType::Remote)
      .Set("Address", options.p, kQuoted)
      .Set("Map", spec.Get("Map"), kQuoted);
  LocalDepots()->WriteNamed(moved, "");
  Broker()->Report(MsgBroker::RemoteMoved, depot, options.p, was);
  return true;
}

Remote::Remote(Sand::Broker* broker) : Base(broker, true) {}

RemoteArgs Remote::ParseArgs(const std::vector<std::string>& args) {
  const API::ParsedOptions parsed =
      API::ParsedOptions::Parse(args, kOptionLetters, Options::OPT_ANY, MsgBroker::RemoteUsage);
  RemoteArgs o;
  parsed.Get("B", o.B);
  parsed.Get("u", o.u);
  parsed.Get("p", o.p);
  parsed.Has("d", o.d);
  bool a = false, y = false;
  parsed.Has("a", a);
  parsed.Has("y", y);
  if (o.B.empty() && o.u.empty() && o.p.empty() && o.d && a && y) {
    o.purge = true;
  } else {
    if (a || y) Err::ThrowId(MsgBroker::BadArguments);
    if (o.d && (o.B.empty() || !o.p.empty() || !o.u.empty())) Err::ThrowId(MsgBroker::BadArguments);
  }
  if (!o.d && o.p.empty() && !o.purge) Err::ThrowId(MsgBroker::RemoteUsage);
  if (!parsed.Args().empty()) Err::ThrowId(MsgSupp::ExtraArg);
  // The central user goes into a configurable and a protections table of
  // the local server: no blanks, wildcards or other special characters.
  if (!o.u.empty() && !API::StrOps::IsCleanName(o.u)) Err::ThrowId(MsgBroker::BadArguments);
  // The depot name begins every path of the mirrors and the protections
  // line that hides it: a wildcard or a special character there would
  // make a depot no path can name.
  if (!o.d && !o.B.empty() && !API::StrOps::IsCleanName(o.B)) Err::Throw(MsgRefused::DepotName, o.B);
  return o;
}

RemoteTarget Remote::PreflightCheck() {
  RemoteTarget t;
  t.remoteDepotName = API::Util::FirstOf(options.B, kDefaultDepot);
  t.centralUser = API::Util::FirstOf(options.u, UserName());
  t.centralQXPort = options.p;
  if (Log::IsDebug(3))
    Log::Debug() << "Remote::PreflightCheck\nremoteDepotName  : " << t.remoteDepotName
                 << "\ncentralUser      : " << t.centralUser
                 << "\ncentralQXPort    : " << t.centralQXPort << std::endl;

  const API::PDict stored = API::Util::FindMatching(ServiceUserPattern(), LocalSpecs()->ShowAllServers());
  const std::string storedUser = stored ? stored.Get("Value") : std::string();
  if (LocalSpecExists("depot", t.remoteDepotName)) {
    // A remote cut short by an older broker wrote its depot before its
    // central user: the same command again, to the same address, finishes
    // it. Any other depot of that name is taken.
    const API::PDict depot = LocalSpec("depot", t.remoteDepotName);
    if (!storedUser.empty() || depot.Get("Type") != Const::DepotType::Remote ||
        depot.Get("Address") != t.centralQXPort)
      Err::Throw(MsgBroker::DepotExists, t.remoteDepotName);
    t.finishing = true;
  }
  // A user a remote cut short set, with no remote depot made since, is no
  // remote depot's: the new one may have its own.
  if (!storedUser.empty() && storedUser != t.centralUser && !RemoteDepotsOf(LocalDepots()).empty())
    Err::Throw(MsgBroker::ServiceUserSet, storedUser, t.centralUser);

  Conn::PConnection local = Broker()->ConnectSandboxAsUser();
  local->Run(1, "info");
  const std::string localUnicode = FirstValue(local->Dicts(), "unicode");

  // A record left for the address by a remote depot deleted since names
  // no server this sandbox mirrors; one a depot still names is checked.
  const bool recorded = RemoteDepotAt(t.centralQXPort);
  if (!recorded) SkipCentralIdentityCheck(t.centralQXPort);
  Conn::PSpecs central = Central(t.centralQXPort, t.centralUser);
  Conn::PConnection conn = central->Conn();
  conn->Client().SetUser(t.centralUser.c_str());
  VDict info;
  {
    // The central server's own refusal goes to the client as it came.
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    conn->Run(1, "info");
    info = conn->Dicts();
  }
  const std::string serverVersion = FirstValue(info, "serverVersion");
  const std::string proxyVersion = FirstValue(info, "proxyVersion");
  const std::string brokerVersion = FirstValue(info, "brokerVersion");
  const std::string caseHandling = FirstValue(info, "caseHandling");
  const std::string centralUnicode = FirstValue(info, "unicode");
  const std::string func = info.empty() ? std::string() : info.front().Get("func");
  if (func == "client-OutputError") Err::RethrowDicts(info);
  if (serverVersion.empty()) Err::ThrowId(MsgBroker::RemoteNoVersion);

  if (!proxyVersion.empty()) {
    const Version proxy(proxyVersion);
    if (proxy.Year() < 2011 || (proxy.Year() == 2011 && proxy.Release() <= 0))
      Err::Throw(MsgBroker::OldProxy, proxy.year + "." + proxy.release, "2011.1");
    if (!brokerVersion.empty()) {
      const Version broker(brokerVersion);
      if (broker.Year() < 2012)
        Err::Throw(MsgBroker::OldBrokerForProxy, broker.year + "." + broker.release, "2012.1");
      if (broker.Year() == 2012 && broker.Release() == 1 && broker.Change() < 438660)
        Err::Throw(MsgBroker::OldBrokerForProxy,
                   broker.year + "." + broker.release + "/" + broker.change, "2012.1/438660");
    }
  }

  const Version server(serverVersion);
  if (!server.ProgramEndsWith("QXD")) {
    if (server.program.empty()) Err::Throw(MsgBroker::RemoteUnknownVersion, serverVersion);
    Err::Throw(MsgBroker::RemoteUnknownType, server.program);
  }
  if (server.Year() < 2010 || (server.Year() == 2010 && server.Release() < 2))
    Err::Throw(MsgBroker::RemoteOldServer, server.year, server.release);

  conn->Run(0, "info");
  const std::string ident = FirstValue(conn->Dicts(), "ident");
  if (!ident.empty()) {
    const Version requestBroker(ident);
    if (requestBroker.ProgramEndsWith("QXBROKER") && requestBroker.Year() <= 2010)
      Err::Throw(MsgBroker::RemoteOldBroker, requestBroker.year, requestBroker.release);
  }

  if (localUnicode != centralUnicode) {
    if (!centralUnicode.empty()) Err::ThrowId(MsgBroker::SandboxNotUnicode);
    Err::ThrowId(MsgBroker::RemoteNotUnicode);
  }

  {
    CentralCharsetGuard charsets(*this, t.centralQXPort, t.centralUser, "utf8", "utf8",
                                 centralUnicode == kUnicodeEnabled);
    const std::string name = CalcNewCentralServerClientName(t.centralQXPort, t.centralUser);
    Conn::PSpecListAccess clients = central->Clients();
    API::PDict spec = clients->One(name);
    // A server that gives no form for a new client cannot have one made.
    if (!spec) Err::Throw(ProbeFailed(), name, t.centralQXPort);
    API::Util::RemoveVarList(*spec, "View");
    // The probe client is noted, with the user that removes it, before it
    // is made: one a cut left goes at the next first mirror or delete.
    SetServiceUser(t.centralUser);
    NoteCentralClientMade(t.centralQXPort, name);
    clients->Write(spec, "");
    clients->Forget(name);
    if (!clients->Exists(name)) Err::Throw(ProbeFailed(), name, t.centralQXPort);
    clients->Delete(name, "");
    // This probe's note, and what cut ones left, settled as a first
    // mirror settles them.
    for (const LeftCentralClient& left : RemoveLeftCentralClients()) ReportLeftCentralClient(left, "");
    SetCounter(kCaseCounter, caseHandling);
  }
  const std::string serverId = FirstValue(info, "ServerID");
  RecordCentralIdentity(t.remoteDepotName, t.centralQXPort, &serverId);
  return t;
}

void Remote::CreateDepot(const RemoteTarget& target) {
  // The depot comes last: it is what makes the remote, so that a remote
  // cut short leaves either no depot or one with its central user (set
  // before the probe) and its hiding line, never a depot whose mirrors
  // would reach central as whoever runs the broker.
  ThrowOnFailures();
  const std::string human = HumanUserName();
  if (!human.empty()) {
    Conn::PConnection conn = UserConn();
    conn->WriteProtect(API::RestrictListing(ProtectionsOf(conn), human,
                                            DepotWildcard(target.remoteDepotName)));
  }
  if (target.finishing) return;
  API::PDict spec(API::PDict::NewDict);
  spec.Set("Depot", target.remoteDepotName)
      .Set("Owner", Const::ServiceUser, kQuoted)
      .Set("Description", Const::Msg::RemoteDepotDescription)
      .Set("Type", Const::DepotType::Remote)
      .Set("Address", target.centralQXPort, kQuoted)
      .Set("Map", Const::Path::DepotPrefix + Const::Path::Wildcard, kQuoted);
  LocalDepots()->WriteNamed(spec, "");
}

void Remote::DeleteDepot(const std::string& depot) {
  ThrowIfDepotNotOfType(depot, Const::DepotType::Remote);
  const VDict branches = LocalBranches()->All("Scan all branches to find mirror branches.");
  if (!API::Util::ExtractIf(branches, ViewIncludesDepotX(depot)).empty())
    Err::ThrowId(MsgBroker::RemoteDepotInUse);
  ThrowOnFailures();
  Conn::PSpecListAccess depots = LocalDepots();
  depots->Delete(depot, "");
  Broker()->RelayResults(depots->Conn()->Dicts());

  const std::string human = HumanUserName();
  if (!human.empty()) {
    Conn::PConnection conn = UserConn();
    conn->WriteProtect(API::UnrestrictListing(ProtectionsOf(conn), human, DepotWildcard(depot)));
  }
}

void Remote::PurgeCentralClients() {
  // What cannot be removed now stays on its server: the user is told which
  // and why, and how to remove it there only where that loses nothing.
  for (const LeftCentralClient& left : RemoveLeftCentralClients()) ReportLeftCentralClient(left, "");
  for (const std::string& stream : LocalStreams()->IDList()) {
    const std::string client = FetchCentralClientName(stream);
    if (client.empty()) continue;
    const std::string port = CentralPortOfStream(stream);
    if (port.empty()) continue;
    LeftCentralClient left;
    if (!DeleteCentralClient(port, client, "", &left)) ReportLeftCentralClient(left, stream);
  }
}

void Remotes::Handle(Sand::Broker& broker) {
  Remotes command(&broker);
  const std::vector<std::string> args = API::Util::RpcArgs(broker.ClientRpc());
  Log::AuditLog::LogUserCommand(command.AuditLog(), kRemotesCommand, args);
  // Each central server checked as every contact checks it, by the same
  // code: the wizard asks this rather than judging the record itself.
  // Other words are ignored, as the listing always has.
  if (API::Util::Contains(args, std::string("-c")))
    for (const API::PDict& d : RemoteDepotsOf(command.LocalDepots()))
      command.ThrowIfCentralNotItself(API::StrOps::Unquote(d.Get("Address")));
  command.Output(command.Collect());
}

Remotes::Remotes(Sand::Broker* broker) : Base(broker, true) {}

VDict Remotes::Collect() {
  const VDict depots = RemoteDepotsOf(LocalDepots());
  const VDict branches = LocalBranches()->All("Scan all branches to find mirror branches.");
  VDict rows;
  const auto addRow = [&rows](const API::PDict& d, const std::string& client, const std::string& branch,
                              const std::string& stream) {
    API::PDict row(API::PDict::NewDict);
    row.Set("Depot", d.Get("Depot"))
        .Set("Address", d.Get("Address"), kQuoted)
        .Set("User", d.Get("User"))
        .Set("Client", client)
        .Set("Branch", branch)
        .Set("Stream", stream)
        .Set("func", "client-FstatInfo");
    rows.push_back(row);
  };
  for (const API::PDict& d : depots) {
    AddServiceUser(d);
    const VDict using_ = API::Util::ExtractIf(branches, ViewIncludesDepotX(d.Get("Depot")));
    if (using_.empty()) {
      addRow(d, "none", "none", "none");
      continue;
    }
    for (const API::PDict& b : using_) {
      const std::string branch = b.Get("Branch");
      const std::string stream = MirrorStreamOfDomain(branch);
      addRow(d, stream.empty() ? std::string("none") : FetchCentralClientName(stream), branch, stream);
    }
  }
  return rows;
}

void Remotes::AddServiceUser(const API::PDict& depot) {
  const API::PDict entry = API::Util::FindMatching(ServiceUserPattern(), LocalSpecs()->ShowAllServers());
  API::PDict target = depot;
  target.SetVar("User", entry.Get("Value"));
}

void Remotes::Output(const VDict& rows) {
  if (Broker()->IsClientTagged()) {
    Broker()->RelayResults(rows);
    return;
  }
  for (const API::PDict& row : rows)
    Broker()->Report(MsgBroker::RemoteDepotLine, row.Get("Depot"), row.Get("Address"), row.Get("User"),
                     row.Get("Client"), row.Get("Stream"));
}

}  // namespace Cmd
