/*
 * Supplies the cell data of folder and file rows and the order in which their proxy sorts them.
 * Each row class answers the few column and role pairs it treats specially and leaves the rest to
 * its base class.
 */
#include "desktop/gui/views/directorytreeitems.h"

#include "desktop/obj/filespec.h"
#include "desktop/obj/objecttype.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/shell/appprefs.h"

namespace Gui {

QVariant DirectoryTreeItem::columnData(const QAbstractItemModel* model, int column, int role) const {
  // The hidden column 1 borrows the text and icon of column 0, so sorting on it still has a name
  // to work with.
  if (column == 1 && (role == Qt::DisplayRole || role == Qt::DecorationRole))
    return DirectoryShortName::columnData(model, 0, role);
  return DirectoryShortName::columnData(model, column, role);
}

Obj::ObjectTreeItem* DirectoryTreeItem::createItem(Ptr<Obj::Object> object) {
  if (!object) return nullptr;
  switch (object->objectType()) {
    case Obj::DIRECTORY: return new DirectoryTreeItem(stash());
    case Obj::FILE: return new FileDirectoryItem(stash());
    case Obj::TEXT: return new Text(stash());
    default: return nullptr;
  }
}

QVariant FileDirectoryItem::columnData(const QAbstractItemModel* model, int column, int role) const {
  if (file && column == 0 && role == Qt::DisplayRole) {
    Obj::Stash* s = stash();
    Op::Context* c = s ? s->context() : nullptr;
    if (!c || c->status() != Op::CS_Normal) return file->name();
    const bool revisions = AppPrefs::ShowFileRevisions();
    const bool types = AppPrefs::ShowFileTypes();
    const haveHeadInstruction how = revisions && types ? RevisionAndType
                                    : revisions        ? RevisionOnly
                                    : types            ? TypeOnly
                                                       : NoRevisionOrType;
    return nameHaveHeadType(how);
  }
  // Sorting reads label() and not the text composed above for display.
  if (file && column == 0 && role == Obj::SortValueRole) return label();
  if (file && column == 1 && role == Qt::DecorationRole) return FileShortName::columnData(model, 0, role);
  return FileShortName::columnData(model, column, role);
}

// A descending sort reverses the answer given here, so folders reverse it once more. With a result
// of -1 in descending order, a folder gives false and a file gives true.
bool DirectoryProxyModel::validateResult(Obj::ObjectType type, int result) const {
  // Folders stay A to Z when the files are sorted Z to A.
  if (sortOrder() == Qt::DescendingOrder && type == Obj::DIRECTORY) return result > 0;
  return result < 0;
}

}  // namespace Gui
