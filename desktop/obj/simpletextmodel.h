// A flat table of strings for Qt views: a fixed column count set before
// any row is added, header titles, rows appended one string list at a time.
// Not tied to the object model; a QObject child of its owner. GUI thread.

#ifndef QX_DESKTOP_OBJ_SIMPLETEXTMODEL_H
#define QX_DESKTOP_OBJ_SIMPLETEXTMODEL_H

#include <QAbstractItemModel>
#include <QList>
#include <QStringList>

class SimpleTextModel : public QAbstractItemModel {
 public:
  explicit SimpleTextModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}

  // Cut or padded with empty strings to the column count.
  void addRow(QStringList row);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex&) const override { return mColumnCount; }
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

  QList<QStringList> rows;
  // Requires: set before the first row is added, never changed after.
  int mColumnCount = 1;
  QStringList headers;
};

#endif
