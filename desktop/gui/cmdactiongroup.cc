#include "desktop/gui/cmdactiongroup.h"

#include <QWidget>

#include "desktop/gui/cmdaction.h"

CmdActionGroup::CmdActionGroup(const StringID& command, const CmdTargetDesc& desc, QObject* parent)
    : QObject(parent), Targetable(this, command, desc) {
  Targetable::setAutoValidated(true);
}

CmdActionGroup::CmdActionGroup(const StringID& command, QObject* parent)
    : QObject(parent), Targetable(this, command) {
  Targetable::setAutoValidated(true);
}

CmdActionGroup::CmdActionGroup(const CmdActionGroup& other, QObject* parent)
    : QObject(parent), Targetable(this, other.commandID(), other.targetDescription()), groupData(other.groupData) {
  Targetable::setAutoValidated(other.autoValidated());
  for (CmdAction* action : other.members) adopt(action->cloneWithParent(this));
}

CmdActionGroup::~CmdActionGroup() {
  while (!members.isEmpty()) delete members.takeFirst();
}

CmdAction* CmdActionGroup::addActionWithData(const QVariant& value) {
  auto* action = new CmdAction(commandID(), targetDescription(), this);
  action->setData(value);
  action->setAutoValidated(autoValidated());
  const QString key = QString::fromLatin1(commandID().bytes()) + QString::fromLatin1(value.toString().toLatin1());
  action->applyShortcut(CmdAction::StoredShortcut(key));
  adopt(action);
  return action;
}

void CmdActionGroup::adopt(CmdAction* action) {
  members.append(action);
  // A member deleted by someone else leaves the list.
  connect(action, &QObject::destroyed, this, [this, action] { members.removeAll(action); });
}

QList<QAction*> CmdActionGroup::actions() const {
  QList<QAction*> list;
  for (CmdAction* action : members) list.append(action);
  return list;
}

CmdAction* CmdActionGroup::actionForData(const QVariant& value) const {
  for (CmdAction* action : members)
    if (action->data() == value) return action;
  return nullptr;
}

void CmdActionGroup::removeAction(CmdAction* action) { members.removeAll(action); }

void CmdActionGroup::setAutoValidated(bool on) {
  for (CmdAction* action : members) action->setAutoValidated(on);
  Targetable::setAutoValidated(on);
}

bool CmdActionGroup::addToWidget(QWidget* widget) {
  for (CmdAction* action : members) widget->addAction(action);
  return true;
}

void CmdActionGroup::validate() {
  for (CmdAction* action : members) action->validate();
}
