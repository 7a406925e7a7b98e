#include "desktop/core/primitives/qxserverpath.h"

#include "desktop/core/error/qxassert.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"

namespace primitive {

namespace {

// All the parts between "/", empty ones included.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type slash = text.find('/', start);
    if (slash == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

QXServerPath::QXServerPath(const char* text) : Path(text) {
  StripTrailingDirSlash(this->text);
  QX_ASSERT(CouldBe((const std::string)*this));
}

QXServerPath::QXServerPath(const QString& text) : Path(text) {
  StripTrailingDirSlash(this->text);
  QX_ASSERT(CouldBe((const std::string)*this));
}

bool QXServerPath::CouldBe(const std::string& text) {
  if (text.size() < 2 || text[0] != '/' || text[1] != '/') return false;
  if (IsRoot(text)) return true;
  if (text[2] == '/') return false;
  return text.back() != '/';
}

void QXServerPath::StripTrailingDirSlash(std::string& text) {
  if (!text.empty() && text.back() == '/' && text != "//" && text != "///") text.pop_back();
}

std::string QXServerPath::CommonPath(const std::vector<QXServerPath>& paths, bool wildcards) {
  std::vector<std::string> common;
  bool first = true;
  for (const QXServerPath& path : paths) {
    std::vector<std::string> parts = split(path.text);
    parts.pop_back();  // the file name
    if (first) {
      common = parts;
      first = false;
      continue;
    }
    if (common.size() > parts.size()) common.resize(parts.size());
    bool deeperMatch = false;
    for (std::size_t i = common.size(); i-- > 0;) {
      if (common[i] == parts[i]) {
        if (!common[i].empty()) deeperMatch = true;
      } else if (deeperMatch && wildcards) {
        common[i] = Core::Wildcard::Star().toStdString();
      } else {
        common.resize(i);
      }
    }
  }
  std::string result = Core::Path::DepotRootPath().toStdString();
  bool firstPart = true;
  for (const std::string& part : common) {
    if (part.empty()) continue;
    if (!firstPart) result += '/';
    result += part;
    firstPart = false;
  }
  return result;
}

}  // namespace primitive
