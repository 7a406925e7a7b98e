/*
 * Creates command actions and groups, adopts them as children and finds them by command id through
 * two tables held by the controller. A lookup goes from id to QObject and from there to the
 * Targetable, so an object that has dropped out of either table is simply not found. The factory
 * methods register through addTargetable, and the iterator flattens the tables into a list of
 * actions.
 */
#include "desktop/gui/actionstore.h"

#include <QCoreApplication>

#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactiongroup.h"

namespace {

QPointer<ActionStore> globalStore;

}  // namespace

void ActionStore::ActionStoreController::put(const StringID& command, Targetable* targetable) {
  QObject* object = targetable->qobject_ptr();
  idTable.insert(command, object);
  objectTable.insert(object, targetable);
}

Targetable* ActionStore::ActionStoreController::find(const StringID& command) const {
  QObject* object = idTable.value(command);
  return object ? objectTable.value(object) : nullptr;
}

void ActionStore::ActionStoreController::clear() {
  idTable.clear();
  objectTable.clear();
}

ActionStore::ActionStore(QObject* parent) : QObject(parent), controller(new ActionStoreController) {}

ActionStore::~ActionStore() {
  // The actions are children and are deleted later, in the QObject destructor, so the tables are
  // emptied before those deletions start.
  controller->clear();
  controller.reset();
}

ActionStore* ActionStore::Global() {
  if (!globalStore) globalStore = new ActionStore(QCoreApplication::instance());
  return globalStore;
}

Targetable* ActionStore::find(const StringID& command) const { return controller->find(command); }

CmdAction* ActionStore::findAction(const StringID& command, const QVariant& data) const {
  Targetable* t = find(command);
  if (!t) return nullptr;
  if (auto* group = dynamic_cast<CmdActionGroup*>(t)) return group->actionForData(data);
  return dynamic_cast<CmdAction*>(t);
}

CmdAction* ActionStore::createAction(const StringID& command) {
  auto* action = new CmdAction(command, this);
  addTargetable(action);
  action->applyShortcut(CmdAction::StoredShortcut(QString::fromLatin1(command.bytes())));
  return action;
}

CmdAction* ActionStore::createAction(const StringID& command, const CmdTargetDesc& desc, const QString& text) {
  CmdAction* action = createAction(command);
  action->setTargetDescription(desc);
  action->setText(text);
  return action;
}

CmdActionGroup* ActionStore::createActionGroup(const StringID& command) {
  auto* group = new CmdActionGroup(command, this);
  addTargetable(group);
  return group;
}

void ActionStore::addTargetable(Targetable* targetable) {
  targetable->qobject_ptr()->setParent(this);
  controller->put(targetable->commandID(), targetable);
}

ActionStoreIterator::ActionStoreIterator(const ActionStore& store) {
  for (const StringID& id : store.controller->ids()) {
    Targetable* t = store.controller->find(id);
    if (auto* group = dynamic_cast<CmdActionGroup*>(t)) {
      for (CmdAction* action : group->cmdActions()) items.append(action);
    } else {
      // A targetable that is neither a group nor an action leaves a null entry here, so next() can
      // return null before the end and hasNext() is what tells the end.
      items.append(dynamic_cast<CmdAction*>(t));
    }
  }
}
