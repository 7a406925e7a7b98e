// The file manager of one store: the shared state record of each file the
// store has seen, kept under the file's key, and the queues of file
// queries. Paths and revisions are queued here and leave on a 100 ms work
// timer, each queue as one command; a run stops after about 100 ms. It
// caches folder mappings, dirties the file objects that other commands
// touched (the file sniffer's batches, relayed as its own signals first),
// resets what depends on the workspace when its view or root changes, and
// forgets records whose file objects are gone. GUI thread only.

#ifndef QX_DESKTOP_OBJ_FILEMANAGER_H
#define QX_DESKTOP_OBJ_FILEMANAGER_H

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filestate.h"
#include "desktop/op/filesystem.h"
#include "desktop/op/filetype.h"
#include "desktop/op/fstat.h"
#include "desktop/op/message.h"
#include "desktop/op/tagdict.h"
#include "desktop/op/qxpath.h"

class QElapsedTimer;
class QTimer;

namespace Op {
class ClientChangeEvent;
class Operation;
}  // namespace Op

namespace Obj {

class File;
class FileSnifferContextAdapter;
class FileSpec;
class Stash;

// The revisions one filelog fetches.
typedef QList<Ptr<FileRevision>> RevSet;

enum DirsRestrictType { DirsRestrict_None = 0, DirsRestrict_Client = 1, DirsRestrict_Stream = 2 };

class FileManager : public QObject {
  Q_OBJECT
 public:
  explicit FileManager(Stash* stash);
  ~FileManager() override;

  Stash* stash() const { return mStash; }

  // The key of a path: depot paths folded on a case-insensitive server,
  // local ones only when local files are case-insensitive too.
  QString keyOf(const QString& path) const;
  // Null for an empty path; otherwise the record of the path's key, made
  // and kept when there is none.
  Ptr<FileState> fileState(const QString& path);
  // The kept record, or null; the table keeps its reference.
  FileState* fileStateFromKey(const QString& key) const;
  // The record of the key, made from the path and kept when there is none.
  Ptr<FileState> fileStateFromKey(const QString& path, const QString& key);
  // Puts the record under the key, in place of any other.
  void setState(const QString& key, const Ptr<FileState>& state) { states.insert(key, state); }
  // Gives the file the record: copied into the record it has (so every
  // face sharing that one sees it) when overwriting, else put in its place.
  void setState(const Ptr<File>& file, const Ptr<FileState>& state, bool overwrite);
  void copyStateToFile(const Ptr<FileState>& state, Ptr<File>& depotFile, Ptr<File>& localFile, bool& hasDepot,
                       bool& hasLocal);
  // The path a refusal names, with the disposition it means; empty for
  // any other message.
  QString decodeServerError(const Op::Message& message, Op::FileDisposition& disposition) const;
  // A new record for the path, not kept.
  Ptr<FileState> createFileState(const QString& path) const;
  int count() const { return states.size(); }

  // Paths without a limit and paths with one are queued apart; equal
  // paths collapse.
  void scheduleForFstat(const Op::QXPath& path);
  // Duplicates are kept.
  void scheduleRevisionUpdate(const Ptr<FileRevision>& revision);
  int queuedPathCount() const { return fstatPaths.size() + revisionPaths.size(); }
  int queuedRevisionCount() const { return revisionUpdates.size(); }
  // Schedules every batch of ready work; whether anything was scheduled.
  bool doAllWork();

  // A new fstat without arguments whose answers reach this manager.
  Op::Operation* createFstatOperation(bool isDepotPath);
  Op::Operation* createRevisionFstatOperation();
  // Not wired to the manager.
  Op::Operation* createDirsOperation(DirsRestrictType restrict, bool includeDeleted,
                                     const QString& name = QString());
  // The other side of a folder in the workspace view; cached, the empty
  // answer too, until the next configuration change.
  QStringList mapDirectoryPath(const QString& path);
  QString clientToLocalPath(const QString& clientPath) const;
  // Whether the object is the one the store keeps for its path.
  bool isCanonical(const FileSpec* spec) const;

  // Forgets what depends on the workspace: a local record keeps only its
  // path, and the disposition and actions of a file not in the depot;
  // queued work is dropped and queued revisions marked not valid.
  void configurationChanging(bool portChanged);
  // What the store said at its last configuration change.
  bool lastPortChanged() const { return portChangedFlag; }
  // Drops the records whose file objects are gone, in bounded steps that
  // go on where the last one stopped.
  void collectGarbage();
  FileSnifferContextAdapter* snifferAdapter() const { return adapter; }
  struct LocalDigest {
    QString path;
    QDateTime modified;
    Op::VostrellFiletype::Type type = Op::VostrellFiletype::None;
    QString digest;
  };
  // The digest of a local file for its base type; empty while it is being
  // computed off this thread, which the first request for the file's
  // present state starts. The file objects of the path are marked valid
  // when it is known.
  QString localDigest(const QString& path, Op::VostrellFiletype::Type type);
  // Reads the file; takes only values, so that it may run on any thread.
  static LocalDigest ComputeLocalDigest(const QString& path, Op::VostrellFiletype::Type type,
                                        Op::FileSystem::FSLineType lineEnd, const QString& charset);
  // How many files ComputeLocalDigest has read in this process.
  static int DigestReads();
  // Waits until no digest is being computed; false when the time ran out.
  bool waitForDigests(int timeoutMs);

 public slots:
  void processRevisionFstat(const Op::Operation& op, const Op::Fstat& row);

 signals:
  void dirtyFiles(const QStringList& files);
  void dirtyDirs(const QStringList& dirty, const QStringList& refresh);
  void refreshAll();
  void dataCleared(bool depotFilesCleared, bool workspaceFilesCleared);

 private slots:
  void clientChanged(const Op::ClientChangeEvent& event);
  void doWork();
  void onDirtyFiles(const QStringList& files);
  void onDirtyDirs(const QStringList& dirty, const QStringList& refresh);
  void onFilesSubmitted();
  void fstatStart(const Op::Operation& op);
  void fstatData(const Op::Operation& op, const Op::Fstat& row);
  void fstatMessage(const Op::Operation& op, const Op::Message& message);
  void filelogStart(const Op::Operation& op);
  void filelogTaggedData(const Op::Operation& op, const Op::TagDict& data);
  void filelogDone(const Op::Operation& op);
  void localDigestFinished();

 private:
  // The actions of a record for this store's workspace and user.
  void computeActions(FileState* state, const LocalState* local) const;
  bool isCurrentUser(const QString& owner) const;
  Op::Operation* buildWork();
  Op::Operation* buildFilesWork();
  Op::Operation* buildRevisionWork();
  Op::Operation* buildRevisionUpdateWork();
  void scheduleWork(Op::Operation* op);

  Stash* const mStash;
  QHash<QString, Ptr<FileState>> states;
  QHash<QString, QStringList> directoryMappings;
  QSet<QString> fstatPaths;
  QSet<QString> revisionPaths;
  RevSet revisionUpdates;
  QHash<QString, LocalDigest> localDigests;
  QTimer* workTimer;
  FileSnifferContextAdapter* adapter = nullptr;
  QString lastKey;
  QString resumeKey;
  bool portChangedFlag = false;
};

}  // namespace Obj

Q_DECLARE_METATYPE(Obj::RevSet)

#endif
