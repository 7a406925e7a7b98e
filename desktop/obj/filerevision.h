// One revision of a depot file ("//depot/a#3") with what the server says
// of it (from a filelog record, a revision fstat row or a change's
// description) and its integration records; and a file shelved in a
// pending change. GUI thread only.

#ifndef QX_DESKTOP_OBJ_FILEREVISION_H
#define QX_DESKTOP_OBJ_FILEREVISION_H

#include <QDateTime>
#include <QList>
#include <QString>

#include "desktop/obj/filespec.h"
#include "desktop/obj/object.h"
#include "desktop/op/enumstrings.h"
#include "desktop/op/fstat.h"
#include "desktop/op/qxpath.h"
#include "desktop/op/tagdict.h"

namespace Obj {

// One integration record of a revision.
class BranchRecord : public PtrUtil::Countable {
 public:
  BranchRecord(const QString& file, const QString& how, unsigned long startRevision, unsigned long endRevision,
               int index)
      : file(file), how(how), startRevision(startRevision), endRevision(endRevision), index(index) {}
  ~BranchRecord() override = default;

  // 0: the other file was the source, 1: this revision was, 2: neither.
  int direction() const;
  // The first word of the how text.
  QString action() const;

  const QString file;
  const QString how;
  const unsigned long startRevision;
  const unsigned long endRevision;
  const int index;
};

class FileRevision : public Object {
  Q_OBJECT
  Q_PROPERTY(uint revision READ revisionNumber)
  Q_PROPERTY(uint change READ changeNumber)
  Q_PROPERTY(QDateTime depotDate READ depotDate)
  Q_PROPERTY(QString user READ user)
  Q_PROPERTY(QString client READ client)
  Q_PROPERTY(QString action READ action)
  Q_PROPERTY(QString fileType READ fileType)
  Q_PROPERTY(QString fileSize READ fileSize)
  Q_PROPERTY(QString description READ description)
  Q_PROPERTY(QString shortDescription READ shortDescription)
  Q_PROPERTY(QString directoryPath READ directoryPath)
  Q_PROPERTY(qint64 size READ size)
  Q_CLASSINFO("revision_p", QT_TR_NOOP("Revision"))
  Q_CLASSINFO("change_p", QT_TR_NOOP("Changelist"))
  Q_CLASSINFO("depotDate_p", QT_TR_NOOP("Date Submitted"))
  Q_CLASSINFO("user_p", QT_TR_NOOP("Submitted By"))
  Q_CLASSINFO("client_p", QT_TR_NOOP("Workspace"))
  Q_CLASSINFO("action_p", QT_TR_NOOP("Action"))
  Q_CLASSINFO("fileType_p", QT_TR_NOOP("Filetype"))
  Q_CLASSINFO("fileSize_p", QT_TR_NOOP("Size"))
  Q_CLASSINFO("description_p", QT_TR_NOOP("Description"))
  Q_CLASSINFO("shortDescription_p", QT_TR_NOOP("Description"))
  Q_CLASSINFO("directoryPath_p", QT_TR_NOOP("In Folder"))
  Q_CLASSINFO("size_p", QT_TR_NOOP("Size (bytes)"))

 public:
  // "//depot/a.c#3"; without "#" the revision is 0.
  FileRevision(Stash* stash, const QString& revisionName);
  FileRevision(Stash* stash, const QString& depotPath, unsigned long revision);

  QString depotPath() const { return mDepotPath; }
  unsigned long revision() const { return mRevision; }
  unsigned long change() const { return mChange; }
  unsigned long date() const { return mDate; }
  Op::FileOpenAction revAction() const { return mAction; }
  qint64 size() const { return mSize; }
  QString digest() const { return mDigest; }
  QString user() const { return mUser; }
  bool userFetched() const { return mUserFetched; }
  QString client() const { return mClient; }
  QString description() const { return mDescription; }
  QString shortDescription() const { return mShortDescription; }
  QString branchInfo() const { return mBranchInfo; }
  QList<Ptr<BranchRecord>> branchRecords() const { return mBranchRecords; }
  QString revisionString() const;
  QString changeString() const;
  QString dateString() const;
  QDateTime depotDate() const;
  QString fileSize() const;
  QString action() const;
  bool isDeletedAtRevision() const;
  QString name() const override;
  QString nameRevision() const;
  QString hashKey() const override { return nameRevision(); }
  // The path it was made with.
  QString path() const { return nameRevision(); }
  // The depot path escaped for the server, with its revision.
  QString escapedPath() const;
  QString directoryPath() const;
  Op::QXPath qxPath(Op::LimitType type = Op::RevisionLimit) const;
  Ptr<File> file() const;
  // The file's type at the have revision while the revision's own is unset.
  Op::VostrellFiletype vostrellFiletype() const;
  QString fileType() const { return vostrellFiletype().toString(); }
  DepotType depotType() const;
  bool canViewChange() const;
  bool canSync(Stash* stash) const;
  QString dump() const;

  // One revision of a filelog record; index -1 reads the keys without a
  // suffix.
  void update(const Op::TagDict& record, int index);
  // Fills what is unknown; always takes the head action.
  void update(const Op::Fstat& row);
  void setBasicInfo(unsigned long change, QString time, QString& user, QString& client, QString& description,
                    QString& shortDescription);
  // Each only while unknown; the state stays.
  void setSizeAndDigest(unsigned long long size, const QString& digest);
  void parseBranchInfo(const Op::TagDict& record, int index);
  // Queues the revision for the next filelog.
  void performUpdate(Stash* stash) override;

 private:
  uint revisionNumber() const { return static_cast<uint>(mRevision); }
  uint changeNumber() const { return static_cast<uint>(mChange); }

  QString mDepotPath;
  unsigned long mRevision = 0;
  unsigned long mChange = 0;
  unsigned long mDate = 0;
  qint64 mSize = -1;
  QString mDigest;
  QString mUser;
  bool mUserFetched = false;
  QString mClient;
  QString mDescription;
  QString mShortDescription;
  Op::FileOpenAction mAction = Op::FileAction_None;
  QList<Ptr<BranchRecord>> mBranchRecords;
  QString mBranchInfo;
  Op::VostrellFiletype mFileType;
};

// One depot file shelved in one pending change, filled from the change's
// shelf rows and from fstat; it refreshes itself with one fstat.
class ShelvedFile : public FileSpec {
  Q_OBJECT
  Q_PROPERTY(QString depotPath READ pathSourceRev)
  Q_PROPERTY(uint revision READ revision)
  Q_PROPERTY(uint pendingChange READ pendingChange)
  Q_PROPERTY(QString pendingAction READ pendingAction)
  Q_PROPERTY(QString fileType READ fileType)
  Q_PROPERTY(QString fileSize READ fileSize)
  Q_PROPERTY(QString directoryPath READ directoryPath)
  Q_PROPERTY(qint64 size READ size)
  Q_PROPERTY(QString resolveStatus READ resolveStatus)
  Q_PROPERTY(QString localKind READ localKind)
  Q_CLASSINFO("depotPath_p", QT_TR_NOOP("File"))
  Q_CLASSINFO("revision_p", QT_TR_NOOP("Revision"))
  Q_CLASSINFO("pendingChange_p", QT_TR_NOOP("Pending Changelist"))
  Q_CLASSINFO("pendingAction_p", QT_TR_NOOP("Shelved Action"))
  Q_CLASSINFO("fileType_p", QT_TR_NOOP("Filetype"))
  Q_CLASSINFO("fileSize_p", QT_TR_NOOP("Size"))
  Q_CLASSINFO("directoryPath_p", QT_TR_NOOP("In Folder"))
  Q_CLASSINFO("size_p", QT_TR_NOOP("Size (bytes)"))
  Q_CLASSINFO("resolveStatus_p", QT_TR_NOOP("Resolve Status"))
  Q_CLASSINFO("localKind_p", QT_TR_NOOP("Kind"))

 public:
  // Only the per-server object makes them, one per path and change.
  ShelvedFile(Stash* stash, const QString& depotPath, const QString& change);

  QString name() const override;
  QString hashKey() const override { return mDepotPath + QLatin1Char('@') + pendingChangeString(); }
  void performUpdate(Stash* stash) override;
  QString path() const override { return mDepotPath; }
  QString depotPath(Stash* = nullptr) const override { return mDepotPath; }
  QString localPath(Stash* stash = nullptr) const override;
  QString clientPath(Stash* stash = nullptr) const override;
  bool isInLocal(Stash* stash = nullptr) const override;
  QString parentDirectoryPath() const override;
  // The path at the shelf: "@=" and the change.
  Op::QXPath qxPath() const override;
  bool isLocal() const override { return false; }
  bool isSymLink() const override { return mFileType.isSymLink(); }
  bool isHidden() const override { return false; }
  virtual QString movedPath() const { return mMovedPath; }
  virtual bool isInDepot() const { return true; }

  uint pendingChange() const { return mChange; }
  QString pendingChangeString() const { return QString::number(mChange); }
  uint revision() const { return mRevision; }
  QString revisionString() const { return QString::number(mRevision); }
  Op::FileOpenAction openAction() const { return mAction; }
  qint64 size() const { return mSize; }
  QString digest() const { return mDigest; }
  bool isOpenForDelete() const;
  bool needsResolve() const { return mNeedsResolve; }
  bool isResolved() const { return mResolved; }
  QString resolveStatus() const;
  QString fileSize() const;
  QString fileType() const { return mFileType.toString(); }
  Op::VostrellFiletype vostrellFiletype() const { return mFileType; }
  QString pendingAction() const;
  QString directoryPath() const;
  QString extension() const;
  QString localKind() const;
  // "//depot/a.c #3".
  QString pathSourceRev() const;
  QString pathSourceRevType() const;
  bool hasDepotHistory(Stash* stash) const;

  // Known type, size and digest are kept; the rest is replaced.
  void update(const Op::Fstat& row);
  // One file of a shelf row; index -1 reads the tags without a suffix.
  void update(const Op::TagDict& row, int index);

 private slots:
  void fstatData(const Op::Operation& operation, const Op::Fstat& row);

 private:
  // The stash's own file object of the path, validated when it is not.
  Ptr<File> depotFile(Stash* stash) const;

  const QString mDepotPath;
  QString mLocalPath;
  QString mMovedPath;
  Op::FileOpenAction mAction = Op::FileAction_None;
  quint32 mChange = 0;
  quint32 mRevision = 0;
  qint64 mSize = -1;
  Op::VostrellFiletype mFileType;
  QString mDigest;
  mutable QString mLocalKind;
  bool mResolved = false;
  bool mNeedsResolve = false;
};

}  // namespace Obj

#endif
