// The "Sort By" submenus. They sort nothing: each time one opens it fills
// itself, checked to show the current sort, with the entries that suit the
// view with the keyboard focus (a preference header's columns, the
// pending-change list's file sort, or the file detail properties), and the
// chosen entry reaches that view through its command or slot. The menu is
// its parent's child; the entries it makes live until it opens again,
// while the order actions of the global store stay shared. GUI thread only.

#ifndef QX_DESKTOP_SHELL_VIEWS_SORTMENUITEMS_H
#define QX_DESKTOP_SHELL_VIEWS_SORTMENUITEMS_H

#include <QMenu>

namespace Shell {

// The file details pane: its header's name and its settings group.
extern const char SETTINGS_FILEDETAILS_PANE[];

class SortMenuItems : public QMenu {
  Q_OBJECT
 public:
  // Inside a QMenu parent the submenu is enabled or disabled each time the
  // parent opens.
  explicit SortMenuItems(QWidget* parent);

 protected slots:
  virtual void aboutToShowMenu();
  void aboutToShowParentMenu();

 protected:
  void addFileDetailItems();
};

// Offers the file detail properties whatever view has the focus.
class TreeSortMenuItems : public SortMenuItems {
  Q_OBJECT
 public:
  using SortMenuItems::SortMenuItems;

 protected slots:
  void aboutToShowMenu() override;
};

}  // namespace Shell

#endif
