#include "desktop/obj/filerevision.h"

#include "desktop/obj/objecttyperegistry.h"

namespace Obj {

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
