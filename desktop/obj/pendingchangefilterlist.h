// The pending changes a change view shows for a filter of user, workspace
// and paths: the numbered ones from a changes list of its own, the current
// workspace's default change, and the default changes of other users and
// workspaces, found from their workspaces ("clients") or their opened
// files ("opened -c default") and named "default - <user>@<workspace>".
// With the opened-files watch it refreshes after commands that change
// opened files under its paths. GUI thread only.

#ifndef QX_DESKTOP_OBJ_PENDINGCHANGEFILTERLIST_H
#define QX_DESKTOP_OBJ_PENDINGCHANGEFILTERLIST_H

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "desktop/obj/changelist.h"
#include "desktop/obj/formlist.h"
#include "desktop/op/sniffer.h"

namespace Obj {

class PendingChange;

// The order pending changes are shown in: names that are no number first,
// by text, then numbered changes from the highest down.
class ID {
 public:
  explicit ID(const QString& name);
  bool operator<(const ID& other) const;

  QString mText;
  int mNumber;
};

class PendingChangeFilterFormList;

class PendingChangeFilterFormListMgr : public FormListMgr {
  Q_OBJECT
 public:
  PendingChangeFilterFormListMgr();

  bool runOpened() const { return mRunOpened; }
  void setRunOpened(bool on) { mRunOpened = on; }
  QStringList formMapKeyList() const { return mSeenChanges.keys(); }
  // The current forms become the previous ones; the list counts as whole.
  void initializeList();
  void insertDefaultChange();

 protected:
  void updateStarted() override;
  void updateDone(bool ok, bool final) override;
  bool updateProcess(const Op::TagDict& row) override;

 private:
  PendingChangeFilterFormList* owner() const;

  QMap<QString, bool> mSeenChanges;
  bool mRunOpened = false;
};

class PendingChangeFilterFormList : public FormList {
  Q_OBJECT
 public:
  // Refreshes after the operations of the store's context that change
  // opened files.
  class OpenedFilesSniffer : public Op::Sniffer {
   public:
    OpenedFilesSniffer(Op::Context* context, PendingChangeFilterFormList* owner);
    void connectOperation(const Op::Operation& operation) override;
    void refreshOnDone(const Op::Operation& operation);

   private:
    PendingChangeFilterFormList* mOwnerList;
  };

  PendingChangeFilterFormList(Stash* stash, bool watchOpenedFiles);
  ~PendingChangeFilterFormList() override;

  Ptr<Form> formForID(const QString& name) const override;
  Ptr<PendingChange> pendingChangeForID(const QString& name) const;
  QVector<Ptr<PendingChange>> currentPendingChangeList() const;
  void clearList() override;
  Op::Operation* buildOperation() const override;

  bool isFilterPathsEmpty() const;
  // The filter is the connection's own user and workspace, without paths.
  bool checkClientChanges() const;
  // Whether a fetch of the numbered changes was started.
  bool validateNumberedChangeList();
  void connectToNumListUpdate();
  void addDefaultChange();
  PendingChangeFilterFormListMgr* pendingChangeFilterFormListManager() const;
  Ptr<ChangePathFormList> numberedChanges() const { return mNumberedChanges; }
  bool hasSniffer() const { return mOpenedFilesSniffer != nullptr; }

 public slots:
  void handleUpdate();
  void checkRefresh();

 protected:
  void connectNotify(const QMetaMethod& signal) override;
  void disconnectNotify(const QMetaMethod& signal) override;

 private slots:
  void handleClientChanged(bool clientDifferent, bool rootChanged, bool viewChanged);
  void onFilterChanged(const Obj::QStringSet& keys);

 private:
  friend class PendingChangeFilterFormListMgr;
  QString filterUser() const;
  QString filterClient() const;
  // Both are compared under the server's rule for spec names.
  bool sameName(const QString& a, const QString& b) const;

  bool mNumberedListConnected = false;
  Ptr<ChangePathFormList> mNumberedChanges;
  OpenedFilesSniffer* mOpenedFilesSniffer = nullptr;
};

}  // namespace Obj

#endif
