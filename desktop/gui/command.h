// A command as a view, pane or window hands it on: the command id with the
// objects it acts on and a few optional arguments. A value, built where the
// command is triggered and passed by const reference; it holds its objects
// through Ptr. The receiver, if any, is not owned.

#ifndef QX_DESKTOP_GUI_COMMAND_H
#define QX_DESKTOP_GUI_COMMAND_H

#include <QString>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringid.h"
#include "desktop/obj/object.h"

class QObject;

namespace Gui {

class Command {
 public:
  explicit Command(const StringID& command);
  Command(const StringID& command, const QString& string);
  Command(const StringID& command, const Ptr<Obj::Object>& object, int option);
  Command(const StringID& command, const Ptr<Obj::Object>& first, const Ptr<Obj::Object>& second);
  Command(const StringID& command, const Ptr<Obj::Object>& object, const QString& string);
  Command(const StringID& command, const QVector<Ptr<Obj::Object>>& objects, int option);
  Command(const StringID& command, const QVector<Ptr<Obj::Object>>& objects, QObject* receiver, const char* slot);
  virtual ~Command() = default;

  const StringID& commandID() const { return id; }
  int option() const { return opt; }
  const QString& string() const { return str; }
  QObject* receiver() const { return recv; }
  const char* slot() const { return slotName; }
  // The first object, or an empty handle.
  Ptr<Obj::Object> getObject() const;
  QVector<Ptr<Obj::Object>> getObjects() const { return objects; }

 private:
  StringID id;
  int opt = 0;
  QString str;
  QVector<Ptr<Obj::Object>> objects;
  QObject* recv = nullptr;
  const char* slotName = nullptr;
};

}  // namespace Gui

#endif
