// The window-level commands (connections, bookmarks, administration, window
// toggles, tabs and docking) as constant tables from which command actions
// are made in a store. Every action follows the keyboard focus. The class
// is the translation context of the table texts; nothing needs an instance.
// GUI thread only.

#ifndef QX_DESKTOP_GUI_MAINWINDOWCOMMANDS_H
#define QX_DESKTOP_GUI_MAINWINDOWCOMMANDS_H

#include <QIcon>
#include <QObject>

#include "desktop/core/util/stringid.h"
#include "desktop/gui/targetable.h"

class ActionStore;

class MainWindowCommands : public QObject {
  Q_OBJECT

 public:
  // One row; a row whose id has a null name ends a table.
  struct CmdDescriptor {
    StringID id;
    const char* menuText;
    const char* toolTip;
    int key;
    bool create;
    QIcon icon;
  };

  // The context object is not consulted by any of these.
  static void CreateActions(const CmdDescriptor* table, const CmdTargetDesc& target, ActionStore* store);
  static void DefineApplicationCommands(QObject* context, ActionStore* store);
  // The main window's commands, then its tabs.
  static void DefineMainWindowCommands(QObject* context, ActionStore* store);
  // The "showTab" and "showTabAndQuery" groups, one member per tab.
  static void DefineTabCommands(QObject* context, ActionStore* store);
};

#endif
