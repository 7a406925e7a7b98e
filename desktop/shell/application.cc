/*
 * Runs the services that live as long as the application: logging, the network proxy, the
 * workspace registry's upkeep, application-wide events and the global commands. init() sets up
 * logging and the proxy at once and leaves the rest to delayedInit(), which starts the timer
 * behind checkWorkspaces(). Workspaces are held by the shared WorkspaceManager, which
 * findWorkspace() fills and checkWorkspaces() thins out. eventFilter() records the last focused
 * widget and the last closed workspace, which currentItemView() and saveOpenWorkspacesList() read
 * later.
 */
#include "desktop/shell/application.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>

#include "desktop/core/util/debuglog.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/message.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appletpermissions.h"
#include "desktop/shell/logutil.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspacemanager.h"

namespace Gui {
const char* const LOG_FILE_SIZE = "ApplicationSettings.xml:Log/LogFileSize";
const char* const LOG_FILE_NAME = "ApplicationSettings.xml:Log/LogFileName";
const char* const LOG_TO_FILE = "ApplicationSettings.xml:Log/LogToFile";
const char* const DEFAULT_APP_CHARSET = "ApplicationSettings.xml:Connection/DefaultCharset";
const char* const SHOW_TOOLTIPS = "ApplicationSettings.xml:ShowTooltips";
}  // namespace Gui

namespace Shell {

const char* const OPEN_WORKSPACES = "ApplicationSettings.xml:Connection/OpenWorkspaces";

Application* Application::dApp = nullptr;

namespace {

DebugLog::Category* const sCategory = DebugLog::GetCategory("Shell.Application");

// Idle workspaces are checked this often and removed after this long.
constexpr int kCheckPeriodMs = 300000;
// 18000000 ms is 5 hours and the check period of 300000 ms is 5 minutes, so an idle workspace is
// normally removed between 5 hours and about 5 hours 5 minutes after its clock started.
constexpr qint64 kIdleLimitMs = 18000000;
constexpr int kDefaultLogKilobytes = 500;

// Per thread: Qt may report from any thread, and only a re-entry on the
// same thread is a loop.
thread_local bool tInHandler = false;

// Level 0 is tested first, so nothing is written when the category does not pass it.
void Log(const QString& text) {
  if (sCategory->passes(0)) DebugLog::Write(0, "Shell.Application", text);
}

}  // namespace

Application::Application(const QString& settingsFolder, const LogFormatter& formatter)
    : QObject(nullptr), Responder(this), mConfigDir(settingsFolder), mConsole(formatter) {
  // The list holds a pointer to a member of this object, so the destructor takes it out again
  // before the member is destroyed.
  mLogHandlers.append(&mConsole);
}

Application::~Application() {
  removeLogHandler(&mConsole);
  // The old handler is put back only if init() replaced it; without the flag, an object that never
  // ran init() would install a null handler and so reset Qt to its default one.
  if (mHandlerInstalled) qInstallMessageHandler(mPreviousHandler);
  Prefs::RemoveListener(this);
}

QString Application::getDefaultLogFileName() const { return mConfigDir.absoluteFilePath(QStringLiteral("log.txt")); }

// Null when the last focused widget is no item view. eventFilter() leaves menus out of mLastFocus,
// so a command picked from a menu still finds the view used before the menu opened.
QAbstractItemView* Application::currentItemView() const { return qobject_cast<QAbstractItemView*>(mLastFocus.data()); }

QString Application::realApplicationDirPath() { return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()); }

void Application::setAppIcon(QWidget* widget) {
  // Elsewhere the platform gives the windows their icon.
  if (widget && !mAppIcon.isNull()) widget->setWindowIcon(QIcon(mAppIcon));
}

void Application::showLoginStatus(Obj::Stash*, const QString& text) { mLoginStatus = text; }

bool Application::runCommand(const QString&, QString*, QObject*) { return false; }

// Created on the first request and then reused, so settings made on it last between print jobs.
// This object owns it; callers must not delete it.
QPrinter* Application::printer() {
  if (!mPrinter) mPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return mPrinter.get();
}

QString Application::getQXMergePath() const { return ResourcePathFinder::qxMergePath(); }

void Application::useLog(bool allTypes) {
  mConsole.setAllTypes(allTypes);
  mConsole.open();
}

void Application::handleLog(const Op::LogDesc& record) {
  // The loop runs over a copy, so a handler that adds or removes handlers while writing does not
  // upset the iteration.
  const QList<LogHandler*> handlers = mLogHandlers;
  for (LogHandler* h : handlers) h->write(record);
}

// Calls are counted, and Qt's switch changes only on the way from 0 to 1 and back. With two
// preventers active, removing one leaves the count at 1 and the application still stays open
// without windows. Each add needs exactly one matching remove.
void Application::addQuitOnLastWindowClosedPreventer() {
  if (++mQuitPreventers == 1) QApplication::setQuitOnLastWindowClosed(false);
}

void Application::removeQuitOnLastWindowClosedPreventer() {
  if (--mQuitPreventers == 0) QApplication::setQuitOnLastWindowClosed(true);
}

// The previous message handler is kept for the destructor. The proxy is applied once directly,
// because the listener added last reports only later changes of the switch.
void Application::init() {
  mPreviousHandler = qInstallMessageHandler(AppMessageOutput);
  mHandlerInstalled = true;
  configureLogFile();
  mDelayedInitStarting = true;
  // A zero timer fires once the event loop runs, after the start-up code that follows init().
  QTimer::singleShot(0, this, &Application::delayedInit);
  Platform::RegisterEventHandlers(this);
  setAppletProxy();
  // The slot is named by string, so setAppletProxy() must stay a declared slot without parameters;
  // a mismatch would not show when compiling.
  Prefs::AddListener(Prefs::FQ(PROXY_ENABLED), this, SLOT(setAppletProxy()));
}

void Application::delayedInit() {
  // The exit waits until here because QCoreApplication::exit() has no effect before the event loop
  // runs. Returning at once also leaves out the version lines and the timer.
  if (mQuitNow) {
    QCoreApplication::exit(mQuitCode);
    return;
  }
  logVersion();
  // In this mode no timer is started, so idle workspaces are not removed.
  if (Platform::RunningInQXAdmin()) return;
  auto* timer = new QTimer(this);
  timer->setObjectName(QStringLiteral("checkWorkspaces"));
  connect(timer, &QTimer::timeout, this, &Application::checkWorkspaces);
  timer->start(kCheckPeriodMs);
}

void Application::logVersion() {
  Log(Platform::ApplicationNameAndVersion());
  for (const QString& line : Platform::ComputerInformation()) Log(line);
  for (const QString& line : Platform::ApplicationInformation()) Log(line);
}

void Application::configureLogFile() {
  // The setting is in kilobytes: the default 500 gives 512000 bytes. Widening to qint64 before
  // multiplying matters for large values, as 3000000 kilobytes make 3072000000 bytes, more than an
  // int holds.
  const qint64 bytes = qint64(Prefs::Value<int>(Prefs::FQ(Gui::LOG_FILE_SIZE), kDefaultLogKilobytes)) * 1024;
  // An empty stored name is passed on as it is; joined to the folder, it would give the path of
  // the folder itself.
  QString name = Prefs::Value<QString>(Prefs::FQ(Gui::LOG_FILE_NAME), getDefaultLogFileName());
  // A relative name belongs in the settings folder, not the working folder.
  if (!name.isEmpty() && QDir::isRelativePath(name)) name = mConfigDir.absoluteFilePath(name);
  const bool toFile = Prefs::Value<bool>(Prefs::FQ(Gui::LOG_TO_FILE), false);
  LogUtil::Configure(toFile, QString(), name, bytes);
}

// A clock that was never started gives -1, which is below the idle limit, so checkWorkspaces()
// keeps such a workspace.
qint64 Application::idleMilliseconds(const Op::Context* context) const {
  const QElapsedTimer& clock = context->idleClock();
  return clock.isValid() ? clock.elapsed() : -1;
}

WorkspaceScopeName Application::scopeNameFor(const Op::Configuration& configuration) const {
  return WorkspaceScopeName(configuration);
}

// A workspace is removed only if it has no windows, has a context that is not busy, and has been
// idle for the full limit. One without a context is kept, since its idle time cannot be told.
void Application::checkWorkspaces() {
  WorkspaceManager* registry = WorkspaceManager::Instance();
  for (Workspace* ws : registry->workspaces()) {
    if (ws->windowManager()->hasWindows()) continue;
    Op::Context* context = ws->context();
    if (!context || context->isBusy()) continue;
    const qint64 idle = idleMilliseconds(context);
    if (idle < kIdleLimitMs) continue;
    // The id must equal the one findWorkspace() registered, or removal finds nothing. The stash's
    // configuration is preferred, with the context's as the substitute when there is no stash.
    const WorkspaceId id(ws->stash() ? ws->stash()->configuration() : context->configuration());
    if (registry->removeWorkspace(id)) {
      qDebug("Workspace Deleted: '%s'", ws->caption().toLocal8Bit().constData());
      // Deletion waits for the event loop, so events and calls already under way can still finish
      // with the object.
      ws->deleteLater();
    }
  }
}

// Returns the registered workspace for the configuration, creating it if needed, or null when the
// configuration gives no usable scope. The offline flag counts only when init() is run here; a
// workspace that is already valid ignores it.
Workspace* Application::findWorkspace(const Op::Configuration& configuration, bool offline) {
  const WorkspaceScopeName scope = scopeNameFor(configuration);
  if (!scope) return nullptr;
  const WorkspaceId id(configuration);
  WorkspaceManager* registry = WorkspaceManager::Instance();
  Workspace* ws = registry->findWorkspace(id);
  if (!ws) {
    ws = createWorkspace(scope);
    // Registered before init() runs, so a lookup of the same id during initialisation would find
    // this workspace instead of creating a second.
    registry->insertWorkspace(id, ws);
  }
  if (!ws->isValid()) ws->init(configuration, offline);
  // Set on every call, also for a workspace found in the registry, so the flag follows the latest
  // request.
  ws->setConnectionScope(scope.isNewConnection());
  return ws;
}

// The widget must itself be one of the visible windows; a child widget inside a window is not
// traced up to it.
Workspace* Application::findWorkspaceFromVisibleWindow(QWidget* widget) const {
  if (!widget) return nullptr;
  for (Workspace* ws : WorkspaceManager::Instance()->workspaces())
    if (ws->windowManager()->getVisibleWindows().contains(widget)) return ws;
  return nullptr;
}

// The active window is looked up in all workspaces first, and its parent only if that fails. This
// covers a dialog that no workspace lists but whose parent is a workspace's window. The search
// goes up one level only.
Workspace* Application::getActiveWorkspace() const {
  QWidget* window = QApplication::activeWindow();
  if (!window) return nullptr;
  for (Workspace* ws : WorkspaceManager::Instance()->workspaces())
    if (ws->windowManager()->hasWindow(window)) return ws;
  QWidget* parent = window->parentWidget();
  if (!parent) return nullptr;
  for (Workspace* ws : WorkspaceManager::Instance()->workspaces())
    if (ws->windowManager()->hasWindow(parent)) return ws;
  return nullptr;
}

void Application::saveOpenWorkspacesList() {
  QStringList open;
  for (Workspace* ws : WorkspaceManager::Instance()->workspaces())
    if (ws->windowManager()->mainWorkspaceWindow()) open << ws->configuration().serializedString();
  // With no main window left, the workspace noted at the last Close event is stored, so closing
  // the last window before quitting does not lose it.
  if (open.isEmpty()) open << mLastClosedWorkspace;
  Prefs::SetValue<QStringList>(Prefs::FQ(OPEN_WORKSPACES), open);
}

// Watches events without consuming them: the cases return false so the event goes on to its
// receiver, except a tooltip that the settings turn off.
bool Application::eventFilter(QObject* object, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      if (auto* box = qobject_cast<QDialogButtonBox*>(object)) {
        // In a dialog, an auto-default button takes over the Enter key when it gets the focus.
        // Leaving the property only on the default button keeps Enter tied to the dialog's chosen
        // action.
        for (QAbstractButton* b : box->buttons())
          if (auto* push = qobject_cast<QPushButton*>(b)) push->setAutoDefault(push->isDefault());
      }
      return false;
    case QEvent::FocusIn:
      if (auto* w = qobject_cast<QWidget*>(object)) {
        if (!qobject_cast<QMenuBar*>(w) && !qobject_cast<QMenu*>(w)) mLastFocus = w;
      }
      return false;
    case QEvent::Close:
      // A filter sees the event before the window does, while the workspace still knows its main
      // window and its configuration can be read.
      for (Workspace* ws : WorkspaceManager::Instance()->workspaces()) {
        QWidget* main = ws->windowManager()->mainWorkspaceWindow();
        if (main && main == object) mLastClosedWorkspace = ws->configuration().serializedString();
      }
      return false;
    case QEvent::ToolTip:
      // Read at each tooltip, so a changed setting works without a restart. True stops the event.
      return !Prefs::Value<bool>(Prefs::FQ(Gui::SHOW_TOOLTIPS), true);
    default:
      return QObject::eventFilter(object, event);
  }
}

// Replaces Qt's own output: critical and fatal messages go to the log, both prefixed "Fatal: ",
// and other types are dropped. A message raised while one is being logged on the same thread is
// dropped too, which ends the loop; if it is fatal, the application is also asked to quit.
void Application::AppMessageOutput(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (tInHandler) {
    if (type == QtFatalMsg && QCoreApplication::instance()) QCoreApplication::quit();
    return;
  }
  tInHandler = true;
  if (type == QtCriticalMsg || type == QtFatalMsg) Log(QStringLiteral("Fatal: ") + message);
  tInHandler = false;
}

QString Application::GlobalCharset() {
  const QString charset = Prefs::Value<QString>(Prefs::FQ(Gui::DEFAULT_APP_CHARSET),
                                                Op::Configuration::DefaultConfiguration().charset());
  // The word "none" stands for no charset and becomes a null string, whether it was stored or came
  // from the default configuration. The comparison is case-sensitive.
  return charset == QLatin1String("none") ? QString() : charset;
}

// Runs from init() and again when the proxy switch changes. It reads the settings afresh, so
// server and port must be stored before the switch.
void Application::setAppletProxy() {
  AppletPermissions permissions;
  permissions.restore();
  if (!permissions.proxyEnabled()) {
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    return;
  }
  bool ok = false;
  const uint port = permissions.proxyPort().toUInt(&ok, 10);
  // Text such as "", "-1" or "80a" fails the conversion, while "70000" converts but exceeds 65535.
  // In both cases the proxy in force stays as it was. The limit also makes the later cast to
  // quint16 lossless.
  if (!ok || port > 65535) {
    Log(QStringLiteral("Proxy port is not a port number: '%1'").arg(permissions.proxyPort()));
    return;
  }
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QNetworkProxy::setApplicationProxy(
      QNetworkProxy(QNetworkProxy::HttpCachingProxy, permissions.proxyServer(), static_cast<quint16>(port)));
}

// Builds the global actions from a table. A row marked onApplication targets this object; the
// others target whichever widget has the focus, so one Copy action can serve different views.
// Texts, keys and icons differ on the Mac.
void Application::loadGlobalActions() {
  const CmdTargetDesc app(this, CmdTargetDesc::HolderIsTheTarget);
  const CmdTargetDesc focus(QCoreApplication::instance(), CmdTargetDesc::FocusWidget);
  const bool mac = Platform::ID() == Platform::MacID;
  const struct {
    const StringID& command;
    bool onApplication;
    QString text;
    QKeySequence key;
    CmdAction::CmdActionScope scope;
    const char* icon;
    bool macOnly;
  } actions[] = {
      {CMD_CLOSE, true, mac ? tr("Close Window") : tr("&Close"),
       mac ? QKeySequence(tr("CTRL+W")) : QKeySequence(Qt::ALT | Qt::Key_F4), CmdAction::ScopeCurrentApplication,
       nullptr, false},
      {CMD_MINIMIZE, true, tr("&Minimize"), QKeySequence(tr("CTRL+M")), CmdAction::ScopeCurrentApplication, nullptr,
       false},
      {CMD_MAXIMIZE, true, mac ? tr("Zoom") : tr("Maximize"), QKeySequence(), CmdAction::ScopeCurrentApplication,
       nullptr, false},
      {CMD_BRING_TO_FRONT, true, tr("Bring All to Front"), QKeySequence(), CmdAction::ScopeGeneral, nullptr, false},
      {CMD_FIND, false, tr("&Find..."), QKeySequence(Qt::CTRL | Qt::Key_F), CmdAction::ScopeCurrentApplication,
       mac ? nullptr : ":/find_icon.png", false},
      {CMD_COPY, false, tr("&Copy"), QKeySequence(tr("CTRL+C")), CmdAction::ScopeGeneral, nullptr, false},
      {CMD_CLEAR, false, tr("Clear"), QKeySequence(), CmdAction::ScopeGeneral, nullptr, false},
      {CMD_COPY_DEPOT, false, tr("Copy Depot Path"), QKeySequence(tr("CTRL+SHIFT+C", "Copy Depot Path")),
       CmdAction::ScopeCurrentApplication, nullptr, false},
      {CMD_SELECT_ALL, false, tr("&Select All"), QKeySequence(tr("CTRL+A")), CmdAction::ScopeGeneral, nullptr, false},
      // The system's own words for its menu items: not translated.
      {CMD_HIDE_MAC, false, QStringLiteral("Hide"), QKeySequence(tr("CTRL+H")), CmdAction::ScopeGeneral, nullptr,
       true},
      {CMD_HIDE_OTHERS_MAC, false, QStringLiteral("Hide Others"), QKeySequence(tr("CTRL+ALT+H")),
       CmdAction::ScopeGeneral, nullptr, true},
  };
  for (const auto& a : actions) {
    if (a.macOnly && !mac) continue;
    CmdAction* action = ActionStore::Global()->createAction(a.command, a.onApplication ? app : focus, a.text);
    // Without an action there is nothing to configure, so the row is skipped and the remaining
    // ones still load.
    if (!action) continue;
    action->setActionScope(a.scope);
    if (!a.key.isEmpty()) {
      // The default key is recorded even when the action already has another shortcut, so the two
      // can be told apart later. An existing shortcut is kept; the default fills only an empty
      // one.
      action->setProperty("defaultShortcut", a.key);
      if (action->shortcut().isEmpty()) action->setShortcut(a.key);
    }
    if (a.icon) action->setIcon(QIcon(QLatin1String(a.icon)));
  }
}

void Application::close(const QVariant&) {
  // There is no active window while another application has the focus; the command then does
  // nothing, as do the minimise and maximise commands below.
  if (QWidget* w = QApplication::activeWindow()) w->close();
}

void Application::minimizeWindow(const QVariant&) {
  if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
}

void Application::maximizeWindow(const QVariant&) {
  if (QWidget* w = QApplication::activeWindow()) w->showMaximized();
}

void Application::bringAllToFront(const QVariant&) { Platform::RaiseApp(); }

}  // namespace Shell
