// The broker's own structure on the local server: mirror and development
// streams, import and local depots and mirror branches written with the
// broker's fixed field values, and the queries that recognise them again.

#include <ostream>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/clientlock.h"
#include "sandbox/conn/login.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/listutil.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/msgdm.h"

namespace Cmd {

namespace {

const int kQuoted = 1;
// "^" negates and "&" joins: a file passes when its head action is neither of the two deletes.
const char* const kLiveFilter = "^headAction=delete&^headAction=move/delete";
const char* const kStreamOptions = "allsubmit locked toparent fromparent";

// Three outcomes: given lines are written, an empty list becomes one blank entry, or, without
// blankEmpty, the field is not set at all.
void SetList(const API::PDict& spec, const char* name, const std::vector<std::string>& lines,
             bool blankEmpty) {
  // The form needs an entry in such a list, even one that holds nothing.
  static const std::vector<std::string> kBlank = {" "};
  if (!lines.empty()) API::Util::SetVarList(spec, name, lines);
  else if (blankEmpty) API::Util::SetVarList(spec, name, kBlank);
}

}  // namespace

// Builds the spec without writing it. Ignored can hold a line even when the list given is empty,
// as AddRootIgnore may add one.
API::PDict Base::MirrorStreamSpec(const std::string& stream, const std::vector<std::string>& paths,
                                  const std::vector<std::string>& ignored,
                                  const std::vector<std::string>& remapped, bool blankEmpty) {
  API::PDict spec(API::PDict::NewDict);
  spec.Set("Stream", stream)
      .Set("Owner", Const::ServiceUser, kQuoted)
      .Set("Name", API::PathOps::StreamNameOf(stream))
      .Set("Type", Const::StreamType::Mainline)
      .Set("Parent", Const::Stream::NoParent, kQuoted)
      .Set("Options", kStreamOptions)
      .Set("Description", Const::Desc::CentralConnection);
  SetList(spec, "Paths", paths, blankEmpty);
  SetList(spec, "Ignored", AddRootIgnore(ignored), blankEmpty);
  SetList(spec, "Remapped", remapped, blankEmpty);
  return spec;
}

void Base::CreateStreamMirror(const std::string& stream, const std::vector<std::string>& paths,
                              const std::vector<std::string>& ignored,
                              const std::vector<std::string>& remapped) {
  if (Log::IsDebug(2)) Log::Debug() << "Base::CreateStreamMirror() " << stream << std::endl;
  API::PDict spec = MirrorStreamSpec(stream, paths, ignored, remapped, false);
  // The spec names the service user as owner and is locked, so it is written over the service
  // connection.
  UseServiceConnFor(LocalStreams());
  ThrowOnFailures();
  LocalStreams()->WriteNamed(spec, "");
}

void Base::CreateShareStreamMirror(const std::string& stream) {
  CreateStreamMirror(stream, {Const::PathType::Share + " " + Const::Path::Wildcard}, {}, {});
}

// Owned by the connected user, unlike a mirror, and so written without the switch to the service
// connection. The one Paths line is quoted when the path holds a blank, which would otherwise
// split it into two words.
void Base::CreateDevelopmentStream(const std::string& stream, const std::string& parent,
                                   const std::string& path) {
  API::PDict spec(API::PDict::NewDict);
  spec.Set("Stream", stream)
      .Set("Owner", API::StrOps::FromStrBuf(UserConn()->Client().GetUser()), kQuoted)
      .Set("Name", API::PathOps::StreamNameOf(stream))
      .Set("Parent", parent, kQuoted)
      .Set("Type", Const::StreamType::Development)
      .Set("Description", Const::Desc::Created)
      .Set("Paths0", Const::PathType::Share + " " + API::StrOps::QuoteIfBlank(path));
  ThrowOnFailures();
  LocalStreams()->WriteNamed(spec, "");
}

void Base::CreateDepotImport(const std::string& depot) {
  if (Log::IsDebug(2)) Log::Debug() << "CreateDepotImport() " << depot << std::endl;
  API::PDict spec(API::PDict::NewDict);
  spec.Set("Depot", depot)
      .Set("Owner", Const::ServiceUser, kQuoted)
      .Set("Description", Const::Desc::ImportDepot)
      .Set("Type", Const::DepotType::Stream)
      .Set("Map", depot + "/" + Const::Path::Wildcard, kQuoted);
  ThrowOnFailures();
  LocalDepots()->WriteNamed(spec, "");
}

void Base::CreateLocalDepot(const std::string& depot) {
  API::PDict spec(API::PDict::NewDict);
  spec.Set("Depot", depot)
      .Set("Description", Const::Desc::Created)
      .Set("Type", Const::DepotType::Stream)
      .Set("Map", depot + "/" + Const::Path::Wildcard, kQuoted);
  ThrowOnFailures();
  LocalDepots()->WriteNamed(spec, "");
}

// The spec is built anew on each call, so the view given must be complete: a line left out of it
// is not carried over.
void Base::WriteMirrorBranch(const std::string& branch, const std::vector<std::string>& view) {
  API::PDict spec(API::PDict::NewDict);
  spec.Set("Branch", branch)
      .Set("Owner", Const::ServiceUser, kQuoted)
      .Set("Description", Const::Desc::MirrorMap)
      .Set("Options", Const::StreamOption::Locked);
  // The form needs a View line, even one that maps nothing.
  API::Util::SetVarList(spec, "View", view.empty() ? std::vector<std::string>{" "} : view);
  UseServiceConnFor(LocalBranches());
  ThrowOnFailures();
  LocalBranches()->WriteNamed(spec, "");
}

void Base::WriteMirrorBranchLine(const std::string& branch, const std::string& depotSide,
                                 const std::string& mirrorSide) {
  WriteMirrorBranch(branch, {API::PathOps::ViewLine(depotSide, mirrorSide)});
}

// An empty answer means there is nothing to ignore, and the lines go back as they came; otherwise
// a copy with one more line at its end is returned.
std::vector<std::string> Base::AddRootIgnore(const std::vector<std::string>& lines) {
  const std::string ignored = API::File::CalcQXROOTIgnored(broker->SandboxServerRoot(), ClientRoot());
  if (ignored.empty()) return lines;
  std::vector<std::string> out = lines;
  out.push_back(API::StrOps::QuoteIfBlank(ignored));
  return out;
}

std::string Base::MirrorStreamOfDomain(const std::string& domain) {
  // The domain is compared first, so a spec is read just for streams that match it. The first
  // match wins.
  for (const std::string& stream : LocalStreams()->IDList())
    if (DomainName(stream) == domain && IsServiceMainline(LocalStreamSpec(stream))) return stream;
  return std::string();
}

// Climbs parent by parent and appends each to ancestors, nearest first, without clearing it. With
// main over dev over feat, feat adds dev and main and returns main. A stream without a parent
// returns itself; an unknown one returns "" and adds nothing.
std::string Base::RootStreamOf(const std::string& stream, std::vector<std::string>& ancestors) {
  if (stream.empty() || !LocalStreamExists(stream)) return std::string();
  std::string current = stream;
  for (std::string parent = StreamParent(current); !parent.empty(); parent = StreamParent(current)) {
    ancestors.push_back(parent);
    current = parent;
  }
  return current;
}

// With liveOnly, a path whose files are all deleted at head gives false; without it deleted files
// count too, since "files" lists them.
bool Base::HasLiveFiles(const std::string& path, bool liveOnly) {
  if (!API::PathOps::IsStreamPath(API::PathOps::StreamOf(path))) return false;
  Conn::PConnection conn = ServiceConn();
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  if (liveOnly)
    conn->Run(1, "fstat -m1 -F", std::string(kLiveFilter), path);
  else
    conn->Run(1, "files -m1", path);
  const bool found = static_cast<bool>(conn->Tagged());
  // Under the guard a failed command gives no record, just as an empty path does. A message of
  // E_FAILED or worse is thrown here; without this it would read as "no files".
  if (!found && API::Util::FirstAtLeastSeverity(E_FAILED, conn->Dicts())) Err::RethrowDicts(conn->Dicts());
  return found;
}

bool Base::IsCentralToMirrorClean(const std::string& mirror) {
  // Without a branch there is nothing to copy down, which counts as clean.
  const std::string branch = DomainBranchName(mirror);
  if (branch.empty()) return true;
  // One central command instead of a preview of every file of the mirror.
  if (IsPulledMarkCurrent(mirror)) return true;
  Conn::PConnection conn = ServiceConn();
  bool clean = false;
  try {
    if (Log::IsDebug(3)) Log::Debug() << "IsCentralToMirrorClean() " << mirror << std::endl;
    // The preview reads the service client's view: no other process may
    // change it in between.
    ServiceClientLock lock(broker->SandboxRoot());
    SwitchClientToAllDepots(Const::ServiceClient);
    // -n opens nothing, and -m1 stops at the first file, as one is enough to know.
    conn->Run(1, "copy -nm1 -b", branch);
    // Clean rests on the server's up-to-date message and not on a lack of files, so some other
    // empty answer does not pass as clean.
    clean = static_cast<bool>(API::Util::FindByCode(MsgDm::ExUPTODATE, conn->Dicts()));
    if (!clean) {
      // Files central's protections hide look to the preview like central
      // deletions, which no merge down mends.
      VDict rows;
      // The first preview stopped at one file; this one goes through the whole branch, with two
      // fields kept per row to limit memory on a large mirror.
      conn->RunEach(Conn::KeepFields(rows, {"depotFile", "action"}), 1, "copy -n -b", branch);
      ThrowIfCentralHides(mirror, branch, rows);
    }
  } catch (const PError&) {
    // This type and the next two pass unchanged; an exception of another type is told as the
    // central server not being available.
    throw;
  } catch (const API::PDict&) {
    throw;
  } catch (const VDict&) {
    throw;
  } catch (...) {
    ThrowCentralNotAvailable(mirror, conn->Dicts());
  }
  return clean;
}

std::string Base::HumanUserName() {
  if (Log::IsDebug(2)) Log::Debug() << "Base::HumanUserName" << std::endl;
  return Conn::TheHumanUser(ServiceConn());
}

}  // namespace Cmd
