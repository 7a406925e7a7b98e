// The submenu that narrows a folder tree: the depot tree's or the workspace
// tree's view commands (the shared actions of the global store), then one
// entry per bookmarked folder of the active workspace, rebuilt each time it
// is about to show, whose command limits the tree to that folder. Owned by
// its parent; it owns its folder entries. GUI thread only.

#ifndef QX_DESKTOP_SHELL_DIRECTORYFILTERMENU_H
#define QX_DESKTOP_SHELL_DIRECTORYFILTERMENU_H

#include <QMenu>

namespace Shell {

class DirectoryFilterMenu : public QMenu {
  Q_OBJECT
 public:
  // A menu without commands; the factories build the useful ones.
  explicit DirectoryFilterMenu(QWidget* parent);

  static DirectoryFilterMenu* CreateDepotFilterMenu(QWidget* parent, const char* name = nullptr);
  static DirectoryFilterMenu* CreateWorkspaceFilterMenu(QWidget* parent, const char* name = nullptr);

 private slots:
  void aboutToShowMenu();

 private:
  // The entries the menu held at its first show; the rest is rebuilt.
  int mFixedCount = 0;
  bool mFixedCountTaken = false;
  bool mDepot = false;
};

}  // namespace Shell

#endif
