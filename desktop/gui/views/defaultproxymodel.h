// The proxy between an object item model and its view: row filters that know
// files and folders, an order of item priority, then typed sort value (kept
// per object and column in a cache), then label, and check boxes whose
// states it keeps itself by object key and spreads down and up as checked,
// unchecked or partially checked. Over an object model, what a comparison
// needs of a row is read once until the source or the proxy announces a
// change, so a sort of n rows asks the model n times, not n log n. The
// proxy owns its caches; the source model is not owned. GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_DEFAULTPROXYMODEL_H
#define QX_DESKTOP_GUI_VIEWS_DEFAULTPROXYMODEL_H

#include <QHash>
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"

namespace Obj {
class Directory;
class File;
class ObjectTreeItem;
}  // namespace Obj

namespace Gui {

class DefaultProxyModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  enum FilterBit {
    HideObjectType = 0x01,
    HideFilesNotInDepot = 0x02,
    HideHiddenFiles = 0x04,
    HideImportedFiles = 0x10,
    ShowOnlyFilesNotInDepot = 0x20
  };
  typedef int FilterMask;
  enum CheckBoxLocationMode { CheckBoxNone = 0, CheckBoxTopLevel = 1, CheckBoxAllLevels = 2 };

  explicit DefaultProxyModel(QObject* parent = nullptr);
  ~DefaultProxyModel() override;

  // Every bit of the mask on (or off), with one re-filter when any changed.
  void setFilter(FilterMask mask, bool on);
  void enableFilter(FilterMask mask) { setFilter(mask, true); }
  void disableFilter(FilterMask mask) { setFilter(mask, false); }
  bool isFilterEnabled(FilterMask mask) const { return (filterMask & mask) != 0; }
  // Takes effect at the next filter pass.
  void setObjectFilter(Obj::ObjectType type) { objectFilter = type; }
  bool acceptsFile(const Obj::File* file) const;
  bool acceptsDirectory(const Obj::Directory* directory) const;

  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  virtual Qt::SortOrder sortOrder() const { return mSortOrder; }
  void clearSortAndInvalidate();
  virtual QVariant sortData(const QModelIndex& index, Ptr<Obj::Object> object) const;
  // Three-way: -1, 0 or 1 (a string comparison's own sign).
  int compare(const QVariant& a, const QVariant& b) const;
  virtual bool validateResult(Obj::ObjectType type, int result) const;

  void setMatchColumn(int column) { matchColumn = column; }
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                        Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;
  void setSourceModel(QAbstractItemModel* model) override;

  void setCheckColumns(const QVector<int>& columns) { checkColumns = columns; }
  void setCheckBoxLocationMode(CheckBoxLocationMode mode);
  void setCheckBoxesReadOnly(bool readOnly) { checkReadOnly = readOnly; }

  Qt::CheckState checkValue(Ptr<Obj::Object> object, int column) const;
  void insertCheckValue(Ptr<Obj::Object> object, int column, Qt::CheckState state);
  void removeCheckValue(Ptr<Obj::Object> object, int column);
  void clearCheckData() { checkStore.clear(); }
  // Whether the column holds any stored state.
  bool hasCheckTable(int column) const { return checkStore.contains(column); }

  void setCheckState(Ptr<Obj::Object> object, Qt::CheckState state, int column);
  void setCheckState(const QVector<Ptr<Obj::Object>>& objects, Qt::CheckState state, int column);
  void setAllCheckState(Qt::CheckState state, int column);
  bool containsCheckState(Qt::CheckState state, int column) const;
  void objectsWithCheckState(QVector<Ptr<Obj::Object>>& out, Qt::CheckState state, const QModelIndex& parent,
                             bool descendIntoChecked) const;
  void objectsWithPartialCheck(QVector<Ptr<Obj::Object>>& out, const QModelIndex& parent,
                               bool descendIntoChecked) const;
  void refreshTriState(const QModelIndex& index);
  void recursiveRemove(QModelIndex& index);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // An all-checked set of children leaves their parent as it is (an
  // unchecked one becomes partial). Set by the owner.
  bool noParentAutoCheck = false;

 signals:
  void checkStateUpdate(Obj::Object* object, int state);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  // Off in proxies whose sort values change under them.
  bool cacheSortData = true;
  // With the cache off, a row's sort value is still read once until the
  // source or the proxy next announces a change, like its label: for
  // proxies whose values change between sorts but not during one.
  bool keepRowSortValues = false;

 private slots:
  void handleRowsInserted(const QModelIndex& parent, int start, int end);
  void handleRowsRemoved(const QModelIndex& parent, int start, int end);
  void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
  void forgetRowSortKeys();

 private:
  // What a comparison reads of one source row: its item, the item's
  // priority and object, and, once a comparison has needed them, its sort
  // value (kept only while the sort values are cached) and label. id is
  // the row's index pointer while the key is kept, else null.
  struct RowSortKey {
    const void* id = nullptr;
    bool hasItem = false;
    int priority = 0;
    Obj::Object* object = nullptr;
    // The object's, read with it: the object itself is seldom in the cache.
    Obj::ObjectType objectType = Obj::UNKNOWN;
    bool valueKnown = false;
    bool labelKnown = false;
    QVariant value;
    QString label;
  };
  // Whether a row's key may be kept: a row of the object model, which
  // names it by its index's pointer.
  bool keepsRowSortKey(const QModelIndex& sourceIndex) const {
    return sourceIndex.internalPointer() && objectSource && sourceIndex.model() == objectSource.data();
  }
  // The row's kept key, read again when its slot held another row's, or,
  // when not kept, a fresh one in slot side (0 or 1) for this comparison
  // only. Requires: a kept row's slot exists.
  RowSortKey* rowSortKey(const QModelIndex& sourceIndex, int side, bool keep) const;
  const QVariant& rowSortValue(const QModelIndex& sourceIndex, RowSortKey* key) const;
  const QString& rowLabel(const QModelIndex& sourceIndex, RowSortKey* key) const;
  // The row's sort value, through the cache when it is on.
  QVariant cachedSortData(const QModelIndex& sourceIndex, Obj::Object* object) const;
  int compareLabels(const QString& a, const QString& b) const;
  // The state a row's box shows when the boxes are editable; edits and
  // queries read this, so that read-only boxes spread and answer alike.
  QVariant boxState(const QModelIndex& index) const;
  bool isCheckColumn(int column) const { return checkColumns.contains(column); }
  // Drops the sort-cache entries of a proxy row and its subtree.
  void forgetSortValues(const QModelIndex& index);

  FilterMask filterMask = 0;
  int objectFilter = -1;
  Qt::SortOrder mSortOrder = Qt::AscendingOrder;
  int matchColumn = 0;
  mutable QHash<QString, QVariant> sortCache;
  // What the comparisons read of the source rows, by row number, each
  // slot for the row whose index pointer it holds (rows of one number under
  // several parents take turns). Any announcement of the source or the
  // proxy empties it, so a key never outlives the item or object its
  // pointer names.
  mutable QVector<RowSortKey> rowSortKeys;
  mutable RowSortKey unkeptRows[2];
  // Comparisons running, and whether the keys were to be forgotten
  // meanwhile.
  mutable int comparing = 0;
  mutable bool forgetPending = false;
  QPointer<QAbstractItemModel> objectSource;
  QVector<QMetaObject::Connection> sourceConnections;
  QPersistentModelIndex checkEditRoot;
  CheckBoxLocationMode checkMode = CheckBoxNone;
  QVector<int> checkColumns;
  bool checkReadOnly = false;
  // Per check column, object key to a state other than unchecked; a column
  // without entries has no table.
  QHash<int, QHash<QString, Qt::CheckState>> checkStore;
};

// The key the proxy files an object's sort value and check states under:
// its hash key, or one of its own when the key is empty, so that keyless
// rows do not share a state.
QString ProxyObjectKey(const Obj::Object* object);

// The tree item a model index carries, or null.
Obj::ObjectTreeItem* TreeItemOf(const QModelIndex& index);

}  // namespace Gui

#endif
