// The item model of one object type's saved queries: the definition model
// with an icon per entry kind in the first column. Owns its entries as every
// definition model does. GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_QUERYMODEL_H
#define QX_DESKTOP_DEFINITIONS_QUERYMODEL_H

#include "desktop/definitions/definitionmodel.h"

class QueryModel : public DefinitionModel {
  Q_OBJECT

 public:
  QueryModel(const QList<DefinitionElement*>& entries, const QString& title,
             QObject* parent = nullptr);

  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

#endif
