// Rows of a store without a server, which makes no files, each named by its
// key, and the tree node that labels a row by that name.

#ifndef QX_BENCH_DESKTOP_GUI_VIEWS_BENCHROWS_H
#define QX_BENCH_DESKTOP_GUI_VIEWS_BENCHROWS_H

#include <QString>

#include "desktop/obj/object.h"
#include "desktop/obj/objecttreeitem.h"

namespace BenchRows {

class Row : public Obj::Object {
 public:
  Row(const QString& name, Obj::Stash* stash) : Obj::Object(Obj::ALIEN, stash), key(name) {}
  QString name() const override { return key; }
  QString hashKey() const override { return key; }
  const QString key;
};

class NameNode : public Obj::ObjectTreeItem {
 public:
  using Obj::ObjectTreeItem::ObjectTreeItem;
  QString label() const override { return rawObject() ? rawObject()->name() : QString(); }
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object>) override { return new NameNode(stash()); }
};

}  // namespace BenchRows

#endif
