// The scheduler of one operations context: accepts its tasks, keeps them in
// the task queue, starts them one per pooled connection on a thread pool of
// 2 to 4 threads, hears when each command has finished, returns the
// connection, recovers the task from a missing login, a password change, an
// unknown server key, a lost connection or a Unicode server (holding it,
// asking the user through the error prompter and running it again), or
// finishes it, and deletes it once its end has been delivered. Keeps the connection status, the busy state (any task in
// flight) and a configuration switch that waits for the connections in
// use. Owns the tasks it accepted, its queue and its pools, not its error
// prompter. Everything runs on the GUI thread except the commands.

#ifndef QX_DESKTOP_OP_SCHEDULER_H
#define QX_DESKTOP_OP_SCHEDULER_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QSet>
#include <QTimer>
#include <memory>

#include "desktop/op/configuration.h"
#include "desktop/op/connectionpool.h"
#include "desktop/op/enumstrings.h"
#include "desktop/op/errorprompter.h"
#include "desktop/op/operation.h"
#include "desktop/op/message.h"

class QThreadPool;

namespace Op {

class Task;
class TaskQueue;
class TaskRunner;

// An empty job that keeps the thread pool's threads from all expiring.
class NOPRunnable : public QRunnable {
 public:
  void run() override {}
};

class Scheduler : public QObject {
  Q_OBJECT
 public:
  explicit Scheduler(QObject* parent = nullptr);
  ~Scheduler() override;

  // max(2, min(ideal, 4)) for the machine's ideal thread count.
  static int MaxThreadCount();
  static int MaxThreadCount(int idealThreadCount);

  // Takes ownership.
  void schedule(Task* task);

  ConnectionStatus status() const { return disconnected ? CS_Unavailable : stored; }
  void setStatus(ConnectionStatus status, const Message& message);
  bool isBusy() const { return inFlight != 0; }
  // Delivers posted events until nothing is in flight; false when ms (if
  // positive) ran out first.
  bool wait(int ms);
  void cancelTasks();
  // The one task, waiting, held or running; nothing once it has ended.
  void cancelTask(Task* task);
  QList<Task*> runningTaskList() const { return running; }

  Configuration configuration() const { return pool->configuration(); }
  // Waits for all work, then switches.
  void setConfiguration(const Configuration& c);
  // Switches once no connection is in use.
  void enqueueConfiguration(const Configuration& c);
  Configuration* enqueuedConfiguration() const { return pendingConfig.get(); }
  // The caller owns the result.
  Configuration* dequeueConfiguration() { return pendingConfig.release(); }
  void tryDequeueConfiguration(bool& applied, bool& deferred);
  void setRootDirectory(const QString& dir) { pool->setRootDirectory(dir); }

  void workDisconnected();
  void workConnected();

  ErrorPrompter* errorPrompter() const { return prompter.data(); }
  // Whether a prompt of the error prompter is open, and how long prompts
  // have been open in all (the open one up to now): the time the user
  // takes to answer is not the server's.
  bool isAskingUser() const { return asking > 0; }
  qint64 askedMs() const { return asked + (asking > 0 ? askingClock.elapsed() : 0); }
  // Counts one prompt while it lives.
  class Asking {
   public:
    explicit Asking(Scheduler* scheduler) : scheduler(scheduler) {
      if (scheduler && scheduler->asking++ == 0) scheduler->askingClock.start();
    }
    ~Asking() {
      if (scheduler && --scheduler->asking == 0) scheduler->asked += scheduler->askingClock.elapsed();
    }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;

   private:
    QPointer<Scheduler> scheduler;
  };
  // The caller keeps ownership (one prompter may serve many contexts); a
  // prompter deleted meanwhile reads as none. Returns the previous one.
  ErrorPrompter* setErrorPrompter(ErrorPrompter* p);
  bool useAllHostTicket() const { return allHostTicket; }
  void setUseAllHostTicket(bool on) { allHostTicket = on; }

  // Starts the front task when it may; true when one started.
  bool runNextTask();

  ConnectionPool* connectionPool() const { return pool; }
  TaskQueue* taskQueue() const { return queue; }
  QThreadPool* threadPool() const { return threads; }

 signals:
  void statusChanged(Op::ConnectionStatus oldStatus, Op::ConnectionStatus newStatus,
                     const Op::Message& message);
  void cancel();
  void beginBusy();
  void endBusy();
  void configurationChanged(const Op::Configuration& newConfiguration,
                            const Op::Configuration& oldConfiguration);

 protected:
  // Hands the runner to the thread pool; false when the pool refuses it.
  virtual bool startRunner(TaskRunner* runner);
  // Recovery from the task's failure: a Unicode retry, trust of a server
  // key, a connection retry, a login or a password change. A task nothing
  // takes charge of is finished. Each check is true when it took charge of
  // the task (held it aside, queued it again or finished it).
  virtual void processTaskErrors(Task* task, const ConnectionState& state);
  bool checkUnicodeErrors(Task* task, const ConnectionState& state);
  bool checkFingerprintErrors(Task* task, const ConnectionState& state);
  bool checkConnectionErrors(Task* task, const ConnectionState& state);
  bool checkPasswordErrors(Task* task, const ConnectionState& state);
  bool checkPasswordErrorsNormal(Task* task, const ConnectionState& state);
  bool checkPasswordErrorsGettingLoginPassword(Task* task, const ConnectionState& state);
  bool checkPasswordErrorsGettingNewPassword(Task* task, const ConnectionState& state);
  bool checkPasswordErrorsLoggingIn(Task* task, const ConnectionState& state);
  bool checkPasswordErrorsChangingPassword(Task* task, const ConnectionState& state);
  bool checkPasswordErrorsAuthenticationFailed(Task* task, const ConnectionState& state);
  bool checkPasswordErrorsUnavailable(Task* task, const ConnectionState& state);
  // Ask the user, then queue a login (or a passwd) at the front.
  void getLoginPassword(Task* task, const ConnectionState& state);
  void getOldAndNewPassword(Task* task, const ConnectionState& state);
  // True when a prompter is set and the user gave what was asked.
  // After a declined password prompt: the login or passwd that asked and
  // the tasks held for it end, without error dialogs.
  void endDeclined(Task* recovery, const Message& message);
  bool promptLoginPassword(const Configuration& configuration, const Message& message);
  bool askFingerprint(const Configuration& configuration, const Message& message);
  bool askConnection(const Configuration& configuration, const Message& message);
  bool promptOldAndNewPassword(const Configuration& configuration, const Message& message);

 private slots:
  void taskCompleted(Op::Task* task, Op::Connection* connection);
  void taskDoneSent(Op::Task* task);
  void onThreadPoolWorkaroundTimer();
  void retryToRunTheNextTask() { runNextTask(); }

 private:
  friend class TaskRunner;

  void applyConfiguration(const Configuration& c);
  // A login (for all hosts when so set) or an automatic passwd of the
  // recovery's own, announced to the context and counted like a scheduled
  // task.
  Task* createRecoveryTask(OperationType type);
  // A login that waits behind other work while one is needed goes first.
  void bringRecoveryTaskForward();
  // The user would not go on: the task ends quietly, everything else is
  // cancelled, and the server counts as unreachable until workConnected.
  void giveUp(Task* task);

  ConnectionStatus stored = CS_Normal;
  bool disconnected = false;
  QPointer<ErrorPrompter> prompter;
  int asking = 0;
  qint64 asked = 0;
  QElapsedTimer askingClock;
  int inFlight = 0;
  QThreadPool* threads;
  TaskQueue* queue;
  ConnectionPool* pool;
  QList<Task*> running;
  bool allHostTicket = false;
  std::unique_ptr<Configuration> pendingConfig;
  QTimer threadPoolTimer;
  // Every task accepted and not yet finished, to delete what is left.
  QSet<Task*> owned;
};

}  // namespace Op

#endif
