// The base of background agents: short-lived objects that run server
// commands for model objects or views. An agent belongs to the agency it
// was made with and reaches its store, context, file manager and server
// protocol through it; once the agency has released it (after its
// termination, or as a renegade when the agency went first) those answer
// null or a default value and terminate() does nothing. Code that made an
// agent never deletes it after terminate(); it may delete one it never
// terminated. AgentSingleShot runs once and reports its end with done.
// GUI thread only.

#ifndef QX_DESKTOP_OBJ_AGENT_H
#define QX_DESKTOP_OBJ_AGENT_H

#include <QObject>

#include "desktop/op/serverprotocol.h"

namespace Op {
class Context;
class Message;
class Operation;
}  // namespace Op

namespace Obj {

class Agency;
class FileManager;
class Stash;

class Agent : public QObject {
  Q_OBJECT
 public:
  // What an agent with the setting does to the objects its command touched.
  enum RefreshAction { NoRefresh = 0, DirtyTouched = 1 };

  explicit Agent(Agency* agency);
  ~Agent() override;

  // Honoured by agents that hand themselves back as soon as they report
  // completion; there is no way back.
  void setAutoDelete() { autoDeleteFlag = true; }
  bool autoDelete() const { return autoDeleteFlag; }
  // Honoured by agents that pass it to every operation they make.
  void setSuppressErrorDialog(bool on) { suppressDialog = on; }
  bool suppressErrorDialog() const { return suppressDialog; }

  // Null (a default protocol) once the agency has released the agent.
  Agency* agency() const { return agencyLink; }
  Stash* stash() const;
  Op::Context* context() const;
  FileManager* fileManager() const;
  Op::ServerProtocol serverProtocol() const;

 signals:
  void message(const Op::Message& message, const Op::Operation* operation);

 protected slots:
  void terminate();

 private:
  friend class Agency;

  Agency* agencyLink;
  bool autoDeleteFlag = false;
  bool suppressDialog = false;
};

class AgentSingleShot : public Agent {
  Q_OBJECT
 public:
  explicit AgentSingleShot(Agency* agency) : Agent(agency) {}

  bool isStarted() const { return started; }
  bool isFinished() const { return finished; }
  // A subclass's run calls this first, then does its work.
  void start() { started = true; }
  // Clears the start; the end stays.
  void restart() { started = false; }
  // Reports the end and hands the agent back to its agency.
  void finish(bool success);

 signals:
  void done(bool success, const Obj::Agent& agent);

 private:
  bool started = false;
  bool finished = false;
};

}  // namespace Obj

#endif
