// The central stream plan's second half: the three specs of a mirror
// planned from the central stream, and their writing on the local server,
// for a new mirror whole and for an existing one only where they changed.
// Also the command base's two operations that run a plan.

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/centralplan.h"
#include "sandbox/cmd/resultfilters.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"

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

// The stream paths (as the Paths lines name them) that the planned mirror
// stream leaves out and the current one holds: an exclude line new to it,
// and the path of a line it no longer names at all.
std::vector<std::string> DroppedPaths(const API::PDict& current, const API::PDict& planned) {
  using Line = std::pair<std::string, std::string>;  // type, path
  const auto lines = [](const API::PDict& spec) {
    std::vector<Line> out;
    for (const std::string& text : API::PDict::ListValues(spec, "Paths")) {
      const std::vector<std::string> words = API::StrOps::Words(text);
      if (words.size() >= 2) out.emplace_back(words[0], API::StrOps::Unquote(words[1]));
    }
    return out;
  };
  const std::vector<Line> was = lines(current);
  const std::vector<Line> now = lines(planned);
  const auto names = [](const std::vector<Line>& list, const std::string& path) {
    return std::any_of(list.begin(), list.end(), [&](const Line& l) { return l.second == path; });
  };
  std::vector<std::string> dropped;
  for (const Line& l : now)
    if (l.first == "exclude" && std::find(was.begin(), was.end(), l) == was.end()) dropped.push_back(l.second);
  for (const Line& l : was)
    if (l.first != "exclude" && !names(now, l.second)) dropped.push_back(l.second);
  return dropped;
}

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
  if (streamMirror && HoldsWorkUnderDroppedPaths()) return;
  if (streamMirror) WriteIfChanged(base.LocalStreams(), mirrorStreamName, streamMirror);
  Trace(3, "CSS::ToDo::Update() branchMirror=" + branchMirror.Get("Branch"));
  if (branchMirror) WriteIfChanged(base.LocalBranches(), branchMirror.Get("Branch"), branchMirror);
}

bool ToDo::HoldsWorkUnderDroppedPaths() {
  const std::vector<std::string> dropped =
      DroppedPaths(base.LocalStreams()->One(mirrorStreamName), streamMirror);
  if (dropped.empty()) return false;
  // The streams that inherit the mirror's paths: its own tree.
  std::vector<std::string> tree;
  std::vector<std::string> ancestors;
  for (const API::PDict& spec : base.LocalStreams()->All("Scan all streams for the tree of a mirror.")) {
    const std::string stream = spec.Get("Stream");
    if (base.RootStreamOf(stream, ancestors) == mirrorStreamName) tree.push_back(stream);
  }
  std::vector<std::string> patterns;
  for (const std::string& stream : tree)
    for (const std::string& path : dropped) patterns.push_back(stream + "/" + path);
  std::vector<std::string> shown;
  for (const std::string& path : dropped) shown.push_back(mirrorStreamName + "/" + path);
  base.Broker()->Report(MsgBroker::CentralDropsPaths, StreamName(), API::StrOps::Join(", ", shown),
                        mirrorStreamName);

  Conn::PConnection conn = base.UserConn();
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  // Work of the sandbox there: files open in any of its clients (the
  // service client's are a pass cut short, the pass's to take back), and
  // files of a stream below the mirror that differ from it.
  bool open = false;
  conn->Run(1, "opened -a", patterns);
  for (const API::PDict& d : conn->AllTagged()) {
    if (d.Get("client") == Const::ServiceClient) continue;
    base.Broker()->Report(MsgBroker::DroppedOpened, d.Get("depotFile"), d.Get("client"));
    open = true;
  }
  for (const std::string& stream : tree) {
    if (stream == mirrorStreamName) continue;
    for (const std::string& path : dropped) {
      conn->Run(1, "diff2 -q", mirrorStreamName + "/" + path, stream + "/" + path);
      for (const API::PDict& d : conn->AllTagged())
        if (!d.Get("depotFile2").empty() && d.Get("status") != "identical")
          base.Broker()->Report(MsgBroker::DroppedDiffers, d.Get("depotFile2"), mirrorStreamName);
    }
  }
  // Her open files stay where she can submit or shelve them: the mirror,
  // and so the streams below it, keep those paths (and copy as before)
  // until nothing is open there.
  if (open) base.Broker()->Report(MsgBroker::CentralDropsHeld, mirrorStreamName, StreamName());
  return open;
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
