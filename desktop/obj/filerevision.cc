#include "desktop/obj/filerevision.h"

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stash.h"

namespace Obj {

QString FileRevision::escapedPath() const {
  const int hash = mPath.lastIndexOf(QLatin1Char('#'));
  if (hash < 0) return Core::EscapedPath::UnescapedToQXEscaped(mPath);
  return Core::EscapedPath::UnescapedToQXEscaped(mPath.left(hash)) + mPath.mid(hash);
}

QString ShelvedFile::parentDirectoryPath() const { return File::DepotDirectoryPath(mPath); }

QString ShelvedFile::name() const { return Core::Path::LastElement(mPath, QLatin1Char('/')); }

namespace {

QStringList RevisionExclusions(Stash*) {
  return {QStringLiteral("size"), QStringLiteral("shortDescription")};
}

}  // namespace

namespace Registration {

void RegisterRevisionTypes(ObjectTypeRegistry* r) {
  r->registerObjectType(FILE_REVISION, &FileRevision::staticMetaObject, &RevisionExclusions, nullptr);
  r->registerObjectType(SHELVED_FILE, &ShelvedFile::staticMetaObject, nullptr, nullptr);
}

}  // namespace Registration
}  // namespace Obj
