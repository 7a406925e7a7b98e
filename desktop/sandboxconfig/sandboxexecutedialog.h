// The dialog that runs the wizard's command steps (commandstep.h) one after
// another under "Step i of n: ...": broker steps as children of the broker
// program, server steps through the operations engine on one context per
// distinct connection. A confirmed Cancel stops the running step and runs
// the rollback steps instead; at the end it reads the new sandbox's
// connection settings. Owned by the wizard and kept after exec() so the
// settings can be read again; GUI thread only.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SANDBOXEXECUTEDIALOG_H
#define QX_DESKTOP_SANDBOXCONFIG_SANDBOXEXECUTEDIALOG_H

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <memory>

#include "desktop/op/configuration.h"
#include "desktop/sandboxconfig/sandboxinfo.h"
#include "desktop/sandboxconfig/setuprecord.h"

class ElidedLabel;
class ServerWatch;
class QLabel;
class QListWidget;

namespace Op {
class Context;
class Message;
class Operation;
}  // namespace Op

// The list of a server step's error and warning lines.
class UIMessageErrorsBox : public QDialog {
  Q_OBJECT

 public:
  explicit UIMessageErrorsBox(QWidget* parent = nullptr);
  void addMessage(const QString& text);
  QStringList messages() const;
  // Whether the messages failed the step (an error among them), shown by
  // the icon: a warning's otherwise.
  void setFailed(bool failed);
  bool failed() const { return failedShown; }

 private:
  QListWidget* list;
  QLabel* icon;
  bool failedShown = true;
};

class UISandboxConfigExecuteDialog : public QDialog {
  Q_OBJECT

 public:
  explicit UISandboxConfigExecuteDialog(QWidget* parent = nullptr);
  ~UISandboxConfigExecuteDialog() override;

  void init(const QList<QStringList>& steps, const QList<QStringList>& rollbackSteps,
            const QString& root, const QString& port, const QString& charset);
  // The workspace folder of a new sandbox: a rollback removes it when this
  // run made it and it holds nothing else.
  void setWorkspaceFolder(const QString& folder);
  // The record of this run (its steps as given to init), written whole
  // before the first step and after each step that ended, and removed once
  // the run has ended with nothing left for an edit to finish.
  void setRecord(const SetupRecord& record);
  // The servers a quiet server step asks whether they still answer (the
  // central server); one that does not within the wizard's wait limit
  // fails the step, naming it.
  void setWatchedServers(const QStringList& ports);
  // The central server and its user: watched as above, and asked why a
  // folder it gave nothing for was not copied (its protections refuse it,
  // or it is empty).
  void setCentralServer(const Op::Configuration& central);
  // The new sandbox's port and charset, and its default user and workspace.
  bool getSandboxConfig(Op::Configuration& configuration, QString& error);
  void createMessageErrorsBox(const QString& title);
  // The run ended because the sandbox's port was taken before its init
  // could listen there (another program's connection holds it); nothing
  // was made, and the port may be chosen again.
  bool portTaken() const { return portWasTaken; }
  // The root of the sandbox whose port it was, as the init named it;
  // empty when it named none.
  QString portTakenBy() const { return portHolder; }
  // Whether something on this machine holds the local port, listening or
  // as one end of a connection.
  static bool PortHeld(int port);
  // What the user is told when the connection to the sandbox's broker at
  // port broke during a step: whether it stopped or only ended the step's
  // connection, and how the sandbox of root is started and finished again.
  static QString BrokerLostText(const QString& port, const QString& root);
  // Whether the step under way is at the port of a sandbox that was there
  // before this run and that the broker no longer lists (deleted meanwhile).
  bool sandboxGone() const;
  // Whether the broker's word that a first mirror was left half made
  // (msg) names the copy of copyArgs (source, target, paths left out):
  // that copy finishes it.
  static bool CuresHalfMade(const QStringList& copyArgs, const Op::Message& msg);

 signals:
  void sandboxInitilized(const Op::Configuration& config);

 public slots:
  void accept() override;
  void reject() override;

 protected slots:
  void opFinished();
  void message(const Op::Operation& op, const Op::Message& msg);
  void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
  virtual void nextCommand();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // ended: what to say when the process said nothing.
  void processFailed(QProcess* process, const QString& output, const QString& ended = QString());
  // A failed step: after its box, the rollback when a sandbox was begun.
  void fail(const QString& text);
  // After init: asks whether to remove the half-made sandbox; Yes rolls back.
  void offerRollback();
  void closeRejected();
  void runRollback();
  // Runs step, or keeps it for after the cancel question while that is open.
  bool holdWhileAsking(std::function<void()> step);
  // Before the rollback deletes the sandbox: what the run may have synced
  // into the workspace folder it made, which is what the workspace maps;
  // the broker may still be writing it.
  void readOwnFiles();
  // After the rollback, once the broker is stopped: those files whose
  // content is the server's, then the folders the run made once empty.
  void removeOwnFiles();
  void removeOwnWorkspaceFolder();
  // What a rollback removed or left, for the user; empty when nothing of
  // this run's was to remove.
  QString rollbackOutcome() const;
  void showBox(int icon, const QString& text);
  std::shared_ptr<Op::Context> contextFor(const Op::Configuration& configuration);
  // The step of the record under way ended.
  void stepEnded();
  // The running server step waited on a server that does not answer.
  void serverSilent(const QString& text);
  void removeRecord();
  // The line under the step's that names the server the step waits for;
  // hidden when text is empty.
  void showWaiting(const QString& text);
  // That line for the servers waited for, with the step's quiet time.
  void showWaitingFor();

  ElidedLabel* commandLabel = nullptr;
  QLabel* waitLabel = nullptr;
  // While the line shows, its quiet time is told again each second.
  QTimer* waitTick = nullptr;
  QStringList waitPorts;
  QList<QStringList> steps;
  QList<QStringList> rollbackSteps;
  int stepCount = 0;
  QString sandboxRoot;
  QString sandboxPort;
  QString charset;
  QMap<Op::Configuration, std::shared_ptr<Op::Context>> contexts;
  // By port: what the first round trip's connection said when it failed.
  QMap<QString, QString> connectFailures;
  QMap<QProcess*, QString> processes;
  QStringList warnings;
  // What the run finished that an earlier one left, told at its end.
  QStringList notes;
  // The half-made mirror the step under way finishes, and the broker's
  // words of it.
  QString curing;
  QString curingText;
  // The copy steps the central server gave nothing for, with the words
  // that say so, and the central path each copies.
  struct Missing {
    QString text;
    QString label;
    QString centralPath;
  };
  QList<Missing> missingFolders;
  Op::Configuration centralServer;
  // The copy step under way, its source first.
  QStringList runningArgs;
  // The text of a missing folder: the central server's own words when its
  // protections refuse the user the folder.
  QString explained(const Missing& missing);
  bool cancelled = false;
  UIMessageErrorsBox* errorsBox = nullptr;
  int errorCount = 0;
  // Whether the sandbox root was there before the first step; the rollback
  // deletes only what this run made.
  bool rootExisted = false;
  QString workspaceFolder;
  bool workspaceExisted = true;
  // The folders above the workspace folder that the run made, deepest first.
  QStringList madeParents;
  // The sandbox's user and workspace, as its init names them.
  QString initUser;
  QString initClient;
  bool ownFilesRead = false;
  QList<MappedFile> ownFiles;
  // While the cancel question is open no step starts or ends; what would
  // have come next waits in held.
  bool asking = false;
  std::function<void()> held;
  bool started = false;
  bool portWasTaken = false;
  QString portHolder;
  bool initRan = false;
  bool initDone = false;
  // What the rollback's delete came to.
  bool rollbackDeleted = false;
  QString rollbackSaid;
  std::unique_ptr<SetupRecord> record;
  ServerWatch* watch = nullptr;
  // The server step under way; another's messages and end are of one
  // given up.
  QPointer<Op::Operation> runningOp;
  std::shared_ptr<Op::Context> runningContext;
  // Compared only, never followed.
  const QObject* abandoned = nullptr;
  // The record's step under way; -1 for none.
  int recordAt = -1;
  // The server step under way failed for a reason the run tells later.
  bool stepUnended = false;
  // The connection of the step under way, and whether its broker's going
  // was told.
  QString runningPort;
  bool brokerLostTold = false;
};

#endif
