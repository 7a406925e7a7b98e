// Helpers of the spec models' tests and benchmarks: a node class that
// expands the nodes of changes, groups and users as the views' nodes do,
// a model's rows as a sorted list of paths, and a model's column of a
// property, added when the model lacks it.

#ifndef QX_TESTS_DESKTOP_OBJ_TESTUTIL_SPECMODELS_H
#define QX_TESTS_DESKTOP_OBJ_TESTUTIL_SPECMODELS_H

#include <QAbstractItemModel>
#include <QStringList>
#include <algorithm>

#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/objecttreeitem.h"

namespace Obj {
namespace Testing {

class SpecItem : public Obj::ObjectTreeItem {
 public:
  using Obj::ObjectTreeItem::ObjectTreeItem;
  QString label() const override { return rawObject() ? rawObject()->name() : QString(); }
  bool isExpandable() const override {
    switch (objectType()) {
      case Obj::CHANGE:
      case Obj::PENDING_CHANGE:
      case Obj::GROUP:
      case Obj::USER:
        return true;
      default:
        return false;
    }
  }
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object>) override { return new SpecItem(stash()); }
};

// Every row as its name, under a parent as "parent/name", sorted.
inline QStringList Tree(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex(),
                        const QString& prefix = QString()) {
  QStringList out;
  for (int r = 0; r < model.rowCount(parent); ++r) {
    const QModelIndex at = model.index(r, 0, parent);
    const QString name = at.data(Obj::SortValueRole).toString().section('/', -1);
    out << prefix + name;
    out << Tree(model, at, prefix + name + "/");
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline int ColumnOf(Obj::BaseObjectModel& model, const QString& property) {
  if (model.propertyIndex(property) < 0) model.appendUserColumn(property, property);
  return model.propertyIndex(property);
}

}  // namespace Testing
}  // namespace Obj

#endif
