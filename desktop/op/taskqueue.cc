/*
 * Moves tasks between a waiting and a suspended list and picks the next one to start. Tasks leave
 * from the front, and haveWorkReady judges the front task alone, so one that may not start yet
 * holds back all those behind it.
 */
#include "desktop/op/taskqueue.h"

#include "desktop/core/util/debuglog.h"
#include "desktop/op/task.h"

namespace Op {

namespace {

const char kCategory[] = "Op.TaskQueue";
DebugLog::Category* const queueLog = DebugLog::GetCategory(kCategory);

void logTask(const char* phrase, const QString& task) {
  if (queueLog->passes(2)) DebugLog::Write(2, kCategory, QLatin1String(phrase) + task);
}

QString address(const Task* task) {
  return QString::number(reinterpret_cast<quintptr>(task), 16);
}

}  // namespace

void TaskQueue::appendTask(Task* task) {
  logTask("Appending task", describe(*task));
  waiting.append(task);
}

void TaskQueue::prependTask(Task* task) {
  logTask("Prepending task", address(task));
  waiting.prepend(task);
}

void TaskQueue::suspendTask(Task* task) {
  // Every entry runs again on resume, and a task runs once per resume.
  if (suspended.contains(task)) return;
  logTask("Suspending task", address(task));
  // The waiting list is not touched here: the task must have left it already, or it would be on
  // both lists.
  suspended.append(task);
}

bool TaskQueue::moveToFront(Task* task) {
  if (!waiting.removeOne(task)) return false;
  waiting.prepend(task);
  return true;
}

void TaskQueue::resumeTasks() {
  while (!suspended.isEmpty()) {
    // Taken from the back and put in front, which keeps the order: suspended A, B and waiting C
    // become A, B, C.
    Task* task = suspended.takeLast();
    logTask("Resuming task", describe(*task));
    waiting.prepend(task);
  }
}

Task* TaskQueue::nextTask() {
  Task* task = waiting.takeFirst();
  logTask("Removing task", describe(*task));
  return task;
}

void TaskQueue::cancelTasks() {
  logTask("Cancelling all tasks", QString());
  // Both lists are emptied before the first cancel, so a cancel that leads back into the queue
  // cannot disturb the loop.
  QList<Task*> all = waiting + suspended;
  waiting.clear();
  suspended.clear();
  for (Task* task : all) task->cancel();
}

bool TaskQueue::removeTask(Task* task) {
  const bool wasWaiting = waiting.removeOne(task);
  // Kept apart from the return, where || would skip the second removal.
  const bool wasSuspended = suspended.removeOne(task);
  return wasWaiting || wasSuspended;
}

bool TaskQueue::haveWorkReady(ConnectionStatus status) const {
  // Relies on the order of the enum: CS_ConfirmingFingerprint and every status after it block all
  // tasks.
  if (waiting.isEmpty() || status >= CS_ConfirmingFingerprint) return false;
  const Task* front = waiting.first();
  switch (status) {
    case CS_Normal:
      return true;
    case CS_GettingLoginPassword:
    case CS_LoggingIn:
      // The login itself has to pass, or the status could not be left through it.
      return !front->needsPassword() || front->type() == OP_LOGIN;
    case CS_GettingNewPassword:
    case CS_ChangingPassword:
      return !front->needsPassword() ||
             (front->type() == OP_PASSWD && front->property("autopasswd").toBool());
    default:
      return false;
  }
}

}  // namespace Op
