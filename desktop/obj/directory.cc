#include "desktop/obj/directory.h"

#include <QFileInfo>

#include "desktop/core/util/path.h"
#include "desktop/obj/objecttyperegistry.h"

namespace Obj {

QString Directory::name() const {
  const QString last =
      Core::Path::LastElement(mPath, Core::Path::Delimiter(Core::Path::IsDepotPath(mPath)));
  return last.isEmpty() ? mPath : last;
}

bool Directory::isLocal() const { return !Core::Path::IsDepotPath(mPath); }

Op::QXPath Directory::qxPath(Core::Wildcard::Type wildcard) const {
  QString p = mPath;
  if (wildcard != Core::Wildcard::NoWildcard) {
    const QChar d = Core::Path::Delimiter(!isLocal());
    p = Core::Path::ForceTrailingDelimiter(p, d) + Core::Wildcard::TypeToString(wildcard);
  }
  return Op::QXPath::FromUnescapedPath(p);
}

bool Directory::existsCaseSensitive(bool* exists) const {
  if (!exists || !isLocal()) return false;
  // The local file system keeps letter case apart: existence is exact.
  *exists = QFileInfo(mPath).isDir();
  return true;
}

namespace {

QStringList DirectoryExclusions(Stash*) { return {QStringLiteral("depotDigest")}; }

}  // namespace

namespace Registration {

void RegisterDirectoryType(ObjectTypeRegistry* r) {
  r->registerObjectType(DIRECTORY, &Directory::staticMetaObject, &DirectoryExclusions, nullptr);
}

}  // namespace Registration
}  // namespace Obj
