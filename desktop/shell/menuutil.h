// What the shell's rebuilt menus (bookmarks, folder filters) share: the
// workspace they are built for, the shared command entries at their head,
// taking the entries of the last build away again, and the entry texts made
// from stored names. GUI thread only.

#ifndef QX_DESKTOP_SHELL_MENUUTIL_H
#define QX_DESKTOP_SHELL_MENUUTIL_H

#include <QString>

class ActionStore;
class QMenu;
class QWidget;
class StringID;

namespace Shell {

class Workspace;

namespace MenuUtil {

// The application's active workspace; null without an application or one.
Workspace* ActiveWorkspace();
// The store's action or action group of the command (a group's members one
// after the other); a command the store lacks adds nothing.
void AddCommand(QWidget* menu, ActionStore* store, const StringID& command);
// Takes the entries after the first keep out of the menu. Those the menu
// owns (entries and submenus it made) are deleted; shared command actions
// only leave it.
void TrimMenu(QMenu* menu, int keep);
// A stored name or path as an entry text: shown as written, so an "&" is
// not taken for a mnemonic.
QString EntryText(const QString& name);

}  // namespace MenuUtil

}  // namespace Shell

#endif
