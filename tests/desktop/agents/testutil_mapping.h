// The mapping model's tests: an item class as a mapping view's would be
// (folders by name and expandable, lines by their depot text, the client
// side in column 1) and a model set up for a workspace view on a store.

#ifndef QX_TESTS_DESKTOP_AGENTS_TESTUTIL_MAPPING_H
#define QX_TESTS_DESKTOP_AGENTS_TESTUTIL_MAPPING_H

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>

#include "desktop/agents/mappingmodel.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/viewentry.h"

namespace Obj {
namespace Testing {

class MappingItem : public ObjectTreeItem {
 public:
  using ObjectTreeItem::ObjectTreeItem;
  ViewEntry* entry() const { return qobject_cast<ViewEntry*>(rawObject()); }
  QString label() const override {
    if (!rawObject()) return QString();
    const ViewEntry* e = entry();
    if (!e) return rawObject()->name();
    return e->mEntryType == ViewEntry::DirectoryType ? e->name() : e->depotText(false, false);
  }
  QVariant columnData(const QAbstractItemModel* model, int column, int role) const override {
    const ViewEntry* e = entry();
    if (column == 1 && e && (role == Qt::DisplayRole || role == Qt::EditRole)) return e->clientText(true, false);
    return ObjectTreeItem::columnData(model, column, role);
  }
  bool isExpandable() const override {
    const ViewEntry* e = entry();
    return e && e->mEntryType == ViewEntry::DirectoryType;
  }
  ObjectTreeItem* createItem(Ptr<Object>) override { return new MappingItem(stash()); }
};

// The model's rows under parent by their column 0 text.
inline QStringList MappingRows(const QAbstractItemModel& m, const QModelIndex& parent) {
  QStringList out;
  for (int r = 0; r < m.rowCount(parent); ++r) out << m.data(m.index(r, 0, parent), Qt::DisplayRole).toString();
  return out;
}

inline void SetUpMappingModel(MappingModel& model, Stash* stash, ObjectType type, const QString& client) {
  model.setRootItem(new MappingItem(stash));
  model.setUpdatingText(QStringLiteral("Updating..."));
  model.setSpecType(type);
  if (!client.isEmpty()) model.setClientName(client);
}

// The entry of the folder's row; null without one.
inline ViewEntry* FolderEntry(const MappingModel& model, const QString& path) {
  const QModelIndex i = model.dirEntry(path);
  return i.isValid() ? qobject_cast<ViewEntry*>(model.itemForIndex(i)->rawObject()) : nullptr;
}

}  // namespace Testing
}  // namespace Obj

#endif
