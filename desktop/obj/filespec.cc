#include "desktop/obj/filespec.h"

#include "desktop/core/util/path.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stash.h"

namespace Obj {

QString FileSpec::name() const {
  const QString p = path();
  const QString last = Core::Path::LastElement(p, Core::Path::Delimiter(Core::Path::IsDepotPath(p)));
  return last.isNull() ? p : last;
}

File::File(Stash* stash, const QString& key, const QString& path)
    : FileSpec(FILE, stash), mKey(key), mPath(path), mIsDepot(Core::Path::IsDepotPath(key)) {}

Ptr<File> File::Create(Stash* stash, const QString& key) {
  QString path = key;
  if (FileManager* fm = stash ? stash->fileManager() : nullptr) {
    if (const FileState* s = fm->fileStateFromKey(key)) {
      const QString known = Core::Path::IsDepotPath(key) ? s->depotPath : s->localPath;
      if (!known.isEmpty()) path = known;
    }
  }
  return Ptr<File>(new File(stash, key, path));
}

namespace {

QStringList FileExclusions(Stash*) {
  return {QStringLiteral("haveRevision"), QStringLiteral("headRevision"), QStringLiteral("size")};
}

}  // namespace

namespace Registration {

void RegisterFileTypes(ObjectTypeRegistry* r) {
  r->registerObjectType(FILE, &File::staticMetaObject, &FileExclusions, nullptr);
}

}  // namespace Registration
}  // namespace Obj
