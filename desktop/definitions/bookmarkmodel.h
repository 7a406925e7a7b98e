// The item model of a workspace's bookmarks, under the top folder
// "Bookmarks", with an icon per entry kind. Owns its entries as every
// definition model does. GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_BOOKMARKMODEL_H
#define QX_DESKTOP_DEFINITIONS_BOOKMARKMODEL_H

#include "desktop/definitions/definitionmodel.h"

class BookmarkModel : public DefinitionModel {
  Q_OBJECT

 public:
  explicit BookmarkModel(const QList<DefinitionElement*>& entries, QObject* parent = nullptr);

  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

#endif
