#include "desktop/definitions/querymodel.h"

QueryModel::QueryModel(const QList<DefinitionElement*>& entries, const QString& title,
                       QObject* parent)
    : DefinitionModel(entries, title, parent) {}

int QueryModel::columnCount(const QModelIndex&) const { return 1; }

QVariant QueryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (role == Qt::DecorationRole) return kindDecoration(index, QStringLiteral(":/filter_icon.png"));
  return DefinitionModel::data(index, role);
}
