#include "desktop/applets/qxcentralsettingsfile.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QWebFrame>
#include <QWebSettings>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/applets/workspacehook.h"
#include "desktop/core/util/path.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/views/submittedchangespecview.h"

namespace {

const char kContext[] = "CentralSettingsFile";
const char kDepotUrlPrefix[] = "qx:///files";
// The evaluation page's document: its origin must be qx for QXJsApi.
const char kEvaluationBase[] = "qx:///";

// The connection limits "QXVOverrides" may set, in the order applied.
const char* const kIntOverrides[] = {"%:Connection/RefreshRate", "%:Connection/MaxChangelistFileCount",
                                     "%:Connection/MaxSpecListFetchCount", "%:Connection/MaxFilePreviewSize"};

QString Tr(const char* text) { return QCoreApplication::translate(kContext, text); }

QString DepotUrlForm(const QString& depotPath) { return QLatin1String(kDepotUrlPrefix) + depotPath.mid(1); }

QString Slashes(QString text) { return text.replace(QLatin1Char('\\'), QLatin1Char('/')); }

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

QXCentralSettingsFile::~QXCentralSettingsFile() = default;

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
  if (Core::Path::IsDepotPath(location)) return QUrl(DepotUrlForm(location));
  if (location.startsWith(QLatin1String("\\\\"))) return QUrl(Slashes(location));
  if (location.startsWith(QLatin1String("qx://")) || location.startsWith(QLatin1String("file://")) ||
      location.startsWith(QLatin1String("http://")))
    return QUrl(location);
  const QString base = Core::Path::IsDepotPath(mPath) ? DepotUrlForm(mPath) : Slashes(mPath);
  return QUrl(base).resolved(QUrl(Slashes(location)));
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
  // An empty document of the qx origin, so that the object may be offered.
  frame->setHtml(QString(), QUrl(QLatin1String(kEvaluationBase)));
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

namespace Applets {

CentralSettingsFile* WorkspaceHook::createCentralSettingsFile(Shell::Workspace* workspace) {
  return new QXCentralSettingsFile(workspace);
}

}  // namespace Applets
