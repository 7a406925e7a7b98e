// What the wizard's pages ask of the wizard: one interface per page, all of
// them implemented by the wizard alone, so that no page calls another's
// class. A page holds a non-owning pointer to its interface. Operations
// that take an error text return false with the message in it. GUI thread
// only.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SANDBOXWIZARDPROVIDERS_H
#define QX_DESKTOP_SANDBOXCONFIG_SANDBOXWIZARDPROVIDERS_H

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "desktop/sandboxconfig/replicationviewmode.h"
#include "desktop/sandboxconfig/sandboxinfo.h"

namespace Shell {
class Workspace;
}
class TempFileSizesAgent;

// The action page loads an existing sandbox's settings into the wizard.
class ISandboxActionOutputProvider {
 public:
  virtual ~ISandboxActionOutputProvider() = default;
  // Before anything of the sandbox is read: a set-up of it that was cut
  // short is finished, removed or left on the user's word. False (with an
  // error, or none when the sandbox was removed) when it is not edited.
  virtual bool settleSetUp(const SandboxInfo& sandbox, QString& error) {
    (void)sandbox;
    (void)error;
    return true;
  }
  // The sandbox does not start: another program holds its broker port
  // (said is what the broker said). The user is asked to move it to
  // another port, where it is then started (sandbox names the new port),
  // or to remove it. False when it does not run, with the error, or with
  // none when the user's answer ends the edit.
  virtual bool brokerPortTaken(SandboxInfo& sandbox, const QString& said, QString& error) {
    (void)sandbox;
    error = said;
    return false;
  }
  // The user the queries of the sandbox log in as when the program was
  // given one (-u of an edit); empty: the user its tickets file holds for
  // the sandbox's port.
  virtual QString sandboxUser() const { return QString(); }
  // remote is null for a sandbox without a central server.
  virtual bool updateSandboxCentralServer(const RemoteServer* remote, bool hasChanges,
                                          QString& error) = 0;
  // Whether the last updateSandboxCentralServer failed because the central
  // server took the connection but did not answer within the wait (its
  // error names the server and the wait), not because it was unreachable.
  virtual bool centralServerUnanswered() const { return false; }
  virtual bool resetReplication() = 0;
  virtual bool updateReplication(const SandboxInfo& sandbox, const QString& branchName,
                                 QString& error) = 0;
  virtual bool updateProperties(const SandboxInfo& sandbox, QString& error) = 0;
  virtual bool resetProperties() = 0;
};

class ISandboxCentralServerIOProvider {
 public:
  virtual ~ISandboxCentralServerIOProvider() = default;
  virtual bool isCentralServerEditable() const = 0;
  // Server, port and user stay as they are (the sandbox's remote names
  // them); only what is replicated may be chosen.
  virtual bool isCentralServerFixed() const { return false; }
  virtual bool isExistingSandbox() const = 0;
  virtual bool updateReplication(const QStringList& paths,
                                 ReplicationViewModes::EViewMode mode) = 0;
  virtual bool updateCharset(const QString& charset) = 0;
};

class ISandboxPropertiesInputProvider {
 public:
  virtual ~ISandboxPropertiesInputProvider() = default;
  virtual bool isPropertiesEditable() = 0;
  // The central server's user and workspace when the sandbox has one.
  virtual bool isLinkedToCentralServer(QString& user, QString& workspace) = 0;
  virtual bool isCentralServerUnicode() = 0;
};

class ISandboxReplicationInputProvider {
 public:
  virtual ~ISandboxReplicationInputProvider() = default;
  virtual QString getCentralServerStringPresentation() = 0;
  // Shared with the central server page; dies with its last share.
  virtual std::shared_ptr<Shell::Workspace> getWorkspace() = 0;
  virtual QString getStreamName() = 0;
};

class ISandboxSummaryInputProvider {
 public:
  virtual ~ISandboxSummaryInputProvider() = default;
  virtual bool isCreatingNewSandbox() = 0;
  virtual QString getCentralServerStringPresentation() = 0;
  virtual QString getLocalServerStringPresentation() = 0;
  virtual QString getSandboxLocation() = 0;
  // The command steps (commandstep.h) that Finish will run.
  virtual QList<QStringList> getCommandList() = 0;
  virtual std::shared_ptr<TempFileSizesAgent> getFileSizesAgent() = 0;
  // What of the central view is not copied, and why; empty when nothing.
  virtual QString getNotReplicatedText() { return QString(); }
};

#endif
