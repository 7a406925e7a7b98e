/*
 * Works as a tree once a root is set: a model index then carries its node as internal pointer, and
 * its row is the node's position among its parent's children. itemMap leads from an object to its
 * nodes and must lose a node before that node is deleted. Updates run from objectUpdated, which
 * widens one row range per parent, to flushUpdates, which turns the ranges into dataChanged
 * signals.
 */
#include "desktop/obj/treeobjectmodel.h"

#include <QTextStream>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/streamutil.h"
#include "desktop/obj/text.h"

namespace Obj {

namespace {

DebugLog::Category* const sLog = DebugLog::GetCategory("Obj.TreeObjectModel");

// The update ranges of the root's children are filed under this; no object
// lives at that address.
const Object* const kRootKey = reinterpret_cast<const Object*>(1);

}  // namespace

TreeObjectModel::TreeObjectModel(Stash* stash, QObject* parent) : BaseObjectModel(stash, parent) {}

TreeObjectModel::~TreeObjectModel() {
  delete mRoot;
  mRoot = nullptr;
}

// The nodes themselves move, so itemMap stays right. While the old root has children, the new root
// must not be null, as they are appended to it.
void TreeObjectModel::setRootItem(ObjectTreeItem* root) {
  if (root == mRoot) return;
  if (mRoot) {
    for (ObjectTreeItem* child : mRoot->children) {
      root->appendChild(child);
      child->setParent(root);
    }
    // Emptied first, so that deleting the old root does not take the moved children with it.
    mRoot->children.clear();
    delete mRoot;
  }
  mRoot = root;
}

// Gives null for an invalid index while no root is set, so callers test the result.
ObjectTreeItem* TreeObjectModel::itemForIndex(const QModelIndex& index) const {
  if (index.isValid() && index.row() >= 0 && index.column() >= 0 && index.model())
    return static_cast<ObjectTreeItem*>(index.internalPointer());
  return mRoot;
}

int TreeObjectModel::rowCount(const QModelIndex& parent) const {
  if (!mRoot) return BaseObjectModel::rowCount(parent);
  // Only column 0 has children, as is usual in Qt models; parent() likewise answers with column 0.
  if (parent.column() > 0) return 0;
  ObjectTreeItem* node = itemForIndex(parent);
  return node ? node->children.count() : 0;
}

QModelIndex TreeObjectModel::index(int row, int column, const QModelIndex& parent) const {
  if (!mRoot) return BaseObjectModel::index(row, column, parent);
  if (row < 0 || column < 0 || parent.column() > 0) return QModelIndex();
  ObjectTreeItem* node = itemForIndex(parent);
  if (!node || row >= node->children.count()) return QModelIndex();
  return createIndex(row, column, node->children.at(row));
}

QModelIndex TreeObjectModel::index(ObjectTreeItem* item, int column) const {
  if (!item || item == mRoot) return QModelIndex();
  return createIndex(item->row(), column, item);
}

QModelIndex TreeObjectModel::index(Ptr<Object> object, int column) const {
  if (!mRoot) return BaseObjectModel::index(object, column);
  // For an object with several nodes this is the index of the one entered last, as findItem
  // returns that one.
  return index(findItem(object.get()), column);
}

QModelIndex TreeObjectModel::parent(const QModelIndex& index) const {
  if (!mRoot) return BaseObjectModel::parent(index);
  if (!index.isValid()) return QModelIndex();
  ObjectTreeItem* node = itemForIndex(index);
  ObjectTreeItem* up = node ? node->parent() : nullptr;
  if (!up || up == mRoot) return QModelIndex();
  return createIndex(up->row(), 0, up);
}

bool TreeObjectModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (!mRoot) return BaseObjectModel::removeRows(row, count, parent);
  ObjectTreeItem* node = itemForIndex(parent);
  if (!node || row < 0 || count <= 0 || row + count > node->children.count()) return false;
  beginRemoveRows(parent, row, row + count - 1);
  // Runs from the last row up, so that a removal does not shift the rows still to go: row 2 with
  // count 3 removes 4, 3, 2.
  for (int r = row + count - 1; r >= row; --r) removeItem(node->children.at(r));
  endRemoveRows();
  return true;
}

Ptr<Object> TreeObjectModel::object(int row) const {
  if (!mRoot) return BaseObjectModel::object(row);
  if (row < 0 || row >= mRoot->children.count()) return Ptr<Object>();
  return mRoot->children.at(row)->object();
}

void TreeObjectModel::createItem(Ptr<Object> object) {
  if (!mRoot) {
    BaseObjectModel::createItem(object);
    return;
  }
  createItem(object, mRoot, ReuseExisting);
}

void TreeObjectModel::removeItem(int row) {
  if (!mRoot) {
    BaseObjectModel::removeItem(row);
    return;
  }
  if (row >= 0 && row < mRoot->children.count()) removeItem(mRoot->children.at(row));
}

void TreeObjectModel::clearData() {
  BaseObjectModel::clearData();
  if (mRoot) mRoot->clear();
  // The map holds bare pointers to the nodes just cleared, so it has to be emptied along with
  // them. The root itself stays set.
  itemMap.clear();
  updateRanges.clear();
}

bool TreeObjectModel::isShown(Object* object) const {
  if (!mRoot) return BaseObjectModel::isShown(object);
  // Only a node directly under the root counts; an object that shows deeper in the tree is not
  // shown in this sense.
  return nodeUnder(object, mRoot) != nullptr;
}

ObjectTreeItem* TreeObjectModel::nodeUnder(const Object* object, const ObjectTreeItem* parent) const {
  // Entries with equal keys lie next to each other in a QMultiHash, so the walk can stop at the
  // first other key.
  for (auto it = itemMap.constFind(object); it != itemMap.constEnd() && it.key() == object; ++it)
    if (it.value()->parent() == parent) return it.value();
  return nullptr;
}

// Leaves itemMap alone: callers that want the node found add it themselves, and addTextItem relies
// on it staying out.
ObjectTreeItem* TreeObjectModel::linkNewNode(Ptr<Object> object, ObjectTreeItem* parent, bool atFront) {
  ObjectTreeItem* node = mRoot->createItem(object);
  if (!node) return nullptr;
  if (atFront) {
    parent->prependChild(node);
  } else {
    parent->appendChild(node);
  }
  node->setParent(parent);
  node->setObject(object);
  return node;
}

ObjectTreeItem* TreeObjectModel::createItem(Ptr<Object> object, ObjectTreeItem* parent, CreateOptions options) {
  if (!parent || !mRoot) return nullptr;
  if (options == ReuseExisting) {
    // A reused node returns at once, so it gets neither a second map entry nor another updating
    // text.
    if (ObjectTreeItem* existing = nodeUnder(object.get(), parent)) return existing;
  }
  ObjectTreeItem* node = linkNewNode(object, parent, false);
  if (!node) return nullptr;
  addItem(node);
  addTextItem(node);
  return node;
}

ObjectTreeItem* TreeObjectModel::createFirstItem(Ptr<Object> object, ObjectTreeItem* parent) {
  if (!parent || !mRoot || findItem(object.get())) return nullptr;
  ObjectTreeItem* node = linkNewNode(object, parent, true);
  // A null node from the factory is harmless here, since addItem ignores it. Unlike createItem, no
  // updating text is put under the new node.
  addItem(node);
  return node;
}

void TreeObjectModel::addItem(ObjectTreeItem* item) {
  if (!item || !item->rawObject()) return;
  const Object* o = item->rawObject();
  // A QMultiHash would accept the same pair twice, and objectUpdated would then go through the
  // node twice.
  for (auto it = itemMap.constFind(o); it != itemMap.constEnd() && it.key() == o; ++it)
    if (it.value() == item) return;
  itemMap.insert(o, item);
}

ObjectTreeItem* TreeObjectModel::findItem(Object* object) const {
  if (!mRoot) {
    if (findRow(object) < 0) return nullptr;
    ObjectTreeItem* handler = objectHandler(object->objectType());
    // Without a root there are no nodes, so the handler for the object's type is pointed at the
    // object instead. A later call may point the same handler elsewhere, so the result should not
    // be kept.
    if (handler) handler->setObject(Ptr<Object>(object));
    return handler;
  }
  return itemMap.value(object, nullptr);
}

// Looks under the object the node holds now, so a node has to be taken out before its object is
// changed; otherwise the old entry stays.
bool TreeObjectModel::removeFromHash(ObjectTreeItem* item) {
  if (!item || !item->rawObject()) return false;
  return itemMap.remove(item->rawObject(), item) > 0;
}

void TreeObjectModel::removeEntry(ObjectTreeItem* item) {
  // Ends at a node that is not in the map, such as an updating text, without looking below it.
  if (!removeFromHash(item)) return;
  for (ObjectTreeItem* child : item->children) removeEntry(child);
}

void TreeObjectModel::removeItem(ObjectTreeItem* item) {
  if (!item) return;
  // The entries of the whole subtree go first, while the nodes can still be walked; after the
  // delete they would dangle.
  removeEntry(item);
  delete item;
}

void TreeObjectModel::setUpdatingText(const QString& text) {
  if (text.isEmpty()) {
    mUpdatingText.reset();
    return;
  }
  // A new object for each text, rather than a change to the old one, which nodes may still show.
  mUpdatingText = Ptr<Text>(new Text(stash()));
  mUpdatingText->setText(text);
}

QString TreeObjectModel::updatingText() const { return mUpdatingText ? mUpdatingText->text() : QString(); }

Ptr<Text> TreeObjectModel::updatingTextObject() const { return mUpdatingText; }

void TreeObjectModel::addTextItem(ObjectTreeItem* item) {
  if (!mUpdatingText || !item || !mRoot || !item->isExpandable()) return;
  // Not in the item map: the text is no object a view looks up.
  linkNewNode(Ptr<Object>(mUpdatingText), item, false);
}

bool TreeObjectModel::isParentOfText(ObjectTreeItem* item) const {
  // Text has no meta-object of its own, so qobject_cast could not tell it from other objects. The
  // count makes this true only while the text is the sole child.
  return item && item->children.count() == 1 && dynamic_cast<Text*>(item->children.first()->rawObject());
}

// Sends its own row signals, so it must not be called inside another bracket. Only the first child
// is looked at, and other children may follow it.
void TreeObjectModel::removeTextChild(ObjectTreeItem* item) {
  if (!item || item->children.isEmpty() || !dynamic_cast<Text*>(item->children.first()->rawObject())) return;
  beginRemoveRows(index(item, 0), 0, 0);
  removeItem(item->children.first());
  endRemoveRows();
}

void TreeObjectModel::objectUpdated(Object* object) {
  if (!mRoot) {
    BaseObjectModel::objectUpdated(object);
    return;
  }
  // A copy of the nodes, since removals in the loop change itemMap.
  const QList<ObjectTreeItem*> nodes = itemMap.values(object);
  for (ObjectTreeItem* node : nodes) {
    // An earlier removal in this loop may have taken this node with it.
    if (!itemMap.contains(object, node)) continue;
    handleUpdateItem(node);
    // Row and parent are read after handleUpdateItem, which a subclass may use to change the node.
    const int row = node->row();
    ObjectTreeItem* up = node->parent();
    // A row whose object the update replaced (a vanished file's notice)
    // stays.
    const bool replaced = node->rawObject() != object;
    if (!replaced && deleteNonExistingObjects() && !object->exists()) {
      beginRemoveRows(index(up, 0), row, row);
      removeItem(node);
      endRemoveRows();
      continue;
    }
    if (object->objectType() == DIRECTORY) continue;
    // A parent without an object has no key of its own, so its range is filed under kRootKey,
    // which flushUpdateRange resolves to the root.
    const Object* key = up && up->rawObject() ? up->rawObject() : kRootKey;
    expandUpdateRanges(key, row);
    scheduleUpdate();
  }
}

void TreeObjectModel::expandUpdateRanges(const Object* parent, int row) {
  auto it = updateRanges.find(parent);
  if (it == updateRanges.end()) {
    updateRanges.insert(parent, qMakePair(row, row));
    return;
  }
  // One range covers all updated rows and those between: rows 7, 3 and 5 give 7 to 7, then 3 to 7,
  // which 5 leaves as it is.
  it->first = qMin(it->first, row);
  it->second = qMax(it->second, row);
}

void TreeObjectModel::flushUpdates() {
  if (!mRoot) {
    BaseObjectModel::flushUpdates();
    return;
  }
  flushUpdateRanges();
}

void TreeObjectModel::flushUpdateRanges() {
  while (!updateRanges.isEmpty()) {
    auto it = updateRanges.begin();
    const Object* parent = it.key();
    const QPair<int, int> range = it.value();
    // Taken out before the signal goes, because a listener may cause new ranges to be filed; the
    // loop picks those up as well.
    updateRanges.erase(it);
    flushUpdateRange(parent, range.first, range.second);
  }
}

void TreeObjectModel::flushUpdateRange(const Object* parent, int first, int last) {
  // The parent may have gone since the range was filed, so its address is only looked up, not
  // dereferenced.
  ObjectTreeItem* node = parent == kRootKey ? mRoot : itemMap.value(parent, nullptr);
  if (!node) return;
  // Rows may have gone too: a range of 3 to 9 with five children left shrinks to 3 to 4, and with
  // three left it is dropped.
  last = qMin(last, node->children.count() - 1);
  if (first > last) return;
  emit dataChanged(createIndex(first, firstColumnSort(), node->children.at(first)),
                   createIndex(last, columnCount() - 1, node->children.at(last)));
}

void TreeObjectModel::dump() const {
  if (sLog->passes(0)) {
    QString line;
    QTextStream s(&line);
    s << " this=" << StreamUtil::HexAddr(this) << ' ' << objectName();
    s.flush();
    DebugLog::Write(0, "Obj.TreeObjectModel", line);
  }
  rdump(QModelIndex(), 0);
}

// The first call has the invalid index, so the root gets the line at depth 0 and its rows depth 1.
// Without a root, the walk ends after that line.
void TreeObjectModel::rdump(const QModelIndex& index, int depth) const {
  if (sLog->passes(0)) DebugLog::Write(0, "Obj.TreeObjectModel", dumpRow(index, depth));
  ObjectTreeItem* node = itemForIndex(index);
  if (!node) return;
  for (int r = 0; r < node->children.count(); ++r) rdump(this->index(r, 0, index), depth + 1);
}

QString TreeObjectModel::dumpRow(const QModelIndex& index, int depth) const {
  ObjectTreeItem* node = itemForIndex(index);
  Object* o = node ? node->rawObject() : nullptr;
  QString line;
  QTextStream s(&line);
  s << StreamUtil::indent(depth) << " i=" << StreamUtil::i2(index.row()) << " ti=" << StreamUtil::HexAddr(node)
    << " obj=" << StreamUtil::HexAddr(o) << " cct=" << (node ? node->children.count() : 0) << ' '
    << (o ? o->name() : QString());
  s.flush();
  return line;
}

}  // namespace Obj
