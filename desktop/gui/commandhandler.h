// Command handlers take over a command wherever it is triggered: before a
// menu shows they may adjust the command's action, and when it is triggered
// they may run it. One process-wide registry maps command names to
// handlers, the most recently registered first; it lives while at least one
// CommandHandlerMap does and owns the handlers, deleting each once when the
// last map goes. GUI thread only; the registry has no lock.

#ifndef QX_DESKTOP_GUI_COMMANDHANDLER_H
#define QX_DESKTOP_GUI_COMMANDHANDLER_H

#include <QObject>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringid.h"
#include "desktop/gui/command.h"

class QAction;

namespace Gui {

class Workspace;

class CommandHandler : public QObject {
  Q_OBJECT

 public:
  CommandHandler() = default;

  // Whether the handler dealt with the command's action.
  virtual bool customizeAction(const Command& command, Workspace* workspace, QAction* action);
  // Whether the handler took the command.
  virtual bool handle(const Command& command, Workspace* workspace, const QVariant& data) = 0;

  // The handlers of the command's name, newest first, until one agrees.
  static bool CustomizeAction(const Command& command, Workspace* workspace, QAction* action);
  static bool Handle(const Command& command, Workspace* workspace, const QVariant& data);
  static bool CanHandleCommand(const StringID& command);

  // Labels a command action for no, one or several objects, or, with
  // customize false, puts its plain menu text back. Other actions are left.
  static void CustomizeActionText(bool customize, const QVector<Ptr<Obj::Object>>& objects, QAction* action);
  static void CustomizeActionText(bool customize, const Command& command, QAction* action);
};

class CommandHandlerMap {
 public:
  CommandHandlerMap();
  virtual ~CommandHandlerMap();
  CommandHandlerMap(const CommandHandlerMap&) = delete;
  CommandHandlerMap& operator=(const CommandHandlerMap&) = delete;

  // The registry owns handler from now on; it may stand under several names.
  void registerHandler(const StringID& command, CommandHandler* handler);
};

// A new separator action without parent.
QAction* NewSeparator();

}  // namespace Gui

#endif
