// The desktop client's open connection: a workspace base that also keeps
// the connection's configuration (port, user, client, character set),
// refreshes the connection's data on its refresh timer, switches to another
// client of the same server or to none, follows the deletion of its own
// workspace spec, and carries the shell's per-connection services. The
// refresh timer and the other services are its children; the directory
// models it hands out belong to whoever set them. GUI thread only: a switch
// waits in the GUI thread for the store's queues, but never without bound.

#ifndef QX_DESKTOP_SHELL_SHELLWORKSPACE_H
#define QX_DESKTOP_SHELL_SHELLWORKSPACE_H

#include <QPointer>
#include <QString>
#include <QVector>
#include <memory>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/clientview.h"
#include "desktop/op/configuration.h"
#include "desktop/op/enumstrings.h"
#include "desktop/shell/localoperationmonitor.h"
#include "desktop/shell/workspace.h"
#include "desktop/shell/workspaceid.h"

class CentralSettingsFile;
class QNetworkAccessManager;
class QXVFilters;

namespace Obj {
class DirectoryTreeModel;
class Form;
class Object;
}  // namespace Obj

namespace Shell {

class RefreshTimer;

// What the next sync of the connection is to do; nothing in the shell
// changes it.
class SyncHint {
 public:
  typedef int SyncAction;

  SyncAction syncAction() const { return action; }
  void setSyncAction(SyncAction a) { action = a; }
  QVector<Ptr<Obj::Object>> syncVector() const { return vector; }
  void setSyncVector(const QVector<Ptr<Obj::Object>>& v) { vector = v; }
  int numFiles() const { return files; }
  void setNumFiles(int n) { files = n; }
  SyncAction syncActionForWorkspace() const { return actionForWorkspace; }
  void setSyncActionForWorkspace(SyncAction a) { actionForWorkspace = a; }

 private:
  SyncAction action = 0;
  QVector<Ptr<Obj::Object>> vector;
  int files = 0;
  SyncAction actionForWorkspace = 1;
};

// The change object type of a pending (true) or submitted change.
Obj::ObjectType CorrectChangeType(bool pending);

class Workspace : public Gui::Workspace {
  Q_OBJECT
  Q_PROPERTY(QString caption READ caption)
 public:
  enum CheckRunning { CheckRunningOperations = 0, IgnoreRunningOperations = 1 };

  // The longest a switch waits for the store's queues, once before and
  // once after cancelling what still runs.
  static const int kQueueDrainMs = 30000;

  Workspace(const WorkspaceScopeName& scopeName, QWidget* parent);
  ~Workspace() override;

  // Opens the connection, or only re-points a valid one; answers what the
  // check found, a failure in every program. A workspace the server
  // rejects (statuses 6 to 9) also switches to no client later in the
  // interactive program. Offline with the server out of reach it answers
  // CCS_Ok; lastCheckStatus keeps what the check said.
  Op::CheckConnectionStatus init(const Op::Configuration& configuration, bool offline) override;
  Op::CheckConnectionStatus lastCheckStatus() const { return mLastCheckStatus; }
  virtual void save();
  virtual void restore() {}

  Op::Configuration configuration() const { return mConfiguration; }
  // The client view the workspace was opened with on its client: the
  // first its connection found; a later read of the client's spec (the
  // program's own, a page's) leaves it, as anyone with write access may
  // move an unlocked client's roots. Null before, and for another client.
  Op::ClientView openedClientView() const;
  bool isValid() const { return mValid; }
  LocalOperationMonitor* localOperationMonitor() { return &mLocalOperations; }
  SyncHint* syncHint() { return &mSyncHint; }
  // The connection's central settings file: the one the installed
  // Shell::WorkspaceApplets made with the workspace (its child), or one set
  // later, which is not owned: whoever sets it sets null before it goes.
  // Null without either.
  CentralSettingsFile* centralSettingsFile() const { return mCentralSettingsFile; }
  void setCentralSettingsFile(CentralSettingsFile* file) { mCentralSettingsFile = file; }
  // The manager of the applets' requests, made by the installed hook on the
  // first call and kept (the workspace's child); null without a hook.
  QNetworkAccessManager* networkAccessManager();
  // What the connection's filter combos last offered and chose; saved when
  // the workspace goes, if anybody asked for it.
  QXVFilters* filterPrefs() const;

  Obj::DirectoryTreeModel* depotDirectoryModel() const { return mDepotModel; }
  void setDepotDirectoryModel(Obj::DirectoryTreeModel* model) { mDepotModel = model; }
  Obj::DirectoryTreeModel* localDirectoryModel() const { return mLocalModel; }
  void setLocalDirectoryModel(Obj::DirectoryTreeModel* model) { mLocalModel = model; }

  void setConnectionScope(bool newConnection) { mNewConnection = newConnection; }
  bool isNewConnection() const { return mNewConnection; }

  QString caption() const;
  QString getCaption() const;

  // An empty character set keeps the one held.
  void setConfiguration(const Op::Configuration& configuration);
  void setCharset(const QString& charset);

  // True when it switched; an empty name switches to no client.
  bool changeWorkspace(const QString& name, CheckRunning check);
  void changeToNoWorkspaceIfNotValid(Op::CheckConnectionStatus status);
  // False when the user chose to let the commands run.
  bool stopRunningOperations(bool quitting);
  void changePassword();

  void refreshData();
  bool inRefresh() const;
  bool inProgress() const;

  void workConnected();
  void resetContext();
  void closed();
  bool close();
  bool logOff();

  // For tests: the bound of each wait for the queues.
  void setQueueDrainMsForTesting(int ms) { mQueueDrainMs = ms; }

 signals:
  void cancelOperations();

 public slots:
  void stopOperations();
  void changeToNoClient();

 private slots:
  void handleFormDeleted(Obj::Form* form);
  void onOpenValidSpec(Obj::Object* object);
  void onRefresh();
  void setShowModifiedFileIcons();
  // Keeps the context's view as the one opened with, unless one is kept
  // for the workspace's client already.
  void takeOpenedView();

 private:
  void handleDeletedSpec(const QString& name);
  // Runs the store's queues while operations are in progress, cancelling
  // what still runs (unless cancelled already) after one bounded wait.
  void drainQueues(bool cancelled);

  Op::Configuration mConfiguration;
  Op::ClientView mOpenedView;
  bool mValid = false;
  LocalOperationMonitor mLocalOperations;
  Obj::DirectoryTreeModel* mDepotModel = nullptr;
  Obj::DirectoryTreeModel* mLocalModel = nullptr;
  SyncHint mSyncHint;
  RefreshTimer* mRefreshTimer;
  bool mNewConnection = false;
  Op::CheckConnectionStatus mLastCheckStatus = Op::CCS_GeneralError;
  int mQueueDrainMs = kQueueDrainMs;
  CentralSettingsFile* mCentralSettingsFile = nullptr;
  QPointer<QNetworkAccessManager> mNetworkAccessManager;
  // Made by the first filterPrefs().
  mutable std::unique_ptr<QXVFilters> mFilters;
};

}  // namespace Shell

#endif
