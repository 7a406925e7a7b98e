/*
 * Builds a submenu in two parts: a fixed head of shared commands laid down by a factory, and a
 * tail of bookmarked folders made again at each show. A factory fills the head and then sets
 * mDepot, which aboutToShowMenu reads to pick the bookmarks to list and the command their entries
 * carry. The first show fixes the length of the head, so commands meant to stay have to be added
 * before it.
 */
#include "desktop/shell/directoryfiltermenu.h"

#include <QStringList>
#include <initializer_list>

#include "desktop/definitions/qxvbookmarks.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/menuutil.h"
#include "desktop/shell/shellworkspace.h"

namespace Shell {

namespace {

// A null entry stands for a separator.
void AddFixedEntries(QMenu* menu, std::initializer_list<const StringID*> commands) {
  ActionStore* store = ActionStore::Global();
  for (const StringID* command : commands) {
    if (command)
      MenuUtil::AddCommand(menu, store, *command);
    else
      menu->addSeparator();
  }
}

}  // namespace

DirectoryFilterMenu::DirectoryFilterMenu(QWidget* parent) : QMenu(parent) {
  connect(this, &QMenu::aboutToShow, this, &DirectoryFilterMenu::aboutToShowMenu);
}

DirectoryFilterMenu* DirectoryFilterMenu::CreateDepotFilterMenu(QWidget* parent, const char* name) {
  auto* menu = new DirectoryFilterMenu(parent);
  if (name) menu->setObjectName(QString::fromLatin1(name));
  AddFixedEntries(menu, {&CMD_SHOW_DELETED_FILES, &CMD_HIDE_DELETED_FILES, nullptr, &CMD_SET_DEPOT_VIEW_OPTION,
                         nullptr, &CMD_FILTER_DEPOT});
  menu->mDepot = true;
  return menu;
}

DirectoryFilterMenu* DirectoryFilterMenu::CreateWorkspaceFilterMenu(QWidget* parent, const char* name) {
  auto* menu = new DirectoryFilterMenu(parent);
  if (name) menu->setObjectName(QString::fromLatin1(name));
  AddFixedEntries(menu, {&CMD_SHOW_LOCAL_AND_DEPOT_FILES, &CMD_HIDE_LOCAL_FILES, &CMD_SHOW_ONLY_LOCAL_FILES, nullptr,
                         &CMD_SHOW_HIDDEN_FILES, &CMD_HIDE_HIDDEN_FILES, nullptr, &CMD_ENTIRE_WORKSPACE,
                         &CMD_FILTER_WORKSPACE});
  menu->mDepot = false;
  return menu;
}

void DirectoryFilterMenu::aboutToShowMenu() {
  // Taken once: a count of 0 taken again would keep the last folder entries.
  if (!mFixedCountTaken) {
    // Separators count as well: the six entries of the depot list, two of them null, give 6 if
    // each adds one action.
    mFixedCount = actions().size();
    mFixedCountTaken = true;
  }
  // Trimming precedes the early returns, so a show without an active workspace leaves no folders
  // of an earlier one.
  MenuUtil::TrimMenu(this, mFixedCount);
  Workspace* workspace = MenuUtil::ActiveWorkspace();
  if (!workspace) return;
  QXVBookmarks store(workspace->scopeName());
  QStringList paths;
  const StringID* command = &CMD_FILTER_DEPOT;
  if (mDepot) {
    store.getDepotPaths(paths);
  } else {
    // The local paths need the stash's root, so without a stash the menu ends after its fixed
    // head.
    if (!workspace->stash()) return;
    store.getLocalPaths(paths, workspace->stash()->rootDirectoryPath());
    command = &CMD_FILTER_WORKSPACE;
  }
  for (const QString& path : qAsConst(paths)) {
    auto* entry = new CmdAction(*command, CmdTargetDesc(nullptr, CmdTargetDesc::FocusWidget), this);
    entry->setDefaultMenuText(MenuUtil::EntryText(path));
    // The entry carries the path itself as data, because its menu text is what EntryText makes of
    // that path.
    entry->setData(path);
    addAction(entry);
    entry->validate();
  }
}

}  // namespace Shell
