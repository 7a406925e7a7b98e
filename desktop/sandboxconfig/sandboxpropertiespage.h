// The wizard page that settles the local side of a new sandbox: the broker's
// host and port, the user and workspace it creates, the workspace root and
// the charset. It proposes a port no listed sandbox uses and a root that
// follows port and workspace name until the user types one, and refuses
// values that cannot work on this machine. Owned by the wizard; GUI thread
// only.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SANDBOXPROPERTIESPAGE_H
#define QX_DESKTOP_SANDBOXCONFIG_SANDBOXPROPERTIESPAGE_H

#include <QList>
#include <QString>
#include <QWizardPage>

#include "desktop/sandboxconfig/sandboxinfo.h"

class CharsetCombo;
class ISandboxPropertiesInputProvider;
class QLabel;
class QLineEdit;

// The home folder's sandboxes/sandbox<port>/<workspace>, native separators.
QString formatLocalPath(const QString& port, const QString& workspaceName);

class SandboxPropertiesPage : public QWizardPage {
  Q_OBJECT

 public:
  static const QString defaultUser;
  static const QString defaultWorkspaceName;

  SandboxPropertiesPage(ISandboxPropertiesInputProvider* inputProvider, QWidget* parent = nullptr);

  // Empty arguments fall back to the defaults.
  void update(const QString& host, const QString& port, const QString& user,
              const QString& workspaceName, const QString& location, const QString& charset);
  void updateCharset(const QString& charset);

  QString getHost() const;
  QString getPort() const;
  // Puts the keyboard on the port, selected, for another to be typed.
  void markPort();
  QString getUser() const;
  QString getWorkspaceName() const;
  QString getSandboxLocation() const;
  QString getCharset() const;

  // The port's own checks, as Next makes them: its range and the listed
  // sandboxes (read into listed), then what this machine does with it
  // (nothing may accept connections there, and the sandbox's broker must
  // be able to listen there). Empty when the port passes.
  static QString PortNumberRefusal(int port, QList<SandboxInfo>& listed);
  QString portUseRefusal(int port);
  // The first port from first up that no listed sandbox uses and that a
  // broker could listen on.
  static int FreePortFrom(int first, const QList<SandboxInfo>& listed);

  void initializePage() override;

 public slots:
  void init(const QString& user, const QString& charset);
  void init(const QString& host, const QString& port, const QString& user,
            const QString& location, const QString& charset);
  bool validatePage() override;
  void portInUse();
  void portAvailable();

 protected slots:
  void browseWorkspaceRoot();
  void handleWorkspaceRootChanged();
  void handleUpdateWorkspaceRoot();

 private:
  // Sets the workspace root field, its beginning in sight.
  void showRoot(const QString& root);
  void calculateDefaultPort();
  // The first refusal of the fields' values, empty when they are usable.
  QString refusal();
  bool portAcceptsConnections(int port);

  ISandboxPropertiesInputProvider* inputProvider;
  QLabel* welcomeLabel = nullptr;
  QLineEdit* hostEdit = nullptr;
  QLineEdit* portEdit = nullptr;
  QLineEdit* userEdit = nullptr;
  QLineEdit* workspaceNameEdit = nullptr;
  QLineEdit* workspaceRootEdit = nullptr;
  QLabel* charsetLabel = nullptr;
  CharsetCombo* charsetCombo = nullptr;
  QString centralUser;
  QString centralWorkspace;
  int defaultPort = -1;
  bool autoWorkspaceRoot = true;
  int portProbeState = 0;
};

#endif
