// One server, as the object cache keys it: the depot files, depot folders,
// revisions and shelved files that every store of the server shares, the
// stream lists by stream depot, and the server's spec definitions. Its
// tables are swept one step per collection pass, in a five-step cycle.
// Also the server's spec lists (made on first request: workspaces, streams,
// users and depots are built in) and its protections table.
// GUI thread only.

#ifndef QX_DESKTOP_OBJ_SERVER_H
#define QX_DESKTOP_OBJ_SERVER_H

#include <QHash>
#include <QString>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"

namespace Op {
class FormDescList;
}

namespace Obj {

class Directory;
class File;
class FileRevision;
class FileSpec;
class DepotFormList;
class Form;
class FormList;
class Protect;
class ShelvedFile;

class Server : public Object {
  Q_OBJECT
 public:
  // Makes the stream list of one stream depot for a store; null restores
  // the built-in filtered stream list.
  typedef Ptr<Object> (*StreamListMaker)(Stash* stash, const QString& depot);
  static void SetStreamListMaker(StreamListMaker maker);

  // Only the object cache makes servers.
  Server(Stash* stash, const QString& key);
  ~Server() override;

  // Makes the main list of one spec type for the server; a maker set for
  // a type stands in for the built-in list, null restores it.
  typedef Ptr<FormList> (*FormListMaker)(Stash* stash);
  static void SetFormListMaker(ObjectType type, FormListMaker maker);

  QString name() const override { return mName; }
  Op::FormDescList* formDescList() const { return mFormDescList; }

  // Made on first request and kept; null for a type without a list.
  Ptr<FormList> formList(ObjectType type);
  Ptr<DepotFormList> depotList();
  Ptr<Protect> protectionsForm();

  // Keys are paths, folded unless the creating store's server kept case
  // apart; objects keep the case they were made with.
  QString keyOf(const QString& path) const { return mCaseSensitive ? path : path.toLower(); }

  Ptr<File> findFile(const QString& path) const;
  Ptr<File> createFile(const QString& path);
  Ptr<Directory> findDirectory(const QString& path) const;
  Ptr<Directory> createDirectory(const QString& path);
  Ptr<FileRevision> findFileRevision(const QString& revisionPath) const;
  Ptr<FileRevision> createFileRevision(const QString& revisionPath);
  // Null for a path that is no depot path.
  Ptr<ShelvedFile> findShelveFile(const QString& depotPath, const QString& change) const;
  Ptr<ShelvedFile> createShelveFile(const QString& depotPath, const QString& change);

  // The stream list of the depot form's depot, refreshed unless it is
  // refreshing or became valid less than 2 s ago; fetched without a limit,
  // and the store's fetch mode is left as it was.
  Ptr<Object> refreshStreamDepot(const Ptr<Form>& depot);

  int fileCount() const { return mFiles.size(); }
  int directoryCount() const { return mDirectories.size(); }
  int revisionCount() const { return mRevisions.size(); }
  int shelvedFileCount() const { return mShelvedFiles.size(); }
  int gcPhase() const { return mGcPhase; }

  // One step of the cycle: revisions, depot folders, shelved files, spec
  // lists, depot files, and around again.
  void collectGarbage();
  // Each examines at most a batch of entries from where it last stopped
  // and returns how many it examined.
  int checkRevisions(qint64 now);
  int checkShelvedFiles(qint64 now);
  int checkDepotFiles(qint64 now);
  int checkSpecLists(qint64 now);
  // A folder goes when it may be cleared and its parent is absent or not
  // refreshing; the walk resumes at *resumeKey.
  static int CheckDirectories(QHash<QString, Ptr<Directory>>& table, QString* resumeKey);

 private:
  QHash<int, Ptr<FormList>> mFormLists;
  Ptr<Protect> mProtect;
  QHash<QString, Ptr<Object>> mStreamFilterLists;
  QHash<QString, Ptr<FileSpec>> mFiles;
  QHash<QString, Ptr<Directory>> mDirectories;
  Ptr<Directory> mDepotRoot;
  QString mDirectoryResumeKey;
  QHash<QString, Ptr<FileRevision>> mRevisions;
  QString mRevisionResumeKey;
  QHash<QString, Ptr<FileSpec>> mShelvedFiles;
  QString mShelvedResumeKey;
  QString mFileResumeKey;
  int mGcPhase = 1;
  Op::FormDescList* mFormDescList;
  const QString mName;
  const bool mCaseSensitive;
};

}  // namespace Obj

#endif
