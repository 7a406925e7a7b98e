#include "desktop/applets/qxcentralsettingsfile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextCodec>
#include <QTimer>
#include <QWebFrame>
#include <QWebSettings>

#include "desktop/applets/json.h"
#include "desktop/applets/qxnetwork.h"
#include "desktop/applets/qxprotectsreader.h"
#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/applets/workspacehook.h"
#include "desktop/core/util/path.h"
#include "desktop/gui/vscriptwarningdialog.h"
#include "desktop/op/context.h"
#include "desktop/op/eventwait.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appletpermissions.h"
#include "desktop/shell/features.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/views/submittedchangespecview.h"

namespace {

const char kContext[] = "CentralSettingsFile";
// Set on a reply cut short for its size, and on one past its deadline.
const char kTooBig[] = "qxCentralSettingsTooBig";
const char kTooLate[] = "qxCentralSettingsTooLate";
const char kDepotUrlPrefix[] = "qx:///files";
// The evaluation page's document where the file is no depot file: its
// origin must be qx for QXJsApi, and the workspace's server's own.
const char kEvaluationBase[] = "qx:///files/";

// The connection limits "QXVOverrides" may set, in the order applied.
const char* const kIntOverrides[] = {"%:Connection/RefreshRate", "%:Connection/MaxChangelistFileCount",
                                     "%:Connection/MaxSpecListFetchCount", "%:Connection/MaxFilePreviewSize"};

const char kSettingsVariable[] = "QXCentralSettingsJSON";
const char kRedirectKey[] = "Redirect";
const char kOverridesKey[] = "QXVOverrides";
const char kRedirectEntry[] = "centralSettingsFile";
const char kDefaultCentralSettings[] = "ApplicationSettings.xml:DefaultCentralSettings";
// Applets are never run for a server whose text begins with this host; empty
// disables the rule (every text begins with "").
const char kDemoServerHost[] = "";
const int kMacPlatform = 1;
const int kMainTabsListed = 25;

// The detail panes of the listing, in its order.
const struct {
  const char* key;
  const char* label;
} kDetailPanes[] = {
    {"qxv_detailspane_file", QT_TRANSLATE_NOOP("CentralSettingsFile", "Files:")},
    {"qxv_detailspane_folderhistory", QT_TRANSLATE_NOOP("CentralSettingsFile", "Folders:")},
    {"qxv_detailspane_revision", QT_TRANSLATE_NOOP("CentralSettingsFile", "Revisions:")},
    {"qxv_detailspane_submitted_changelist", QT_TRANSLATE_NOOP("CentralSettingsFile", "Submitted changelists:")},
    {"qxv_detailspane_job", QT_TRANSLATE_NOOP("CentralSettingsFile", "Jobs:")},
    {"qxv_detailspane_pending_changelist", QT_TRANSLATE_NOOP("CentralSettingsFile", "Pending changelists:")},
    {"qxv_detailspane_branch_mapping", QT_TRANSLATE_NOOP("CentralSettingsFile", "Branch mappings:")},
    {"qxv_detailspane_label", QT_TRANSLATE_NOOP("CentralSettingsFile", "Labels:")},
    {"qxv_detailspane_workspace", QT_TRANSLATE_NOOP("CentralSettingsFile", "Workspaces:")},
};

QString Tr(const char* text) { return QCoreApplication::translate(kContext, text); }

Shell::AppletPermissions RestoredPermissions() {
  Shell::AppletPermissions p;
  p.restore();
  return p;
}

// The frame's document at a qx origin, so that QXJsApi may be offered.
void OpenEmptyQxDocument(QWebFrame* frame, const QString& location, Shell::Workspace* workspace) {
  QUrl base(location);
  if (base.scheme() != QLatin1String("qx")) {
    Op::Configuration own;
    if (Op::Context* context = workspace ? workspace->context() : nullptr) own = context->configuration();
    Op::Configuration unused;
    QString depotPath;
    QXNetworkReply::parseUrl(QUrl(QLatin1String(kEvaluationBase)), own, unused, depotPath, base);
  }
  frame->setHtml(QString(), base);
}

QString DepotUrlForm(const QString& depotPath) { return QLatin1String(kDepotUrlPrefix) + depotPath.mid(1); }

QString Slashes(QString text) { return text.replace(QLatin1Char('\\'), QLatin1Char('/')); }

QUrl ResolveLocation(const QString& location, const QString& basePath) {
  if (Core::Path::IsDepotPath(location)) return QUrl(DepotUrlForm(location));
  if (location.startsWith(QLatin1String("\\\\"))) return QUrl(Slashes(location));
  if (location.startsWith(QLatin1String("qx://")) || location.startsWith(QLatin1String("file://")) ||
      location.startsWith(QLatin1String("http://")))
    return QUrl(location);
  const QString base = Core::Path::IsDepotPath(basePath) ? DepotUrlForm(basePath) : Slashes(basePath);
  return QUrl(base).resolved(QUrl(Slashes(location)));
}

}  // namespace

QStringList VariantToList(const QVariant& value) {
  if (value.type() == QVariant::List) return value.toStringList();
  if (value.type() == QVariant::String) {
    const QString s = value.toString();
    if (!s.isEmpty()) return QStringList{s};
  }
  return QStringList();
}

QXCentralSettingsFile::QXCentralSettingsFile(Shell::Workspace* workspace)
    : CentralSettingsFile(workspace), mWorkspace(workspace) {}

QXCentralSettingsFile::~QXCentralSettingsFile() {
  // The object first: the page may still be in a call of the engine.
  delete mJsApi.data();
  if (mSettingsPage) mSettingsPage->deleteLater();
}

QXCentralSettingsFile* QXCentralSettingsFile::Of(const Shell::Workspace* workspace) {
  return workspace ? qobject_cast<QXCentralSettingsFile*>(workspace->centralSettingsFile()) : nullptr;
}

bool QXCentralSettingsFile::isLoaded() const { return mLoadDone && !mContents.isEmpty(); }

QString QXCentralSettingsFile::diagnosticMessage() const {
  QStringList escaped;
  escaped.reserve(mStartupInfo.size());
  for (const QString& line : mStartupInfo) escaped << line.toHtmlEscaped();
  return escaped.join(QLatin1String("<br>"));
}

QUrl QXCentralSettingsFile::ensureAbsolutePath(const QString& location) const {
  return ResolveLocation(location, mPath);
}

QVariant QXCentralSettingsFile::entryPoints(const QString& key) const {
  return isLoaded() ? entryPointsInternal(key) : QVariant();
}

QStringList QXCentralSettingsFile::entryPointsAsStrings(const QString& key) const {
  return VariantToList(entryPoints(key));
}

QVariant QXCentralSettingsFile::entryPointsInternal(const QString& key) const {
  // Owned here, never by the workspace: the script may keep references to
  // the object, and nothing of it may outlive this call.
  QPointer<QXWebPage> page(new QXWebPage);
  auto* box = new StrongBox(mWorkspace, StrongBox::CENTRAL_SETTINGS, page);
  box->settingsKey = key;
  if (mWorkspace)
    if (QNetworkAccessManager* manager = mWorkspace->networkAccessManager()) page->setNetworkAccessManager(manager);
  QWebSettings* settings = page->settings();
  settings->setAttribute(QWebSettings::JavascriptEnabled, true);
  settings->setAttribute(QWebSettings::PluginsEnabled, false);
  QWebFrame* frame = page->mainFrame();
  OpenEmptyQxDocument(frame, mPath, mWorkspace);
  box->installInFrame(frame);
  emit evaluating(page);

  QVariant result;
  if (page) result = frame->evaluateJavaScript(mContents);

  if (page && !mConsoleErrorReported) {
    for (const QXWebPageError& e : page->consoleMessages()) {
      addStartupInfo(Tr("%1, line %2 reading central settings file").arg(e.message).arg(e.lineNumber));
      if (e.message.contains(QLatin1String("parse error"), Qt::CaseInsensitive)) {
        mConsoleErrorReported = true;
        break;
      }
    }
  }
  delete page.data();
  return result;
}

QVariant QXCentralSettingsFile::readPrefValue(const QVariantHash& overrides, const char* prefName,
                                              QVariant::Type type) {
  const QStringList parts = QString::fromLatin1(prefName).split(QLatin1Char(':'));
  if (parts.size() < 2) return QVariant();
  const QVariant value = overrides.value(parts.at(1));
  return value.type() == type ? value : QVariant();
}

void QXCentralSettingsFile::setOverride(const QVariantHash& overrides, const char* prefName, QVariant::Type type) {
  const QVariant value = readPrefValue(overrides, prefName, type);
  if (value.isNull() || !mWorkspace) return;
  Prefs::SetOverride(Prefs::WS(mWorkspace->scopeName(), prefName), value);
}

void QXCentralSettingsFile::applyOverrides(const QVariantHash& overrides) {
  for (const char* pref : kIntOverrides) setOverride(overrides, pref, QVariant::Int);
  mDisableJobsColumn = readPrefValue(overrides, Gui::DISABLE_JOBS_COLUMN, QVariant::Bool);
}

void QXCentralSettingsFile::acceptFile(const QString& text, const QString& location) {
  mPath = location;
  mContents = text;
}

void QXCentralSettingsFile::setLoaded(bool ok) {
  mLoadDone = true;
  if (!ok) mContents.clear();
  if (mWorkspace)
    Prefs::SetOverride(Prefs::WS(mWorkspace->scopeName(), Gui::DISABLE_JOBS_COLUMN),
                       QVariant(mDisableJobsColumn.toBool() ? 1 : 0));
  emit loaded(ok);
}

void QXCentralSettingsFile::init() {
  const int generation = ++mGeneration;
  clearStartupInfo();
  addStartupInfo(Tr("Checking permissions table for central settings file"));
  mUsingDefaultFile = false;
  mServerCheckDone = false;
  mDefaultFileUrl = QUrl();
  mRedirects = 0;
  mVisited.clear();
  for (QXProtectsReader* old : findChildren<QXProtectsReader*>(QString(), Qt::FindDirectChildrenOnly))
    old->deleteLater();
  auto* reader = new QXProtectsReader(this, mWorkspace ? mWorkspace->context() : nullptr);
  connect(reader, &QXProtectsReader::done, this, [this, reader, generation](const QString& path, int line) {
    reader->deleteLater();
    if (generation == mGeneration) onPathFound(path, line);
  });
}

void QXCentralSettingsFile::onPathFound(const QString& found, int line) {
  QString path = found;
  QString answer;
  if (line >= 0 && !path.isEmpty()) {
    answer = Tr("yes (line %1 of permissions table)").arg(line);
  } else {
    answer = Tr("no path found in permissions table");
    path.clear();
    if (RestoredPermissions().appletsAllowed()) {
      const QString fallback = Prefs::Value<QString>(Prefs::FQ(kDefaultCentralSettings), QString());
      if (!fallback.isEmpty()) {
        path = fallback;
        answer = Tr("yes: default central settings file specified");
        mUsingDefaultFile = true;
      }
    }
  }
  addStartupInfo(Tr("Central settings file specified for user: %1").arg(answer));
  if (path.isEmpty()) {
    setLoaded(false);
    return;
  }
  QUrl url;
  if (Core::Path::IsDepotPath(path)) {
    url = QUrl(DepotUrlForm(path));
  } else {
    url = QUrl(path);
    if (url.scheme().isEmpty()) url = QUrl::fromLocalFile(path);
  }
  if (mUsingDefaultFile && url.isLocalFile()) mDefaultFileUrl = url;
  if (mayRead(url)) loadFile(url);
}

bool QXCentralSettingsFile::mayRead(const QUrl& url) {
  const QString scheme = url.scheme();
  // Whatever is read here runs with QXJsApi: a location anybody on the
  // path could write, or a local file the server named, is not read.
  const bool ok = url.isValid() && (scheme == QLatin1String("qx") || scheme == QLatin1String("https") ||
                                    (url.isLocalFile() && url == mDefaultFileUrl && !mDefaultFileUrl.isEmpty()));
  if (ok) return true;
  addStartupInfo(Tr("Central settings file refused: %1 (only qx and https locations are read)").arg(url.toString()));
  setLoaded(false);
  return false;
}

bool QXCentralSettingsFile::followRedirect(const QUrl& url) {
  if (mRedirects >= kMaxRedirects || mVisited.contains(url)) {
    addStartupInfo(Tr("Central settings redirect limit reached at %1").arg(url.toString()));
    setLoaded(false);
    return false;
  }
  ++mRedirects;
  if (mayRead(url)) loadFile(url);
  return true;
}

void QXCentralSettingsFile::loadFile(const QUrl& url) {
  mVisited.insert(url);
  QNetworkAccessManager* manager = mWorkspace ? mWorkspace->networkAccessManager() : nullptr;
  if (!manager) {
    onLoaded(QString(), url.toString());
    return;
  }
  const int generation = mGeneration;
  // A file that never ends (a server sending a byte a second) ends the load
  // at the connection's own bound.
  const int limitMs = Op::ServerWaitLimitMs();
  const QString wait = QString::number(limitMs / 1000.0);
  addStartupInfo(Tr("Loading central settings file %1, waiting at most %2 s").arg(url.toString(), wait));
  QNetworkReply* reply = manager->get(QNetworkRequest(url));
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, this, [this, reply, generation, wait] {
    if (generation != mGeneration || reply->isFinished()) return;
    reply->setProperty(kTooLate, true);
    addStartupInfo(
        Tr("Central settings file refused: %1 did not arrive within %2 s").arg(reply->url().toString(), wait));
    reply->abort();
    setLoaded(false);
  });
  deadline->start(limitMs);
  connect(reply, &QNetworkReply::errorOccurred, this,
          [this, reply, generation](QNetworkReply::NetworkError code) { fileRequestError(reply, code, generation); });
  connect(reply, &QNetworkReply::readyRead, this, [reply] {
    if (reply->bytesAvailable() <= kMaxFileBytes || reply->property(kTooBig).toBool()) return;
    reply->setProperty(kTooBig, true);
    reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { fileRequestFinished(reply, generation); });
}

void QXCentralSettingsFile::fileRequestError(QNetworkReply* reply, QNetworkReply::NetworkError code, int generation) {
  if (generation != mGeneration || reply->property(kTooLate).toBool()) return;
  const QString text = QXNetworkAccessManager::networkErrorToString(reply, code);
  if (!text.isEmpty()) addStartupInfo(text);
}

void QXCentralSettingsFile::fileRequestFinished(QNetworkReply* reply, int generation) {
  reply->deleteLater();
  // Its load ended at the deadline.
  if (generation != mGeneration || reply->property(kTooLate).toBool()) return;
  if (reply->property(kTooBig).toBool() || reply->bytesAvailable() > kMaxFileBytes) {
    addStartupInfo(Tr("Central settings file refused: %1 is larger than %2 MB")
                       .arg(reply->url().toString())
                       .arg(kMaxFileBytes >> 20));
    setLoaded(false);
    return;
  }
  // A failed fetch reads as nothing, whatever error page came with it.
  const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
  QTextCodec* codec = QTextCodec::codecForName("utf-8");
  onLoaded(codec->toUnicode(bytes), reply->url().toString());
}

void QXCentralSettingsFile::onLoaded(const QString& text, const QString& location) {
  if (text.isEmpty()) {
    addStartupInfo(Tr("Warning: central settings file not found at %1").arg(location));
    setLoaded(false);
    return;
  }
  addStartupInfo(Tr("Loaded central settings file at %1").arg(location));
  const QString json = Json::Parser::findJson(text, QLatin1String(kSettingsVariable));
  if (!json.isEmpty() && !parseJson(json, location)) return;
  setCentralSettingsFile(text, location);
}

bool QXCentralSettingsFile::parseJson(const QString& json, const QString& location) {
  const Json::ParseResult r = Json::Parser::parse(json);
  if (!r.ok) {
    addStartupInfo(Tr("Parse error at line %1, column %2: %3").arg(r.line).arg(r.column).arg(r.errorString));
    return true;
  }
  const QVariantHash settings = r.value.toHash();
  const QVariant redirect = settings.value(QLatin1String(kRedirectKey));
  if (redirect.type() == QVariant::String && !redirect.toString().isEmpty()) {
    addStartupInfo(Tr("Central settings file redirect to: %1").arg(redirect.toString()));
    // Against the file that names it: it is not accepted, so the file
    // accepted last may be another load's.
    followRedirect(ResolveLocation(redirect.toString(), location));
    return false;
  }
  const QVariant overrides = settings.value(QLatin1String(kOverridesKey));
  if (Platform::RunningInQXV() && overrides.type() == QVariant::Hash) applyOverrides(overrides.toHash());
  return true;
}

void QXCentralSettingsFile::setCentralSettingsFile(const QString& text, const QString& location) {
  // The question and the script run nested event loops, in which a new
  // init may start another load; this one then ends there, unannounced.
  const int generation = mGeneration;
  const bool passed = passesGate();
  if (generation != mGeneration) return;
  if (!passed) {
    setLoaded(false);
    return;
  }
  mServerCheckDone = true;
  acceptFile(text, location);
  replaceSettingsPage();
  const bool redirecting = redirected();
  if (generation == mGeneration && !redirecting) setLoaded(true);
}

bool QXCentralSettingsFile::redirected() {
  const int generation = mGeneration;
  const QStringList target = VariantToList(entryPointsInternal(QLatin1String(kRedirectEntry)));
  if (generation != mGeneration) return true;
  if (target.isEmpty() || target.first().isEmpty()) return false;
  addStartupInfo(Tr("Central settings redirect: %1").arg(target.first()));
  followRedirect(ensureAbsolutePath(target.first()));
  return true;
}

bool QXCentralSettingsFile::passesGate() {
  if (!customizationsAllowed()) return false;
  if (mServerCheckDone) return true;
  const QString server = mWorkspace ? mWorkspace->configuration().port() : QString();
  const bool accepted = appletsAllowedForServer(server) || mUsingDefaultFile;
  addStartupInfo(Tr("Vostrell applets accepted for this server: %1").arg(accepted ? Tr("yes") : Tr("no")));
  return accepted;
}

bool QXCentralSettingsFile::customizationsAllowed() {
  if (!Platform::IsWebkitCompatible() || !mWorkspace) return false;
  if (Platform::RunningInQXAdmin()) {
    Op::Context* c = mWorkspace->context();
    if (!c || c->maximumPermission() != Op::MaxPermSuper) return false;
  } else if (!mWorkspace->isFeatureEnabled(Gui::Features::QXVAPPLETS)) {
    return false;
  }
  if (!RestoredPermissions().appletsAllowed()) {
    addStartupInfo(Tr("Applets disabled in Preferences for all servers"));
    return false;
  }
  return true;
}

bool QXCentralSettingsFile::appletsAllowedForServer(const QString& server) {
  if (server.isEmpty()) return false;
  return !appletsRefusedForServer(server) && appletsTrustedForServer(server);
}

bool QXCentralSettingsFile::appletsRefusedForServer(const QString& server) {
  const QString demo = QLatin1String(kDemoServerHost);
  if (!demo.isEmpty() && server.startsWith(demo)) {
    addStartupInfo(Tr("Applets are disabled for ") + demo);
    return true;
  }
  if (RestoredPermissions().isRefusedServer(server)) {
    addStartupInfo(Tr("Applets disabled in Preferences for") + QLatin1Char(' ') + QLatin1Char('"') + server +
                   QLatin1Char('"'));
    return true;
  }
  return false;
}

bool QXCentralSettingsFile::appletsTrustedForServer(const QString& server) {
  if (RestoredPermissions().isTrustedServer(server)) return true;
  if (!Platform::RunningInQXAdmin()) return false;

  Gui::VScriptWarningDialog dialog(nullptr, server);
  if (Platform::ID() == kMacPlatform) dialog.setWindowFlags(Qt::Sheet);
  dialog.setWindowModality(Qt::WindowModal);
  const int answer = dialog.exec();
  // The dialog pushed it; it is popped whatever the answer.
  QApplication::restoreOverrideCursor();
  if (answer == QDialog::Accepted) {
    if (dialog.isTrustServerChecked()) {
      Shell::AppletPermissions p = RestoredPermissions();
      p.addTrustedServer(server);
      p.save();
      return true;
    }
    if (dialog.isAcceptOnceServerChecked()) return true;
    addStartupInfo(Tr("Vostrell applets accepted: no"));
    if (dialog.isRefuseServerChecked() && !dialog.isRefuseOnceServerChecked()) {
      Shell::AppletPermissions p = RestoredPermissions();
      p.addRefusedServer(server);
      p.save();
    }
    return false;
  }
  addStartupInfo(Tr("Vostrell applets accepted: no"));
  return false;
}

void QXCentralSettingsFile::replaceSettingsPage() {
  delete mSettingsPage.data();
  mSettingsPage = new QXWebPage;
  mJsApi = new StrongBox(mWorkspace, StrongBox::CENTRAL_SETTINGS, mSettingsPage);
  if (QNetworkAccessManager* manager = mWorkspace ? mWorkspace->networkAccessManager() : nullptr)
    mSettingsPage->setNetworkAccessManager(manager);
  mSettingsPage->settings()->setAttribute(QWebSettings::JavascriptEnabled, true);
  mSettingsPage->settings()->setAttribute(QWebSettings::PluginsEnabled, false);
  QWebFrame* frame = mSettingsPage->mainFrame();
  OpenEmptyQxDocument(frame, mPath, mWorkspace);
  mJsApi->installInFrame(frame);
  connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this,
          &QXCentralSettingsFile::handleJavaScriptWindowObjectCleared);
}

void QXCentralSettingsFile::handleJavaScriptWindowObjectCleared() {
  if (!mSettingsPage || !mJsApi) return;
  // installInFrame offers the object only to frames of the qx origin.
  QWebFrame* main = mSettingsPage->mainFrame();
  mJsApi->installInFrame(main);
  for (QWebFrame* child : main->childFrames()) mJsApi->installInFrame(child);
}

QStringList QXCentralSettingsFile::customizationsList(const QString& indent) const {
  QStringList out;
  const auto entries = [this](const char* key) { return entryPointsAsStrings(QLatin1String(key)); };
  const auto section = [&](const char* heading, const QStringList& list, int limit) {
    if (list.isEmpty()) return;
    out << Tr(heading).toHtmlEscaped();
    for (int i = 0; i < list.size() && i < limit; ++i) out << indent + list.at(i).toHtmlEscaped();
  };
  if (Platform::RunningInQXAdmin()) {
    section(QT_TRANSLATE_NOOP("CentralSettingsFile", "Alerts:"), entries("qxadmin_alerts"), INT_MAX);
    section(QT_TRANSLATE_NOOP("CentralSettingsFile", "Main tabs:"), entries("qxadmin_mainTabs"), kMainTabsListed);
  } else if (Platform::RunningInQXV() || Platform::RunningFromCommandLine()) {
    section(QT_TRANSLATE_NOOP("CentralSettingsFile", "Submit dialog:"), entries("qxv_submitDialog"), 1);
    section(QT_TRANSLATE_NOOP("CentralSettingsFile", "Main tabs:"), entries("qxv_mainTabs"), kMainTabsListed);
    bool headed = false;
    for (const auto& pane : kDetailPanes) {
      const QStringList list = entries(pane.key);
      if (list.isEmpty()) continue;
      if (!headed) out << Tr("Details panes:").toHtmlEscaped();
      headed = true;
      out << indent + (Tr(pane.label) + QLatin1Char(' ') + list.first()).toHtmlEscaped();
    }
  }
  return out;
}

int QXCentralSettingsFile::customizationsMessage(QString& message) const {
  const QStringList list = customizationsList(QStringLiteral("&nbsp;&nbsp;"));
  message = diagnosticMessage();
  if (!list.isEmpty()) message += QLatin1String("<br>") + list.join(QLatin1String("<br>"));
  return list.size();
}

namespace Applets {

CentralSettingsFile* WorkspaceHook::createCentralSettingsFile(Shell::Workspace* workspace) {
  return new QXCentralSettingsFile(workspace);
}

void WorkspaceHook::loadCentralSettings(Shell::Workspace*, CentralSettingsFile* file) {
  if (auto* settings = qobject_cast<QXCentralSettingsFile*>(file)) settings->init();
}

}  // namespace Applets
