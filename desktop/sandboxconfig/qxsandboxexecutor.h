// How the wizard reaches the sandbox broker: it runs the broker program as
// a child (list, start, stop; never through a shell) and reads what it
// prints, and it reads a sandbox's state through server commands on the
// sandbox's broker port, as the sandbox's own user with the ticket stored
// in that user's tickets file. Every operation is static, runs on the GUI
// thread and returns once its child or command has ended or its bounded
// wait ran out; nothing is kept between calls. An instance is only the
// collector of one query's output, made and deleted by the query.

#ifndef QX_DESKTOP_SANDBOXCONFIG_QXSANDBOXEXECUTOR_H
#define QX_DESKTOP_SANDBOXCONFIG_QXSANDBOXEXECUTOR_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "desktop/op/fstat.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"
#include "desktop/sandboxconfig/sandboxinfo.h"

class QXSandboxExecutor : public QObject {
  Q_OBJECT

 public:
  static const QString newline;
  static const QString rootTag;
  static const QString qxsandboxPortTag;
  static const QString qxdPortTag;
  static const QString none;
  // The broker's service user; the queries never log in as it.
  static const QString qxSandboxUser;
  static const QString defaultSubfolder;
  static const QString schedulerCounter;
  // The counter of the sandbox's local server in which the wizard that
  // linked it keeps the user's own workspace on the central server.
  static const QString centralWorkspaceCounter;

  // How long the calls wait, in milliseconds.
  struct Limits {
    int startMs = 1000;   // a child to start
    int listMs = 8000;    // "list"
    int runMs = 16000;    // "start" and "stop"
    int queryMs = 30000;  // one query with its connection check
  };
  static Limits limits();
  // For tests: shorter waits, until the next call.
  static void SetLimitsForTesting(const Limits& limits);

  // Running the broker program, whose path the caller gives.
  static bool sandboxes(const QString& program, QList<SandboxInfo>& list, SBError& error);
  static bool sandboxByLocation(const QString& program, const QString& root, SandboxInfo& info,
                                SBError& error);
  // Of roots, the first the broker lists, into found, from one listing; a
  // failure names the first.
  static bool sandboxByLocations(const QString& program, const QStringList& roots, SandboxInfo& info,
                                 QString& found, SBError& error);
  static bool sandboxByPort(const QString& program, int brokerPort, SandboxInfo& info,
                            SBError& error);
  // Whether the broker, asked now, no longer lists a sandbox at root (one
  // deleted since it was read); false when the list cannot be had.
  static bool isGone(const QString& program, const QString& root);
  // What the wizard says of such a sandbox, naming it.
  static QString goneText(const QString& root);
  // Of roots, the first where a "qxsandbox init" was cut short before it
  // made the sandbox (its set-up record, which "delete" removes it by, is
  // still there); empty when none.
  static QString cutInitAmong(const QStringList& roots);
  // The root of the listed sandbox, other than except, whose broker or
  // local server has the port; empty when none does or the list fails.
  static QString sandboxUsingPort(const QString& program, int port, const QString& except);
  // Makes sure the sandbox runs: true when it started or already ran.
  // portTaken, when given, tells whether it failed because another
  // program holds the sandbox's broker port (another sandbox's broker
  // among them), or another server answers on its local server's port
  // (another sandbox's local server among them), which a move to another
  // broker port moves the local server away from.
  static bool test(const QString& program, const SandboxInfo& sandbox, QString& error,
                   bool* portTaken = nullptr);
  // Starts a sandbox that does not run with its broker on another port of
  // this machine from now on ("start -p"), its local server on a free one
  // too when another server answers on its own; portTaken as for test.
  static bool moveTo(const QString& program, const SandboxInfo& sandbox, int brokerPort, QString& error,
                     bool* portTaken = nullptr);
  // Stops the sandbox and launches a detached start that outlives us.
  static bool restartDetached(const QString& program, const QString& root, QString& error);
  // Stops the sandbox and deletes it (its server root and its entry in the
  // broker's list; the workspace is left): true when the delete succeeded.
  static bool remove(const QString& program, const QString& root, QString& error);
  static QString cleanSandboxPath(const QString& path);
  // The ".qxsandbox" folder beside a workspace folder.
  static QString qxsandboxRootDirectory(QString directory);
  // The sandboxes of a "list -e" output, appended in the order printed.
  static void parseList(const QString& output, QList<SandboxInfo>& list);

  // Queries through a sandbox's broker port. loginUser is the sandbox's
  // user when the caller knows it; otherwise the user of the first entry
  // for the port in the tickets file is taken.
  static bool hasChanges(const SandboxInfo& sandbox, bool& hasChanges, QString& error,
                         const QString& loginUser = QString());
  static bool defaultUserClient(const QString& port, QString& user, QString& client,
                                QString& error, const QString& loginUser = QString());
  // A null cron when no schedule is stored.
  static bool scheduleCopyCronExpresion(const SandboxInfo& sandbox, QString& cron, QString& error,
                                        const QString& loginUser = QString());
  // The user's workspace on the central server the sandbox replicates, as
  // the wizard that linked it recorded it; null when none was recorded.
  static bool centralWorkspace(const SandboxInfo& sandbox, QString& workspace, QString& error,
                               const QString& loginUser = QString());
  static bool view(const SandboxInfo& sandbox, const QString& branchName, QStringList& view,
                   QString& error, const QString& loginUser = QString());
  // The clients the broker keeps, in the user's name, on the central
  // server at address for the mirrors of the sandboxes it lists: the names
  // each sandbox that answers recorded as its own ("remotes"). Their
  // descriptions are texts a user may edit, so nothing else names them; a
  // sandbox that does not run names none.
  static QStringList centralClientsAt(const QString& program, const QString& address);
  // When the broker refuses a central server of the sandbox as another
  // one than it mirrors (or as restored older), its words; empty when it
  // takes each, or when the sandbox does not answer. answered, when given,
  // tells whether the broker answered (took them or refused).
  static QString otherCentralText(const SandboxInfo& sandbox, const QString& loginUser = QString(),
                                  bool* answered = nullptr);
  // A null server when the sandbox has no remote; a remote that mirrors
  // nothing yet gives the branch "none" and a server not mirrored.
  static bool remoteServers(const SandboxInfo& sandbox, std::shared_ptr<RemoteServer>& server,
                            QString& branch, QString& error, const QString& loginUser = QString());
  static bool streamMap(const QString& port, const QString& stream, QStringList& view,
                        QString& error, const QString& loginUser = QString());
  // The files the client maps, as the user at the port.
  static bool mappedFiles(const QString& port, const QString& user, const QString& client,
                        QList<MappedFile>& files, QString& error);
  // How far the copies of a sandbox the wizard set up got: its mirror and
  // local streams (//streams/mirror, //streams/local) and the workspace,
  // as the user at the port.
  static bool copyState(const QString& port, const QString& user, const QString& client, CopyState& state,
                        QString& error);
  // The latest submitted change under path, 0 when there is none.
  static bool lastChange(const QString& port, const QString& user, const QString& path, int& change,
                         QString& error);
  // The user the queries to the port run as (the named one, else the one
  // the tickets file holds for the port); false with the message when there
  // is none.
  static bool loginUserFor(const QString& port, const QString& named, QString& user,
                           QString& error);

 private slots:
  void counterTaggedData(const Op::Operation& op, const Op::TagDict& record);
  void counterMessage(const Op::Operation& op, const Op::Message& msg);
  void remotesTaggedData(const Op::Operation& op, const Op::TagDict& record);
  void remotesMessage(const Op::Operation& op, const Op::Message& msg);
  void branchTaggedData(const Op::Operation& op, const Op::TagDict& record);
  void branchMessage(const Op::Operation& op, const Op::Message& msg);
  void clientsTaggedData(const Op::Operation& op, const Op::TagDict& record);
  void clientsMessage(const Op::Operation& op, const Op::Message& msg);
  void streamMapTaggedData(const Op::Operation& op, const Op::TagDict& record);
  void streamMapMessage(const Op::Operation& op, const Op::Message& msg);
  void changesTaggedData(const Op::Operation& op, const Op::TagDict& record);
  void changesMessage(const Op::Operation& op, const Op::Message& msg);
  void mappedFstatData(const Op::Operation& op, const Op::Fstat& record);
  void mappedMessage(const Op::Operation& op, const Op::Message& msg);
  void rowsTaggedData(const Op::Operation& op, const Op::TagDict& record);
  void rowsMessage(const Op::Operation& op, const Op::Message& msg);

 private:
  struct Query;
  QXSandboxExecutor() = default;
  // Runs the query's command to its end on a context of its own; false
  // with the error when it failed, timed out or found no login.
  static bool run(Query& query, QXSandboxExecutor& collector, QString& error);
  // A counter of the sandbox's local server; null when it was never set.
  static bool counter(const SandboxInfo& sandbox, const QString& name, QString& value, QString& error,
                      const QString& loginUser);
  void takeError(const Op::Message& msg);

  QString errorText;
  QString counterValue;
  QList<std::shared_ptr<RemoteInfo>> remotes;
  QStringList viewLines;
  QMap<QString, QStringList> clientsByOwner;
  bool changesFound = false;
  QList<MappedFile> mapped;
  // Of every record, the value of rowField.
  QString rowField;
  QStringList rowValues;
};

#endif
