/*
 * Keeps a model's columns in step with the type registry and answers header data for them.
 * setPropertyType() starts it: setFromPropertyList() builds the property columns, and if there are
 * still none, statusChanged() tries again whenever the connection turns normal. A rebuild replaces
 * the whole list and then replays userColumns in the order they were added. Apart from
 * appendColumn(), code that adds or removes columns does so between the model's begin and end
 * calls, which views depend on.
 */
#include "desktop/obj/columnlist.h"

#include <QDebug>
#include <QStringList>

#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stash.h"

namespace Obj {

ColumnList::ColumnList(BaseObjectModel* model) : QObject(model), model(model) {}

QString ColumnList::propertyFromIndex(int column) const {
  return column >= 0 && column < columns.count() ? columns.at(column).property : QString();
}

// The first match wins. Plain titled columns have an empty property, so an empty argument finds
// the first of those and not -1.
int ColumnList::indexFromProperty(const QString& property) const {
  for (int i = 0; i < columns.count(); ++i)
    if (columns.at(i).property == property) return i;
  return -1;
}

QVariant ColumnList::columnData(int column, int role) const {
  // A column out of range reads as a default ColumnData, so no branch below has to check the index
  // again.
  const ColumnData c = column >= 0 && column < columns.count() ? columns.at(column) : ColumnData();
  switch (role) {
    case Qt::DisplayRole: {
      // Only validity is tested, so a title set to an empty string still wins over the property's
      // name. insertUserColumn() relies on this to give a column without a title a blank header.
      if (c.display.isValid()) return c.display;
      if (c.property.isEmpty()) return QVariant();
      const QString name = Object::DisplayName(mPropertyType, c.property);
      return name.isEmpty() ? c.property : name;
    }
    case Qt::DecorationRole:
      return c.decoration;
    case Qt::SizeHintRole:
      return c.sizeHint;
    case PropertyHeaderRole:
      return c.property;
    case AlternativeTitleRole:
      return c.alternativeTitle.isValid() ? c.alternativeTitle : columnData(column, Qt::DisplayRole);
    default:
      return QVariant();
  }
}

bool ColumnList::setColumnData(int column, int role, const QVariant& value) {
  if (column < 0) return false;
  if (column >= columns.count()) {
    qDebug() << "setColumnData used to add a column: "
             << "index= " << column << ", role= " << role << ", value=" << value;
    // With 2 columns, a non-null value for column 4 inserts columns 2 to 4; 2 and 3 stay blank and
    // the value goes into 4. A null value adds nothing.
    if (value.isNull()) return false;
    const int first = columns.count();
    model->beginInsertColumns(QModelIndex(), first, column);
    columns.resize(column + 1);
    model->endInsertColumns();
  }
  ColumnData& c = columns[column];
  switch (role) {
    case Qt::DisplayRole:
      c.display = value;
      return true;
    case Qt::DecorationRole:
      c.decoration = value;
      return true;
    case Qt::SizeHintRole:
      c.sizeHint = value;
      return true;
    case AlternativeTitleRole:
      c.alternativeTitle = value;
      return true;
    default:
      return false;
  }
}

void ColumnList::appendColumn(const QString& title) {
  ColumnData c;
  c.display = title;
  columns.append(c);
}

// The connection handles are tested so that a second call does not connect twice. Only jobs follow
// changes of the form description.
void ColumnList::setPropertyType(ObjectType type) {
  mPropertyType = type;
  Stash* stash = model->stash();
  if (type == JOB && stash && !formDescConnection) {
    if (Op::FormDescList* list = stash->formDescList())
      formDescConnection = connect(list, &Op::FormDescList::formDescUpdated, this, &ColumnList::formDescUpdated);
  }
  setFromPropertyList();
  if (columns.isEmpty() && stash && !statusConnection)
    statusConnection = connect(stash, &Stash::connectionStatusChanged, this, &ColumnList::statusChanged);
}

void ColumnList::statusChanged(Op::ConnectionStatus status, const Op::Message&) {
  if (status != Op::CS_Normal) return;
  setFromPropertyList();
  // The wait ends only once there are columns. A normal status that still brings no keys leaves
  // the connection in place for the next one.
  if (!columns.isEmpty()) {
    disconnect(statusConnection);
    statusConnection = QMetaObject::Connection();
  }
}

void ColumnList::formDescUpdated(Op::FormType type) {
  if (type == Op::FORM_JOB) setFromPropertyList();
}

void ColumnList::setFromPropertyList() {
  QStringList current;
  for (const ColumnData& c : columns) current << c.property;
  const QStringList keys = ObjectTypeRegistry::instance()->propertyKeysForLists(model->stash(), mPropertyType);
  // An empty answer keeps the present columns instead of clearing them, and an identical list
  // spares the views a removal and insertion of every column.
  if (keys.isEmpty() || keys == current) return;
  if (!columns.isEmpty()) {
    model->beginRemoveColumns(QModelIndex(), 0, columns.count() - 1);
    columns.clear();
    model->endRemoveColumns();
  }
  // Ended before the user columns go in: column insertions cannot nest.
  model->beginInsertColumns(QModelIndex(), 0, keys.count() - 1);
  for (const QString& key : keys) {
    ColumnData c;
    c.property = key;
    columns.append(c);
  }
  model->endInsertColumns();
  for (const UserColumn& u : userColumns) insertUserColumn(u);
}

void ColumnList::insertUserColumn(const UserColumn& column) {
  if (columns.isEmpty()) return;
  // An anchor that is not found gives -1 and so joins the case of index -1: both end up behind the
  // last column. With 3 columns, an index of 5 also becomes 3.
  int at = column.anchor.isEmpty() ? column.index : indexFromProperty(column.anchor);
  // An index that no longer fits the rebuilt list goes at the end.
  if (at < 0 || at > columns.count()) at = columns.count();
  model->beginInsertColumns(QModelIndex(), at, at);
  ColumnData c;
  c.property = column.property;
  c.display = QVariant(column.title.isNull() ? QString(QLatin1String("")) : column.title);
  columns.insert(at, c);
  model->endInsertColumns();
}

// Recorded even while the list is empty: the insertion then does nothing, and the column appears
// with the next rebuild.
void ColumnList::recordAndInsert(const UserColumn& column) {
  userColumns.append(column);
  insertUserColumn(column);
}

void ColumnList::insertUserColumn(const QString& anchor, const QString& property, const QString& title) {
  UserColumn u;
  // Counts only when the anchor is empty, and then puts the column in front; a named anchor that
  // is missing puts it at the end.
  u.index = 0;
  u.anchor = anchor;
  u.property = property;
  u.title = title;
  recordAndInsert(u);
}

void ColumnList::insertUserColumn(int index, const QString& property, const QString& title) {
  UserColumn u;
  u.index = index;
  u.property = property;
  u.title = title;
  recordAndInsert(u);
}

void ColumnList::appendUserColumn(const QString& property, const QString& title) {
  insertUserColumn(-1, property, title);
}

void ColumnList::prependUserColumn(const QString& property, const QString& title) {
  insertUserColumn(0, property, title);
}

}  // namespace Obj
