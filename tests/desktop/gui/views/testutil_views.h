// Helpers of the views' tests: a row object whose type, key, label and sort
// values a test sets, a tree node that answers the sort role from it (and
// counts how often), and a store with a tree model of such rows under a
// proxy. Files and folders of the store are real model objects.

#ifndef QX_TESTS_DESKTOP_GUI_VIEWS_TESTUTIL_VIEWS_H
#define QX_TESTS_DESKTOP_GUI_VIEWS_TESTUTIL_VIEWS_H

#include <QAbstractItemModelTester>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/text.h"
#include "desktop/obj/treeobjectmodel.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"
#include "tests/desktop/obj/testutil_rows.h"

namespace ViewsTest {

class RowObject : public Obj::Object {
  Q_OBJECT
 public:
  // Never validated: the store would take a file or folder type for its
  // class.
  RowObject(Obj::ObjectType type, const QString& key, Obj::Stash* stash) : Obj::Object(type, stash), key(key) {}
  QString name() const override { return label.isEmpty() ? key : label; }
  QString hashKey() const override { return key; }

  QString key;
  QString label;
  // Column to sort value; display texts likewise.
  QHash<int, QVariant> sortValues;
  QHash<int, QString> texts;
};

// Folders 35, files 40, text rows 0, the rest 50.
class Node : public Obj::ObjectTreeItem {
 public:
  Node(Obj::Stash* stash, int* sortCalls) : Obj::ObjectTreeItem(stash), sortCalls(sortCalls) {}
  int sortPriority() const override {
    switch (objectType()) {
      case Obj::DIRECTORY: return 35;
      case Obj::FILE: return 40;
      case Obj::TEXT: return 0;
      default: return 50;
    }
  }
  QString label() const override { return rawObject() ? rawObject()->name() : QString(); }
  QVariant columnData(const QAbstractItemModel*, int column, int role) const override {
    const auto* row = qobject_cast<const RowObject*>(rawObject());
    if (role == Obj::SortValueRole) {
      ++*sortCalls;
      if (row) return row->sortValues.value(column);
      return rawObject() ? QVariant(rawObject()->name()) : QVariant();
    }
    if (role == Qt::DisplayRole) {
      if (row && row->texts.contains(column)) return row->texts.value(column);
      return column == 0 && rawObject() ? QVariant(rawObject()->name()) : QVariant();
    }
    if (role == Qt::ToolTipRole && row) return row->sortValues.value(column);
    return QVariant();
  }
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object>) override { return new Node(stash(), sortCalls); }

  int* sortCalls;
};

class TreeModel : public Obj::TreeObjectModel {
  Q_OBJECT
 public:
  using Obj::TreeObjectModel::TreeObjectModel;
  using Obj::TreeObjectModel::beginInsertRows;
  using Obj::TreeObjectModel::beginRemoveRows;
  using Obj::TreeObjectModel::endInsertRows;
  using Obj::TreeObjectModel::endRemoveRows;
};

// The proxy with its protected parts open to the tests; counts the rows it
// filters.
class Proxy : public Gui::DefaultProxyModel {
  Q_OBJECT
 public:
  using Gui::DefaultProxyModel::DefaultProxyModel;
  using Gui::DefaultProxyModel::cacheSortData;
  using Gui::DefaultProxyModel::lessThan;
  mutable int filtered = 0;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    ++filtered;
    return Gui::DefaultProxyModel::filterAcceptsRow(row, parent);
  }
};

using RowsTest::Append;
using RowsTest::Remove;

// A store on a fake connection with a two-column tree model and a proxy
// over it.
struct Store : Obj::Testing::FormStore {
  Store() : FormStore(true, 31, false), model(stash.get()) {
    model.appendColumn(QStringLiteral("Name"));
    model.appendColumn(QStringLiteral("Size"));
    model.setRootItem(new Node(stash.get(), &sortCalls));
    proxy.setSourceModel(&model);
  }
  Ptr<RowObject> row(const QString& key, Obj::ObjectType type = Obj::ALIEN, const QVariant& sortValue = QVariant()) {
    Ptr<RowObject> o(new RowObject(type, key, stash.get()));
    if (sortValue.isValid()) o->sortValues.insert(1, sortValue);
    return o;
  }
  Ptr<Obj::Text> text(const QString& key, const char* property = nullptr, bool value = false) {
    Ptr<Obj::Text> t(new Obj::Text(stash.get()));
    t->setHashKey(key);
    if (property) t->setProperty(property, value);
    return t;
  }
  // Appends the object under parent (the root when null).
  Obj::ObjectTreeItem* add(Ptr<Obj::Object> object, Obj::ObjectTreeItem* parent = nullptr) {
    return Append(model, object, parent);
  }
  void remove(Obj::ObjectTreeItem* item) { Remove(model, item); }
  // The proxy cell of the object.
  QModelIndex at(const Ptr<Obj::Object>& object, int column = 0) const {
    return proxy.mapFromSource(model.index(object, column));
  }
  // The names of the proxy's rows under parent, in order.
  QStringList names(const QModelIndex& parent = QModelIndex()) const {
    QStringList out;
    for (int r = 0; r < proxy.rowCount(parent); ++r) out << proxy.index(r, 0, parent).data().toString();
    return out;
  }
  Qt::CheckState state(const Ptr<Obj::Object>& object, int column = 0) const {
    return proxy.checkValue(object, column);
  }

  int sortCalls = 0;
  TreeModel model;
  Proxy proxy;
  QAbstractItemModelTester tester{&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

}  // namespace ViewsTest

#endif
