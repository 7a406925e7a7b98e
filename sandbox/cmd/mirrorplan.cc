// The central stream plan's second half: the three specs of a mirror
// planned from the central stream, and their writing on the local server,
// for a new mirror whole and for an existing one only where they changed.
// Also the command base's two operations that run a plan.

#include <algorithm>
#include <ostream>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/centralplan.h"
#include "sandbox/cmd/resultfilters.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"

namespace Cmd {

namespace {

const int kQuoted = 1;
// The form needs an entry in each list, even one that holds nothing.
const std::vector<std::string> kBlankList = {" "};

void Trace(int level, const std::string& text) {
  if (Log::IsDebug(level)) Log::Debug() << text << std::endl;
}

const std::vector<std::string>& OrBlank(const std::vector<std::string>& lines) {
  return lines.empty() ? kBlankList : lines;
}

// The variables with a value other than blanks, sorted. The form keeps a
// blank entry in a list that has none, which the server does not store:
// such an entry is no change.
std::vector<API::DictKeyValue> Substance(const API::PDict& spec) {
  std::vector<API::DictKeyValue> out;
  for (const API::DictKeyValue& kv : API::Util::KeyValues(spec))
    if (kv.value.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(kv);
  std::sort(out.begin(), out.end());
  return out;
}

bool SameSpec(const API::PDict& a, const API::PDict& b) { return Substance(a) == Substance(b); }

// A shared error that only says the central server cannot be reached.
bool IsCentralUnavailable(const PError& e) {
  return e && ErrorHasAnyCode(*e, CentralUnavailableCodes());
}

}  // namespace

namespace CSS {

void ToDo::CalcCreate(const std::string& r, const std::string& cs, const std::string& m) {
  Trace(2, "CSS::ToDo::CalcCreate r=" + r + " cs=" + cs + " m=" + m);
  mirrorStreamName = m;
  remoteDepotName = r;
  InitCentral();
  InitCentralStream(cs);
  CalcFromCentralStream();
}

void ToDo::CalcUpdate(const std::string& m) {
  Trace(2, "CSS::ToDo::CalcUpdate m=" + m);
  mirrorStreamName = m;
  if (!m.empty()) remoteDepotName = base.RemoteDepotOfMirror(m);
  InitCentral();
  InitCentralStream(base.FetchCentralStreamName(m));
  CalcFromCentralStream();
}

void ToDo::CalcFromCentralStream() {
  Trace(2, "CalcFromCentralStream remoteDepotName=" + remoteDepotName + " mirrorStreamName=" +
               mirrorStreamName + " centralStream.name=" + StreamName());
  if (!centralStream) return;
  if (IsCentralStreamChild())
    CalcFromCentralStreamChild();
  else
    CalcFromCentralStreamMainline();
}

void ToDo::CalcFromCentralStreamChild() {
  Trace(2, "CalcFromCentralStreamChild remoteDepotName=" + remoteDepotName + " mirrorStreamName=" +
               mirrorStreamName + " centralStream.name=" + StreamName());
  const std::vector<ViewResult> results = CalcVViewResult();
  branchImport = BranchImportSpec(ImportBranchLines(results));
  streamMirror = StreamMirrorSpec(PathsList(results), IgnoredList(results), {});
  branchMirror = BranchMirrorSpec(MirrorBranchLines(results));
}

void ToDo::CalcFromCentralStreamMainline() {
  Trace(2, "CalcFromCentralStreamMainline remoteDepotName=" + remoteDepotName +
               " mirrorStreamName=" + mirrorStreamName + " centralStream.name=" + StreamName());
  const MainlinePlan lists = MainlineLists();
  branchImport = BranchImportSpec(lists.importLines);
  streamMirror = StreamMirrorSpec(lists.paths, lists.ignored, lists.remapped);
  branchMirror = BranchMirrorSpec(lists.mirrorLines);
}

API::PDict ToDo::StreamMirrorSpec(const std::vector<std::string>& paths,
                                  const std::vector<std::string>& ignored,
                                  const std::vector<std::string>& remapped) {
  return base.MirrorStreamSpec(mirrorStreamName, paths, ignored, remapped, true);
}

API::PDict ToDo::BranchMirrorSpec(const std::vector<std::string>& lines) const {
  API::PDict spec(API::PDict::NewDict);
  spec.Set("Branch", Base::DomainName(mirrorStreamName))
      .Set("Owner", Const::ServiceUser, kQuoted)
      .Set("Description", Const::Desc::MirrorMap)
      .Set("Options", Const::StreamOption::Locked);
  API::Util::SetVarList(spec, "View", OrBlank(lines));
  return spec;
}

API::PDict ToDo::BranchImportSpec(const std::vector<std::string>& lines) const {
  if (lines.empty()) return API::PDict();
  API::PDict spec(API::PDict::NewDict);
  spec.Set("Branch", Base::ImportBranchName(mirrorStreamName))
      .Set("Owner", Const::ServiceUser, kQuoted)
      .Set("Description", Const::Desc::ImportMap)
      .Set("Options", Const::StreamOption::Locked);
  API::Util::SetVarList(spec, "View", lines);
  return spec;
}

API::PDict ToDo::MergeSpec(const API::PDict& current, const API::PDict& planned) {
  API::PDict copy(API::PDict::NewDict);
  API::Util::CopyVars(planned, copy);
  if (!current.Get("Description").empty()) copy->RemoveVar("Description");
  API::PDict merged(API::PDict::NewDict);
  API::Util::CopyVars(current, merged);
  // Lists such as Paths and View are replaced whole, not entry by entry.
  API::Util::OverwriteVars(copy, merged);
  return merged;
}

void ToDo::EnsureImportStream() {
  if (!base.LocalDepotExists(Const::Depot::Import)) base.CreateDepotImport(Const::Depot::Import);
  const std::string stream = ImportDepotPath(remoteDepotName);
  if (!base.LocalStreamExists(stream)) base.WriteLocalStreamSpec(stream);
}

void ToDo::WriteImportBranch(const char* who) {
  Trace(3, std::string("CSS::ToDo::") + who + "() branchImport=" + branchImport.Get("Branch"));
  EnsureImportStream();
  base.UseServiceConnFor(base.LocalBranches());
  base.LocalBranches()->WriteNamed(branchImport, "");
}

void ToDo::Create() {
  Trace(2, "CSS::ToDo::Create() mirr=" + mirrorStreamName);
  // Nothing was found to mirror: nothing is written.
  if (!streamMirror || !branchMirror) return;
  if (branchImport) WriteImportBranch("Create");
  const std::string depot = API::PathOps::DepotOf(mirrorStreamName);
  if (!base.LocalDepotExists(depot)) base.CreateLocalDepot(depot);

  Trace(3, "CSS::ToDo::Create() streamMirror=" + streamMirror.Get("Stream"));
  base.UseServiceConnFor(base.LocalStreams());
  base.ThrowOnFailures();
  base.LocalStreams()->WriteNamed(streamMirror, "");

  Trace(3, "CSS::ToDo::Create() branchMirror=" + branchMirror.Get("Branch"));
  // The record goes in with the branch: storing each value after it would
  // read and write the branch again for each.
  API::PDict record = API::PDict::FromExtraInfo(branchMirror.Get(Const::Field::Description.c_str()));
  record.SetVar(Const::Extra::RemoteDepot, remoteDepotName);
  record.SetVar(Const::Extra::CentralStream, StreamName());
  branchMirror.SetVar(Const::Field::Description, record.ToExtraInfo());
  base.UseServiceConnFor(base.LocalBranches());
  base.ThrowOnFailures();
  base.LocalBranches()->WriteNamed(branchMirror, "");

  base.CreateCentralClient(mirrorStreamName, true);
}

void ToDo::Update() {
  Trace(3, "CSS::ToDo::Update() mirror=" + mirrorStreamName);
  const std::string csn = base.FetchCentralStreamName(mirrorStreamName);
  if (!csn.empty() && !centralStream) {
    base.Broker()->Report(MsgBroker::CentralStreamMissing, csn);
    base.Broker()->Report(MsgBroker::MirrorSpecNotUpdated, mirrorStreamName);
    return;
  }
  if (branchImport) {
    WriteImportBranch("Update");
  } else {
    Trace(3, "CSS::ToDo::Update() branchImport=none");
    const std::string name = Base::ImportBranchName(mirrorStreamName);
    Conn::PSpecListAccess branches = base.LocalBranches();
    if (branches->Exists(name)) {
      // Unlocked first, then deleted.
      API::PDict spec(API::PDict::NewDict);
      API::Util::CopyVars(branches->One(name), spec);
      spec.SetVar("Options", " ");
      branches->Write(spec, "");
      branches->Delete(name, "");
    }
  }

  Trace(3, "CSS::ToDo::Update() streamMirror=" + streamMirror.Get("Stream"));
  if (streamMirror) WriteIfChanged(base.LocalStreams(), mirrorStreamName, streamMirror);
  Trace(3, "CSS::ToDo::Update() branchMirror=" + branchMirror.Get("Branch"));
  if (branchMirror) WriteIfChanged(base.LocalBranches(), branchMirror.Get("Branch"), branchMirror);
}

void ToDo::WriteIfChanged(const Conn::PSpecListAccess& list, const std::string& name,
                          const API::PDict& planned) {
  base.ThrowOnFailures();
  const API::PDict current = list->One(name);
  const API::PDict merged = MergeSpec(current, planned);
  if (SameSpec(merged, current)) return;
  // A fresh service connection costs more than the rest of a pull with
  // nothing new, so only a spec that changed opens one to be written.
  base.UseServiceConnFor(list);
  base.ThrowOnFailures();
  list->Write(merged, "");
}

}  // namespace CSS

void Base::CreateMirrorFromCentral(const std::string& remoteDepot, const std::string& centralStream,
                                   const std::string& mirrorStream) {
  CSS::ToDo plan(*this);
  try {
    plan.CalcCreate(remoteDepot, centralStream, mirrorStream);
    plan.Create();
  } catch (const PError& e) {
    if (!IsCentralUnavailable(e)) throw;
  }
}

void Base::UpdateMirrorFromCentral(const std::string& mirrorStream) {
  CSS::ToDo plan(*this);
  try {
    plan.CalcUpdate(mirrorStream);
    plan.Update();
  } catch (const PError& e) {
    if (!IsCentralUnavailable(e)) throw;
  }
}

}  // namespace Cmd
