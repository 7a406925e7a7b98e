// One node of an item model's tree: an object (or none), its parent and its
// owned children, and what a model asks of a row. A node owns its children;
// deleting it deletes its subtree and unlinks it from its parent. Flat
// models keep one node per object type as a shared handler. Also a map from
// parent objects to owned lists of child objects. GUI thread only.

#ifndef QX_DESKTOP_OBJ_OBJECTTREEITEM_H
#define QX_DESKTOP_OBJ_OBJECTTREEITEM_H

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"

class QAbstractItemModel;

namespace Obj {

class Stash;

// Data roles of the item models besides Qt's. The numbers are what views,
// delegates and sort proxies of the program ask for, below Qt's user range
// and above its own roles.
const int kModelRoleBase = 32;
enum ModelRole {
  ObjectTreeItemRole = kModelRoleBase + 1,
  InvalidValueRole = kModelRoleBase + 2,
  SortValueRole = kModelRoleBase + 3,
  PropertyHeaderRole = kModelRoleBase + 4,
  AlternativeTitleRole = kModelRoleBase + 5,
  FetchObjectRole = kModelRoleBase + 6
};

class ObjectTreeItem {
 public:
  ObjectTreeItem() = default;
  explicit ObjectTreeItem(Stash* stash) : mStash(stash) {}
  // Takes the parent's stash; does not join the parent's children.
  explicit ObjectTreeItem(ObjectTreeItem* parent);
  virtual ~ObjectTreeItem();
  ObjectTreeItem(const ObjectTreeItem&) = delete;
  ObjectTreeItem& operator=(const ObjectTreeItem&) = delete;

  virtual void setObject(Ptr<Object> object);
  virtual QVariant columnData(const QAbstractItemModel* model, int column, int role) const;
  virtual bool isExpandable() const { return false; }
  // Asks the object for a refresh unless one runs.
  virtual void expand();
  virtual int sortPriority() const { return 50; }
  virtual QString label() const { return QString(); }
  // A node for a child object; the caller links it.
  virtual ObjectTreeItem* createItem(Ptr<Object> object);

  bool isRootItem() const { return !mParent; }
  ObjectTreeItem* parent() const { return mParent; }
  void setParent(ObjectTreeItem* parent) { mParent = parent; }
  ObjectTreeItem* nextSibling() const;
  // Position among the parent's children; 0 without a parent.
  int row() const;
  ObjectType objectType() const { return mObject ? mObject->objectType() : UNKNOWN; }
  // The object with this node's stash as its stash.
  Ptr<Object> object() const;
  // The object as held, its stash untouched.
  Object* rawObject() const { return mObject.get(); }
  Stash* stash() const { return mStash; }

  void clear();
  // Every occurrence; neither deletes it nor clears its parent.
  void removeChild(ObjectTreeItem* child);
  // The caller sets the child's parent.
  void prependChild(ObjectTreeItem* child) { children.prepend(child); }
  void appendChild(ObjectTreeItem* child) { children.append(child); }

  QList<ObjectTreeItem*> children;

 private:
  Ptr<Object> mObject;
  ObjectTreeItem* mParent = nullptr;
  Stash* mStash = nullptr;
  // Where row() last found this node; checked before it is trusted, since
  // the parent's children change without the node hearing of it.
  mutable int mRowHint = -1;
};

// Parent object's hash key to an owned list of its children.
class ParentChildListHash {
 public:
  typedef QList<Ptr<Object>> ChildList;

  ParentChildListHash() = default;
  ~ParentChildListHash() { clear(); }
  ParentChildListHash(const ParentChildListHash&) = delete;
  ParentChildListHash& operator=(const ParentChildListHash&) = delete;

  bool empty() const { return lists.isEmpty(); }
  ChildList* findChildList(const Object* parent);
  const ChildList* findChildList(const Object* parent) const;
  // Requires: the parent has no list yet.
  ChildList* createChildList(const Object* parent);
  // Requires: a parent.
  void setParentChild(const Object* parent, const Ptr<Object>& child);
  // The list and, recursively, the lists of its members.
  void removeParent(const Object* parent);
  void clear();

 private:
  ChildList* find(const QString& key) const;
  // Forgets the last list found; before any list is made or dropped.
  void forgetLast() const { lastList = nullptr; }

  QHash<QString, ChildList*> lists;
  // The last list found and its key: a sort asks for the rows of one
  // folder over and over.
  mutable QString lastKey;
  mutable ChildList* lastList = nullptr;
};

}  // namespace Obj

Q_DECLARE_METATYPE(Obj::ObjectTreeItem*)

#endif
