// Cmd::CSS::ToDo: the plan of one mirror of a central stream. From the
// central stream's spec (its generated View for a child, its Paths for a
// mainline) it works out the Paths, Ignored and Remapped entries of the
// mirror stream and the view lines of the mirror and import branches.
// Built on the caller's stack for one creation or update and dropped after
// it; borrows the command base, shares the central connection with it.
// One command, one thread.

#ifndef QX_SANDBOX_CMD_CENTRALPLAN_H
#define QX_SANDBOX_CMD_CENTRALPLAN_H

#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "sandbox/conn/specs.h"
#include "sandbox/pdict.h"
#include "sandbox/stringtable.h"
#include "sandbox/viewmap.h"

namespace Cmd {

class Base;

// The type of one stream Paths line. Import2 is written without a depot
// path, Import3 with one as a third word; both print as "import".
enum StreamPathType {
  StreamPathNone = 0,
  StreamPathShare = 1,
  StreamPathImport2 = 2,
  StreamPathImport3 = 3,
  StreamPathIsolate = 4,
  StreamPathExclude = 5,
};

class StreamPathTypeStringTable : public API::StringTableT<StreamPathType> {
 public:
  ~StreamPathTypeStringTable() override;
  void init() override;
  // The one table of the process.
  static StreamPathTypeStringTable& Instance();
};

namespace CSS {

// One entry of a mirror stream's Paths.
struct PathEntry {
  PathEntry() = default;
  // The paths pass through the positional-wildcard rule.
  PathEntry(StreamPathType type, const std::string& path, const std::string& depotPath = "");

  // Words of a Paths line; three or more make it an import with a depot
  // path, whatever its first word. Throws for fewer than two words.
  static PathEntry FromPathsLine(const std::string& line);
  // "src/%%1.c" gives "src/*"; a path without "%%1" stays as it is.
  static std::string WithoutPositional(const std::string& path);

  bool IsNone() const { return type == StreamPathNone; }
  std::string ToString() const;

  StreamPathType type = StreamPathNone;
  std::string typeWord;
  std::string path;
  std::string depotPath;  // Import3 only
};

// What one View line of the central stream gives the mirror.
struct ViewResult {
  std::string orig;
  std::string origL;  // a depot path; "-" in front on an exclusion line
  std::string origR;  // the stream-relative client path
  PathEntry pe;
  std::vector<API::MapApiLine> mirrorBranch;
  std::vector<API::MapApiLine> importBranch;
  std::string ignored;
};

std::ostream& operator<<(std::ostream& out, const ViewResult& r);

// What a central stream without a parent gives: its Paths complete the
// mirror by themselves.
struct MainlinePlan {
  std::vector<std::string> importLines;
  std::vector<std::string> paths;
  std::vector<std::string> mirrorLines;
  std::vector<std::string> ignored;
  std::vector<std::string> remapped;
};

class ToDo {
 public:
  explicit ToDo(Base& base);
  ToDo(const ToDo&) = delete;
  ToDo& operator=(const ToDo&) = delete;

  // central from the address of the remote depot remoteDepotName.
  void InitCentral();
  // Leaves centralStream null without central, for an empty name or a
  // stream the central server does not have.
  void InitCentralStream(const std::string& cssName);

  std::string StreamName() const;
  bool IsCentralStreamChild() const;
  // The root under which View paths count as the stream's own.
  std::string CssBase() const;

  std::string RemotePathOf(const std::string& path) const;
  std::string ImportPathOf(const std::string& path) const;
  std::string MirrorPathOf(const std::string& path) const;
  std::string IgnorePrefix(const std::string& path) const;
  // The remote form, then the import form.
  std::pair<std::string, std::string> SplitImportPath(const std::string& path) const;

  // Throws 265 when the reserved branch name is taken on the central
  // server.
  API::PDict CentralBranchView();

  // For a child stream: one result per View line, in View order; fills
  // the three maps.
  std::vector<ViewResult> CalcVViewResult();
  ViewResult ViewResultOf(const std::string& viewLine) const;
  ViewResult ViewToResultIgnore(ViewResult r) const;
  ViewResult ViewToResultExclude(ViewResult r) const;

  // Empty when none of the lines is a plain one.
  static std::vector<std::string> MirrorBranchLines(const std::vector<ViewResult>& results);
  static std::vector<std::string> ImportBranchLines(const std::vector<ViewResult>& results);
  static std::vector<std::string> PathsList(const std::vector<ViewResult>& results);
  static std::vector<std::string> IgnoredList(const std::vector<ViewResult>& results);

  // For a stream without a parent; throws 264 when it has no Paths.
  MainlinePlan MainlineLists() const;

  // Plans the three specs of a new mirror of the central stream cs, or of
  // the existing mirror m from its record; all stay null when the central
  // stream is not found.
  void CalcCreate(const std::string& r, const std::string& cs, const std::string& m);
  void CalcUpdate(const std::string& m);
  void CalcFromCentralStream();
  void CalcFromCentralStreamChild();
  void CalcFromCentralStreamMainline();
  // Writes the planned specs of a new mirror and records it; a plan
  // without a mirror stream writes nothing.
  void Create();
  // Writes the planned specs over an existing mirror, the mirror stream and
  // its branch only when they changed.
  void Update();

  API::PDict StreamMirrorSpec(const std::vector<std::string>& paths,
                              const std::vector<std::string>& ignored,
                              const std::vector<std::string>& remapped);
  API::PDict BranchMirrorSpec(const std::vector<std::string>& lines) const;
  // Null without lines.
  API::PDict BranchImportSpec(const std::vector<std::string>& lines) const;
  // The planned spec over the current one, keeping a Description the
  // current one has (the mirror branch's holds the sandbox record).
  static API::PDict MergeSpec(const API::PDict& current, const API::PDict& planned);
  // The planned fields written over the named spec of the list, when that
  // changes it.
  // Names what the planned mirror stream leaves out of the current one and
  // the sandbox's work there; true when files are open there, which keeps
  // the mirror's specs as they are.
  bool HoldsWorkUnderDroppedPaths();
  void WriteIfChanged(const Conn::PSpecListAccess& list, const std::string& name,
                      const API::PDict& planned);

  // Filled by the writer of the specs; null until planned.
  API::PDict branchImport;
  API::PDict streamMirror;
  API::PDict branchMirror;

  Base& base;
  std::string remoteDepotName;
  std::string mirrorStreamName;
  Conn::PSpecs central;
  API::PDict centralStream;
  API::MapApiPtr m_mapCentralStreamView;
  API::MapApiPtr m_mapCentralStreamViewNoIgnore;
  API::MapApiPtr m_mapCentralStreamBranchView;

 private:
  // Left to right through the branch view, "" when it does not map. Only
  // lines whose left side could match take part, found by the text of the
  // side before its first wildcard: a whole-view search per View line
  // would make the plan quadratic in the View's length.
  std::string BranchTranslate(const std::string& path) const;
  // The import depot and the import stream of the remote depot.
  void EnsureImportStream();
  // The write of the planned import branch, on a fresh service connection.
  void WriteImportBranch(const char* who);

  // Held, so a later map cannot come at the address of the one indexed.
  mutable API::MapApiPtr indexed;
  mutable std::vector<API::MapApiLine> branchLines;
  mutable std::unordered_map<std::string, std::vector<size_t>> branchByPrefix;
};

}  // namespace CSS
}  // namespace Cmd

#endif
