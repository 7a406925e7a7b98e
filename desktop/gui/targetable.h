// What every command action, widget action and action group shares: a
// command id, the description of where its target search starts, and the
// cached result of that search (a guarded target and the plug-in through
// which it answers). The action manager fills the cache; validation and
// activation only read it. GUI thread only.

#ifndef QX_DESKTOP_GUI_TARGETABLE_H
#define QX_DESKTOP_GUI_TARGETABLE_H

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "desktop/core/util/stringid.h"
#include "desktop/gui/responder.h"

class QAction;
class QWidget;
class ResponderPlugin;

// Where a target search starts: the holder itself (HolderIsTheTarget), or
// the focus the holder stands for (FocusWidget: the first responder for no
// holder or the application, the focus widget of a widget's window).
class CmdTargetDesc {
 public:
  enum FocusType { HolderIsTheTarget = 0, FocusWidget = 1 };

  CmdTargetDesc() = default;
  CmdTargetDesc(QObject* holder, FocusType focusType) : holder(holder), focusType(focusType) {}

  QPointer<QObject> holder;
  FocusType focusType = HolderIsTheTarget;
};

Q_DECLARE_METATYPE(CmdTargetDesc)

class Targetable : public QObjectInheritance {
 public:
  // Follows the user's focus: {application, FocusWidget}.
  Targetable(QObject* self, const StringID& command);
  Targetable(QObject* self, const StringID& command, const CmdTargetDesc& description);
  virtual ~Targetable();
  Targetable(const Targetable&) = delete;
  Targetable& operator=(const Targetable&) = delete;

  const StringID& commandID() const { return command; }
  const CmdTargetDesc& targetDescription() const { return description; }
  bool autoValidated() const { return autoValidation; }
  QObject* foundTarget() const { return target.data(); }
  ResponderPlugin* foundPlugin() const { return plugin; }

  // Runs the target search unless holder and focus type are unchanged.
  virtual void setTargetDescription(const CmdTargetDesc& description);
  // Connects the manager's validateActions to the object's public slot
  // validate(); the flag is set even when there is none.
  void setAutoValidated(bool on);
  QString slotSignature() const;
  void wipeFoundTargets();

  virtual QVariant data() const = 0;
  virtual void setData(const QVariant& data) = 0;
  virtual bool addToWidget(QWidget* widget) = 0;
  virtual void validate() {}

 protected:
  // Lets the found target (through its plug-in, if any) customise action
  // with the action's signals blocked; false when there is no target. kind
  // names the action's class in the message about a non-responder target.
  bool letTargetCustomize(QAction* action, const char* kind);
  // Fills the cache; the action manager's search is its one writer.
  void setFound(QObject* object, ResponderPlugin* through) {
    target = object;
    plugin = through;
  }

 private:
  friend class CmdActionManager;

  StringID command;
  CmdTargetDesc description;
  bool autoValidation = false;
  QPointer<QObject> target;
  ResponderPlugin* plugin = nullptr;
};

// Registers CmdTargetDesc with the meta-type system under its name.
void RegisterCmdTargetDescMetaType();

#endif
