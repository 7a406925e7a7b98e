// API::PathOps: depot paths, stream roots and view lines built, taken apart
// and compared as plain text, without a server. Byte strings, exact and
// case-sensitive; every function returns a new text and keeps no state, so
// any thread may call them. Only ReplaceDepot and DropFirstComponent throw.

#ifndef QX_SANDBOX_PATHOPS_H
#define QX_SANDBOX_PATHOPS_H

#include <string>
#include <vector>

#include "sandbox/pdict.h"

namespace API {
namespace PathOps {

// The three components of a depot path; all empty for any other text.
struct DepotStream {
  std::string depot;
  std::string stream;
  std::string rest;
};

// Predicates.
bool IsDepotPath(const std::string& path);
// "//depot": no "/" after the prefix.
bool IsDepotRoot(const std::string& path);
// "//depot/stream" or "//depot/stream/", both names clean.
bool IsStreamPath(const std::string& path);
// 3 not a depot path, 2 at or under the stream root, 1 another depot path.
int Classify(const std::string& path, const std::string& streamRoot);
// The record's "depotFile" starts with the prefix.
bool DepotFileUnder(const std::string& prefix, const PDict& record);
bool IsExcludeLine(const std::string& viewLine);

// Taking paths apart.
std::vector<std::string> Split(const std::string& path);
DepotStream DepotStreamRest(const std::string& path);
std::string DepotOf(const std::string& path);
std::string StreamOf(const std::string& path);
// The stream name, empty when it is a wildcard.
std::string StreamNameOf(const std::string& path);
std::string StreamRelative(const std::string& path);
std::vector<std::string> StreamsOf(const std::vector<std::string>& paths);
std::vector<std::string> Prefixes(const std::string& path);
std::vector<std::string> ViewMapLineToLR(const std::string& viewLine);
std::string LineDepot(const std::string& viewLine);
// Sorted, without empty texts and duplicates.
std::vector<std::string> ViewDepots(const std::vector<std::string>& viewLines);

// Putting paths together.
std::string WithTrailingSlash(const std::string& path);
std::string WithoutTrailingSlash(const std::string& path);
std::string WithoutLeadingSlash(const std::string& path);
std::string TrimSlashes(const std::string& piece);
std::string WithDepotPrefix(const std::string& path);
std::string WithDots(const std::string& path);
std::string Wildcard(const std::string& path);
std::string DirWildcard(const std::string& path);
std::string DepotWildcard(std::string path);
std::string DepotWildcardOf(const std::string& path);
std::string JoinDepotPath(const std::string& first, const std::string& second);
// Whether it holds a wildcard: "*", "..." or a positional "%%N".
bool HasWildcard(const std::string& path);
std::string JoinPath(const std::string& first, const std::string& second);
std::string JoinAll(const std::vector<std::string>& pieces);
// Pieces after the first empty one are ignored.
std::string MakeDepotPath(const std::string& a, const std::string& b = std::string(),
                          const std::string& c = std::string(),
                          const std::string& d = std::string(),
                          const std::string& e = std::string());
// "//mirror/depot/main/x" gives "//depot/main"; "" with fewer than three
// components.
std::string InnerStreamPath(const std::string& path);
std::string ReplaceStreamRoot(const std::string& path, const std::string& newRoot);
// Both throw (Conn::AssertFailed) for a path without a second component.
std::string ReplaceDepot(const std::string& path, const std::string& depot);
std::string DropFirstComponent(const std::string& path);
std::string ViewLine(const std::string& left, const std::string& right);
std::string StripRevision(const std::string& path);
std::string StripMapType(const std::string& path);
inline std::string AsIs(const std::string& path) { return path; }

}  // namespace PathOps

namespace StrOps {
// text@suffix and text#suffix; the text alone for an empty suffix.
std::string WithAt(const std::string& text, const std::string& suffix);
std::string WithHash(const std::string& text, const std::string& suffix);
}  // namespace StrOps

}  // namespace API

#endif
