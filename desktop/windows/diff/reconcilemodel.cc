/*
 * Keeps one list of files in step with their server status and opens its files for edit, add or
 * delete. A refresh runs an fstat agent, and fstatDone feeds each returned file to objectUpdated,
 * which lets it join, keeps it or drops its row. A reconcile usually goes straight to open, but a
 * delete list holding files opened for edit first reverts them, refreshes them and then resumes.
 * mReconcileAfterRefresh marks that detour, so it decides whether the end of a refresh emits
 * updateDone or carries the reconcile on. The proxy filters the top-level file rows by the query
 * editor's query.
 */
#include "desktop/windows/diff/reconcilemodel.h"

#include <QFileInfo>

#include "desktop/agents/fstatfileagent.h"
#include "desktop/agents/revertagent.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"
#include "desktop/op/filesystem.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/folderdiffutil.h"

namespace {

// Whether the file's workspace copy is on disk; a depot file is judged by
// its local path, since its own path never names a local file.
bool LocalExists(const Obj::File* f) {
  const QString p = f->isLocal() ? f->path() : f->localPath();
  if (p.isEmpty()) return false;
  const QFileInfo info(p);
  // exists() follows a link and is false when the target is missing, so the second test is what
  // makes a dangling symlink count as present.
  return info.exists() || info.isSymLink();
}

// Edit and delete are absent because objectUpdated tests for them separately, with other rules for
// when the file is on disk.
bool OpenedAsNew(Op::FileOpenAction a) {
  return a == Op::FileAction_Add || a == Op::FileAction_Integrate || a == Op::FileAction_Branch ||
         a == Op::FileAction_Import || a == Op::FileAction_MoveAdd;
}

Op::QXPathList Paths(const std::vector<Ptr<Obj::Object>>& files, bool clearLimits) {
  return ReconcilePathArguments(QVector<Ptr<Obj::Object>>(files.begin(), files.end()), clearLimits);
}

}  // namespace

Op::QXPathList ReconcilePathArguments(const QVector<Ptr<Obj::Object>>& files, bool clearLimits) {
  Op::QXPathList paths =
      Obj::FileSpec::GenerateQXPathList(files, Op::FileSpecLimit(), Core::Wildcard::RecurseWildcard);
  if (clearLimits)
    for (Op::QXPath& p : paths) p.setSpecLimit(Op::FileSpecLimit());
  return paths;
}

ReconcileModel::ReconcileModel(Obj::Stash* stash, QObject* parent, Obj::OpenAgent::OpenCommand category)
    : Obj::BaseObjectModel(stash, parent), mStash(stash), mCategory(category) {
  // A flat model needs an item for its files until the dialog sets its own.
  registerObjectHandler(Obj::FILE, new Obj::ObjectTreeItem(stash));
}

void ReconcileModel::refreshData(RefreshType type) {
  QVector<Ptr<Obj::Object>> objects;
  // After a revert only the reverted files are asked about; otherwise every listed row is.
  if (type == RefreshRevertList) {
    for (const Ptr<Obj::Object>& o : mRevertList) objects << o;
  } else {
    for (int r = 0; r < rowCount(); ++r)
      if (Ptr<Obj::Object> o = object(r)) objects << o;
  }
  if (objects.isEmpty() || !mStash) {
    // Nothing to ask: a reconcile waiting on this goes on at once.
    if (mReconcileAfterRefresh)
      doReconcile();
    else
      emit updateDone();
    return;
  }
  auto* agent = new Obj::FstatFileAgent(mStash);
  agent->setListType(Core::DepotPathSyntax);
  agent->setAutoDelete();
  agent->addPathArguments(
      Obj::FileSpec::GenerateQXPathList(objects, Op::FileSpecLimit(), Core::Wildcard::StarWildcard));
  connect(agent, &Obj::FstatFileAgent::done, this, &ReconcileModel::fstatDone);
  agent->run(-1);
}

void ReconcileModel::fstatDone(bool success) {
  // sender() is set only while a signal is being delivered, so this slot has to be reached through
  // the agent's done signal; called directly it would update nothing.
  if (success)
    if (auto* agent = qobject_cast<Obj::FstatFileAgent*>(sender()))
      for (const Ptr<Obj::Object>& o : agent->getCurrentFileList()) objectUpdated(o.get());
  if (mReconcileAfterRefresh) {
    // The flag is left set on success because doReconcile reads it to know that it is resuming. On
    // failure it is cleared here, or the next ordinary refresh would be taken for the end of a
    // revert.
    if (success) {
      doReconcile();
    } else {
      mReconcileAfterRefresh = false;
      emit reconcileDone(false);
    }
    return;
  }
  emit updateDone();
}

// Takes a top-level row that exists, such as one findRow has just returned. The begin and end
// calls must enclose the removal so that attached views and proxies stay in step.
void ReconcileModel::removeRow(int row) {
  beginRemoveRows(QModelIndex(), row, row);
  removeItem(row);
  endRemoveRows();
}

void ReconcileModel::objectUpdated(Obj::Object* obj) {
  if (mClosing || !obj || obj->objectType() != Obj::FILE) return;
  auto* f = qobject_cast<Obj::File*>(obj);
  if (!f) return;
  const int row = findRow(obj);
  if (row < 0) {
    // The tests below read depot and open state, which means nothing until an fstat has filled it
    // in.
    if (!f->hasRunFstat()) return;
    bool joins = false;
    switch (mCategory) {
      case Obj::OpenAgent::Add: joins = !f->isInDepot() && f->isLocal(); break;
      case Obj::OpenAgent::Edit:
        if (f->openAction() == Op::FileAction_None && f->isLocal() && f->isInLocal() && f->isInDepot() &&
            mStash) {
          // An unopened file joins the edit list only when its content differs from the depot
          // digest; a changed timestamp alone is not enough. The temporary Latin-1 bytes live
          // until the call returns.
          const Op::FileSystem local = mStash->fileForType(f->localPath(), f->vostrellFiletype().type());
          const bool differs = !local.sameAsDepotFile(f->depotDigest().toLatin1().constData());
          joins = differs && !f->vostrellFiletype().isSymLink() && !f->isSymLink();
        }
        break;
      // Only a synced file can be missing: a delete of one never synced
      // would remove a file the user never had.
      case Obj::OpenAgent::Delete:
        joins = !f->isLocal() && !f->isInLocal() && !f->isOpenForDelete() && f->haveRevision() > 0;
        break;
      default: break;
    }
    if (!joins) return;
    addObjectToRoot(Ptr<Obj::Object>(obj));
    // Emitted after the insertion, so a receiver can already find the row.
    emit modelChanged(this, obj);
    return;
  }
  const Op::FileOpenAction action = f->openAction();
  // From here on the file is listed and the first matching test decides. Opened for add and still
  // on disk, it just leaves; opened for add but gone from disk, it leaves and sets mSpecialCase.
  if (OpenedAsNew(action)) {
    if (!LocalExists(f)) mSpecialCase = true;
    removeRow(row);
    return;
  }
  if (f->disposition() == Op::FileDisp_NotInDepot) {
    if (LocalExists(f)) return;
    mSpecialCase = true;
    removeRow(row);
    return;
  }
  if (f->isOpenForDelete()) {
    if (LocalExists(f)) mSpecialCase = true;
    removeRow(row);
    return;
  }
  // Has to come before the general test for a have revision of 0 further down, which would also
  // set mSpecialCase.
  if (mCategory == Obj::OpenAgent::Delete && f->haveRevision() == 0) {
    removeRow(row);
    return;
  }
  const QString depot = f->depotPath();
  const QString local = f->localPath();
  const QString digest = f->depotDigest();
  // Without both paths and a digest there is nothing to compare, so the row stays and only its
  // data is updated.
  if (depot.isEmpty() || digest.isEmpty() || local.isEmpty()) {
    Obj::BaseObjectModel::objectUpdated(obj);
    return;
  }
  // A file opened for edit but missing from disk passes this test, which is how a delete list can
  // come to hold files that buildRevertList picks out.
  if (action == Op::FileAction_Edit && LocalExists(f)) {
    removeRow(row);
    return;
  }
  if (f->haveRevision() == 0) {
    mSpecialCase = true;
    removeRow(row);
    return;
  }
  const QString now = DiffAgent::CalcDigest(local, f->vostrellFiletype().type(), FolderDiffUtil::Charset(mStash));
  // Case is ignored, so "AB12" matches "ab12" and the unchanged file leaves. An empty result
  // proves nothing about the content, so the row stays.
  if (!now.isEmpty() && now.compare(digest, Qt::CaseInsensitive) == 0) {
    removeRow(row);
    return;
  }
  Obj::BaseObjectModel::objectUpdated(obj);
}

void ReconcileModel::doReconcile(const QString& change, const std::vector<Ptr<Obj::Object>>& files) {
  mChangeName = change;
  mFilesToReconcile = files;
  // A reconcile that resumes after its revert never reverts again, so that
  // a revert that failed cannot repeat for ever.
  const bool resumed = mReconcileAfterRefresh;
  mReconcileAfterRefresh = false;
  if (files.empty()) {
    emit reconcileDone(true);
    return;
  }
  // Take a delete list of two files, one opened for edit. The first call reverts that one and
  // returns; once its refresh succeeds, the second call finds resumed true, skips this block and
  // reaches open.
  if (mCategory == Obj::OpenAgent::Delete && !resumed) {
    buildRevertList();
    if (!mRevertList.empty()) {
      revertFiles();
      return;
    }
  }
  open(files);
}

void ReconcileModel::doReconcile() {
  std::vector<Ptr<Obj::Object>> files;
  for (int r = 0; r < rowCount(); ++r)
    if (Ptr<Obj::Object> o = object(r)) files.push_back(o);
  doReconcile(mChangeName, files);
}

void ReconcileModel::open(const std::vector<Ptr<Obj::Object>>& files) {
  if (!mStash) {
    emit reconcileDone(false);
    return;
  }
  auto* agent = new Obj::OpenAgent(mStash, nullptr);
  agent->setCommand(mCategory);
  agent->addPathArguments(Paths(files, mCategory == Obj::OpenAgent::Delete));
  agent->limitToPendingChange(mChangeName);
  connect(agent, &Obj::OpenAgent::done, this, &ReconcileModel::openAgentDone);
  agent->run();
}

void ReconcileModel::openAgentDone(bool success, const Obj::Agent&) { emit reconcileDone(success); }

void ReconcileModel::buildRevertList() {
  mRevertList.clear();
  for (const Ptr<Obj::Object>& o : mFilesToReconcile) {
    const auto* f = qobject_cast<const Obj::File*>(o.get());
    if (f && f->openAction() == Op::FileAction_Edit) mRevertList.push_back(o);
  }
}

void ReconcileModel::revertFiles() {
  // Set before the agent runs, because the refresh that follows the revert depends on it.
  mReconcileAfterRefresh = true;
  auto* agent = new Obj::RevertAgent(mStash);
  agent->setAutoDelete();
  agent->addPathArguments(Paths(mRevertList, false));
  agent->revertNoRefresh();
  connect(agent, &Obj::RevertAgent::done, this, &ReconcileModel::revertDone);
  agent->run();
}

// The outcome of the revert is not looked at: the files' status is asked for either way.
void ReconcileModel::revertDone(bool) { refreshData(RefreshRevertList); }

ReconcileProxyModel::ReconcileProxyModel(QueryEditor* editor, QObject* parent)
    : Gui::DefaultProxyModel(parent), mQueryEditor(editor) {}

void ReconcileProxyModel::onFilterButtonClicked() {
  // Filtering comes first, so that rows the current query newly lets in are there when the checks
  // are set.
  invalidateFilter();
  setAllCheckState(Qt::Checked, 0);
}

bool ReconcileProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  // Child rows, and all rows once the editor is gone, fall back to the base filter. A top-level
  // file is judged by the query alone.
  if (sourceParent.isValid() || !mQueryEditor || !sourceModel())
    return Gui::DefaultProxyModel::filterAcceptsRow(sourceRow, sourceParent);
  Obj::ObjectTreeItem* item = Gui::TreeItemOf(sourceModel()->index(sourceRow, 0, sourceParent));
  if (item && item->objectType() == Obj::FILE)
    if (const Ptr<Obj::Object> o = item->object()) return mQueryEditor->query().evaluateWithPropertyReader(o.get());
  return Gui::DefaultProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
