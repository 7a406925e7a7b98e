#include "sandbox/cmd/integ.h"

#include <ostream>
#include <string>
#include <vector>

#include "sandbox/cmd/integdispatcher.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/msgdm.h"
#include "support/msgserver.h"

namespace Cmd {

namespace {

// Followed by the mirror stream's domain word.
const char* const kTaskCounterPrefix = "qxsb_task_";
const char* const kInStepCounterPrefix = "qxsb_instep_";
const int kFatal = 4;

// A command that moved the workspace onto another stream and leaves it
// there says where the work open on the one it left went (the change its
// move shelved it into; 0: none), as a switch does, and how to have it
// back.
void TellShelfLeft(Base& base, const std::string& from, int shelf) {
  if (from.empty() || shelf <= 0) return;
  const std::string change = std::to_string(shelf);
  base.Broker()->Report(MsgServer::ShelveBegin, change);
  base.Broker()->Report(MsgBroker::ShelvedBySwitch, from, change);
}

}  // namespace

void Integ::Handle(Sand::Broker& broker) { IntegDispatcher::RunFromClient(broker); }

Integ::Integ(const Base& base, const IntegArgs& args, const IntegDirection& direction)
    : base(base), args(args), direction(direction), verb(base.Verb()) {
  if (Log::IsDebug(2)) Log::Debug() << args << std::endl;
  if (Log::IsDebug(3)) Log::Debug() << direction;
}

Integ::~Integ() = default;

std::string Integ::FirstOfTwoArgs() const { return args.files.size() == 2 ? args.files[0] : std::string(); }

std::string Integ::SecondOfTwoArgs() const { return args.files.size() == 2 ? args.files[1] : std::string(); }

IntegArgs Integ::PreviewArgs() const {
  IntegArgs preview = args;
  preview.n = true;
  if (verb == API::VerbPopulate) preview.o = true;
  return preview;
}

VDict Integ::RunPreview(const IntegArgs& preview, bool first) {
  Conn::PConnection conn = base.UserConn();
  Conn::SeverityGuard fatalOnly(conn, kFatal, true);
  conn->Run(1, API::VerbToString(verb).c_str(), preview.ToArgv());
  if (!first) return conn->Dicts();
  const API::PDict tagged = conn->Tagged();
  return tagged ? VDict{tagged} : VDict();
}

API::PDict Integ::PreviewFirst() {
  if (Log::IsDebug(2)) Log::Debug() << "Integ::Preview()" << std::endl;
  IntegArgs preview = PreviewArgs();
  preview.m = "1";
  const VDict first = RunPreview(preview, true);
  return first.empty() ? API::PDict() : first.front();
}

VDict Integ::Preview() { return RunPreview(PreviewArgs(), false); }

void Integ::IntegParentToChild() {
  if (Log::IsDebug(2)) Log::Debug() << "Integ::IntegParentToChild " << ToStreamPath() << std::endl;
  IntegOnTarget(nullptr);
}

void Integ::IntegOnTarget(const char* trace) {
  Base::StreamRestorer restorer(&base, base.CurrentStreamAtChange());
  if (trace && Log::IsDebug(2)) Log::Debug() << trace << std::endl;
  bool moved = false;
  std::string from;
  int shelf = 0;
  if (!base.HasLocalOrClientPath(args.files)) {
    from = base.CurrentStreamAtChange();
    moved = base.CurrentStreamName() != ToStreamPath();
    shelf = base.EnsureCurrentStream(ToStreamPath());
  }
  const API::PDict first = PreviewFirst();
  // The integrated files are opened on the target: the client stays there.
  const bool stays = first && !API::Util::IsEmptyDict(first);
  if (stays) restorer.Dismiss();
  if (verb == API::VerbPopulate && moved && stays) {
    // A populate submits instead of opening: the client moved onto the
    // target gets the target's files, as a switch there would give them.
    base.LetSandboxHandleIt(false);
    base.SyncForCommand();
    TellShelfLeft(base, from, shelf);
    return;
  }
  base.LetSandboxHandleIt(true);
}

void Integ::IntegToNewLocal(const std::string& requiredType) {
  const std::string from = FromStreamPath();
  const std::string to = ToStreamPath();
  if (!requiredType.empty()) base.ThrowIfStreamNotOfType(from, requiredType);
  if (direction.from.depot != direction.to.depot) Err::ThrowId(MsgBroker::IntegDepots);
  const std::string fromPrefix = API::PathOps::WithTrailingSlash(from);
  const std::string toPrefix = API::PathOps::WithTrailingSlash(to);
  const std::string source = FirstOfTwoArgs();
  const std::string target = SecondOfTwoArgs();
  if (!API::StrOps::StartsWith(source, fromPrefix)) Err::ThrowId(MsgBroker::SourceNotStream);
  if (!API::StrOps::StartsWith(target, toPrefix)) Err::ThrowId(MsgBroker::IntegTargetStream);
  const std::string subPath = source.substr(fromPrefix.size());
  if (subPath != target.substr(toPrefix.size())) Err::ThrowId(MsgBroker::IntegRemap);

  if (base.IsCheckingCaseConflicts()) {
    API::PDict entry(API::PDict::NewDict);
    entry.Set("depotFile", to);
    base.ThrowIfCaseConflicts(VDict{entry});
  }
  base.CreateDevelopmentStream(to, from, subPath);
  base.PopulateStream(to);
  // Moving onto the new stream syncs it, naming each file the workspace
  // cannot take.
  const std::string left = base.CurrentStreamAtChange();
  TellShelfLeft(base, left, base.EnsureCurrentStream(to));
}

void Integ::ThrowIfMirrorOption(bool given, const std::string& flag) {
  if (!given) return;
  PError e = std::make_shared<Error>();
  e->Set(MsgBroker::MirrorFlag) << flag.c_str();
  e->Set(MsgBroker::IntegUsage) << API::VerbToString(verb).c_str();
  throw e;
}

Base::StreamRestorer::StreamRestorer(Base* command, const std::string& target)
    : command(command), target(target) {}

Base::StreamRestorer::~StreamRestorer() {
  try {
    Restore();
  } catch (...) {
    // The failure that ended the scope, if any, is the one to report.
  }
}

void Base::StreamRestorer::Restore() {
  if (target.empty()) return;
  const std::string to = std::move(target);
  target.clear();
  command->EnsureCurrentStream(to);
}

StreamTypeInfo ClassifyStream(Base& base, const std::string& path, bool useCache) {
  if (path.empty()) Err::ThrowId(MsgBroker::EmptyStreamName);
  if (!API::PathOps::IsDepotPath(path)) Err::Throw(MsgBroker::DepotSyntax, path);
  StreamTypeInfo info;
  info.depot = API::PathOps::DepotOf(path);
  info.stream = API::PathOps::StreamNameOf(path);
  if (info.depot.empty() || info.stream.empty()) {
    info.type = ST_EMPTY;
    return info;
  }
  ThrowIfBadDepotName(info.depot);
  if (!base.LocalSpecExists("depot", info.depot)) {
    info.type = ST_NONEXIST;
    return info;
  }
  const std::string depotType = base.LocalSpec("depot", info.depot).Get("Type");
  if (depotType == Const::DepotType::Remote) {
    info.type = ST_CENTRAL;
    return info;
  }
  if (depotType != Const::DepotType::Stream) return info;

  // The server's listing would match other streams with it; none is this.
  if (API::PathOps::HasWildcard(info.stream)) {
    info.type = ST_NONEXIST;
    return info;
  }
  const std::string stream = info.StreamPath();
  API::PDict spec;
  if (useCache) {
    spec = base.LocalStreamSpec(stream);
  } else {
    Conn::PConnection conn = base.ServiceConn();
    conn->Run(1, "streams", stream);
    spec = conn->Tagged();
  }
  if (!spec)
    info.type = ST_NONEXIST;
  else
    info.type = spec.Get("Owner") == Const::ServiceUser ? ST_MIRROR : ST_LOCAL;
  return info;
}

void ThrowIfBadName(const std::string& type, const std::string& name) {
  if (name.empty() || !API::StrOps::IsCleanName(name)) Err::Throw(MsgDm::InvalidType, type, name);
}

void ThrowIfBadDepotName(const std::string& name) { ThrowIfBadName("depot", name); }

void ThrowIfNotStreamPath(const std::string& path) {
  if (path.empty() || !API::PathOps::IsStreamPath(path)) Err::Throw(MsgDm::InvalidStreamFmt, path);
}

std::string TaskCounterName(const std::string& word) { return kTaskCounterPrefix + word; }

namespace {

// The newest submitted change of the local server ("0" when there is
// none); empty when it cannot be told. Numbers are taken at commit, in
// order, so a submit to any stream moves it. One read of the change table,
// where a path would cost a look at each of its files.
std::string NewestSubmittedChange(Base& base) {
  Conn::PConnection conn = base.ServiceConn();
  Conn::SeverityGuard fatalOnly(conn, kFatal, true);
  conn->Run(1, "changes -m1 -s submitted");
  if (API::Util::FirstAtLeastSeverity(E_FAILED, conn->Dicts())) return std::string();
  const API::PDict newest = conn->Tagged();
  return newest ? newest.Get("change") : std::string("0");
}

// What shapes a merge between the two streams: their kinds, parents and
// path lines, as this command reads them.
std::string StreamsViewDigest(Base& base, const std::vector<std::string>& streams) {
  std::string text;
  for (const std::string& stream : streams) {
    // The command's own reads of these specs serve, as they do its checks.
    const API::PDict spec = base.LocalSpecIfExists("stream", stream);
    if (!spec) return std::string();
    text += stream + "\n" + spec.Get("Type") + "\n" + spec.Get("Parent") + "\n" + spec.Get("ParentView") + "\n";
    for (const char* list : {"Paths", "Remapped", "Ignored"}) {
      for (const std::string& line : API::PDict::ListValues(spec, list)) text += std::string(list) + " " + line + "\n";
    }
  }
  return API::StrOps::Md5Hex(text);
}

}  // namespace

std::string ChildInStepMark(Base& base, const std::string& mirror, const std::string& child) {
  const std::string change = NewestSubmittedChange(base);
  if (change.empty()) return std::string();
  const std::string views = StreamsViewDigest(base, {child, mirror});
  return views.empty() ? std::string() : change + " " + views;
}

void RecordChildInStep(Base& base, const std::string& mirror, const std::string& child, const std::string& mark) {
  if (mark.empty()) return;
  base.SetCounter(kInStepCounterPrefix + Base::DomainName(mirror), child + " " + mark);
}

bool IsChildStillInStep(Base& base, const std::string& mirror, const std::string& child) {
  if (child.empty()) return false;
  const std::string recorded = base.GetCounter(kInStepCounterPrefix + Base::DomainName(mirror));
  if (recorded.compare(0, child.size() + 1, child + " ") != 0) return false;
  const std::string now = ChildInStepMark(base, mirror, child);
  return !now.empty() && recorded.substr(child.size() + 1) == now;
}

}  // namespace Cmd
