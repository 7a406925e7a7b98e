/*
 * Decides who carries out an integ-style command: one of the strategy classes, the sandbox itself,
 * or nobody, in which case it is refused with a message. Run logs the command, parses the
 * arguments and calls Dispatch, which first works out the source and target streams, then their
 * types and relation. That direction is looked up in an ordered table whose row names a strategy,
 * a refusal or neither. The direction must be complete before the lookup, and the strategy
 * receives the same base, arguments and direction that the lookup used.
 */
#include "sandbox/cmd/integdispatcher.h"

#include <iomanip>
#include <ostream>

#include "sandbox/auditlog.h"
#include "sandbox/cmd/clientlock.h"
#include "sandbox/cmd/integ.h"
#include "sandbox/cmd/integstrategies.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"

namespace Cmd {

namespace {

const char* const kUtf8 = "utf8";
const int kFatal = 4;
const int kPathColumn = 20;

void Trace(int level, const char* line) {
  if (Log::IsDebug(level)) Log::Debug() << line << std::endl;
}

// Wildcard for the table columns. It must stay distinct from every ST_ and FTR_ value, or a row
// meant for one case would match them all.
const int kAny = -1;

// Gives all strategy constructors one function signature, so that CreateInteg can keep them in a
// plain array of function pointers.
template <class T>
std::shared_ptr<Integ> Make(const Base& base, const IntegArgs& args, const IntegDirection& direction) {
  return std::make_shared<T>(base, args, direction);
}

}  // namespace

// Order matters, because FindRow takes the first match: exact rows must stand above the wildcard
// rows that would swallow them. For example, ST_MIRROR to ST_CENTRAL stops at the kAny to
// ST_CENTRAL row and is refused with IntegRemoteDepot, never reaching IntegFromMirror further
// down. A row with a class name runs that strategy, a row with a message refuses, and a row with
// neither leaves the command to the sandbox. The last row matches everything, so an unlisted pair
// such as ST_EMPTY to ST_LOCAL goes to the sandbox.
const IntegDispatcherRow integDispatcherTable[] = {
    {ST_CENTRAL, ST_NONEXIST, kAny, "IntegCentralToNewMirror", nullptr},
    {ST_CENTRAL, ST_MIRROR, kAny, "IntegCentralToMirror", nullptr},
    {ST_CENTRAL, ST_EMPTY, kAny, nullptr, &MsgBroker::IntegTargetStream},
    {ST_CENTRAL, kAny, kAny, nullptr, &MsgBroker::IntegRemoteDepot},
    {kAny, ST_CENTRAL, kAny, nullptr, &MsgBroker::IntegRemoteDepot},
    {ST_MIRROR, ST_MIRROR, kAny, nullptr, &MsgBroker::IntegMirrors},
    {ST_MIRROR, ST_LOCAL, kAny, "IntegMirrorToLocal", nullptr},
    {ST_MIRROR, ST_NONEXIST, kAny, "IntegMirrorToNewLocal", nullptr},
    {ST_MIRROR, ST_EMPTY, kAny, nullptr, &MsgBroker::IntegTargetStream},
    {ST_MIRROR, kAny, kAny, nullptr, &MsgBroker::IntegFromMirror},
    {ST_LOCAL, ST_MIRROR, kAny, "IntegLocalToMirror", nullptr},
    {ST_LOCAL, ST_NONEXIST, kAny, "IntegLocalToNewLocal", nullptr},
    {ST_LOCAL, ST_LOCAL, FTR_SAME, "IntegLocalToLocalSame", nullptr},
    {ST_LOCAL, ST_LOCAL, FTR_PARENT_TO_CHILD, "IntegLocalToLocalParentToChild", nullptr},
    {ST_LOCAL, ST_LOCAL, FTR_CHILD_TO_PARENT, "IntegLocalToLocalChildToParent", nullptr},
    {ST_LOCAL, ST_LOCAL, FTR_UNRELATED, "IntegLocalToLocalUnrelated", nullptr},
    {ST_LOCAL, ST_LOCAL, kAny, nullptr, nullptr},
    {ST_LOCAL, ST_EMPTY, kAny, nullptr, &MsgBroker::IntegTargetStream},
    {ST_LOCAL, kAny, kAny, nullptr, &MsgBroker::IntegFromLocal},
    {ST_NONEXIST, kAny, kAny, nullptr, &MsgBroker::IntegNoSource},
    {kAny, kAny, kAny, nullptr, nullptr},
};

const size_t integDispatcherTableSize = sizeof(integDispatcherTable) / sizeof(integDispatcherTable[0]);

// The wildcard counts on the row's side; the direction always supplies concrete values.
bool IntegDispatcherRow::Matches(const IntegDirection& d) const {
  return (from == kAny || from == d.from.type) && (to == kAny || to == d.to.type) &&
         (relation == kAny || relation == d.relation);
}

void IntegDispatcher::RunFromClient(Sand::Broker& broker) {
  const std::vector<std::string> argv = API::Util::RpcArgs(broker.ClientRpc());
  const API::Verb verb = API::VerbFromCommand(broker.CommandName());
  Base base(&broker, true);
  Run(base, verb, argv);
}

// The audit entry is written before the constructor parses argv, so a command whose arguments fail
// to parse is still on record. The verb passed in replaces the one the constructor took from base,
// and must be set before Dispatch because the preview runs under it.
void IntegDispatcher::Run(const Base& base, API::Verb verb, const std::vector<std::string>& argv) {
  Log::AuditLog::LogCommand(base.AuditLog(), API::VerbToString(verb), argv, AuditSourceName(false));
  IntegDispatcher dispatcher(base, argv);
  dispatcher.verb = verb;
  dispatcher.Dispatch();
}

IntegDispatcherRow IntegDispatcher::FindRow(const IntegDirection& direction) {
  for (size_t i = 0; i < integDispatcherTableSize; ++i)
    if (integDispatcherTable[i].Matches(direction)) return integDispatcherTable[i];
  return IntegDispatcherRow{kAny, kAny, kAny, nullptr, nullptr};
}

// Names are compared as exact text with the table's className. A new strategy therefore needs an
// entry here as well as a row there; otherwise the result is a null pointer, which Dispatch turns
// into UnknownError.
std::shared_ptr<Integ> IntegDispatcher::CreateInteg(const std::string& className) {
  typedef std::shared_ptr<Integ> (*Factory)(const Base&, const IntegArgs&, const IntegDirection&);
  static const struct {
    const char* name;
    Factory make;
  } classes[] = {
      {"IntegCentralToNewMirror", Make<IntegCentralToNewMirror>},
      {"IntegCentralToMirror", Make<IntegCentralToMirror>},
      {"IntegMirrorToLocal", Make<IntegMirrorToLocal>},
      {"IntegMirrorToNewLocal", Make<IntegMirrorToNewLocal>},
      {"IntegLocalToMirror", Make<IntegLocalToMirror>},
      {"IntegLocalToNewLocal", Make<IntegLocalToNewLocal>},
      {"IntegLocalToLocalSame", Make<IntegLocalToLocalSame>},
      {"IntegLocalToLocalParentToChild", Make<IntegLocalToLocalParentToChild>},
      {"IntegLocalToLocalChildToParent", Make<IntegLocalToLocalChildToParent>},
      {"IntegLocalToLocalUnrelated", Make<IntegLocalToLocalUnrelated>},
  };
  for (const auto& c : classes)
    if (className == c.name) return c.make(base, args, direction);
  return std::shared_ptr<Integ>();
}

void IntegDispatcher::Dispatch() {
  // With -s the sandbox takes over at once, before any stream is looked up.
  if (!args.s.empty()) {
    base.LetSandboxHandleIt(true);
    return;
  }
  // Checked ahead of CalcDirection, which may run a preview on the server. With -S or -b the file
  // arguments are not what names the source, so the check is skipped.
  if (args.S.empty() && args.b.empty() && !args.files.empty()) ThrowIfRemoteDepotRoot();
  CalcDirection();
  if (Log::IsDebug(2)) Log::Debug() << "IntegDispatcher::Run() args=" << std::endl << args;
  if (Log::IsDebug(3)) {
    Log::Debug() << "IntegDispatcher::Run() dir=" << std::endl << direction;
    Log::Debug() << "IntegDispatcher::Run() verb=" << API::VerbToString(verb) << std::endl;
  }
  {
    // Logged before the checks below, so a refused command leaves its direction in the audit log
    // too.
    Log::AuditLogGuard guard(base.AuditLog());
    guard.Stream() << "integ dispatch" << std::endl << direction << std::flush;
  }
  // The service user may still preview with -n, or integrate within a single stream.
  if (direction.from != direction.to && base.UserName() == Const::ServiceUser && !args.n)
    Err::ThrowId(MsgBroker::ServiceUserReserved);

  const IntegDispatcherRow row = FindRow(direction);
  // A refusal wins over the exclusions check, and that check wins over handing off: a local source
  // with exclusions is rejected even where the sandbox would have taken the command.
  if (row.refusal) Err::ThrowId(*row.refusal);
  if (!args.exclusions.empty() && row.from != ST_CENTRAL) Err::ThrowId(MsgBroker::ExclusionsCentralOnly);
  if (!row.className) {
    base.LetSandboxHandleIt(true);
    return;
  }
  ThrowIfBadDepotName(direction.to.depot);
  ThrowIfBadDepotName(direction.from.depot);
  ThrowIfNotStreamPath(direction.to.StreamPath());
  std::shared_ptr<Integ> integ = CreateInteg(row.className);
  // Every class the table names is known; a name that is not would be a
  // defect of the table, reported rather than followed.
  if (!integ) Err::ThrowId(MsgBroker::UnknownError);
  integ->Run();
}

// Looks at the first file argument alone. A path that includes a stream name passes without a spec
// lookup, as does one that is not in depot syntax.
void IntegDispatcher::ThrowIfRemoteDepotRoot() {
  const std::string& first = args.files.front();
  if (!API::PathOps::IsDepotPath(first)) return;
  const std::string depot = API::PathOps::DepotOf(first);
  if (depot.empty() || !API::PathOps::StreamNameOf(first).empty()) return;
  const API::PDict spec = base.LocalSpecIfExists("depot", depot);
  if (spec && spec.Get("Type") == Const::DepotType::Remote) Err::Throw(MsgBroker::NeedSubdirectory, first);
}

IntegDispatcher::IntegDispatcher(const Base& base, const std::vector<std::string>& argv)
    : base(base), args(IntegArgs::Parse(argv)), verb(base.Verb()) {}

// The streams are found before the guards are set up, so a preview runs without them. Both guards
// then stay in force until return, covering the classification and the spec reads in CalcRelation.
// The relation is computed from the classified stream paths, so it has to come last.
IntegDirection IntegDispatcher::CalcDirection() {
  std::string from, to;
  CalcFromToStreams(from, to);
  const bool unicode = base.Broker()->IsSandboxUnicode();
  CharsetGuard charsets(this, kUtf8, kUtf8, unicode);
  Base::ServiceSpecsGuard specs(base, base.LocalStreams(), unicode);
  direction.from = StreamInfo(from);
  direction.to = StreamInfo(to);
  direction.relation = CalcRelation(direction.from.StreamPath(), direction.to.StreamPath());
  return direction;
}

// Tries the cheapest source of truth first: the -S stream's spec, then the two path arguments, and
// finally a one-file preview whose first result row shows which streams the server would use.
void IntegDispatcher::CalcFromToStreams(std::string& from, std::string& to) {
  Trace(3, "IntegDispatcher::CalcFromToStreams()");
  if (!args.S.empty()) return CalcFromToStreamsS(from, to);
  if (args.IsTwoArgForm()) return CalcFromToStreamsTwoArg(from, to);

  VDict results;
  {
    // A preview as the service user reads the service client's view.
    ServiceClientLock lock(base.Broker()->SandboxRoot());
    // The lock is held from this switch until the preview is finished, since the service client is
    // shared and another command could repoint it in between.
    base.SwitchClientToAllDepots(Const::ServiceClient);
    results = PreviewInteg();
  }
  const API::PDict first = API::Util::FirstFstatInfo(results);
  if (!first) {
    Trace(3, "IntegDispatcher::CalcFromToStreams() argv not usable.");
    // With no file row there is no direction to compute, so the server's own results are thrown
    // and the dispatch ends here.
    throw results;
  }
  from = API::PathOps::StreamOf(first.Get("fromFile"));
  to = API::PathOps::StreamOf(first.Get("depotFile"));
  Trace(3, "IntegDispatcher::CalcFromToStreams() got -fnm1 result.");
}

// By default changes flow from the stream to its parent; -r swaps the two. With -S //d/dev and
// parent //d/main, from is //d/dev and to is //d/main, while adding -r gives //d/main to //d/dev.
// -P overrides the parent in the spec, and a parent that is not a stream path is an error.
void IntegDispatcher::CalcFromToStreamsS(std::string& from, std::string& to) {
  Trace(2, "IntegDispatcher::CalcFromToStreamsS()");
  const API::PDict spec = base.LocalStreamSpec(args.S);
  if (!spec) Err::Throw(MsgBroker::StreamNotFound, args.S);
  const std::string parent = args.P.empty() ? spec.Get("Parent") : args.P;
  if (!API::PathOps::IsStreamPath(parent)) Err::Throw(MsgBroker::StreamNotFound, parent);
  from = args.r ? parent : args.S;
  to = args.r ? args.S : parent;
}

void IntegDispatcher::CalcFromToStreamsTwoArg(std::string& from, std::string& to) {
  Trace(3, "IntegDispatcher::CalcFromToStreamsTwoArg() using argv.");
  const std::string current = base.CurrentStreamName();
  // A depot path names its stream; a local or client path the client's.
  auto streamOf = [&](size_t i) {
    const std::string arg = i < args.files.size() ? args.files[i] : std::string();
    return base.ClassifyPath(arg) == 1 ? API::PathOps::StreamOf(arg) : current;
  };
  from = streamOf(0);
  to = streamOf(1);
}

VDict IntegDispatcher::PreviewInteg() {
  Trace(2, "IntegDispatcher::PreviewInteg()");
  // Works on a copy, so the strategy later sees the arguments as the user typed them. The forced
  // -n keeps the run from changing anything, and a limit of one file is enough to learn the
  // streams.
  IntegArgs preview = args;
  preview.f = verb == API::VerbInteg;
  preview.n = true;
  preview.m = "1";
  preview.ClearExtraValues();
  if (verb == API::VerbPopulate) preview.o = true;

  const bool asService = !NeedsUserConnection();
  Conn::PConnection conn = asService ? base.ServiceConn() : base.UserConn();
  if (Log::IsDebug(3))
    Log::Debug() << "IntegDispatcher::PreviewInteg() canRunAsQXSandbox=" << (asService ? 1 : 0) << std::endl;
  Conn::SeverityGuard fatalOnly(conn, kFatal, true);
  conn->Run(1, API::VerbToString(verb).c_str(), preview.ToArgv());
  return conn->Dicts();
}

// Both streams must exist locally for any relation but FTR_UNRELATED. If dev has parent main, dev
// to main is FTR_CHILD_TO_PARENT and main to dev is FTR_PARENT_TO_CHILD; two children of main are
// unrelated, as are a stream and its grandparent, because only direct parents are compared.
FromToRelation IntegDispatcher::CalcRelation(const std::string& from, const std::string& to) {
  if (!API::PathOps::IsStreamPath(from) || !API::PathOps::IsStreamPath(to) ||
      !base.LocalStreamExists(from) || !base.LocalStreamExists(to))
    return FTR_UNRELATED;
  if (from == to) return FTR_SAME;
  const std::string fromParent = base.LocalStreamSpec(from).Get("Parent");
  const std::string toParent = base.LocalStreamSpec(to).Get("Parent");
  if (Log::IsDebug(3)) {
    std::ostream& out = Log::Debug();
    // std::left persists on the shared debug stream, so the flags are restored afterwards; setw
    // needs no such care, as it lapses after one field.
    const std::ios::fmtflags saved = out.flags();
    out << std::left << "IntegDispatcher::CalcRelation()" << " from=" << std::setw(kPathColumn) << from
        << " to=" << std::setw(kPathColumn) << to << std::endl;
    out << "                        parents" << "      " << std::setw(kPathColumn) << fromParent << "    "
        << std::setw(kPathColumn) << toParent << std::endl;
    out.flags(saved);
  }
  if (fromParent == to) return FTR_CHILD_TO_PARENT;
  if (toParent == from) return FTR_PARENT_TO_CHILD;
  return FTR_UNRELATED;
}

StreamTypeInfo IntegDispatcher::StreamInfo(const std::string& path) {
  // The -S form has read the stream's spec in this command already and
  // takes its parent from it, and the relation reads both specs next: the
  // cache gives the same owner without two more listings. A parent typed
  // with -P is listed as the server matches it.
  return ClassifyStream(base, path, !args.S.empty() && args.P.empty());
}

// Local and client paths have meaning only through the user's own client, so they rule out the
// service connection for the preview.
bool IntegDispatcher::NeedsUserConnection() const { return base.HasLocalOrClientPath(args.files); }

}  // namespace Cmd
