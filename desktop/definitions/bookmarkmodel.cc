/*
 * Narrows the definition model to one column and picks the bookmark icon for decorations, leaving
 * the other roles of a valid index to DefinitionModel::data.
 */
#include "desktop/definitions/bookmarkmodel.h"

BookmarkModel::BookmarkModel(const QList<DefinitionElement*>& entries, QObject* parent)
    : DefinitionModel(entries, tr("Bookmarks"), parent) {}

int BookmarkModel::columnCount(const QModelIndex&) const { return 1; }

QVariant BookmarkModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (role == Qt::DecorationRole) return kindDecoration(index, QStringLiteral(":/bookmark.png"));
  return DefinitionModel::data(index, role);
}
