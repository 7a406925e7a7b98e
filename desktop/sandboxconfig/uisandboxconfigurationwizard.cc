#include "desktop/sandboxconfig/uisandboxconfigurationwizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPair>
#include <QPointer>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QStyle>

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/uiaboutdialog.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/sandboxconfig/commandstep.h"
#include "desktop/sandboxconfig/hostandport.h"
#include "desktop/sandboxconfig/mirrorviewline.h"
#include "desktop/sandboxconfig/pagelayout.h"
#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "desktop/sandboxconfig/sandboxcentralserverpage.h"
#include "desktop/sandboxconfig/sandboxexecutedialog.h"
#include "desktop/sandboxconfig/sandboxpropertiespage.h"
#include "desktop/sandboxconfig/sandboxreplicationpage.h"
#include "desktop/sandboxconfig/sandboxsummarypage.h"
#include "desktop/sandboxconfig/serverwait.h"
#include "desktop/sandboxconfig/setuprecord.h"
#include "desktop/sandboxconfig/wizardmessage.h"
#include "desktop/sandboxconfig/tempfilesizesagent.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/shellworkspace.h"

// The side picture and the About logo are compiled in with the desktop's
// drawn images, also where no image file is registered. At global scope:
// Q_INIT_RESOURCE declares its function in the enclosing one.
static void loadDrawnImages() { Q_INIT_RESOURCE(images); }

const QString UISandboxConfigurationWizard::defaultCentralHost = QStringLiteral("localhost");

namespace {

const QString kDefaultCentralPort = QStringLiteral("1666");
// The least room left for a window manager's title bar and border.
constexpr int kLeastTitleBar = 32;
constexpr int kLeastBorder = 4;
// Of the screen's height, what the side picture may take at most.
constexpr int kPictureShare = 60;

// Host and port of an address, each empty when missing.
QStringList HostAndPort(const QString& address) {
  QStringList parts = toHostAndPort(address);
  while (parts.size() < 2) parts << QString();
  return parts;
}

// A "-d" as the broker lists roots: absolute, clean, no trailing separator.
QString ListedForm(const QString& location) {
  if (location.isEmpty()) return location;
  const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(Platform::FromNativeSeparators(location)));
  return QXSandboxExecutor::cleanSandboxPath(absolute);
}

}  // namespace

UISandboxConfigurationWizard::UISandboxConfigurationWizard(EExecutionOption option, QWidget* parent)
    : QWizard(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint), executionOption(option) {
  ServerWait::Reset();
  connect(this, &QWizard::currentIdChanged, this, &UISandboxConfigurationWizard::pageChanged);
  growTimer.setSingleShot(true);
  connect(&growTimer, &QTimer::timeout, this, &UISandboxConfigurationWizard::growForPage);
}

UISandboxConfigurationWizard::~UISandboxConfigurationWizard() {
  // The base classes' destruction turns the pages too: no slot of ours then.
  disconnect(this, &QWizard::currentIdChanged, this, &UISandboxConfigurationWizard::pageChanged);
  // Nor the count's last word, which a count cut short by the end says
  // while the pages it asks through go one by one.
  if (replicationPage && summaryPage)
    if (const std::shared_ptr<TempFileSizesAgent> agent = replicationPage->getFileSizesAgent())
      agent->disconnect(summaryPage);
  growTimer.stop();
  ServerWait::Reset();
}

QString UISandboxConfigurationWizard::whatAmI() { return tr("Assistant"); }

void UISandboxConfigurationWizard::version() {
  loadDrawnImages();
  QWidget* parent = QApplication::activeWindow();
  UIAboutDialog* about = new UIAboutDialog(QStringLiteral(":/qxsimage.png"), parent, Qt::WindowFlags());
  about->setSizeGripEnabled(false);
  about->setSizePolicy(QSizePolicy());
  about->exec();
  // With a parent it dies with the parent; without one nothing else would.
  if (!parent) delete about;
}

void UISandboxConfigurationWizard::onAbout() { version(); }

QStringList UISandboxConfigurationWizard::ShownImages() {
  return {QStringLiteral(":/wizardQX"), QStringLiteral(":/qxsimage.png"), QStringLiteral(":/file_tab_icon.png"),
          QStringLiteral(":/server_icon.png")};
}

QStringList UISandboxConfigurationWizard::MissingImages(const QStringList& names) {
  loadDrawnImages();
  QStringList missing;
  for (const QString& name : names)
    if (!QFileInfo::exists(name)) missing << name;
  return missing;
}

bool UISandboxConfigurationWizard::init() {
  setWindowTitle(tr("Sandbox Configuration %1").arg(whatAmI()));
  setWizardStyle(QWizard::MacStyle);
  loadDrawnImages();
  sidePicture = QPixmap(QStringLiteral(":/wizardQX"));
  setPixmap(QWizard::BackgroundPixmap, sidePicture);
  setOption(QWizard::NoCancelButton, false);
  setOption(QWizard::HaveHelpButton, true);
  setOption(QWizard::HelpButtonOnRight, false);
  setButtonText(QWizard::HelpButton, tr("&About"));
  connect(this, &QWizard::helpRequested, this, &UISandboxConfigurationWizard::onAbout, Qt::UniqueConnection);

  actionPage = new SandboxActionPage(this);
  setPage(ActionPageId, actionPage);
  centralServerPage = new SandboxCentralServerPage(this, this);
  setPage(CentralServerPageId, centralServerPage);
  replicationPage = new SandboxReplicationPage(this);
  setPage(ReplicationPageId, replicationPage);
  replicationPage->init();
  propertiesPage = new SandboxPropertiesPage(this);
  setPage(PropertiesPageId, propertiesPage);
  summaryPage = new SandboxSummaryPage(this);
  setPage(SummaryPageId, summaryPage);
  summaryPage->init();
  return true;
}

bool UISandboxConfigurationWizard::init(const QStringList& argList) {
  QString hostAndPort, user, location, client, stream, charset;
  bool localStart = false;
  for (int i = 0; i < argList.size(); ++i) {
    const QString& arg = argList.at(i);
    if (!arg.startsWith(QLatin1Char('-'))) continue;
    QString value = arg.mid(2);
    if (value.isEmpty() && i + 1 < argList.size() && !argList.at(i + 1).startsWith(QLatin1Char('-')))
      value = argList.at(++i);
    const QChar letter = arg.size() > 1 ? arg.at(1) : QChar();
    if (letter == QLatin1Char('C')) {
      charset = value;
    } else if (letter == QLatin1Char('L')) {
      localStart = true;
    } else if (letter == QLatin1Char('S')) {
      stream = value;
    } else if (letter == QLatin1Char('c')) {
      client = value;
    } else if (letter == QLatin1Char('d')) {
      location = value;
    } else if (letter == QLatin1Char('p')) {
      hostAndPort = value;
    } else if (letter == QLatin1Char('u')) {
      user = value;
    }
  }
  const QStringList parts = HostAndPort(hostAndPort);
  bool started;
  if (!location.isEmpty()) {
    started = initWithLocal(parts.at(0), parts.at(1), user, ListedForm(location), charset);
  } else if (!hostAndPort.isEmpty()) {
    started = initWithCentral(parts.at(0), parts.at(1), user, client, stream, charset);
  } else {
    started = initDefault(user);
    if (started && localStart) startPageId = PropertiesPageId;
  }
  if (!started) return false;
  setEarlierControlsVisible(false);
  return true;
}

bool UISandboxConfigurationWizard::initDefault(const QString& user) {
  init();
  if (!actionPage->init(SandboxActionPage::eCreate, QString())) return false;
  if (!actionPage->hasSandboxes()) startPageId = CentralServerPageId;
  centralServerPage->init(defaultCentralHost, kDefaultCentralPort, QString(), QString(), QString(), QString());
  // A user named without a central server is the new sandbox's user; the
  // central server page stays local, as nothing names a server to check.
  propertiesPage->init(user.isEmpty() ? tr("user") : user, QString());
  return true;
}

bool UISandboxConfigurationWizard::initWithCentral(const QString& host, const QString& port, const QString& user,
                                                   const QString& client, const QString& stream,
                                                   const QString& charset) {
  init();
  if (!actionPage->init(SandboxActionPage::eCreate, QString())) return false;
  centralServerPage->init(host, port, user, charset, client, stream);
  propertiesPage->init(user, charset);
  // The check runs on the walk to the start page, once the window shows:
  // a server that does not answer is then seen waiting, and Cancel ends it.
  if (!host.isEmpty() && !port.isEmpty() && !user.isEmpty()) startPageId = ReplicationPageId;
  return true;
}

bool UISandboxConfigurationWizard::initWithLocal(const QString& host, const QString& port, const QString& user,
                                                 const QString& given, const QString& charset) {
  init();
  editedSandboxUser = user;
  SandboxInfo sandbox;
  SBError failure;
  QStringList roots{given};
  // A workspace folder names the sandbox in it or beside it.
  if (QFileInfo(given).isDir())
    roots << ListedForm(given + QLatin1Char('/') + QXSandboxExecutor::defaultSubfolder)
          << ListedForm(QXSandboxExecutor::qxsandboxRootDirectory(given));
  QString location;
  if (!QXSandboxExecutor::sandboxByLocations(Platform::QXSandboxPath(), roots, sandbox, location, failure)) {
    // Listed only once made, such a root is no sandbox to edit, but the
    // user is left a way to remove it.
    const QString cut =
        failure.code == SBError::RequestFailed ? QXSandboxExecutor::cutInitAmong(roots) : QString();
    if (!cut.isEmpty())
      askToRemoveCutInit(cut);
    else
      showStartError(failure.message);
    return false;
  }
  QString error;
  bool portTaken = false;
  if (!QXSandboxExecutor::test(Platform::QXSandboxPath(), sandbox, error, &portTaken)) {
    const QString said = error;
    if (!portTaken || !brokerPortTaken(sandbox, said, error)) {
      if (!error.isEmpty()) showStartError(error);
      return false;
    }
  }
  std::shared_ptr<RemoteServer> remote;
  QString branch;
  if (!QXSandboxExecutor::remoteServers(sandbox, remote, branch, error, editedSandboxUser)) {
    showStartError(error);
    return false;
  }
  // A remote no copy reached names no workspace: it is picked again.
  startPageId = remote && !remote->mirrored ? CentralServerPageId : ReplicationPageId;
  // The remote's client is the broker's own, never shown as the user's:
  // the check on the walk fills in what is known of hers.
  QString workspace;
  if (!remote) {
    startPageId = CentralServerPageId;
    remote = std::make_shared<RemoteServer>();
    remote->address = defaultCentralHost + QLatin1Char(':') + kDefaultCentralPort;
    remote->user = QStringLiteral("user");
    workspace = remote->client = QStringLiteral("client");
  }
  if (!actionPage->init(SandboxActionPage::eEdit, location)) return false;
  const QStringList central = HostAndPort(remote->address);
  centralServerPage->init(central.at(0), central.at(1), remote->user, charset, workspace, QString());
  propertiesPage->init(host, port, user, location, charset);
  // The sandbox's settings, and its central server's check, are loaded by
  // the action page on the walk, once the window shows.
  return true;
}

void UISandboxConfigurationWizard::showStartError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, Platform::ApplicationName(), text, QMessageBox::NoButton,
                  parentWidget(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  // Broker and server output, or a typed path.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

SandboxActionPage::EAction UISandboxConfigurationWizard::action() const {
  return actionPage ? actionPage->action() : SandboxActionPage::eNoAction;
}

int UISandboxConfigurationWizard::NextPage(int current, SandboxActionPage::EAction action, bool hasCentral,
                                           bool hasChanges, bool linked, int defaultNext, bool mirrored) {
  switch (current) {
    case ActionPageId:
      if (action != SandboxActionPage::eEdit) return defaultNext;
      if (hasCentral) return mirrored ? ReplicationPageId : CentralServerPageId;
      return hasChanges ? SummaryPageId : CentralServerPageId;
    case CentralServerPageId:
      if (linked) return defaultNext;
      return action == SandboxActionPage::eCreate ? PropertiesPageId : SummaryPageId;
    case ReplicationPageId:
      return action == SandboxActionPage::eEdit ? SummaryPageId : defaultNext;
    default:
      return defaultNext;
  }
}

int UISandboxConfigurationWizard::nextId() const {
  const bool linked = centralServerPage && centralServerPage->isLinkedToCentralServer();
  return NextPage(currentId(), action(), hasCentralServer, hasLocalChanges, linked, QWizard::nextId(), mirrored);
}

void UISandboxConfigurationWizard::setEarlierControlsVisible(bool visible) {
  for (int id = 0; id < startPageId; ++id)
    if (auto* hack = qobject_cast<HackWizardPage*>(page(id))) hack->setControlsVisible(visible);
}

void UISandboxConfigurationWizard::startPageReached() {
  setEarlierControlsVisible(true);
  startPageId = -1;
}

void UISandboxConfigurationWizard::startPageHack() {
  if (startPageId == -1) return;
  if (currentId() != startPageId) {
    next();
    return;
  }
  startPageReached();
}

// Pages past the first two never ask for the hack, and a flow may pass the
// start page by: reaching it or any later page ends the walk, so that Back
// stays where it lands and the earlier pages show their controls again.
void UISandboxConfigurationWizard::pageChanged(int id) {
  // The walk's pages come while the window is being mapped, when it must
  // neither move nor grow; a page the user turns to may grow it.
  const bool walking = startPageId > 0;
  if (walking && id >= startPageId) startPageReached();
  if (!walking) growTimer.start(0);
}

void UISandboxConfigurationWizard::growForPage() {
  QWizardPage* p = currentPage();
  if (!p || !isVisible()) return;
  auto* scroll = p->findChild<QScrollArea*>(QStringLiteral("pageScrollArea"));
  if (!scroll || !scroll->widget()) return;
  const QSize lacking = (scroll->widget()->sizeHint() - scroll->viewport()->size()).expandedTo(QSize(0, 0));
  if (lacking.width() == 0 && lacking.height() == 0) return;
  const QRect area = screenArea();
  // Still on the screen: a window that grows past an edge moves back.
  const QRect wanted = WithinArea(QRect(geometry().topLeft(), (size() + lacking).boundedTo(area.size())), area);
  if (wanted != geometry()) setGeometry(wanted);
}

bool UISandboxConfigurationWizard::validateCurrentPage() {
  // A Next while a check delivers its events is no second check.
  if (validating || ServerWait::InProgress()) return false;
  validating = true;
  QList<QPair<QPointer<QAbstractButton>, bool>> held;
  for (WizardButton which : {BackButton, NextButton, FinishButton})
    if (QAbstractButton* b = button(which)) {
      held << qMakePair(QPointer<QAbstractButton>(b), b->isEnabled());
      b->setEnabled(false);
    }
  const bool ok = QWizard::validateCurrentPage();
  for (const auto& h : held)
    if (h.first) h.first->setEnabled(h.second);
  validating = false;
  // A page of the walk that refuses ends the walk there, shown whole.
  if (!ok && startPageId > 0) startPageReached();
  return ok;
}

void UISandboxConfigurationWizard::reject() {
  // Checks still waiting on a server end now, and so does the wizard.
  ServerWait::CancelAll();
  QWizard::reject();
}

QRect UISandboxConfigurationWizard::screenArea() const {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect available = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
  // The frame is not known before the window manager has the window: a
  // title bar above and a border around, as the style draws them.
  const int title = qMax(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), kLeastTitleBar);
  const int border = qMax(style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this), kLeastBorder);
  return available.adjusted(border, title + border, -border, -border);
}

void UISandboxConfigurationWizard::fitToScreen() {
  const QRect area = screenArea();
  // The side picture is drawn at its size: on a low screen it is made lower.
  if (!sidePicture.isNull()) {
    const int most = area.height() * kPictureShare / 100;
    setPixmap(QWizard::BackgroundPixmap,
              sidePicture.height() > most ? sidePicture.scaledToHeight(most, Qt::SmoothTransformation) : sidePicture);
  }
  setMaximumSize(area.size());
  ensurePolished();
  if (currentId() == -1) restart();
  // The largest page's room, with what the wizard puts around a page.
  const auto wantedSize = [this] {
    QSize pages;
    for (int id : pageIds())
      if (QWizardPage* p = page(id)) pages = pages.expandedTo(p->sizeHint());
    const QSize around = currentPage() ? sizeHint() - currentPage()->sizeHint() : QSize();
    return (pages + around).expandedTo(sizeHint()).expandedTo(minimumSizeHint());
  };
  QSize wanted = wantedSize();
  // A screen too narrow for the pages beside the picture's band, which
  // the style keeps whatever the picture: the pages take the width in the
  // plain style, with the same words on the buttons.
  if (wanted.width() > area.width() && wizardStyle() == QWizard::MacStyle) {
    const QString back = buttonText(QWizard::BackButton), next = buttonText(QWizard::NextButton),
                  finish = buttonText(QWizard::FinishButton), cancel = buttonText(QWizard::CancelButton);
    setWizardStyle(QWizard::ClassicStyle);
    setButtonText(QWizard::BackButton, back);
    setButtonText(QWizard::NextButton, next);
    setButtonText(QWizard::FinishButton, finish);
    setButtonText(QWizard::CancelButton, cancel);
    wanted = wantedSize();
  }
  const QSize size = wanted.boundedTo(area.size());
  resize(size);
  move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void UISandboxConfigurationWizard::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    e->ignore();
    return;
  }
  QDialog::keyPressEvent(e);
}

void UISandboxConfigurationWizard::closeEvent(QCloseEvent* e) {
  if (QApplication::quitOnLastWindowClosed()) {
    QDialog::closeEvent(e);
    return;
  }
  e->ignore();
}

// ISandboxActionOutputProvider

bool UISandboxConfigurationWizard::updateSandboxCentralServer(const RemoteServer* remote, bool hasChanges,
                                                              QString& error) {
  hasCentralServer = remote != nullptr;
  mirrored = !remote || remote->mirrored;
  if (!remote) {
    hasLocalChanges = hasChanges;
    centralServerPage->local();
    return true;
  }
  const QStringList parts = HostAndPort(remote->address);
  // Checked whole at the central server page's Next, with the workspace
  // or stream picked there; asked here with the wizard's wait, before the
  // broker's check of it would wait on a silent one with the broker's.
  if (!remote->mirrored) return centralServerPage->linkTo(parts.at(0), parts.at(1), remote->user, error);
  return centralServerPage->update(parts.at(0), parts.at(1), remote->user, remote->client, remote->workspace, error);
}

bool UISandboxConfigurationWizard::centralServerUnanswered() const { return centralServerPage->wasUnanswered(); }

bool UISandboxConfigurationWizard::resetReplication() {
  replicationPage->update(ReplicationViewModes::vm_ExistingReplication, QStringList(), QString());
  return true;
}

bool UISandboxConfigurationWizard::updateReplication(const SandboxInfo& sandbox, const QString& branchName,
                                                     QString& error) {
  if (branchName == QXSandboxExecutor::none) {
    QString ignored;
    if (!QXSandboxExecutor::scheduleCopyCronExpresion(sandbox, storedInterval, ignored, editedSandboxUser))
      storedInterval = tr("unknown");
    replicationPage->update(ReplicationViewModes::vm_NewReplication, QStringList(), storedInterval);
    return true;
  }
  QStringList lines;
  QString viewError;
  if (!QXSandboxExecutor::view(sandbox, branchName, lines, viewError, editedSandboxUser)) {
    error = tr("Can not obtain a list of the current replication folders/files.\n") + viewError;
    return false;
  }
  QStringList paths;
  ReplicationViewModes::EViewMode mode = ReplicationViewModes::vm_ExistingReplication;
  if (centralServerPage->isValidStream()) {
    paths = replicationPage->getPaths();
    mode = ReplicationViewModes::vm_Stream;
  } else {
    QString depotName;
    for (const QString& line : lines) {
      // A line that leaves a path out ("-//remote/...") or lays one over
      // ("+//remote/...") names the same mirror depot after its mark.
      const MirrorViewLine parsed = MirrorViewLine::Parse(line);
      if (!depotName.isNull() && parsed.depot != depotName) {
        error = tr("QXSandbox config is unable to load the current replication folders/files. The paths are "
                   "not correctly specified.");
        return false;
      }
      depotName = parsed.depot;
      paths << Core::EscapedPath::FromQXEscaped(parsed.withoutDepot()).unescaped();
    }
  }
  QString interval, ignored;
  if (!QXSandboxExecutor::scheduleCopyCronExpresion(sandbox, interval, ignored, editedSandboxUser))
    interval = tr("unknown");
  replicationPage->update(mode, paths, interval);
  return true;
}

bool UISandboxConfigurationWizard::updateProperties(const SandboxInfo& sandbox, QString& error) {
  const QString port = QString::number(sandbox.brokerPort);
  QString user, workspace;
  if (!QXSandboxExecutor::defaultUserClient(QStringLiteral("localhost:") + port, user, workspace, error,
                                            editedSandboxUser))
    return false;
  const QString ending = Platform::Separator() + QXSandboxExecutor::defaultSubfolder;
  if (!QDir::toNativeSeparators(sandbox.root).endsWith(ending, Qt::CaseSensitive)) {
    error = tr("QXSandbox config is unable to identify the current workspace location. Location is not "
               "according to the expected protocol.");
    return false;
  }
  propertiesPage->update(QStringLiteral("localhost"), port, user, workspace, sandbox.root,
                         centralServerPage->getCharset());
  // A set-up cut short (the wizard killed during a copy) is finished or
  // removed before it is edited.
  if (hasCentralServer) return finishHalfMade(sandbox, user, workspace, error);
  return true;
}

bool UISandboxConfigurationWizard::resetProperties() {
  hasCentralServer = false;
  mirrored = true;
  propertiesPage->update(QString(), QString(), QString(), QString(), QString(), QString());
  return true;
}

// ISandboxCentralServerIOProvider

bool UISandboxConfigurationWizard::isCentralServerEditable() const {
  if (action() != SandboxActionPage::eEdit) return true;
  return hasCentralServer ? !mirrored : !hasLocalChanges;
}

bool UISandboxConfigurationWizard::isCentralServerFixed() const {
  return action() == SandboxActionPage::eEdit && hasCentralServer && !mirrored;
}

bool UISandboxConfigurationWizard::isExistingSandbox() const { return action() == SandboxActionPage::eEdit; }

bool UISandboxConfigurationWizard::updateReplication(const QStringList& paths,
                                                     ReplicationViewModes::EViewMode mode) {
  replicationPage->update(mode, paths, isCentralServerFixed() ? storedInterval : QString());
  return true;
}

bool UISandboxConfigurationWizard::updateCharset(const QString& charset) {
  propertiesPage->updateCharset(charset);
  return true;
}

// ISandboxPropertiesInputProvider

bool UISandboxConfigurationWizard::isPropertiesEditable() { return action() != SandboxActionPage::eEdit; }

bool UISandboxConfigurationWizard::isLinkedToCentralServer(QString& user, QString& workspace) {
  if (!centralServerPage->isLinkedToCentralServer()) return false;
  user = centralServerPage->getUser();
  workspace = centralServerPage->getWorkspaceName();
  return true;
}

bool UISandboxConfigurationWizard::isCentralServerUnicode() {
  const std::shared_ptr<Shell::Workspace> workspace = centralServerPage->getWorkspace();
  if (!workspace || !workspace->stash() || !workspace->stash()->context()) return false;
  return workspace->stash()->context()->serverProtocol().isUnicode();
}

// ISandboxReplicationInputProvider

std::shared_ptr<Shell::Workspace> UISandboxConfigurationWizard::getWorkspace() {
  return centralServerPage->getWorkspace();
}

QString UISandboxConfigurationWizard::getStreamName() { return centralServerPage->getStreamName(); }

// ISandboxSummaryInputProvider

bool UISandboxConfigurationWizard::isCreatingNewSandbox() { return action() == SandboxActionPage::eCreate; }

QString UISandboxConfigurationWizard::getCentralServerStringPresentation() {
  if (!centralServerPage->isLinkedToCentralServer()) return QString();
  QString text = centralServerPage->getHost() + QLatin1Char(':') + centralServerPage->getPort() +
                 QLatin1Char(' ') + tr("user") + QLatin1Char(':') + centralServerPage->getUser() +
                 QLatin1Char(' ');
  const QString workspace = centralServerPage->getWorkspaceName();
  if (!workspace.isEmpty()) text += tr("workspace") + QLatin1Char(':') + workspace;
  // Not the broker's own client, which the sandbox mirrors, in her place.
  else if (centralServerPage->isWorkspaceUnknown()) text += tr("workspace not known");
  const QString stream = centralServerPage->getStreamDecoratedName();
  // The workspace of a stream names both, a blank between.
  if (!stream.isEmpty()) text += (workspace.isEmpty() ? QString() : QStringLiteral(" ")) + tr("stream") + QLatin1Char(':') + stream;
  return text;
}

QString UISandboxConfigurationWizard::getLocalServerStringPresentation() {
  QString text = propertiesPage->getHost() + QLatin1Char(':') + propertiesPage->getPort() + QLatin1Char(' ') +
                 tr("user") + QLatin1Char(':') + propertiesPage->getUser() + QLatin1Char(' ') +
                 tr("workspace") + QLatin1Char(':') + propertiesPage->getWorkspaceName();
  const QString charset = propertiesPage->getCharset();
  if (!charset.isEmpty()) text += QLatin1Char(' ') + tr("charset") + QLatin1Char(':') + charset;
  return text;
}

QString UISandboxConfigurationWizard::getSandboxLocation() { return propertiesPage->getSandboxLocation(); }

std::shared_ptr<TempFileSizesAgent> UISandboxConfigurationWizard::getFileSizesAgent() {
  if (!centralServerPage->isLinkedToCentralServer()) return nullptr;
  return replicationPage->getFileSizesAgent();
}

QString UISandboxConfigurationWizard::getNotReplicatedText() {
  return centralServerPage->isLinkedToCentralServer() ? replicationPage->notReplicatedText() : QString();
}

// Values for Finish

QString UISandboxConfigurationWizard::getSandboxServerPort() const {
  return propertiesPage->getHost() + QLatin1Char(':') + propertiesPage->getPort();
}

QString UISandboxConfigurationWizard::getCharset() const { return propertiesPage->getCharset(); }

// Finish may come while the count still runs; the copies then stay.
int UISandboxConfigurationWizard::StepFileCount(int shown, const TempFileSizesAgent* agent) {
  return agent && agent->state() == TempFileSizesAgent::st_Calculating ? -1 : shown;
}

UISandboxConfigurationWizard::StepValues UISandboxConfigurationWizard::stepValues() {
  StepValues v;
  v.action = action();
  v.depot = actionPage->depot();
  v.linked = centralServerPage->isLinkedToCentralServer();
  v.centralUser = centralServerPage->getUser();
  v.centralHost = centralServerPage->getHost();
  v.centralPort = centralServerPage->getPort();
  v.stream = centralServerPage->getStreamName();
  v.centralWorkspace = centralServerPage->getWorkspaceName();
  v.port = propertiesPage->getPort();
  v.user = propertiesPage->getUser();
  v.workspace = propertiesPage->getWorkspaceName();
  v.location = propertiesPage->getSandboxLocation();
  v.charset = propertiesPage->getCharset();
  v.interval = replicationPage->getScheduleCopyCronExpresion();
  v.paths = replicationPage->getPaths();
  v.leftOut = replicationPage->getLeftOut();
  v.files = StepFileCount(summaryPage->files(), getFileSizesAgent().get());
  // A stream is counted at another path than the one copied.
  const std::shared_ptr<TempFileSizesAgent> agent = getFileSizesAgent();
  if (agent && v.stream.isEmpty())
    for (const QString& p : v.paths) {
      bool holds = false;
      for (const QString& counted : replicationPage->countedPaths(p))
        holds = holds || agent->holdsFiles(Op::QXPath::FromUnescapedPath(counted));
      if (!holds) v.pathsWithoutFiles << p;
    }
  v.hasCentralServer = hasCentralServer;
  v.mirrored = !hasCentralServer || mirrored;
  return v;
}

void UISandboxConfigurationWizard::BuildCommands(const StepValues& v, QList<QStringList>& steps,
                                                 QList<QStringList>& rollbackSteps) {
  steps.clear();
  const QString sandboxRoot = QXSandboxExecutor::qxsandboxRootDirectory(v.location);
  const QString localPort = QStringLiteral("localhost:") + v.port;
  if (v.action == SandboxActionPage::eCreate) {
    steps << CommandStep::Broker(
        tr("Initializing..."),
        {QStringLiteral("init"), QStringLiteral("-p"), v.port, QStringLiteral("-u"), v.user, QStringLiteral("-c"),
         v.workspace, QStringLiteral("-r"), sandboxRoot, QStringLiteral("-R"),
         QXSandboxExecutor::cleanSandboxPath(v.location), QStringLiteral("-C"),
         v.charset.isEmpty() ? QXSandboxExecutor::none : v.charset});
    rollbackSteps << CommandStep::Broker(tr("stop..."), {QStringLiteral("stop"), QStringLiteral("-r"), sandboxRoot});
    rollbackSteps << CommandStep::Broker(
        tr("delete..."), {QStringLiteral("delete"), QStringLiteral("-y"), QStringLiteral("-r"), sandboxRoot});
  }
  if (!v.linked) return;

  const auto server = [&](const QString& label, bool withClient, const QString& command, const QStringList& args) {
    return SandboxStep(label, localPort, v.user, withClient ? v.workspace : QString(), v.charset, command, args);
  };
  if (v.interval.isValid()) {
    const QString hours = v.interval.toString();
    QStringList args{QStringLiteral("-f")};
    if (hours.isEmpty()) args << QStringLiteral("-d");
    args << QXSandboxExecutor::schedulerCounter;
    if (!hours.isEmpty()) args << hours;
    steps << server(tr("Setup polling..."), false, QStringLiteral("counter"), args);
  }
  if (!v.hasCentralServer) {
    steps << server(tr("Setup remote..."), false, QStringLiteral("remote"),
                    {QStringLiteral("-u"), v.centralUser, QStringLiteral("-p"),
                     v.centralHost + QLatin1Char(':') + v.centralPort});
  }
  // The sandbox keeps the user's workspace, which nothing of the broker's
  // names (its remote names its own client), for the next edit to show.
  if ((!v.hasCentralServer || !v.mirrored) && !v.centralWorkspace.isEmpty())
    steps << server(tr("Recording the central workspace..."), false, QStringLiteral("counter"),
                    {QStringLiteral("-f"), QXSandboxExecutor::centralWorkspaceCounter, v.centralWorkspace});
  // Nothing to copy, for a stream as for a workspace: the copy of an empty
  // central stream makes no mirror, and the local copy then has no source.
  // A count that could not be had (negative) keeps the copies.
  if (v.files == 0) return;
  if (!v.stream.isEmpty() && v.action != SandboxActionPage::eCreate && v.mirrored) return;
  if (v.paths.isEmpty()) return;
  const QString escapedStar = QStringLiteral("%2A");
  // The same path of the central server, seen through the remote depot.
  const auto remotePath = [&](const QString& e) {
    const QString d = Core::Path::ToDepotName(e);
    QString source = e;
    const int at = source.indexOf(d);
    if (at >= 0) source.replace(at, d.size(), v.depot + QLatin1Char('/') + d);
    return source;
  };
  for (const QString& p : v.paths) {
    if (v.pathsWithoutFiles.contains(p)) continue;
    QString e = Core::EscapedPath::UnescapedToQXEscaped(p);
    if (e.endsWith(escapedStar, Qt::CaseSensitive)) {
      e.chop(escapedStar.size());
      e += Core::Wildcard::Star();
    }
    const QString d = Core::Path::ToDepotName(e);
    const QString source = remotePath(e);
    QString target;
    if (v.stream.isEmpty()) {
      target = e;
      const int t = target.indexOf(d);
      if (t >= 0) target.replace(t, d.size(), QStringLiteral("streams/mirror/") + d);
    } else {
      target = Core::Path::DepotRootPath() + QStringLiteral("streams/mirror/...");
    }
    // The files left out go with the copy, so that it makes one change.
    QStringList args{source, target};
    for (const QString& f : v.leftOut.value(p))
      args << QLatin1Char('-') + remotePath(Core::EscapedPath::UnescapedToQXEscaped(f));
    steps << server(tr("Integrating %1").arg(p), true, QStringLiteral("copy"), args);
  }
  if (!v.hasCentralServer || !v.mirrored) steps << LocalCopyStep(localPort, v.user, v.workspace, v.charset);
}

QStringList UISandboxConfigurationWizard::SandboxStep(const QString& label, const QString& port, const QString& user,
                                                      const QString& client, const QString& charset,
                                                      const QString& command, const QStringList& args) {
  // Every "qx" step runs as the sandbox's user, never as the broker's own.
  CommandStep::ServerCommand c;
  c.port = port;
  c.user = user;
  c.client = client;
  c.charset = charset;
  c.command = command;
  c.args = args;
  return CommandStep::Server(label, c);
}

QStringList UISandboxConfigurationWizard::LocalCopyStep(const QString& port, const QString& user,
                                                        const QString& client, const QString& charset) {
  return SandboxStep(tr("Integrating local..."), port, user, client, charset, QStringLiteral("copy"),
                     {QStringLiteral("//streams/mirror/..."), QStringLiteral("//streams/local/...")});
}

UISandboxConfigurationWizard::CutAnswer UISandboxConfigurationWizard::askToFinish(const QString& root,
                                                                                  const QString& what) {
  QMessageBox ask(QMessageBox::Question, Platform::ApplicationName(),
                  tr("The set-up of the sandbox %1 was cut short. %2\nFinish its copies, or remove the sandbox?")
                      .arg(root, what),
                  QMessageBox::NoButton, isVisible() ? this : nullptr);
  ask.setTextFormat(Qt::PlainText);
  QAbstractButton* finish = ask.addButton(tr("Finish the Copies"), QMessageBox::AcceptRole);
  QAbstractButton* remove = ask.addButton(tr("Remove the Sandbox"), QMessageBox::DestructiveRole);
  ask.addButton(tr("Leave It"), QMessageBox::RejectRole);
  ask.setDefaultButton(static_cast<QPushButton*>(finish));
  ask.exec();
  if (ask.clickedButton() == finish) return CutAnswer::Finish;
  if (ask.clickedButton() == remove) return CutAnswer::Remove;
  return CutAnswer::Leave;
}

QList<QStringList> UISandboxConfigurationWizard::LocalFinishing(const CopyState& state, const QString& port,
                                                                const QString& user, const QString& client,
                                                                const QString& charset) {
  // A missing local stream is made, filled and synced by the local copy;
  // an empty one is filled with a populate, which submits the mirror's
  // files and opens nothing in the workspace; a sync then brings them,
  // and clobbers no writable file that is there.
  const QStringList sync =
      SandboxStep(tr("Syncing the workspace..."), port, user, client, charset, QStringLiteral("sync"), {});
  if (!state.localExists) return {LocalCopyStep(port, user, client, charset)};
  if (state.localRevisions == 0)
    return {SandboxStep(tr("Integrating local..."), port, user, client, charset, QStringLiteral("populate"),
                        {QStringLiteral("//streams/mirror/..."), QStringLiteral("//streams/local/...")}),
            sync};
  if (state.workspaceUnsynced()) return {sync};
  return {};
}

bool UISandboxConfigurationWizard::runFinishing(const SandboxInfo& sandbox, const QList<QStringList>& steps,
                                                const QString& charset, const QString& central, QString& error) {
  const QString port = QStringLiteral("localhost:%1").arg(sandbox.brokerPort);
  UISandboxConfigExecuteDialog repair(this);
  SetupRecord record;
  record.root = sandbox.root;
  for (const QStringList& s : steps) record.steps << SetupRecord::Step{s, QString(), false, 0};
  repair.setRecord(record);
  repair.setWatchedServers({central});
  repair.init(steps, {}, sandbox.root, port, charset);
  if (repair.exec() == QDialog::Accepted) return true;
  error = tr("The copies of the sandbox %1 were not finished.").arg(sandbox.root);
  return false;
}

bool UISandboxConfigurationWizard::settleSetUp(const SandboxInfo& sandbox, QString& error) {
  SetupRecord record;
  if (!SetupRecord::Read(sandbox.root, record)) return true;
  const QString port = QStringLiteral("localhost:%1").arg(sandbox.brokerPort);
  const QString mirrorToLocal = QStringLiteral("//streams/local/...");
  QList<QStringList> steps;
  // What the sandbox lacks, for the question.
  QStringList what;
  QString user, client, charset;
  bool localPending = false;
  std::shared_ptr<RemoteServer> remote;
  QString branch, unread;
  const bool remoteRead = QXSandboxExecutor::remoteServers(sandbox, remote, branch, unread, editedSandboxUser);
  QString central = remote ? remote->address : QString();
  for (SetupRecord::Step& s : record.steps) {
    // The init ended: the broker lists the sandbox.
    if (s.done || CommandStep::Kind(s.step) != CommandStep::ServerKind) continue;
    const CommandStep::ServerCommand c = CommandStep::ParseServer(s.step);
    user = c.user;
    charset = c.charset;
    if (!c.client.isEmpty()) client = c.client;
    if (c.command == QLatin1String("remote")) {
      if (remote || !remoteRead) continue;
      central = c.args.value(c.args.indexOf(QStringLiteral("-p")) + 1);
      what << tr("its link to the central server %1").arg(central);
    } else if (c.command == QLatin1String("copy") && c.args.value(1) == mirrorToLocal) {
      // Made whole below, by what the local stream holds.
      localPending = true;
      continue;
    } else if (c.command == QLatin1String("copy")) {
      // A copy the broker ended after the cut made its change.
      int change = 0;
      QString ignored;
      if (QXSandboxExecutor::lastChange(port, c.user, c.args.value(1), change, ignored) && change > 0) {
        s.done = true;
        s.change = change;
        continue;
      }
      what << tr("the folder %1").arg(s.path.isEmpty() ? c.args.value(0) : s.path);
    } else if (c.command == QLatin1String("populate") || c.command == QLatin1String("sync")) {
      localPending = true;
      continue;
    }
    // At the port the sandbox listens on now: one moved since its record
    // was written names a port that is another program's.
    CommandStep::ServerCommand here = c;
    here.port = port;
    steps << CommandStep::Server(CommandStep::Label(s.step), here);
  }
  if (localPending) {
    CopyState state;
    QString ignored;
    const QList<QStringList> local =
        QXSandboxExecutor::copyState(port, user, client, state, ignored)
            ? LocalFinishing(state, port, user, client, charset)
            : QList<QStringList>{LocalCopyStep(port, user, client, charset)};
    if (!local.isEmpty()) what << tr("its local stream //streams/local and its workspace %1").arg(client);
    steps << local;
  }
  if (what.isEmpty()) {
    // Nothing is missing that the set-up was to make.
    SetupRecord::Remove(sandbox.root);
    return true;
  }
  switch (askToFinish(sandbox.root, tr("Not yet copied into it: %1.").arg(what.join(QStringLiteral("; "))))) {
    case CutAnswer::Finish:
      return runFinishing(sandbox, steps, charset, central, error);
    case CutAnswer::Remove:
      return removeAsked(sandbox, error);
    case CutAnswer::Leave:
      break;
  }
  return true;
}

bool UISandboxConfigurationWizard::finishHalfMade(const SandboxInfo& sandbox, const QString& user,
                                                  const QString& client, QString& error) {
  if (!mirrored) return finishUnmirrored(sandbox, error);
  const QString port = QStringLiteral("localhost:%1").arg(sandbox.brokerPort);
  CopyState state;
  QString unread;
  // A sandbox whose streams cannot be read here is edited as it is.
  if (!QXSandboxExecutor::copyState(port, user, client, state, unread) || !state.halfMade()) return true;
  QString what;
  if (!state.localExists)
    what = tr("Its mirror stream holds %1 files of the central server, but its local stream //streams/local "
              "was never made: its workspace %2 has none of them.")
               .arg(state.mirrorFiles)
               .arg(client);
  else if (state.localUnmade())
    what = tr("Its mirror stream holds %1 files of the central server, but its local stream //streams/local "
              "holds none.")
               .arg(state.mirrorFiles);
  else
    what = tr("Its local stream //streams/local holds %1 files, but its workspace %2 has none of them.")
               .arg(state.localFiles)
               .arg(client);
  const QString charset = centralServerPage->getCharset();
  switch (askToFinish(sandbox.root, what)) {
    case CutAnswer::Finish:
      return runFinishing(sandbox, LocalFinishing(state, port, user, client, charset), charset,
                          centralServerPage->getHost() + QLatin1Char(':') + centralServerPage->getPort(), error);
    case CutAnswer::Remove:
      return removeAsked(sandbox, error);
    case CutAnswer::Leave:
      break;
  }
  return true;
}

bool UISandboxConfigurationWizard::finishUnmirrored(const SandboxInfo& sandbox, QString& error) {
  // Nothing but the remote tells what the set-up was to copy: the workspace
  // or stream and the folders are picked again, and Done runs the copies.
  // A sandbox made of an empty workspace or stream looks the same.
  QMessageBox ask(QMessageBox::Question, Platform::ApplicationName(),
                  tr("The set-up of the sandbox %1 was cut short before its first copy, or found nothing to copy: "
                     "it is linked to the central server %2, but no folder of it was copied into the sandbox.\n"
                     "Finish its copies (pick the workspace or stream and the folders to copy), or remove the "
                     "sandbox?")
                      .arg(sandbox.root,
                           centralServerPage->getHost() + QLatin1Char(':') + centralServerPage->getPort()),
                  QMessageBox::NoButton, isVisible() ? this : nullptr);
  ask.setTextFormat(Qt::PlainText);
  QAbstractButton* finish = ask.addButton(tr("Finish the Copies"), QMessageBox::AcceptRole);
  QAbstractButton* remove = ask.addButton(tr("Remove the Sandbox"), QMessageBox::DestructiveRole);
  ask.setDefaultButton(static_cast<QPushButton*>(finish));
  // Closed, the box changes nothing: the pages that follow can be left.
  ask.setEscapeButton(finish);
  ask.exec();
  if (ask.clickedButton() == remove) return removeAsked(sandbox, error);
  return true;
}

bool UISandboxConfigurationWizard::brokerPortTaken(SandboxInfo& sandbox, const QString& said, QString& error) {
  QWidget* parent = isVisible() ? this : nullptr;
  // The broker names the port its configuration gives, which the list may
  // not.
  static const QRegularExpression servedBy(QStringLiteral("port localhost:(\\d+) serves another sandbox, "));
  // Another server on the local server's port: a move takes the local
  // server to a free port too.
  static const QRegularExpression localHeld(
      QStringLiteral("not this sandbox's local server, answers on its port localhost:(\\d+);"));
  const QRegularExpressionMatch served = servedBy.match(said);
  const QRegularExpressionMatch local = localHeld.match(said);
  QString text;
  if (local.hasMatch()) {
    const QString localPort = local.captured(1);
    // The other server may be one of this user's own sandboxes.
    const QString own = QXSandboxExecutor::sandboxUsingPort(Platform::QXSandboxPath(), localPort.toInt(), sandbox.root);
    text = (own.isEmpty() ? tr("Another server holds the port %1 of the local server of the sandbox %2")
                                .arg(localPort, sandbox.root)
                          : tr("Your sandbox %1 holds the port %2 of the local server of the sandbox %3")
                                .arg(own, localPort, sandbox.root)) +
           tr(", so the sandbox cannot start.\nMove the sandbox to another port (its local server to a free one "
              "too), or remove it? Its workspace keeps its files either way.");
  } else {
    const QString holder = served.hasMatch() ? tr("Another sandbox's broker serves") : tr("Another program holds");
    const QString heldPort = served.hasMatch() ? served.captured(1) : QString::number(sandbox.brokerPort);
    text = tr("%1 the port %2 of the sandbox %3: its broker cannot listen there, so "
              "the sandbox cannot start.\nMove the sandbox to another port, or remove it? Its workspace "
              "keeps its files either way.")
               .arg(holder, heldPort, sandbox.root);
  }
  for (;;) {
    QMessageBox ask(QMessageBox::Question, Platform::ApplicationName(), text, QMessageBox::NoButton, parent);
    ask.setTextFormat(Qt::PlainText);
    QAbstractButton* move = ask.addButton(tr("Choose Another Port"), QMessageBox::AcceptRole);
    QAbstractButton* remove = ask.addButton(tr("Remove the Sandbox"), QMessageBox::DestructiveRole);
    QAbstractButton* leave = ask.addButton(tr("Leave It"), QMessageBox::RejectRole);
    ask.setDefaultButton(static_cast<QPushButton*>(move));
    ask.setEscapeButton(leave);
    ask.exec();
    if (ask.clickedButton() == remove) return removeAsked(sandbox, error);
    if (ask.clickedButton() != move) {
      // Told already: nothing more is said.
      error.clear();
      return false;
    }
    int port = 0;
    if (!askBrokerPort(sandbox, port)) continue;
    QString text;
    bool taken = false;
    if (QXSandboxExecutor::moveTo(Platform::QXSandboxPath(), sandbox, port, text, &taken)) {
      const int former = sandbox.brokerPort;
      const int formerLocal = sandbox.qxdPort;
      sandbox.brokerPort = port;
      // The local server's new port, as the broker lists it now.
      SandboxInfo moved;
      SBError unread;
      if (QXSandboxExecutor::sandboxByLocation(Platform::QXSandboxPath(), sandbox.root, moved, unread))
        sandbox.qxdPort = moved.qxdPort;
      QString told = tr("The sandbox %1 listens on the port %2 from now on, no longer on %3.")
                         .arg(sandbox.root)
                         .arg(port)
                         .arg(former);
      if (sandbox.qxdPort != formerLocal && sandbox.qxdPort > 0)
        told += QLatin1Char(' ') + tr("Its local server moved from the port %1 to %2.")
                                        .arg(formerLocal)
                                        .arg(sandbox.qxdPort);
      ShowWizardInformation(parent, told);
      return true;
    }
    // Another program took the chosen port meanwhile: asked again.
    if (!taken) {
      error = text;
      return false;
    }
    ShowWizardError(parent, text);
  }
}

bool UISandboxConfigurationWizard::askBrokerPort(const SandboxInfo& sandbox, int& port) {
  QWidget* parent = isVisible() ? this : nullptr;
  QList<SandboxInfo> listed;
  SBError unlisted;
  QXSandboxExecutor::sandboxes(Platform::QXSandboxPath(), listed, unlisted);
  int proposed = SandboxPropertiesPage::FreePortFrom(sandbox.brokerPort + 1, listed);
  for (;;) {
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("brokerPortDialog"));
    dialog.setWindowTitle(Platform::ApplicationName());
    dialog.setLabelText(tr("The port of this machine the sandbox %1 is to listen on:").arg(sandbox.root));
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setIntRange(1, 65535);
    dialog.setIntValue(proposed);
    if (dialog.exec() != QDialog::Accepted) return false;
    port = dialog.intValue();
    QList<SandboxInfo> now;
    QString refused = SandboxPropertiesPage::PortNumberRefusal(port, now);
    if (refused.isEmpty()) refused = propertiesPage->portUseRefusal(port);
    if (refused.isEmpty()) return true;
    ShowWizardError(parent, refused);
    proposed = port;
  }
}

bool UISandboxConfigurationWizard::removeAsked(const SandboxInfo& sandbox, QString& error) {
  QString said;
  if (!QXSandboxExecutor::remove(Platform::QXSandboxPath(), sandbox.root, said)) {
    error = tr("The sandbox %1 could not be removed:\n%2").arg(sandbox.root, said);
    return false;
  }
  SetupRecord::Remove(sandbox.root);
  ShowWizardInformation(isVisible() ? this : nullptr,
                        tr("The sandbox %1 was removed. Its workspace keeps the files it holds.").arg(sandbox.root));
  // Nothing is left to edit.
  QTimer::singleShot(0, this, &UISandboxConfigurationWizard::reject);
  error.clear();
  return false;
}

void UISandboxConfigurationWizard::askToRemoveCutInit(const QString& root) {
  QMessageBox ask(QMessageBox::Question, Platform::ApplicationName(),
                  tr("The set-up of the sandbox %1 was cut short before the sandbox was made: it cannot be edited "
                     "or started.\nRemove what the set-up made? Its workspace keeps its files.")
                      .arg(root),
                  QMessageBox::NoButton, isVisible() ? this : nullptr);
  ask.setTextFormat(Qt::PlainText);
  QAbstractButton* remove = ask.addButton(tr("Remove the Sandbox"), QMessageBox::DestructiveRole);
  QAbstractButton* leave = ask.addButton(tr("Leave It"), QMessageBox::RejectRole);
  ask.setDefaultButton(static_cast<QPushButton*>(leave));
  ask.setEscapeButton(leave);
  ask.exec();
  if (ask.clickedButton() != remove) return;
  SandboxInfo sandbox;
  sandbox.root = root;
  QString error;
  removeAsked(sandbox, error);
  if (!error.isEmpty()) showStartError(error);
}

SetupRecord UISandboxConfigurationWizard::RecordOf(const QString& root, const QList<QStringList>& steps,
                                                  const QStringList& paths) {
  SetupRecord record;
  record.root = root;
  for (const QStringList& step : steps) {
    SetupRecord::Step s{step, QString(), false, 0};
    for (const QString& p : paths)
      if (CommandStep::Label(step) == tr("Integrating %1").arg(p)) s.path = p;
    record.steps << s;
  }
  return record;
}

void UISandboxConfigurationWizard::getCommands(QList<QStringList>& steps, QList<QStringList>& rollbackSteps) {
  BuildCommands(stepValues(), steps, rollbackSteps);
}

QList<QStringList> UISandboxConfigurationWizard::getCommandList() {
  QList<QStringList> steps, rollbackSteps;
  getCommands(steps, rollbackSteps);
  return steps + rollbackSteps;
}

void UISandboxConfigurationWizard::accept() {
  if (executionOption != 0) {
    QDialog::accept();
    return;
  }
  const QString root = QXSandboxExecutor::qxsandboxRootDirectory(propertiesPage->getSandboxLocation());
  // An edited sandbox deleted meanwhile has no broker to run the steps:
  // said as that, and the wizard ends with nothing run.
  if (isExistingSandbox() && QXSandboxExecutor::isGone(Platform::QXSandboxPath(), root)) {
    ShowWizardError(this, QXSandboxExecutor::goneText(root));
    QDialog::reject();
    return;
  }
  // A run is its dialog's whole life: a Done again, after a port was
  // taken, starts afresh.
  delete executeDialog;
  executeDialog = new UISandboxConfigExecuteDialog(this);
  QList<QStringList> steps, rollbackSteps;
  const StepValues values = stepValues();
  BuildCommands(values, steps, rollbackSteps);
  executeDialog->init(steps, rollbackSteps, root, getSandboxServerPort(), getCharset());
  if (!steps.isEmpty()) executeDialog->setRecord(RecordOf(root, steps, values.paths));
  if (values.linked) {
    Op::Configuration central;
    central.setPort(values.centralHost + QLatin1Char(':') + values.centralPort);
    central.setUser(values.centralUser);
    central.setCharset(centralServerPage->getCharset());
    executeDialog->setCentralServer(central);
  }
  if (isCreatingNewSandbox()) executeDialog->setWorkspaceFolder(propertiesPage->getSandboxLocation());
  if (executeDialog->exec() == QDialog::Accepted) {
    QDialog::accept();
  } else if (executeDialog->portTaken()) {
    // Nothing was made: the user keeps every choice and picks a port.
    const QString port = propertiesPage->getPort();
    QString holder = QXSandboxExecutor::sandboxUsingPort(Platform::QXSandboxPath(), port.toInt(), root);
    if (holder.isEmpty()) holder = executeDialog->portTakenBy();
    // Every sandbox the broker lists is the user's own.
    ShowWizardError(this, holder.isEmpty()
                              ? tr("Another program holds the port %1, so the sandbox was not made: nothing of it "
                                   "was left. Choose another port.")
                                    .arg(port)
                              : tr("Your sandbox %1 uses the port %2, so the sandbox was not made: nothing of "
                                   "it was left. Choose another port.")
                                    .arg(holder, port));
    if (currentId() == SummaryPageId) back();
    propertiesPage->markPort();
  } else {
    QDialog::reject();
  }
}

bool UISandboxConfigurationWizard::getSandboxConfig(Op::Configuration& configuration, QString& error) {
  if (!executeDialog) {
    error = tr("The sandbox has not been set up.");
    return false;
  }
  return executeDialog->getSandboxConfig(configuration, error);
}
