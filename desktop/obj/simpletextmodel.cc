/*
 * Holds a flat table of strings and tells its views of each change: rows go in at the end through
 * addRow, which fixes their width, and come out in blocks through removeRows. Lookups outside the
 * table answer with an empty QVariant.
 */
#include "desktop/obj/simpletextmodel.h"

void SimpleTextModel::addRow(QStringList row) {
  while (row.count() > mColumnCount) row.removeLast();
  while (row.count() < mColumnCount) row.append(QString());
  beginInsertRows(QModelIndex(), rows.count(), rows.count());
  rows.append(row);
  endInsertRows();
}

int SimpleTextModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows.count(); }

QModelIndex SimpleTextModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || row >= rows.count() || column >= mColumnCount || parent.column() > 0)
    return QModelIndex();
  return createIndex(row, column);
}

QVariant SimpleTextModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows.count()) return QVariant();
  const QStringList& row = rows.at(index.row());
  if (index.column() >= row.count()) return QVariant();
  // The three trailing spaces are part of the answer, so compare or export text from rows, not
  // from data().
  return row.at(index.column()) + QLatin1String("   ");
}

QVariant SimpleTextModel::headerData(int section, Qt::Orientation, int role) const {
  // A section never given a title answers nothing.
  if (role != Qt::DisplayRole || section < 0 || section >= mColumnCount || section >= headers.count())
    return QVariant();
  return headers.at(section);
}

bool SimpleTextModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int) {
  if (section < 0 || section >= mColumnCount) return false;
  // The position is capped at the end of the list, so titles given in the order 0, 1, 2 are each
  // appended.
  headers.insert(qMin(section, headers.count()), value.toString());
  emit headerDataChanged(orientation, section, section);
  return true;
}

bool SimpleTextModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (row < 0 || count <= 0 || row + count > rows.count()) return false;
  beginRemoveRows(parent, row, row + count - 1);
  // From the back, so that the positions still to be removed don't shift.
  for (int r = row + count - 1; r >= row; --r) rows.removeAt(r);
  endRemoveRows();
  return true;
}
