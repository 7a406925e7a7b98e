// The store of one connection: it hands out the connection's objects
// (shared ones from the object cache and the server object, re-pointed at
// itself), owns the file manager and, as their agency, the connection's
// agents, checks the connection when the configuration or the status
// changes and re-announces both, keeps the list limits from the settings,
// and raises every object update on all stores of its server. It owns its
// context when it made it. GUI thread only.

#ifndef QX_DESKTOP_OBJ_STASH_H
#define QX_DESKTOP_OBJ_STASH_H

#include <QHash>
#include <QString>
#include <QVariant>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringcache.h"
#include "desktop/obj/agency.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/configuration.h"
#include "desktop/op/enumstrings.h"
#include "desktop/op/filesystem.h"
#include "desktop/op/filetype.h"
#include "desktop/op/formdesc.h"
#include "desktop/op/message.h"

namespace Op {
class Context;
class FormDescList;
}  // namespace Op

namespace Obj {

class Client;
class DepotFormList;
class Directory;
class File;
class FileManager;
class FileRevision;
class Form;
class FormList;
class Protect;
class Object;
class PendingChange;
class ShelvedFile;
class Stream;
class User;

class Stash : public Agency {
  Q_OBJECT
  Q_PROPERTY(int maxChangelistFileCount READ maxChangelistFileCount WRITE setMaxChangelistFileCount)
  Q_PROPERTY(int maxSpecListFetchCount READ maxSpecListFetchCount WRITE setMaxSpecListFetchCount)
  Q_PROPERTY(int specListFetchMode READ specListFetchMode WRITE setSpecListFetchMode)

 public:
  // The model sends only ordinary updates.
  enum SignalStatus { Updated = 0 };
  typedef QHash<QString, QVariant> UpdateData;

  // A null context: the stash makes its own and owns it.
  explicit Stash(const QString& name = QString(), Op::Context* context = nullptr);
  ~Stash() override;

  // The model's one cache of repeated strings.
  static StringCache* SstringCache();

  Stash* stash() const override { return const_cast<Stash*>(this); }
  Op::Context* context() const override { return mContext; }
  QString name() const { return mName; }
  FileManager* fileManager() const { return mFileManager; }

  // Connection.
  Op::Configuration configuration() const;
  // Tells the file manager whether the port changed, then hands the
  // configuration to the context.
  void setConfiguration(const Op::Configuration& configuration);
  // The check's status; 0 while another check runs.
  Op::CheckConnectionStatus checkConnection();
  void setCheckConnectionAfterConfigChange(bool on) { mCheckAfterConfigChange = on; }
  void setCheckConnectionAfterStatusChange(bool on) { mCheckAfterStatusChange = on; }
  void workConnected();
  void workDisconnected();
  void resetClientView();
  bool isClientValid() const;
  bool isServerCaseSenstive() const;
  Qt::CaseSensitivity serverCS() const;
  int serverVersion() const;
  Op::ConnectionStatus lastStatus() const { return mLastStatus; }
  // Starts the sandbox broker serving a "localhost:" port, when the broker
  // program at the absolute path lists one there. Reports nothing.
  void ensureQXSandbox(const QString& program);

  // Limits.
  int maxChangelistFileCount() const { return mMaxChangelistFileCount; }
  int maxSpecListFetchCount() const { return mMaxSpecListFetchCount; }
  // 0 fetches every spec of a list, 1 only one, any other mode at most
  // maxSpecListFetchCount.
  int specListFetchMode() const { return mSpecListFetchMode; }
  void setSpecListFetchMode(int mode) { mSpecListFetchMode = mode; }
  // How many specs a list asks for; 0 is no limit.
  int listFetchCount() const;

  // Objects; each non-null one handed out works through this store now.
  Ptr<Directory> findDirectory(const QString& path);
  Ptr<Directory> createDirectory(const QString& path);
  Ptr<File> findFile(const QString& path);
  Ptr<File> createFile(const QString& path);
  Ptr<FileRevision> findFileRevision(const QString& revisionPath);
  Ptr<FileRevision> createFileRevision(const QString& revisionPath);
  // The path, "#" and the revision.
  Ptr<FileRevision> findFileRevision(const QString& path, const QString& revision);
  Ptr<FileRevision> createFileRevision(const QString& path, const QString& revision);
  Ptr<ShelvedFile> findShelveFile(const QString& depotPath, const QString& change);
  Ptr<ShelvedFile> createShelveFile(const QString& depotPath, const QString& change);
  // The stream list of a stream depot, refreshed; null when the store has
  // no server object.
  Ptr<Object> refreshStreamDepot(const Ptr<Form>& depot);
  Ptr<Directory> rootDirectory();
  // The server's lists and forms, null while the store has no server.
  Ptr<FormList> formListForType(ObjectType type);
  // The form of that name from the main list of its type; the
  // protections table for its type.
  Ptr<Form> formForID(ObjectType type, const QString& name);
  Ptr<DepotFormList> depotList();
  Ptr<Protect> protectionsForm();
  // A new filtered list on each call, held by the caller; null for a type
  // without one.
  Ptr<FormList> filterFormListForType(ObjectType type);
  // The configured workspace, null while the context holds it not valid.
  Ptr<Client> client();
  // The configured user; no validity test.
  Ptr<User> user();
  // The workspace's stream; null without a workspace or stream.
  Ptr<Stream> stream();
  // The current user's default change in the current workspace, made with
  // the store.
  Ptr<PendingChange> defaultChange() const;

  // The connection's spec definition of the object type's form; empty for
  // a type that is no form.
  Op::FormDesc formDesc(ObjectType type);
  void refreshFormDesc(ObjectType type, int maxAgeMs);
  Op::FormDescList* formDescList();

  // Paths.
  QString rootDirectoryPath() const;
  // "//" + the workspace + "/", empty without a workspace.
  QString clientRootPath() const;
  bool isRootPath(const QString& path) const;

  // Files.
  Op::FileSystem fileForType(const QString& path, Op::VostrellFiletype::Type type) const;
  // The same from values only, for other threads.
  static Op::FileSystem FileForType(const QString& path, Op::VostrellFiletype::Type type,
                                    Op::FileSystem::FSLineType lineEnd, const QString& charset);
  // The workspace's line ending, for files of this store.
  Op::FileSystem::FSLineType lineEnd() const;
  bool isTextFile(const QString& path) const;
  // Lets queued file work drain; false when the timeout (ms, -1 for none)
  // ran out first.
  bool flushQueues(int timeoutMs);

  // Announcements, raised on every store of the server.
  void sendSignal(Object* source, SignalStatus status, Object* object, const UpdateData& data);
  void emitLabelUpdated(const QString& label);
  void emitFormDeleted(Form* form);
  void emitFormUpdated(Form* form, bool success);
  void emitFormSaved(Form* form, bool success, const QString& newName);
  // text: the number the server gave the submitted change.
  void emitChangeSubmitted(PendingChange* change, const QString& text, bool success);

 public slots:
  // A negative count is stored as 0.
  void setMaxChangelistFileCount(int count) { mMaxChangelistFileCount = qMax(0, count); }
  void setMaxSpecListFetchCount(int count) { mMaxSpecListFetchCount = qMax(0, count); }

 signals:
  void objectUpdated(Obj::Object* object);
  void fileUpdated(Obj::Stash::SignalStatus status, Obj::File* file);
  void directoryUpdated(Obj::Stash::SignalStatus status, Obj::Directory* directory,
                        const Obj::Stash::UpdateData& data);
  void revisionUpdated(Obj::Stash::SignalStatus status, Obj::FileRevision* revision);
  void labelUpdated(const QString& label);
  void configurationChanged(const Op::Configuration& newConfiguration,
                            const Op::Configuration& oldConfiguration);
  void connectionStatusChanged(Op::ConnectionStatus status, const Op::Message& message);
  void formDeleted(Obj::Form* form);
  void formSaved(Obj::Form* form, bool success, const QString& newName);
  void formUpdated(Obj::Form* form, bool success);
  void changeSubmitted(Obj::PendingChange* change, const QString& text, bool success);

 private slots:
  void onContextConfigurationChanged(const Op::Configuration& newConfiguration,
                                     const Op::Configuration& oldConfiguration);
  void onContextStatusChanged(Op::ConnectionStatus oldStatus, Op::ConnectionStatus newStatus,
                              const Op::Message& message);
  void onPrefsChanged();

 private:
  template <class T>
  Ptr<T> handOut(const Ptr<T>& object);
  // Fills a workspace not valid yet from what the check read of it.
  void adoptCheckedClient(const QHash<QString, QString>& data);

  Op::Context* mContext;
  const bool ownsContext;
  const QString mName;
  FileManager* mFileManager;
  // For a store whose server has no key yet (no port).
  Op::FormDescList* ownDescriptors;
  bool mCheckAfterConfigChange = true;
  bool mCheckAfterStatusChange = true;
  bool mInCheck = false;
  bool mSuppressStatus = false;
  int mMaxChangelistFileCount = 1000;
  int mMaxSpecListFetchCount = 100;
  int mSpecListFetchMode = 2;
  Op::ConnectionStatus mLastStatus = Op::CS_Unavailable;
  Ptr<PendingChange> mDefaultChange;
};

}  // namespace Obj

Q_DECLARE_METATYPE(Obj::Stash::SignalStatus)

#endif
