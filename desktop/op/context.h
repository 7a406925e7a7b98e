// The desktop program's handle on one connection configuration: operations
// handed to scheduleTask run on its scheduler, and the scheduler's and the
// connection pool's notices come back as its own signals. Three sniffers
// watch the operations and answer what the server said: its information
// record and time zone, the user's highest permission, and the client
// view. Owns its scheduler and sniffers. Lives on the GUI thread; once shut
// down it refuses work for good.

#ifndef QX_DESKTOP_OP_CONTEXT_H
#define QX_DESKTOP_OP_CONTEXT_H

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVariant>

#include "desktop/op/clientview.h"
#include "desktop/op/configuration.h"
#include "desktop/op/enumstrings.h"
#include "desktop/op/message.h"
#include "desktop/op/protectssniffer.h"
#include "desktop/op/serverprotocol.h"

namespace Op {

class ClientChangeEvent;
class ClientRootSniffer;
class ErrorPrompter;
class InfoSniffer;
class Operation;
class Scheduler;
class Task;

class Context : public QObject {
  Q_OBJECT
  Q_PROPERTY(Op::Configuration configuration READ configuration WRITE setConfiguration)
  Q_PROPERTY(QString host READ host)
  Q_PROPERTY(Op::MaxPerm maximumPermission READ maximumPermission)
  Q_PROPERTY(bool useAllHostTicket READ useAllHostTicket WRITE setUseAllHostTicket)
  Q_PROPERTY(int maxScheduledThreads READ maxScheduledThreads WRITE setMaxScheduledThreads)

 public:
  explicit Context(QObject* parent = nullptr);

  // Whether operations may ask for streams at all, process-wide.
  static bool StreamsFeatureEnabled();
  static void SetStreamsFeatureEnabled(bool on);

  // The scheduler takes the operation; after shutdown it is deleted.
  // Virtual so that a test context can record and answer operations.
  virtual void scheduleTask(Operation* operation, bool streamsEnabled);
  void scheduleTask(Operation* operation) { scheduleTask(operation, streams); }
  void cancelTasks();
  // One operation it was given, while the scheduler has it.
  void cancelTask(Operation* operation);
  bool isBusy() const;
  // Delivers events until the work is done; false when ms (if positive)
  // ran out first.
  bool wait(int ms);
  // Once: refuses further work, cancels everything and waits up to ms.
  bool shutdown(int ms);
  bool isShutdown() const { return shut; }
  QList<Task*> runningTaskList() const;
  void workConnected();
  void workDisconnected();
  void resetMaxConnections(bool force);
  void setOnlyOneConnection(bool force);
  // Schedules a logout and waits for it without limit.
  void runLogoff();

  Configuration configuration() const;
  void setConfiguration(const Configuration& c);
  void enqueueConfiguration(const Configuration& c);
  ConnectionStatus status() const;
  ServerProtocol serverProtocol() const;

  bool streamsEnabled() const { return streams; }
  void setStreamsEnabled(bool on);

  // What the sniffers learnt.
  QString host() const;
  QHash<QString, QString> info() const;
  int serverTimeZoneOffset() const;
  bool isServerTimeZone() const;
  void setServerTimeZone(bool on);
  MaxPerm maximumPermission() const;
  static QString PortStringToServerAddress(const QString& port);
  bool isSandbox() const;
  bool isTalkingToReplica() const;
  // The server's reported case handling, else the protocol's.
  bool isServerCaseSenstive() const;
  int compareSpecNames(const QString& a, const QString& b) const;

  // Empty once shut down or while the server cannot be reached.
  ClientView clientView() const;
  bool isClientValid() const { return !clientView().isNull(); }
  // The client-root sniffer forgets its view.
  void resetClientView();

  void emitLogItem(const Op::LogDesc& item) { emit logItem(item); }
  // QXUSER, QXHOST, QXPORT, QXCHARSET and, with a valid client, QXCLIENT.
  QHash<QString, QVariant> querySubstitutionVariables() const;

  // Null once shut down.
  ErrorPrompter* errorPrompter() const;
  // Whether one of its prompts waits for the user's answer, and how long
  // its prompts have waited in all (the open one up to now).
  bool isAskingUser() const;
  qint64 askedUserMs() const;
  // The caller keeps ownership of prompters; returns the previous one
  // (null once shut down, when nothing changes).
  ErrorPrompter* setErrorPrompter(ErrorPrompter* prompter);
  bool useAllHostTicket() const;
  void setUseAllHostTicket(bool on);
  int maxScheduledThreads() const { return maxThreads; }
  void setMaxScheduledThreads(int n) { maxThreads = n; }

  Scheduler* scheduler() const { return sched; }
  // Restarted whenever the scheduler ends a busy period; invalid before
  // the first one.
  const QElapsedTimer& idleClock() const { return mIdleClock; }

 signals:
  void statusChanged(Op::ConnectionStatus oldStatus, Op::ConnectionStatus newStatus,
                     const Op::Message& message);
  void beginBusy();
  void endBusy();
  void connected(int openLinks);
  void disconnected(int openLinks);
  void unicodeEnabled(bool on);
  void clientChanged(const Op::ClientChangeEvent& event);
  // Only when the client, a non-empty root or a non-empty view changed.
  void clientChanged(bool clientDifferent, bool rootChanged, bool viewChanged);
  void maxPermChanged(Op::MaxPerm value);
  void logItem(const Op::LogDesc& item);
  void configurationChanging(const Op::Configuration& newConfiguration,
                             const Op::Configuration& oldConfiguration);
  void schedulingOperation(const Op::Operation& operation);

 private slots:
  void connectTask(Op::Task* task);
  void onClientChanged(const Op::ClientChangeEvent& event);

 private:
  Scheduler* sched;
  QElapsedTimer mIdleClock;
  ClientRootSniffer* rootSniffer;
  InfoSniffer* infoSniffer;
  ProtectsSniffer* protectsSniffer;
  bool shut = false;
  int maxThreads;
  bool streams = true;
};

}  // namespace Op

#endif
