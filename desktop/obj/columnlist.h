// The columns of one object model: the property each shows and its header
// values. Property columns come from the type registry's keys for the
// model's property type and are rebuilt when the connection comes up (and,
// for jobs, when the job form changes); user columns that views add are
// recorded and put back after every rebuild. A QObject child of its model,
// on which it announces column changes. GUI thread only.

#ifndef QX_DESKTOP_OBJ_COLUMNLIST_H
#define QX_DESKTOP_OBJ_COLUMNLIST_H

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include "desktop/obj/formdesclist.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/enumstrings.h"
#include "desktop/op/message.h"

namespace Obj {

class BaseObjectModel;

struct ColumnData {
  QString property;  // empty for a plain titled column
  QVariant display;
  QVariant decoration;
  QVariant sizeHint;
  QVariant alternativeTitle;  // invalid: the display title
};

struct UserColumn {
  int index = -1;  // 0 in front, -1 at the end; used without an anchor
  QString anchor;  // in front of the column of this property, else at the end
  QString property;
  QString title;
};

class ColumnList : public QObject {
  Q_OBJECT
 public:
  explicit ColumnList(BaseObjectModel* model);

  int count() const { return columns.count(); }
  bool isEmpty() const { return columns.isEmpty(); }
  ObjectType propertyType() const { return mPropertyType; }
  QString propertyFromIndex(int column) const;
  int indexFromProperty(const QString& property) const;
  QVariant columnData(int column, int role) const;
  // Beyond the end a non-null value adds the columns up to this one.
  bool setColumnData(int column, int role, const QVariant& value);
  // Announces nothing: models call it while being built.
  void appendColumn(const QString& title);
  void setPropertyType(ObjectType type);
  void setFromPropertyList();
  // Not recorded; nothing while the list is empty.
  void insertUserColumn(const UserColumn& column);
  void insertUserColumn(const QString& anchor, const QString& property, const QString& title);
  void insertUserColumn(int index, const QString& property, const QString& title);
  void appendUserColumn(const QString& property, const QString& title);
  void prependUserColumn(const QString& property, const QString& title);

 private slots:
  void statusChanged(Op::ConnectionStatus status, const Op::Message& message);
  void formDescUpdated(Op::FormType type);

 private:
  void recordAndInsert(const UserColumn& column);

  BaseObjectModel* model;
  ObjectType mPropertyType = UNKNOWN;
  QVector<ColumnData> columns;
  QVector<UserColumn> userColumns;
  QMetaObject::Connection statusConnection;
  QMetaObject::Connection formDescConnection;
};

}  // namespace Obj

#endif
