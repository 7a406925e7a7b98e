#include "desktop/definitions/definitionmodel.h"

#include <QKeySequence>
#include <QPixmap>

DefinitionItem::DefinitionItem(DefinitionFolder* root) : element(root), parentItem(nullptr) {}

DefinitionItem::DefinitionItem(DefinitionElement* element, DefinitionItem* parent)
    : element(element), parentItem(parent) {}

DefinitionItem::~DefinitionItem() { qDeleteAll(childItems); }

int DefinitionItem::row() const {
  if (!parentItem || parentItem->youAre() != DefinitionElement::Folder) return 0;
  const int at = static_cast<DefinitionFolder*>(parentItem->element)->children.indexOf(element);
  return at < 0 ? 0 : at;
}

DefinitionItem* DefinitionItem::child(int row) {
  if (youAre() != DefinitionElement::Folder) return nullptr;
  const QList<DefinitionElement*>& children = static_cast<DefinitionFolder*>(element)->children;
  if (row < 0 || row >= children.size()) return nullptr;
  DefinitionElement* entry = children.at(row);
  DefinitionItem*& item = childItems[entry];
  if (!item) item = new DefinitionItem(entry, this);
  return item;
}

QString DefinitionItem::name() const {
  return element ? element->name : QStringLiteral("Root Item");
}

void DefinitionItem::forget(DefinitionElement* entry) { delete childItems.take(entry); }

DefinitionModel::DefinitionModel(const QList<DefinitionElement*>& entries, const QString& title,
                                 QObject* parent)
    : QAbstractItemModel(parent),
      rootFolder(new DefinitionFolder),
      topFolder(new DefinitionFolder(title)) {
  topFolder->children = entries;
  rootFolder->children.append(topFolder);
  rootItem = new DefinitionItem(rootFolder);
}

DefinitionModel::~DefinitionModel() {
  DefinitionUtil::deleteAll(topFolder->children);
  delete rootItem;
  delete rootFolder;
  delete topFolder;
}

DefinitionItem* DefinitionModel::itemAt(const QModelIndex& index) {
  return index.isValid() ? static_cast<DefinitionItem*>(index.internalPointer()) : nullptr;
}

QModelIndex DefinitionModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0) return QModelIndex();
  DefinitionItem* parentItem = parent.isValid() ? itemAt(parent) : rootItem;
  DefinitionItem* child = parentItem->child(row);
  // Column 1 serves the models that show a second column.
  if (!child || column > 1) return QModelIndex();
  return createIndex(row, column, child);
}

QModelIndex DefinitionModel::parent(const QModelIndex& index) const {
  DefinitionItem* item = itemAt(index);
  if (!item) return QModelIndex();
  DefinitionItem* parentItem = item->parent();
  if (!parentItem || parentItem == rootItem) return QModelIndex();
  return createIndex(parentItem->row(), 0, parentItem);
}

int DefinitionModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return 1;
  // Children hang off the first column only, as views expect.
  if (parent.column() > 0) return 0;
  DefinitionItem* item = itemAt(parent);
  if (item->youAre() != DefinitionElement::Folder) return 0;
  return static_cast<DefinitionFolder*>(item->value())->children.size();
}

int DefinitionModel::columnCount(const QModelIndex&) const { return 1; }

DefinitionElement* DefinitionModel::entryAt(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  const QModelIndex parentIndex = parent(index);
  if (!parentIndex.isValid()) return itemAt(index)->value();
  DefinitionItem* parentItem = itemAt(parentIndex);
  if (parentItem->youAre() != DefinitionElement::Folder) return nullptr;
  const QList<DefinitionElement*>& children =
      static_cast<DefinitionFolder*>(parentItem->value())->children;
  return index.row() < children.size() ? children.at(index.row()) : nullptr;
}

QVariant DefinitionModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != DefinitionRole) return QVariant();
  DefinitionElement* entry = entryAt(index);
  if (!entry) return QVariant();
  if (role == DefinitionRole) {
    static const int registered = qRegisterMetaType<definitionStruct>("definitionStruct");
    (void)registered;
    definitionStruct value;
    value.element = entry;
    return QVariant::fromValue(value);
  }
  if (index.column() != 0) return QVariant();
  if (entry->shortcut.isEmpty()) return entry->name;
  return entry->name + QStringLiteral(" (") +
         QKeySequence(entry->shortcut).toString(QKeySequence::NativeText) + QLatin1Char(')');
}

QVariant DefinitionModel::kindDecoration(const QModelIndex& index,
                                         const QString& definitionIcon) const {
  if (index.column() != 0) return QVariant();
  const DefinitionElement* entry = entryAt(index);
  if (!entry) return QVariant();
  switch (entry->youAre()) {
    case DefinitionElement::Definition:
      return QPixmap(definitionIcon);
    case DefinitionElement::Folder:
      return QPixmap(QStringLiteral(":/not_in_client_folder.png"));
    case DefinitionElement::Separator:
      return QPixmap(QStringLiteral(":/separator.png"));
    default:
      return QVariant();
  }
}

QVariant DefinitionModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  if (section == 0) return tr("Name");
  if (section == 1) return tr("Shortcut");
  return QVariant();
}

Qt::ItemFlags DefinitionModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QModelIndex DefinitionModel::rootIndex() const { return createIndex(0, 0, rootItem->child(0)); }

QModelIndex DefinitionModel::insertAt(const QModelIndex& folderIndex, int row,
                                      DefinitionElement* entry) {
  const QModelIndex folder = folderIndex.sibling(folderIndex.row(), 0);
  beginInsertRows(folder, row, row);
  static_cast<DefinitionFolder*>(itemAt(folder)->value())->children.insert(row, entry);
  endInsertRows();
  return index(row, 0, folder);
}

DefinitionElement* DefinitionModel::takeAt(const QModelIndex& folderIndex, int row) {
  const QModelIndex folder = folderIndex.sibling(folderIndex.row(), 0);
  beginRemoveRows(folder, row, row);
  DefinitionElement* entry =
      static_cast<DefinitionFolder*>(itemAt(folder)->value())->children.takeAt(row);
  endRemoveRows();
  return entry;
}

QModelIndex DefinitionModel::append(const QList<DefinitionElement*>& entries) {
  modified = true;
  beginResetModel();
  topFolder->children.append(entries);
  endResetModel();
  return QModelIndex();
}

QModelIndex DefinitionModel::insertRow(const QModelIndex& index, DefinitionElement* entry) {
  modified = true;
  const QModelIndex parentIndex = parent(index);
  if (!parentIndex.isValid() || !entryAt(index)) return index;
  return insertAt(parentIndex, index.row() + 1, entry);
}

QModelIndex DefinitionModel::appendRow(const QModelIndex& folderIndex, DefinitionElement* entry) {
  DefinitionItem* item = itemAt(folderIndex);
  if (!item || item->youAre() != DefinitionElement::Folder) return folderIndex;
  modified = true;
  return insertAt(folderIndex, static_cast<DefinitionFolder*>(item->value())->children.size(), entry);
}

QModelIndex DefinitionModel::insertFirstRow(const QModelIndex& folderIndex, DefinitionElement* entry) {
  DefinitionItem* item = itemAt(folderIndex);
  if (!item || item->youAre() != DefinitionElement::Folder) return folderIndex;
  modified = true;
  return insertAt(folderIndex, 0, entry);
}

QModelIndex DefinitionModel::removeRow(const QModelIndex& index, bool deleteEntry) {
  if (!index.isValid()) return index;
  modified = true;
  const QModelIndex parentIndex = parent(index);
  if (!parentIndex.isValid() || !entryAt(index)) return index;
  const int row = index.row();
  DefinitionElement* entry = takeAt(parentIndex, row);
  if (deleteEntry) {
    itemAt(parentIndex)->forget(entry);
    delete entry;
  }
  const int left = rowCount(parentIndex);
  if (left == 0) return parentIndex;
  return this->index(row == left ? row - 1 : row, 0, parentIndex);
}

QModelIndex DefinitionModel::moveRowUp(const QModelIndex& index) {
  if (!index.isValid() || index.row() <= 0) return index;
  modified = true;
  const QModelIndex parentIndex = parent(index);
  if (!parentIndex.isValid() || !entryAt(index)) return index;
  const int row = index.row();
  return insertAt(parentIndex, row - 1, takeAt(parentIndex, row));
}

QModelIndex DefinitionModel::moveRowDown(const QModelIndex& index) {
  if (!index.isValid()) return index;
  modified = true;
  const QModelIndex parentIndex = parent(index);
  if (!parentIndex.isValid() || !entryAt(index)) return index;
  const int row = index.row();
  if (row >= rowCount(parentIndex) - 1) return index;
  return insertAt(parentIndex, row + 1, takeAt(parentIndex, row));
}

QModelIndex DefinitionModel::indexOf(const DefinitionElement* entry, const QModelIndex& from) const {
  const int rows = rowCount(from);
  for (int row = 0; row < rows; ++row) {
    const QModelIndex at = index(row, 0, from);
    if (entryAt(at) == entry) return at;
    const QModelIndex below = indexOf(entry, at);
    if (below.isValid()) return below;
  }
  return QModelIndex();
}

void DefinitionModel::clearShortcut(const QString& shortcut, DefinitionFolder* folder) {
  clearShortcutIn(shortcut, folder ? folder : topFolder);
}

void DefinitionModel::clearShortcutIn(const QString& shortcut, DefinitionFolder* folder) {
  for (DefinitionElement* entry : folder->children) {
    const int kind = entry->youAre();
    if (kind == DefinitionElement::Separator) continue;
    if (kind == DefinitionElement::Folder) {
      clearShortcutIn(shortcut, static_cast<DefinitionFolder*>(entry));
      continue;
    }
    if (entry->shortcut != shortcut) continue;
    // A shortcut belongs to one entry of a folder: the walk of this one ends.
    if (!entry->shortcut.isEmpty()) {
      entry->shortcut.clear();
      const QModelIndex at = indexOf(entry, QModelIndex());
      if (at.isValid())
        emit dataChanged(at, at.sibling(at.row(), columnCount(at.parent()) - 1));
    }
    return;
  }
}

bool FolderOnlyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const DefinitionItem* item = DefinitionModel::itemAt(sourceModel()->index(sourceRow, 0, sourceParent));
  return item && item->youAre() == DefinitionElement::Folder;
}
