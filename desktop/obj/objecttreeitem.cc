/*
 * Builds a tree of rows over shared objects and, separately, keeps lists of child objects under
 * their parent's hashKey(). An item owns the items below it: deleting it unlinks it from its
 * parent and deletes its children. Its object is held by Ptr and pointed at the item's store
 * whenever it is set or handed out. ParentChildListHash owns its lists and remembers the last one
 * found, a shortcut that must be forgotten before a list is added or deleted.
 */
#include "desktop/obj/objecttreeitem.h"

namespace Obj {

// Takes over the parent's store but does not enter itself in the parent's children; until someone
// does, row() answers 0.
ObjectTreeItem::ObjectTreeItem(ObjectTreeItem* parent)
    : mParent(parent), mStash(parent ? parent->mStash : nullptr) {}

ObjectTreeItem::~ObjectTreeItem() {
  if (mParent) mParent->removeChild(this);
  clear();
}

void ObjectTreeItem::setObject(Ptr<Object> object) {
  if (object) object->setStash(mStash);
  mObject = object;
}

QVariant ObjectTreeItem::columnData(const QAbstractItemModel*, int column, int role) const {
  if (role == Qt::EditRole || role == SortValueRole) return QVariant(label());
  if (role == Qt::DisplayRole && column == 0) return QVariant(label());
  return QVariant();
}

void ObjectTreeItem::expand() {
  if (mObject) mObject->validate(mStash, 0, true);
}

ObjectTreeItem* ObjectTreeItem::createItem(Ptr<Object>) { return new ObjectTreeItem(mStash); }

ObjectTreeItem* ObjectTreeItem::nextSibling() const {
  if (!mParent) return nullptr;
  const int i = mParent->children.indexOf(const_cast<ObjectTreeItem*>(this));
  if (i < 0 || i + 1 >= mParent->children.count()) return nullptr;
  return mParent->children.at(i + 1);
}

int ObjectTreeItem::row() const {
  if (!mParent) return 0;
  // A model asks every row for its parent's row, which a search would make
  // quadratic in a long list.
  const QList<ObjectTreeItem*>& siblings = mParent->children;
  // The hint is checked against the list each time, so adding or removing rows need not reset it;
  // a stale one costs a single search.
  if (mRowHint >= 0 && mRowHint < siblings.size() && siblings.at(mRowHint) == this) return mRowHint;
  mRowHint = qMax(0, siblings.indexOf(const_cast<ObjectTreeItem*>(this)));
  return mRowHint;
}

Ptr<Object> ObjectTreeItem::object() const {
  // The object is shared, so another user may have moved it to a different store since it was set.
  if (mObject) mObject->setStash(mStash);
  return mObject;
}

void ObjectTreeItem::clear() {
  const QList<ObjectTreeItem*> snapshot = children;
  children.clear();
  // Unlinked first: each child taking itself out of a full list made
  // clearing n rows cost n * n / 2.
  for (ObjectTreeItem* child : snapshot) {
    child->mParent = nullptr;
    delete child;
  }
}

void ObjectTreeItem::removeChild(ObjectTreeItem* child) { children.removeAll(child); }

ParentChildListHash::ChildList* ParentChildListHash::find(const QString& key) const {
  if (lastList && key == lastKey) return lastList;
  ChildList* list = lists.value(key);
  if (list) {
    lastKey = key;
    lastList = list;
  }
  return list;
}

ParentChildListHash::ChildList* ParentChildListHash::findChildList(const Object* parent) {
  return parent ? find(parent->hashKey()) : nullptr;
}

const ParentChildListHash::ChildList* ParentChildListHash::findChildList(const Object* parent) const {
  return parent ? find(parent->hashKey()) : nullptr;
}

ParentChildListHash::ChildList* ParentChildListHash::createChildList(const Object* parent) {
  if (!parent) return nullptr;
  forgetLast();
  auto* list = new ChildList;
  // Inserting over an existing key would lose the old list undeleted, which is why setParentChild
  // removes the parent first.
  lists.insert(parent->hashKey(), list);
  return list;
}

void ParentChildListHash::setParentChild(const Object* parent, const Ptr<Object>& child) {
  if (findChildList(parent)) removeParent(parent);
  createChildList(parent)->append(child);
}

void ParentChildListHash::removeParent(const Object* parent) {
  if (!parent) return;
  forgetLast();
  // Out of the map before its members are visited, so a cycle ends.
  ChildList* list = lists.take(parent->hashKey());
  if (!list) return;
  // If A lists B and B lists A, removing A takes A's list, then B's, then finds none for A and
  // returns.
  for (const Ptr<Object>& child : *list) removeParent(child.get());
  delete list;
}

void ParentChildListHash::clear() {
  forgetLast();
  qDeleteAll(lists);
  lists.clear();
}

}  // namespace Obj
