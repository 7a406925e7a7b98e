/*
 * Sorts and filters the rows of an object model and keeps check states for them. lessThan gathers
 * what it needs of each row into rowSortKeys, taking sort values through sortCache; signals of the
 * source and of the proxy itself empty those keys before rows move or change. Check states live
 * here and not in the source, per column and filed by ProxyObjectKey, so they follow an object
 * through sorting. An edit enters by setData, which settles the children, then the row, then its
 * ancestors. lessThan and the row key methods take source indexes, the check methods proxy ones.
 */
#include "desktop/gui/views/defaultproxymodel.h"

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>

#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"

namespace Gui {

// Names an object for the sort cache and the check store, so objects with an equal hashKey() share
// an entry. One with an empty key is filed by address: at 0x1f40 it gets a NUL followed by
// "@1f40", a name that holds only while the object lives.
QString ProxyObjectKey(const Obj::Object* object) {
  if (!object) return QString();
  const QString key = object->hashKey();
  if (!key.isEmpty()) return key;
  // A NUL cannot start a path or a spec name, so this never meets a real key.
  return QStringLiteral("%1@%2").arg(QChar(0)).arg(quintptr(object), 0, 16);
}

// Null for an invalid index or a model that has no item for the role, so callers test the result.
Obj::ObjectTreeItem* TreeItemOf(const QModelIndex& index) {
  if (!index.isValid()) return nullptr;
  const QVariant v = index.data(Obj::ObjectTreeItemRole);
  return v.canConvert<Obj::ObjectTreeItem*>() ? v.value<Obj::ObjectTreeItem*>() : nullptr;
}

namespace {

Ptr<Obj::Object> ObjectOf(const QModelIndex& index) {
  Obj::ObjectTreeItem* item = TreeItemOf(index);
  return item ? item->object() : Ptr<Obj::Object>();
}

// Expects two different values: equal ones would give 1, so compare() tests for equality first.
template <class T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : 1;
}

}  // namespace

// Insertions are handled once the rows exist and removals before they go, because both handlers
// reach the rows through index().
DefaultProxyModel::DefaultProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortCaseSensitivity(Qt::CaseInsensitive);
  setSortLocaleAware(true);
  setDynamicSortFilter(true);
  connect(this, &QAbstractItemModel::rowsInserted, this, &DefaultProxyModel::handleRowsInserted);
  connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this, &DefaultProxyModel::handleRowsRemoved);
  // A sort or an invalidation reads the rows afresh.
  connect(this, &QAbstractItemModel::layoutAboutToBeChanged, this, &DefaultProxyModel::forgetRowSortKeys);
  // So does a reset, after which the base sorts its rows anew.
  connect(this, &QAbstractItemModel::modelAboutToBeReset, this, &DefaultProxyModel::forgetRowSortKeys);
}

DefaultProxyModel::~DefaultProxyModel() { clearCheckData(); }

// ---- Filters

void DefaultProxyModel::setFilter(FilterMask mask, bool on) {
  const FilterMask before = filterMask;
  if (on)
    filterMask |= mask;
  else
    filterMask &= ~mask;
  // A bit that already was as asked changes nothing, and the costly refiltering is spared.
  if (filterMask == before) return;
  forgetRowSortKeys();
  invalidateFilter();
}

// The mask alone decides for file and directory objects. The base's pattern filter is asked for
// other types, for rows without an object and while the mask is 0. HideObjectType comes first, so
// it can drop files and directories too.
bool DefaultProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (filterMask == 0) return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
  QAbstractItemModel* source = sourceModel();
  if (!source) return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
  Obj::ObjectTreeItem* item = TreeItemOf(source->index(sourceRow, 0, sourceParent));
  Obj::Object* object = item ? item->rawObject() : nullptr;
  if (!object) return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
  const Obj::ObjectType type = object->objectType();
  if ((filterMask & HideObjectType) && type == objectFilter) return false;
  if (type == Obj::FILE) {
    if (const auto* file = qobject_cast<const Obj::File*>(object)) return acceptsFile(file);
  } else if (type == Obj::DIRECTORY) {
    if (const auto* dir = qobject_cast<const Obj::Directory*>(object)) return acceptsDirectory(dir);
  }
  return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

bool DefaultProxyModel::acceptsDirectory(const Obj::Directory* directory) const {
  if (!directory) return false;
  return !(filterMask & HideHiddenFiles) || !directory->isHidden();
}

// A file that is not a depot one must be local, whatever the mask holds. It counts as in the depot
// with a have revision other than 0 or when open for add, branch or import, so revision 0 opened
// for add passes HideFilesNotInDepot. That bit wins if ShowOnlyFilesNotInDepot is set as well.
bool DefaultProxyModel::acceptsFile(const Obj::File* file) const {
  if (!file) return false;
  if (!file->isDepot()) {
    if (!file->isInLocal()) return false;
    const bool inDepot = file->haveRevision() != 0 || file->isOpenForAddOrBranchOrImport();
    if (filterMask & HideFilesNotInDepot) {
      if (!inDepot) return false;
    } else if (filterMask & ShowOnlyFilesNotInDepot) {
      if (inDepot) return false;
    }
    if ((filterMask & HideHiddenFiles) && file->isHidden()) return false;
  }
  // The answer needs the stash, so under a source that is not a BaseObjectModel this bit rejects
  // every file that gets here.
  if (filterMask & HideImportedFiles) {
    const auto* model = qobject_cast<const Obj::BaseObjectModel*>(sourceModel());
    return model && !file->isImported(model->stash());
  }
  return true;
}

// ---- Order

void DefaultProxyModel::sort(int column, Qt::SortOrder order) {
  // Entries are filed by object and not by column, so the old column's values would pass for the
  // new one's. A change of order alone keeps them.
  if (column != sortColumn()) sortCache.clear();
  forgetRowSortKeys();
  mSortOrder = order;
  QSortFilterProxyModel::sort(column, order);
}

// Both caches must be empty before invalidate(), from which the base compares the rows again.
void DefaultProxyModel::clearSortAndInvalidate() {
  sortCache.clear();
  forgetRowSortKeys();
  invalidate();
}

QVariant DefaultProxyModel::sortData(const QModelIndex& index, Ptr<Obj::Object>) const {
  return index.model() ? index.data(Obj::SortValueRole) : QVariant();
}

bool DefaultProxyModel::validateResult(Obj::ObjectType, int result) const { return result < 0; }

// Case sensitivity counts only in the plain comparison; the locale aware one, which the
// constructor turns on, follows the platform's collation.
int DefaultProxyModel::compareLabels(const QString& a, const QString& b) const {
  return isSortLocaleAware() ? QString::localeAwareCompare(a, b) : QString::compare(a, b, sortCaseSensitivity());
}

// Returns a negative, zero or positive number. The type of a picks the comparison and b is
// converted to it: an Int 9 against the String "10" is compared as 9 and 10, so the values of one
// column should share a type.
int DefaultProxyModel::compare(const QVariant& a, const QVariant& b) const {
  if (a.type() == QVariant::Double) {
    // A NaN equals itself and sorts above every number, so that the order
    // stays a strict weak one.
    const double x = a.toDouble();
    const double y = b.toDouble();
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) == std::isnan(y) ? 0 : (std::isnan(x) ? 1 : -1);
  }
  // Two strings: equal ones compare as 0 anyway, so the variants' own
  // comparison would only read both strings twice.
  if (a.type() == QVariant::String && b.type() == QVariant::String)
    return compareLabels(*static_cast<const QString*>(a.constData()), *static_cast<const QString*>(b.constData()));
  if (a == b) return 0;
  switch (static_cast<int>(a.type())) {
    case QVariant::Invalid: return -1;
    case QVariant::Int: return Order(a.toInt(), b.toInt());
    case QVariant::UInt: return Order(a.toUInt(), b.toUInt());
    case QVariant::LongLong: return Order(a.toLongLong(), b.toLongLong());
    case QVariant::ULongLong: return Order(a.toULongLong(), b.toULongLong());
    case QVariant::Double: return Order(a.toDouble(), b.toDouble());
    case QVariant::Char: return Order(a.toChar().unicode(), b.toChar().unicode());
    case QVariant::Date: return Order(a.toDate(), b.toDate());
    case QVariant::Time: return Order(a.toTime(), b.toTime());
    case QVariant::DateTime: return Order(a.toDateTime(), b.toDateTime());
    default: return compareLabels(a.toString(), b.toString());
  }
}

// An invalid value is not stored, so it is asked for again when the row's key is next rebuilt.
// Valid ones outlive the row keys, which are emptied far more often.
QVariant DefaultProxyModel::cachedSortData(const QModelIndex& sourceIndex, Obj::Object* object) const {
  if (!cacheSortData) return sortData(sourceIndex, Ptr<Obj::Object>(object));
  const QString key = ProxyObjectKey(object);
  auto it = sortCache.constFind(key);
  if (it != sortCache.constEnd() && it.value().isValid()) return it.value();
  const QVariant value = sortData(sourceIndex, Ptr<Obj::Object>(object));
  if (value.isValid()) sortCache.insert(key, value);
  return value;
}

// Finds the slot of a source row and refills it if another row holds it. Slots go by row number,
// with the internal pointer as proof of identity: row 3 under one parent and row 3 under another
// take turns in slot 3. A row that is not to be kept, or has a null pointer, gets its side's
// scratch slot, rebuilt on each call. The table must already be long enough, which lessThan sees
// to.
DefaultProxyModel::RowSortKey* DefaultProxyModel::rowSortKey(const QModelIndex& sourceIndex, int side,
                                                             bool keep) const {
  RowSortKey* key;
  const void* id = keep ? sourceIndex.internalPointer() : nullptr;
  if (id) {
    key = &rowSortKeys[sourceIndex.row()];
    if (key->id == id) return key;
  } else {
    key = &unkeptRows[side];
  }
  *key = RowSortKey();
  key->id = id;
  if (Obj::ObjectTreeItem* item = TreeItemOf(sourceIndex)) {
    key->hasItem = true;
    key->priority = item->sortPriority();
    key->object = item->rawObject();
    if (key->object) key->objectType = key->object->objectType();
  }
  return key;
}

// The reference points into the slot and lasts only until the slot is refilled or the table is
// cleared or resized. A scratch key, with its null id, may always mark its value known, since it
// is rebuilt for the next comparison.
const QVariant& DefaultProxyModel::rowSortValue(const QModelIndex& sourceIndex, RowSortKey* key) const {
  if (!key->valueKnown) {
    key->value = cachedSortData(sourceIndex, key->object);
    // With the cache of sort values off, each comparison asks again,
    // unless the proxy keeps them per row.
    key->valueKnown = cacheSortData || keepRowSortValues || !key->id;
  }
  return key->value;
}

// Read on demand, because lessThan needs labels only when two sort values tie.
const QString& DefaultProxyModel::rowLabel(const QModelIndex& sourceIndex, RowSortKey* key) const {
  if (!key->labelKnown) {
    Obj::ObjectTreeItem* item = TreeItemOf(sourceIndex);
    key->label = item ? item->label() : QString();
    key->labelKnown = true;
  }
  return key->label;
}

void DefaultProxyModel::forgetRowSortKeys() {
  // Not under a comparison's feet: it holds two of the keys.
  if (comparing > 0)
    forgetPending = true;
  else
    rowSortKeys.clear();
}

// Decides in stages, each reached only on a tie in the one before: missing row, missing item,
// priority, missing object, check state in top-level mode, sort value, label. The side that lacks
// something counts as less.
bool DefaultProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // Two sides alike in lacking a row or an item are equal, not less: the
  // sort needs a strict weak order.
  const bool leftRow = left.row() >= 0 && left.column() >= 0 && left.model();
  const bool rightRow = right.row() >= 0 && right.column() >= 0 && right.model();
  if (!leftRow || !rightRow) return !leftRow && rightRow;
  // Reading a value may make the model emit a signal that empties the keys while l and r still
  // point at them. The count defers the clearing to the last destructor, which runs on every
  // return path.
  struct Comparing {
    explicit Comparing(const DefaultProxyModel* proxy) : proxy(proxy) { ++proxy->comparing; }
    ~Comparing() {
      if (--proxy->comparing == 0 && proxy->forgetPending) {
        proxy->forgetPending = false;
        proxy->rowSortKeys.clear();
      }
    }
    const DefaultProxyModel* proxy;
  } comparing(this);
  // A model's shared type handler is pointed at each row it is asked
  // about, so both sides may be one item: each row's answers are read
  // (or were read before) apart from the other row's.
  const bool keepLeft = keepsRowSortKey(left);
  // Two rows of one number under different parents cannot share its slot.
  const bool keepRight = keepsRowSortKey(right) && !(keepLeft && left.row() == right.row() &&
                                                     left.internalPointer() != right.internalPointer());
  // Every slot is made before any is taken: a larger table moves them.
  const int needed = qMax(keepLeft ? left.row() + 1 : 0, keepRight ? right.row() + 1 : 0);
  if (needed > rowSortKeys.size()) rowSortKeys.resize(needed);
  RowSortKey* l = rowSortKey(left, 0, keepLeft);
  RowSortKey* r = rowSortKey(right, 1, keepRight);
  if (!l->hasItem || !r->hasItem) return !l->hasItem && r->hasItem;
  // The base sorts in descending order by calling lessThan with the rows swapped, and the reversed
  // test cancels that, so lower priorities stay on top either way. To place priority 1 before 2 it
  // passes 2 as left and 1 as right, and 2 >= 1 says yes.
  if (l->priority != r->priority)
    return sortOrder() == Qt::AscendingOrder ? l->priority < r->priority : l->priority >= r->priority;
  Obj::Object* lo = l->object;
  Obj::Object* ro = r->object;
  if (!lo || !ro) return !lo && ro;
  // States come from checkStore and not from the model. Qt numbers them 0 unchecked, 1 partial and
  // 2 checked, so unchecked rows lead in ascending order.
  if (checkMode == CheckBoxTopLevel && isCheckColumn(left.column())) {
    const Qt::CheckState ls = checkValue(Ptr<Obj::Object>(lo), left.column());
    const Qt::CheckState rs = checkValue(Ptr<Obj::Object>(ro), left.column());
    if (ls != rs) return ls < rs;
  }
  // Each side's handler is pointed at its row right before it is read: a
  // sort value taken from the cache asks the model nothing, so whichever
  // row the handler was last pointed at depends on what is cached, and a
  // comparison that changes as the cache fills breaks the sort's order.
  const QVariant& leftValue = rowSortValue(left, l);
  const QVariant& rightValue = rowSortValue(right, r);
  int result = compare(leftValue, rightValue);
  if (result == 0) {
    const QString& rightLabel = rowLabel(right, r);
    result = compareLabels(rowLabel(left, l), rightLabel);
  }
  return validateResult(r->objectType, result);
}

// ---- Matching and the source

QModelIndexList DefaultProxyModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                         Qt::MatchFlags flags) const {
  // The base searches the column of the start index, so a search of display text is moved to
  // matchColumn in the same row. A matchColumn of 0 or less leaves the start as given.
  QModelIndex from = start;
  if (role == Qt::DisplayRole && matchColumn > 0) from = index(start.row(), matchColumn, start.parent());
  return QSortFilterProxyModel::match(from, role, value, hits, flags);
}

void DefaultProxyModel::setSourceModel(QAbstractItemModel* model) {
  // Cut by handle, because a blanket disconnect from the old source would take the base's own
  // connections as well.
  for (const QMetaObject::Connection& c : qAsConst(sourceConnections)) disconnect(c);
  sourceConnections.clear();
  forgetRowSortKeys();
  objectSource = qobject_cast<Obj::BaseObjectModel*>(model);
  if (model) {
    // Made before the base's own connections, so the rows' keys are gone
    // before it compares rows again: a removed row's pointer may name a new
    // row later.
    const auto forget = &DefaultProxyModel::forgetRowSortKeys;
    sourceConnections << connect(model, &QAbstractItemModel::dataChanged, this, forget)
                      << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, forget)
                      << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget)
                      << connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, forget)
                      << connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, forget)
                      << connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, forget)
                      << connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, forget)
                      << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, forget)
                      << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, forget);
    // Qt runs slots in the order of connection, so sortCache holds the new values by the time the
    // base sorts on the same signal. cacheSortData is read here once and has to be set before the
    // source.
    if (cacheSortData)
      sourceConnections << connect(model, &QAbstractItemModel::dataChanged, this, &DefaultProxyModel::sourceDataChanged);
  }
  QSortFilterProxyModel::setSourceModel(model);
}

// Calls sortData directly, since cachedSortData would hand back the old value. The range must lie
// under one parent. Without a sort column, sortColumn() is -1, the cells are invalid and the rows
// are skipped.
void DefaultProxyModel::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                          const QVector<int>&) {
  if (topLeft.parent() != bottomRight.parent()) return;
  const QAbstractItemModel* source = topLeft.model();
  if (!source) return;
  const QModelIndex parent = topLeft.parent();
  const int column = sortColumn();
  for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
    const QModelIndex cell = source->index(row, column, parent);
    Obj::ObjectTreeItem* item = TreeItemOf(cell);
    if (!item) continue;
    Ptr<Obj::Object> object = item->object();
    const QVariant value = sortData(cell, object);
    const QString key = ProxyObjectKey(object.get());
    if (value.isValid() && value != sortCache.value(key)) sortCache.insert(key, value);
  }
}

// Takes a proxy index and must run while the rows are still there, as the walk uses rowCount() and
// index().
void DefaultProxyModel::forgetSortValues(const QModelIndex& index) {
  if (Obj::ObjectTreeItem* item = TreeItemOf(index)) sortCache.remove(ProxyObjectKey(item->rawObject()));
  // Keyless objects are filed by identity, which a later object may reuse,
  // so the entries of a removed subtree go with it.
  for (int r = rowCount(index) - 1; r >= 0; --r) forgetSortValues(this->index(r, 0, index));
}

void DefaultProxyModel::handleRowsInserted(const QModelIndex& parent, int start, int end) {
  if (!dynamicSortFilter()) sort(sortColumn(), sortOrder());
  if (checkMode != CheckBoxAllLevels) return;
  Ptr<Obj::Object> parentObject = ObjectOf(parent);
  if (!parentObject) return;
  const QList<int> columns = checkStore.keys();
  for (int column : columns) {
    // New children of a checked parent start out checked, which keeps the parent's state true.
    // They go straight into the store, without signals or a refresh of the ancestors.
    if (checkValue(parentObject, column) != Qt::Checked) continue;
    for (int row = start; row <= end; ++row) {
      const QModelIndex cell = index(row, column, parent);
      Ptr<Obj::Object> object = ObjectOf(cell);
      if (object && (flags(cell) & Qt::ItemIsUserCheckable)) insertCheckValue(object, column, Qt::Checked);
    }
  }
}

// A filter that hides rows also removes them from the proxy, so they lose their check states here
// too.
void DefaultProxyModel::handleRowsRemoved(const QModelIndex& parent, int start, int end) {
  if (cacheSortData)
    for (int row = start; row <= end; ++row) forgetSortValues(index(row, 0, parent));
  if (checkMode == CheckBoxNone) return;
  // A copy of the keys, because removeCheckValue erases a column's table once it is empty, which
  // would upset a loop over checkStore itself.
  const QList<int> columns = checkStore.keys();
  for (int column : columns)
    for (int row = start; row <= end; ++row) {
      QModelIndex cell = index(row, column, parent);
      recursiveRemove(cell);
    }
}

// ---- Check states

void DefaultProxyModel::setCheckBoxLocationMode(CheckBoxLocationMode mode) {
  if (mode == checkMode) return;
  // Stored states survive the change; boxState and flags merely decide anew which of them show.
  checkMode = mode;
  const int rows = rowCount();
  if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}

// No entry means Unchecked, for an unused column as much as for an unknown object.
Qt::CheckState DefaultProxyModel::checkValue(Ptr<Obj::Object> object, int column) const {
  auto table = checkStore.constFind(column);
  if (!object || table == checkStore.constEnd()) return Qt::Unchecked;
  return table->value(ProxyObjectKey(object.get()), Qt::Unchecked);
}

void DefaultProxyModel::insertCheckValue(Ptr<Obj::Object> object, int column, Qt::CheckState state) {
  if (!object) return;
  checkStore[column].insert(ProxyObjectKey(object.get()), state);
}

// Erasing an emptied table lets checkStore.isEmpty() mean that no column has a box set, which
// data() relies on.
void DefaultProxyModel::removeCheckValue(Ptr<Obj::Object> object, int column) {
  auto table = checkStore.find(column);
  if (!object || table == checkStore.end()) return;
  table->remove(ProxyObjectKey(object.get()));
  if (table->isEmpty()) checkStore.erase(table);
}

// Goes through setData so that children, ancestors and signals follow as they do for a click. An
// object hidden by the filter maps to an invalid index and is passed over.
void DefaultProxyModel::setCheckState(Ptr<Obj::Object> object, Qt::CheckState state, int column) {
  if (!isCheckColumn(column) || !object) return;
  const auto* model = qobject_cast<const Obj::BaseObjectModel*>(sourceModel());
  if (!model) return;
  const QModelIndex cell = mapFromSource(model->index(object, column));
  if (cell.isValid()) setData(cell, int(state), Qt::CheckStateRole);
}

void DefaultProxyModel::setCheckState(const QVector<Ptr<Obj::Object>>& objects, Qt::CheckState state, int column) {
  for (const Ptr<Obj::Object>& o : objects) setCheckState(o, state, column);
}

// Addresses the top-level rows; outside top-level mode setData carries the state further down.
// Each row is an edit of its own, with its own signals.
void DefaultProxyModel::setAllCheckState(Qt::CheckState state, int column) {
  if (checkMode == CheckBoxNone) return;
  for (int row = 0; row < rowCount(); ++row) setData(index(row, column), int(state), Qt::CheckStateRole);
}

// Looks at a single level: the children of the first top-level row in all-levels mode, otherwise
// the top-level rows. A cell without a box is invalid and would read as 0, Unchecked, if it were
// not tested.
bool DefaultProxyModel::containsCheckState(Qt::CheckState state, int column) const {
  if (checkMode == CheckBoxNone) return false;
  const QModelIndex parent = checkMode == CheckBoxAllLevels ? index(0, 0) : QModelIndex();
  if (checkMode == CheckBoxAllLevels && !parent.isValid()) return false;
  for (int row = 0; row < rowCount(parent); ++row) {
    const QVariant s = boxState(index(row, column, parent));
    if (s.isValid() && s.toInt() == int(state)) return true;
  }
  return false;
}

// Appends to out without emptying it. Whole subtrees are skipped on the strength of their parent's
// state: with a partial folder over a checked a and an unchecked b, asking for Checked yields a,
// asking for Unchecked yields b, and the folder is in neither result.
void DefaultProxyModel::objectsWithCheckState(QVector<Ptr<Obj::Object>>& out, Qt::CheckState state,
                                              const QModelIndex& parent, bool descendIntoChecked) const {
  if (state == Qt::PartiallyChecked) {
    objectsWithPartialCheck(out, parent, descendIntoChecked);
    return;
  }
  const int pruned = state == Qt::Checked ? Qt::Unchecked : Qt::Checked;
  for (int row = 0; row < rowCount(parent); ++row) {
    const QModelIndex child = index(row, 0, parent);
    const QVariant data = boxState(child);
    // A row without a box is treated as partial, so it is not collected here but its children are
    // still searched.
    const int s = data.isValid() ? data.toInt() : int(Qt::PartiallyChecked);
    if (s == pruned) continue;
    if (s == int(state))
      if (Ptr<Obj::Object> o = ObjectOf(child)) out.append(o);
    if (s == Qt::PartiallyChecked || (s == Qt::Checked && descendIntoChecked))
      objectsWithCheckState(out, state, child, descendIntoChecked);
  }
}

void DefaultProxyModel::objectsWithPartialCheck(QVector<Ptr<Obj::Object>>& out, const QModelIndex& parent,
                                                bool descendIntoChecked) const {
  for (int row = 0; row < rowCount(parent); ++row) {
    const QModelIndex child = index(row, 0, parent);
    const QVariant data = boxState(child);
    const int s = data.isValid() ? data.toInt() : int(Qt::PartiallyChecked);
    if (s == Qt::PartiallyChecked) {
      if (Ptr<Obj::Object> o = ObjectOf(child)) out.append(o);
      objectsWithPartialCheck(out, child, descendIntoChecked);
    } else if (s == Qt::Checked && descendIntoChecked) {
      objectsWithPartialCheck(out, child, descendIntoChecked);
    }
  }
}

// All children checked gives Checked, none checked Unchecked, a mix or a partial child
// PartiallyChecked; a row without children keeps its state. Children hang under column 0 while
// their boxes are read in the edited column, hence the sibling calls.
void DefaultProxyModel::refreshTriState(const QModelIndex& index) {
  if (!index.isValid()) return;
  bool anyChecked = false;
  bool anyUnchecked = false;
  bool partial = false;
  const int column = index.column();
  for (int row = 0; row < rowCount(index.sibling(index.row(), 0)) && !partial; ++row) {
    const int s = boxState(this->index(row, column, index.sibling(index.row(), 0))).toInt();
    if (s == Qt::PartiallyChecked) partial = true;
    if (s == Qt::Checked) anyChecked = true;
    if (s == Qt::Unchecked) anyUnchecked = true;
    if (anyChecked && anyUnchecked) partial = true;
  }
  Qt::CheckState state;
  if (partial) {
    state = Qt::PartiallyChecked;
  } else if (anyChecked) {
    state = Qt::Checked;
    // With this set, children do not check their parent: an unchecked parent of two checked
    // children becomes partial, and one already checked stays so.
    if (noParentAutoCheck) {
      state = checkValue(ObjectOf(index), column);
      if (state == Qt::Unchecked) state = Qt::PartiallyChecked;
    }
  } else if (anyUnchecked) {
    state = Qt::Unchecked;
  } else {
    return;
  }
  // Within an edit checkEditRoot is set, so this call emits nothing and climbs no further; the
  // loop in setData does the climbing.
  setData(index, int(state), Qt::CheckStateRole);
}

// Clears one column for a row and the rows below it, so that a later object with the same key does
// not inherit a state.
void DefaultProxyModel::recursiveRemove(QModelIndex& index) {
  if (!index.isValid()) return;
  if (Ptr<Obj::Object> o = ObjectOf(index)) removeCheckValue(o, index.column());
  const QModelIndex row0 = index.sibling(index.row(), 0);
  for (int r = rowCount(row0) - 1; r >= 0; --r) {
    QModelIndex child = this->index(r, index.column(), row0);
    recursiveRemove(child);
  }
}

// In a check column the sort value is the state's number, 2 for a checked cell. lessThan does not
// pass here, since it reads source indexes.
QVariant DefaultProxyModel::data(const QModelIndex& index, int role) const {
  const bool checkRole = role == Obj::SortValueRole || role == Qt::CheckStateRole || role == Qt::DecorationRole;
  if (!index.isValid() || !checkRole || !isCheckColumn(index.column()))
    return QSortFilterProxyModel::data(index, role);
  Obj::ObjectTreeItem* item = TreeItemOf(index);
  Ptr<Obj::Object> object = item ? item->object() : Ptr<Obj::Object>();
  if (!object) return QVariant();
  const Qt::CheckState state = checkValue(object, index.column());
  if (role == Obj::SortValueRole) return int(state);
  // Read-only columns show a check mark image for a set state, partial included, and leave the box
  // role to the base.
  if (checkReadOnly) {
    if (role == Qt::DecorationRole && !checkStore.isEmpty() && state != Qt::Unchecked)
      return Obj::BaseObjectModel::CheckMarkImage();
    return QSortFilterProxyModel::data(index, role);
  }
  if (role == Qt::CheckStateRole) return boxState(index);
  return QSortFilterProxyModel::data(index, role);
}

// An invalid result means no box at all, as opposed to 0, an empty box. Text rows have one only
// with the checkableText property, and child rows have none in top-level mode.
QVariant DefaultProxyModel::boxState(const QModelIndex& index) const {
  if (!index.isValid() || !isCheckColumn(index.column())) return QSortFilterProxyModel::data(index, Qt::CheckStateRole);
  Obj::ObjectTreeItem* item = TreeItemOf(index);
  const Obj::Object* object = item ? item->rawObject() : nullptr;
  if (!object) return QVariant();
  if (object->objectType() == Obj::TEXT && !object->property("checkableText").toBool()) return QVariant();
  if (checkMode == CheckBoxNone) return QVariant();
  if (checkMode == CheckBoxTopLevel && index.parent().isValid()) return QVariant();
  return int(checkValue(Ptr<Obj::Object>(item->object()), index.column()));
}

// An unset enableText leaves the base's flags, while true or false forces selectable and enabled
// on or off. The checkable flag matters to setData, which passes a state only to children that are
// both checkable and enabled.
Qt::ItemFlags DefaultProxyModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
  if (!index.isValid()) return f;
  Obj::ObjectTreeItem* item = TreeItemOf(index);
  if (item && item->objectType() == Obj::TEXT) {
    const Obj::Object* text = item->rawObject();
    const QVariant enable = text->property("enableText");
    if (enable.isValid()) {
      if (enable.toBool())
        f |= Qt::ItemIsSelectable | Qt::ItemIsEnabled;
      else
        f &= ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    if (!text->property("checkableText").toBool()) return f;
  }
  if ((checkMode == CheckBoxTopLevel && !index.parent().isValid()) || checkMode == CheckBoxAllLevels)
    f |= Qt::ItemIsUserCheckable;
  return f;
}

// The call from outside marks itself in checkEditRoot; the nested calls for children and ancestors
// find it set and emit nothing. Take a folder with an enabled child a and a disabled, unchecked
// child b: checking the folder checks a, finds b at 0 instead of 2, and stores the folder as
// PartiallyChecked.
bool DefaultProxyModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid()) return QSortFilterProxyModel::setData(index, value, role);
  if (!isCheckColumn(index.column())) return false;
  Ptr<Obj::Object> object = ObjectOf(index);
  if (!object) return false;
  int state = value.toInt();
  const bool outermost = !checkEditRoot.isValid();
  // One pair of layout signals encloses the whole edit, however many rows it touches.
  if (outermost) {
    checkEditRoot = index;
    emit layoutAboutToBeChanged();
  }
  // A partial state describes a mix and cannot be passed down. Children go first, because the
  // row's own state depends on where they end up.
  if (state != Qt::PartiallyChecked && checkMode != CheckBoxTopLevel) {
    const QModelIndex row0 = index.sibling(index.row(), 0);
    for (int row = 0; row < rowCount(row0); ++row) {
      const QModelIndex child = this->index(row, index.column(), row0);
      const Qt::ItemFlags f = flags(child);
      if ((f & Qt::ItemIsUserCheckable) && (f & Qt::ItemIsEnabled)) setData(child, value, role);
      const QVariant childState = boxState(child);
      if (childState.isValid() && childState.toInt() != value.toInt()) state = Qt::PartiallyChecked;
    }
  }
  if (state == Qt::Checked || state == Qt::PartiallyChecked)
    insertCheckValue(object, index.column(), Qt::CheckState(state));
  else
    removeCheckValue(object, index.column());
  if (outermost) {
    // Nearest parent first, since each level is computed from the one below it.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
      refreshTriState(up.sibling(up.row(), index.column()));
    // Cleared before the signals, so that a slot which sets another state starts an outermost edit
    // of its own. The state sent may be partial although Checked was asked for.
    checkEditRoot = QPersistentModelIndex();
    emit checkStateUpdate(object.get(), state);
    emit layoutChanged();
  }
  return true;
}

}  // namespace Gui
