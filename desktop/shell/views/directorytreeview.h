// The main window's depot tree or workspace tree: the framework's folder
// tree with the shell's choices on top, a menu of the tree's filter and
// sort for a click on empty space, the commands that take the user to the
// other tree, the pending change, the file details, the history or the file
// finder through the main window's tab actions, the rules that enable them,
// and whether the selection may be added to the workspace view. It owns
// nothing beyond its base. GUI thread only.

#ifndef QX_DESKTOP_SHELL_VIEWS_DIRECTORYTREEVIEW_H
#define QX_DESKTOP_SHELL_VIEWS_DIRECTORYTREEVIEW_H

#include "desktop/gui/views/directorytreeview.h"

namespace Shell {

class Workspace;

class DirectoryTreeView : public Gui::DirectoryTreeView {
  Q_OBJECT
 public:
  explicit DirectoryTreeView(QWidget* parent = nullptr);

  // Null when the view has no workspace or a plain one.
  Shell::Workspace* shellWorkspace() const;

  bool recognizesCommand(const StringID& command) override;
  void customizeAction(const StringID& command, QAction* action) override;
  bool handleCommand(const StringID& command, const QVariant& data) override;

  // Whether the objects may be added to the workspace view: in the depot
  // tree of a workspace whose view may be edited here, unless every file
  // or folder among them is a file the view maps already.
  bool canAddToWorkspace(const QVector<Ptr<Obj::Object>>& objects) const;

  // Triggers the main window's tab action carrying the page number; none
  // there selects nothing.
  static void SelectPage(int page);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  bool connectionUnavailable() const;
};

}  // namespace Shell

#endif
