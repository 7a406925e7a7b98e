/*
 * Chains a sync and the agent's own work through syncDone, which picks the next step from the
 * preview's count, the sync's success or the handler's answer. A preview that reports three
 * updated files asks the handler with 3; answer 1 starts a real sync, whose success leads to
 * run(false).
 */
#include "desktop/agents/syncfirstagent.h"

#include <QMetaObject>

#include "desktop/agents/syncagent.h"
#include "desktop/obj/stash.h"

namespace Obj {

SyncFirstAgent::SyncFirstAgent(Agency* agency, QObject* handler) : AgentSingleShot(agency), handler(handler) {}

void SyncFirstAgent::runSync() {
  start();
  runSync(false);
}

void SyncFirstAgent::previewSync() {
  start();
  runSync(true);
}

int SyncFirstAgent::ask(const char* method, const QStringList& files) {
  int result = 0;
  if (handler)
    QMetaObject::invokeMethod(handler, method, Qt::AutoConnection, Q_RETURN_ARG(int, result),
                              Q_ARG(QStringList, files), Q_ARG(QObject*, this));
  return result;
}

int SyncFirstAgent::ask(const char* method, int count) {
  int result = 0;
  if (handler)
    QMetaObject::invokeMethod(handler, method, Qt::AutoConnection, Q_RETURN_ARG(int, result), Q_ARG(int, count),
                              Q_ARG(QObject*, this));
  return result;
}

void SyncFirstAgent::runSync(bool preview) {
  // Reset before each sync: a count left from the preview would make syncDone ask the handler
  // again after the real sync.
  filesNeedingSync = 0;
  Stash* s = stash();
  if (!s) {
    finish(false);
    return;
  }
  auto* sync = new SyncAgent(s, nullptr);
  sync->addPathArguments(pathArgs);
  sync->suppressClobberErrors = true;
  sync->setBypassInMemoryLabels(true);
  connect(sync, &SyncAgent::done, this, &SyncFirstAgent::syncDone);
  if (preview) {
    // Only a preview is counted, so a real sync reaches syncDone with 0 and is judged by its
    // success and clobbered files.
    connect(sync, &SyncAgent::fileUpdated, this, &SyncFirstAgent::fileUpdated);
    sync->preview();
  } else {
    sync->run();
  }
}

void SyncFirstAgent::fileUpdated(const QString&, int, const QString&) { ++filesNeedingSync; }

void SyncFirstAgent::syncDone(bool success) {
  int decision = 0;
  // Tested before success, so a preview that failed after reporting updates still asks the
  // handler.
  if (filesNeedingSync != 0) {
    if (!handler) {
      finish(false);
      return;
    }
    decision = ask("handleFilesNeedingSync", filesNeedingSync);
  } else if (success) {
    decision = 2;
  } else if (auto* sync = qobject_cast<SyncAgent*>(sender())) {
    // The sync agent keeps only files inside the workspace.
    if (!sync->clobberedFiles.isEmpty() && handler) decision = ask("handleWritableFiles", sync->clobberedFiles);
  }
  switch (decision) {
    case 0: finish(false); break;
    case 1: runSync(false); break;
    case 2: run(false); break;
    default:
      if (endOnOtherAnswers) finish(false);
      break;
  }
}

}  // namespace Obj
