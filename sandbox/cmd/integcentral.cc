#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <ostream>

#include "sandbox/cmd/cutwork.h"
#include "sandbox/cmd/integstrategies.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "sandbox/submitfiles.h"
#include "sandbox/viewmap.h"
#include "support/msgrpc.h"

namespace Cmd {

namespace {

const char* const kUtf8 = "utf8";
const char* const kServiceClient = "qxsandbox-client";
// The stream a new sandbox starts with, and its depot.
const char* const kDefaultDepot = "streams";
const char* const kDefaultStream = "local";
// //remote/depot/stream/... and //depot/mirror/... after Split.
const size_t kCentralStreamParts = 5;
const size_t kMirrorStreamParts = 4;

bool EndsInDots(const std::vector<std::string>& parts, size_t count) {
  return parts.size() == count && parts.back() == "...";
}

// How a path of a first mirror ends: "..." (all under its folder), "*"
// (the folder's files) or "" (one file); false when it ends otherwise,
// has fewer than least components or an empty one, or a wildcard before
// its last.
bool PathEnd(const std::vector<std::string>& parts, size_t least, std::string* end) {
  if (parts.size() < least || parts.front() != "//") return false;
  for (size_t i = 1; i + 1 < parts.size(); ++i)
    if (parts[i].empty() || API::PathOps::HasWildcard(parts[i])) return false;
  const std::string& last = parts.back();
  const bool wildcard = last == "..." || last == "*";
  if (!wildcard && (last.empty() || API::PathOps::HasWildcard(last))) return false;
  *end = wildcard ? last : std::string();
  return true;
}

bool IsDeleteAction(const std::string& action) {
  return action == "delete" || action == "purge" || action == "archive" || action == "move/delete";
}

// An older broker's mark of a first mirror being made: the central path
// it mirrors, then each path it leaves out, a line each.
std::string FirstMirrorMarkPath(Base& base, const std::string& mirror) {
  return API::File::ConcatPaths(base.Broker()->SandboxRoot(), "qxsandbox.firstmirror." + Base::DomainName(mirror) +
                                                                   ".mark");
}

std::string FirstMirrorMarkText(const IntegArgs& args) {
  std::string text = args.files[0] + "\n";
  for (const std::string& e : args.exclusions) text += e + "\n";
  return text;
}

// The record of a first mirror, from before the mirror is made until it
// is finished or undone: one a mirror (its domain in the record's name),
// naming the workspace that made it, the mirror, the central stream it
// follows if it does, how many paths it leaves out, the central path it
// mirrors ("source"), the target as typed and each path it leaves out
// ("exclude").
const char* const kMirrorField = "mirror";
const char* const kSourceField = "source";
const char* const kTargetField = "target";
const char* const kExcludeField = "exclude";
// Before its paths, so that a record cut between the paths it leaves out
// still holds what tells it from one the broker before wrote (without
// these, and without its count line): the central stream a mirror of one
// follows, and how many paths it leaves out.
const char* const kFollowsField = "follows";
const char* const kExclusionsField = "exclusions";

// The paths a first mirror is made of, by its integ and in its record
// alike: the source central (a remote depot, a central depot, then any
// folders) and the target in the mirror, each a file or a folder followed
// by one wildcard ("..." or "*"), the target ending as the source does; a
// mirror that follows a central stream takes all of that stream's root
// into the mirror's root. What else the source or target may be is
// central's to tell (whether its depot holds streams, what is under it),
// which a settle does not ask. The field of the first path that is not
// so; nullptr when both are.
const char* UnfitPath(const std::string& mirror, const std::string& source, const std::string& target,
                      const std::string& follows) {
  const std::vector<std::string> from = API::PathOps::Split(source);
  std::string sourceEnd, targetEnd;
  if (!PathEnd(from, kMirrorStreamParts, &sourceEnd) ||
      (!follows.empty() && (sourceEnd != "..." || from.size() != kCentralStreamParts ||
                            API::PathOps::InnerStreamPath(source) != follows)))
    return kSourceField;
  const std::vector<std::string> to = API::PathOps::Split(target);
  if (!PathEnd(to, kMirrorStreamParts, &targetEnd) || targetEnd != sourceEnd ||
      API::PathOps::StreamOf(target) != mirror || (!follows.empty() && to.size() != kMirrorStreamParts))
    return kTargetField;
  return nullptr;
}

std::string FirstMirrorRecordPath(Base& base, const std::string& mirror) {
  return Sand::WorkspaceFilePath(base.Broker()->SandboxRoot(), Const::Note::FirstMirror, Const::ServiceUser,
                                 Base::DomainName(mirror), ".note");
}

// The paths it leaves out, each once, as its record holds them.
std::vector<std::string> DistinctExclusions(const IntegArgs& args) {
  std::vector<std::string> exclusions;
  for (const std::string& e : args.exclusions)
    if (!API::Util::Contains(exclusions, e)) exclusions.push_back(e);
  return exclusions;
}

// follows: the central stream the mirror follows; "" for a mirror of a
// classic central path.
Sand::WorkFields FirstMirrorFields(Base& base, const std::string& mirror, const IntegArgs& args,
                                   const std::string& follows) {
  const std::vector<std::string> exclusions = DistinctExclusions(args);
  Sand::WorkFields record;
  record.Set(Const::Record::Command, Const::Note::FirstMirror)
      .Set(Const::Record::User, base.UserName())
      .Set(Const::Record::Client, base.ClientName())
      .MarkedBy(base.SandboxMark())
      .Set(kMirrorField, mirror);
  if (!follows.empty()) record.Set(kFollowsField, follows);
  record.Set(kExclusionsField, std::to_string(exclusions.size()))
      .Set(kSourceField, args.files[0])
      .Set(kTargetField, args.files[1]);
  for (const std::string& e : exclusions) record.Add(kExcludeField, e);
  return record;
}

bool HasFirstMirrorMark(Base& base, const std::string& mirror) {
  return API::File::Exists(FirstMirrorRecordPath(base, mirror)) || API::File::Exists(FirstMirrorMarkPath(base, mirror));
}

// The record's lock goes with it, by its holder: a cut between the two
// leaves a lock the next settle removes.
void RemoveFirstMirrorMark(Base& base, const std::string& mirror, Sand::WorkNote* held) {
  unlink(FirstMirrorRecordPath(base, mirror).c_str());
  unlink(FirstMirrorMarkPath(base, mirror).c_str());
  if (held) held->RemoveLock();
}

// Whether what was caught is the local server's connection lost (a
// central one names its server): the lost request may have gone on
// writing, so the record stays and the same integ finishes the mirror,
// rather than a clean-up deciding on what it reads just after.
bool LostTheLocalServer(std::exception_ptr caught) {
  try {
    if (caught) std::rethrow_exception(caught);
  } catch (const API::PDict& d) {
    return d && API::Util::HasCodeOfSubsystem(d, MsgRpc::Closed) && d.Get(Const::Var::ErrCentral.c_str()).empty();
  } catch (const PError& e) {
    if (!e) return false;
    const ErrorId* id = e->GetId(0);
    return id && id->Subsystem() == MsgRpc::Closed.Subsystem() && !e->GetDict()->GetVar(Const::Var::ErrCentral.c_str());
  } catch (...) {
  }
  return false;
}

// The integ that finishes it: the same one again, its paths left out too.
std::string FinishingTarget(const std::string& target, const std::vector<std::string>& exclusions) {
  std::string again = target;
  for (const std::string& e : exclusions) again += " " + e;
  return again;
}

// The branch view that copies a central source into a target: the line of
// the two, then an exclusion line for each path left out ("-" and a path
// under the source), its target side as the line maps it.
struct CentralCopyView {
  std::vector<std::string> lines;
  std::vector<std::string> leftOut;  // the target side of each path left out
};

CentralCopyView CentralCopyLines(const std::string& source, const std::string& target,
                                 const std::vector<std::string>& exclusions) {
  const std::string line = API::PathOps::ViewLine(source, target);
  CentralCopyView view{{line}, {}};
  if (exclusions.empty()) return view;
  const API::MapApiPtr map = API::CreateMapApi({line});
  for (const std::string& given : exclusions) {
    const std::string path = API::PathOps::StripMapType(given);
    // "..." and "*" in the path are matched as they stand, so a folder
    // maps to its folder.
    const std::string mapped = API::MapTranslate(map, path);
    if (mapped.empty()) Err::Throw(MsgBroker::ExclusionNotUnder, path, source);
    const std::string text = API::MapApiLine(MapTypeExclude, path, mapped).ToString();
    if (API::Util::Contains(view.lines, text)) continue;
    view.lines.push_back(text);
    view.leftOut.push_back(mapped);
  }
  return view;
}

// A path left out that the mirror holds files under would keep them there,
// cut off from central for good.
void ThrowIfHeld(Base& base, const std::string& mirror, const std::vector<std::string>& leftOut) {
  Conn::PConnection service = base.ServiceConn();
  for (const std::string& path : leftOut) {
    service->Run(1, "files -e -m1", path);
    if (service->Tagged()) Err::Throw(MsgBroker::ExclusionHeld, mirror, path);
  }
}

}  // namespace

bool IntegCentralToNewMirror::IsUnfinished(Base& base, const std::string& mirror, const IntegArgs& args) {
  const Sand::RecordRead read = Sand::WorkNote(FirstMirrorRecordPath(base, mirror)).Examine();
  // One not whole or not true is no mirror of this integ's to finish.
  if (read.state == Sand::RecordState::Whole) {
    const Sand::WorkFields& record = read.fields;
    return RecordReadsWhole(Const::Note::FirstMirror, read, base.SandboxMark()) &&
           record.Get(kSourceField) == args.files[0] &&
           record.Get(kTargetField) == args.files[1] && record.All(kExcludeField) == DistinctExclusions(args) &&
           UntrueField(base, record).empty();
  }
  const std::string mark = FirstMirrorMarkPath(base, mirror);
  return API::File::Exists(mark) && API::File::ReadText(mark) == FirstMirrorMarkText(args);
}

// Asked of the local server only: central may be out of reach, and what
// it holds may change after the record was written.
std::string IntegCentralToNewMirror::UntrueField(Base& base, const Sand::WorkFields& record) {
  const std::string mirror = record.Get(kMirrorField);
  const std::string source = record.Get(kSourceField);
  const std::string target = record.Get(kTargetField);
  const std::vector<std::string> exclusions = record.All(kExcludeField);
  const std::string follows = record.Get(kFollowsField);
  // A path under a remote depot of the sandbox, below its root.
  const std::string remote = API::PathOps::IsDepotPath(source) ? API::PathOps::DepotOf(source) : std::string();
  if (remote.empty() || API::PathOps::StreamNameOf(source).empty()) return kSourceField;
  const API::PDict depot = base.LocalSpecIfExists("depot", remote);
  if (!depot || depot.Get("Type") != Const::DepotType::Remote) return kSourceField;
  if (!API::PathOps::IsDepotPath(target) || API::PathOps::StreamOf(target) != mirror) return kTargetField;
  if (const char* unfit = UnfitPath(mirror, source, target, follows)) return unfit;
  // Each path it leaves out, as many as it counts (a record of the broker
  // before counts none, nor names a stream followed).
  if (record.Has(kExclusionsField)) {
    if (record.Get(kExclusionsField) != std::to_string(exclusions.size())) return kExclusionsField;
  } else if (record.Has(kFollowsField)) {
    return kExclusionsField;
  }
  // A central stream's mirror takes every path of the stream.
  if (!follows.empty() && !exclusions.empty()) return kExcludeField;
  for (const std::string& e : exclusions)
    if (API::PathOps::StripMapType(e).empty()) return kExcludeField;
  CentralCopyView view;
  try {
    view = CentralCopyLines(source, API::PathOps::ReplaceStreamRoot(target, mirror), exclusions);
  } catch (...) {
    return kExcludeField;
  }
  // Once the mirror's branch is written it is what the fields make: its
  // central stream's, or its view's lines (a later copy into the mirror
  // only adds lines).
  const API::PDict branch = base.LocalSpecIfExists("branch", Base::DomainName(mirror));
  if (!branch) return std::string();
  const API::PDict made = API::PDict::FromExtraInfo(branch.Get(Const::Field::Description.c_str()));
  const std::string central = made.GetStr(Const::Extra::CentralStream);
  if (!central.empty()) {
    if (made.GetStr(Const::Extra::RemoteDepot) != remote || API::PathOps::InnerStreamPath(source) != central ||
        !EndsInDots(API::PathOps::Split(source), kCentralStreamParts))
      return kSourceField;
    if (!EndsInDots(API::PathOps::Split(target), kMirrorStreamParts)) return kTargetField;
    if (record.Has(kExclusionsField) && follows != central) return kFollowsField;
    return std::string();
  }
  if (!follows.empty()) return kFollowsField;
  if (!API::Util::ContainsVarN(branch, Const::Field::View, view.lines.front())) {
    // Its source there, mapped elsewhere: the target is not the one written.
    const std::string left = API::StrOps::QuoteIfBlank(source) + " ";
    for (const std::string& line : API::PDict::ListValues(branch, Const::Field::View.c_str()))
      if (API::StrOps::StartsWith(line, left)) return kTargetField;
    return kSourceField;
  }
  for (const std::string& line : view.lines)
    if (!API::Util::ContainsVarN(branch, Const::Field::View, line)) return kExcludeField;
  return std::string();
}

void IntegCentralToNewMirror::ReportUnfinished(Base& base, const Sand::WorkFields& record) {
  base.Broker()->Report(MsgBroker::FirstMirrorUnfinished, record.Get(kMirrorField), record.Get(kSourceField),
                        FinishingTarget(record.Get(kTargetField), record.All(kExcludeField)));
}

void IntegCentralToMirror::Run() {
  if (!args.b.empty()) {
    base.LetSandboxHandleIt(true);
    return;
  }
  // The same first mirror again, after one cut short: it is finished.
  if (args.files.size() == 2 && IntegCentralToNewMirror::IsUnfinished(base, ToStreamPath(), args)) {
    IntegCentralToNewMirror(base, args, direction).Resume();
    return;
  }
  if (args.files.size() != 2) Err::Throw(MsgBroker::IntegUsage, API::VerbToString(verb));
  ThrowIfMirrorOption(args.n, "-n");
  ThrowIfMirrorOption(!args.m.empty(), "-m");
  AddMapping();
}

void IntegCentralToMirror::AddMapping() {
  const std::string source = args.files[0];
  const std::string target = args.files[1];
  const std::string line = API::PathOps::ViewLine(source, target);
  const std::string mirror = ToStreamPath();
  if (base.IsCentralDepotStreams(direction.from)) Err::ThrowId(MsgBroker::MirrorExists);
  if (base.HasCentralStreamName(mirror)) Err::Throw(MsgBroker::MirrorAssociated, mirror);
  if (!base.HasLiveFiles(source, true)) Err::Throw(MsgBroker::NoDepotPath, source);
  const std::string branch = Base::DomainName(mirror);
  if (!base.LocalBranchExists(branch)) Err::Throw(MsgBroker::BranchNotDefined, branch);
  const API::PDict spec = base.LocalSpec("branch", branch);
  const CentralCopyView view = CentralCopyLines(source, target, args.exclusions);
  ThrowIfHeld(base, mirror, view.leftOut);

  const bool unicode = base.Broker()->IsSandboxUnicode();
  Base::CentralCharsetGuard charsets(base, base.LocalDepotAddress(direction.from.depot), base.UserName(), kUtf8,
                                     kUtf8, unicode);
  Base::ServiceSpecsGuard specs(base, base.LocalBranches(), unicode);
  if (!API::Util::ContainsVarN(spec, Const::Field::View, line)) {
    const std::vector<std::string> depots =
        API::PathOps::ViewDepots(API::PDict::ListValues(spec, Const::Field::View.c_str()));
    if (!depots.empty() && !API::Util::Contains(depots, direction.from.depot) &&
        base.LocalDepotAddress(direction.from.depot) != base.LocalDepotAddress(depots.front()))
      Err::ThrowId(MsgBroker::OneCentralOnly);
  }
  // Lines already there (the same copy again) are not repeated; the rest
  // go in with one write of the branch.
  std::vector<std::string> missing;
  for (const std::string& l : view.lines)
    if (!API::Util::ContainsVarN(spec, Const::Field::View, l)) missing.push_back(l);
  if (!missing.empty()) base.AppendBranchMapping(branch, missing);
  base.IntegCentralToMirror(mirror, true, true);
}

void IntegCentralToNewMirror::Run() {
  ThrowIfMirrorOption(args.n, "-n");
  ThrowIfMirrorOption(!args.m.empty(), "-m");
  base.SetUsePopulate(true);
  if (args.files.size() != 2) Err::Throw(MsgBroker::IntegUsage, API::VerbToString(verb));
  const std::string remoteDepot = direction.from.depot;
  base.ThrowIfDepotNotOfType(remoteDepot, Const::DepotType::Remote);
  base.ThrowIfCentralNotLoggedIn(remoteDepot);
  // An earlier first mirror that failed cut off from central may have
  // left its central client; this one would be numbered past it.
  base.RemoveLeftCentralClients();

  const std::string source = args.files[0];
  const std::string target = args.files[1];
  const std::string targetDepot = API::PathOps::DepotOf(target);
  const std::string streamBefore = base.CurrentStreamAtChange();
  if (base.IsCentralDepotStreams(direction.from)) {
    if (!args.exclusions.empty())
      Err::Throw(MsgBroker::ExclusionOfStream, API::PathOps::StripMapType(args.exclusions.front()));
    CheckStreamPaths();
    const std::string follows = API::PathOps::InnerStreamPath(source);
    if (const char* unfit = UnfitPath(ToStreamPath(), source, target, follows))
      Err::ThrowId(unfit == kSourceField ? MsgBroker::CentralPathForm : MsgBroker::MirrorPathForm);
    MarkUnfinished(follows);
    try {
      FinishMirror(CreateMirrorFromCentralStream(), true);
    } catch (...) {
      RemoveUnfilledMirror(ToStreamPath(), streamBefore);
      throw;
    }
    return;
  }

  // Its record holds the paths only in the form it makes a mirror of.
  if (const char* unfit = UnfitPath(ToStreamPath(), source, target, std::string()))
    Err::ThrowId(unfit == kSourceField ? MsgBroker::NewMirrorSourceForm : MsgBroker::NewMirrorTargetForm);
  if (!base.HasLiveFiles(source, true)) Err::Throw(MsgBroker::NoDepotPath, source);
  // Checked before anything is made.
  const std::vector<std::string> view = NewMirrorView();
  if (base.LocalDepotExists(targetDepot)) {
    base.ThrowIfDepotNotOfType(targetDepot, Const::DepotType::Stream);
  } else {
    base.CreateLocalDepot(targetDepot);
    if (!base.ClientMapsDepot(kServiceClient, targetDepot)) base.AddDepotToSandboxClient(targetDepot);
  }
  const std::string mirror = ToStreamPath();
  const std::string branch = Base::DomainName(mirror);
  if (base.LocalBranchExists(branch)) {
    // The same first mirror cut after its branch was written, before its
    // stream was made: finished.
    if (IsUnfinished(base, mirror, args)) {
      Resume();
      return;
    }
    Err::Throw(MsgBroker::StreamNameTaken, mirror, branch);
  }
  const std::string port = base.LocalDepotAddress(remoteDepot);
  const bool unicode = base.Broker()->IsSandboxUnicode();
  MarkUnfinished(std::string());
  try {
    VDict results;
    {
      Base::CentralCharsetGuard charsets(base, port, base.UserName(), kUtf8, kUtf8, unicode);
      base.WriteMirrorBranch(branch, view);
      base.CreateShareStreamMirror(mirror);
    }
    base.SwitchCurrClientToStream(mirror, "");
    {
      Base::CentralCharsetGuard charsets(base, port, base.UserName(), kUtf8, kUtf8, unicode);
      results = base.IntegCentralToMirror(mirror, true, true);
    }
    FinishMirror(results, false);
  } catch (...) {
    RemoveUnfilledMirror(mirror, streamBefore);
    throw;
  }
}

void IntegCentralToNewMirror::MarkUnfinished(const std::string& follows) {
  const std::string mirror = ToStreamPath();
  HoldRecord();
  // A damaged one is kept and named: nothing writes over it.
  const Sand::RecordRead read = record->Examine();
  if (read.Damaged() || (read.state == Sand::RecordState::Whole &&
                         (!RecordReadsWhole(Const::Note::FirstMirror, read, base.SandboxMark()) ||
                          !UntrueField(base, read.fields).empty())))
    Err::Throw(MsgBroker::RecordLeft, record->Path(), "first mirror", base.ClientName());
  if (!record->Save(FirstMirrorFields(base, mirror, args, follows)))
    Err::Throw(MsgBroker::SandboxDirReadOnly, base.Broker()->SandboxRoot(), strerror(errno));
}

void IntegCentralToNewMirror::HoldRecord() {
  // Held while this integ runs: a settle meanwhile does not take the
  // mirror for one left half made.
  if (!record) record.reset(new Sand::WorkNote(FirstMirrorRecordPath(base, ToStreamPath())));
  record->Lock(true);
}

std::vector<std::string> IntegCentralToNewMirror::NewMirrorView() {
  const std::string remoteDepot = direction.from.depot;
  return CentralCopyLines(API::PathOps::ReplaceDepot(args.files[0], remoteDepot),
                          API::PathOps::ReplaceStreamRoot(args.files[1], ToStreamPath()), args.exclusions)
      .lines;
}

void IntegCentralToNewMirror::FinishMirror(const VDict& results, bool followsStream) {
  base.RemoveLeftCentralClients();
  // Only once the mirror holds its files does the empty first stream go.
  const bool removed = RemoveDefaultLocalStream(API::PathOps::DepotOf(args.files[1]));
  if (followsStream) {
    ReportCaseConflicts(MarkCentralStreamCaseConflicts(), results);
    ReportIfCentralOwnerSubmits();
    if (removed) ReportDefaultStreamGone();
  } else {
    ReportCaseConflicts(MarkCentralNonStreamCaseConflicts(), results);
  }
  RemoveFirstMirrorMark(base, ToStreamPath(), record.get());
}

void IntegCentralToNewMirror::Resume() {
  ThrowIfMirrorOption(args.n, "-n");
  ThrowIfMirrorOption(!args.m.empty(), "-m");
  const std::string remoteDepot = direction.from.depot;
  base.ThrowIfCentralNotLoggedIn(remoteDepot);
  const std::string mirror = ToStreamPath();
  if (Log::IsDebug(2)) Log::Debug() << "IntegCentralToNewMirror::Resume() " << mirror << std::endl;
  HoldRecord();
  const bool followsStream = base.IsCentralDepotStreams(direction.from);
  const std::string port = base.LocalDepotAddress(remoteDepot);
  const bool unicode = base.Broker()->IsSandboxUnicode();
  // Cut before its branch was written, the mirror is made again over the
  // stream that was.
  const std::string branch = Base::DomainName(mirror);
  base.LocalBranches()->ClearCache();
  if (!base.LocalBranchExists(branch)) {
    Base::CentralCharsetGuard charsets(base, port, base.UserName(), kUtf8, kUtf8, unicode);
    if (followsStream)
      base.CreateMirrorFromCentral(remoteDepot, API::PathOps::InnerStreamPath(args.files[0]), mirror);
    else
      base.WriteMirrorBranch(branch, NewMirrorView());
  }
  // Cut after its branch was written, before its stream was made.
  base.LocalStreams()->ClearCache();
  if (!followsStream && !base.LocalStreamExists(mirror)) {
    Base::CentralCharsetGuard charsets(base, port, base.UserName(), kUtf8, kUtf8, unicode);
    base.CreateShareStreamMirror(mirror);
  }
  Conn::PConnection service = base.ServiceConn();
  service->Run(1, "files -m1", API::PathOps::Wildcard(mirror));
  // A mirror still empty is filled as a new one is.
  base.SetUsePopulate(!service->Tagged());
  const std::string streamBefore = base.CurrentStreamAtChange();
  try {
    VDict results;
    {
      Base::CentralCharsetGuard charsets(base, port, base.UserName(), kUtf8, kUtf8, unicode);
      // Moved as the first run moves it: a full switch would put the
      // user's open files aside in an auto-shelf.
      if (!followsStream && base.CurrentStreamAtChange() != mirror) base.SwitchCurrClientToStream(mirror, "");
      results = base.IntegCentralToMirror(mirror, true, false);
    }
    // What an earlier run copied counts for the case twins' report.
    if (results.empty()) {
      service->Run(1, "files", API::PathOps::Wildcard(mirror));
      results = service->AllTagged();
    }
    FinishMirror(results, followsStream);
  } catch (...) {
    RemoveUnfilledMirror(mirror, streamBefore);
    throw;
  }
}

void IntegCentralToNewMirror::RemoveUnfilledMirror(const std::string& mirror,
                                                   const std::string& streamBefore) noexcept {
  if (Log::IsDebug(2)) Log::Debug() << "IntegCentralToNewMirror::RemoveUnfilledMirror() " << mirror << std::endl;
  // A mirror that stays is the same integ's to finish.
  // The same copy again names the same paths to leave out.
  const std::string again = FinishingTarget(args.files[1], args.exclusions);
  auto kept = [&] { base.Broker()->Report(MsgBroker::FirstMirrorKept, mirror, args.files[0], again); };
  if (LostTheLocalServer(std::current_exception())) {
    kept();
    return;
  }
  try {
    base.UseServiceConnFor(base.LocalStreams());
    base.UseServiceConnFor(base.LocalBranches());
    base.LocalStreams()->ClearCache();
    base.LocalBranches()->ClearCache();
    if (!base.LocalStreamExists(mirror)) {
      // Cut after its branch was written, before its stream was: the
      // branch goes with the record, or the same integ again would find
      // the stream's name taken by it.
      RemoveMirrorBranches(mirror);
      RemoveFirstMirrorMark(base, mirror, record.get());
      return;
    }
    Conn::PConnection service = base.ServiceConn();
    {
      Conn::SeverityGuard fatalOnly(service, 4, true);
      service->Run(1, "files -m1", API::PathOps::Wildcard(mirror));
      // What reached the mirror stays: only a mirror known to be empty is
      // undone.
      if (service->Tagged() || API::Util::FirstAtLeastSeverity(E_FAILED, service->Dicts())) {
        kept();
        return;
      }
      service->Run(1, "clients -S", mirror);
    }
    std::vector<std::string> users;
    for (const std::string& client : API::Util::ValuesOf(service->AllTagged(), "client"))
      if (client != Const::ServiceClient) users.push_back(client);
    base.SwitchClientToAllDepots(Const::ServiceClient);
    const std::string self = base.ClientName();
    const bool back = !streamBefore.empty() && streamBefore != mirror && base.LocalStreamExists(streamBefore);
    if (back && API::Util::Contains(users, self)) {
      base.SwitchCurrClientToStream(streamBefore, "");
      users.erase(std::remove(users.begin(), users.end(), self), users.end());
    }
    base.DetachClientFromStream(users);

    base.DeleteLocalStream(mirror);
    RemoveMirrorBranches(mirror);
    // The central client the mirror was given has nothing of the copy open;
    // no stream records it now. A central server out of reach keeps it
    // until the next contact.
    base.RemoveLeftCentralClients();
    RemoveFirstMirrorMark(base, mirror, record.get());
  } catch (...) {
    if (Log::IsDebug(2)) Log::Debug() << "RemoveUnfilledMirror(): the clean-up failed" << std::endl;
    if (HasFirstMirrorMark(base, mirror)) kept();
  }
}

void IntegCentralToNewMirror::RemoveMirrorBranches(const std::string& mirror) {
  for (const std::string& branch : {Base::DomainName(mirror), Base::ImportBranchName(mirror)}) {
    if (branch.empty() || !base.LocalBranchExists(branch)) continue;
    // A locked branch is unlocked first, then deleted.
    API::PDict spec(API::PDict::NewDict);
    API::Util::CopyVars(base.LocalBranches()->One(branch), spec);
    spec.SetVar("Options", " ");
    base.LocalBranches()->Write(spec, "");
    base.LocalBranches()->Delete(branch, "");
  }
}

void IntegCentralToNewMirror::ReportDefaultStreamGone() {
  const std::string mirror = ToStreamPath();
  base.Broker()->Report(MsgBroker::DefaultStreamRemoved, API::PathOps::MakeDepotPath(kDefaultDepot, kDefaultStream),
                        mirror, API::PathOps::MakeDepotPath(API::PathOps::DepotOf(mirror), "dev"));
}

void IntegCentralToNewMirror::ReportIfCentralOwnerSubmits() {
  const std::string centralStream = API::PathOps::InnerStreamPath(args.files[0]);
  Conn::PSpecs central = base.CentralAsServiceUser(base.CentralPortOfStream(ToStreamPath()));
  if (!central || !central->Streams()->Exists(centralStream)) return;
  const API::PDict spec = central->Streams()->One(centralStream);
  const std::vector<std::string> options = API::StrOps::Words(spec.Get("Options"));
  const std::string serviceUser = base.ServiceUser();
  if (API::Util::Contains(options, "ownersubmit") && spec.Get("Owner") != serviceUser)
    base.Broker()->Report(MsgBroker::NoCentralSubmit, serviceUser, centralStream);
}

void IntegCentralToNewMirror::CheckStreamPaths() {
  const std::string source = args.files[0];
  const std::string target = args.files[1];
  if (!EndsInDots(API::PathOps::Split(source), kCentralStreamParts)) Err::ThrowId(MsgBroker::CentralPathForm);
  const std::string centralStream = API::PathOps::InnerStreamPath(source);
  Conn::PSpecs central = base.CentralAsServiceUser(base.LocalDepotAddress(direction.from.depot));
  if (!central || !central->Streams()->Exists(centralStream))
    Err::Throw(MsgBroker::CentralStreamNotFound, centralStream);
  if (!EndsInDots(API::PathOps::Split(target), kMirrorStreamParts)) Err::ThrowId(MsgBroker::MirrorPathForm);
  const std::string stream = API::PathOps::StreamOf(target);
  if (base.LocalStreamExists(stream)) Err::Throw(MsgBroker::StreamExists, stream);
  const std::string depot = API::PathOps::DepotOf(target);
  if (base.LocalDepotExists(depot)) base.ThrowIfDepotNotOfType(depot, Const::DepotType::Stream);
}

bool IntegCentralToNewMirror::RemoveDefaultLocalStream(const std::string& targetDepot) {
  const std::string stream = API::PathOps::MakeDepotPath(kDefaultDepot, kDefaultStream);
  if (!base.LocalStreamExists(stream)) return false;
  Conn::PConnection service = base.ServiceConn();
  service->Run(1, "files", stream + "/...");
  if (service->Tagged()) return false;
  service->Run(1, "clients -S", stream);
  base.DetachClientFromStream(API::Util::ValuesOf(service->AllTagged(), "client"));
  base.DeleteLocalStream(stream);
  if (targetDepot == kDefaultDepot) return true;
  service->Run(1, "files", API::PathOps::MakeDepotPath(kDefaultDepot, "..."));
  if (!service->Tagged()) base.LocalDepots()->Delete(kDefaultDepot, Const::Flag::None);
  return true;
}

VDict IntegCentralToNewMirror::CreateMirrorFromCentralStream() {
  if (Log::IsDebug(2)) Log::Debug() << "IntegCentralToNewMirror::CreateMirrorFromCentralStream()" << std::endl;
  const std::string source = args.files[0];
  const std::string mirror = API::PathOps::StreamOf(args.files[1]);
  const std::string remoteDepot = API::PathOps::DepotOf(source);
  Base::CentralCharsetGuard charsets(base, base.LocalDepotAddress(remoteDepot), base.UserName(), kUtf8, kUtf8,
                                     base.Broker()->IsSandboxUnicode());
  base.CreateMirrorFromCentral(remoteDepot, API::PathOps::InnerStreamPath(source), mirror);
  return base.IntegCentralToMirror(mirror, true, true);
}

VDict IntegCentralToNewMirror::MarkCentralCaseConflicts(const std::string& port, const char* command,
                                                        const std::string& path, bool checked) {
  // Nothing would be marked: the listing, a row a file, is spared.
  if (!checked && !base.IsCheckingCaseConflicts()) return VDict();
  Conn::PSpecs central = base.CentralAsServiceUser(port);
  if (!central) return VDict();
  Conn::PConnection conn = central->Conn();
  VDict rows;
  conn->RunEach(Conn::KeepFields(rows, {"depotFile", "action"}), 1, command, path);
  base.MarkCaseConflicts(rows, conn);
  VDict marked;
  for (const API::PDict& row : rows)
    if (!row.Get(Const::Var::CaseConflict.c_str()).empty()) marked.push_back(row);
  return marked;
}

VDict IntegCentralToNewMirror::MarkCentralStreamCaseConflicts() {
  // The client is listed only to mark case conflicts: without the check it
  // needs no update (the pull has just updated it, and nothing since
  // touched the workspace's root or options).
  if (!base.IsCheckingCaseConflicts()) return VDict();
  const std::string mirror = ToStreamPath();
  base.UpdateCentralClient(mirror, false);
  const std::string port = base.CentralPortOfStream(mirror);
  Conn::PSpecs central = base.CentralAsServiceUser(port);
  if (!central) return VDict();
  const std::string client = base.FetchCentralClientName(mirror);
  const std::string path = "//" + client + "/...";
  if (Log::IsDebug(3))
    Log::Debug() << "MarkCentralStreamCaseConflicts() : toStream=" << mirror << ", client=" << client
                 << ", path=" << path << std::endl;
  return MarkCentralCaseConflicts(port, "files", path, true);
}

VDict IntegCentralToNewMirror::MarkCentralNonStreamCaseConflicts() {
  const std::string source = args.files[0];
  const std::string mirror = ToStreamPath();
  if (Log::IsDebug(3))
    Log::Debug() << "MarkCentralNonStreamCaseConflicts() : fromPath = " << source << ", toStream=" << mirror
                 << std::endl;
  return MarkCentralCaseConflicts(base.LocalDepotAddress(direction.from.depot), "fstat -T depotFile",
                                  API::PathOps::DropFirstComponent(source));
}

void IntegCentralToNewMirror::ReportCaseConflicts(const VDict& conflicts, const VDict& results) {
  if (conflicts.empty()) return;
  const std::string prefix = direction.from.depot;
  const std::string mirror = ToStreamPath();
  const std::string domainBranch = base.DomainBranchName(mirror);
  const API::MapApiPtr first =
      domainBranch.empty() ? API::MapApiPtr() : API::CreateMapApiFromView(base.LocalSpec("branch", domainBranch));
  const std::string import = Base::ImportBranchName(mirror);
  const API::MapApiPtr second =
      base.LocalBranchExists(import) ? API::CreateMapApiFromView(base.LocalSpec("branch", import)) : API::MapApiPtr();
  std::map<std::string, API::PDict> byFile;
  for (const API::PDict& d : results) byFile[d.Get("depotFile")] = d;

  VDict copied, deleted, skipped;
  for (const API::PDict& conflict : conflicts) {
    const std::string local =
        API::PathOps::WithDepotPrefix(API::PathOps::MakeDepotPath(prefix, conflict.Get("depotFile")));
    std::string translated = first ? API::MapTranslate(first, local) : std::string();
    if (translated.empty() && second) translated = API::MapTranslate(second, local);
    if (translated.empty()) {
      if (Log::IsDebug(3))
        Log::Debug() << "IntegCentralToNewMirror::ReportCaseConflicts() : failed to map \"" << local << "\""
                     << std::endl;
    } else {
      const auto found = byFile.find(translated);
      if (found != byFile.end() && found->second && !API::Util::IsEmptyDict(found->second))
        API::PDict(conflict).SetVar("copied", "1");
    }
    if (!conflict.Get("copied").empty())
      copied.push_back(conflict);
    else if (IsDeleteAction(conflict.Get("action")))
      deleted.push_back(conflict);
    else
      skipped.push_back(conflict);
  }
  base.ReportDepotFiles(MsgBroker::CopiedCaseConflict, copied);
  base.ReportDepotFiles(MsgBroker::CopiedCaseDelete, deleted);
  base.ReportDepotFiles(MsgBroker::SkippedCaseConflict, skipped);
}

}  // namespace Cmd
