// The tasks a scheduler has accepted and not started, in the order they are
// to start, and aside from them the tasks that error recovery holds while it
// waits for the user. Decides from the connection status whether the front
// task may start. A task is in at most one of the lists, and in neither
// while it runs. Does not own the tasks (the scheduler does). GUI thread.

#ifndef QX_DESKTOP_OP_TASKQUEUE_H
#define QX_DESKTOP_OP_TASKQUEUE_H

#include <QList>
#include <QObject>

#include "desktop/op/enumstrings.h"

namespace Op {

class Task;

class TaskQueue : public QObject {
  Q_OBJECT
 public:
  explicit TaskQueue(QObject* parent = nullptr) : QObject(parent) {}

  void appendTask(Task* task);
  // It starts next.
  void prependTask(Task* task);
  // A task already held stays where it is.
  void suspendTask(Task* task);
  // A waiting task starts next; false when it is not waiting.
  bool moveToFront(Task* task);
  // The suspended tasks go ahead of the waiting ones, in their order.
  void resumeTasks();
  // Requires: haveWorkReady answered true.
  Task* nextTask();
  // Takes every waiting, then every suspended task off its list and
  // cancels it.
  void cancelTasks();
  // Takes the task off its list; false when it was on neither.
  bool removeTask(Task* task);
  // Whether the front task may start under the status.
  bool haveWorkReady(ConnectionStatus status) const;

  Task* frontTask() const { return waiting.isEmpty() ? nullptr : waiting.first(); }
  QList<Task*> waitingTasks() const { return waiting; }
  QList<Task*> suspendedTasks() const { return suspended; }

 private:
  QList<Task*> waiting;
  QList<Task*> suspended;
};

}  // namespace Op

#endif
