/*
 * Collects objects and, when the connected operation is done, dirties each of them with the
 * agent's stash; a command that failed leaves them as they were.
 */
#include "desktop/obj/dirtyagent.h"

#include "desktop/obj/agent.h"
#include "desktop/obj/stash.h"
#include "desktop/op/operation.h"

namespace Obj {

DirtyAgent::DirtyAgent(Agent* agent, Op::Operation* operation) : stash(agent ? agent->stash() : nullptr) {
  if (agent) connect(agent, &QObject::destroyed, this, &QObject::deleteLater);
  if (operation) connect(operation, &Op::Operation::done, this, &DirtyAgent::run);
}

void DirtyAgent::addDirtyObject(const Ptr<Object>& object) {
  if (object) objects.append(object);
}

void DirtyAgent::run(const Op::Operation& operation) {
  if (!operation.succeeded()) return;
  // A dirtied object's receivers may add more; the walk keeps to these.
  const QVector<Ptr<Object>> now = objects;
  // stash is a QPointer, so dirty gets null once the stash is gone.
  for (const Ptr<Object>& o : now) o->dirty(stash);
}

}  // namespace Obj
