#include "desktop/gui/commandhandler.h"

#include <QHash>
#include <QMultiHash>
#include <QSet>

#include "desktop/gui/actionutil.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/obj/stream.h"

namespace Gui {

namespace {

// Absent while no map lives. QMultiHash::values gives the newest first.
struct Registry {
  QMultiHash<QByteArray, CommandHandler*> handlers;
  QSet<CommandHandler*> owned;
};

Registry* registry = nullptr;
int liveMaps = 0;

template <typename Ask>
bool Walk(const StringID& command, Ask ask) {
  if (!registry) return false;
  const QList<CommandHandler*> handlers = registry->handlers.values(command.bytes());
  for (CommandHandler* h : handlers)
    if (ask(h)) return true;
  return false;
}

}  // namespace

bool CommandHandler::customizeAction(const Command&, Workspace*, QAction*) { return false; }

bool CommandHandler::CustomizeAction(const Command& command, Workspace* workspace, QAction* action) {
  return Walk(command.commandID(), [&](CommandHandler* h) { return h->customizeAction(command, workspace, action); });
}

bool CommandHandler::Handle(const Command& command, Workspace* workspace, const QVariant& data) {
  return Walk(command.commandID(), [&](CommandHandler* h) { return h->handle(command, workspace, data); });
}

bool CommandHandler::CanHandleCommand(const StringID& command) {
  return registry && registry->handlers.contains(command.bytes());
}

void CommandHandler::CustomizeActionText(bool customize, const QVector<Ptr<Obj::Object>>& objects, QAction* action) {
  auto* cmd = qobject_cast<CmdAction*>(action);
  if (!cmd) return;
  if (!customize) {
    if (!cmd->defaultMenuText().isEmpty()) cmd->setText(cmd->defaultMenuText());
    return;
  }
  // A stream is named by its short name, which menus have room for; its
  // path stands in while the spec has none.
  QString name;
  if (objects.size() == 1 && objects.first()) {
    const auto* stream = qobject_cast<const Obj::Stream*>(objects.first().get());
    name = stream && !stream->nickname().isEmpty() ? Obj::Object::TypeAndNameAbbrev(Obj::STREAM, stream->nickname())
                                                   : objects.first()->typeAndNameAbbrev();
  }
  cmd->setText(cmd->defaultMenuText(objects.size(), name));
}

void CommandHandler::CustomizeActionText(bool customize, const Command& command, QAction* action) {
  CustomizeActionText(customize, command.getObjects(), action);
}

CommandHandlerMap::CommandHandlerMap() {
  if (!registry) registry = new Registry;
  ++liveMaps;
}

CommandHandlerMap::~CommandHandlerMap() {
  if (--liveMaps > 0) return;
  qDeleteAll(registry->owned);
  delete registry;
  registry = nullptr;
}

void CommandHandlerMap::registerHandler(const StringID& command, CommandHandler* handler) {
  registry->handlers.insert(command.bytes(), handler);
  registry->owned.insert(handler);
}

QAction* NewSeparator() { return ActionUtil::makeSeparator(nullptr); }

}  // namespace Gui
