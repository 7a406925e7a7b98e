// Merging a fresh list of objects into a model's top-level rows in place,
// and removing the rows of a list of objects. Rows match entries by the
// hashKey() of their objects, never by identity. GUI thread only.

#ifndef QX_DESKTOP_OBJ_MODELRECONCILE_H
#define QX_DESKTOP_OBJ_MODELRECONCILE_H

#include <QHash>
#include <QModelIndex>
#include <QString>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/baseobjectmodel.h"

namespace Obj {

// Consumes fresh: what is left are the objects that were added. Each block
// of adjacent vanished rows goes with one removal, the last block first;
// the new objects follow the kept rows in one insertion.
template <class T>
void ModelReconcileList(BaseObjectModel* model, QHash<QString, Ptr<T>>& fresh) {
  if (fresh.isEmpty()) {
    model->clear();
  } else {
    model->setClearingModel(true);
    const int n = model->rowCount();
    int first = n;
    int count = 0;
    for (int i = n - 1; i >= 0; --i) {
      Ptr<Object> o = model->object(i);
      if (o && fresh.remove(o->hashKey()) > 0) continue;
      if (i + 1 == first) {
        ++count;
        first = i;
        continue;
      }
      if (count > 0) model->removeRows(first, count, QModelIndex());
      first = i;
      count = 1;
    }
    if (count > 0) model->removeRows(first, count, QModelIndex());
    model->setClearingModel(false);
  }
  if (!fresh.isEmpty()) {
    const int m = model->rowCount();
    model->beginInsertRows(QModelIndex(), m, m + fresh.count() - 1);
    for (auto it = fresh.constBegin(); it != fresh.constEnd(); ++it) model->createItem(it.value());
    model->endInsertRows();
  }
  if (model->emptyModel() && model->rowCount() == 0 && !model->emptyModelString().isEmpty())
    model->addEmptyMessageItem();
}

// Leaves gone unchanged; one removal per row, from the last row up.
template <class T>
void ModelRemoveItems(BaseObjectModel* model, QHash<QString, Ptr<T>>& gone) {
  if (gone.isEmpty()) return;
  for (int i = model->rowCount() - 1; i >= 0; --i) {
    Ptr<Object> o = model->object(i);
    if (!o || !gone.contains(o->hashKey())) continue;
    model->beginRemoveRows(QModelIndex(), i, i);
    model->removeItem(i);
    model->endRemoveRows();
  }
}

template <class T>
void BaseObjectModel::reconcileList(QHash<QString, Ptr<T>>& fresh) {
  ModelReconcileList<T>(this, fresh);
}

template <class T>
void BaseObjectModel::removeItems(QHash<QString, Ptr<T>>& gone) {
  ModelRemoveItems<T>(this, gone);
}

}  // namespace Obj

#endif
