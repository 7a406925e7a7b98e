// Base of the agents whose work can sync their path arguments first: a
// sync preview counts the files that need it and the handler object is
// asked, by method name, what follows (1 syncs for real, 2 runs the agent,
// 0 stops); a real sync that clobbers nothing runs the agent. Single shot;
// GUI thread only.

#ifndef QX_DESKTOP_AGENTS_SYNCFIRSTAGENT_H
#define QX_DESKTOP_AGENTS_SYNCFIRSTAGENT_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "desktop/obj/agent.h"
#include "desktop/op/qxpath.h"

namespace Obj {

class SyncFirstAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  // The handler is not owned and may be null.
  SyncFirstAgent(Agency* agency, QObject* handler);

  void addPathArgument(const Op::QXPath& path) { pathArgs << path; }
  void addPathArguments(const Op::QXPathList& paths) { pathArgs << paths; }
  Op::QXPathList pathArguments() const { return pathArgs; }

  void runSync();
  void previewSync();

 protected:
  // The agent's own work, after any sync.
  virtual void run(bool preview) = 0;
  // The handler's answer; 0 without a handler or the method.
  int ask(const char* method, const QStringList& files);
  int ask(const char* method, int count);

  Op::QXPathList pathArgs;
  QPointer<QObject> handler;
  // Whether a handler's answer outside 0-2 ends the run (else the handler
  // takes it from there).
  bool endOnOtherAnswers = false;

 private slots:
  void fileUpdated(const QString& file, int rev, const QString& clientFile);
  void syncDone(bool success);

 private:
  void runSync(bool preview);

  int filesNeedingSync = 0;
};

}  // namespace Obj

#endif
