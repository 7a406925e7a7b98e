#include "sandbox/cmd/integdispatcher.h"

#include <iomanip>
#include <ostream>

#include "sandbox/cmd/clientlock.h"
#include "sandbox/cmd/integ.h"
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

}  // namespace

IntegDispatcher::IntegDispatcher(const Base& base, const std::vector<std::string>& argv)
    : base(base), args(IntegArgs::Parse(argv)), verb(base.Verb()) {}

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

void IntegDispatcher::CalcFromToStreams(std::string& from, std::string& to) {
  Trace(3, "IntegDispatcher::CalcFromToStreams()");
  if (!args.S.empty()) return CalcFromToStreamsS(from, to);
  if (args.IsTwoArgForm()) return CalcFromToStreamsTwoArg(from, to);

  VDict results;
  {
    // A preview as the service user reads the service client's view.
    ServiceClientLock lock(base.Broker()->SandboxRoot());
    base.SwitchClientToAllDepots(Const::ServiceClient);
    results = PreviewInteg();
  }
  const API::PDict first = API::Util::FirstFstatInfo(results);
  if (!first) {
    Trace(3, "IntegDispatcher::CalcFromToStreams() argv not usable.");
    throw results;
  }
  from = API::PathOps::StreamOf(first.Get("fromFile"));
  to = API::PathOps::StreamOf(first.Get("depotFile"));
  Trace(3, "IntegDispatcher::CalcFromToStreams() got -fnm1 result.");
}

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

FromToRelation IntegDispatcher::CalcRelation(const std::string& from, const std::string& to) {
  if (!API::PathOps::IsStreamPath(from) || !API::PathOps::IsStreamPath(to) ||
      !base.LocalStreamExists(from) || !base.LocalStreamExists(to))
    return FTR_UNRELATED;
  if (from == to) return FTR_SAME;
  const std::string fromParent = base.LocalStreamSpec(from).Get("Parent");
  const std::string toParent = base.LocalStreamSpec(to).Get("Parent");
  if (Log::IsDebug(3)) {
    std::ostream& out = Log::Debug();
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
  return ClassifyStream(base, path, false);
}

bool IntegDispatcher::NeedsUserConnection() const { return base.HasLocalOrClientPath(args.files); }

}  // namespace Cmd
