/*
 * Turns a list of objects into model rows. ModelData holds the rows and a reverse hash from object
 * to row; the model wraps each change made through createItem(), removeItem() or clearData() in
 * Qt's begin and end notices. An update from the stash goes to objectUpdated(), which widens one
 * pending row range that the timer later sends as a single dataChanged(). data() resolves an index
 * to an object and its tree item, reads the column's property and answers by role, leaving the
 * rest to the tree item.
 */
#include "desktop/obj/baseobjectmodel.h"

#include <QSet>
#include <QSize>
#include <QTimer>

#include "desktop/obj/modelreconcile.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/text.h"
#include "desktop/op/context.h"

namespace Obj {

const QString NAME_P = QStringLiteral("name");
const QString DIRECTORYPATH_P = QStringLiteral("directoryPath");
const QString SIZE_P = QStringLiteral("size");
const QString FILESIZE_P = QStringLiteral("fileSize");
const QString HAVEREVISION_P = QStringLiteral("haveRevision");
const QString HAVEHEADREVISION_P = QStringLiteral("haveHeadRevision");
const QString IMG_DIMENSIONS_P = QStringLiteral("imgDimensions");
const QString IMG_FORMAT_P = QStringLiteral("imgFormat");
const QString IMG_RESOLUTION_P = QStringLiteral("imgResolution");
const QString IMG_DEPTH_P = QStringLiteral("imgDepth");

namespace {

// Shared by all models; until SetCheckMarkImage() is called it is invalid and true values get no
// decoration.
QVariant sCheckMarkImage;

const int kUpdateDelayMs = 50;

}  // namespace

// Keeps one span, not a set of rows: 7, then 3, then 5 gives 7..7, 3..7 and again 3..7, so
// untouched rows in between are repainted too. The row must not be negative, as a negative minimum
// reads as empty.
void UpdateRange::expandTo(int row) {
  if (isEmpty()) {
    minimumRow = maximumRow = row;
  } else if (row < minimumRow) {
    minimumRow = row;
  } else if (row > maximumRow) {
    maximumRow = row;
  }
}

Ptr<Object> ModelData::object(int row) const {
  return row >= 0 && row < objects.count() ? objects.at(row) : Ptr<Object>();
}

void ModelData::insertObject(const Ptr<Object>& object) {
  if (!object || rowOfObject.contains(object.get())) return;
  insertObjectMulti(object);
}

// Lets an object take several rows, each with its own hash entry. indexOf() then gives the newest:
// for an object inserted at row 0 and again at row 4 it answers 4.
void ModelData::insertObjectMulti(const Ptr<Object>& object) {
  if (!object) return;
  objects.append(object);
  rowOfObject.insert(object.get(), objects.count() - 1);
}

void ModelData::removeObject(const Ptr<Object>& object) {
  const int row = indexOf(object.get());
  if (row < 0 || objects.at(row).get() != object.get()) return;
  objects.remove(row);
  rowOfObject.remove(object.get(), row);
  // Rows behind the gap moved up by one, so the entry for old row i + 1 becomes i. With row 1 of
  // four removed, entry 2 becomes 1, then 3 becomes 2. The search is by object and old row
  // together, since an object may have several entries; a row that replaceObject() set to null has
  // none.
  for (int i = row; i < objects.count(); ++i) {
    Object* o = objects.at(i).get();
    auto it = rowOfObject.find(o, i + 1);
    if (it != rowOfObject.end()) it.value() = i;
  }
}

// Changes the data without announcing it. A null newObject leaves the row in place but empty, so
// the row count and the rows behind it stay as they are.
void ModelData::replaceObject(const Ptr<Object>& oldObject, const Ptr<Object>& newObject) {
  const int row = indexOf(oldObject.get());
  if (row < 0) return;
  objects[row] = newObject;
  rowOfObject.remove(oldObject.get(), row);
  if (newObject) rowOfObject.insert(newObject.get(), row);
}

void ModelData::clear() {
  objects.clear();
  rowOfObject.clear();
}

BaseObjectModel::BaseObjectModel(Stash* stash, QObject* parent)
    : QAbstractItemModel(parent),
      mStash(stash),
      columns(new ColumnList(this)),
      updateTimer(new QTimer(this)),
      formatters(new VariantFormatter::List) {
  qRegisterMetaType<Obj::ObjectTreeItem*>("Obj::ObjectTreeItem*");
  updateTimer->setSingleShot(true);
  using VariantFormatter::MakeFormatter;
  // Formatters are keyed by property name here and by value type further down; formatProperty()
  // asks by name first, so a name entry overrides the one for its type.
  formatters->internalSet(SIZE_P, MakeFormatter(&VariantFormatter::ByteFormatter));
  formatters->internalSet(IMG_DIMENSIONS_P, MakeFormatter(&VariantFormatter::DimensionFormatter));
  formatters->internalSet(IMG_FORMAT_P, MakeFormatter(&VariantFormatter::ImageFormatFormatter));
  formatters->internalSet(IMG_RESOLUTION_P, MakeFormatter(&VariantFormatter::DPIFormatter));
  formatters->internalSet(IMG_DEPTH_P, MakeFormatter(&VariantFormatter::BitDepthFormatter));
  formatters->internalSet(QVariant::Bool, MakeFormatter(VariantFormatter::StringArgFormatter(QString())));
  formatters->internalSet(QVariant::DateTime, MakeFormatter(&VariantFormatter::DateTimeFormatter));
  connect(updateTimer, &QTimer::timeout, this, &BaseObjectModel::handleUpdateTimer);
  if (mStash) {
    connect(mStash, &Stash::objectUpdated, this, &BaseObjectModel::objectUpdated);
    if (Op::Context* c = mStash->context())
      connect(c, &Op::Context::configurationChanging, this, &BaseObjectModel::configurationChanged);
  }
}

BaseObjectModel::~BaseObjectModel() {
  qDeleteAll(objectHandlers);
  delete formatters;
}

Op::Context* BaseObjectModel::context() const { return mStash ? mStash->context() : nullptr; }

QVariant BaseObjectModel::CheckMarkImage() { return sCheckMarkImage; }

void BaseObjectModel::SetCheckMarkImage(const QVariant& image) { sCheckMarkImage = image; }

// Gives a name only to objects of the column list's type. For a row of another type, such as a
// message text, data() then has no property and turns to the tree item.
QString BaseObjectModel::findPropertyName(int column, ObjectType type) const {
  return type == columns->propertyType() ? columns->propertyFromIndex(column) : QString();
}

QVariant BaseObjectModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0) return QVariant();
  return columns->columnData(section, role);
}

bool BaseObjectModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (!columns->setColumnData(section, role, value)) return false;
  if (role != AlternativeTitleRole) emit headerDataChanged(orientation, section, section);
  return true;
}

bool BaseObjectModel::setHeaderData(const QString& property, Qt::Orientation orientation, const QVariant& value,
                                    int role) {
  const int section = propertyIndex(property);
  return section >= 0 && setHeaderData(section, orientation, value, role);
}

int BaseObjectModel::columnCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  // At least one column even while the list is empty: flushUpdates() builds its right-hand index
  // from columnCount() - 1, which would otherwise be -1 and make the index invalid.
  return qMax(1, columns->count());
}

int BaseObjectModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : modelData.count();
}

QModelIndex BaseObjectModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.column() > 0 || row < 0 || column < 0 || row >= rowCount(parent)) return QModelIndex();
  return createIndex(row, column, modelData.rawObject(row));
}

QModelIndex BaseObjectModel::index(Ptr<Object> object, int column) const {
  const int row = findRow(object.get());
  return row < 0 ? QModelIndex() : createIndex(row, column, object.get());
}

QModelIndex BaseObjectModel::parent(const QModelIndex&) const { return QModelIndex(); }

Ptr<Object> BaseObjectModel::object(int row) const {
  Ptr<Object> o = modelData.object(row);
  if (o) o->setStash(mStash);
  return o;
}

// Whether handlers are registered decides what internalPointer() is cast to: a tree item with
// none, an Object with at least one. Registering the first handler therefore changes the meaning
// of every index, and must happen before indexes to objects are resolved here.
Ptr<Object> BaseObjectModel::object(const QModelIndex& index, ObjectTreeItem** item) const {
  if (objectHandlers.isEmpty()) {
    auto* node = static_cast<ObjectTreeItem*>(index.internalPointer());
    if (item) *item = node;
    return node ? node->object() : Ptr<Object>();
  }
  auto* o = static_cast<Object*>(index.internalPointer());
  if (!o) {
    if (item) *item = nullptr;
    return Ptr<Object>();
  }
  if (!item) {
    o->setStash(mStash);
    return Ptr<Object>(o);
  }
  ObjectTreeItem* handler = objectHandler(o->objectType());
  // One handler serves all rows of its type, so the item handed out stands for this row only until
  // the next lookup of an object of the same type. Use it at once and do not keep it.
  if (handler) handler->setObject(Ptr<Object>(o));
  *item = handler;
  return handler ? handler->object() : Ptr<Object>(o);
}

QHash<QString, Ptr<Object>> BaseObjectModel::objects() {
  QHash<QString, Ptr<Object>> out;
  const int n = rowCount();
  for (int r = 0; r < n; ++r) {
    Ptr<Object> o = object(r);
    // Rows with the same key collapse into one entry, and the last row wins.
    if (o) out.insert(o->hashKey(), o);
  }
  return out;
}

// Counts a model whose single row is the message as empty. In a flat model that needs a handler
// for TEXT, because data() returns no item without one. The text is compared with the current
// string, so changing the string while the old message is shown makes the model count as filled.
bool BaseObjectModel::emptyModel() const {
  const int n = rowCount();
  if (n == 0) return true;
  if (mEmptyModelString.isEmpty() || n != 1) return false;
  auto* item = data(index(0, 0), ObjectTreeItemRole).value<ObjectTreeItem*>();
  if (!item || item->objectType() != TEXT) return false;
  auto* text = dynamic_cast<Text*>(item->rawObject());
  return text && text->text() == mEmptyModelString;
}

void BaseObjectModel::addEmptyMessageItem() {
  if (mEmptyModelString.isEmpty()) return;
  Ptr<Text> text(new Text(mStash));
  text->setText(mEmptyModelString);
  addObjectToRoot(text);
}

void BaseObjectModel::createItem(Ptr<Object> object) { modelData.insertObject(object); }

void BaseObjectModel::removeItem(int row) { modelData.removeObject(object(row)); }

void BaseObjectModel::clearData() {
  modelData.clear();
  // The flag must fall together with the timer: left true with the timer stopped, it would make
  // scheduleUpdate() return early from then on.
  mUpdateScheduled = false;
  // Rows they name are gone.
  pendingUpdates.clear();
  updateTimer->stop();
}

void BaseObjectModel::addObjectToRoot(Ptr<Object> object) {
  if (!object || isShown(object.get())) return;
  const int n = rowCount();
  beginInsertRows(QModelIndex(), n, n);
  createItem(object);
  endInsertRows();
}

void BaseObjectModel::addObjectsToRoot(QVector<Ptr<Object>> objects) {
  QVector<Ptr<Object>> fresh;
  // The rows must be counted before they are announced, and isShown() cannot see repeats within
  // the argument because nothing is inserted yet. With five rows shown, a, null, a, b announces
  // rows 5 to 6; counting the repeat would promise a row that insertObject() then refuses to add.
  QSet<Object*> seen;
  for (const Ptr<Object>& o : objects) {
    if (!o || isShown(o.get()) || seen.contains(o.get())) continue;
    seen.insert(o.get());
    fresh.append(o);
  }
  if (fresh.isEmpty()) return;
  const int n = rowCount();
  beginInsertRows(QModelIndex(), n, n + fresh.count() - 1);
  for (const Ptr<Object>& o : fresh) createItem(o);
  endInsertRows();
}

bool BaseObjectModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount()) return false;
  beginRemoveRows(parent, row, row + count - 1);
  // Goes from the bottom up, so that a removal does not shift the rows still to go: row 2 with
  // count 3 removes 4, 3, 2.
  for (int r = row + count - 1; r >= row; --r) removeItem(r);
  endRemoveRows();
  return true;
}

void BaseObjectModel::removeItems(QVector<Ptr<Object>> objects) {
  QHash<QString, Ptr<Object>> gone;
  for (const Ptr<Object>& o : objects)
    if (o) gone.insert(o->hashKey(), o);
  ModelRemoveItems<Object>(this, gone);
}

void BaseObjectModel::clear() {
  // Set during the whole removal, so that configurationChanged() does not start a second clear
  // from inside this one and slots can ask clearingModel().
  mClearingModel = true;
  if (rowCount() > 0) {
    beginRemoveRows(QModelIndex(), 0, rowCount() - 1);
    clearData();
    endRemoveRows();
  }
  mClearingModel = false;
}

void BaseObjectModel::objectUpdated(Object* object) {
  const int row = findRow(object);
  if (row < 0) return;
  // A vanished object loses its row at once, without waiting for the timer. The row may have held
  // the last reference, so the object is not touched after removeItem().
  if (mDeleteNonExisting && !object->exists()) {
    beginRemoveRows(QModelIndex(), row, row);
    removeItem(row);
    endRemoveRows();
    return;
  }
  pendingUpdates.expandTo(row);
  scheduleUpdate();
}

void BaseObjectModel::scheduleUpdate() {
  // The delay runs from the first update of a batch, and later ones only widen the range.
  // Restarting the timer each time could hold back the repaint for as long as updates keep coming.
  if (mUpdateScheduled) return;
  updateTimer->start(kUpdateDelayMs);
  mUpdateScheduled = true;
}

void BaseObjectModel::handleUpdateTimer() {
  mUpdateScheduled = false;
  flushUpdates();
}

void BaseObjectModel::flushUpdates() {
  // Takes the range and empties it before emitting, so that an update arriving from a
  // dataChanged() slot starts a new range and is not wiped out.
  const UpdateRange range = pendingUpdates;
  pendingUpdates.clear();
  if (range.isEmpty()) return;
  // Rows removed since the update are not repainted.
  const int last = qMin(range.maximumRow, rowCount() - 1);
  // With 4..9 pending and six rows left, 4..5 is sent; with three rows left the last is 2 and
  // nothing is sent.
  if (range.minimumRow > last) return;
  emit dataChanged(index(range.minimumRow, 0), index(last, columnCount() - 1));
}

void BaseObjectModel::configurationChanged(const Op::Configuration& newConfig, const Op::Configuration& oldConfig) {
  if (mClearingModel) return;
  // Only a new port or user empties the model; other configuration changes keep the rows.
  if (newConfig.port() != oldConfig.port() || newConfig.user() != oldConfig.user()) clear();
}

void BaseObjectModel::registerObjectHandler(ObjectType type, ObjectTreeItem* handler) {
  ObjectTreeItem* old = objectHandlers.value(type);
  // Registering the current handler again must stop here, or it would be deleted and its dead
  // pointer stored.
  if (old == handler) return;
  delete old;
  objectHandlers.insert(type, handler);
}

Qt::ItemFlags BaseObjectModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Ptr<Object> o = object(index, nullptr);
  // Message rows can be neither selected nor used.
  if (!o || o->objectType() == TEXT) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant BaseObjectModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  // A sort asks for both rows' items in every comparison: answer without the
  // column's property. A shared type handler still needs the row's object.
  if (role == ObjectTreeItemRole && objectHandlers.isEmpty()) {
    auto* node = static_cast<ObjectTreeItem*>(index.internalPointer());
    return node && node->rawObject() ? QVariant::fromValue(node) : QVariant();
  }
  ObjectTreeItem* item = nullptr;
  Ptr<Object> o = object(index, &item);
  if (!o || !item) return QVariant();
  if (role == ObjectTreeItemRole) return QVariant::fromValue(item);
  const QString property = findPropertyName(index.column(), o->objectType());
  const QVariant value = property.isEmpty() ? QVariant() : o->propertyValue(property);
  // A case that breaks has no answer of its own and leaves the role to the tree item's
  // columnData(). InvalidValueRole returns directly, so the item is not asked.
  switch (role) {
    case Qt::DisplayRole:
      if (value.isValid()) return formatProperty(value, property, *o);
      break;
    case Qt::DecorationRole:
      if (value.type() == QVariant::Bool && value.toBool()) return CheckMarkImage();
      break;
    case Qt::ToolTipRole:
      // The tool tip gives the byte size read from SIZE_P, not the value of the column itself.
      if (property == FILESIZE_P) {
        const QVariant size = o->propertyValue(SIZE_P);
        if (size.isValid()) return VariantFormatter::ByteFormatter(size);
      }
      break;
    case Qt::TextAlignmentRole:
      if (!property.isEmpty())
        return int(property == FILESIZE_P || property == SIZE_P ? Qt::AlignRight : Qt::AlignLeft);
      break;
    case InvalidValueRole:
      return QVariant();
    case SortValueRole:
      if (value.isValid()) return propertyToSortValue(value, property, *o);
      break;
    default:
      break;
  }
  return item->columnData(index.model(), index.column(), role);
}

QVariant BaseObjectModel::formatProperty(const QVariant& value, const QString& property, const Object&) const {
  if (!value.isValid()) return value;
  if (VariantFormatter::IVariantFormatter* f = formatters->get(property)) return (*f)(value);
  if (VariantFormatter::IVariantFormatter* f = formatters->get(value.type())) return (*f)(value);
  return value;
}

QVariant BaseObjectModel::propertyToSortValue(const QVariant& value, const QString& property,
                                              const Object& object) const {
  // In a file list these two columns sort by another property than the one they show.
  if (columns->propertyType() == FILE) {
    if (property == HAVEHEADREVISION_P) return object.propertyValue(HAVEREVISION_P);
    if (property == FILESIZE_P) return object.propertyValue(SIZE_P);
  }
  if (property == IMG_RESOLUTION_P) {
    const QSize s = value.toSize();
    // Sorts by the mean of both directions, in whole numbers: 300 by 301 gives 300. A negative
    // side gives -1, ahead of real resolutions. This must precede the general size case below,
    // which would order by width first.
    return s.width() < 0 || s.height() < 0 ? -1 : (s.width() + s.height()) / 2;
  }
  if (property == IMG_FORMAT_P) return formatProperty(value, property, object);
  if (value.type() == QVariant::Size) {
    const QSize s = value.toSize();
    // Packs width above height, so width decides and height breaks ties: 640 by 900 sorts before
    // 800 by 600. The width is widened to 64 bits before the shift, which an int could not hold.
    return (qint64(s.width()) << 32) + qint64(s.height());
  }
  return value;
}

}  // namespace Obj
