// The command tables of the object commands: the translation context of
// their texts, their standard icons, and the functions that define their
// actions in a store (each call a fresh set). No instance is needed.
// GUI thread only.

#ifndef QX_DESKTOP_GUI_OBJECTCOMMANDGLOBALS_H
#define QX_DESKTOP_GUI_OBJECTCOMMANDGLOBALS_H

#include <QIcon>
#include <QObject>

#include "desktop/core/util/stringid.h"

class ActionStore;

class ObjectCommandGlobals : public QObject {
  Q_OBJECT

 public:
  // The command's standard icon, or an empty one.
  static QIcon IconForCommand(const StringID& command);
  // The 125 object command actions in store, aimed at the focused
  // responder within parent (of the application for the global store).
  static void DefineObjectCommands(QObject* parent, ActionStore* store);
  // The view options, the three exclusive choices as groups and the
  // commands of the revision graph, folder diff and time-lapse windows.
  static void DefineObjectVisualCommands(QObject* parent, ActionStore* store);
  // The icon of a resource image of the command tables.
  static QIcon IconForResource(const char* path);
};

#endif
