// The item model every object list and tree derives from: objects of one
// connection's stash as rows, properties as columns chosen through a column
// list, repaints of updated rows batched behind a 50 ms timer, display and
// sort values through formatters, and an optional message row when there is
// nothing to show. Rows hold their objects through Ptr; the model owns its
// object handlers and formatters. A flat model must register a handler per
// object type it shows (its indexes carry objects); a model whose indexes
// carry tree items registers none. GUI thread only.

#ifndef QX_DESKTOP_OBJ_BASEOBJECTMODEL_H
#define QX_DESKTOP_OBJ_BASEOBJECTMODEL_H

#include <QAbstractItemModel>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/columnlist.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/variantformatter.h"
#include "desktop/op/configuration.h"

class QTimer;

namespace Op {
class Context;
}

namespace Obj {

class BaseObjectModel;
class Stash;

template <class T>
void ModelReconcileList(BaseObjectModel* model, QHash<QString, Ptr<T>>& fresh);
template <class T>
void ModelRemoveItems(BaseObjectModel* model, QHash<QString, Ptr<T>>& gone);

extern const QString NAME_P;
extern const QString DIRECTORYPATH_P;
extern const QString SIZE_P;
extern const QString FILESIZE_P;
extern const QString HAVEREVISION_P;
extern const QString HAVEHEADREVISION_P;
extern const QString IMG_DIMENSIONS_P;
extern const QString IMG_FORMAT_P;
extern const QString IMG_RESOLUTION_P;
extern const QString IMG_DEPTH_P;

// Rows waiting for a repaint; both -1 while empty.
class UpdateRange {
 public:
  int minimumRow = -1;
  int maximumRow = -1;
  bool isEmpty() const { return minimumRow < 0; }
  void clear() { minimumRow = maximumRow = -1; }
  void expandTo(int row);
};

// The flat rows. For every row r, rowOfObject maps objects[r] to r; of an
// object inserted several times the newest entry comes first.
class ModelData {
 public:
  int count() const { return objects.count(); }
  bool isEmpty() const { return objects.isEmpty(); }
  Ptr<Object> object(int row) const;
  // The object as held, its count untouched: an index names it so, and a
  // sort makes two indexes per comparison.
  Object* rawObject(int row) const { return row >= 0 && row < objects.count() ? objects.at(row).get() : nullptr; }
  int indexOf(Object* object) const { return rowOfObject.value(object, -1); }
  void insertObject(const Ptr<Object>& object);
  void insertObjectMulti(const Ptr<Object>& object);
  void removeObject(const Ptr<Object>& object);
  void replaceObject(const Ptr<Object>& oldObject, const Ptr<Object>& newObject);
  void clear();

 private:
  QVector<Ptr<Object>> objects;
  QMultiHash<Object*, int> rowOfObject;
};

class BaseObjectModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  BaseObjectModel(Stash* stash, QObject* parent = nullptr);
  ~BaseObjectModel() override;

  Stash* stash() const { return mStash; }
  Op::Context* context() const;
  bool deleteNonExistingObjects() const { return mDeleteNonExisting; }
  void setDeleteNonExistingObjects(bool on) { mDeleteNonExisting = on; }
  bool objectTypeSort() const { return mObjectTypeSort; }
  void setObjectTypeSort(bool on) { mObjectTypeSort = on; }
  QString emptyModelString() const { return mEmptyModelString; }
  void setEmptyModelString(const QString& text) { mEmptyModelString = text; }
  bool clearingModel() const { return mClearingModel; }
  // Set by list reconciliation while it removes rows.
  void setClearingModel(bool on) { mClearingModel = on; }
  static QVariant CheckMarkImage();
  static void SetCheckMarkImage(const QVariant& image);

  ColumnList* columnList() const { return columns; }
  void setPropertyType(ObjectType type) { columns->setPropertyType(type); }
  void appendColumn(const QString& title) { columns->appendColumn(title); }
  void appendUserColumn(const QString& property, const QString& title) {
    columns->appendUserColumn(property, title);
  }
  void prependUserColumn(const QString& property, const QString& title) {
    columns->prependUserColumn(property, title);
  }
  void insertUserColumn(const QString& anchorProperty, const QString& property, const QString& title) {
    columns->insertUserColumn(anchorProperty, property, title);
  }
  void insertUserColumn(int index, const QString& property, const QString& title) {
    columns->insertUserColumn(index, property, title);
  }
  int propertyIndex(const QString& property) const { return columns->indexFromProperty(property); }
  QString findPropertyName(int column) const { return columns->propertyFromIndex(column); }
  QString findPropertyName(int column, ObjectType type) const;

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
  bool setHeaderData(const QString& property, Qt::Orientation orientation, const QVariant& value, int role);
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  virtual QModelIndex index(Ptr<Object> object, int column) const;
  QModelIndex parent(const QModelIndex& index) const override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  int findRow(Object* object) const { return modelData.indexOf(object); }
  virtual Ptr<Object> object(int row) const;
  Ptr<Object> object(const QModelIndex& index, ObjectTreeItem** item) const;
  virtual QHash<QString, Ptr<Object>> objects();
  virtual bool emptyModel() const;
  void addEmptyMessageItem();

  // Change the data only; the callers announce the rows.
  virtual void createItem(Ptr<Object> object);
  virtual void removeItem(int row);
  virtual void clearData();

  // Drop nulls, objects already shown and repeats before announcing.
  void addObjectToRoot(Ptr<Object> object);
  void addObjectsToRoot(QVector<Ptr<Object>> objects);
  void insertObject(Ptr<Object> object) { modelData.insertObject(object); }
  void insertObjectMulti(Ptr<Object> object) { modelData.insertObjectMulti(object); }
  void removeObject(Ptr<Object> object) { modelData.removeObject(object); }
  void replaceObject(Ptr<Object> oldObject, Ptr<Object> newObject) {
    modelData.replaceObject(oldObject, newObject);
  }
  void removeItems(QVector<Ptr<Object>> objects);
  template <class T>
  void reconcileList(QHash<QString, Ptr<T>>& fresh);
  template <class T>
  void removeItems(QHash<QString, Ptr<T>>& gone);

  // Takes ownership; replaces and frees an earlier handler of the type.
  void registerObjectHandler(ObjectType type, ObjectTreeItem* handler);
  ObjectTreeItem* objectHandler(ObjectType type) const { return objectHandlers.value(type); }

  QVariant formatProperty(const QVariant& value, const QString& property, const Object& object) const;
  QVariant propertyToSortValue(const QVariant& value, const QString& property, const Object& object) const;
  VariantFormatter::List* formatterList() const { return formatters; }

 public slots:
  void clear();
  virtual void objectUpdated(Obj::Object* object);

 protected slots:
  void configurationChanged(const Op::Configuration& newConfig, const Op::Configuration& oldConfig);
  virtual void handleUpdateTimer();

 protected:
  friend class ColumnList;
  template <class T>
  friend void ModelReconcileList(BaseObjectModel* model, QHash<QString, Ptr<T>>& fresh);
  template <class T>
  friend void ModelRemoveItems(BaseObjectModel* model, QHash<QString, Ptr<T>>& gone);
  void scheduleUpdate();
  virtual void flushUpdates();
  bool updateScheduled() const { return mUpdateScheduled; }
  // Whether the object (or an object of its key) is a row already.
  virtual bool isShown(Object* object) const { return findRow(object) >= 0; }

 private:
  Stash* mStash;
  ColumnList* columns;
  ModelData modelData;
  QHash<int, ObjectTreeItem*> objectHandlers;
  bool mDeleteNonExisting = false;
  bool mClearingModel = false;
  bool mObjectTypeSort = true;
  QString mEmptyModelString;
  UpdateRange pendingUpdates;
  bool mUpdateScheduled = false;
  QTimer* updateTimer;
  VariantFormatter::List* formatters;
};

}  // namespace Obj

#endif
