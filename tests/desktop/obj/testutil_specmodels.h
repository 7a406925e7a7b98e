// Helpers of the spec models' tests and benchmarks: a node class that
// expands the nodes of changes, groups and users as the views' nodes do,
// and a model's column of a property, added when the model lacks it.

#ifndef QX_TESTS_DESKTOP_OBJ_TESTUTIL_SPECMODELS_H
#define QX_TESTS_DESKTOP_OBJ_TESTUTIL_SPECMODELS_H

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

inline int ColumnOf(Obj::BaseObjectModel& model, const QString& property) {
  if (model.propertyIndex(property) < 0) model.appendUserColumn(property, property);
  return model.propertyIndex(property);
}

}  // namespace Testing
}  // namespace Obj

#endif
