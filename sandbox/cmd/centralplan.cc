/*
 * Turns a stream of the central server into the pieces a local mirror of it is built from: Paths
 * lines, the branch lines that feed the mirror stream, those that feed the import depot, and the
 * ignored endings. InitCentral has to run before InitCentralStream, which loads the spec that
 * everything after it reads. From there two routes lead on. CalcVViewResult works from the
 * stream's computed View, sorts each line into a ViewResult, and the static list functions flatten
 * those results; MainlineLists works from the Paths field alone and needs no maps.
 */
#include "sandbox/cmd/centralplan.h"

#include <algorithm>

#include "sandbox/cmd/base.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/strops.h"
#include "sandbox/textref.h"

namespace Cmd {

namespace {

// Never saved on the central server: "branch -oS" only prints the form it
// would make for the stream under this name.
const char* const kTempBranch = "__QXSANDBOX_BRANCH_TEMP__";
const char* const kPositional = "%%1";
const char* const kNoParent = "none";
const char* const kVirtual = "virtual";

// A text shorter than the prefix is simply no match: compare() clamps the length and does not
// throw. An empty prefix matches everything.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

void Trace(int level, const std::string& text) {
  if (Log::IsDebug(level)) Log::Debug() << text << std::endl;
}

// The text of a map side before its first wildcard: only a path that
// starts with it can match the side.
std::string LiteralPrefix(const std::string& side) {
  size_t end = side.size();
  for (const char* wild : {"*", "...", "%%"}) end = std::min(end, side.find(wild));
  return side.substr(0, end);
}

std::vector<std::string> UnquotedWords(const std::string& line) {
  return API::StrOps::AllUnquotedWords({line});
}

// The member pointer picks which lines of each result are gathered, so the mirror and the import
// branch follow one rule. The order of the results is kept, because in a mapping a later line
// overrides an earlier one.
std::vector<std::string> LineTexts(const std::vector<CSS::ViewResult>& results,
                                   std::vector<API::MapApiLine> CSS::ViewResult::*lines) {
  std::vector<std::string> texts;
  bool anyPlain = false;
  for (const CSS::ViewResult& r : results)
    for (const API::MapApiLine& line : r.*lines) {
      anyPlain = anyPlain || line.type == MapTypeInclude;
      texts.push_back(line.ToString());
    }
  // Exclusions alone would map nothing: no branch is needed.
  if (!anyPlain) texts.clear();
  return texts;
}

}  // namespace

StreamPathTypeStringTable::~StreamPathTypeStringTable() = default;

void StreamPathTypeStringTable::init() {
  // The later "import" wins: the word reads as the form without a depot
  // path, and both forms print as "import".
  Put(StreamPathShare, Const::PathType::Share);
  Put(StreamPathImport3, Const::PathType::Import);
  Put(StreamPathImport2, Const::PathType::Import);
  Put(StreamPathIsolate, Const::PathType::Isolate);
  Put(StreamPathExclude, Const::PathType::Exclude);
  SetDefaultValue(StreamPathNone);
}

StreamPathTypeStringTable& StreamPathTypeStringTable::Instance() {
  // Built at the first call, so a static object elsewhere may use the table whatever the order of
  // initialization.
  static StreamPathTypeStringTable table;
  return table;
}

namespace CSS {

PathEntry::PathEntry(StreamPathType type, const std::string& path, const std::string& depotPath)
    : type(type),
      typeWord(StreamPathTypeStringTable::Instance().ToString(type)),
      path(WithoutPositional(path)),
      depotPath(WithoutPositional(depotPath)) {}

std::string PathEntry::WithoutPositional(const std::string& path) {
  const size_t at = path.find(kPositional);
  return at == std::string::npos ? path : path.substr(0, at) + "*";
}

// Reads "type path [depot path]". Each word is unquoted only after the split, so a quoted path
// with blanks stays one word.
PathEntry PathEntry::FromPathsLine(const std::string& line) {
  const std::vector<std::string> words = API::StrOps::Words(line);
  // The central server writes none shorter; such a line maps nothing.
  if (words.size() < 2) Err::ThrowId(MsgBroker::BadClientView);
  PathEntry pe;
  pe.typeWord = API::StrOps::Unquote(words[0]);
  pe.type = static_cast<StreamPathType>(StreamPathTypeStringTable::Instance().FromString(pe.typeWord));
  pe.path = API::StrOps::Unquote(words[1]);
  if (words.size() >= 3) {
    // A depot path settles the type, whatever the table made of the word: "import" alone reads as
    // StreamPathImport2, with a third word it is StreamPathImport3. typeWord stays as it was
    // written, and so prints unchanged.
    pe.type = StreamPathImport3;
    // Quoted once more when printed, so its own quotes go.
    pe.depotPath = API::StrOps::Unquote(words[2]);
  }
  pe.path = WithoutPositional(pe.path);
  pe.depotPath = WithoutPositional(pe.depotPath);
  return pe;
}

std::string PathEntry::ToString() const {
  std::string text = typeWord + " " + API::StrOps::QuoteIfBlank(path);
  if (!depotPath.empty()) text += " " + API::StrOps::QuoteIfBlank(depotPath);
  return text;
}

std::ostream& operator<<(std::ostream& out, const ViewResult& r) {
  if (!r.orig.empty()) out << "orig=" << r.orig << "\n";
  if (!r.pe.IsNone()) out << " pe=" << r.pe.ToString() << "\n";
  if (!r.mirrorBranch.empty()) API::PrintMapApiLines(out << " mirrorBranch=\n", r.mirrorBranch);
  if (!r.importBranch.empty()) API::PrintMapApiLines(out << " importBranch=\n", r.importBranch);
  if (!r.ignored.empty()) out << " ignored=" << r.ignored << "\n";
  return out;
}

ToDo::ToDo(Base& base) : base(base) {}

// remoteDepotName must be set by now: the address of central comes from that depot's local spec.
void ToDo::InitCentral() {
  central = base.CentralAsServiceUser(base.LocalDepotAddress(remoteDepotName));
}

// centralStream is replaced only when the stream exists; on the early returns it stays as it was,
// so on a fresh object StreamName() is then empty.
void ToDo::InitCentralStream(const std::string& cssName) {
  Trace(2, "CSS::ToDo::InitCentralStream() cssName=" + cssName);
  if (!central || cssName.empty()) return;
  if (!central->Streams()->Exists(cssName)) {
    Trace(3, "central stream does not exist");
    return;
  }
  const Conn::PConnection& conn = central->Conn();
  // The -v asks for the generated view too; without it the View field that CalcVViewResult reads
  // would be absent.
  conn->Run(1, "stream -ov", cssName);
  centralStream = conn->Tagged();
}

std::string ToDo::StreamName() const { return centralStream.GetStr(Const::Field::Stream); }

// A stream without a parent carries the word "none" in the field, so both that and an empty value
// count as no parent.
bool ToDo::IsCentralStreamChild() const {
  const std::string parent = centralStream.GetStr(Const::Field::Parent);
  return !parent.empty() && parent != kNoParent;
}

// A virtual stream holds no files of its own, so its view names the paths of the stream it
// filters; those have to be recognized as the stream's own, not as imports.
std::string ToDo::CssBase() const {
  if (centralStream.GetStr(Const::Field::Type) != kVirtual) return StreamName();
  return API::Util::FirstOf(centralStream.GetStr(Const::Field::BaseParent),
                            centralStream.GetStr(Const::Field::Parent));
}

std::string ToDo::RemotePathOf(const std::string& path) const {
  // Drops the leading "//" and puts the rest under the remote depot: with a depot named rd,
  // "//depot/main/a" becomes "//rd/depot/main/a". The min() keeps substr() from throwing on a path
  // shorter than two characters.
  return API::PathOps::MakeDepotPath(remoteDepotName, path.substr(std::min<size_t>(2, path.size())));
}

std::string ToDo::ImportPathOf(const std::string& path) const {
  return API::PathOps::MakeDepotPath(Const::Depot::Import, remoteDepotName,
                                     path.substr(std::min<size_t>(2, path.size())));
}

std::string ToDo::MirrorPathOf(const std::string& path) const {
  return API::PathOps::ReplaceStreamRoot(path, mirrorStreamName);
}

// For a stream in "//depot" this is "-//depot/...", the start of the view lines that exclude an
// ending throughout the depot.
std::string ToDo::IgnorePrefix(const std::string& path) const {
  return "-//" + API::PathOps::DepotOf(path) + "/...";
}

// Gives the path as seen through the remote depot and its place in the import depot, in that
// order.
std::pair<std::string, std::string> ToDo::SplitImportPath(const std::string& path) const {
  std::vector<std::string> parts = API::PathOps::Split(path);
  if (parts.empty()) parts.push_back("//");
  parts.insert(parts.begin() + 1, remoteDepotName);
  const std::string remote = API::PathOps::JoinAll(parts);
  // The remote form is joined before this insert, which puts the import depot in front of the same
  // parts: "//depot/lib/..." gives "//rd/depot/lib/..." first, then that path one level down in
  // the import depot.
  parts.insert(parts.begin() + 1, Const::Depot::Import);
  return {remote, API::PathOps::JoinAll(parts)};
}

// Asks central how the stream maps to its parent. BranchTranslate looks paths up in this view to
// tell shared ones from isolated ones. Both central and centralStream must be loaded.
API::PDict ToDo::CentralBranchView() {
  // The name "branch -oS" is given, so the one an existing spec would
  // answer for.
  const std::string reserved = kTempBranch;
  if (central->Branches()->Exists(reserved)) Err::Throw(MsgBroker::TempBranchExists, reserved);
  const Conn::PConnection& conn = central->Conn();
  conn->Run(1, "branch -oS", StreamName(), reserved);
  return conn->Tagged();
}

std::vector<ViewResult> ToDo::CalcVViewResult() {
  Trace(2, "CSS::ToDo::CalcVViewResult()");
  const std::vector<std::string> view = API::PDict::ListValuesStr(centralStream, Const::Field::View);
  const std::string ignore = IgnorePrefix(CssBase());
  // The view without its ignore lines. ViewToResultExclude searches this one, so that an ignored
  // ending is not found again as an exclusion of a path.
  std::vector<std::string> noIgnore;
  for (const std::string& line : view) {
    const std::vector<std::string> words = UnquotedWords(line);
    if (!words.empty() && !StartsWith(words[0], ignore)) noIgnore.push_back(line);
  }
  // All three maps have to stand before the first ViewResultOf() below, which reads them through
  // its helpers.
  m_mapCentralStreamView = API::CreateMapApi(view);
  m_mapCentralStreamViewNoIgnore = API::CreateMapApi(noIgnore);
  m_mapCentralStreamBranchView = API::CreateMapApiFromView(CentralBranchView());

  std::vector<ViewResult> results;
  results.reserve(view.size());
  for (const std::string& line : view) results.push_back(ViewResultOf(line));

  if (Log::IsDebug(3)) {
    std::ostream& out = Log::Debug();
    out << "ToDo::CalcVViewResult() ---\n"
        << "m_mapCentralStreamView=\n" << m_mapCentralStreamView << "\n"
        << "m_mapCentralStreamViewNoIgnore=\n" << m_mapCentralStreamViewNoIgnore << "\n"
        << "m_mapCentralStreamBranchView=\n" << m_mapCentralStreamBranchView << "\n"
        << "result vvr.size()=" << results.size() << "\n";
    for (const ViewResult& r : results) out << r;
    out << std::flush;
  }
  return results;
}

// Sorts one view line into one of four cases: ignored ending, excluded path, path of the stream
// itself, or import. The last is whatever lies outside CssBase().
ViewResult ToDo::ViewResultOf(const std::string& viewLine) const {
  ViewResult r;
  if (viewLine.empty()) return r;
  r.orig = viewLine;
  const std::vector<std::string> words = UnquotedWords(viewLine);
  if (!words.empty()) r.origL = words[0];
  if (words.size() > 1) r.origR = words[1];
  const std::string base = CssBase();

  if (StartsWith(r.origL, "-"))
    return StartsWith(r.origL, IgnorePrefix(base)) ? ViewToResultIgnore(r) : ViewToResultExclude(r);

  // The slash keeps "//depot/main2/..." from passing for a path of "//depot/main".
  if (StartsWith(r.origL, base + "/")) {
    // A path the branch view maps to the parent is shared; one it leaves out belongs to this
    // stream alone and is isolated.
    const bool shared = !BranchTranslate(r.origL).empty();
    r.pe = PathEntry(shared ? StreamPathShare : StreamPathIsolate, r.origR);
    r.mirrorBranch.emplace_back(MapTypeInclude, RemotePathOf(r.origL),
                                API::PathOps::MakeDepotPath(mirrorStreamName, r.origR));
    return r;
  }

  const auto forms = SplitImportPath(r.origL);
  // The local Paths line points at the copy in the import depot, and the branch line below fills
  // that same place from the remote depot.
  r.pe = PathEntry(StreamPathImport3, r.origR, forms.second);
  r.importBranch.emplace_back(MapTypeInclude, forms.first, forms.second);
  return r;
}

// Translates through the few lines that could match instead of the whole view. An empty result
// means not mapped, which is also the answer when there is no branch view.
std::string ToDo::BranchTranslate(const std::string& path) const {
  if (!m_mapCentralStreamBranchView) return std::string();
  // The index belongs to one map object and is rebuilt when CalcVViewResult puts another in its
  // place.
  if (indexed.get() != m_mapCentralStreamBranchView.get()) {
    branchLines = API::MapApiLines(*m_mapCentralStreamBranchView);
    branchByPrefix.clear();
    for (size_t i = 0; i < branchLines.size(); ++i)
      branchByPrefix[LiteralPrefix(branchLines[i].left)].push_back(i);
    indexed = m_mapCentralStreamBranchView;
  }
  std::vector<size_t> candidates;
  // Tries each beginning of the path, from the empty one, which finds sides that start with a
  // wildcard, to the whole path, which finds sides without any. A line "//d/m/..." is filed under
  // "//d/m/" and so is met on the way through "//d/m/a.c".
  for (size_t n = 0; n <= path.size(); ++n) {
    auto it = branchByPrefix.find(path.substr(0, n));
    if (it != branchByPrefix.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
  }
  if (candidates.empty()) return std::string();
  // The later line of a mapping wins, so the view's order is kept.
  std::sort(candidates.begin(), candidates.end());
  API::MapApiPtr part(new MapApi);
  for (size_t i : candidates) {
    const API::MapApiLine& line = branchLines[i];
    // The type goes along, so an exclusion among the candidates still takes away what an earlier
    // line mapped.
    part->Insert(API::RefOf(line.left), API::RefOf(line.right), static_cast<MapType>(line.type));
  }
  return API::MapTranslate(part, path);
}

ViewResult ToDo::ViewToResultIgnore(ViewResult r) const {
  // No Paths entry comes of an ignore line: PathsList passes over it, and IgnoredList picks up the
  // ending instead.
  r.pe = PathEntry();
  // What follows the prefix is the ending: "-//depot/....o" less the 12 characters of
  // "-//depot/..." leaves ".o".
  const std::string rest = r.origL.substr(std::min(r.origL.size(), IgnorePrefix(CssBase()).size()));
  r.ignored = rest;
  const std::string remote = API::PathOps::DepotWildcard(remoteDepotName) + rest;
  r.mirrorBranch.emplace_back(MapTypeExclude, remote,
                              API::PathOps::DepotWildcard(mirrorStreamName) + rest);
  // The ending is excluded from the import branch as well as the mirror branch, since it applies
  // to files from either source.
  r.importBranch.emplace_back(MapTypeExclude, remote,
                              API::PathOps::DepotWildcard(Const::Depot::Import) + rest);
  return r;
}

// The view line names the path only as the stream shows it, so the map is asked which central
// paths lie behind origR. One Paths entry can therefore yield several exclusions, spread over both
// branches.
ViewResult ToDo::ViewToResultExclude(ViewResult r) const {
  r.pe = PathEntry(StreamPathExclude, r.origR);
  std::vector<API::MapApiLine> excluded;
  if (m_mapCentralStreamViewNoIgnore)
    excluded = API::MapApiLinesUnder(m_mapCentralStreamViewNoIgnore, r.origR);
  const std::string prefix = API::PathOps::WithTrailingSlash(StreamName());
  if (Log::IsDebug(3)) {
    std::ostream& out = Log::Debug();
    out << "ViewToResultExclude() orig.origR=" << r.origR << " cssPrefix=" << prefix
        << " vExcludeLine.sz=" << excluded.size() << "\n";
    API::PrintMapApiLines(out, excluded) << std::flush;
  }
  for (const API::MapApiLine& line : excluded) {
    // Lines that map something are passed over: they get their branch lines from their own view
    // lines.
    if (line.type != MapTypeExclude) continue;
    const std::string& c = line.left;
    // A central path under the stream is excluded from the mirror; one from elsewhere arrived by
    // an import and is excluded there.
    if (StartsWith(c, prefix))
      r.mirrorBranch.emplace_back(MapTypeExclude, RemotePathOf(c), MirrorPathOf(c));
    else
      r.importBranch.emplace_back(MapTypeExclude, RemotePathOf(c), ImportPathOf(c));
  }
  return r;
}

std::vector<std::string> ToDo::MirrorBranchLines(const std::vector<ViewResult>& results) {
  return LineTexts(results, &ViewResult::mirrorBranch);
}

std::vector<std::string> ToDo::ImportBranchLines(const std::vector<ViewResult>& results) {
  return LineTexts(results, &ViewResult::importBranch);
}

std::vector<std::string> ToDo::PathsList(const std::vector<ViewResult>& results) {
  std::vector<std::string> paths;
  for (const ViewResult& r : results)
    if (!r.pe.IsNone()) paths.push_back(r.pe.ToString());
  return paths;
}

std::vector<std::string> ToDo::IgnoredList(const std::vector<ViewResult>& results) {
  std::vector<std::string> ignored;
  for (const ViewResult& r : results)
    if (!r.ignored.empty()) ignored.push_back(r.ignored);
  return ignored;
}

// Plans from the Paths field as written, with no view or branch asked of central; only
// centralStream and the two names need to be set. A stream without Paths is refused, not planned
// as empty.
MainlinePlan ToDo::MainlineLists() const {
  const std::vector<std::string> lines = API::PDict::ListValuesStr(centralStream, Const::Field::Paths);
  if (lines.empty()) Err::Throw(MsgBroker::CentralStreamNoPaths, StreamName());
  MainlinePlan plan;
  for (const std::string& line : lines) {
    PathEntry pe = PathEntry::FromPathsLine(line);
    if (pe.type == StreamPathImport3) {
      const auto forms = SplitImportPath(pe.depotPath);
      plan.importLines.push_back(API::PathOps::ViewLine(forms.first, forms.second));
      // Must come before ToString() below, so that the local Paths line names the import depot and
      // not central's own path.
      pe.depotPath = forms.second;
    } else {
      const std::string v = API::PathOps::MakeDepotPath(remoteDepotName, StreamName(), pe.path);
      const std::string u = API::PathOps::MakeDepotPath(mirrorStreamName, pe.path);
      plan.mirrorLines.push_back(API::PathOps::ViewLine(v, u));
    }
    plan.paths.push_back(pe.ToString());
  }
  // Ignored and Remapped entries are taken over as they stand, since they are not rewritten for
  // the local depots.
  plan.ignored = API::PDict::ListValuesStr(centralStream, Const::Field::Ignored);
  plan.remapped = API::PDict::ListValuesStr(centralStream, Const::Field::Remapped);
  return plan;
}

}  // namespace CSS
}  // namespace Cmd
