#include "sandbox/pathops.h"

#include <algorithm>

#include "sandbox/const.h"
#include "sandbox/err.h"
#include "sandbox/strops.h"

namespace API {
namespace PathOps {

namespace {

const std::string& Prefix() { return Const::Path::DepotPrefix; }
const std::string& Sep() { return Const::Path::Separator; }
const std::string& Dots() { return Const::Path::Wildcard; }

const std::string& SlashDots() {
  static const std::string text = Sep() + Dots();
  return text;
}

using StrOps::EndsWith;
using StrOps::StartsWith;

// The position of the "/" that ends the first component, which the two
// component rewriters need.
size_t SecondComponentAt(const std::string& path, const char* op) {
  size_t at = path.size() > 2 ? path.find('/', 2) : std::string::npos;
  if (at == std::string::npos)
    Conn::AssertFailed((std::string(op) + " needs a second component: " + path).c_str(), __FILE__,
                       __LINE__);
  return at;
}

}  // namespace

bool IsDepotPath(const std::string& path) { return StartsWith(path, Prefix()); }

bool IsDepotRoot(const std::string& path) {
  return IsDepotPath(path) && path.size() > 2 && path.find('/', 2) == std::string::npos;
}

bool IsStreamPath(const std::string& path) {
  DepotStream p = DepotStreamRest(path);
  return !p.depot.empty() && !p.stream.empty() && StrOps::IsCleanName(p.depot) &&
         StrOps::IsCleanName(p.stream) && p.rest.empty();
}

int Classify(const std::string& path, const std::string& streamRoot) {
  if (!IsDepotPath(path)) return 3;
  std::string root = WithDepotPrefix(streamRoot);
  if (path == root) return 2;
  if (!EndsWith(root, Sep())) root += Sep();
  return StartsWith(path, root) ? 2 : 1;
}

bool DepotFileUnder(const std::string& prefix, const PDict& record) {
  return record && StartsWith(record.Get("depotFile"), prefix);
}

bool IsExcludeLine(const std::string& viewLine) {
  std::vector<std::string> words = StrOps::Words(viewLine);
  if (words.empty()) return false;
  return StartsWith(StrOps::Unquote(words[0]), "-");
}

std::vector<std::string> Split(const std::string& path) {
  if (!IsDepotPath(path)) return StrOps::Split(path, '/');
  std::vector<std::string> parts{Prefix()};
  for (std::string& part : StrOps::Split(path.substr(2), '/')) parts.push_back(std::move(part));
  return parts;
}

DepotStream DepotStreamRest(const std::string& path) {
  DepotStream p;
  if (!IsDepotPath(path)) return p;
  size_t first = path.find('/', 2);
  p.depot = path.substr(2, first == std::string::npos ? std::string::npos : first - 2);
  if (first == std::string::npos || first + 1 >= path.size()) return p;
  size_t second = path.find('/', first + 1);
  p.stream = path.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                 : second - first - 1);
  if (second != std::string::npos) p.rest = path.substr(second + 1);
  return p;
}

std::string DepotOf(const std::string& path) { return DepotStreamRest(path).depot; }

std::string StreamOf(const std::string& path) {
  DepotStream p = DepotStreamRest(path);
  if (p.depot.empty() || p.stream.empty()) return std::string();
  return JoinDepotPath(p.depot, p.stream);
}

std::string StreamNameOf(const std::string& path) {
  std::string name = DepotStreamRest(path).stream;
  return name == Dots() || name == "*" ? std::string() : name;
}

std::string StreamRelative(const std::string& path) {
  size_t at = path.find_first_not_of('/');
  for (int component = 0; component < 2; ++component) {
    if (at == std::string::npos) return std::string();
    at = path.find('/', at);
    if (at == std::string::npos) return std::string();
    ++at;
  }
  return path.substr(at);
}

std::vector<std::string> StreamsOf(const std::vector<std::string>& paths) {
  std::vector<std::string> streams;
  for (const std::string& path : paths) {
    std::string stream = StreamOf(path);
    if (IsStreamPath(stream) && std::find(streams.begin(), streams.end(), stream) == streams.end())
      streams.push_back(stream);
  }
  return streams;
}

std::vector<std::string> Prefixes(const std::string& path) {
  std::vector<std::string> prefixes;
  std::string sofar;
  for (const std::string& part : Split(path)) {
    if (part.empty()) continue;
    sofar = JoinPath(sofar, part);
    if (!sofar.empty() && sofar != Prefix()) prefixes.push_back(sofar);
  }
  return prefixes;
}

std::vector<std::string> ViewMapLineToLR(const std::string& viewLine) {
  std::vector<std::string> words = StrOps::Words(viewLine);
  for (std::string& word : words) word = StrOps::Unquote(word);
  return words;
}

std::string LineDepot(const std::string& viewLine) {
  std::vector<std::string> words = ViewMapLineToLR(viewLine);
  return words.empty() ? std::string() : DepotOf(words[0]);
}

std::vector<std::string> ViewDepots(const std::vector<std::string>& viewLines) {
  std::vector<std::string> depots;
  for (const std::string& line : viewLines) {
    std::string depot = LineDepot(line);
    if (!depot.empty()) depots.push_back(depot);
  }
  std::sort(depots.begin(), depots.end());
  depots.erase(std::unique(depots.begin(), depots.end()), depots.end());
  return depots;
}

std::string WithTrailingSlash(const std::string& path) {
  return path.empty() || EndsWith(path, Sep()) ? path : path + Sep();
}

std::string WithoutTrailingSlash(const std::string& path) {
  if (path == Prefix() || !EndsWith(path, Sep())) return path;
  return path.substr(0, path.size() - 1);
}

std::string WithoutLeadingSlash(const std::string& path) {
  return StartsWith(path, Sep()) && !StartsWith(path, Prefix()) ? path.substr(1) : path;
}

std::string TrimSlashes(const std::string& piece) {
  std::string text = piece;
  if (StartsWith(text, Sep())) text.erase(0, 1);
  if (StartsWith(text, Sep())) text.erase(0, 1);
  if (EndsWith(text, Sep())) text.pop_back();
  return text;
}

std::string WithDepotPrefix(const std::string& path) {
  return path.empty() || StartsWith(path, Prefix()) ? path : Prefix() + path;
}

std::string WithDots(const std::string& path) {
  return path.empty() || EndsWith(path, Dots()) ? path : path + Dots();
}

std::string Wildcard(const std::string& path) {
  if (path.empty() || EndsWith(path, SlashDots())) return path;
  return WithDots(WithTrailingSlash(path));
}

std::string DirWildcard(const std::string& path) {
  if (path.empty()) return path;
  if (EndsWith(path, Sep())) return path + Dots();
  if (IsDepotRoot(path)) return path + SlashDots();
  return path;
}

std::string DepotWildcard(std::string path) { return DepotWildcardOf(path); }

std::string DepotWildcardOf(const std::string& path) {
  if (path.empty()) return path;
  std::string text = WithDepotPrefix(path);
  if (EndsWith(text, SlashDots())) return text;
  if (EndsWith(text, Sep())) return text + Dots();
  return text + SlashDots();
}

std::string JoinDepotPath(const std::string& first, const std::string& second) {
  return Prefix() + first + Sep() + second;
}

std::string JoinPath(const std::string& first, const std::string& second) {
  std::string a = WithoutTrailingSlash(first);
  std::string b = WithoutLeadingSlash(second);
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a == Prefix()) return a + b;
  return a + Sep() + b;
}

std::string JoinAll(const std::vector<std::string>& pieces) {
  if (pieces.empty()) return std::string();
  std::string path = WithoutTrailingSlash(pieces[0]);
  if (pieces.size() == 1) return path;
  if (!EndsWith(path, Sep())) path += Sep();
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (i > 1) path += Sep();
    path += TrimSlashes(pieces[i]);
  }
  return path;
}

std::string MakeDepotPath(const std::string& a, const std::string& b, const std::string& c,
                          const std::string& d, const std::string& e) {
  std::vector<std::string> pieces;
  for (const std::string* piece : {&a, &b, &c, &d, &e}) {
    if (piece->empty()) break;
    pieces.push_back(*piece);
  }
  if (pieces.empty() || !StartsWith(pieces[0], Prefix())) pieces.insert(pieces.begin(), Prefix());
  return JoinAll(pieces);
}

std::string InnerStreamPath(const std::string& path) {
  std::vector<std::string> parts = Split(path);
  if (parts.size() < 4) return std::string();
  return JoinDepotPath(parts[2], parts[3]);
}

std::string ReplaceStreamRoot(const std::string& path, const std::string& newRoot) {
  return newRoot + path.substr(StreamOf(path).size());
}

std::string ReplaceDepot(const std::string& path, const std::string& depot) {
  return Prefix() + depot + path.substr(SecondComponentAt(path, "ReplaceDepot"));
}

std::string DropFirstComponent(const std::string& path) {
  return Sep() + path.substr(SecondComponentAt(path, "DropFirstComponent"));
}

std::string ViewLine(const std::string& left, const std::string& right) {
  return StrOps::QuoteIfBlank(left) + " " + StrOps::QuoteIfBlank(right);
}

std::string StripRevision(const std::string& path) {
  size_t at = path.rfind('@');
  if (at == std::string::npos) at = path.rfind('#');
  return at == std::string::npos ? path : path.substr(0, at);
}

bool HasWildcard(const std::string& path) {
  return path.find('*') != std::string::npos || path.find(Dots()) != std::string::npos ||
         path.find("%%") != std::string::npos;
}

std::string StripMapType(const std::string& path) {
  return !path.empty() && (path[0] == '-' || path[0] == '+') ? path.substr(1) : path;
}

}  // namespace PathOps

namespace StrOps {

std::string WithAt(const std::string& text, const std::string& suffix) {
  return suffix.empty() ? text : text + "@" + suffix;
}

std::string WithHash(const std::string& text, const std::string& suffix) {
  return suffix.empty() ? text : text + "#" + suffix;
}

}  // namespace StrOps
}  // namespace API
