// The file manager of one store: the shared state record of each file the
// store has seen, kept under the file's key. For now it only holds the
// records; the queues of file queries and their results come with the
// file objects. GUI thread only.

#ifndef QX_DESKTOP_OBJ_FILEMANAGER_H
#define QX_DESKTOP_OBJ_FILEMANAGER_H

#include <QHash>
#include <QObject>
#include <QString>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/filestate.h"

namespace Obj {

class Stash;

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
  // A new record for the path, not kept.
  Ptr<FileState> createFileState(const QString& path) const;
  int count() const { return states.size(); }

  // Forgets what depends on the workspace: a local record keeps only its
  // path, and the disposition and actions of a file not in the depot.
  void configurationChanging(bool portChanged);
  // What the store said at its last configuration change.
  bool lastPortChanged() const { return portChangedFlag; }
  // Drops the records whose file objects are gone, in bounded steps that
  // go on where the last one stopped.
  void collectGarbage();
  // Schedules every batch of ready work; whether anything was scheduled.
  // Nothing is queued yet.
  bool doAllWork() { return false; }

 private:
  Stash* const mStash;
  QHash<QString, Ptr<FileState>> states;
  QString resumeKey;
  bool portChangedFlag = false;
};

}  // namespace Obj

#endif
