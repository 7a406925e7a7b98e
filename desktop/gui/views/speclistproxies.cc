/*
 * Sets the row order and the visible rows of the change lists, the depot, user and group lists and
 * the file viewer, on top of DefaultProxyModel. A comparison arrives in validateResult as a signed
 * number, which each list turns into its answer by row type and sort direction. The pending list
 * keeps a file sort of its own, loaded from the workspace's preferences on construction and stored
 * on destruction. The file viewer shows nothing until setRootIndex names a folder, and empties
 * itself when that folder's branch is removed.
 */
#include "desktop/gui/views/speclistproxies.h"

#include <QAction>
#include <QWidget>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/actionutil.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/group.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/user.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/workspace.h"

namespace Gui {

namespace {
const char* const kSortColumn = "%:PendingChanges/SortColumn";
const char* const kSortOrder = "%:PendingChanges/SortOrder";
}  // namespace

// ---- Submitted changes

bool ChangeViewProxy::validateResult(Obj::ObjectType type, int result) const {
  // Rows below the changes stay ascending when the changes are sorted descending: the answer is
  // turned here so that the view's own reversal cancels out. For two files a result of -1 then
  // answers false, while for two changes it stays true and the reversal takes effect.
  if (sortOrder() == Qt::DescendingOrder && type != Obj::CHANGE && type != Obj::PENDING_CHANGE) return result > 0;
  return result < 0;
}

// ---- Pending changes

QStringList PendingViewProxy::FileSortProperties() {
  return {QStringLiteral("name"), QStringLiteral("directoryPath"), QStringLiteral("resolveStatus"),
          QStringLiteral("localKind"), QStringLiteral("pendingAction")};
}

PendingViewProxy::PendingViewProxy(QObject* parent, Workspace* workspace)
    : DefaultProxyModel(parent), mWorkspace(workspace), mFileSortProperty(QStringLiteral("directoryPath")) {
  if (!mWorkspace) return;
  const QString scope = mWorkspace->scopeName();
  mFileSortProperty = Prefs::Value<QString>(Prefs::WS(scope, kSortColumn), mFileSortProperty);
  // A stored name this list cannot sort by falls back to the folder.
  if (!FileSortProperties().contains(mFileSortProperty)) mFileSortProperty = QStringLiteral("directoryPath");
  // Anything stored other than 1 reads as 0, ascending, so the field holds only 0 or 1.
  mFileSortOrder = Prefs::Value<int>(Prefs::WS(scope, kSortOrder), 0) == 1 ? 1 : 0;
}

PendingViewProxy::~PendingViewProxy() {
  // With no workspace there is no scope to store under, and the choice is dropped.
  if (!mWorkspace) return;
  const QString scope = mWorkspace->scopeName();
  Prefs::SetValue<QString>(Prefs::WS(scope, kSortColumn), mFileSortProperty);
  Prefs::SetValue<int>(Prefs::WS(scope, kSortOrder), mFileSortOrder);
}

QVariant PendingViewProxy::sortData(const QModelIndex& index, Ptr<Obj::Object> object) const {
  // The chosen property orders file and shelved file rows; the changes above them keep the base's
  // sort value.
  if (object && (object->objectType() == Obj::FILE || object->objectType() == Obj::SHELVED_FILE))
    return object->propertyValue(mFileSortProperty);
  return DefaultProxyModel::sortData(index, object);
}

bool PendingViewProxy::validateResult(Obj::ObjectType type, int result) const {
  // Other rows follow the view's direction, while files follow mFileSortOrder whichever way the
  // view is sorted.
  if (type != Obj::FILE) return result < 0;
  bool answer = mFileSortOrder == 1 ? result > 0 : result < 0;
  // The view reverses what it is told under a descending sort.
  if (sortOrder() == Qt::DescendingOrder) answer = !answer;
  return answer;
}

// Each action carries its choice as data: a property name as a string, or a direction as an int,
// which is how sortByFileOption tells them apart. The check marks show the state at the time of
// the call, so the menu has to be built anew after a change.
QList<QAction*> PendingViewProxy::fileSortMenu(QWidget* parent) {
  QList<QAction*> actions;
  auto add = [&](const QString& text, const QVariant& data, bool checked) {
    QAction* a = new QAction(text, parent);
    a->setCheckable(true);
    a->setData(data);
    // setChecked emits toggled but not triggered, so building the menu does not start a sort.
    a->setChecked(checked);
    connect(a, &QAction::triggered, this, &PendingViewProxy::sortByFileOption);
    actions << a;
  };
  for (const QString& property : FileSortProperties())
    add(Obj::Object::DisplayName(Obj::FILE, property), property, property == mFileSortProperty);
  actions << ActionUtil::makeSeparator(parent);
  ActionStore* store = ActionStore::Global();
  CmdAction* ascend = store->findAction(CMD_SORT_ASCEND);
  CmdAction* descend = store->findAction(CMD_SORT_DESCEND);
  // The directions borrow their texts from the two sort commands; if either is not found, both
  // entries are left out.
  if (ascend && descend) {
    add(ascend->text(), 0, mFileSortOrder == 0);
    add(descend->text(), 1, mFileSortOrder == 1);
  }
  return actions;
}

void PendingViewProxy::sortByFileOption(bool) {
  auto* action = qobject_cast<QAction*>(sender());
  // Choosing the entry that is already checked unchecks it and ends here, so the current sort
  // stays. The slot relies on sender() and does nothing when called directly.
  if (!action || !action->isChecked()) return;
  const QVariant data = action->data();
  if (data.type() == QVariant::String)
    mFileSortProperty = data.toString();
  else
    mFileSortOrder = data.toInt() == 1 ? 1 : 0;
  clearSortAndInvalidate();
}

// ---- Depots, users and groups

namespace {
Obj::Object* TopObject(const QAbstractItemModel* source, int row, const QModelIndex& parent) {
  // Null for any row below the top level, which confines the two filters that use this to top rows
  // and leaves deeper ones to the base.
  if (!source || parent.isValid()) return nullptr;
  Obj::ObjectTreeItem* item = TreeItemOf(source->index(row, 0, parent));
  return item ? item->rawObject() : nullptr;
}
}  // namespace

bool StreamDepotProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  Obj::Object* object = TopObject(sourceModel(), sourceRow, sourceParent);
  if (object && object->objectType() == Obj::DEPOT) {
    const auto* depot = qobject_cast<const Obj::Depot*>(object);
    if (depot && depot->type() != Obj::DEPOT_TYPE_STREAM) return false;
  }
  return DefaultProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

// Hides empty groups, and users that have no access value once their data has settled. A user
// still updating stays visible, since the value may yet arrive.
bool UserGroupProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  Obj::Object* object = TopObject(sourceModel(), sourceRow, sourceParent);
  if (object && object->objectType() == Obj::GROUP) {
    if (auto* group = qobject_cast<Obj::Group*>(object); group && group->isEmpty()) return false;
  } else if (object && object->objectType() == Obj::USER && !object->isUpdating()) {
    const auto* user = qobject_cast<const Obj::User*>(object);
    // Tests for null, not for empty: a missing value converts to a null string and hides the user,
    // while a value that is present but blank keeps the row.
    if (user && user->value(QStringLiteral("Access")).toString().isNull()) return false;
  }
  return DefaultProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

// ---- The file viewer

FileViewerProxy::FileViewerProxy(QObject* parent) : DefaultProxyModel(parent) {
  cacheSortData = false;
  // A file's state is read from disk as it is asked for: what one sort
  // compares it reads once.
  keepRowSortValues = true;
}

QModelIndex FileViewerProxy::setRootIndex(const QModelIndex& sourceRoot) {
  // The first pass drops the old root's rows, the second shows the new.
  mRoot = QPersistentModelIndex();
  beginResetModel();
  endResetModel();
  invalidateFilter();
  // The filter compares the root with cells of column 0, so an index from another column has to be
  // moved there to match. An invalid index stays invalid, which leaves the viewer empty and makes
  // the returned index invalid too.
  mRoot = sourceRoot.sibling(sourceRoot.row(), 0);
  beginResetModel();
  endResetModel();
  invalidateFilter();
  return mapFromSource(mRoot);
}

void FileViewerProxy::setSourceModel(QAbstractItemModel* model) {
  // Must come before the base takes the new model, after which sourceModel() no longer gives the
  // old one and its removals would still reach this proxy.
  if (QAbstractItemModel* old = sourceModel())
    disconnect(old, &QAbstractItemModel::rowsAboutToBeRemoved, this, &FileViewerProxy::sourceRowsAboutToBeRemoved);
  DefaultProxyModel::setSourceModel(model);
  if (model)
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &FileViewerProxy::sourceRowsAboutToBeRemoved);
}

bool FileViewerProxy::validateResult(Obj::ObjectType type, int result) const {
  // Folders stay ascending under a descending sort, as the turned answer cancels the view's
  // reversal; files do follow the view.
  if (sortOrder() == Qt::DescendingOrder && type == Obj::DIRECTORY) return result > 0;
  return result < 0;
}

bool FileViewerProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (!mRoot.isValid()) return false;
  // The root can be mapped only if all its ancestors are accepted, so top-level rows pass
  // unconditionally and the root itself passes just below.
  if (!sourceParent.isValid()) return true;
  const QModelIndex cell = sourceModel()->index(sourceRow, 0, sourceParent);
  if (cell == mRoot) return true;
  Obj::ObjectTreeItem* item = TreeItemOf(cell);
  Obj::Object* object = item ? item->rawObject() : nullptr;
  if (!object) return DefaultProxyModel::filterAcceptsRow(sourceRow, sourceParent);
  switch (object->objectType()) {
    case Obj::TEXT: return false;
    case Obj::FILE: return acceptsFile(qobject_cast<const Obj::File*>(object));
    default:
      // Folders directly in the root are dropped, leaving its files; elsewhere the base decides,
      // since such a row may be an ancestor of the root.
      if (sourceParent == mRoot) return false;
      return DefaultProxyModel::filterAcceptsRow(sourceRow, sourceParent);
  }
}

void FileViewerProxy::sourceRowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  // Removing the root's own children leaves the root in place, so the filter needs no change.
  if (!mRoot.isValid() || parent == mRoot) return;
  // Climbs from the root until ancestor is the parent of the removal; row is then the branch under
  // it that leads to the root. If the root is row 2 of a folder that is itself row 4 under parent,
  // removing rows 3 to 5 climbs once, finds 4 in the range and clears the root.
  QModelIndex ancestor = mRoot.parent();
  int row = mRoot.row();
  while (ancestor.isValid() && ancestor != parent) {
    row = ancestor.row();
    ancestor = ancestor.parent();
  }
  // Leaving the tree finds nothing, top-level removals included.
  if (ancestor.isValid() && row >= start && row <= end) setRootIndex(QModelIndex());
}

}  // namespace Gui
