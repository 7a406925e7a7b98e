#include "desktop/obj/directory.h"

#include "desktop/core/util/path.h"
#include "desktop/obj/objecttyperegistry.h"

namespace Obj {

QString Directory::name() const {
  const QString last =
      Core::Path::LastElement(mPath, Core::Path::Delimiter(Core::Path::IsDepotPath(mPath)));
  return last.isEmpty() ? mPath : last;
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
