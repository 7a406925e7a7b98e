// A pending change, known by its name: "default" (the current user's in the
// current workspace), "default - <user>@<workspace>" (another user's or
// workspace's default), "new" (not on the server yet) or its number. Its
// fetch depends on that kind: the spec for a change the user may edit, the
// opened files for another default change, the description otherwise; and
// its shelf. It probes its opened files for unresolved ones, and folds
// local edits to its files and jobs into one update 50 ms after the last.
// GUI thread only; reading a large shelf lets pending events run.

#ifndef QX_DESKTOP_OBJ_PENDINGCHANGE_H
#define QX_DESKTOP_OBJ_PENDINGCHANGE_H

#include <QHash>
#include <QVector>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "desktop/obj/changelist.h"
#include "desktop/op/fstat.h"

class QTimer;

namespace Obj {

class File;
class ShelvedFile;

class PendingChange : public Changelist {
  Q_OBJECT
 public:
  enum FstatType { FstatOpenedFiles = 0, FstatUnresolved = 1, FstatShelvedFiles = 2 };

  static Ptr<PendingChange> Create(Stash* stash, const QString& name);
  static QString DefaultName() { return QStringLiteral("default"); }
  static QString TranslatedDefaultName();
  // Whether the text is more than blanks and the spec's placeholder.
  static bool IsValidDescription(const QString& text);

  // -2 for "default", -1 for another default change, 0 for "new".
  int changeNum() const override;
  bool exists() const override;
  QString description() const override;
  bool canEdit() const { return matchesCurrentUser() && matchesCurrentClient(); }
  bool matchesCurrentUser() const;
  bool matchesCurrentClient() const;
  bool isDescriptionValid() const { return IsValidDescription(description()); }

  bool hasUnresolvedFiles() const { return mUnresolvedFiles; }
  bool hasShelvedFiles() const { return mShelvedFiles; }
  int shelveFileCount() const { return mShelvedFileRevisions.size(); }
  bool showShevledFiles() const;
  bool isUpdateInFlight() const { return mUpdateInFlight; }
  bool filesNeedRefresh() const { return mFilesNeedRefresh; }

  void performUpdate(Stash* stash) override;
  void fstatPendingChange(Stash* stash, FstatType type);
  ObjectHash objectList(Stash* stash) override;
  QHash<QString, Ptr<File>> fileHash(Stash* stash);
  QHash<QString, Ptr<ShelvedFile>> shelveFileHash();
  QStringList shelvedFilesList() const;
  // Unescaped path -> revision of each shelved file.
  QHash<QString, int> shelvedFileRevisions() const { return mShelvedFileRevisions; }
  QStringList filePathList() const;

  void setFiles(const QStringList& files);
  // Files only; other objects are left out.
  void setFiles(const QVector<Ptr<Object>>& files);
  void setDescription(const QString& text);
  void setChangeType(ChangelistType type);
  void setChangeType(const QVariant& type) { setChangeType(static_cast<ChangelistType>(type.toInt())); }
  // Each job's name, with a tab and the status when there is one.
  void setJobs(const QVector<Ptr<Object>>& jobs, const QString& status);
  void clearFiles();

  void jobAdded(const QString& job);
  void jobRemoved(const QString& job);
  void fileAdded(File* file);
  void fileRemoved(File* file);
  void fileRemoved(const Ptr<File>& file) { fileRemoved(file.get()); }

  // For another default change whose rows are all read.
  void markValidOther();
  void markAsDeleted() { setExists(false); }
  void checkDefaultState(Stash* stash);

  void updateData(const Op::TagDict& row) override;

 signals:
  void shelvedFilesDone();
  void fstatPendingDone();

 protected slots:
  void processDone(const Op::Operation& operation) override;
  void updateMessage(const Op::Operation& operation, const Op::Message& message) override;
  void updateDone(const Op::Operation& operation) override;
  void openedTaggedData(const Op::Operation& operation, const Op::TagDict& row);
  void openedDone(const Op::Operation& operation);
  void shelveTaggedData(const Op::Operation& operation, const Op::TagDict& row);
  void shelveMessage(const Op::Operation& operation, const Op::Message& message);
  void shelveDone(const Op::Operation& operation);
  void timerUpdate();
  void fstatData(const Op::Operation& operation, const Op::Fstat& row);
  void fstatDone(const Op::Operation& operation);
  void fstatShelvedData(const Op::Operation& operation, const Op::Fstat& row);
  void fstatShelvedDone(const Op::Operation& operation);

 private:
  PendingChange(Stash* stash, const QString& name);
  void init();
  void runTimer();
  // Whether the workspace of the connection is the change's.
  bool isCurrentClient(Stash* stash) const;
  void announce();

  bool mUpdateInFlight = false;
  bool mFilesNeedRefresh = false;
  bool mUnresolvedFiles = false;
  bool mUnresolvedSeen = false;
  bool mShelvedFiles = false;
  bool mUnresolvedProbePending = false;
  QTimer* mSettleTimer = nullptr;
  QHash<QString, int> mShelvedFileRevisions;
};

}  // namespace Obj

#endif
