// The wizard page that decides whether the sandbox works alone or is linked
// to a central server (server, port, user) and what it replicates from it:
// nothing, a workspace's view or one stream. Next checks the values on the
// server in order (server and charset, user, login, workspace or stream)
// and hands the wizard the depot paths; a second Next with the same values
// answers from the last check. The workspace a check opens is shared with
// the wizard and the replication page. Passwords and trust questions go
// only through the error prompter; the page keeps no password. Owned by the
// wizard; GUI thread only, but every check delivers events while it waits.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SANDBOXCENTRALSERVERPAGE_H
#define QX_DESKTOP_SANDBOXCONFIG_SANDBOXCENTRALSERVERPAGE_H

#include <QString>
#include <QStringList>
#include <memory>

#include "desktop/op/configuration.h"
#include "desktop/op/message.h"
#include "desktop/sandboxconfig/hackwizardpage.h"
#include "desktop/shell/showpage.h"

class ISandboxCentralServerIOProvider;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class UISpecPicker;

namespace Obj {
class Form;
class Object;
class SpecListModel;
class Stash;
}  // namespace Obj

namespace Op {
class ConnectionChecker;
class Operation;
}

namespace Shell {
class Workspace;
}

// Cancels what the store's (or workspace's) context runs and waits, at
// most 10 s, until it is idle. A null workspace is left alone.
void cancelAndWait(Obj::Stash* stash);
void cancelAndWait(Shell::Workspace* workspace);

class SandboxCentralServerPage : public HackWizardPage {
  Q_OBJECT

 public:
  SandboxCentralServerPage(ISandboxCentralServerIOProvider* provider, QWidget* parent = nullptr);
  ~SandboxCentralServerPage() override;

  void setControlsVisible(bool visible) override;
  using HackWizardPage::setControlsVisible;

  bool validate(const QString& server, const QString& port, const QString& user, const QString& charset,
                const QString& workspace, const QString& stream, QString& error);
  // As user when one is typed: a server may admit only named users.
  bool validatePort(const QString& server, const QString& port, QString& error,
                    const QString& user = QString());
  bool validateUser(const QString& server, const QString& port, const QString& user, QString& error);
  // Loads an existing sandbox's link, checked with the broker's own client
  // on the central server (what the sandbox mirrors), which is never shown
  // as the user's: the workspace field shows ownWorkspace, and an empty one
  // is a workspace not known. True at once when the page shows the link.
  bool update(const QString& server, const QString& port, const QString& user, const QString& mirroredClient,
              const QString& ownWorkspace, QString& error);
  static Op::Configuration getConfiguration(const QString& server, const QString& port, const QString& user,
                                            const QString& charset, const QString& client);
  bool local();
  // Links the page to the server, port and user with nothing yet picked to
  // replicate, and asks the server whether it answers, within the
  // wizard's wait (so that the wizard's, not the broker's, is the first
  // contact of it); false with the error only when it did not answer
  // (wasUnanswered) or the wizard was cancelled (no error). What it
  // answers, and one that cannot be reached, are the Next's to judge.
  bool linkTo(const QString& server, const QString& port, const QString& user, QString& error);

  QString getHost() const;
  QString getPort() const;
  QString getUser() const;
  QString getWorkspaceName() const;
  QString getStreamName() const;
  QString getCharset() const { return charset; }
  QString getStreamDecoratedName() const { return decoratedStreamName; }
  bool isValidStream() const { return !validatedStream.isEmpty(); }
  // An existing sandbox's link to a workspace the sandbox did not record.
  bool isWorkspaceUnknown() const { return workspaceUnknown; }
  // Whether the last check failed because the server took the connection
  // but did not answer within the wait (its error names both), not
  // because it could not be reached.
  bool wasUnanswered() const { return unanswered; }
  std::shared_ptr<Shell::Workspace> getWorkspace() const { return centralWorkspace; }
  bool isLinkedToCentralServer() const;

  UISpecPicker* picker() const { return specPicker; }
  // Whether the server is a sandbox the broker lists on this machine (by
  // its broker port or its local server's).
  static bool IsListedSandbox(const QString& server, const QString& port);
  static QString SandboxRefusalText();
  // For tests: the bound of the waits for the lists and the chosen spec.
  static void SetListBudgetMsForTesting(int ms);

 public slots:
  void init(const QString& host, const QString& port, const QString& user, const QString& charset,
            const QString& client, const QString& stream);
  void initializePage() override;
  bool validatePage() override;
  bool isComplete() const override;

 protected slots:
  void centralServerSandboxToggled(bool checked);
  void workspaceToggled(bool checked);
  void streamToggled(bool checked);
  void neitherToggled(bool checked);
  void doBrowseUsers();
  void doBrowseWorkspaces();
  void doBrowseStreams();
  void doBrowse(ShowPage page, const char* selectedFunc);
  void handleSelectedClient(Obj::Form** formList, int size);
  void handleSelectedStream(Obj::Form** formList, int size);
  void onPickerDone();
  void onParentDestroyed();

 private slots:
  void checkerMessage(const Op::Operation& operation, const Op::Message& msg);

 private:
  QWidget* messageParent();
  // The login, through this page's prompter alone: the workspaces opened
  // afterwards find the ticket and ask nothing, so a cancelled or refused
  // login is asked once and ends with an empty error.
  bool checkLogin(Op::ConnectionChecker& checker, const QString& server, const QString& port, QString& error);
  // Closes and deletes the open picker's window.
  void dropPicker();
  // Sizes the open picker's window and puts it over the wizard.
  void placePicker();
  // The broker's own clients of the central server (names, as the
  // sandboxes recorded them) are left out of the picker's workspaces.
  static void leaveCentralClientsOut(Obj::SpecListModel* model, const QStringList& names);

  // The title while the page is passed on the walk: the check it waits on.
  QString passingTitle() const;

  ISandboxCentralServerIOProvider* provider;
  bool controlsShown = true;
  QRadioButton* localButton = nullptr;
  QRadioButton* centralButton = nullptr;
  QLabel* serverLabel = nullptr;
  QLineEdit* serverEdit = nullptr;
  QLabel* portLabel = nullptr;
  QLineEdit* portEdit = nullptr;
  QLabel* userLabel = nullptr;
  QLineEdit* userEdit = nullptr;
  QPushButton* userBrowse = nullptr;
  QRadioButton* noneButton = nullptr;
  QRadioButton* workspaceButton = nullptr;
  QLineEdit* workspaceEdit = nullptr;
  QPushButton* workspaceBrowse = nullptr;
  QRadioButton* streamButton = nullptr;
  QLineEdit* streamEdit = nullptr;
  QPushButton* streamBrowse = nullptr;
  QGridLayout* grid = nullptr;
  std::shared_ptr<Shell::Workspace> centralWorkspace;
  std::shared_ptr<Shell::Workspace> browseWorkspace;
  QString lastCheckerMessage;
  QStringList replicationPaths;
  bool validated = false;
  QString validatedServer;
  QString validatedPort;
  QString validatedUser;
  QString validatedWorkspace;
  QString validatedStream;
  QString charset;
  QString decoratedStreamName;
  bool workspaceUnknown = false;
  bool unanswered = false;
  bool complete = true;
  UISpecPicker* specPicker = nullptr;
};

#endif
