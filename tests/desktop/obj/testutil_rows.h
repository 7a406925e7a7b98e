// Rows of an object tree model put in and taken out by hand, announced as a
// model's own listing would announce them. Model exposes its begin/end
// insert and remove calls.

#ifndef QX_TESTS_DESKTOP_OBJ_TESTUTIL_ROWS_H
#define QX_TESTS_DESKTOP_OBJ_TESTUTIL_ROWS_H

#include <QModelIndex>

#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/treeobjectmodel.h"

namespace RowsTest {

// Appends the object under parent (the root when null).
template <class Model>
Obj::ObjectTreeItem* Append(Model& model, Ptr<Obj::Object> object, Obj::ObjectTreeItem* parent = nullptr) {
  if (!parent) parent = model.rootItem();
  const QModelIndex p = parent == model.rootItem() ? QModelIndex() : model.index(parent, 0);
  const int n = parent->children.count();
  model.beginInsertRows(p, n, n);
  Obj::ObjectTreeItem* item = model.createItem(object, parent, Obj::TreeObjectModel::AlwaysCreate);
  model.endInsertRows();
  return item;
}

// Takes the item's row out.
template <class Model>
void Remove(Model& model, Obj::ObjectTreeItem* item) {
  Obj::ObjectTreeItem* parent = item->parent();
  const QModelIndex p = parent == model.rootItem() ? QModelIndex() : model.index(parent, 0);
  const int r = item->row();
  model.beginRemoveRows(p, r, r);
  model.removeItem(item);
  model.endRemoveRows();
}

}  // namespace RowsTest

#endif
