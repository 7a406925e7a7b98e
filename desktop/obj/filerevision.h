// One revision of a depot file ("//depot/a#3"), and a file shelved in a
// pending change. For now they carry only their paths; what the server
// says about them comes with the revision reader and the shelved-file
// queries. GUI thread only.

#ifndef QX_DESKTOP_OBJ_FILEREVISION_H
#define QX_DESKTOP_OBJ_FILEREVISION_H

#include <QString>

#include "desktop/obj/filespec.h"
#include "desktop/obj/object.h"
#include "desktop/op/qxpath.h"

namespace Obj {

class FileRevision : public Object {
  Q_OBJECT
  Q_PROPERTY(QString path READ path)

 public:
  FileRevision(Stash* stash, const QString& revisionPath)
      : Object(FILE_REVISION, stash), mPath(revisionPath) {}

  // The revision path it was made with.
  QString path() const { return mPath; }
  QString nameRevision() const { return mPath; }
  QString name() const override { return mPath; }
  QString hashKey() const override { return mPath; }
  // The depot path escaped for the server, with its revision.
  QString escapedPath() const;
  // Names its own revision.
  Op::QXPath qxPath() const { return Op::QXPath::FromUnescapedPathWithLimit(mPath); }
  // Not known until the revision has been read.
  QString digest() const { return QString(); }

 private:
  const QString mPath;
};

class ShelvedFile : public FileSpec {
  Q_OBJECT

 public:
  ShelvedFile(Stash* stash, const QString& depotPath, const QString& change)
      : FileSpec(SHELVED_FILE, stash), mPath(depotPath), mChange(change) {}

  QString path() const override { return mPath; }
  QString pendingChangeString() const { return mChange; }
  // A shelved file is known by its depot path only.
  QString depotPath(Stash* = nullptr) const override { return mPath; }
  QString localPath(Stash* = nullptr) const override { return QString(); }
  QString clientPath(Stash* = nullptr) const override { return QString(); }
  bool isInLocal(Stash* = nullptr) const override { return false; }
  QString parentDirectoryPath() const override;
  Op::QXPath qxPath() const override { return Op::QXPath::FromUnescapedPath(mPath); }
  bool isLocal() const override { return false; }
  bool isSymLink() const override { return false; }
  bool isHidden() const override { return false; }
  QString name() const override;

 private:
  const QString mPath;
  const QString mChange;
};

}  // namespace Obj

#endif
