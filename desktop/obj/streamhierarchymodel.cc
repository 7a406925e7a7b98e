/*
 * Builds the tree in two passes: handleListUpdated() first enters the streams and their ancestors
 * into childEntries under the key of their parent, then reconcileList() goes down from the root
 * and fits each item's rows to its entry. The entries and the two sets that guard the entering are
 * emptied once the rows are done. In flat mode the rows come straight from the form list instead.
 * An updated stream whose parent is no longer the stream in the row above it brings on a new
 * rebuild through a timer.
 */
#include "desktop/obj/streamhierarchymodel.h"

#include <QColor>
#include <QTimer>

#include "desktop/core/util/path.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/modelreconcile.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/op/context.h"

namespace Obj {

namespace {

// Re-parentings reported within this time share one rebuild.
const int kRebuildDelayMs = 5;

}  // namespace

StreamHierarchyModel::StreamHierarchyModel(Stash* stash, QObject* owner) : StreamListModel(stash, owner) {
  setAutoConnect(true);
}

StreamHierarchyModel::~StreamHierarchyModel() { clearTree(); }

QString StreamHierarchyModel::rootKey() const {
  const ObjectTreeItem* root = rootItem();
  return root && root->rawObject() ? root->rawObject()->hashKey() : QString();
}

void StreamHierarchyModel::ensureRootObject() {
  ObjectTreeItem* root = rootItem();
  // An object already there stays, such as the depot that setDepot() put in.
  if (root && !root->rawObject() && stash()) root->setObject(stash()->createDirectory(Core::Path::DepotRootPath()));
}

void StreamHierarchyModel::handleListUpdated() {
  refreshing = true;
  FormHash forms = formList ? formList->list() : FormHash();
  // Must come before the entering, as streams without a parent are filed under rootKey(), which is
  // empty until the root has an object.
  ensureRootObject();
  for (auto it = forms.cbegin(); it != forms.cend(); ++it)
    addStreamEntry(Ptr<Stream>(qobject_cast<Stream*>(it.value().get())));
  if (drawFlat || !rootItem())
    StreamListModel::reconcileList<Form>(forms);
  else
    reconcileList(rootItem());
  clearTree();
  updateInternalState();
}

// Enters the ancestors first, then the stream, each once. For A with parent B and B with parent A,
// entering A leads to B, whose parent A is still in progress: B goes to the top and A under it.
void StreamHierarchyModel::addStreamEntry(Ptr<Stream> stream) {
  if (!stream) return;
  const QString key = stream->hashKey();
  if (entered.contains(key) || entering.contains(key)) return;
  const Ptr<Stream> parent = stream->parentStream();
  if (parent && parent->hashKey() == key) return;
  entering.insert(key);
  QString parentKey;
  if (parent && !entering.contains(parent->hashKey())) {
    addStreamEntry(parent);
    parentKey = parent->hashKey();
  } else {
    // No parent, or one whose chain leads back here: the loop is cut and
    // the stream shows at the top.
    parentKey = rootKey();
  }
  entering.remove(key);
  entered.insert(key);
  // Taken only after the recursion, since an insert into childEntries can move its values and
  // leave an earlier reference dangling.
  FormHash& siblings = findEntry(parentKey);
  if (!siblings.contains(key)) siblings.insert(key, Ptr<Form>(stream.get()));
}

FormHash& StreamHierarchyModel::findEntry(const QString& parentKey) { return childEntries[parentKey]; }

QString StreamHierarchyModel::ensureDepotEntry(const QString& depot) {
  const Ptr<Form> form = stash() ? stash()->formForID(DEPOT, depot) : Ptr<Form>();
  if (!form) return QString();
  const QString key = form->hashKey();
  findEntry(rootKey()).insert(key, form);
  return key;
}

void StreamHierarchyModel::reconcileList(ObjectTreeItem* item) {
  if (!item) return;
  const QString key = item->rawObject() ? item->rawObject()->hashKey() : QString();
  // A copy, as a lookup further down may add an entry. A key with no entry gives an empty hash, so
  // a leaf asks for no rows.
  FormHash wanted = findEntry(key);
  if (item == rootItem())
    StreamListModel::reconcileList<Form>(wanted);
  else
    reconcileItem<Form>(index(item, 0), wanted);
  const QList<ObjectTreeItem*> children = item->children;
  for (ObjectTreeItem* child : children) reconcileList(child);
}

void StreamHierarchyModel::clearTree() {
  childEntries.clear();
  entered.clear();
  entering.clear();
}

void StreamHierarchyModel::setDrawFlat(bool flat) {
  if (flat == drawFlat) return;
  drawFlat = flat;
  if (flat) {
    handleListUpdated();
    ObjectTreeItem* root = rootItem();
    if (!root) return;
    // Rows kept from the tree may still have children, which a flat list must not show.
    for (ObjectTreeItem* top : root->children)
      if (!top->children.isEmpty()) removeRows(0, top->children.count(), index(top, 0));
    return;
  }
  if (stash()) stash()->setSpecListFetchMode(0);
  refreshList(0);
  if (stash()) stash()->setSpecListFetchMode(2);
}

void StreamHierarchyModel::setDepot(Ptr<Form> depot) {
  if (!stash() || !depot) return;
  // Changes rootKey() too, so the rebuild below files the top streams under the depot.
  if (ObjectTreeItem* root = rootItem()) root->setObject(Ptr<Object>(depot.get()));
  const Ptr<Object> list = stash()->refreshStreamDepot(depot);
  setList(Ptr<FormList>(qobject_cast<FormList*>(list.get())));
  if (formList && !formList->isUpdating()) handleListUpdated();
}

void StreamHierarchyModel::handleUpdateItem(ObjectTreeItem* item) {
  StreamListModel::handleUpdateItem(item);
  if (!item || !formList || !formList->isValid()) return;
  auto* stream = qobject_cast<Stream*>(item->rawObject());
  if (!stream) return;
  const Ptr<Stream> parent = stream->parentStream();
  auto* held = item->parent() ? qobject_cast<Stream*>(item->parent()->rawObject()) : nullptr;
  // When the row above holds no stream there is nothing to compare, so top rows start no rebuild.
  if (!parent || !held || parent->hashKey() == held->hashKey() || rebuildPending) return;
  rebuildPending = true;
  QTimer::singleShot(kRebuildDelayMs, this, &StreamHierarchyModel::timerUpdate);
}

void StreamHierarchyModel::timerUpdate() {
  handleListUpdated();
  // Cleared after the rebuild, so updates that arrive during it do not start another timer.
  rebuildPending = false;
}

int StreamHierarchyModel::adjustedRowCount() const {
  // Counts the streams of the list, not the ancestors added to hang them on.
  return formList ? formList->count() : StreamListModel::adjustedRowCount();
}

QVariant StreamHierarchyModel::data(const QModelIndex& index, int role) const {
  if (drawFlat || !index.isValid()) return StreamListModel::data(index, role);
  const Ptr<Object> o = object(index, nullptr);
  auto* stream = o && o->objectType() == STREAM ? qobject_cast<Stream*>(o.get()) : nullptr;
  if (!stream) return StreamListModel::data(index, role);
  if (role == Qt::ForegroundRole) {
    const Query query = filter() ? filter()->query() : Query();
    if (!query.isNull() && context()) {
      const Query q = query.queryBySubstitutingVariables(context()->querySubstitutionVariables());
      if (!q.evaluateWithPropertyReader(stream)) return QColor(Qt::gray);
    }
  } else if (role == FetchObjectRole && !stream->isValid()) {
    stream->validate(stash(), 0, true);
  }
  return StreamListModel::data(index, role);
}

}  // namespace Obj
