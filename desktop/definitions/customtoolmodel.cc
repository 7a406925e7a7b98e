#include "desktop/definitions/customtoolmodel.h"

CustomToolModel::CustomToolModel(const QList<DefinitionElement*>& entries, QObject* parent)
    : DefinitionModel(entries, tr("Custom Tools"), parent) {}

QVariant CustomToolModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (role == Qt::DecorationRole) return kindDecoration(index, QStringLiteral(":/hammer.png"));
  return DefinitionModel::data(index, role);
}

CheckedCustomToolModel::CheckedCustomToolModel(const QList<DefinitionElement*>& entries,
                                               QObject* parent)
    : CustomToolModel(entries, parent) {}

QVariant CheckedCustomToolModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::CheckStateRole) return CustomToolModel::data(index, role);
  DefinitionItem* item = itemAt(index);
  if (!item || !item->value()) return QVariant();
  return item->value()->checkState;
}

bool CheckedCustomToolModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole) return CustomToolModel::setData(index, value, role);
  DefinitionItem* item = itemAt(index);
  if (!item) return false;
  const int state = value.toInt();
  // The subtree first, so a folder's children follow it.
  for (int row = 0; row < rowCount(index); ++row) setData(this->index(row, 0, index), value, role);
  if (state != 0) emit layoutAboutToBeChanged();
  if (item->value()) item->value()->checkState = state;
  if (state != 0)
    for (DefinitionItem* up = item->parent(); up; up = up->parent())
      if (up->value()) up->value()->checkState = state;
  if (state != 0)
    emit layoutChanged();
  else
    emit dataChanged(index, index);
  return true;
}

QList<DefinitionElement*> CheckedCustomToolModel::selectedDefinitions() const {
  QList<DefinitionElement*> taken;
  collectChecked(top()->children, taken);
  return taken;
}

CustomToolFolder* CheckedCustomToolModel::processSelectedFolder(
    const CustomToolFolder* folder) const {
  auto* copy = new CustomToolFolder(folder->name);
  copy->addToContext = folder->addToContext;
  collectChecked(folder->children, copy->children);
  return copy;
}

void CheckedCustomToolModel::collectChecked(const QList<DefinitionElement*>& from,
                                            QList<DefinitionElement*>& into) const {
  for (const DefinitionElement* entry : from) {
    if (entry->checkState != Qt::Checked) continue;
    switch (entry->youAre()) {
      case DefinitionElement::Separator:
        into.append(new CustomToolSeparator);
        break;
      case DefinitionElement::Definition:
        if (const auto* tool = dynamic_cast<const CustomToolDef*>(entry))
          into.append(new CustomToolDef(*tool));
        break;
      case DefinitionElement::Folder:
        if (const auto* folder = dynamic_cast<const CustomToolFolder*>(entry))
          into.append(processSelectedFolder(folder));
        break;
      default:
        break;
    }
  }
}
