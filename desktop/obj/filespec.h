// The file-side model objects. FileSpec is the path vocabulary of a place
// in the file tree (depot, local, client and server-escaped paths; mapped,
// under the root, imported from another stream, managed) and turns a
// selection into server paths. File is one file of a connection with two
// faces, depot and local, that share the file manager's state record
// under their keys and read it afresh on every call, so both see each new
// answer at once. GUI thread only.

#ifndef QX_DESKTOP_OBJ_FILESPEC_H
#define QX_DESKTOP_OBJ_FILESPEC_H

#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/imageinfo.h"
#include "desktop/obj/object.h"
#include "desktop/op/filespeclimit.h"
#include "desktop/op/filetype.h"
#include "desktop/op/fstat.h"
#include "desktop/op/qxpath.h"

namespace Obj {

class FileSpec : public Object {
  Q_OBJECT

 public:
  FileSpec(ObjectType type, Stash* stash) : Object(type, stash) {}

  QString hashKey() const override { return path(); }
  virtual QString path() const = 0;
  virtual QString depotPath(Stash* stash = nullptr) const = 0;
  virtual QString localPath(Stash* stash = nullptr) const = 0;
  virtual QString clientPath(Stash* stash = nullptr) const = 0;
  virtual bool isInLocal(Stash* stash = nullptr) const = 0;
  virtual QString parentDirectoryPath() const = 0;
  virtual Op::QXPath qxPath() const = 0;
  virtual bool isLocal() const = 0;
  virtual bool isSymLink() const = 0;
  virtual bool isHidden() const = 0;
  // A depot object is mapped when it has a local path, a local one when
  // it has a depot path.
  virtual bool isMapped(Stash* stash) const;
  virtual DepotType depotType(Stash* stash) const;

  bool isDepot() const { return !isLocal(); }
  // In a stream depot.
  bool isManaged(Stash* stash) const { return depotType(stash) == DEPOT_TYPE_STREAM; }
  // An object known only by its depot path counts as under any root.
  bool underRootPath(Stash* stash) const;
  // In another stream than the workspace's (a virtual one's parent).
  bool isImported(Stash* stash, const QString& depotPath) const;
  bool isImported(Stash* stash) const;

  // One path per non-null entry: files with the limit, revisions naming
  // their own revision, folders with the wildcard; other types empty.
  static Op::QXPathList GenerateQXPathList(const QVector<Ptr<Object>>& objects, const Op::FileSpecLimit& limit,
                                           Core::Wildcard::Type wildcard);

 protected:
  // The kind a file of this extension is shown as where no local file
  // tells; one shared string per extension.
  static QString ExtensionKind(const QString& ext);
};

class File : public FileSpec {
  Q_OBJECT
  Q_PROPERTY(QString directoryPath READ directoryPath)
  Q_PROPERTY(QString localPath READ localPathProperty)
  Q_PROPERTY(QString depotPath READ depotPathProperty)
  Q_PROPERTY(QString haveHeadRevision READ haveHeadRevision)
  Q_PROPERTY(QString headRevision READ headRevisionString)
  Q_PROPERTY(QString revisionStatus READ revisionStatus)
  Q_PROPERTY(QDateTime localModificationDate READ localModificationDate)
  Q_PROPERTY(QString fileSize READ fileSize)
  Q_PROPERTY(QString localKind READ localKind)
  Q_PROPERTY(QString fileType READ fileType)
  Q_PROPERTY(QSize imgDimensions READ imgDimensions)
  Q_PROPERTY(int imgFormat READ imgFormat)
  Q_PROPERTY(QSize imgResolution READ imgResolution)
  Q_PROPERTY(int imgDepth READ imgDepth)
  Q_PROPERTY(QString pendingChange READ pendingChange)
  Q_PROPERTY(QString pendingAction READ pendingAction)
  Q_PROPERTY(QString resolveStatus READ resolveStatus)
  Q_PROPERTY(QString checkedOutBy READ checkedOutBy)
  Q_PROPERTY(QString lockedByUser READ lockedByUser)
  Q_PROPERTY(uint headChange READ headChange)
  Q_PROPERTY(QDateTime depotHeadDate READ depotHeadDate)
  Q_PROPERTY(QString actionAtHead READ actionAtHead)
  Q_PROPERTY(uint haveRevision READ haveRevision)
  Q_PROPERTY(uint headRevision READ headRevision)
  Q_PROPERTY(qint64 size READ size)
  Q_CLASSINFO("directoryPath_p", QT_TR_NOOP("In Folder"))
  Q_CLASSINFO("localPath_p", QT_TR_NOOP("Workspace Location"))
  Q_CLASSINFO("depotPath_p", QT_TR_NOOP("Depot Location"))
  Q_CLASSINFO("haveHeadRevision_p", QT_TR_NOOP("Revision"))
  Q_CLASSINFO("headRevision_p", QT_TR_NOOP("Head Revision"))
  Q_CLASSINFO("revisionStatus_p", QT_TR_NOOP("Revision Status"))
  Q_CLASSINFO("localModificationDate_p", QT_TR_NOOP("Date Modified"))
  Q_CLASSINFO("fileSize_p", QT_TR_NOOP("Size"))
  Q_CLASSINFO("localKind_p", QT_TR_NOOP("Kind"))
  Q_CLASSINFO("fileType_p", QT_TR_NOOP("Filetype"))
  Q_CLASSINFO("imgDimensions_p", QT_TR_NOOP("Dimensions"))
  Q_CLASSINFO("imgFormat_p", QT_TR_NOOP("Format"))
  Q_CLASSINFO("imgResolution_p", QT_TR_NOOP("Resolution"))
  Q_CLASSINFO("imgDepth_p", QT_TR_NOOP("Depth"))
  Q_CLASSINFO("pendingChange_p", QT_TR_NOOP("Pending Changelist"))
  Q_CLASSINFO("pendingAction_p", QT_TR_NOOP("Pending Action"))
  Q_CLASSINFO("resolveStatus_p", QT_TR_NOOP("Resolve Status"))
  Q_CLASSINFO("checkedOutBy_p", QT_TR_NOOP("Checked Out By"))
  Q_CLASSINFO("lockedByUser_p", QT_TR_NOOP("Locked By"))
  Q_CLASSINFO("headChange_p", QT_TR_NOOP("Latest Changelist"))
  Q_CLASSINFO("depotHeadDate_p", QT_TR_NOOP("Date Last Submitted"))
  Q_CLASSINFO("actionAtHead_p", QT_TR_NOOP("Latest Submit Action"))
  Q_CLASSINFO("haveRevision_p", QT_TR_NOOP("Have Revision"))
  Q_CLASSINFO("size_p", QT_TR_NOOP("Size"))

 public:
  struct OpenRecord {
    bool locked = false;
    QString user;
    QString client;
    QString change;
    QString action;
  };
  // 0 the other openers only; else also another user of this workspace.
  typedef int OtherPartial;

  // A depot file when the path begins with "//"; a local file is valid at
  // once.
  static Ptr<File> Create(Stash* stash, const QString& key);

  QString key() const { return mKey; }
  // The shared record, looked up afresh; null when the manager has none.
  FileState* state() const;
  bool isSameFile(const Ptr<File>& other) const { return other && state() && state() == other->state(); }
  Ptr<File> localFile() const;
  Ptr<File> depotFile() const;
  LocalState* localState() const;

  QString name() const override;
  bool validate(Stash* stash, int maxAgeMs = -1, bool force = false) override;
  bool exists() const override;
  void performUpdate(Stash* stash) override;

  QString path() const override;
  QString depotPath(Stash* stash = nullptr) const override;
  QString localPath(Stash* stash = nullptr) const override;
  QString clientPath(Stash* stash = nullptr) const override;
  bool isInLocal(Stash* stash = nullptr) const override;
  QString parentDirectoryPath() const override { return directoryPath(); }
  Op::QXPath qxPath() const override;
  bool isLocal() const override { return !mDepotFile; }
  bool isSymLink() const override;
  bool isHidden() const override;
  bool isMapped(Stash* stash) const override;
  virtual bool isInDepot() const;

  Op::FileDisposition disposition() const;
  quint32 actions() const;
  Op::FileOpenAction headAction() const;
  Op::FileOpenAction openAction() const;
  uint headChange() const;
  uint headTime() const;
  uint headRevision() const;
  uint haveRevision() const;
  QString headChangeString() const;
  QString headTimeString() const;
  QString headRevisionString() const;
  QString haveRevisionString() const;
  QDateTime depotHeadDate() const;
  QString pendingChange() const;
  QString actionOwner() const;
  QString movedPath() const;
  QString lockedBy() const;
  QString depotDigest() const;
  Op::VostrellFiletype vostrellHeadtype() const;
  Op::VostrellFiletype vostrellFiletype() const;
  QString headType() const { return vostrellHeadtype().toString(); }
  QString fileType() const { return vostrellFiletype().toString(); }
  bool isDeletedAtHead() const;
  bool isOpenForAdd() const;
  bool isOpenForAddOrBranch() const;
  bool isOpenForAddOrBranchOrImport() const;
  bool isOpenForDelete() const;
  bool needsSync() const;
  bool needsResolve() const;
  bool isResolved() const;
  bool isReresolvable() const;
  bool hasRunFstat() const;
  void setHasRunFstat();
  bool isOpenByUser() const;
  bool isOpenByOther() const;
  bool isLockedByUser() const;
  bool isLockedByOther() const;
  bool isLockedByAttribute() const;
  Op::FileOpenAction otherAction() const;
  qint64 size() const;
  QString fileSize() const { return FileSize(size()); }
  static QString FileSize(long long bytes);
  QDateTime localModificationDate() const;
  bool isTextFile(Stash* stash) const;
  ImageInfo imgInfo() const;
  bool isImage() const { return imgInfo().valid; }
  QSize imgDimensions() const { return imgInfo().size; }
  QSize imgResolution() const { return imgInfo().resolution; }
  int imgFormat() const { return static_cast<int>(imgInfo().format); }
  int imgDepth() const { return imgInfo().depth; }

  static QString ActionString(Op::FileOpenAction action);
  QString pendingAction() const { return ActionString(openAction()); }
  QString actionAtHead() const { return ActionString(headAction()); }
  static QString UnresolvedString();
  static QString ResolvedString();
  QString resolveStatus() const;
  QString revisionStatus() const;
  QString headRevisionDisplayString() const;
  QString haveHeadRevision() const;

  QString extension() const;
  QString directoryPath() const;
  static QString DepotDirectoryPath(const QString& path);
  static QString ClientDirectoryPath(const QString& path);
  static QString LocalDirectoryPath(const Ptr<File>& file);
  QString escapedPath() const;
  QString localKind() const;

  QVector<OpenRecord> openRecordList() const;
  QString checkedOutBy() const;
  QStringList openByList() const;
  std::vector<FileOtherOpen> otherOpenList(OtherPartial partial) const;
  QString lockedByUser() const;

  bool localDiffersFromDepot(Stash* stash) const;
  bool localDiffersFromInput(Stash* stash, const Op::VostrellFiletype& type, const QString& digest,
                             long long size) const;
  // Whether *exists was answered; false without a flag.
  bool existsCaseSensitive(Stash* stash, bool* exists) const;
  QString revisionDigest(unsigned long revision) const;
  static void DeleteLocalFile(const Ptr<File>& file);
  void setUnmappedState();
  // Keeps pending changes in step before the new record replaces the
  // current one.
  void checkPendingChangeStatus(const Ptr<FileState>& newState, Stash* stash) const;

 private:
  File(Stash* stash, const QString& key);
  QString localPathProperty() const { return localPath(); }
  QString depotPathProperty() const { return depotPath(); }

  const bool mDepotFile;
  const QString mKey;
  mutable QString directoryPathCache;
};

// 18 letters, one per bit of an action mask.
QString ActionMaskToString(unsigned long mask);
QTextStream& operator<<(QTextStream& out, const File& file);
QTextStream& operator<<(QTextStream& out, const FileOtherOpen& open);

}  // namespace Obj

#endif
