// Helpers of the item models' tests: a row object with a key, an existence
// flag and a few properties, a node class that labels rows by name, and
// the registry keys of the row type, which a test may narrow.

#ifndef QX_TESTS_DESKTOP_OBJ_TESTUTIL_MODELS_H
#define QX_TESTS_DESKTOP_OBJ_TESTUTIL_MODELS_H

#include <QAbstractItemModelTester>
#include <QSize>
#include <QStringList>

#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/objecttyperegistry.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace Obj {
namespace Testing {

// The type the row objects claim; no class of the model uses it.
const Obj::ObjectType kRowType = Obj::ALIEN;

class RowObject : public CountingObject {
  Q_OBJECT
  Q_PROPERTY(QString key READ hashKey)
  Q_PROPERTY(qulonglong size READ size)
  Q_PROPERTY(bool flag READ flag)
  Q_PROPERTY(QSize imgResolution READ imgResolution)

 public:
  explicit RowObject(const QString& key, Obj::ObjectType type = kRowType, Stash* stash = nullptr)
      : CountingObject(type, stash), key(key) {}
  QString name() const override { return key; }
  QString hashKey() const override { return key; }
  bool exists() const override { return alive; }
  qulonglong size() const { return 2048; }
  bool flag() const { return true; }
  QSize imgResolution() const { return resolution; }

  QString key;
  bool alive = true;
  QSize resolution{300, 100};
};

class NamedItem : public Obj::ObjectTreeItem {
 public:
  using Obj::ObjectTreeItem::ObjectTreeItem;
  QString label() const override { return rawObject() ? rawObject()->name() : QString(); }
  bool isExpandable() const override { return expandable; }
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object>) override {
    auto* n = new NamedItem(stash());
    n->expandable = expandable;
    return n;
  }
  bool expandable = false;
};

// The keys the registry lists for kRowType leave out these.
inline QStringList& RowExclusions() {
  static QStringList excluded;
  return excluded;
}
inline QStringList RowExcluded(Obj::Stash*) { return RowExclusions() + QStringList{"name"}; }
inline void RegisterRowType() {
  Obj::ObjectTypeRegistry::instance()->registerObjectType(kRowType, &RowObject::staticMetaObject,
                                                          &RowExcluded, nullptr);
}

}  // namespace Testing
}  // namespace Obj

#endif
