#include "desktop/shell/shellworkspace.h"

#include <QApplication>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTimer>

#include "desktop/definitions/qxvfilters.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/getpassworddialog.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/obj/client.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/form.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appprefs.h"
#include "desktop/shell/connectionmap.h"
#include "desktop/shell/refreshtimer.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspaceapplets.h"

namespace Shell {

namespace {

// The object names the pending-change and submit windows carry.
const char kPendingWindow[] = "UIPendingWindow";
const char kSubmitWindow[] = "UISubmitWindow";
// A change's status field, and its value for a pending change.
const char kStatusField[] = "Status";
const char kPendingStatus[] = "pending";
const char kNoCharset[] = "none";

}  // namespace

QXVFilters* Workspace::filterPrefs() const {
  // Read when first asked for: most workspaces never show a filter combo.
  if (!mFilters) mFilters.reset(new QXVFilters(scopeName()));
  return mFilters.get();
}

Obj::ObjectType CorrectChangeType(bool pending) { return pending ? Obj::PENDING_CHANGE : Obj::CHANGE; }

Workspace::Workspace(const WorkspaceScopeName& scopeName, QWidget* parent)
    : Gui::Workspace(QString::fromUtf8(scopeName.name()), parent), mRefreshTimer(new RefreshTimer(this)) {
  if (WorkspaceApplets* hook = WorkspaceApplets::Installed())
    mCentralSettingsFile = hook->createCentralSettingsFile(this);
  Prefs::AddListener(Prefs::FQ(Gui::USE_DISTINCT_ICON_FOR_MODIFIED_FILES), this, SLOT(setShowModifiedFileIcons()));
  setShowModifiedFileIcons();
}

void Workspace::setShowModifiedFileIcons() {
  Gui::IconManager::SetUseModifiedFileIcon(
      Prefs::Value<bool>(Prefs::FQ(Gui::USE_DISTINCT_ICON_FOR_MODIFIED_FILES), false));
}

Workspace::~Workspace() {
  // A store nobody asked for holds nothing new: the file stays untouched.
  if (mFilters) mFilters->save();
  // Before the store goes: the timer's filter asks for the context.
  delete mRefreshTimer;
  mRefreshTimer = nullptr;
  // The children that go after this (the settings object among them) find
  // no settings object through the workspace.
  mCentralSettingsFile = nullptr;
}

QNetworkAccessManager* Workspace::networkAccessManager() {
  WorkspaceApplets* hook = WorkspaceApplets::Installed();
  if (!mNetworkAccessManager && hook) {
    mNetworkAccessManager = hook->createNetworkAccessManager(this);
    if (mNetworkAccessManager) mNetworkAccessManager->setParent(this);
  }
  return mNetworkAccessManager;
}

Op::CheckConnectionStatus Workspace::init(const Op::Configuration& configuration, bool offline) {
  mConfiguration.setPort(configuration.port());
  mConfiguration.setUser(configuration.user());
  mConfiguration.setClient(configuration.client());
  const QString saved = Prefs::Value<QString>(Prefs::WS(scopeName(), WORKSPACE_CHARSET), QString());
  const bool savedCharset = !saved.isEmpty() && saved != QLatin1String(kNoCharset);
  if (savedCharset) mConfiguration.setCharset(saved);

  Op::Context* c = context();
  if (mValid && c && !c->isShutdown()) {
    stash()->setConfiguration(configuration);
    mLastCheckStatus = Op::CCS_Ok;
    return Op::CCS_Ok;
  }
  if (!configuration.isEmpty()) {
    // A configuration that names no character set keeps the saved one.
    const QString charset = mConfiguration.charset();
    mConfiguration = configuration;
    if (mConfiguration.charset().isEmpty() && savedCharset) mConfiguration.setCharset(charset);
  }

  const Op::CheckConnectionStatus status = Gui::Workspace::init(mConfiguration, offline);
  mLastCheckStatus = status;
  if (Op::Context* opened = context()) {
    takeOpenedView();
    // A check that found no view yet: the first the context learns.
    connect(opened, QOverload<const Op::ClientChangeEvent&>::of(&Op::Context::clientChanged), this,
            &Workspace::takeOpenedView, Qt::UniqueConnection);
  }
  WorkspaceApplets* applets = WorkspaceApplets::Installed();
  if (applets && mCentralSettingsFile && !configuration.isEmpty() && isFeatureEnabled(Gui::Features::QXVAPPLETS))
    applets->loadCentralSettings(this, mCentralSettingsFile);
  mValid = status == Op::CCS_Ok;
  const Op::ConnectionStatus connection = context()->status();
  if (!mValid && connection != Op::CS_Unavailable) {
    // The failure is the caller's to know in every program; only the
    // interactive one goes on without the workspace.
    if (!Platform::RunningFromCommandLine()) changeToNoWorkspaceIfNotValid(status);
    return status;
  }
  if (offline && connection == Op::CS_Unavailable) return Op::CCS_Ok;

  Gui::AddRecentConnection(mConfiguration.serializedString());
  Obj::Stash* s = stash();
  connect(s, &Obj::Stash::formDeleted, this, &Workspace::handleFormDeleted, Qt::UniqueConnection);
  connect(mRefreshTimer, &RefreshTimer::refresh, this, &Workspace::onRefresh, Qt::UniqueConnection);
  connect(s->fileManager(), &Obj::FileManager::refreshAll, mRefreshTimer, &RefreshTimer::doRefresh,
          Qt::UniqueConnection);
  refreshData();
  changeToNoWorkspaceIfNotValid(status);
  return status;
}

Op::ClientView Workspace::openedClientView() const {
  const Op::Context* c = context();
  if (!c || mOpenedView.isNull() || c->compareSpecNames(mOpenedView.clientName(), mConfiguration.client()) != 0)
    return Op::ClientView();
  return mOpenedView;
}

void Workspace::takeOpenedView() {
  Op::Context* c = context();
  if (!c || !openedClientView().isNull()) return;
  const Op::ClientView view = c->clientView();
  if (!view.isNull() && c->compareSpecNames(view.clientName(), mConfiguration.client()) == 0) mOpenedView = view;
}

void Workspace::changeToNoWorkspaceIfNotValid(Op::CheckConnectionStatus status) {
  switch (status) {
    case Op::CCS_NoSuchClient:
    case Op::CCS_ClientLockedHost:
    case Op::CCS_ClientNoValidRoot:
    case Op::CCS_ClientIsUnloaded:
      QTimer::singleShot(0, this, &Workspace::changeToNoClient);
      break;
    default:
      break;
  }
}

void Workspace::changeToNoClient() { changeWorkspace(QString(), IgnoreRunningOperations); }

QString Workspace::caption() const {
  return tr("%1", "all window captions [add C,P,U]").arg(mConfiguration.clientPortUserString());
}

QString Workspace::getCaption() const {
  QString text = caption();
  if (Platform::ID() != Platform::MacID) text += tr(" - Vostrell QXV");
  if (Op::Context* c = context())
    if (c->isSandbox()) text = tr("Sandbox - ") + text;
  return text;
}

void Workspace::drainQueues(bool cancelled) {
  Obj::Stash* s = stash();
  if (!s || !inProgress()) return;
  s->flushQueues(mQueueDrainMs);
  if (!inProgress()) return;
  // A hung server or a long sync must not hold the program for good.
  if (!cancelled) stopOperations();
  s->flushQueues(mQueueDrainMs);
}

bool Workspace::changeWorkspace(const QString& name, CheckRunning check) {
  Gui::WindowManager* windows = windowManager();
  QMainWindow* main = windows->mainWorkspaceWindow();
  for (QWidget* window : windows->getVisibleWindows()) {
    if (window == main) continue;
    const QString kind = window->objectName();
    bool closeIt = false;
    if (kind == QLatin1String(kSubmitWindow)) {
      closeIt = true;
    } else if (kind == QLatin1String(kPendingWindow)) {
      // Pending-change windows are registered under their change.
      const auto* change = static_cast<const Obj::Object*>(windows->getKey(window));
      closeIt = change && change->name() == Obj::PendingChange::DefaultName();
    }
    if (closeIt && !window->close()) {
      windows->showWindow(window);
      return false;
    }
  }
  if (name == mConfiguration.client()) return false;
  if (check == CheckRunningOperations && !stopRunningOperations(false)) return false;
  drainQueues(false);

  const QString oldClient = mConfiguration.client();
  save();
  selectionManager()->reset();
  mConfiguration.setClient(name);
  stash()->setConfiguration(mConfiguration);

  if (!name.isEmpty() && !context()->isClientValid()) {
    const Op::CheckConnectionStatus status = stash()->checkConnection();
    QString text;
    switch (status) {
      case Op::CCS_ClientIsUnloaded:
        text = tr("This workspace cannot be used because it has been unloaded. It must be reloaded to be used "
                  "(qx load -c).");
        break;
      case Op::CCS_ClientLockedHost:
      case Op::CCS_ClientNoValidRoot:
        text = tr("This workspace cannot be used on this computer either because the host field does not match "
                  "your computer name or the workspace root cannot be used on this computer.");
        break;
      default:
        text = tr("Switching to workspace \"%1\" failed.").arg(name);
        break;
    }
    PMessageBox::plainWarning(nullptr, tr("Workspace switch error"), text, QMessageBox::Ok, QMessageBox::NoButton);
    mConfiguration.setClient(oldClient);
    stash()->setConfiguration(mConfiguration);
    return false;
  }
  if (main) main->setWindowTitle(getCaption());
  emit workspaceChanged();
  return true;
}

bool Workspace::stopRunningOperations(bool quitting) {
  if (!inProgress()) return true;
  PMessageBox box(QCoreApplication::instance() ? QApplication::activeWindow() : nullptr);
  box.setIcon(QMessageBox::Warning);
  box.setTextFormat(Qt::PlainText);
  box.setWindowTitle(Platform::ApplicationName());
  QPushButton* accept;
  QPushButton* reject;
  if (quitting) {
    box.setText(tr("%1 is still running server commands.  Do you want to stop those commands?\nStopping may result "
                   "in partial completion of commands, but will not corrupt your data.")
                    .arg(Platform::ApplicationName()));
    accept = box.addButton(tr("Yes"), QMessageBox::AcceptRole);
    accept->setObjectName(QStringLiteral("yes"));
    reject = box.addButton(tr("No"), QMessageBox::RejectRole);
    reject->setObjectName(QStringLiteral("no"));
  } else {
    box.setInformativeText(tr("This operation will stop currently running server commands but will not corrupt data."));
    box.setText(tr("Do you want to switch workspaces?"));
    accept = box.addButton(tr("Switch"), QMessageBox::AcceptRole);
    accept->setObjectName(QStringLiteral("switch"));
    reject = box.addButton(tr("Don't Switch"), QMessageBox::RejectRole);
    reject->setObjectName(QStringLiteral("dontSwitch"));
  }
  box.setDefaultButton(reject);
  box.setEscapeButton(reject);
  box.exec();
  if (box.clickedButton() != accept) return false;
  stopOperations();
  drainQueues(true);
  return true;
}

void Workspace::stopOperations() {
  if (Op::Context* c = context()) {
    c->cancelTasks();
    emit cancelOperations();
  }
}

void Workspace::changePassword() {
  if (!stopRunningOperations(true) || inRefresh()) return;
  mRefreshTimer->stop();
  Gui::ChangePasswordDialog dialog(QApplication::activeWindow(), Gui::GetPasswordDialog::ChangePassword);
  dialog.setWindowModality(Qt::WindowModal);
  if (Platform::ID() == Platform::MacID)
    dialog.setWindowFlags(Qt::Sheet);
  else
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  dialog.init(stash());
  dialog.exec();
  mRefreshTimer->start();
}

void Workspace::handleFormDeleted(Obj::Form* form) {
  if (!form || form->objectType() != Obj::CLIENT) return;
  const QObject* from = sender();
  if (from && from != this) {
    // After the sender has done its own work; the handle keeps the form
    // alive until then.
    const Ptr<Obj::Form> held(form);
    QTimer::singleShot(0, this, [this, held] { handleDeletedSpec(held->name()); });
    return;
  }
  handleDeletedSpec(form->name());
}

void Workspace::handleDeletedSpec(const QString& name) {
  Op::Context* c = context();
  if (c && c->compareSpecNames(name, mConfiguration.client()) == 0) changeToNoClient();
}

void Workspace::onOpenValidSpec(Obj::Object* object) {
  if (!object || !object->isValid()) return;
  Ptr<Obj::Object> target(object);
  const Obj::ObjectType type = object->objectType();
  if (type == Obj::CHANGE || type == Obj::PENDING_CHANGE) {
    auto* form = qobject_cast<Obj::Form*>(object);
    const bool pending = form && form->value(kStatusField).toString() == QLatin1String(kPendingStatus);
    const Obj::ObjectType wanted = CorrectChangeType(pending);
    if (wanted != type) {
      const Ptr<Obj::Form> other = stash()->formForID(wanted, object->name());
      if (other) target = other;
    }
  }
  Gui::CommandHandler::Handle(Gui::Command(CMD_OPEN_SPEC, target, 0), this, QVariant());
}

void Workspace::onRefresh() {
  if (!mValid) return;
  if (Ptr<Obj::Client> client = stash()->client()) client->validate(stash(), 0, true);
  refresh();
  stash()->formDesc(Obj::JOB);
}

void Workspace::refreshData() { mRefreshTimer->doRefresh(); }

bool Workspace::inRefresh() const { return mRefreshTimer->isRefreshing(); }

bool Workspace::inProgress() const {
  Op::Context* c = context();
  return c && c->isBusy();
}

void Workspace::setConfiguration(const Op::Configuration& configuration) {
  const QString charset = mConfiguration.charset();
  mConfiguration = configuration;
  if (mConfiguration.charset().isEmpty()) mConfiguration.setCharset(charset);
  if (Op::Context* c = context()) c->enqueueConfiguration(mConfiguration);
}

void Workspace::setCharset(const QString& charset) {
  mConfiguration.setCharset(charset);
  if (Op::Context* c = context()) c->setConfiguration(mConfiguration);
}

void Workspace::save() {
  Prefs::SetValue<QString>(Prefs::WS(scopeName(), WORKSPACE_CHARSET), mConfiguration.charset());
}

void Workspace::workConnected() {
  stash()->workConnected();
  mValid = stash()->checkConnection() == Op::CCS_Ok;
}

void Workspace::resetContext() {
  if (Op::Context* c = context()) c->shutdown(1);
}

void Workspace::closed() {
  save();
  resetContext();
  selectionManager()->reset();
  mValid = false;
}

bool Workspace::close() {
  save();
  return windowManager()->closeMainWorkspaceWindow();
}

bool Workspace::logOff() {
  if (Op::Context* c = context()) c->runLogoff();
  return close();
}

}  // namespace Shell
