// Runs the server's reconcile for workspace paths in one command: locally
// edited files are opened for edit, local files the depot lacks for add and
// depot files missing from the workspace for delete, optionally as a
// preview and into one pending change. Add paths that end in a wildcard are
// expanded from the local disk, each file keeping its folders below the
// wildcard's base. Refusals fail the run and raise fileLocked once. A
// sync-first run asks an optional handler object, by method name, what to
// do; an answer other than 1 (sync) or 2 (reconcile) stops with failure.
// Single shot; GUI thread only, apart from the directory reading that the
// run waits for in place.

#ifndef QX_DESKTOP_WINDOWS_DIFF_RECONCILEAGENT_H
#define QX_DESKTOP_WINDOWS_DIFF_RECONCILEAGENT_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "desktop/agents/syncfirstagent.h"
#include "desktop/obj/agent.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"

namespace Obj {

class DirtyAgent;

class ReconcileAgent : public SyncFirstAgent {
  Q_OBJECT
 public:
  // The handler is not owned and may be null.
  ReconcileAgent(Agency* agency, QObject* handler);

  void addAddPathArguments(const Op::QXPathList& paths) { addPaths << paths; }
  void limitToPendingChange(const QString& change) { pendingChange = change; }
  QString pendingChangeLimitedTo() const { return pendingChange; }
  void setAddHiddenFiles(bool on) { hidden = on; }
  bool addHiddenFiles() const { return hidden; }
  void setRefresh(Agent::RefreshAction action) { refresh = action; }

  void run();
  void preview();

 signals:
  void fileCheckedOut(const QString& file, const QString& rev, bool isReopen);
  void fileLocked();

 private slots:
  void reconcileMessage(const Op::Operation& operation, const Op::Message& message);
  void reconcileDone(const Op::Operation& operation);

 private:
  void run(bool preview) override;

  Op::QXPathList addPaths;
  QString pendingChange;
  bool hidden = false;
  bool openRefused = false;
  bool hasArguments = false;
  Agent::RefreshAction refresh = Agent::DirtyTouched;
  QStringList pendingFiles;
  QStringList writableFiles;
};

}  // namespace Obj

#endif
