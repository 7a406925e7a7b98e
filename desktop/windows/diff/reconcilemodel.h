// One list of the reconcile dialog: modified files not opened (edit), local
// files the depot lacks (add) or depot files missing from the workspace
// (delete). It keeps itself right while its file objects are refreshed: a
// file that no longer belongs leaves (noting a state none of the lists
// covers in specialCase), one that newly belongs joins. For servers too old
// for the server's reconcile it opens its own files for edit, add or
// delete, reverting edits before a delete. Every refresh ends in one
// updateDone, a failed one too, and every reconcile in one reconcileDone.
// The proxy filters the rows with a query editor's query. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_RECONCILEMODEL_H
#define QX_DESKTOP_WINDOWS_DIFF_RECONCILEMODEL_H

#include <QPointer>
#include <QString>
#include <vector>

#include "desktop/agents/openagent.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/obj/baseobjectmodel.h"

class QueryEditor;

// The path arguments of a reconcile or open of files: each file's path, a
// folder's with the recursive wildcard; limits dropped when clearLimits.
Op::QXPathList ReconcilePathArguments(const QVector<Ptr<Obj::Object>>& files, bool clearLimits);

class ReconcileModel : public Obj::BaseObjectModel {
  Q_OBJECT
 public:
  enum RefreshType { RefreshListed = 0, RefreshRevertList = 1 };

  ReconcileModel(Obj::Stash* stash, QObject* parent, Obj::OpenAgent::OpenCommand category);

  Obj::OpenAgent::OpenCommand category() const { return mCategory; }
  bool specialCase() const { return mSpecialCase; }
  // Set when the dialog closes: object updates change nothing afterwards.
  void setClosing(bool on) { mClosing = on; }
  bool closing() const { return mClosing; }

  void refreshData(RefreshType type);
  void doReconcile(const QString& change, const std::vector<Ptr<Obj::Object>>& files);
  void doReconcile();
  void buildRevertList();
  void revertFiles();

 signals:
  void updateDone();
  // Declared for the dialog; never emitted.
  void modelReady();
  void reconcileDone(bool success);
  void modelChanged(ReconcileModel* model, Obj::Object* obj);

 protected slots:
  void fstatDone(bool success);
  void revertDone(bool success);
  void objectUpdated(Obj::Object* obj) override;
  void openAgentDone(bool success, const Obj::Agent& agent);

 private:
  void removeRow(int row);
  void open(const std::vector<Ptr<Obj::Object>>& files);

  Obj::Stash* mStash;
  const Obj::OpenAgent::OpenCommand mCategory;
  bool mSpecialCase = false;
  bool mReconcileAfterRefresh = false;
  bool mClosing = false;
  QString mChangeName;
  std::vector<Ptr<Obj::Object>> mRevertList;
  std::vector<Ptr<Obj::Object>> mFilesToReconcile;
};

class ReconcileProxyModel : public Gui::DefaultProxyModel {
 public:
  explicit ReconcileProxyModel(QueryEditor* editor, QObject* parent = nullptr);

  // Filters again, then checks every row shown.
  void onFilterButtonClicked();

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  QPointer<QueryEditor> mQueryEditor;
};

#endif
