// The base object model as a tree of owned ObjectTreeItem nodes under a
// root item; a flat list, answered by the base, until a root is set. Keeps
// the nodes of each object (an object may show in several), batches the
// repaints of updated rows per parent, can put an "updating" text node under
// nodes being filled, and merges a wanted set of children into a node. The
// model owns the root and so every node. GUI thread only.

#ifndef QX_DESKTOP_OBJ_TREEOBJECTMODEL_H
#define QX_DESKTOP_OBJ_TREEOBJECTMODEL_H

#include <QHash>
#include <QModelIndex>
#include <QMultiHash>
#include <QPair>
#include <QString>

#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/objecttreeitem.h"

namespace Obj {

class Text;
class TreeObjectModel;

template <class T>
void ModelReconcileItem(TreeObjectModel* model, const QModelIndex& parent, QHash<QString, Ptr<T>>& wanted);

class TreeObjectModel : public BaseObjectModel {
  Q_OBJECT
 public:
  // 0 reuses a node that shows the object under the same parent.
  enum CreateOptions { ReuseExisting = 0, AlwaysCreate = 1 };

  TreeObjectModel(Stash* stash, QObject* parent = nullptr);
  ~TreeObjectModel() override;

  // Takes ownership; the old root's rows move to the new one.
  virtual void setRootItem(ObjectTreeItem* root);
  ObjectTreeItem* rootItem() const { return mRoot; }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex index(Ptr<Object> object, int column) const override;
  QModelIndex index(ObjectTreeItem* item, int column) const;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  // The root for an invalid index.
  ObjectTreeItem* itemForIndex(const QModelIndex& index) const;

  // The base's lookup by index stays visible beside the override by row.
  using BaseObjectModel::object;
  Ptr<Object> object(int row) const override;
  void createItem(Ptr<Object> object) override;
  void removeItem(int row) override;
  void clearData() override;
  // No row notifications: the callers bracket them.
  virtual ObjectTreeItem* createItem(Ptr<Object> object, ObjectTreeItem* parent, CreateOptions options);
  // Null when the object shows anywhere already.
  virtual ObjectTreeItem* createFirstItem(Ptr<Object> object, ObjectTreeItem* parent);
  void addItem(ObjectTreeItem* item);
  ObjectTreeItem* findItem(Object* object) const;
  bool removeFromHash(ObjectTreeItem* item);
  void removeEntry(ObjectTreeItem* item);
  void removeItem(ObjectTreeItem* item);

  void setUpdatingText(const QString& text);
  QString updatingText() const;
  Ptr<Text> updatingTextObject() const;
  virtual void addTextItem(ObjectTreeItem* item);
  bool isParentOfText(ObjectTreeItem* item) const;
  void removeTextChild(ObjectTreeItem* item);

  template <class T>
  void reconcileItem(const QModelIndex& parent, QHash<QString, Ptr<T>>& wanted) {
    ModelReconcileItem<T>(this, parent, wanted);
  }

  virtual void dump() const;
  virtual QString dumpRow(const QModelIndex& index, int depth) const;

 signals:
  void itemUpdated(const QModelIndex& index);

 public slots:
  void objectUpdated(Obj::Object* object) override;

 protected:
  template <class T>
  friend void ModelReconcileItem(TreeObjectModel* model, const QModelIndex& parent, QHash<QString, Ptr<T>>& wanted);

  void flushUpdates() override;
  bool isShown(Object* object) const override;
  virtual void flushUpdateRange(const Object* parent, int first, int last);
  virtual void handleUpdateItem(ObjectTreeItem*) {}
  virtual int firstColumnSort() { return 0; }

 private:
  // The factory's node for the object, linked under parent; null when the
  // factory makes none.
  ObjectTreeItem* linkNewNode(Ptr<Object> object, ObjectTreeItem* parent, bool atFront);
  ObjectTreeItem* nodeUnder(const Object* object, const ObjectTreeItem* parent) const;
  void expandUpdateRanges(const Object* parent, int row);
  void flushUpdateRanges();
  void rdump(const QModelIndex& index, int depth) const;

  ObjectTreeItem* mRoot = nullptr;
  QMultiHash<const Object*, ObjectTreeItem*> itemMap;
  QHash<const Object*, QPair<int, int>> updateRanges;
  Ptr<Text> mUpdatingText;
};

// Makes the children of parent's node match wanted, which it consumes: on
// return it holds the objects that were inserted. Vanished runs go bottom-up,
// each with its own removal; the new ones follow in one insertion.
template <class T>
void ModelReconcileItem(TreeObjectModel* model, const QModelIndex& parent, QHash<QString, Ptr<T>>& wanted) {
  ObjectTreeItem* node = model->itemForIndex(parent);
  if (!node) return;
  const int n = node->children.count();
  if (n == 0 && wanted.isEmpty()) return;
  if (n > 0 && wanted.isEmpty()) {
    model->beginRemoveRows(parent, 0, n - 1);
    for (int r = n - 1; r >= 0; --r) model->removeItem(node->children.at(r));
    model->endRemoveRows();
    return;
  }
  if (n > 0) {
    int first = n;
    int count = 0;
    for (int r = n - 1; r >= 0; --r) {
      Object* o = node->children.at(r)->rawObject();
      if (o && wanted.remove(o->hashKey()) > 0) continue;
      if (r == first - 1) {
        first = r;
        ++count;
        continue;
      }
      if (count > 0) model->removeRows(first, count, parent);
      first = r;
      count = 1;
    }
    if (count > 0) model->removeRows(first, count, parent);
  }
  if (wanted.isEmpty()) return;
  const int c = node->children.count();
  model->beginInsertRows(parent, c, c + wanted.count() - 1);
  for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it)
    model->createItem(it.value(), node, TreeObjectModel::ReuseExisting);
  model->endInsertRows();
}

}  // namespace Obj

#endif
