// Case conflicts: whether the sandbox must check the case of new file
// names, the marking of rows whose paths differ only in case from a name
// already there, the refusal, and setting such files aside.

#include <ostream>
#include <set>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/resultfilters.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"

namespace Cmd {

namespace {

const char* const kKnownFilter = "headRev > 0";
const char* const kOne = "1";

void Trace3(const std::string& text) {
  if (Log::IsDebug(3)) Log::Debug() << "Base::IsCheckingCaseConflicts() : " << text << std::endl;
}

// Operator[] adds an empty entry for a path not seen before, and the returned reference lets the
// caller fill it in place. Spellings that differ only in case fold to one key, so they share one
// entry.
API::PDict& EntryOf(CaseIndex& index, const std::string& path) {
  return index[API::StrOps::Fold(path)];
}

bool EntryConflicts(CaseIndex& index, const std::string& path) {
  return !EntryOf(index, path).Get(Const::Var::CaseConflict.c_str()).empty();
}

// The row is const, so the variable is set through a copy of its handle. Callers read the marks
// back from their own rows, so this relies on both handles sharing one dictionary.
void Mark(const API::PDict& row, const char* name, const std::string& value) {
  API::PDict(row).SetVar(name, value);
}

// Rows without a depotFile are dropped, so positions in the result need not match positions in the
// rows.
std::vector<std::string> DepotFiles(const VDict& rows) {
  std::vector<std::string> files;
  for (const API::PDict& d : rows) {
    const std::string f = d.Get("depotFile");
    if (!f.empty()) files.push_back(f);
  }
  return files;
}

std::string Lines(const std::vector<std::string>& lines) { return API::StrOps::Join("\n", lines); }

}  // namespace

// A counter value of "true" or "false" decides alone; anything else falls through to comparing
// both sides. The check is needed only where they differ: central sensitive with an insensitive
// sandbox gives true, both sensitive gives false.
bool Base::IsCheckingCaseConflicts() {
  const std::string force = GetCounter(Const::Counter::ForceCaseCheck);
  if (force == "false") {
    Trace3("forced false.");
    return false;
  }
  if (force == "true") {
    Trace3("forced true.");
    return true;
  }
  const bool sandbox = broker->IsSandboxCaseSensitive();
  const std::string c = GetCounter(Const::Counter::CentralCaseSensitive);
  bool central = true;
  if (c.empty() || c == "0")
    Trace3("central unknown, assuming true.");
  else
    central = c == Const::Word::CaseSensitive;
  const bool result = central != sandbox;
  Trace3(std::string("central: ") + (central ? "1" : "0") + ", sandbox: " + (sandbox ? "1" : "0") +
         " --> return " + (result ? "true" : "false"));
  return result;
}

// Walks the path's prefixes against the index and returns the last one that clashes, in this
// path's own spelling, or an empty string. With //d/Foo indexed, //d/foo/b clashes at //d/foo,
// records b as a new name and returns //d/foo.
std::string MarkCasePrefixes(const std::string& path, CaseIndex& index) {
  if (path.empty()) return std::string();
  std::string hit;
  bool after = false;
  for (const std::string& p : API::PathOps::Prefixes(path)) {
    API::PDict& e = EntryOf(index, p);
    // The first spelling seen becomes the reference for later ones. A new name below a clashing
    // directory stays unmarked on this walk; walking the same path again marks it.
    if (e.IsEmpty()) {
      e = API::PDict(API::PDict::NewDict);
      e.Set("depotFile", p);
      continue;
    }
    // An entry already marked clashes even with its own recorded spelling. The after flag carries
    // that down to deeper entries whose spelling matches exactly, which the comparison alone would
    // pass.
    if (e.Get("depotFile") != p || !e.Get(Const::Var::CaseConflict.c_str()).empty() || after) {
      e.SetVar(Const::Var::CaseConflict, p);
      hit = p;
      after = true;
    }
  }
  return hit;
}

// Returns the number of rows that clashed when first walked, not the number marked. New rows //d/A
// and //d/a give 1, though both end up marked, so use the result as zero or non-zero.
int Base::MarkCaseConflictsX(const std::vector<std::string>& dirs, const VDict& known,
                             const VDict& rows, bool conflictsAreError) {
  if (Log::IsDebug(5))
    Log::Debug() << "Base::MarkCaseConflictsX()\n conflictsAreError=" << (conflictsAreError ? 1 : 0)
                 << "\n vDir=\n" << Lines(dirs) << "\n vFstat=\n" << Lines(DepotFiles(known))
                 << "\n vDepotFile=\n" << Lines(DepotFiles(rows)) << std::endl;
  CaseIndex index;
  // Existing names go in before the rows, so that a differing row is the one that counts as the
  // clash.
  for (const std::string& dir : dirs) MarkCasePrefixes(dir, index);
  for (const std::string& file : DepotFiles(known)) MarkCasePrefixes(file, index);
  int count = 0;
  for (const API::PDict& row : rows) {
    const std::string path = row.Get("depotFile");
    if (path.empty()) continue;
    const std::string hit = MarkCasePrefixes(path, index);
    if (!hit.empty()) {
      Mark(row, Const::Var::CaseConflict.c_str(), kOne);
      // This holds the clashing prefix as the row spells it, which may be a directory, not the
      // earlier spelling.
      Mark(row, Const::Var::Duplicate.c_str(), hit);
      ++count;
    }
    if (EntryConflicts(index, path)) Mark(row, Const::Var::CaseConflict.c_str(), kOne);
  }
  // A name that a later row met: both of a pair end up marked.
  for (const API::PDict& row : rows) {
    const std::string path = row.Get("depotFile");
    if (path.empty()) continue;
    // The repeated walk matters for directories. After //d/Foo/x and //d/foo/y, only the directory
    // entry is marked; walking x again passes that mark down to its own entry, which the next test
    // reads. Rows marked here get no Duplicate value and are not counted.
    MarkCasePrefixes(path, index);
    if (EntryConflicts(index, path)) Mark(row, Const::Var::CaseConflict.c_str(), kOne);
  }
  return count;
}

// Collects every ancestor of the paths, sorted and without repeats. The last prefix is the path
// itself and is left out.
std::vector<std::string> Base::ParentDirs(const std::vector<std::string>& paths) {
  std::set<std::string> dirs;
  for (const std::string& path : paths) {
    const std::vector<std::string> prefixes = API::PathOps::Prefixes(path);
    if (prefixes.size() < 2) continue;
    dirs.insert(prefixes.begin(), prefixes.end() - 1);
  }
  return std::vector<std::string>(dirs.begin(), dirs.end());
}

std::vector<std::string> Base::SubDirs(const std::vector<std::string>& dirs,
                                       const Conn::PConnection& conn) {
  if (dirs.empty()) return {};
  std::vector<std::string> patterns;
  for (const std::string& dir : dirs) patterns.push_back(dir + "/*");
  // The -D option also lists directories that hold only deleted files, so their names still count
  // as taken.
  conn->Run(1, "dirs -D", patterns);
  return API::Util::ValuesOf(conn->AllTagged(), "dir");
}

namespace {

// Steps shared by the local and the central form: the rows' directories,
// their subdirectories and the files in them, on the connection.
struct Present {
  std::vector<std::string> dirs;
  VDict known;
};

// Because parents covers all ancestor levels, siblings are fetched at each level, files as well as
// directories. A new directory can therefore clash with an existing file higher up.
Present PresentOn(const std::vector<std::string>& files, const Conn::PConnection& conn) {
  Present present;
  const std::vector<std::string> parents = Base::ParentDirs(files);
  present.dirs = Base::SubDirs(parents, conn);
  if (parents.empty()) return present;
  std::vector<std::string> patterns;
  for (const std::string& parent : parents) patterns.push_back(API::PathOps::MakeDepotPath(parent, "*"));
  conn->Run(1, "fstat -T depotFile -F", std::string(kKnownFilter), patterns);
  present.known = conn->AllTagged();
  return present;
}

}  // namespace

int Base::MarkCaseConflicts(const VDict& rows) {
  if (!IsCheckingCaseConflicts()) return 0;
  const std::vector<std::string> files = DepotFiles(rows);
  if (files.empty()) return 0;
  if (Log::IsDebug(2))
    Log::Debug() << "Base::MarkCaseConflicts() " << API::Util::DescribeList(files) << std::flush;
  Present present = PresentOn(files, ServiceConn());
  // Files opened in the workspace count as present.
  Conn::PConnection user = UserConn();
  // A file opened for add has no head revision yet, so the fstat filter leaves it out; this brings
  // it in.
  user->Run(1, "opened");
  API::Util::Append(present.known, user->Dicts());
  return MarkCaseConflictsX(present.dirs, present.known, rows, true);
}

// Compares only with what the given connection lists; files opened in the workspace are not added.
int Base::MarkCaseConflicts(const VDict& rows, const Conn::PConnection& conn) {
  if (!IsCheckingCaseConflicts()) return 0;
  const std::vector<std::string> files = DepotFiles(rows);
  if (files.empty()) return 0;
  if (Log::IsDebug(2))
    Log::Debug() << "Base::MarkCaseConflicts() " << API::Util::DescribeList(files) << std::flush;
  const Present present = PresentOn(files, conn);
  return MarkCaseConflictsX(present.dirs, present.known, rows, false);
}

// All marked rows are reported before the throw, including those marked only as the earlier half
// of a pair.
void Base::ThrowIfCaseConflicts(const VDict& rows) {
  if (MarkCaseConflicts(rows) == 0) return;
  for (const API::PDict& row : rows)
    if (HasCaseConflict(row)) broker->Report(MsgBroker::SkippedCaseConflict, row.Get("depotFile"));
  Err::ThrowId(MsgBroker::CaseConflictsStop);
}

void Base::SetAsideFiles(const VDict& rows, bool report, const ErrorId& message,
                         const Conn::PConnection& conn, int change) {
  // Keeps revert from being run with an empty file list.
  if (rows.empty()) return;
  if (report) ReportDepotFiles(message, rows);
  // A populate has no pending change to take them out of.
  if (!UsePopulate()) conn->Run(1, "revert -c", change, API::Util::ValuesOf(rows, "depotFile"));
}

bool HasDuplicate(const API::PDict& row) { return !row.Get(Const::Var::Duplicate.c_str()).empty(); }

bool HasBadFileType(const API::PDict& row) { return !row.Get(Const::Var::BadFileType.c_str()).empty(); }

bool IsUnicodeFile(const API::PDict& row) {
  const std::string type = row.Get("type");
  // Modifiers are cut off, so "unicode+x" matches. Without a '+', find returns npos and substr
  // keeps the whole type; a missing type compares as empty and gives false.
  return type.substr(0, type.find('+')) == "unicode";
}

}  // namespace Cmd
