/*
 * Ties a command holder to its target: a change of description goes to the action manager, whose
 * search fills the cached target and plug-in that customisation later reads. Descriptions that
 * depend on the focus are also entered in the manager's list of focus followers, and the
 * destructor takes the object off it. Validation is bound separately, by looking up the holder's
 * validate() slot at run time.
 */
#include "desktop/gui/targetable.h"

#include <QAction>
#include <QCoreApplication>
#include <QMetaMethod>

#include "desktop/core/util/globalobjectmanager.h"
#include "desktop/gui/cmdactionmanager.h"
#include "desktop/gui/responderplugin.h"

namespace {

qx::ECode RegisterAtStartUp() {
  RegisterCmdTargetDescMetaType();
  return qx::ok;
}

// Any key serves: the registration depends on nothing else.
[[maybe_unused]] void* const registered = GlobalObjectManager::genericRegister(20, &RegisterAtStartUp, nullptr);

}  // namespace

void RegisterCmdTargetDescMetaType() { qRegisterMetaType<CmdTargetDesc>("CmdTargetDesc"); }

Targetable::Targetable(QObject* self, const StringID& command)
    : Targetable(self, command, CmdTargetDesc(QCoreApplication::instance(), CmdTargetDesc::FocusWidget)) {}

// The description starts as a null holder with HolderIsTheTarget, so passing exactly that returns
// early and runs no search. During construction the virtual call reaches this class's version, not
// an override.
Targetable::Targetable(QObject* self, const StringID& command, const CmdTargetDesc& desc)
    : QObjectInheritance(self), command(command) {
  setTargetDescription(desc);
}

Targetable::~Targetable() { CmdActionManager::RemoveFocusFollower(this); }

// The follower list changes only when the focus type crosses between the two kinds; a new holder
// with FocusWidget merely searches again. The description is stored before the search, which is
// handed only this object.
void Targetable::setTargetDescription(const CmdTargetDesc& desc) {
  if (desc.focusType == description.focusType && desc.holder == description.holder) return;
  const bool follows = desc.focusType != CmdTargetDesc::HolderIsTheTarget;
  const bool followed = description.focusType != CmdTargetDesc::HolderIsTheTarget;
  if (follows && !followed) CmdActionManager::AddFocusFollower(this);
  if (!follows && followed) CmdActionManager::RemoveFocusFollower(this);
  description = desc;
  if (CmdActionManager* mgr = CmdActionManager::mgr()) mgr->findTargetForTargetable(this);
}

// Without a manager or an object only the flag changes. A protected or private validate() counts
// as missing and leads to the message.
void Targetable::setAutoValidated(bool on) {
  if (on == autoValidation) return;
  autoValidation = on;
  CmdActionManager* mgr = CmdActionManager::mgr();
  QObject* self = qobject_ptr();
  if (!mgr || !self) return;
  const QMetaObject* meta = self->metaObject();
  const int index = meta->indexOfSlot("validate()");
  bool done = false;
  if (index >= 0 && meta->method(index).access() == QMetaMethod::Public) {
    const QMetaMethod slot = meta->method(index);
    const QMetaMethod signal = QMetaMethod::fromSignal(&CmdActionManager::validateActions);
    done = on ? bool(QObject::connect(mgr, signal, self, slot, Qt::UniqueConnection))
              : QObject::disconnect(mgr, signal, self, slot);
  }
  if (!done)
    qDebug("You MUST override Targetable::validate() with a public slot             called \"%s::validate()\" "
           "for auto-validation to work.",
           meta->className());
}

// For a command "editCopy" this gives "void editCopy( const QVariant & )".
QString Targetable::slotSignature() const {
  return QStringLiteral("void ") + QString::fromUtf8(command.bytes()) + QStringLiteral("( const QVariant & )");
}

void Targetable::wipeFoundTargets() { setFound(nullptr, nullptr); }

// The result tells whether a target exists, not whether it customised anything: a target that is
// no Responder still gives true. With a plug-in the target need not be a Responder.
bool Targetable::letTargetCustomize(QAction* action, const char* kind) {
  QObject* found = foundTarget();
  if (!found) return false;
  Responder* responder = plugin ? nullptr : dynamic_cast<Responder*>(found);
  if (!plugin && !responder) {
    qDebug("%s has target, but target(%s, %s) is not a Responder!", kind, found->objectName().toUtf8().constData(),
           found->metaObject()->className());
    return true;
  }
  // The earlier blocking state is put back afterwards, so an action its caller had already blocked
  // stays blocked.
  const bool blocked = action->blockSignals(true);
  if (plugin)
    plugin->customizeAction(found, command, action);
  else
    responder->customizeAction(command, action);
  action->blockSignals(blocked);
  return true;
}
