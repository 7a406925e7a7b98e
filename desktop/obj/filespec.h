// The file-side model objects of one path: the base of files and shelved
// files, and the file object of a depot or local path. For now they carry
// only their type, key and path; what the server and the disk say about a
// file lives in the file manager's state record under the same key.
// GUI thread only.

#ifndef QX_DESKTOP_OBJ_FILESPEC_H
#define QX_DESKTOP_OBJ_FILESPEC_H

#include <QString>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"

namespace Obj {

class FileSpec : public Object {
  Q_OBJECT
  Q_PROPERTY(QString path READ path)

 public:
  FileSpec(ObjectType type, Stash* stash) : Object(type, stash) {}

  virtual QString path() const = 0;
  QString name() const override;
  QString hashKey() const override { return path(); }
};

class File : public FileSpec {
  Q_OBJECT

 public:
  // A depot file when the key begins with "//", else a local file; its
  // path comes from the stash's file manager state under the key.
  static Ptr<File> Create(Stash* stash, const QString& key);

  QString key() const { return mKey; }
  bool isLocal() const { return !mIsDepot; }
  // The depot path for a depot file, the local path for a local one.
  QString path() const override { return mPath; }
  QString hashKey() const override { return mKey; }

 private:
  File(Stash* stash, const QString& key, const QString& path);

  const QString mKey;
  const QString mPath;
  const bool mIsDepot;
};

}  // namespace Obj

#endif
