/*
 * Helps menus that are filled again and again: TrimMenu cuts a menu back to its fixed head, after
 * which AddCommand and EntryText serve to fill it.
 */
#include "desktop/shell/menuutil.h"

#include <QAction>
#include <QMenu>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/shell/application.h"

namespace Shell {
namespace MenuUtil {

Workspace* ActiveWorkspace() { return Application::dApp ? Application::dApp->getActiveWorkspace() : nullptr; }

void AddCommand(QWidget* menu, ActionStore* store, const StringID& command) {
  if (!store) return;
  if (Targetable* target = store->find(command)) target->addToWidget(menu);
}

void TrimMenu(QMenu* menu, int keep) {
  const QList<QAction*> entries = menu->actions();
  // Works on a copy of the list, from the end: with 5 entries and keep 2, entries 4, 3 and 2 go. A
  // negative keep empties the menu.
  for (int i = entries.size() - 1; i >= keep && i >= 0; --i) {
    QAction* entry = entries[i];
    menu->removeAction(entry);
    // A submenu's entry belongs to the submenu, which the menu may own.
    if (QMenu* sub = entry->menu()) {
      if (sub->parent() == menu) delete sub;
    } else if (entry->parent() == menu) {
      delete entry;
    }
  }
}

QString EntryText(const QString& name) {
  QString text = name;
  return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace MenuUtil
}  // namespace Shell
