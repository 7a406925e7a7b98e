// The rows of the folder trees of the depot and the workspace: folders by
// name, with the hidden sort column carrying the name and icon too, files
// by name with the revision and type the preferences ask for (the name
// alone while the connection is not normal), and the proxy that keeps
// folders A to Z above the files whichever order the user picks. Items are
// owned by the model that they are registered with; the proxy by its
// view. GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_DIRECTORYTREEITEMS_H
#define QX_DESKTOP_GUI_VIEWS_DIRECTORYTREEITEMS_H

#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/gui/views/objecttreeitems.h"

namespace Gui {

class DirectoryTreeItem : public DirectoryShortName {
 public:
  explicit DirectoryTreeItem(Obj::Stash* stash) : DirectoryShortName(stash) {}
  QVariant columnData(const QAbstractItemModel* model, int column, int role) const override;
  // So that a tree model gives an unlisted folder its placeholder row.
  bool isExpandable() const override { return true; }
  // Folders, files and text rows; null for anything else.
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object> object) override;
};

class FileDirectoryItem : public FileShortName {
 public:
  explicit FileDirectoryItem(Obj::Stash* stash) : FileShortName(stash) {}
  QVariant columnData(const QAbstractItemModel* model, int column, int role) const override;
};

class DirectoryProxyModel : public DefaultProxyModel {
  Q_OBJECT
 public:
  using DefaultProxyModel::DefaultProxyModel;
  bool validateResult(Obj::ObjectType type, int result) const override;
};

}  // namespace Gui

#endif
