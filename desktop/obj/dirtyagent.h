// Marks the objects a command touches dirty once that command has
// succeeded, so that they are fetched again. Made next to the operation by
// the agent that runs it; it holds its objects and goes with that agent, at
// the next turn of the event loop. GUI thread only.

#ifndef QX_DESKTOP_OBJ_DIRTYAGENT_H
#define QX_DESKTOP_OBJ_DIRTYAGENT_H

#include <QObject>
#include <QPointer>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"

namespace Op {
class Operation;
}

namespace Obj {

class Agent;
class Stash;

class DirtyAgent : public QObject {
  Q_OBJECT
 public:
  DirtyAgent(Agent* agent, Op::Operation* operation);

  // Null is left out; an object added twice is dirtied twice.
  void addDirtyObject(const Ptr<Object>& object);
  int count() const { return objects.size(); }

 private slots:
  void run(const Op::Operation& operation);

 private:
  QPointer<Stash> stash;
  QVector<Ptr<Object>> objects;
};

}  // namespace Obj

#endif
