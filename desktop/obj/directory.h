// The folder object of a depot or local path. For now it carries only its
// path; its listing of subfolders and files comes with the folder reader.
// GUI thread only.

#ifndef QX_DESKTOP_OBJ_DIRECTORY_H
#define QX_DESKTOP_OBJ_DIRECTORY_H

#include <QString>
#include <QStringList>

#include "desktop/core/util/wildcard.h"
#include "desktop/obj/object.h"
#include "desktop/op/qxpath.h"

namespace Obj {

class Directory : public Object {
  Q_OBJECT
  Q_PROPERTY(QString path READ path)

 public:
  Directory(Stash* stash, const QString& path) : Object(DIRECTORY, stash), mPath(path) {}

  QString path() const { return mPath; }
  // The last element of the path; the path itself for a root.
  QString name() const override;
  QString hashKey() const override { return mPath; }
  bool isLocal() const;
  // The folder with the wildcard appended, for commands.
  Op::QXPath qxPath(Core::Wildcard::Type wildcard) const;
  // Whether *exists was answered: the folder exists with exactly its own
  // letter case.
  bool existsCaseSensitive(bool* exists) const;
  // Not read yet: no subfolders and no files.
  QStringList currentDirectories() const { return QStringList(); }
  QStringList currentFiles() const { return QStringList(); }

 private:
  const QString mPath;
};

}  // namespace Obj

#endif
