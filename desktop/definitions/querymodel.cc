#include "desktop/definitions/querymodel.h"

#include <QPixmap>

QueryModel::QueryModel(const QList<DefinitionElement*>& entries, const QString& title,
                       QObject* parent)
    : DefinitionModel(entries, title, parent) {}

int QueryModel::columnCount(const QModelIndex&) const { return 1; }

QVariant QueryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (role != Qt::DecorationRole) return DefinitionModel::data(index, role);
  if (index.column() != 0) return QVariant();
  const DefinitionElement* entry = entryAt(index);
  if (!entry) return QVariant();
  switch (entry->youAre()) {
    case DefinitionElement::Definition:
      return QPixmap(QStringLiteral(":/filter_icon.png"));
    case DefinitionElement::Folder:
      return QPixmap(QStringLiteral(":/not_in_client_folder.png"));
    case DefinitionElement::Separator:
      return QPixmap(QStringLiteral(":/separator.png"));
    default:
      return QVariant();
  }
}
