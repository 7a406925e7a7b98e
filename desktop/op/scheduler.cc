/*
 * Runs queued tasks on a small thread pool, each with a connection lent by the connection pool,
 * and recovers from errors that a prompt, a login or a password change can mend. schedule() queues
 * a task, runNextTask() starts the one at the front, and taskCompleted() takes it back, returns
 * the connection and sends the task through the error checks. Those finish it, queue it again or
 * suspend it until a recovery task is through. The stored status decides which work may start and
 * how a password error is handled. A task is owned here until its doneSent signal reaches
 * taskDoneSent().
 */
#include "desktop/op/scheduler.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>

#include "desktop/core/util/debuglog.h"
#include "desktop/op/connection.h"
#include "desktop/op/eventwait.h"
#include "desktop/op/resultitem.h"
#include "desktop/op/task.h"
#include "desktop/op/taskqueue.h"
#include "support/enviro.h"
#include "support/msgrpc.h"
#include "support/msgserver.h"

namespace Op {

namespace {

const char kCategory[] = "Op.Scheduler";
DebugLog::Category* const schedulerLog = DebugLog::GetCategory(kCategory);

void log(int level, const QString& text) {
  if (schedulerLog->passes(level)) DebugLog::Write(level, kCategory, text);
}

// The task may be null, which logs the text alone. Its description is built only when level 1 is
// on.
void logTask(const char* text, const Task* task) {
  if (schedulerLog->passes(1))
    DebugLog::Write(1, kCategory, QLatin1String(text) + (task ? describe(*task) : QString()));
}

bool isBadPassword(const Message& m) {
  return m.checkId(MsgServer::BadPassword) || m.checkId(MsgServer::BadPassword0);
}

bool isLoginRequired(const Message& m) {
  return m.checkId(MsgServer::TicketOnly) || m.checkId(MsgServer::LoginExpired) ||
         m.checkId(MsgServer::LoggedOut);
}

bool isPasswordChangeRequired(const Message& m) {
  return m.checkId(MsgServer::MustSetPassword) || m.checkId(MsgServer::PasswordExpired);
}

// createRecoveryTask() sets this property; it tells the scheduler's own password change from one
// the user ran.
bool isAutoPasswd(const Task* task) {
  return task->type() == OP_PASSWD && task->property("autopasswd").toBool();
}

// The done result: the task delivers its final message and done.
void finish(Task* task) { task->postResult(ResultItem()); }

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
  for (Task* task : owned) delete task;
}

int Scheduler::MaxThreadCount() { return MaxThreadCount(QThread::idealThreadCount()); }

// An ideal of 1 gives 2 threads, 3 gives 3 and 16 gives 4.
int Scheduler::MaxThreadCount(int ideal) { return std::max(kMinThreads, std::min(ideal, kMaxThreads)); }

void Scheduler::schedule(Task* task) {
  task->setScheduler(this);
  log(1, QStringLiteral("Starting operation %1  %2 currently running before this one")
             .arg(task->commandLine())
             .arg(inFlight));
  owned.insert(task);
  // inFlight counts a task until its done signal, through waiting, running and suspension, so
  // beginBusy is sent only on the step from 0 to 1.
  if (inFlight++ == 0) emit beginBusy();
  // Connected before the queue can cancel the task below: doneSent is what lowers the count and
  // releases the task.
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
  // The same status with a new message is dropped without a signal.
  if (status == stored) return;
  const ConnectionStatus old = stored;
  // Stored before the signal, so a slot that asks for the status sees the new one.
  stored = status;
  emit statusChanged(old, status, message);
}

bool Scheduler::wait(int ms) {
  // Events are delivered during the wait because tasks end through posted results; with the event
  // loop blocked the count could not fall. Slots may therefore run inside this call.
  return DeliverEventsUntil([this] { return inFlight == 0; }, ms);
}

void Scheduler::cancelTasks() {
  queue->cancelTasks();
  // Only tasks handed to a runner are connected to this signal; the waiting ones were dealt with
  // by the queue.
  emit cancel();
}

void Scheduler::cancelTask(Task* task) {
  // Off the queue first: cancelled there, it ends at once and is deleted.
  if (queue->removeTask(task) || running.contains(task)) task->cancel();
}

void Scheduler::setConfiguration(const Configuration& c) {
  // Unlike enqueueConfiguration(), this does not hold the change back while connections are lent.
  wait(0);
  const QVariant threadCount = parent() ? parent()->property("maxScheduledThreads") : QVariant();
  // A property on the parent replaces the limit computed in the constructor.
  if (threadCount.isValid()) threads->setMaxThreadCount(threadCount.toInt());
  applyConfiguration(c);
}

void Scheduler::enqueueConfiguration(const Configuration& c) {
  // A newer configuration replaces one still pending, so only the last is applied.
  pendingConfig.reset(new Configuration(c));
  bool applied, deferred;
  tryDequeueConfiguration(applied, deferred);
}

void Scheduler::tryDequeueConfiguration(bool& applied, bool& deferred) {
  // Both flags stay false when nothing is pending.
  applied = deferred = false;
  if (!pendingConfig) return;
  // Put off while a connection is lent. runNextTask() starts nothing in the meantime, so the lent
  // count drains, and each completed task returns its connection and then tries again.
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
  // Read before the pool changes, as the signal reports the old configuration along with the new.
  const Configuration old = pool->configuration();
  pool->setConfiguration(c);
  emit configurationChanged(c, old);
}

void Scheduler::workDisconnected() {
  disconnected = true;
  queue->cancelTasks();
  // While tasks are still running the status is left as it is; their own errors can change it when
  // they come back.
  if (running.isEmpty()) setStatus(CS_Unavailable, Message());
}

void Scheduler::workConnected() {
  disconnected = false;
  // Only the failed states and the fingerprint question are cleared. A login or password change
  // under way keeps its status, which its own handlers need to finish it.
  if (status() == CS_Unavailable || stored == CS_AuthenticationFailed ||
      stored == CS_ConfirmingFingerprint)
    setStatus(CS_Normal, Message());
}

ErrorPrompter* Scheduler::setErrorPrompter(ErrorPrompter* p) {
  ErrorPrompter* previous = prompter.data();
  prompter = p;
  return previous;
}

// Starts at most one task and returns true only when a thread has taken it. Each test that fails
// leaves the queue's tasks waiting.
bool Scheduler::runNextTask() {
  log(3, QStringLiteral("runNextTask"));
  bool applied, deferred;
  tryDequeueConfiguration(applied, deferred);
  if (deferred) {
    log(3, QStringLiteral("enqueued configuration, no work starting"));
    return false;
  }
  // Must come before the tests below, which look at the front of the queue.
  bringRecoveryTaskForward();
  if (!queue->haveWorkReady(stored)) {
    log(3, QStringLiteral("no work ready"));
    return false;
  }
  if (threads->activeThreadCount() >= threads->maxThreadCount()) {
    log(3, QStringLiteral("over thread quota"));
    // The other tests simply return and rely on a later call; this one sets a timer to ask again.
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
  // Fetched before the task leaves the queue, so that having no connection needs no undoing.
  Connection* connection = pool->connection();
  if (!connection) {
    log(3, QStringLiteral("no connection available"));
    return false;
  }
  Task* task = queue->nextTask();
  running.append(task);
  // Queued, so that cancel() runs from the event loop and not inside the emitting call. Each
  // connect needs its disconnect when the task comes back, or a task that is retried would be
  // connected twice.
  connect(this, &Scheduler::cancel, task, &Task::cancel, Qt::QueuedConnection);
  task->setHandedToRunner(true);

  // The pool takes over the runner only if the start succeeds, which is why the failure path
  // deletes it.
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

// Without this a login queued behind other work would never start: while logging in, runNextTask()
// refuses any front task that is not a login. A password change is moved up in the same way.
void Scheduler::bringRecoveryTaskForward() {
  const ConnectionStatus now = status();
  if (now != CS_LoggingIn && now != CS_ChangingPassword) return;
  const Task* front = queue->frontTask();
  if (!front) return;
  auto wanted = [now](const Task* t) {
    return now == CS_LoggingIn ? t->type() == OP_LOGIN : isAutoPasswd(t);
  };
  if (wanted(front)) return;
  for (Task* t : queue->waitingTasks())
    if (wanted(t)) {
      log(3, QStringLiteral("recovery task moved ahead of other work"));
      queue->moveToFront(t);
      // Leaves at once, since the move changes the queue being walked.
      return;
    }
}

// Does the same bookkeeping as schedule() but does not queue the task: the caller sets its input
// first and then puts it at the front.
Task* Scheduler::createRecoveryTask(OperationType type) {
  Task* task = static_cast<Task*>(Operation::Create(type));
  if (type == OP_LOGIN && allHostTicket) task->addArg(QStringLiteral("-a"));
  if (type == OP_PASSWD) task->setProperty("autopasswd", true);
  task->setScheduler(this);
  owned.insert(task);
  // The slot is optional, so its presence is checked first. The call is direct, which lets the
  // parent connect to the task before it can run.
  if (parent() && parent()->metaObject()->indexOfSlot("connectTask(Op::Task*)") >= 0)
    QMetaObject::invokeMethod(parent(), "connectTask", Qt::DirectConnection, Q_ARG(Op::Task*, task));
  connect(task, &Task::doneSent, this, &Scheduler::taskDoneSent);
  if (inFlight++ == 0) emit beginBusy();
  return task;
}

// The first check to return true has taken charge of the task; if none does, it finishes with the
// result it has. Successful tasks pass through too, because a login or password change that worked
// is acted on in checkPasswordErrors().
void Scheduler::processTaskErrors(Task* task, const ConnectionState& state) {
  if (checkUnicodeErrors(task, state)) return;
  if (checkFingerprintErrors(task, state)) return;
  if (checkConnectionErrors(task, state)) return;
  if (checkPasswordErrors(task, state)) return;
  finish(task);
}

bool Scheduler::checkUnicodeErrors(Task* task, const ConnectionState& state) {
  if (!task->errorMessage().checkId(MsgServer::Unicode)) return false;
  // Judged by the connection the task ran on, not by the pool's current configuration. Queuing the
  // task is enough for a retry, since taskCompleted() calls runNextTask() after the checks.
  if (!state.configuration().charset().isEmpty()) {
    logTask("Will retry in unicode mode", task);
    queue->prependTask(task);
  } else {
    logTask("Unicode server but no charset; failing", task);
    finish(task);
  }
  return true;
}

bool Scheduler::checkFingerprintErrors(Task* task, const ConnectionState& state) {
  const Message m = task->errorMessage();
  const bool changed = m.checkId(MsgRpc::HostKeyMismatch);
  if (!changed && !m.checkId(MsgRpc::HostKeyUnknown)) return false;
  // One question at a time: further tasks that fail this way wait for the answer to the first.
  if (status() == CS_ConfirmingFingerprint) {
    logTask("Already confirming fingerprint; suspending", task);
    queue->suspendTask(task);
    return true;
  }
  const ConnectionStatus remembered = stored;
  setStatus(CS_ConfirmingFingerprint, m);
  // Not a first meeting: the server's key differs from the one trusted.
  if (changed && schedulerLog->passes(0))
    DebugLog::Write(0, kCategory,
                    QStringLiteral("Server key differs from the trusted one; possible interception"));
  logTask("Prompting for fingerprint error retry", task);
  // The prompt may deliver events, and the task can be deleted during them, so the pointer is
  // checked again before each use that needs the task.
  const QPointer<Task> guarded(task);
  if (prompter && askFingerprint(state.configuration(), m)) {
    logTask("Retrying", guarded.data());
    // Only the key the user was shown is trusted.
    Task* trust = static_cast<Task*>(Operation::Create(OP_TRUST));
    trust->addArg(QStringLiteral("-i"));
    trust->addArg(m.args().value(QStringLiteral("key")));
    // The trust command runs right here on its own connection, outside the queue and the pool, so
    // it is done before any task is retried.
    Connection link;
    link.setState(state);
    trust->run(&link);
    trust->deleteLater();
    // The earlier status comes back before tasks are queued again, because schedule() cancels the
    // queue while a fingerprint is being confirmed.
    setStatus(remembered, m);
    // Tasks that failed the same way while the user was asked go again.
    queue->resumeTasks();
    // Queued after the others were resumed, so the task that raised the question goes first.
    if (guarded) queue->prependTask(guarded.data());
    return true;
  }
  if (guarded) giveUp(guarded.data());
  return true;
}

void Scheduler::giveUp(Task* task) {
  logTask("Cancelling", task);
  task->setSuppressErrorDialog(true);
  finish(task);
  cancelTasks();
  // From now on schedule() cancels what it is given, until workConnected() clears the flag.
  disconnected = true;
}

bool Scheduler::checkConnectionErrors(Task* task, const ConnectionState& state) {
  const Message m = task->errorMessage();
  // MaxWait is left out although it may belong to the same generic class: it ends the task without
  // a prompt or a change of status.
  if (m.generic() != GenericComm || m.checkId(MsgRpc::MaxWait)) return false;
  const ConnectionStatus remembered = stored;
  setStatus(CS_Unavailable, m);
  logTask("Prompting for connection error retry", task);
  const QPointer<Task> guarded(task);
  if (prompter && askConnection(state.configuration(), m)) {
    logTask("Retrying", guarded.data());
    setStatus(remembered, m);
    if (guarded) queue->prependTask(guarded.data());
    return true;
  }
  if (guarded) giveUp(guarded.data());
  return true;
}

bool Scheduler::checkPasswordErrors(Task* task, const ConnectionState& state) {
  // The user's own passwd, and a ticket status query, fail as they are.
  if (task->type() == OP_PASSWD && !task->property("autopasswd").toBool()) return false;
  // Only the exact argument list "-s" is exempt; a login with further arguments is handled as a
  // normal one.
  if (task->type() == OP_LOGIN && task->args() == QStringList(QStringLiteral("-s"))) return false;
  switch (status()) {
    case CS_Normal:
      return checkPasswordErrorsNormal(task, state);
    case CS_GettingLoginPassword:
      return checkPasswordErrorsGettingLoginPassword(task, state);
    case CS_GettingNewPassword:
      return checkPasswordErrorsGettingNewPassword(task, state);
    case CS_LoggingIn:
      return checkPasswordErrorsLoggingIn(task, state);
    case CS_ChangingPassword:
      return checkPasswordErrorsChangingPassword(task, state);
    case CS_AuthenticationFailed:
      return checkPasswordErrorsAuthenticationFailed(task, state);
    case CS_Unavailable:
      return checkPasswordErrorsUnavailable(task, state);
    // In other states, such as CS_ConfirmingFingerprint, the task finishes with its own error.
    default:
      return false;
  }
}

// The first such failure starts the recovery, which moves the status on. Failures that follow
// reach the handlers for the new status and are suspended there, not prompted for again.
bool Scheduler::checkPasswordErrorsNormal(Task* task, const ConnectionState& state) {
  const Message m = task->errorMessage();
  if (isPasswordChangeRequired(m)) {
    getOldAndNewPassword(task, state);
    return true;
  }
  if (isBadPassword(m) || isLoginRequired(m)) {
    getLoginPassword(task, state);
    return true;
  }
  return false;
}

bool Scheduler::checkPasswordErrorsGettingLoginPassword(Task* task, const ConnectionState&) {
  const Message m = task->errorMessage();
  if (!isBadPassword(m) && !isLoginRequired(m)) return false;
  logTask("Already getting password; suspending", task);
  queue->suspendTask(task);
  return true;
}

// A demand for a password change is held as well here, since the change being asked for answers
// it.
bool Scheduler::checkPasswordErrorsGettingNewPassword(Task* task, const ConnectionState&) {
  const Message m = task->errorMessage();
  if (!isBadPassword(m) && !isLoginRequired(m) && !isPasswordChangeRequired(m)) return false;
  logTask("Already getting password; suspending", task);
  queue->suspendTask(task);
  return true;
}

bool Scheduler::checkPasswordErrorsLoggingIn(Task* task, const ConnectionState& state) {
  const Message m = task->errorMessage();
  const bool isLogin = task->type() == OP_LOGIN;
  if (isPasswordChangeRequired(m)) {
    logTask("Password needs to be changed error; suspending ", task);
    // A login is not held: the one after the password change replaces it.
    if (!isLogin) queue->suspendTask(task);
    getOldAndNewPassword(task, state);
    return true;
  }
  if (!isLogin) {
    if (!isBadPassword(m) && !isLoginRequired(m)) return false;
    logTask("Login already in progress; suspending ", task);
    queue->suspendTask(task);
    return true;
  }
  // Whatever the error of a login, the user is asked again, not only for a wrong password.
  if (!m.isEmpty()) {
    logTask("Login has error ", task);
    getLoginPassword(task, state);
    return true;
  }
  logTask("Login succeeded; resuming ", task);
  // Set before the held tasks resume, because runNextTask() starts nothing but logins while the
  // status is CS_LoggingIn.
  setStatus(CS_Normal, Message());
  queue->resumeTasks();
  // False although it succeeded: processTaskErrors() then finishes the login.
  return false;
}

bool Scheduler::checkPasswordErrorsChangingPassword(Task* task, const ConnectionState& state) {
  const Message m = task->errorMessage();
  if (!isAutoPasswd(task)) {
    if (!isBadPassword(m) && !isLoginRequired(m)) return false;
    logTask("Passwd already in progress; suspending", task);
    queue->suspendTask(task);
    return true;
  }
  // Only a wrong password is worth asking about again; any other error ends the recovery and
  // cancels the waiting work.
  if (isBadPassword(m)) {
    logTask("Passwd has password error ", task);
    getOldAndNewPassword(task, state);
    return true;
  }
  if (!m.isEmpty()) {
    logTask("Passwd has other error", task);
    setStatus(CS_AuthenticationFailed, m);
    cancelTasks();
    return false;
  }
  logTask("Passwd succeeded; running login", task);
  setStatus(CS_LoggingIn, Message());
  // Handed to the login, so the user is not prompted a second time for the password just chosen.
  const QString password = task->input(QStringLiteral("newPassword"));
  Task* login = nullptr;
  // A login already at the front is used instead of adding another. nextTask() takes the task off
  // the queue, so one of another type has to be put back.
  if (queue->haveWorkReady(CS_LoggingIn)) {
    Task* next = queue->nextTask();
    if (next->type() == OP_LOGIN)
      login = next;
    else
      queue->prependTask(next);
  }
  if (!login) login = createRecoveryTask(OP_LOGIN);
  login->setInput(QStringLiteral("password"), password);
  queue->prependTask(login);
  return false;
}

// After a declined prompt or a failed change there is no further prompt; the task ends with its
// own error. workConnected() is one way out of this state.
bool Scheduler::checkPasswordErrorsAuthenticationFailed(Task* task, const ConnectionState&) {
  logTask("Previous authentication failed; failing", task);
  return false;
}

bool Scheduler::checkPasswordErrorsUnavailable(Task* task, const ConnectionState&) {
  logTask("Previously unavailable; failing", task);
  return false;
}

void Scheduler::getLoginPassword(Task* task, const ConnectionState& state) {
  logTask("Got password error; Prompting for password", task);
  const Message m = task->errorMessage();
  // A failed login is run again itself. Any other task is suspended, and a new login is made for
  // it below.
  Task* login = task->type() == OP_LOGIN ? task : nullptr;
  if (!login) {
    queue->suspendTask(task);
    // The login under way resumes it.
    if (status() == CS_LoggingIn || status() == CS_GettingLoginPassword) return;
  }
  setStatus(CS_GettingLoginPassword, Message());
  Enviro enviro;
  const bool singleSignOn = enviro.Get("QXLOGINSSO") != nullptr;
  // That it is set, never what it says.
  if (singleSignOn) logTask("QXLOGINSSO is set", nullptr);
  QString password;
  // With QXLOGINSSO set, a command that finds its login expired starts a login without a prompt.
  // If that login fails it comes back here as the task, and then the user is asked.
  if (!singleSignOn || login) {
    if (!promptLoginPassword(state.configuration(), m)) {
      logTask("Did not get password; will fail", nullptr);
      endDeclined(login, m);
      return;
    }
    // The prompter is checked again, as it may have gone away while its prompt was open.
    password = prompter ? prompter->newPassword() : QString();
  }
  logTask("Will run login with new password", nullptr);
  setStatus(CS_LoggingIn, Message());
  if (!login) login = createRecoveryTask(OP_LOGIN);
  login->setInput(QStringLiteral("password"), password);
  queue->prependTask(login);
}

void Scheduler::getOldAndNewPassword(Task* task, const ConnectionState& state) {
  logTask("Got password error; Prompting for password", task);
  setStatus(CS_GettingNewPassword, Message());
  // Copied now, because a login finished below may be deleted while the prompt is open; the task
  // is not read after that.
  const Message m = task->errorMessage();
  const QString newPassword = task->input(QStringLiteral("newPassword"));
  // A new password already known is used again without asking, unless the error says a password
  // was wrong.
  const bool ask = isBadPassword(m) || newPassword.isEmpty();
  Task* passwd = nullptr;
  if (isAutoPasswd(task))
    passwd = task;
  else if (task->type() == OP_LOGIN)
    // The login after the password change takes its place; this one ends
    // with its error.
    finish(task);
  else
    queue->suspendTask(task);
  if (ask && !promptOldAndNewPassword(state.configuration(), m)) {
    logTask("Did not get password; will fail", nullptr);
    endDeclined(passwd, m);
    return;
  }
  logTask("Will run passwd with new, old passwords", nullptr);
  setStatus(CS_ChangingPassword, Message());
  // Created only once the prompt is answered, so declining it leaves no unused task behind.
  if (!passwd) passwd = createRecoveryTask(OP_PASSWD);
  if (ask) {
    passwd->setInput(QStringLiteral("oldPassword"), prompter ? prompter->oldPassword() : QString());
    passwd->setInput(QStringLiteral("newPassword"), prompter ? prompter->newPassword() : QString());
  } else {
    // The old password is not set in this case; a password task that is being reused keeps the
    // input it had.
    passwd->setInput(QStringLiteral("newPassword"), newPassword);
  }
  queue->prependTask(passwd);
}

void Scheduler::endDeclined(Task* recovery, const Message& m) {
  // The user declined the prompt: the failures it leads to are no news to
  // them, and no error dialog says them again in any program.
  if (recovery) {
    recovery->setSuppressErrorDialog(true);
    finish(recovery);
  }
  // Marked before cancelTasks(), which may end them.
  for (Task* held : queue->suspendedTasks()) held->setSuppressErrorDialog(true);
  setStatus(CS_AuthenticationFailed, m);
  cancelTasks();
}

bool Scheduler::askFingerprint(const Configuration& configuration, const Message& message) {
  const Asking asked(this);
  return prompter && prompter->promptFingerprint(configuration, message);
}

bool Scheduler::askConnection(const Configuration& configuration, const Message& message) {
  const Asking asked(this);
  return prompter && prompter->promptConnection(configuration, message);
}

bool Scheduler::promptLoginPassword(const Configuration& configuration, const Message& message) {
  const Asking asked(this);
  // Having no prompter counts as declining, so the caller ends the recovery in both cases.
  if (!prompter || !prompter->promptLoginPassword(configuration, message)) return false;
  logTask("Got password; will retry task using supplied password ", nullptr);
  return true;
}

bool Scheduler::promptOldAndNewPassword(const Configuration& configuration, const Message& message) {
  const Asking asked(this);
  if (!prompter || !prompter->promptOldAndNewPassword(configuration, message)) return false;
  logTask("Got password; will retry task using supplied password ", nullptr);
  return true;
}

void Scheduler::taskCompleted(Task* task, Connection* connection) {
  if (!task) return;
  log(1, QStringLiteral("Task completed ") + describe(*task));
  // Undoes the connection made at the start, since the checks below may queue the task for another
  // run.
  disconnect(this, &Scheduler::cancel, task, &Task::cancel);
  running.removeOne(task);
  task->setHandedToRunner(false);
  // Copied before the connection goes back, after which the pool may lend it to another task.
  const ConnectionState state = connection->state();
  // Returned before the checks, which may sit in a prompt for a long time; a pending configuration
  // waits for lent connections.
  pool->recycleConnection(connection);
  processTaskErrors(task, state);
  // Comes last, so that tasks the checks put back or resumed can be chosen.
  runNextTask();
}

void Scheduler::taskDoneSent(Task* task) {
  log(1, QStringLiteral("Task being finished %1 %2 remaining").arg(describe(*task)).arg(inFlight - 1));
  // Removed from the set first, so the destructor cannot delete the task a second time.
  owned.remove(task);
  if (--inFlight == 0) emit endBusy();
  emit task->finished(*task);
  // Deleted later and not here, because the task is still sending the signal that led to this
  // call.
  task->deleteLater();
}

void Scheduler::onThreadPoolWorkaroundTimer() {
  auto* nop = new NOPRunnable;
  // With every thread busy the visit is skipped, and the job, which the pool did not take, is
  // deleted here.
  if (!threads->tryStart(nop)) delete nop;
}

}  // namespace Op
