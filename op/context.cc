/*
 * Forwards an application's work to the Scheduler it creates and passes the signals of the
 * scheduler and its connection pool on as its own. An operation enters through scheduleTask, is
 * announced by schedulingOperation and then queued. Once shutdown has set shut, new operations are
 * deleted, the status reads CS_Shutdown and setConfiguration does nothing.
 */
#include "op/context.h"

#include "core/util/debuglog.h"
#include "op/scheduler.h"
#include "op/task.h"

namespace Op {

namespace {

[[maybe_unused]] DebugLog::Category* const contextLog = DebugLog::GetCategory("Op.Context");

// One switch for the whole process; while it is off, scheduleTask and setStreamsEnabled grant no
// streams, whatever is asked for.
bool streamsFeature = true;

}  // namespace

Context::Context(QObject* parent)
    : QObject(parent), sched(new Scheduler(this)), maxThreads(Scheduler::MaxThreadCount()) {
  connect(sched, &Scheduler::beginBusy, this, &Context::beginBusy);
  connect(sched, &Scheduler::endBusy, this, &Context::endBusy);
  ConnectionPool* pool = sched->connectionPool();
  connect(pool, &ConnectionPool::connected, this, &Context::connected);
  connect(pool, &ConnectionPool::disconnected, this, &Context::disconnected);
  connect(pool, &ConnectionPool::unicodeEnabled, this, &Context::unicodeEnabled);
  connect(sched, &Scheduler::statusChanged, this, &Context::statusChanged);
  connect(sched, &Scheduler::configurationChanged, this, &Context::configurationChanging);
}

bool Context::StreamsFeatureEnabled() { return streamsFeature; }

void Context::SetStreamsFeatureEnabled(bool on) { streamsFeature = on; }

void Context::scheduleTask(Operation* operation, bool streamsEnabled) {
  if (!operation) return;
  if (shut) {
    // The operation is gone after this, so a caller must not touch it once it is handed over.
    delete operation;
    return;
  }
  operation->setStreamsEnabled(streamsFeature && streamsEnabled);
  if (Task* task = qobject_cast<Task*>(operation)) {
    // Announced before it is scheduled, so that a listener can connect to the task's signals
    // before it can start or be cancelled.
    connectTask(task);
    sched->schedule(task);
  }
}

void Context::connectTask(Task* task) { emit schedulingOperation(*task); }

void Context::cancelTasks() { sched->cancelTasks(); }

bool Context::isBusy() const { return sched->isBusy(); }

bool Context::wait(int ms) { return sched->wait(ms); }

bool Context::shutdown(int ms) {
  if (shut) return true;
  // Set before the cancel and the wait, so that an operation arriving meanwhile is deleted instead
  // of queued.
  shut = true;
  cancelTasks();
  return wait(ms);
}

QList<Task*> Context::runningTaskList() const { return sched->runningTaskList(); }

void Context::workConnected() { sched->workConnected(); }

void Context::workDisconnected() { sched->workDisconnected(); }

void Context::resetMaxConnections(bool force) { sched->connectionPool()->resetMaxConnections(force); }

void Context::setOnlyOneConnection(bool force) { sched->connectionPool()->setOnlyOneConnection(force); }

Configuration Context::configuration() const { return sched->configuration(); }

void Context::setConfiguration(const Configuration& c) {
  if (!shut) sched->setConfiguration(c);
}

void Context::enqueueConfiguration(const Configuration& c) { sched->enqueueConfiguration(c); }

ConnectionStatus Context::status() const { return shut ? CS_Shutdown : sched->status(); }

ServerProtocol Context::serverProtocol() const { return sched->connectionPool()->protocol(); }

void Context::setStreamsEnabled(bool on) {
  if (!streamsFeature) {
    streams = false;
    return;
  }
  const ServerProtocol p = serverProtocol();
  // A server version of 0 does not rule streams out; a nonzero one does when the protocol is not
  // stream capable.
  streams = on && !(p.serverVersion() != 0 && !p.isStreamCapable());
}

ErrorPrompter* Context::errorPrompter() const { return shut ? nullptr : sched->errorPrompter(); }

ErrorPrompter* Context::setErrorPrompter(ErrorPrompter* prompter) {
  if (shut) return nullptr;
  return sched->setErrorPrompter(prompter);
}

bool Context::useAllHostTicket() const { return sched->useAllHostTicket(); }

void Context::setUseAllHostTicket(bool on) { sched->setUseAllHostTicket(on); }

}  // namespace Op
