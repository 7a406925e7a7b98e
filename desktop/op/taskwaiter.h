// Runs one operation to its end while the caller waits: the constructor
// schedules it on the context and returns once it has finished, its output
// delivered to its listeners. It also returns when the operation is
// deleted without finishing or the context shuts down. Blocks the calling
// thread (the GUI thread, which delivers the operation's results) apart
// from the events it delivers itself. Never deletes the operation.

#ifndef QX_DESKTOP_OP_TASKWAITER_H
#define QX_DESKTOP_OP_TASKWAITER_H

#include <QObject>

namespace Op {

class Context;
class Operation;

class TaskWaiter : public QObject {
  Q_OBJECT
 public:
  TaskWaiter(Operation* operation, Context* context);

  bool isFinished() const { return finishedFlag; }

 private slots:
  void finished() { finishedFlag = true; }

 private:
  bool finishedFlag = false;
};

}  // namespace Op

#endif
