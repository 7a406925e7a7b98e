/*
 * Runs the wizard step that links a sandbox to a central server or leaves it local, and tests the
 * choice against the live server before the wizard goes on. validatePage() leads through
 * validate(), validateUser() and validatePort() to a login and then to the lookup of the workspace
 * or stream, and the resulting paths and charset go to the provider. A false result with an empty
 * error means that nothing more is to be shown. init() must have built the fields before the
 * getters or checks run. Browsing goes through the same checks but works on a workspace of its
 * own, which has to outlive the picker that lists from it.
 */
#include "desktop/sandboxconfig/sandboxcentralserverpage.h"

#include <QApplication>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QHeaderView>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QWizard>

#include "desktop/core/util/escapedpath.h"
#include "desktop/gui/errorprompter.h"
#include "desktop/obj/client.h"
#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/objecttype.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/streamlist.h"
#include "desktop/op/connectionchecker.h"
#include "desktop/op/context.h"
#include "desktop/sandboxconfig/hostandport.h"
#include "desktop/sandboxconfig/pagelayout.h"
#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "desktop/sandboxconfig/sandboxwizardproviders.h"
#include "desktop/sandboxconfig/serverwait.h"
#include "desktop/sandboxconfig/wizardmessage.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/charsetdialog.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/widgets/uibrowseusersdialog.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/widgets/uilistwidget.h"
#include "desktop/widgets/uispecpicker.h"

namespace {

const char kAppletsFeature[] = "QXApplets";
// Servers below this protocol level lack what the sandbox needs.
const int kLowestProtocol = 30;
const int kCancelWaitMs = 10000;
const int kSliceMs = 250;
const int kContextShutdownMs = 10000;
// Not const, unlike its neighbours, because SetListBudgetMsForTesting() changes it for the whole
// process. It covers all lookups of one validate() together, not each of them.
int listBudgetMs = 15000;
// A picker keeps this far from the screen's edges (twice above, for its
// title bar) and takes at least this share of the screen.
constexpr int kPickerMargin = 16;
// A percentage of the usable screen area, in width and in height.
constexpr int kPickerShare = 60;

// The contexts the checks open for themselves go with the check.
struct ContextEnd {
  // The shutdown gets a bounded time to finish before the delete. A unique_ptr holding null does
  // not call its deleter, so no test is needed here.
  void operator()(Op::Context* c) const {
    c->shutdown(kContextShutdownMs);
    delete c;
  }
};
using CheckContext = std::unique_ptr<Op::Context, ContextEnd>;

CheckContext newContext(const Op::Configuration& configuration) {
  CheckContext c(new Op::Context);
  c->setConfiguration(configuration);
  return c;
}

// The framework's prompter for a check, but silent about a failed login:
// its prompt already said the password was wrong, and a cancelled login
// ends with no message at all.
class CheckPrompter : public Op::ErrorPrompter {
 public:
  // Takes ownership of the wrapped prompter: as a child it is deleted together with this one, so
  // deleting the wrapper is enough.
  CheckPrompter(Op::ErrorPrompter* shown, QObject* owner) : Op::ErrorPrompter(owner), shown(shown) {
    shown->setParent(this);
  }
  bool promptLoginPassword(const Op::Configuration& c, const Op::Message& m) override {
    return shown->promptLoginPassword(c, m);
  }
  bool promptOldAndNewPassword(const Op::Configuration& c, const Op::Message& m) override {
    return shown->promptOldAndNewPassword(c, m);
  }
  QString newPassword() override { return shown->newPassword(); }
  QString oldPassword() override { return shown->oldPassword(); }
  bool promptFingerprint(const Op::Configuration& c, const Op::Message& m) override {
    return shown->promptFingerprint(c, m);
  }
  bool promptConnection(const Op::Configuration& c, const Op::Message& m) override {
    return shown->promptConnection(c, m);
  }
  bool promptReconnect() override { return shown->promptReconnect(); }
  bool promptUnhandledError(const Op::Operation& op, const Op::Message& m) override {
    // Login errors are answered with true and not shown. Errors of other operations still reach
    // the wrapped prompter.
    if (op.type() == Op::OP_LOGIN) return true;
    return shown->promptUnhandledError(op, m);
  }

 private:
  Op::ErrorPrompter* shown;
};

// The page's one prompter, lent to a check's context while the check runs
// and given back at giveBack() or at the end of the scope.
class LentPrompter {
 public:
  // Declare it after the context it lends to: locals end in reverse order, so the destructor can
  // still reach the context to take the prompter back.
  LentPrompter(Op::Context* context, QWidget* dialogParent, QObject* owner)
      : context(context), prompter(new CheckPrompter(Gui::MakeErrorPrompter(nullptr, dialogParent), owner)) {
    context->setErrorPrompter(prompter);
  }
  ~LentPrompter() { giveBack(); }
  LentPrompter(const LentPrompter&) = delete;
  LentPrompter& operator=(const LentPrompter&) = delete;
  // May be called early and again by the destructor; the null test makes the second call do
  // nothing. The context forgets the prompter before its deletion is queued, so it is not left
  // with a pointer to a dead object.
  void giveBack() {
    if (!prompter) return;
    context->setErrorPrompter(nullptr);
    prompter->deleteLater();
    prompter = nullptr;
  }

 private:
  Op::Context* context;
  Op::ErrorPrompter* prompter;
};

QLineEdit* lineEdit(const char* name, const QString& text, QWidget* parent) {
  QLineEdit* edit = new QLineEdit(text, parent);
  edit->setObjectName(QLatin1String(name));
  return edit;
}

QLabel* rowLabel(const QString& text, const char* name, QWidget* parent) {
  QLabel* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QPushButton* browseButton(const char* name, QWidget* parent) {
  QPushButton* button = new QPushButton(QObject::tr("Browse..."), parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

QString unescapedPath(const QString& path) { return Core::EscapedPath::FromQXEscaped(path).unescaped(); }

}  // namespace

// Cancels the tasks of the stash's context and runs events until the context is idle or
// kCancelWaitMs has passed. It returns in either case, so a caller can't take idleness for granted
// after a full wait. A null stash, or one without a context, returns at once. Since events run
// here, other slots of the page may run before it returns.
void cancelAndWait(Obj::Stash* stash) {
  Op::Context* c = stash ? stash->context() : nullptr;
  if (!c) return;
  c->cancelTasks();
  if (!c->isBusy()) return;
  QEventLoop loop;
  QTimer limit;
  // Single shot, because the loop below reads isActive() as "time is left": once the timer has
  // fired it is inactive and the loop ends, even if the context is still busy.
  limit.setSingleShot(true);
  QObject::connect(c, &Op::Context::endBusy, &loop, &QEventLoop::quit);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  limit.start(kCancelWaitMs);
  // endBusy may have come between the test and the connection.
  while (c->isBusy() && limit.isActive()) {
    // Wakes the loop at least four times a second, so that a missed endBusy costs one slice of 250
    // ms and not the full 10 seconds.
    QTimer::singleShot(kSliceMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

// Accepts null, so callers can pass a workspace that was not opened yet. The other overload deals
// with a missing stash.
void cancelAndWait(Shell::Workspace* workspace) {
  if (workspace) cancelAndWait(workspace->stash());
}

void SandboxCentralServerPage::SetListBudgetMsForTesting(int ms) { listBudgetMs = ms; }

SandboxCentralServerPage::SandboxCentralServerPage(ISandboxCentralServerIOProvider* provider, QWidget* parent)
    : HackWizardPage(parent), provider(provider) {
  setControlsVisible(true);
  // A picker window has to go when the page's parent goes. Qt emits destroyed before a widget
  // deletes its children, so the page still stands when the slot runs.
  if (parent) connect(parent, &QObject::destroyed, this, &SandboxCentralServerPage::onParentDestroyed);
}

SandboxCentralServerPage::~SandboxCentralServerPage() {
  // The picker's window works on the browse workspace: it goes first.
  dropPicker();
  // Running tasks are stopped while both workspaces still exist; after that their shares are let
  // go. Releasing them first would leave tasks at work on objects that are being destroyed.
  cancelAndWait(centralWorkspace.get());
  cancelAndWait(browseWorkspace.get());
  centralWorkspace.reset();
  browseWorkspace.reset();
}

// Closes and deletes the picker's whole window, not just the picker inside it. Does nothing when
// there is no picker.
void SandboxCentralServerPage::dropPicker() {
  if (!specPicker) return;
  QWidget* window = specPicker->window();
  // Cleared before the window closes: deleting the picker runs onPickerDone(), and a call that
  // comes back in here meanwhile must find no picker to delete a second time.
  specPicker = nullptr;
  window->close();
  delete window;
}

// Gives an empty title before init() has built the fields and when the local choice is set, since
// no server is checked then. The three texts go into one arg() call, which fills the places in a
// single pass, so a "%1" inside a user name is not taken for a place.
QString SandboxCentralServerPage::passingTitle() const {
  if (!serverEdit || !centralButton || !centralButton->isChecked()) return QString();
  return tr("Checking the central server %1:%2 for %3...").arg(serverEdit->text(), portEdit->text(), userEdit->text());
}

void SandboxCentralServerPage::setControlsVisible(bool visible) {
  // Remembered because initializePage() sets a title of its own and must put the passing title
  // back when the controls are hidden.
  controlsShown = visible;
  // Passed on the way to a later start page, the page is where the check
  // of the central server waits: it says so, naming the server.
  setTitle(visible ? tr("Specify Central Server Settings") : passingTitle());
  setControlsVisible(grid, visible);
}

// Builds the widgets once from the stored settings. Initial states are set before the toggled
// signals are connected, because the slots reach for fields that are created further down.
void SandboxCentralServerPage::init(const QString& host, const QString& port, const QString& user,
                                    const QString& charsetName, const QString& client, const QString& stream) {
  QLabel* welcome = new QLabel(tr("Configure a connection to a central server or local sandbox."), this);
  welcome->setObjectName(QStringLiteral("welcomeMessageLabel"));
  welcome->setWordWrap(true);

  // One missing part is enough for local: a host and a port without a user still start the page
  // with the local choice.
  const bool isLocal = host.isEmpty() || port.isEmpty() || user.isEmpty();
  localButton = new QRadioButton(tr("Use Vostrell locally, no connection to central server"), this);
  localButton->setObjectName(QStringLiteral("localRadioButton"));
  localButton->setChecked(isLocal);
  centralButton = new QRadioButton(tr("Connect to central server"), this);
  centralButton->setObjectName(QStringLiteral("centralRadioButton"));
  centralButton->setChecked(!isLocal);
  connect(centralButton, &QRadioButton::toggled, this, &SandboxCentralServerPage::centralServerSandboxToggled);
  QButtonGroup* linkGroup = new QButtonGroup(this);
  linkGroup->addButton(localButton);
  linkGroup->addButton(centralButton);
  const bool central = centralButton->isChecked();

  serverLabel = rowLabel(tr("Server:"), "hostLabel", this);
  serverEdit = lineEdit("hostLineEdit", host, this);
  portLabel = rowLabel(tr("Port:"), "portLabel", this);
  portEdit = lineEdit("portLineEdit", port, this);
  userLabel = rowLabel(tr("User:"), "userLabel", this);
  userEdit = lineEdit("userLineEdit", user, this);
  userBrowse = browseButton("browseUserPushButton", this);
  for (QWidget* w : {static_cast<QWidget*>(serverLabel), static_cast<QWidget*>(serverEdit),
                     static_cast<QWidget*>(portLabel), static_cast<QWidget*>(portEdit),
                     static_cast<QWidget*>(userLabel), static_cast<QWidget*>(userEdit),
                     static_cast<QWidget*>(userBrowse)})
    w->setEnabled(central);
  // Has no widget of its own. It changes when validatePort() asks for an encoding or when
  // validate() is given another, and goes to the provider after a successful check.
  charset = charsetName;
  connect(userBrowse, &QPushButton::clicked, this, &SandboxCentralServerPage::doBrowseUsers);

  QLabel* replicate =
      new QLabel(tr("Configure replicated files by choosing a workspace or stream from the central server"), this);
  replicate->setObjectName(QStringLiteral("replicateLabel"));
  replicate->setWordWrap(true);

  noneButton = new QRadioButton(tr("None"), this);
  noneButton->setObjectName(QStringLiteral("neitherRadioButton"));
  noneButton->setEnabled(central);
  noneButton->setChecked(client.isEmpty() && stream.isEmpty());

  workspaceButton = new QRadioButton(tr("Workspace:"), this);
  workspaceButton->setObjectName(QStringLiteral("workspaceRadioButton"));
  workspaceButton->setEnabled(central);
  // With neither a client nor a stream given, this ends up as the chosen button: radio buttons of
  // one parent exclude each other, so checking it takes the mark from None. With a stream alone it
  // stays off and the stream button below takes the choice.
  workspaceButton->setChecked(!client.isEmpty() || stream.isEmpty());
  workspaceEdit = lineEdit("workspaceLineEdit", client, this);
  workspaceEdit->setEnabled(central && workspaceButton->isChecked());
  workspaceBrowse = browseButton("browseWorkspacePushButton", this);
  workspaceBrowse->setEnabled(central);
  connect(workspaceBrowse, &QPushButton::clicked, this, &SandboxCentralServerPage::doBrowseWorkspaces);

  streamButton = new QRadioButton(tr("Stream root:"), this);
  streamButton->setObjectName(QStringLiteral("streamLabel"));
  streamButton->setEnabled(central);
  streamButton->setChecked(!workspaceButton->isChecked());
  streamEdit = lineEdit("streamLineEdit", stream, this);
  streamEdit->setEnabled(central && streamButton->isChecked());
  streamBrowse = browseButton("browseStreamPushButton", this);
  streamBrowse->setEnabled(central);
  connect(streamBrowse, &QPushButton::clicked, this, &SandboxCentralServerPage::doBrowseStreams);

  // Connected after all three rows exist, since each of these slots touches the fields of both the
  // workspace and the stream.
  connect(noneButton, &QRadioButton::toggled, this, &SandboxCentralServerPage::neitherToggled);
  connect(workspaceButton, &QRadioButton::toggled, this, &SandboxCentralServerPage::workspaceToggled);
  connect(streamButton, &QRadioButton::toggled, this, &SandboxCentralServerPage::streamToggled);
  // The explicit groups keep the two sets of radio buttons apart. All five share one parent, and
  // without groups Qt would treat them as a single exclusive set, so that choosing Stream would
  // uncheck the central server.
  QButtonGroup* replicationGroup = new QButtonGroup(this);
  replicationGroup->addButton(noneButton);
  replicationGroup->addButton(workspaceButton);
  replicationGroup->addButton(streamButton);

  grid = ScrollingGrid(this);
  // Sets the nested rows in by about the width of a radio button's mark, so that they start under
  // its text. The grid's own spacing is taken off because the grid adds it again between columns:
  // a mark of 16, a label spacing of 6 and a grid spacing of 6 give 16 + 6 - 2 - 6 = 14.
  const int indent = centralButton->iconSize().width() + style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing) -
                     2 - grid->horizontalSpacing();
  grid->setColumnMinimumWidth(0, indent);
  grid->setColumnMinimumWidth(1, indent);
  // The spare width goes to the edit fields, which start in this column; labels and browse buttons
  // keep their size.
  grid->setColumnStretch(2, 100);
  grid->addWidget(welcome, 0, 0, 1, 5);
  grid->addWidget(localButton, 1, 0, 1, 5);
  grid->addWidget(centralButton, 2, 0, 1, 5);
  grid->addWidget(serverLabel, 3, 1);
  grid->addWidget(serverEdit, 3, 2, 1, 2);
  grid->addWidget(portLabel, 4, 1);
  grid->addWidget(portEdit, 4, 2, 1, 2);
  grid->addWidget(userLabel, 5, 1);
  grid->addWidget(userEdit, 5, 2, 1, 2);
  grid->addWidget(userBrowse, 5, 4);
  grid->addWidget(replicate, 6, 1, 1, 4);
  grid->addWidget(noneButton, 7, 1);
  grid->addWidget(workspaceButton, 8, 1);
  grid->addWidget(workspaceEdit, 8, 2, 1, 2);
  grid->addWidget(workspaceBrowse, 8, 4);
  grid->addWidget(streamButton, 9, 1);
  grid->addWidget(streamEdit, 9, 2, 1, 2);
  grid->addWidget(streamBrowse, 9, 4);
}

// When the choice moves, Qt unchecks the old button first, so the slot of the newly chosen one has
// the last word. Going from Workspace to None runs workspaceToggled(false), which enables the
// stream row, and then neitherToggled(true), which turns both rows off. Going back enables all
// four fields here, and workspaceToggled(true) then turns the stream row off.
void SandboxCentralServerPage::neitherToggled(bool checked) {
  for (QWidget* w : {static_cast<QWidget*>(workspaceEdit), static_cast<QWidget*>(workspaceBrowse),
                     static_cast<QWidget*>(streamEdit), static_cast<QWidget*>(streamBrowse)})
    w->setEnabled(!checked);
}

void SandboxCentralServerPage::workspaceToggled(bool checked) {
  workspaceEdit->setEnabled(checked);
  workspaceBrowse->setEnabled(checked);
  streamEdit->setEnabled(!checked);
  streamBrowse->setEnabled(!checked);
}

void SandboxCentralServerPage::streamToggled(bool checked) {
  streamEdit->setEnabled(checked);
  streamBrowse->setEnabled(checked);
  workspaceEdit->setEnabled(!checked);
  workspaceBrowse->setEnabled(!checked);
}

// Turning the central server on does not enable both rows of fields: the workspace and stream
// fields follow their radio buttons, so with None chosen both stay off. Turning it off disables
// the whole block but leaves texts and choices as they were.
void SandboxCentralServerPage::centralServerSandboxToggled(bool checked) {
  for (QWidget* w : {static_cast<QWidget*>(serverLabel), static_cast<QWidget*>(serverEdit),
                     static_cast<QWidget*>(portLabel), static_cast<QWidget*>(portEdit),
                     static_cast<QWidget*>(userLabel), static_cast<QWidget*>(userEdit),
                     static_cast<QWidget*>(userBrowse), static_cast<QWidget*>(noneButton),
                     static_cast<QWidget*>(workspaceButton)})
    w->setEnabled(checked);
  const bool workspaceOn = checked && workspaceButton->isChecked();
  workspaceEdit->setEnabled(workspaceOn);
  workspaceBrowse->setEnabled(workspaceOn);
  streamButton->setEnabled(checked);
  const bool streamOn = checked && streamButton->isChecked();
  streamEdit->setEnabled(streamOn);
  streamBrowse->setEnabled(streamOn);
}

void SandboxCentralServerPage::initializePage() {
  setEnabled(provider->isCentralServerEditable());
  // A fixed server locks the connection alone. The workspace and stream choice stays usable,
  // provided the page as a whole was enabled above.
  if (provider->isCentralServerFixed())
    for (QWidget* w : {static_cast<QWidget*>(localButton), static_cast<QWidget*>(centralButton),
                       static_cast<QWidget*>(serverEdit), static_cast<QWidget*>(portEdit),
                       static_cast<QWidget*>(userEdit), static_cast<QWidget*>(userBrowse)})
      w->setEnabled(false);
  if (!provider->isExistingSandbox()) {
    setTitle(tr("Specify Central Server Settings"));
    localButton->setText(tr("Use Vostrell locally, no connection to central server"));
  } else {
    setTitle(tr("Change Central Server Settings"));
    localButton->setText(tr("Using Vostrell locally, no connection to central server"));
  }
  // Last, because both branches above have just set a title meant for visible controls.
  if (!controlsShown) setTitle(passingTitle());
}

// False while validatePage() is at work, and true again after it, whatever the check found.
bool SandboxCentralServerPage::isComplete() const { return complete; }

// Nothing is asked of the server, so it cannot fail. In an exclusive group Qt ignores the
// unchecking of the chosen button; it is the checking of the local one that moves the choice.
bool SandboxCentralServerPage::local() {
  workspaceUnknown = false;
  localButton->setChecked(true);
  centralButton->setChecked(false);
  return true;
}

QString SandboxCentralServerPage::getHost() const { return serverEdit->text().trimmed(); }
QString SandboxCentralServerPage::getPort() const { return portEdit->text().trimmed(); }
QString SandboxCentralServerPage::getUser() const { return userEdit->text().trimmed(); }
// The text stays in the field when another choice is made, so the button decides whether it
// counts. The same holds for the stream, and so the page itself hands validate() at most one of
// the two names.
QString SandboxCentralServerPage::getWorkspaceName() const {
  return workspaceButton->isChecked() ? workspaceEdit->text().trimmed() : QString();
}
QString SandboxCentralServerPage::getStreamName() const {
  return streamButton->isChecked() ? streamEdit->text().trimmed() : QString();
}
bool SandboxCentralServerPage::isLinkedToCentralServer() const { return centralButton->isChecked(); }

QWidget* SandboxCentralServerPage::messageParent() {
  // Before the page has been put into a wizard, it stands in as the parent itself.
  QWidget* parent = wizard() ? static_cast<QWidget*>(wizard()) : static_cast<QWidget*>(this);
  // A dialog of a window not shown yet would make that window's native
  // window early, at the screen's corner, where it would then open.
  return parent->window()->isVisible() ? parent : nullptr;
}

// Server and port are joined into one address, so "build" and "1666" become "build:1666". An empty
// user or client is passed on as it is; several checks leave them out on purpose.
Op::Configuration SandboxCentralServerPage::getConfiguration(const QString& server, const QString& port,
                                                             const QString& user, const QString& charsetName,
                                                             const QString& client) {
  Op::Configuration c;
  c.setPort(server + QLatin1Char(':') + port);
  c.setUser(user);
  c.setClient(client);
  c.setCharset(charsetName);
  return c;
}

void SandboxCentralServerPage::checkerMessage(const Op::Operation&, const Op::Message& msg) {
  // Keeps the latest bad message, which a failed check then shows to the user. validatePort() and
  // checkLogin() clear it first, so that text from an earlier attempt is not shown for a new one.
  if (msg.isBad()) lastCheckerMessage = msg.formatted();
}

bool SandboxCentralServerPage::validatePage() {
  // Also stops a second Next during a running check: the checks wait with events running, and
  // complete is false until the first call is done.
  if (!isComplete()) return false;
  if (localButton->isChecked()) {
    // The local choice needs no server, so no check is made and only the charset is handed on.
    provider->updateCharset(charset);
    return true;
  }
  complete = false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QString error;
  const bool ok =
      validate(getHost(), getPort(), getUser(), charset, getWorkspaceName(), getStreamName(), error);
  QApplication::restoreOverrideCursor();
  // An empty error means that the wizard was cancelled or that the password prompt has already
  // told the user; a message box would add nothing.
  if (!ok && !error.isEmpty()) ShowWizardError(messageParent(), error);
  complete = true;
  return ok;
}

namespace {

// One check to its end, bounded; false with the error when it did not
// end (none when the wizard was cancelled, which says nothing more).
bool check(Op::ConnectionChecker& checker, Op::CheckConnectionRequest request, Op::CheckConnectionStatus& status,
           const QString& server, const QString& port, QString& error, bool& unanswered) {
  // On a timeout it sets unanswered beside the error text, so that a silent server can be told
  // from one that refused. It does not clear the flag when a check succeeds; validate(), linkTo()
  // and update() do that at their start. The status has a meaning only when true is returned.
  switch (ServerWait::Check(checker, request, status)) {
    case ServerWait::Done:
      return true;
    case ServerWait::TimedOut:
      unanswered = true;
      error = ServerWait::TimeoutText(server + QLatin1Char(':') + port);
      return false;
    case ServerWait::Cancelled:
      break;
  }
  error.clear();
  return false;
}

}  // namespace

// Fills the page for a given server and tests only that something answers there. True does not
// mean that the server is acceptable: the status is not looked at. Old workspace and stream names
// are cleared, as they belonged to whatever server was named before.
bool SandboxCentralServerPage::linkTo(const QString& server, const QString& port, const QString& user,
                                      QString& error) {
  workspaceUnknown = false;
  unanswered = false;
  // Has no effect while the local button is the chosen one, since Qt keeps one button of an
  // exclusive group checked. The next line makes the change.
  localButton->setChecked(false);
  centralButton->setChecked(true);
  serverEdit->setText(server);
  portEdit->setText(port);
  userEdit->setText(user);
  streamEdit->clear();
  workspaceEdit->clear();
  workspaceButton->setChecked(true);
  // Whether it answers at all: what it answers is the Next's to judge.
  CheckContext context = newContext(getConfiguration(server, port, QString(), charset, QString()));
  LentPrompter prompter(context.get(), messageParent(), this);
  Op::ConnectionChecker checker(context.get());
  Op::CheckConnectionStatus status;
  return check(checker, Op::CheckPortOnly, status, server, port, error, unanswered);
}

// Compares the port with both ports of each sandbox the broker lists, its own and that of its
// local server. A port that is not a plain number, a server name that is not this machine, or a
// failed listing gives false. The cheap tests come first, so that the broker is not asked about
// other machines.
bool SandboxCentralServerPage::IsListedSandbox(const QString& server, const QString& port) {
  bool numeric = false;
  const int number = port.toInt(&numeric);
  if (!numeric || !NamesThisMachine(server)) return false;
  QList<SandboxInfo> listed;
  SBError failure;
  if (!QXSandboxExecutor::sandboxes(Platform::QXSandboxPath(), listed, failure)) return false;
  for (const SandboxInfo& s : listed)
    if (s.brokerPort == number || s.qxdPort == number) return true;
  return false;
}

QString SandboxCentralServerPage::SandboxRefusalText() {
  return tr("The selected connection is a QXSandbox instance. Cannot create a sandbox from a sandbox.");
}

bool SandboxCentralServerPage::checkLogin(Op::ConnectionChecker& checker, const QString& server,
                                          const QString& port, QString& error) {
  // Lent for this one check, so that the user can be asked for a password. On an early return the
  // destructor takes it back.
  LentPrompter prompter(checker.context(), messageParent(), this);
  lastCheckerMessage.clear();
  // The checker belongs to the caller, so it may come here more than once; the unique connection
  // keeps its messages from arriving twice.
  connect(&checker, &Op::ConnectionChecker::message, this, &SandboxCentralServerPage::checkerMessage,
          Qt::UniqueConnection);
  Op::CheckConnectionStatus login;
  if (!check(checker, Op::CheckPortUserAndPassword, login, server, port, error, unanswered)) return false;
  prompter.giveBack();
  // The prompt has already reported the wrong password, so the caller gets a failure without a
  // text.
  if (login == Op::CCS_InvalidPassword) {
    error.clear();
    return false;
  }
  if (login != Op::CCS_Ok) {
    error = lastCheckerMessage;
    return false;
  }
  return true;
}

// Tests the server alone, in a fixed order: names given, an answer, a charset if the server wants
// one, not a sandbox, and a recent enough protocol. It may change charset through the dialog, so
// callers build their later configurations from the member and not from an older copy.
bool SandboxCentralServerPage::validatePort(const QString& server, const QString& port, QString& error,
                                            const QString& user) {
  if (server.isEmpty()) {
    error = tr("A server name must be provided.");
    return false;
  }
  if (port.isEmpty()) {
    error = tr("A server port must be provided.");
    return false;
  }
  const QString oldServer = tr(
      "The server you have chosen does not meet minimal QXSandbox requirements.\nQXSandbox can only be "
      "connected to Vostrell Servers of version 2010.2 or greater.");
  CheckContext context = newContext(getConfiguration(server, port, user, charset, QString()));
  LentPrompter prompter(context.get(), messageParent(), this);
  lastCheckerMessage.clear();
  Op::CheckConnectionStatus status;
  {
    // Kept in a block of its own, so that this checker is gone before another may be made for the
    // same context below.
    Op::ConnectionChecker checker(context.get());
    connect(&checker, &Op::ConnectionChecker::message, this, &SandboxCentralServerPage::checkerMessage);
    if (!check(checker, Op::CheckPortOnly, status, server, port, error, unanswered)) return false;
  }
  if (status == Op::CCS_UnicodeServerNeedsCharset) {
    // The wait cursor is taken off while the dialog is open, as the user has to work in it, and
    // put back on both ways out. Browsing gets here without such a cursor, hence the test.
    const bool cursor = QApplication::overrideCursor() != nullptr;
    if (cursor) QApplication::restoreOverrideCursor();
    {
      Shell::CharsetDialog dialog(charset, false, messageParent(), "charset", true);
      dialog.showUseForAll(false);
      // A cancelled dialog leaves the charset as it was. It is an error only if none is known at
      // all; an earlier one is tried once more.
      if (dialog.exec() == QDialog::Accepted) charset = dialog.currentCharset();
    }
    if (charset.isEmpty()) {
      if (cursor) QApplication::setOverrideCursor(Qt::WaitCursor);
      prompter.giveBack();
      error = tr("A character encoding must be selected to connect to this server.");
      return false;
    }
    // The same context is given the chosen charset and the port check is repeated, so that the
    // tests below judge the second answer and not the request for a charset.
    context->setConfiguration(getConfiguration(server, port, user, charset, QString()));
    Op::ConnectionChecker checker(context.get());
    connect(&checker, &Op::ConnectionChecker::message, this, &SandboxCentralServerPage::checkerMessage);
    if (cursor) QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!check(checker, Op::CheckPortOnly, status, server, port, error, unanswered)) return false;
  }
  // No question to the user is expected from here on. The context itself must live on, because its
  // sandbox mark and protocol level are read below.
  prompter.giveBack();
  // Before any check of the user: a sandbox says so in its answer; one
  // that refuses the user, and a sandbox's own local server, are known by
  // the broker's list of this machine.
  if ((status == Op::CCS_Ok && context->isSandbox()) || IsListedSandbox(server, port)) {
    error = SandboxRefusalText();
    return false;
  }
  if (status == Op::CCS_ServerTooOld) {
    error = oldServer;
    return false;
  }
  if (status == Op::CCS_Ok) {
    // Level 30 passes and 29 is refused, with the same text as a server that the checker itself
    // calls too old.
    if (context->serverProtocol().serverVersion() >= kLowestProtocol) return true;
    error = oldServer;
    return false;
  }
  error = tr("Cannot connect to the server: %1:%2\n%3").arg(server, port, lastCheckerMessage);
  return false;
}

bool SandboxCentralServerPage::validateUser(const QString& server, const QString& port, const QString& user,
                                            QString& error) {
  // The server comes first, so with both a bad server and no user name the message is about the
  // server.
  if (!validatePort(server, port, error, user)) return false;
  if (user.isEmpty()) {
    error = tr("A user name must be provided.");
    return false;
  }
  // A new context, since the one in validatePort() has ended, and made after that call because the
  // charset may have changed in it.
  CheckContext context = newContext(getConfiguration(server, port, user, charset, QString()));
  Op::ConnectionChecker checker(context.get());
  Op::CheckConnectionStatus status;
  if (!check(checker, Op::CheckPortAndUser, status, server, port, error, unanswered)) return false;
  if (status != Op::CCS_Ok) {
    error = tr("User '%1' not found.").arg(user);
    return false;
  }
  return true;
}

namespace {

// Fetches the object through the store and sleeps between events until it
// is valid, the budget is spent or the wizard is cancelled.
bool awaitObject(Obj::Object* object, Obj::Stash* stash, const QElapsedTimer& timer) {
  // The elapsed time counts from the caller's timer, so successive calls share one budget: with
  // 15000 ms in all, a list that took 9000 leaves 6000 for the object after it. Once the budget is
  // spent it does not wait, but an object that is already valid still counts as found.
  if (!object) return false;
  object->validate(stash, 0, true);
  const int left = static_cast<int>(listBudgetMs - timer.elapsed());
  if (left <= 0) return object->isValid();
  // Events run during the wait and the object may be deleted in them. The guarded pointer then
  // turns null, which ends the wait and gives false.
  QPointer<Obj::Object> guarded(object);
  ServerWait::Until(stash->context(), [&] { return !guarded || guarded->isValid(); }, left);
  return guarded && guarded->isValid();
}

}  // namespace

// Does the full check of a link and, on success, stores what it found and tells the provider. The
// results are written near the end, so a failure leaves the last good paths and the last good
// workspace in place.
bool SandboxCentralServerPage::validate(const QString& server, const QString& port, const QString& user,
                                        const QString& charsetName, const QString& workspace,
                                        const QString& stream, QString& error) {
  charset = charsetName;
  workspaceUnknown = false;
  unanswered = false;
  QString streamName = stream;
  // A return to the page with nothing changed skips the server. The provider is told again all the
  // same, so that it has this page's paths whatever was set in between.
  if (validated && server == validatedServer && port == validatedPort && user == validatedUser &&
      workspace == validatedWorkspace && stream == validatedStream) {
    provider->updateReplication(replicationPaths, stream.isEmpty() ? ReplicationViewModes::vm_NewReplication
                                                                   : ReplicationViewModes::vm_Stream);
    return true;
  }
  if (!validateUser(server, port, user, error)) return false;

  // This context names the workspace, because the CheckAll request below looks for that client.
  // The configuration of the shared workspace is made without one.
  CheckContext context = newContext(getConfiguration(server, port, user, charset, workspace));
  Op::ConnectionChecker checker(context.get());
  if (!checkLogin(checker, server, port, error)) return false;

  const Op::Configuration configuration = getConfiguration(server, port, user, charset, QString());
  std::shared_ptr<Shell::Workspace> ws;
  // A workspace that is already open for the same connection is used again, which saves the
  // opening and keeps the lists it holds.
  if (centralWorkspace && centralWorkspace->stash() &&
      centralWorkspace->stash()->configuration().isEqual(configuration, true)) {
    ws = centralWorkspace;
  } else {
    const Shell::WorkspaceScopeName scope(configuration);
    ws = std::make_shared<Shell::Workspace>(scope, nullptr);
    // No web engine in this program.
    ws->setFeatureEnabled(kAppletsFeature, false);
    {
      // The workspace checks its connection itself.
      Shell::Workspace* opening = ws.get();
      // Limits the time that init() may take. The context is asked for when it is needed, through
      // the workspace, and not fetched beforehand.
      ServerWait::Bound bound([opening] { return opening->context(); });
      ws->init(configuration, false);
      // Here ws is surely a new workspace, so it is wound down directly. Its last share goes when
      // the function returns.
      if (bound.expired() || ServerWait::IsCancelled()) {
        cancelAndWait(ws.get());
        unanswered = bound.expired();
        error = ServerWait::IsCancelled() ? QString() : ServerWait::TimeoutText(server + QLatin1Char(':') + port);
        return false;
      }
    }
    // Asked once more of the opened workspace, whose logged-in connection may tell what the
    // earlier check, made before any login, did not.
    if (ws->context() && ws->context()->isSandbox()) {
      cancelAndWait(ws.get());
      error = SandboxRefusalText();
      return false;
    }
  }
  // A failure below leaves a workspace that is not the page's to the share.
  const auto dropNew = [&] {
    if (ws != centralWorkspace) cancelAndWait(ws.get());
  };

  {
    bool failed = false;
    ws->stash()->setSpecListFetchMode(0);
    // The branches go from what needs no server to what does. With None chosen both names are
    // empty and no branch applies: the check goes on with no paths and ends in an empty
    // replication list.
    if (!workspace.isEmpty() && !streamName.isEmpty()) {
      error = tr("Workspace and stream cannot be specified at the same time. Please provide either workspace "
                 "or stream.");
      failed = true;
    } else if (workspaceButton->isChecked() && workspace.isEmpty()) {
      error = tr("A workspace name must be provided.");
      failed = true;
    } else if (streamButton->isChecked() && streamName.isEmpty()) {
      error = tr("A stream name must be provided.");
      failed = true;
    } else if (!workspace.isEmpty()) {
      Op::CheckConnectionStatus found;
      if (!check(checker, Op::CheckAll, found, server, port, error, unanswered)) {
        failed = true;
      } else if (found == Op::CCS_NoSuchClient) {
        error = tr("Workspace '%1' not found.").arg(workspace);
        failed = true;
      }
    }
    if (failed) {
      dropNew();
      return false;
    }
  }

  Obj::Stash* stash = ws->stash();
  // One clock for all the lookups that follow, started after the workspace is open so that the
  // opening does not use up their time.
  QElapsedTimer timer;
  timer.start();
  const QString timeout = tr("The attempt to obtain information from the central server timed out.");
  // Returns false so that callers can end with "return outOfTime()". It also serves a cancelled
  // wizard, which leaves the error empty and does not count as an unanswered server.
  const auto outOfTime = [&] {
    unanswered = !ServerWait::IsCancelled();
    error = ServerWait::IsCancelled() ? QString() : timeout;
    dropNew();
    return false;
  };
  QStringList paths;
  // What this check finds alone: a stream named before Go Back is no
  // part of a workspace chosen since.
  QString decorated;
  const auto decorate = [&](const Ptr<Obj::Stream>& s) {
    if (s) decorated = tr("%1 (%2)").arg(s->nickname(), s->name());
  };
  if (!workspace.isEmpty()) {
    // The list is held here for as long as the plain pointer taken from it below is in use.
    const Ptr<Obj::FormList> list = stash->formListForType(Obj::CLIENT);
    auto* clients = qobject_cast<Obj::ClientFormList*>(list.get());
    if (!clients || !awaitObject(clients, stash, timer)) return outOfTime();
    const Ptr<Obj::Client> client = clients->clientForID(workspace);
    if (!awaitObject(client.get(), stash, timer)) return outOfTime();
    // A client without a stream replicates its view, one path for each line. For a client with a
    // stream, the stream takes the place of the view.
    if (client->streamName().isEmpty()) {
      paths = client->view().split(QLatin1Char('\n'));
    } else {
      streamName = client->streamName();
      const Ptr<Obj::FormList> streamList = stash->formListForType(Obj::STREAM);
      Ptr<Obj::Stream> s;
      if (auto* streams = qobject_cast<Obj::StreamFormList*>(streamList.get())) s = streams->streamForID(streamName);
      // The result is not tested, because the paths need nothing but the stream's name, which the
      // client has given. The stream itself serves the decorated name; only a cancelled wizard
      // ends the check here.
      awaitObject(s.get(), stash, timer);
      if (ServerWait::IsCancelled()) return outOfTime();
      paths = QStringList(streamName + QStringLiteral("/..."));
      // From here on the page shows the stream in place of the workspace, so getStreamName() gives
      // it and getWorkspaceName() is empty. update() reads this button to learn that the client
      // had a stream.
      streamButton->setChecked(true);
      streamEdit->setText(streamName);
      decorate(s);
    }
  } else if (!streamName.isEmpty()) {
    const Ptr<Obj::FormList> streamList = stash->formListForType(Obj::STREAM);
    auto* streams = qobject_cast<Obj::StreamFormList*>(streamList.get());
    if (!streams || !awaitObject(streams, stash, timer)) return outOfTime();
    // Tested against the finished list, so a missing name is reported as such and not as a
    // timeout.
    if (!streams->inListCache(streamName)) {
      error = tr("Stream '%1' does not exist.").arg(streamName);
      dropNew();
      return false;
    }
    // A stream stands for everything below it: "//depot/main" becomes "//depot/main/...".
    paths = QStringList(streamName + QStringLiteral("/..."));
    const Ptr<Obj::Stream> s = streams->streamForID(streamName);
    awaitObject(s.get(), stash, timer);
    if (ServerWait::IsCancelled()) return outOfTime();
    decorate(s);
  }

  for (QString& p : paths) p = unescapedPath(p);
  replicationPaths = paths;
  decoratedStreamName = decorated;
  provider->updateReplication(replicationPaths, streamName.isEmpty() ? ReplicationViewModes::vm_NewReplication
                                                                     : ReplicationViewModes::vm_Stream);
  validated = true;
  validatedServer = server;
  validatedPort = port;
  validatedUser = user;
  validatedWorkspace = workspace;
  // This is the stream that was used, which for a client with a stream is the client's own and not
  // the argument.
  validatedStream = streamName;
  // The old workspace is brought to rest before its share is replaced. When the open one was used
  // again there is nothing to exchange.
  if (ws != centralWorkspace) {
    cancelAndWait(centralWorkspace.get());
    centralWorkspace = ws;
  }
  provider->updateCharset(charset);
  return true;
}

// Points the page at an existing sandbox's link. The server is checked for mirroredClient, but the
// field then shows ownWorkspace. If the page already stands at that link, the check is left out.
bool SandboxCentralServerPage::update(const QString& server, const QString& port, const QString& user,
                                      const QString& mirroredClient, const QString& ownWorkspace, QString& error) {
  const bool shown = centralWorkspace && getHost() == server && getPort() == port && getUser() == user &&
                     validatedWorkspace == mirroredClient && getStreamName().isEmpty();
  unanswered = false;
  if (!shown) {
    // Must come before validate(), which reads the buttons to decide which missing name is an
    // error.
    workspaceButton->setChecked(true);
    if (!validate(server, port, user, charset, mirroredClient, QString(), error)) return false;
    localButton->setChecked(false);
    centralButton->setChecked(true);
    serverEdit->setText(server);
    portEdit->setText(port);
    userEdit->setText(user);
  }
  // validate() switches to the stream button when the client has a stream; the stream it filled in
  // is then kept and no workspace name is shown.
  if (!streamButton->isChecked()) {
    workspaceEdit->setText(ownWorkspace);
    workspaceButton->setEnabled(true);
    workspaceBrowse->setEnabled(true);
    streamEdit->clear();
    streamButton->setEnabled(false);
  }
  // Set when the link is to a workspace but the caller could not name it, so that an empty field
  // can be told from one the user left blank.
  workspaceUnknown = ownWorkspace.isEmpty() && !streamButton->isChecked();
  return true;
}

void SandboxCentralServerPage::doBrowseUsers() {
  QString error;
  if (!validatePort(getHost(), getPort(), error, getUser())) {
    ShowWizardError(messageParent(), error);
    return;
  }
  Op::Context context;
  // Declared after the context it uses, so that it is destroyed first.
  Obj::Stash stash(QString(), &context);
  stash.setParent(this);
  stash.setCheckConnectionAfterConfigChange(false);
  stash.setSpecListFetchMode(0);
  // Carries no user: the point of browsing is to find one, and the name in the field may be wrong.
  stash.setConfiguration(getConfiguration(getHost(), getPort(), QString(), charset, QString()));
  {
    Op::ConnectionChecker checker(&context);
    Op::CheckConnectionStatus status;
    if (!check(checker, Op::CheckPortOnly, status, getHost(), getPort(), error, unanswered)) {
      if (!error.isEmpty()) ShowWizardError(messageParent(), error);
      stash.setParent(nullptr);
      context.shutdown(kContextShutdownMs);
      return;
    }
  }
  const QString picked = UIBrowseUsersDialog::getUser(&stash, this);
  if (!picked.isEmpty()) userEdit->setText(picked);
  // Tasks of the stash may still be running when the dialog closes. They are stopped before the
  // context below is shut down.
  cancelAndWait(&stash);
  stash.setParent(nullptr);
  context.shutdown(kContextShutdownMs);
}

void SandboxCentralServerPage::doBrowseWorkspaces() {
  doBrowse(ShowPage(ShowPage::WorkspacesPage), SLOT(handleSelectedClient(Obj::Form**, int)));
}

void SandboxCentralServerPage::doBrowseStreams() {
  doBrowse(ShowPage(ShowPage::StreamsPage), SLOT(handleSelectedStream(Obj::Form**, int)));
}

// Checks the user and the login first, so that the picker opens on a connection known to work. The
// slot comes as a SLOT() string so that both browse buttons can share this function.
void SandboxCentralServerPage::doBrowse(ShowPage page, const char* selectedFunc) {
  QString error;
  if (!validateUser(getHost(), getPort(), getUser(), error)) {
    if (!error.isEmpty()) ShowWizardError(messageParent(), error);
    return;
  }
  const Op::Configuration configuration = getConfiguration(getHost(), getPort(), getUser(), charset, QString());
  {
    CheckContext context = newContext(configuration);
    Op::ConnectionChecker checker(context.get());
    if (!checkLogin(checker, getHost(), getPort(), error)) {
      if (!error.isEmpty()) ShowWizardError(messageParent(), error);
      return;
    }
  }
  // The old picker lists from the old workspace.
  dropPicker();
  cancelAndWait(browseWorkspace.get());
  const Shell::WorkspaceScopeName scope(configuration);
  // A new workspace for each browsing, apart from the one validate() keeps, so that dropping it
  // cannot disturb the checked link. When opening fails it stays here until the next browsing or
  // the destructor.
  browseWorkspace = std::make_shared<Shell::Workspace>(scope, nullptr);
  browseWorkspace->setFeatureEnabled(kAppletsFeature, false);
  Op::CheckConnectionStatus status;
  {
    Shell::Workspace* opening = browseWorkspace.get();
    ServerWait::Bound bound([opening] { return opening->context(); });
    status = browseWorkspace->init(configuration, false);
    if (bound.expired() || ServerWait::IsCancelled()) {
      if (!ServerWait::IsCancelled())
        ShowWizardError(messageParent(), ServerWait::TimeoutText(getHost() + QLatin1Char(':') + getPort()));
      return;
    }
  }
  // Ends without a message, in line with checkLogin(), which treats a wrong password the same way.
  if (status == Op::CCS_InvalidPassword) return;
  if (status != Op::CCS_Ok) {
    ShowWizardError(messageParent(), tr("Unexpected error."));
    return;
  }
  browseWorkspace->stash()->setSpecListFetchMode(0);
  // Asked before the picker lists: its rows are judged as they come.
  QStringList brokersClients;
  if (page == ShowPage::WorkspacesPage)
    brokersClients =
        QXSandboxExecutor::centralClientsAt(Platform::QXSandboxPath(), getHost() + QLatin1Char(':') + getPort());
  dropPicker();
  // Shows the current user's own entries that fit this host at first; the filter is handed in when
  // the picker is made.
  specPicker = UISpecPicker::CreateFormPicker(page, browseWorkspace.get(),
                                              Obj::FormListFilter::CurrentUserAndValidHostQuery(), true, this,
                                              UISpecPicker::DefaultPicker);
  if (!specPicker) return;
  if (page == ShowPage::WorkspacesPage)
    leaveCentralClientsOut(specPicker->listWidget()->model(), brokersClients);
  placePicker();
  // The string form matches signal and slot by their spelled signatures while the program runs.
  // Renaming a slot or changing its parameters still compiles, but the connection then fails and a
  // choice no longer fills the field.
  connect(specPicker, SIGNAL(itemsSelected(Obj::Form**, int)), this, selectedFunc);
  // The user may close the window at any time. This clears the pointer, so that dropPicker() does
  // not reach for a picker that is gone.
  connect(specPicker, &QObject::destroyed, this, &SandboxCentralServerPage::onPickerDone);
}

namespace {

// The client the broker keeps on the central server for each mirror of a
// sandbox is written in the user's name, for no host and with the
// sandbox's root, but it is the broker's, not a workspace to replicate.
// Known by its name, as the sandbox recorded it: a description is the
// user's to edit.
class CentralClientsLeftOut : public Obj::FormListPostFilter {
 public:
  explicit CentralClientsLeftOut(const QStringList& names) : names(names) {}
  // True keeps a row. Names are compared exactly, with regard to case, and an empty form is left
  // out.
  bool matchForm(const Ptr<Obj::Form>& form) const override { return form && !names.contains(form->name()); }

 private:
  const QStringList names;
};

}  // namespace

void SandboxCentralServerPage::leaveCentralClientsOut(Obj::SpecListModel* model, const QStringList& names) {
  const Ptr<Obj::FormList> list = model ? model->list() : Ptr<Obj::FormList>();
  // With no names there is nothing to hide, so the list is left without a filter.
  if (!list || names.isEmpty()) return;
  // This picker's list alone: the desktop's other lists keep them.
  list->manager()->addPostFilter(Ptr<Obj::FormListPostFilter>(new CentralClientsLeftOut(names)));
  // Rows handed out before are handed out again through it.
  if (list->count() > 0) model->handleListUpdated();
}

// Needs a picker, as it uses specPicker untested; doBrowse() calls it right after making one.
void SandboxCentralServerPage::placePicker() {
  QWidget* window = specPicker->window();
  QWidget* over = this->window();
  const QScreen* screen = over->screen() ? over->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // Over the wizard, not at the screen's corner, and wide enough for the
  // list's columns (its dates among them), within the screen.
  const QRect area = screen->availableGeometry().adjusted(kPickerMargin, kPickerMargin * 2, -kPickerMargin,
                                                          -kPickerMargin);
  // Takes the largest of the window's own wish, the wizard's size and the share of the screen,
  // then cuts it to the area, so the last limit wins. An available screen of 1920 by 1080 leaves
  // an area of 1888 by 1032, and the share of it is 1132 by 619.
  const QSize wanted = window->sizeHint()
                           .expandedTo(over->size())
                           .expandedTo(QSize(area.width() * kPickerShare / 100, area.height() * kPickerShare / 100))
                           .boundedTo(area.size());
  window->resize(wanted);
  QRect at(QPoint(), wanted);
  at.moveCenter(over->isVisible() ? over->frameGeometry().center() : area.center());
  // Centring over a wizard near the edge may push the picker off the screen, so it is moved back
  // into the area before its corner is used.
  window->move(WithinArea(at, area).topLeft());
  // A column narrower than what it shows (a date) widens as rows come.
  Shell::SpecListView* view = specPicker->listWidget() ? specPicker->listWidget()->listView() : nullptr;
  if (!view || !view->model()) return;
  const auto widen = [view, window, area] {
    // Columns grow but do not shrink here, so one the user has made wider keeps its width. The
    // size is asked through the base class, where that function is public; QTreeView declares its
    // own version protected.
    for (int c = 0; c < view->header()->count(); ++c)
      if (!view->header()->isSectionHidden(c) &&
          view->header()->sectionSize(c) < static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c))
        view->resizeColumnToContents(c);
    // The window grows by what the columns lack, still on the screen.
    const int lacking = view->header()->length() - view->viewport()->width();
    // With columns of 900 in a viewport of 820, the window gains 80, up to the width of the area.
    // If the columns fit, it stays as it is.
    if (lacking <= 0) return;
    QRect at = window->geometry();
    at.setWidth(qMin(at.width() + lacking, area.width()));
    window->setGeometry(WithinArea(at, area));
  };
  // The view is the context of these connections, so they end with it and the captured pointer is
  // not used afterwards.
  connect(view->model(), &QAbstractItemModel::rowsInserted, view, widen);
  connect(view->model(), &QAbstractItemModel::modelReset, view, widen);
  connect(view->model(), &QAbstractItemModel::dataChanged, view, widen);
  // Rows that are already there send no signal, so they are measured once now.
  widen();
}

void SandboxCentralServerPage::handleSelectedClient(Obj::Form** formList, int size) {
  // Only the first selected form counts, and an empty selection leaves the fields untouched.
  if (size == 0 || !formList || !formList[0]) return;
  auto* client = qobject_cast<Obj::Client*>(formList[0]);
  if (!client) return;
  workspaceEdit->setText(client->name());
  // Filled in for the user to see. getStreamName() ignores it while the workspace button is
  // chosen, so the two names do not clash in validate().
  streamEdit->setText(client->streamName());
}

void SandboxCentralServerPage::handleSelectedStream(Obj::Form** formList, int size) {
  if (size == 0 || !formList || !formList[0]) return;
  auto* stream = qobject_cast<Obj::Stream*>(formList[0]);
  if (!stream) return;
  streamEdit->setText(stream->name());
}

void SandboxCentralServerPage::onPickerDone() { specPicker = nullptr; }

// The browse workspace is still alive at this point, which the picker's window needs while it
// closes.
void SandboxCentralServerPage::onParentDestroyed() { dropPicker(); }
