// The task behind an operation: the object that will run its command on a
// pooled connection and turn the output into the operation's signals. What
// is here: the type, the field renames of the list and describe commands,
// the failure that decides succeeded(), and the cancel request. Running a
// command comes with the scheduler and the connection.

#ifndef QX_OP_TASK_H
#define QX_OP_TASK_H

#include <QString>
#include <atomic>

#include "op/operation.h"

namespace Op {

// Tagged field names renamed to the spec field names: {server key, field
// name} pairs ended by an empty pair.
struct FieldRename {
  const char* key;
  const char* field;
};

class Task : public Operation {
  Q_OBJECT
 public:
  // renames may be null; it must outlive the task.
  explicit Task(OperationType type, const FieldRename* renames = nullptr);

  bool succeeded() const override { return finalMessage.isEmpty(); }
  const Message& errorMessage() const override { return finalMessage; }

  const FieldRename* renameTable() const { return renames; }
  // The name a tagged field of the server is stored under.
  QString fieldName(const QString& key) const;

  bool isCancelRequested() const { return cancelRequested.load(); }

 public slots:
  // The running command stops at its next check.
  void cancel() override { cancelRequested.store(true); }

 protected:
  Message finalMessage;

 private:
  const FieldRename* renames;
  std::atomic<bool> cancelRequested{false};
};

// A command named when the operation is made (the broker's own commands).
class TaskBroker : public Task {
  Q_OBJECT
 public:
  explicit TaskBroker(const QString& command) : Task(OP_BROKER), name(command) {}
  QString command() const override { return name; }

 private:
  const QString name;
};

}  // namespace Op

#endif
