// The task behind an operation: one server command that is both the
// operation its creator listens to and the client library's callback
// object for the command. The scheduler runs it on a worker thread over a
// pooled connection; every callback there becomes a result item posted to
// the task, and on the GUI thread (where the task lives) the items become
// the operation's signals in the order they were produced, failures held
// back until the next one or the end. Owned by its creator until it is
// scheduled, by the scheduler from then on. TaskRunner is the job that runs
// one task on the thread pool.

#ifndef QX_DESKTOP_OP_TASK_H
#define QX_DESKTOP_OP_TASK_H

#include <QList>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <atomic>
#include <initializer_list>

#include "client/clientuser.h"
#include "desktop/op/configuration.h"
#include "desktop/op/operation.h"
#include "desktop/op/resultitem.h"

class QTextStream;

namespace Op {

class Connection;
class Scheduler;

// Tagged field names renamed to the spec field names: {server key, field
// name} pairs ended by an empty pair.
struct FieldRename {
  const char* key;
  const char* field;
};

class Task : public Operation, public ClientUser {
  Q_OBJECT
 public:
  // renames may be null; it must outlive the task.
  explicit Task(OperationType type, const FieldRename* renames = nullptr);
  ~Task() override;

  bool succeeded() const override { return finalMessage.isEmpty(); }
  const Op::Message& errorMessage() const override { return finalMessage; }

  const FieldRename* renameTable() const { return renames; }
  // The name a tagged field of the server is stored under.
  QString fieldName(const QString& key) const;

  Scheduler* scheduler() const;
  void setScheduler(Scheduler* s);

  // Worker thread: runs the command on c.
  void run(Connection* c);

  // Any thread; nothing once a done item has been posted.
  void postResult(const ResultItem& item);
  // GUI thread: the item is delivered next, without an event.
  void prependResult(const ResultItem& item);
  // GUI thread, while the task's results are delivered: the item comes
  // after those already here, yet before the end even when that was
  // posted already.
  void appendResult(const ResultItem& item);

  bool canShowErrorDialog(const Op::Message& m) const;
  void showErrorDialog(const Op::Message& m);

  // Set by the scheduler while a runner holds the task: from the hand-over
  // to the report of its completion.
  void setHandedToRunner(bool on) { handedToRunner = on; }

  bool event(QEvent* e) override;

  // ClientUser, on the worker thread.
  void InputData(StrBuf* strbuf, Error* e) override;
  void HandleError(Error* err) override;
  void Message(Error* err) override;
  void OutputError(const char* errBuf) override;
  void OutputInfo(char level, const char* data) override;
  void OutputBinary(const char* data, int length) override;
  void OutputText(const char* data, int length) override;
  void OutputStat(StrDict* varList) override;
  void Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, Error* e) override;
  void ErrorPause(char* errBuf, Error* e) override;
  void Edit(FileSys* f1, Error* e) override;
  void Diff(FileSys* f1, FileSys* f2, int doPage, char* diffFlags, Error* e) override;
  MergeStatus Resolve(ClientMerge* m, Error* e) override;
  MergeStatus Resolve(ClientResolveA* r, int preview, Error* e) override;
  void Finished() override;

 public slots:
  // A running command stops at its next poll; a task that is not running
  // is finished as cancelled.
  void cancel() override;

 signals:
  void doneSent(Op::Task* task);

 protected:
  // The translator of the running command's connection; UTF-8 without one.
  StringTranslator translator() const;
  // The configuration of the running command's connection; empty without one.
  Configuration connectionConfiguration() const;
  // A row of tagged output, decoded, its names renamed, the skipped names
  // left out.
  TagDict tagsOf(StrDict* vars, std::initializer_list<const char*> skip) const;
  void processResult(ResultItem* item);
  // Stops the running command at the library's next poll, quietly (not as
  // the user's cancel); nothing when no command runs.
  void cancelConnection();

  Op::Message finalMessage;

 private:
  using ClientUser::Diff;
  using ClientUser::OutputBinary;
  using ClientUser::OutputError;
  using ClientUser::OutputInfo;
  using ClientUser::OutputText;
  using ClientUser::Prompt;

  void deliverPending();
  void logMessage(const Op::Message& m) const;
  void logStart() const;

  QPointer<Scheduler> sched;
  std::atomic<Connection*> connection{nullptr};
  QList<ResultItem*> pending;
  bool processing = false;
  std::atomic<bool> finalPosted{false};
  bool doneProcessed = false;
  const FieldRename* renames;
  bool handedToRunner = false;
  // A cancel that came after the hand-over but before the command began.
  std::atomic<bool> cancelBeforeStart{false};
};

// Whether the error's first message is id (by subsystem and number).
bool FirstMessageIs(const Error* err, const ErrorId& id);

// "Task [address]: command line", the form every log line naming a task uses.
QTextStream& operator<<(QTextStream& stream, const Task& task);
QString describe(const Task& task);

class TaskRunner : public QObject, public QRunnable {
  Q_OBJECT
 public:
  TaskRunner(Scheduler* scheduler, Task* task, Connection* connection);

  void run() override;

  Task* task() const { return t; }
  Connection* connection() const { return c; }

 signals:
  void taskCompleted(Op::Task* task, Op::Connection* connection);

 private:
  Task* const t;
  Connection* const c;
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
