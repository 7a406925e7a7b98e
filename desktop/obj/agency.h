// The owner of one connection's background agents. An agent registers when
// it is made; once it asks to end, the agency deletes it a little later,
// from a timer and then through the event loop, so that an agent may end
// itself from inside its own signal handlers. Misuse (adding twice,
// removing or terminating an unknown agent, terminating twice) is reported
// and ignored. Agents still registered when the agency goes are reported
// and left alive, no longer linked to it. GUI thread only.

#ifndef QX_DESKTOP_OBJ_AGENCY_H
#define QX_DESKTOP_OBJ_AGENCY_H

#include <QMap>
#include <QObject>

class QTimer;

namespace Op {
class Context;
}

namespace Obj {

class Agent;
class Stash;

class Agency : public QObject {
  Q_OBJECT
 public:
  // The tick that deletes marked agents.
  static const int CleanupIntervalMs = 1003;

  Agency();
  ~Agency() override;

  virtual Stash* stash() const = 0;
  virtual Op::Context* context() const = 0;

  void addAgent(Agent* agent);
  void removeAgent(Agent* agent);
  void terminateAgent(Agent* agent);
  void startCleanupTimer();

 private slots:
  void cleanup();

 private:
  // Agent to live flag (false: marked for termination), in address order.
  QMap<Agent*, bool> agents;
  QTimer* cleanupTimer = nullptr;
};

}  // namespace Obj

#endif
