#include "desktop/core/primitives/qxserverstring.h"

#include "desktop/core/error/qxassert.h"
#include "desktop/core/primitives/pathfactory.h"

namespace primitive {

QXServerString::QXServerString(const PathSPtr& path) : path_(path) { QX_ASSERT(path); }

QXServerString::QXServerString(const PathSPtr& path,
                               const std::vector<RevisionSpecifier>& specifiers)
    : path_(path), specifiers(specifiers) {
  QX_ASSERT(path);
  QX_ASSERT(specifiers.size() <= 4U);
}

QXServerString::QXServerString(const std::vector<RevisionSpecifier>& specifiers)
    : specifiers(specifiers) {
  QX_ASSERT(specifiers.size() <= 4U);
}

std::string QXServerString::revisionString() const {
  std::string joined;
  for (const RevisionSpecifier& s : specifiers) {
    if (!joined.empty()) joined += ',';
    joined += s.str();
  }
  return joined;
}

QXServerStringSPtr QXServerStringFactory::createServerString(const char* text,
                                                             std::string* error) {
  std::string rest(text);
  if (rest.empty())
    return QXServerStringSPtr(new QXServerString(std::vector<RevisionSpecifier>()));

  // Specifiers are cut off from the end, each at the last "#" or "@".
  std::vector<RevisionSpecifier> found;
  std::string::size_type at;
  while ((at = rest.find_last_of("#@")) != std::string::npos) {
    std::string candidate = rest.substr(at);
    rest.erase(at);
    if (!candidate.empty() && candidate.back() == ',') candidate.pop_back();
    if (RevisionSpecifier::CouldBe(candidate))
      found.insert(found.begin(), RevisionSpecifier(candidate.c_str()));
  }
  if (found.size() > QXServerString::kMaxSpecifiers) {
    if (error) {
      std::string dropped;
      for (std::size_t i = QXServerString::kMaxSpecifiers; i < found.size(); ++i)
        dropped += (dropped.empty() ? "" : ",") + found[i].str();
      *error = "Too many revision specifiers (at most 4); ignored: " + dropped;
    }
    found.resize(QXServerString::kMaxSpecifiers, RevisionSpecifier(""));
  }
  return QXServerStringSPtr(new QXServerString(PathFactory::createPath(rest.c_str()), found));
}

}  // namespace primitive
