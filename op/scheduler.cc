/*
 * Queues tasks and runs them on a small thread pool, each on a connection lent by the
 * ConnectionPool. schedule queues a task and calls runNextTask, which starts at most one
 * TaskRunner; taskCompleted hands the connection back and calls runNextTask again. A task counts
 * in owned and inFlight from schedule until taskDoneSent, and in running just while a runner has
 * it. A waiting configuration holds back new starts until no connection is lent.
 */
#include "op/scheduler.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>

#include "core/util/debuglog.h"
#include "op/eventwait.h"
#include "op/resultitem.h"
#include "op/task.h"
#include "op/taskqueue.h"

namespace Op {

namespace {

const char kCategory[] = "Op.Scheduler";
DebugLog::Category* const schedulerLog = DebugLog::GetCategory(kCategory);

void log(int level, const QString& text) {
  if (schedulerLog->passes(level)) DebugLog::Write(level, kCategory, text);
}

// How long a start waits when every thread is busy or the pool refused it.
const int kRetryMs = 100;
// How often an empty job visits the thread pool.
const int kThreadPoolTimerMs = 5000;

const int kMinThreads = 2;
const int kMaxThreads = 4;

}  // namespace

Scheduler::Scheduler(QObject* parent)
    : QObject(parent),
      threads(new QThreadPool(this)),
      queue(new TaskQueue(this)),
      pool(new ConnectionPool(this)),
      threadPoolTimer(this) {
  threads->setMaxThreadCount(MaxThreadCount());
  connect(&threadPoolTimer, &QTimer::timeout, this, &Scheduler::onThreadPoolWorkaroundTimer);
  threadPoolTimer.start(kThreadPoolTimerMs);
}

Scheduler::~Scheduler() {
  // Commands still running stop at their next poll; their tasks are deleted
  // with the rest once the pool has let them go.
  for (Task* task : running) task->cancel();
  threads->waitForDone();
  // owned still holds the tasks whose doneSent has not arrived; the others left it in taskDoneSent
  // and go through deleteLater.
  for (Task* task : owned) delete task;
  delete prompter.data();
}

int Scheduler::MaxThreadCount() { return MaxThreadCount(QThread::idealThreadCount()); }

// Keeps the count between 2 and 4: an ideal of 1 gives 2, 3 gives 3 and 16 gives 4.
int Scheduler::MaxThreadCount(int ideal) { return std::max(kMinThreads, std::min(ideal, kMaxThreads)); }

void Scheduler::schedule(Task* task) {
  task->setScheduler(this);
  log(1, QStringLiteral("Starting operation %1  %2 currently running before this one")
             .arg(task->commandLine())
             .arg(inFlight));
  owned.insert(task);
  if (inFlight++ == 0) emit beginBusy();
  // Connected before the task is queued, so that no doneSent is missed: inFlight would then not
  // return to 0 and wait would not see the scheduler idle.
  connect(task, &Task::doneSent, this, &Scheduler::taskDoneSent);
  queue->appendTask(task);
  if (disconnected) {
    log(1, QStringLiteral("Trying to run operation %1 while disconnected").arg(task->commandLine()));
    queue->cancelTasks();
  } else if (stored == CS_Unavailable || stored == CS_AuthenticationFailed ||
             stored == CS_ConfirmingFingerprint) {
    queue->cancelTasks();
  }
  runNextTask();
}

void Scheduler::setStatus(ConnectionStatus status, const Message& message) {
  if (status == stored) return;
  const ConnectionStatus old = stored;
  // Stored before the signal, so a slot that asks for the status gets the new one.
  stored = status;
  emit statusChanged(old, status, message);
}

bool Scheduler::wait(int ms) {
  return DeliverEventsUntil([this] { return inFlight == 0; }, ms);
}

void Scheduler::cancelTasks() {
  // The queue covers the tasks still waiting; the signal reaches those taken from it, each
  // connected in runNextTask.
  queue->cancelTasks();
  emit cancel();
}

void Scheduler::setConfiguration(const Configuration& c) {
  wait(0);
  const QVariant threadCount = parent() ? parent()->property("maxScheduledThreads") : QVariant();
  if (threadCount.isValid()) threads->setMaxThreadCount(threadCount.toInt());
  applyConfiguration(c);
}

void Scheduler::enqueueConfiguration(const Configuration& c) {
  // A newer configuration replaces one still waiting, so just the last is applied.
  pendingConfig.reset(new Configuration(c));
  bool applied, deferred;
  tryDequeueConfiguration(applied, deferred);
}

void Scheduler::tryDequeueConfiguration(bool& applied, bool& deferred) {
  applied = deferred = false;
  if (!pendingConfig) return;
  if (pool->lentCount() > 0) {
    deferred = true;
    return;
  }
  std::unique_ptr<Configuration> c(dequeueConfiguration());
  log(3, QStringLiteral("enqueued configuration, setting"));
  applyConfiguration(*c);
  applied = true;
}

void Scheduler::applyConfiguration(const Configuration& c) {
  const Configuration old = pool->configuration();
  pool->setConfiguration(c);
  emit configurationChanged(c, old);
}

void Scheduler::workDisconnected() {
  disconnected = true;
  queue->cancelTasks();
  if (running.isEmpty()) setStatus(CS_Unavailable, Message());
}

void Scheduler::workConnected() {
  disconnected = false;
  if (status() == CS_Unavailable || stored == CS_AuthenticationFailed ||
      stored == CS_ConfirmingFingerprint)
    setStatus(CS_Normal, Message());
}

ErrorPrompter* Scheduler::setErrorPrompter(ErrorPrompter* p) {
  // The destructor deletes the prompter held at that time; the one returned from here is no longer
  // deleted by the scheduler.
  ErrorPrompter* previous = prompter.data();
  prompter = p;
  return previous;
}

bool Scheduler::runNextTask() {
  log(3, QStringLiteral("runNextTask"));
  bool applied, deferred;
  tryDequeueConfiguration(applied, deferred);
  // With two connections lent, the first completion leaves one and starts nothing; the second
  // leaves none, and its runNextTask applies the configuration before the next task gets a
  // connection.
  if (deferred) {
    log(3, QStringLiteral("enqueued configuration, no work starting"));
    return false;
  }
  if (!queue->haveWorkReady(stored)) {
    log(3, QStringLiteral("no work ready"));
    return false;
  }
  if (threads->activeThreadCount() >= threads->maxThreadCount()) {
    log(3, QStringLiteral("over thread quota"));
    // A thread can be held by the empty job, whose end is not followed by taskCompleted, so a
    // timer asks again.
    QTimer::singleShot(kRetryMs, this, &Scheduler::retryToRunTheNextTask);
    return false;
  }
  const ConnectionStatus now = status();
  if ((now == CS_LoggingIn || now == CS_GettingLoginPassword) &&
      queue->frontTask()->type() != OP_LOGIN) {
    // The task keeps its place until the login is through.
    log(3, QStringLiteral("not logged in"));
    return false;
  }
  // Asked for last, since the returns above would otherwise have to give the connection back.
  Connection* connection = pool->connection();
  if (!connection) {
    log(3, QStringLiteral("no connection available"));
    return false;
  }
  Task* task = queue->nextTask();
  running.append(task);
  connect(this, &Scheduler::cancel, task, &Task::cancel, Qt::QueuedConnection);
  task->setHandedToRunner(true);

  auto* runner = new TaskRunner(this, task, connection);
  log(3, QStringLiteral("trying to start task thread"));
  if (startRunner(runner)) {
    log(3, QStringLiteral("task thread started"));
    return true;
  }
  log(0, QStringLiteral("unexpected problem starting task"));
  // Undone as if the task had never been taken: it keeps its place, its
  // connection goes back, and the start is tried again shortly.
  delete runner;
  task->setHandedToRunner(false);
  disconnect(this, &Scheduler::cancel, task, &Task::cancel);
  running.removeOne(task);
  pool->recycleConnection(connection);
  queue->prependTask(task);
  QTimer::singleShot(kRetryMs, this, &Scheduler::retryToRunTheNextTask);
  return false;
}

bool Scheduler::startRunner(TaskRunner* runner) { return threads->tryStart(runner); }

void Scheduler::processTaskErrors(Task* task, const ConnectionState&) {
  task->postResult(ResultItem());
}

void Scheduler::taskCompleted(Task* task, Connection* connection) {
  if (!task) return;
  log(1, QStringLiteral("Task completed ") + describe(*task));
  disconnect(this, &Scheduler::cancel, task, &Task::cancel);
  running.removeOne(task);
  task->setHandedToRunner(false);
  // Read while the connection is still this task's; once recycled it can be lent again. Recycling
  // comes before runNextTask so that the next task, or a waiting configuration, finds it free.
  const ConnectionState state = connection->state();
  pool->recycleConnection(connection);
  processTaskErrors(task, state);
  runNextTask();
}

void Scheduler::taskDoneSent(Task* task) {
  log(1, QStringLiteral("Task being finished %1 %2 remaining").arg(describe(*task)).arg(inFlight - 1));
  owned.remove(task);
  if (--inFlight == 0) emit endBusy();
  emit task->finished(*task);
  // Deletion waits for the event loop, since the task's own signal led here and its code may still
  // be on the stack.
  task->deleteLater();
}

void Scheduler::onThreadPoolWorkaroundTimer() {
  auto* nop = new NOPRunnable;
  // tryStart takes ownership just when it accepts the job, so a refused one is deleted here.
  if (!threads->tryStart(nop)) delete nop;
}

}  // namespace Op
