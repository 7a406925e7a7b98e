/*
 * Collects and checks the port, user, workspace name, root folder and charset for a new local
 * sandbox in one wizard page. One of the two init overloads has to run first, since it builds the
 * fields that the other methods read and write. While the root is still automatic, edits to the
 * port or workspace name flow through formatLocalPath into the root field. initializePage takes
 * over what the input provider knows of the central server each time the page is entered. On
 * leaving, validatePage shows the first reason refusal finds, which combines checks of the text,
 * the broker's sandbox list, the disk and the port itself.
 */
#include "desktop/sandboxconfig/sandboxpropertiespage.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTcpSocket>
#include <QTimer>

#include "desktop/gui/charsetcombo.h"
#include "desktop/sandboxconfig/localport.h"
#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "desktop/sandboxconfig/pagelayout.h"
#include "desktop/sandboxconfig/sandboxwizardproviders.h"
#include "desktop/sandboxconfig/wizardmessage.h"
#include "desktop/settings/platform.h"

const QString SandboxPropertiesPage::defaultUser = QStringLiteral("user");
const QString SandboxPropertiesPage::defaultWorkspaceName = QStringLiteral("my_workspace");

namespace {

constexpr int kFirstPort = 1666;
// The refusal text in PortNumberRefusal spells these two limits out, so they have to change
// together with it.
constexpr int kLowestPort = 1024;
constexpr int kHighestPort = 65535;
// A probe that gets no answer in this time counts the port as free.
constexpr int kProbeMs = 3000;
// The most of a root its field is widened to show, and the room a line
// edit keeps beside its text (its margins and the cursor).
constexpr int kRootCharacters = 60;
constexpr int kTextMargins = 6;

// The broker's own service user and workspace, which init refuses.
const char kServiceUser[] = "qxsandbox";
const char kServiceClient[] = "qxsandbox-client";

// The printed command options are not quoted, so a blank would split one.
bool hasBlankOrControl(const QString& s) {
  // An empty string passes, which is why refusal tests the workspace name for emptiness
  // separately.
  for (const QChar c : s)
    if (c.isSpace() || c.category() == QChar::Other_Control) return true;
  return false;
}

// A sandbox occupies two ports and either one counts as taken. An entry whose port was left at 0
// matches nothing, because callers ask only about ports from 1024 up.
bool usesPort(const QList<SandboxInfo>& list, int port) {
  for (const SandboxInfo& s : list)
    if (s.brokerPort == port || s.qxdPort == port) return true;
  return false;
}

QLabel* rowLabel(const QString& text, const char* name, QWidget* parent) {
  QLabel* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QLineEdit* lineEdit(const char* name, QWidget* parent) {
  QLineEdit* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  return edit;
}

}  // namespace

// With port 1666, name my_workspace and home /home/u this gives
// /home/u/sandboxes/sandbox1666/my_workspace. The port in the middle folder keeps sandboxes on
// different ports apart even when their workspaces share a name.
QString formatLocalPath(const QString& port, const QString& workspaceName) {
  return QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/sandboxes/sandbox%1/").arg(port) +
                                  workspaceName);
}

SandboxPropertiesPage::SandboxPropertiesPage(ISandboxPropertiesInputProvider* inputProvider,
                                             QWidget* parent)
    : QWizardPage(parent), inputProvider(inputProvider) {
  setTitle(QStringLiteral("Specify Local Sandbox Server and Workspace Settings"));
}

void SandboxPropertiesPage::init(const QString& user, const QString& charset) {
  QGridLayout* grid = ScrollingGrid(this);
  welcomeLabel = new QLabel(tr("The following settings will be used to create a new local server, "
                               "a new user, and a new workspace."),
                            this);
  welcomeLabel->setObjectName(QStringLiteral("welcomeMessageLabel"));
  welcomeLabel->setWordWrap(true);
  grid->addWidget(welcomeLabel, 0, 0, 1, 3);

  hostEdit = lineEdit("hostLineEdit", this);
  hostEdit->setReadOnly(true);
  hostEdit->setEnabled(false);
  portEdit = lineEdit("portLineEdit", this);
  // The validator does not guarantee a usable port: an empty field or a half-typed 80 can still
  // stand there, and setText bypasses it. PortNumberRefusal therefore tests the range again.
  portEdit->setValidator(new QIntValidator(kLowestPort, kHighestPort, portEdit));
  userEdit = lineEdit("userLineEdit", this);
  workspaceNameEdit = lineEdit("workspaceNameLineEdit", this);
  // A root too long for the field shows its start and its folder.
  workspaceRootEdit = new ElidedLineEdit(this);
  workspaceRootEdit->setObjectName(QStringLiteral("workspaceRootLineEdit"));
  QPushButton* browse = new QPushButton(tr("Browse..."), this);
  browse->setObjectName(QStringLiteral("workspaceRootBrowse"));
  charsetLabel = rowLabel(tr("Charset for Unicode Servers:"), "encodingLabel", this);
  charsetCombo = new CharsetCombo(nullptr, CMUsedByDefault);

  grid->addWidget(rowLabel(tr("Server:"), "hostLabel", this), 1, 0);
  grid->addWidget(hostEdit, 1, 1);
  grid->addWidget(rowLabel(tr("Port:"), "portLabel", this), 2, 0);
  grid->addWidget(portEdit, 2, 1);
  grid->addWidget(rowLabel(tr("User:"), "userLabel", this), 3, 0);
  grid->addWidget(userEdit, 3, 1);
  grid->addWidget(rowLabel(tr("Workspace Name:"), "workspaceNameLabel", this), 4, 0);
  grid->addWidget(workspaceNameEdit, 4, 1);
  grid->addWidget(rowLabel(tr("Workspace Root:"), "workspaceRootLabel", this), 5, 0);
  grid->addWidget(workspaceRootEdit, 5, 1);
  grid->addWidget(browse, 5, 2);
  grid->addWidget(charsetLabel, 6, 0);
  grid->addWidget(charsetCombo, 6, 1);
  charsetCombo->setCharset(charset);

  connect(portEdit, &QLineEdit::textChanged, this, &SandboxPropertiesPage::handleUpdateWorkspaceRoot);
  connect(workspaceNameEdit, &QLineEdit::textChanged, this,
          &SandboxPropertiesPage::handleUpdateWorkspaceRoot);
  connect(workspaceRootEdit, &QLineEdit::textChanged, this,
          &SandboxPropertiesPage::handleWorkspaceRootChanged);
  connect(browse, &QPushButton::clicked, this, &SandboxPropertiesPage::browseWorkspaceRoot);

  // Has to precede update, which falls back to defaultPort when it is given no port.
  calculateDefaultPort();
  update(QString(), QString(), user, defaultWorkspaceName, QString(), charset);
}

// The first init builds the widgets and fills in defaults, then update replaces them with the
// given values. No workspace name is passed, so that field shows the default name even when
// location ends in another folder.
void SandboxPropertiesPage::init(const QString& host, const QString& port, const QString& user,
                                 const QString& location, const QString& charset) {
  init(user, charset);
  update(host, port, user, QString(), location, charset);
}

void SandboxPropertiesPage::update(const QString& host, const QString& port, const QString& user,
                                   const QString& workspaceName, const QString& location,
                                   const QString& charset) {
  hostEdit->setText(host.isEmpty() ? QStringLiteral("localhost") : host);
  portEdit->setText(port.isEmpty() ? QString::number(defaultPort) : port);
  userEdit->setText(user.isEmpty() ? defaultUser : user);
  workspaceNameEdit->setText(workspaceName.isEmpty() ? defaultWorkspaceName : workspaceName);
  // Comes after the port and name are set, because a default root is derived from both fields.
  // Setting those may already have rewritten the root through their textChanged signals, so a
  // given location has to be written last to win.
  showRoot(location.isEmpty() ? formatLocalPath(portEdit->text(), workspaceNameEdit->text()) : location);
  // The empty charset needs an entry of its own in the combo before it can be selected.
  if (charset.isEmpty()) charsetCombo->addNoneOption();
  charsetCombo->setCharset(charset);
}

void SandboxPropertiesPage::updateCharset(const QString& charset) {
  charsetCombo->setCharset(charset);
  charsetCombo->setEnabled(!charset.isEmpty());
}

QString SandboxPropertiesPage::getHost() const { return hostEdit->text().trimmed(); }
QString SandboxPropertiesPage::getPort() const { return portEdit->text().trimmed(); }
QString SandboxPropertiesPage::getUser() const { return userEdit->text().trimmed(); }
QString SandboxPropertiesPage::getWorkspaceName() const {
  return workspaceNameEdit->text().trimmed();
}
QString SandboxPropertiesPage::getSandboxLocation() const {
  return workspaceRootEdit->text().trimmed();
}
// A disabled combo counts as no charset, whatever entry it still shows.
QString SandboxPropertiesPage::getCharset() const {
  return charsetCombo->isEnabled() ? charsetCombo->currentCharset() : QString();
}

void SandboxPropertiesPage::portInUse() { portProbeState = 1; }
void SandboxPropertiesPage::portAvailable() { portProbeState = 2; }

// Picks the first port from 1666 up that no listed sandbox uses: with one sandbox on 1666 and 1667
// it is 1668. It runs once per page, as -1 marks a port not yet worked out. Ports held by other
// programs are not looked at here; refusal tests for them.
void SandboxPropertiesPage::calculateDefaultPort() {
  if (defaultPort != -1) return;
  defaultPort = kFirstPort;
  QList<SandboxInfo> list;
  SBError error;
  // A failed listing leaves 1666 as the default and is not reported here; PortNumberRefusal lists
  // again and tells the user if that fails too.
  if (!QXSandboxExecutor::sandboxes(Platform::QXSandboxPath(), list, error)) return;
  while (usesPort(list, defaultPort)) ++defaultPort;
}

void SandboxPropertiesPage::handleUpdateWorkspaceRoot() {
  if (autoWorkspaceRoot)
    showRoot(formatLocalPath(portEdit->text(), workspaceNameEdit->text()));
}

void SandboxPropertiesPage::handleWorkspaceRootChanged() {
  // The signal also fires when showRoot sets the text, so focus in the field is what marks the
  // change as the user's typing. From then on port and name edits leave the root alone.
  if (focusWidget() == workspaceRootEdit) autoWorkspaceRoot = false;
  workspaceRootEdit->setToolTip(workspaceRootEdit->text());
}

void SandboxPropertiesPage::showRoot(const QString& root) {
  workspaceRootEdit->setText(root);
  // The field is wide enough for a root of usual length whole, whatever
  // its characters; one longer is elided in the middle.
  const QFontMetrics fm = workspaceRootEdit->fontMetrics();
  // Only the first 60 characters are measured: a root of 40 characters gets room for all 40, one
  // of 100 gets the width of its first 60.
  const int text = fm.horizontalAdvance(root.left(kRootCharacters));
  QStyleOptionFrame frame;
  frame.initFrom(workspaceRootEdit);
  // initFrom copies the widget's general state but not the frame width, which the style needs to
  // turn the text size into the size of the whole field.
  frame.lineWidth = workspaceRootEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, workspaceRootEdit);
  const QSize wanted = workspaceRootEdit->style()->sizeFromContents(
      QStyle::CT_LineEdit, &frame, QSize(text + kTextMargins, fm.height()), workspaceRootEdit);
  workspaceRootEdit->setMinimumWidth(wanted.width());
  // setText leaves the cursor at the end, which would scroll a long root to its tail.
  workspaceRootEdit->setCursorPosition(0);
}

void SandboxPropertiesPage::browseWorkspaceRoot() {
  const QString dir = QFileDialog::getExistingDirectory(
      this, tr("Select workspace directory"), workspaceRootEdit->text(),
      QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // A cancelled dialog returns an empty string, and the root then stays as it was.
  if (!dir.isEmpty()) showRoot(QDir::toNativeSeparators(dir));
}

void SandboxPropertiesPage::initializePage() {
  setEnabled(inputProvider->isPropertiesEditable());
  QString user, workspace;
  const bool linked = inputProvider->isLinkedToCentralServer(user, workspace);
  bool unicode = false;
  if (linked) {
    // The last values taken from the central server are remembered, so that going back and forth
    // in the wizard keeps the user's edits here. The fields are overwritten only when the server's
    // user or workspace has changed since.
    if (user != centralUser || workspace != centralWorkspace) {
      centralUser = user;
      centralWorkspace = workspace;
      userEdit->setText(user);
      workspaceNameEdit->setText(workspace.isEmpty() ? defaultWorkspaceName : workspace);
    }
    unicode = inputProvider->isCentralServerUnicode();
    if (unicode)
      charsetCombo->removeNoneOption();
    else
      charsetCombo->addNoneOption();
  } else {
    charsetCombo->addNoneOption();
  }
  // The charset can be chosen unless the sandbox is linked to a central server that is not
  // Unicode. For a Unicode one a charset is required, hence the removed "none" entry; without a
  // link it is optional.
  const bool charsetUsable = !linked || unicode;
  charsetLabel->setEnabled(charsetUsable);
  charsetCombo->setEnabled(charsetUsable);
  // Relies on the "none" entry added above for this case.
  if (!charsetUsable) charsetCombo->setCharset(QString());
}

// Tries a real connection to the port on localhost and waits for the outcome in a local event
// loop. portProbeState is 0 while undecided, 1 once connected and 2 after an error. A timeout
// leaves it at 0, so only a connection that was made returns true.
bool SandboxPropertiesPage::portAcceptsConnections(int port) {
  portProbeState = 0;
  QTcpSocket socket;
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  // The page's slots are connected before the loop's quit, and Qt calls them in that order, so the
  // state is already set when the loop ends.
  connect(&socket, &QTcpSocket::connected, this, &SandboxPropertiesPage::portInUse);
  connect(&socket, &QTcpSocket::errorOccurred, this, &SandboxPropertiesPage::portAvailable);
  connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
  connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
  connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  socket.connectToHost(QStringLiteral("localhost"), static_cast<quint16>(port));
  limit.start(kProbeMs);
  // If the socket signalled before the loop started, its quit had no loop to end, and exec would
  // then wait for the time limit.
  if (portProbeState == 0) loop.exec();
  // Nothing the socket signals while it is being destroyed can then reach the page's probe state.
  socket.disconnect(this);
  return portProbeState == 1;
}

// Leaves the broker's sandboxes in listed, so refusal can test the root against the same list. An
// out-of-range port returns before the broker is asked, with listed untouched.
QString SandboxPropertiesPage::PortNumberRefusal(int port, QList<SandboxInfo>& listed) {
  if (port < kLowestPort || port > kHighestPort)
    return tr("The specified port is invalid. Choose a number value in the range 1024 to 65535.");
  SBError error;
  if (!QXSandboxExecutor::sandboxes(Platform::QXSandboxPath(), listed, error))
    return tr("Cannot validate accuracy of the provided properties against existing sandboxes.") +
           QLatin1Char('\n') + error.message;
  if (usesPort(listed, port)) return tr("The specified port number is already in use by another qxsandbox.");
  return QString();
}

QString SandboxPropertiesPage::portUseRefusal(int port) {
  if (portAcceptsConnections(port))
    return tr("The specified port number is already in use by another application.");
  // Bound by another program without listening: the sandbox's broker,
  // listening as it does, would be refused there.
  if (!BrokerCouldListen(port))
    return tr("Another program holds the port %1, though nothing accepts connections there: the sandbox could "
              "not listen on it. Choose another port.")
        .arg(port);
  return QString();
}

// With first 1666 and a listed sandbox on 1666 and 1667, the search goes on at 1668 and takes it
// if a broker could listen there. When no port up to 65535 qualifies it returns first unchanged,
// so the result alone does not prove the port free.
int SandboxPropertiesPage::FreePortFrom(int first, const QList<SandboxInfo>& listed) {
  for (int port = qMax(first, kLowestPort); port <= kHighestPort; ++port)
    if (!usesPort(listed, port) && BrokerCouldListen(port)) return port;
  return first;
}

QString SandboxPropertiesPage::refusal() {
  // Text that is not a number becomes 0 and is refused as out of range.
  const int port = getPort().toInt();
  QList<SandboxInfo> list;
  const QString refused = PortNumberRefusal(port, list);
  if (!refused.isEmpty()) return refused;
  if (getWorkspaceName().isEmpty()) return tr("A workspace name must be provided.");
  if (hasBlankOrControl(getUser()))
    return tr("The user name must not contain blanks or control characters.");
  if (hasBlankOrControl(getWorkspaceName()))
    return tr("The workspace name must not contain blanks or control characters.");
  if (getUser() == QLatin1String(kServiceUser))
    return tr("'qxsandbox' cannot be used for the user on init.");
  if (getWorkspaceName() == QLatin1String(kServiceClient))
    return tr("'qxsandbox-client' cannot be used for the client on init.");

  const QString root = getSandboxLocation();
  if (!root.isEmpty()) {
    const QFileInfo info(root);
    // A folder that does not exist yet is accepted. Hidden and system entries count as content, so
    // a folder that merely looks empty is refused.
    if (info.isDir() && !QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                              QDir::NoDotAndDotDot)
                             .isEmpty())
      return tr("Select an empty directory for your workspace root.");
    // Another sandbox's folder beside the root would be taken over, and a
    // rolled-back create would delete it.
    const QString sandboxDir = QXSandboxExecutor::qxsandboxRootDirectory(root);
    // Either sign is enough: the folder is on disk though no sandbox is listed there, or the
    // broker lists it though the folder is gone. Both paths go through cleanSandboxPath, so they
    // are compared in the same form.
    bool listed = QFileInfo::exists(sandboxDir);
    for (const SandboxInfo& s : list)
      listed = listed || QXSandboxExecutor::cleanSandboxPath(s.root) ==
                             QXSandboxExecutor::cleanSandboxPath(sandboxDir);
    if (listed)
      return tr("Another sandbox already uses %1. Choose a workspace root in another folder.")
          .arg(sandboxDir);
  }
  // Kept for last because the probe may take up to three seconds, which input already refused need
  // not wait for.
  return portUseRefusal(port);
}

void SandboxPropertiesPage::markPort() {
  portEdit->setFocus(Qt::OtherFocusReason);
  portEdit->selectAll();
}

bool SandboxPropertiesPage::validatePage() {
  const QString message = refusal();
  if (message.isEmpty()) return true;
  // Without a wizard around it, the page itself is the parent of the error box.
  ShowWizardError(wizard() ? static_cast<QWidget*>(wizard()) : this, message);
  return false;
}
