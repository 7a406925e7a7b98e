// The process-wide registry behind the model's stores. It keeps the live
// stores with the key of the server each talks to, one server object per
// key (the depot-side objects its stores share), and the local files,
// folders and local states that every store shares; routes file and folder
// requests to their owner; raises each update on every store of the
// originating store's server; chooses the store through which a shared
// object works; and sweeps its tables in bounded passes on a timer.
//
// A server key is the port string until a successful connection check has
// recorded what the server said about itself for that port: its address,
// its "ServerID" and, on ssl: ports, the fingerprint of the key the
// connection accepted. Port strings share a key only when all of these
// agree, so a server cannot reach another's objects by naming its address.
// The cache deletes itself when its last store and server are gone.
// GUI thread only.

#ifndef QX_DESKTOP_OBJ_OBJECTCACHE_H
#define QX_DESKTOP_OBJ_OBJECTCACHE_H

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/objecttype.h"
#include "desktop/obj/stash.h"

class QTimer;
class StringCache;

namespace Op {
class Context;
}

namespace Obj {

class Directory;
class File;
class FileRevision;
class FileSpec;
class Form;
class Object;
class PendingChange;
class Server;
struct LocalState;

class ObjectCache : public QObject {
  Q_OBJECT
 public:
  static const int CollectionIntervalMs = 60000;

  // Creates the cache when there is none.
  static ObjectCache* Instance();
  // The cache when there is one, else null.
  static ObjectCache* Existing();

  // Whether local file names keep their letter case apart; tests put in
  // an answer of their own (null restores the platform's).
  static bool LocalFilesCaseSensitive();
  static void SetLocalFilesCaseSensitive(std::function<bool()> answer);

  // Every type but UNKNOWN is shared between the stores of a server.
  static bool isTypeSupported(int type) { return type != UNKNOWN; }

  void registerStash(Stash* stash);
  // Forgets the store; drops the server no other store uses.
  void unregisterStash(Stash* stash);
  bool isRegistered(Stash* stash) const { return mStashes.contains(stash); }
  // Records what the store's successful check saw for its port, which
  // moves every store of that port string to the key, and returns the
  // server of the key.
  Ptr<Server> ensureServerObj(Stash* stash);
  // The port's recorded key, else the port string.
  QString serverKey(Op::Context* context) const;
  // The key of the store's port. A store keeps no key of its own, so no
  // later store can inherit a gone one's.
  QString stashKey(Stash* stash) const;

  // Null for an empty key; the server of the key, made when there is none.
  Ptr<Server> server(Stash* stash, const QString& key);
  Ptr<Server> server(Stash* stash);
  // Never makes one.
  Ptr<Server> server(Op::Context* context) const;
  int serverCount() const { return mServers.size(); }

  // The store through which a shared object of this store's server works
  // now: the store itself when registered and usable, else the first
  // usable registered store of its key, else the first registered one of
  // its key, else the store itself.
  Stash* findConnection(Stash* stash) const;
  // The same for a key; fallback when no registered store has it.
  Stash* findConnection(const QString& key, Stash* fallback) const;

  bool isCaseSensitive(Stash* stash) const;
  StringCache* stringCache() const;

  // "" for a path with "..." or "*"; a depot path without its trailing
  // "/" ("//" stays), a local path cleaned.
  QString cleanDirectoryPath(const QString& path) const;
  // The key unchanged when the store's server or the local files keep case
  // apart, else lower-cased.
  static QString FoldKey(Stash* stash, const QString& key);
  QString localFileKey(Stash* stash, const QString& path) const;
  QString localDirectoryKey(Stash* stash, const QString& path) const;

  Ptr<Directory> findDirectory(Stash* stash, const QString& path);
  Ptr<Directory> createDirectory(Stash* stash, const QString& path);
  Ptr<File> findFile(Stash* stash, const QString& path);
  Ptr<File> createFile(Stash* stash, const QString& path);
  // The file object of the path, if any, making no server and re-pointing
  // nothing: what the collection asks.
  Ptr<File> peekFile(Stash* stash, const QString& path) const;
  // Owned by the cache; null for an empty or depot path.
  LocalState* findLocalState(Stash* stash, const QString& path) const;
  LocalState* createLocalState(Stash* stash, const QString& path);
  LocalState* localStateFromKey(const QString& key) const { return mLocalStates.value(key); }
  int localFileCount() const { return mFiles.size(); }
  int localDirectoryCount() const { return mDirectories.size(); }

  // Local folders changed on disk: the store's root when empty and every
  // named folder are dirtied; folders validated before now are dirtied by
  // the following dirtyLocalDirectories calls.
  void onDirtyDirs(Stash* stash, const QStringList& dirty, const QStringList& refresh);
  // Dirties the folders a pending notice names until the timer passes
  // 100 ms; false when none is pending.
  bool dirtyLocalDirectories(Stash* stash, const QElapsedTimer& timer);

  // Queues an fstat of the file on every usable store where it belongs: a
  // local file in a valid workspace's view, a depot file its server holds.
  void fstatFile(File* file);
  // Queues an fstat of the listed files of a local folder on every usable
  // store whose valid workspace maps the folder.
  void fstatLocalFiles(Directory* directory, const QStringList& files);

  // Whether no workspace has the file open and its counterpart may go too.
  bool canRemoveFile(File* file, qint64 now);
  void checkLocalFiles();
  QTimer* collectionTimer() const { return mTimer; }
  bool checksFilesNext() const { return mCheckFilesNext; }

  // Raise the signal on every registered store of the origin's key.
  void emitObjectUpdated(Stash* origin, Object* object);
  void emitFileUpdated(Stash* origin, Stash::SignalStatus status, File* file);
  void emitDirectoryUpdated(Stash* origin, Stash::SignalStatus status, Directory* directory,
                            const Stash::UpdateData& data);
  void emitRevisionUpdated(Stash* origin, Stash::SignalStatus status, FileRevision* revision);
  void emitLabelUpdated(Stash* origin, const QString& label);
  void emitFormUpdated(Stash* origin, Form* form, bool success);
  void emitFormSaved(Stash* origin, Form* form, bool success, const QString& newName);
  void emitFormDeleted(Stash* origin, Form* form);
  void emitChangeSubmitted(Stash* origin, PendingChange* change, const QString& text, bool success);

 public slots:
  void collectGarbage();

 private:
  struct Identity {
    QString address;
    QString serverId;
    QString fingerprint;
  };

  ObjectCache();
  ~ObjectCache() override;

  static QString KeyOf(const QString& port, const Identity& identity);
  // The registered stores of the origin's key, in registration order.
  QList<Stash*> peers(Stash* origin) const;
  // Drops the key's server when no registered store has the key.
  void dropUnusedServer(const QString& key);

  static ObjectCache* sObjectCache;

  QList<Stash*> mStashes;
  QHash<QString, QString> mPortKeys;
  QHash<QString, Ptr<Server>> mServers;
  QHash<QString, Ptr<FileSpec>> mFiles;
  QHash<QString, LocalState*> mLocalStates;
  QHash<QString, Ptr<Directory>> mDirectories;
  bool mDirtyDirsPending = false;
  bool mCheckFilesNext = true;
  qint64 mDirtyTime = -1;
  QString mDirectoryResumeKey;
  QString mFileResumeKey;
  QTimer* mTimer;
};

}  // namespace Obj

#endif
