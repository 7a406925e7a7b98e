#include "desktop/gui/command.h"

namespace Gui {

Command::Command(const StringID& command) : id(command) { id.id(); }

Command::Command(const StringID& command, const QString& string) : Command(command) { str = string; }

Command::Command(const StringID& command, const Ptr<Obj::Object>& object, int option) : Command(command) {
  objects.append(object);
  opt = option;
}

Command::Command(const StringID& command, const Ptr<Obj::Object>& first, const Ptr<Obj::Object>& second)
    : Command(command) {
  objects.append(first);
  objects.append(second);
}

Command::Command(const StringID& command, const Ptr<Obj::Object>& object, const QString& string) : Command(command) {
  objects.append(object);
  str = string;
}

Command::Command(const StringID& command, const QVector<Ptr<Obj::Object>>& list, int option) : Command(command) {
  objects = list;
  opt = option;
}

Command::Command(const StringID& command, const QVector<Ptr<Obj::Object>>& list, QObject* receiver, const char* slot)
    : Command(command) {
  objects = list;
  recv = receiver;
  slotName = slot;
}

Ptr<Obj::Object> Command::getObject() const { return objects.isEmpty() ? Ptr<Obj::Object>() : objects.first(); }

}  // namespace Gui
