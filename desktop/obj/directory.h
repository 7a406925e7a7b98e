// The folder object of one depot or local path, which keeps the form it was
// made from and gives the others (depot, local, client, server-escaped)
// through the workspace's mapping. A local folder lists itself on Qt's
// global pool and reports, through the store's directoryUpdated, what each
// listing added and what disappeared since the previous one. On a file
// system that ignores letter case it can tell whether it exists with
// exactly its own case. Shared through the object cache and held by Ptr.
// GUI thread only; the listing's batches arrive queued.

#ifndef QX_DESKTOP_OBJ_DIRECTORY_H
#define QX_DESKTOP_OBJ_DIRECTORY_H

#include <QDir>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "desktop/core/util/wildcard.h"
#include "desktop/obj/filespec.h"
#include "desktop/op/qxpath.h"

class LocalDirectoryReader;

namespace Obj {

class Stream;

class Directory : public FileSpec {
  Q_OBJECT
  Q_PROPERTY(bool isRootDir READ isRootDir)
  Q_PROPERTY(QString path READ path)
  Q_PROPERTY(QString depotPath READ depotPathProperty)
  Q_PROPERTY(QString localPath READ localPathProperty)
  Q_PROPERTY(bool isLocal READ isLocal)
  Q_PROPERTY(bool isSymLink READ isSymLink)
  Q_PROPERTY(bool isHidden READ isHidden)
  Q_PROPERTY(bool isTopDepot READ isTopDepot)
  Q_CLASSINFO("isRootDir_p", QT_TR_NOOP("Is Root"))

 public:
  // What the last listing of a local folder found, and what of the one
  // before it has not been seen again.
  struct LocalDir {
    explicit LocalDir(const QString& path);

    void startUpdate();
    // The paths not seen by the previous listing, in list order.
    QStringList addDirectories(const QStringList& paths);
    QStringList addFiles(const QStringList& paths);
    void readLocalState();

    QDir folder;
    QSet<QString> directories;
    QSet<QString> files;
    QSet<QString> previousDirectories;
    QSet<QString> previousFiles;
    QString nativePath;
    bool isSymLink = false;
    bool isHidden = false;
  };

  // A depot folder when the path is a depot path, else a local one.
  Directory(Stash* stash, const QString& path);
  ~Directory() override;

  QString name() const override;
  void performUpdate(Stash* stash) override;

  QString path() const override;
  QString depotPath(Stash* stash = nullptr) const override;
  QString localPath(Stash* stash = nullptr) const override;
  QString clientPath(Stash* stash = nullptr) const override;
  bool isInLocal(Stash* stash = nullptr) const override;
  QString parentDirectoryPath() const override;
  Op::QXPath qxPath() const override;
  bool isLocal() const override { return mLocalDir != nullptr; }
  bool isSymLink() const override { return mLocalDir && mLocalDir->isSymLink; }
  bool isHidden() const override { return mLocalDir && mLocalDir->isHidden; }
  DepotType depotType(Stash* stash) const override;

  // Without a stash these use the folder's own; with none they are "".
  QString depotToLocalPath(Stash* stash) const;
  QString localToDepotPath(Stash* stash) const;
  QString depotToClientPath(Stash* stash) const;

  QString filePath(const QString& name) const;
  // The folder with the wildcard and the path's delimiter appended.
  Op::QXPath qxPath(Core::Wildcard::Type wildcard) const;
  // The server-escaped folder (client syntax for a local one) with a
  // trailing "/", cached on first use, followed by name.
  QString escapedPath(const QString& name) const;

  bool isRootDir() const;
  bool isTopDepot() const;
  // One level below the top of a stream depot.
  bool isStream(Stash* stash) const;
  QString streamName(Stash* stash) const;
  Ptr<Stream> stream(Stash* stash) const;
  bool hasSubItems() const;
  // Full paths of the last listing; empty for a depot folder.
  QStringList currentFiles() const;
  QStringList currentDirectories() const;
  // Whether *exists was answered: the folder exists with exactly its own
  // letter case. The reason of an unknown answer goes to the debug log.
  bool existsCaseSensitive(Stash* stash, bool* exists);
  void readLocalState();

 private slots:
  void localUpdate(const QStringList& directories, const QStringList& files);
  void localUpdateDone();

 private:
  QString depotPathProperty() const { return depotPath(); }
  QString localPathProperty() const { return localPath(); }
  // The stash given, else the folder's own.
  Stash* stashOr(Stash* stash) const { return stash ? stash : this->stash(); }
  QString mapped(Stash* stash, const QString& path) const;

  std::unique_ptr<LocalDir> mLocalDir;
  const QString mDepotPath;
  mutable QString mEscapedBase;
  mutable QString mParentPath;
  QPointer<LocalDirectoryReader> mReader;
};

}  // namespace Obj

#endif
