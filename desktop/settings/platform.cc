/*
 * Keeps the program's identity, names and settings folder in file-level variables, which setters
 * fill and the other functions read back. Sibling programs and resource files are looked up from
 * ApplicationDirPath, so a test folder set there redirects both kinds of lookup. Terminals,
 * reveals, file kinds and the computer's description are handed to PlatformLinux, while several
 * other queries have one fixed answer on this desktop. QXMergePath is the one lookup that may end
 * by asking the user, through PlatformUtil.
 */
#include "desktop/settings/platform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QLocale>
#include <QMenuBar>
#include <QStandardPaths>
#include <QWidget>
#include <cstdlib>

#include "desktop/core/util/charsetmap.h"
#include "desktop/settings/platformlinux.h"
#include "support/charset.h"
#include "support/version.h"

namespace {

Platform::AppKey appKey = Platform::NoAppKey;
QString appName;
QString longAppName;
QDir configDir{QString()};
QString testAppDir;
QFileIconProvider* iconProvider = nullptr;
bool webkitCompatible = false;
QMenuBar* globalMenuBar = nullptr;

// The vendor under which Qt files the program's own settings.
const char kOrganizationName[] = "Vostrell";
// Resources not beside the executable are looked for here, relative to it.
const char kSharedResourceDir[] = "/../share/qxsandbox-config/";

// Clearing the pointer matters: a later FileIconProvider call then makes a new provider instead of
// returning a deleted one.
void deleteIconProvider() {
  delete iconProvider;
  iconProvider = nullptr;
}

// The program file of an application key, as installed side by side.
QString programName(Platform::AppKey key) {
  // QXVAppKey and QXVCommandLineAppKey share one program file. Keys without a case, such as
  // QXMergeAppKey, give an empty name, which sibling turns into an empty path.
  switch (key) {
    case Platform::QXVAppKey:
    case Platform::QXVCommandLineAppKey:
      return QStringLiteral("qxv");
    case Platform::QXAdminAppKey:
      return QStringLiteral("qxadmin");
    case Platform::QXSandboxConfigAppKey:
      return QStringLiteral("qxsandbox-config");
    default:
      return QString();
  }
}

// Folders usually carry the execute permission too, so isFile is needed to keep them out.
bool isProgram(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

// A sibling program of this one, beside its executable.
QString sibling(const QString& name) {
  if (name.isEmpty()) return QString();
  const QString path = Platform::ApplicationDirPath() + QLatin1Char('/') + name;
  return isProgram(path) ? QDir::cleanPath(path) : QString();
}

QString appExecutablePath(Platform::AppKey key) {
  // The running program answers for its own key with its real file, which holds even if that file
  // was renamed and ignores the test folder. Before SetApplication both keys could be NoAppKey, so
  // that match is excluded.
  if (key == appKey && key != Platform::NoAppKey && QCoreApplication::instance())
    return QCoreApplication::applicationFilePath();
  return sibling(programName(key));
}

// "2012/07/02" as year, month and day.
QStringList buildDateParts() { return QString::fromLatin1(QX_VERSION_DATE).split(QLatin1Char('/')); }

// Cuts a path just before its last ".app".
// Only the Mac has application bundles; elsewhere a name is kept whole.
QString cutAtApp(const QString& path) {
  if (Platform::ID() != 1) return path;
  // On the Mac "/A/X.app/B/Y.app/C" becomes "/A/X.app/B/Y": the search runs from the end, so an
  // enclosing bundle stays in the path.
  const int at = path.lastIndexOf(QLatin1String(".app"));
  return at < 0 ? path : path.left(at);
}

}  // namespace

namespace Platform {

void SetApplication(AppKey key) { appKey = key; }
AppKey getAppKey() { return appKey; }
bool RunningInQXV() { return appKey == QXVAppKey; }
bool RunningFromCommandLine() { return appKey == QXVCommandLineAppKey; }
bool RunningInQXMerge() { return appKey == QXMergeAppKey; }
bool RunningInQXAdmin() { return appKey == QXAdminAppKey; }
bool RunningInQXThumb() { return appKey == QXThumbAppKey; }
bool RunningInQXTest() { return appKey == QXTestAppKey; }

void SetApplicationName(const QString& name) { SetApplicationName(name, name); }

void SetApplicationName(const QString& name, const QString& longName) {
  appName = name;
  longAppName = longName;
  // Qt derives its application-specific settings and data locations from these two names, so set
  // them before asking for such a location. SettingsHomeDirectory uses the generic location and
  // does not depend on them.
  QCoreApplication::setApplicationName(name);
  QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
}

QString ApplicationName() { return appName; }
QString LongApplicationName() { return longAppName; }

QString ReleaseString() { return QString::fromLatin1(QX_VERSION_RELEASE); }
QString BuildYear() { return buildDateParts().value(0); }
// atoi reads leading digits only; a build text that does not begin with a number gives 0.
int VersionNumber() { return std::atoi(QX_VERSION_BUILD); }

QString ApplicationVersion() {
  // The three texts go in with one arg call, so a percent sign inside one of them is not taken for
  // another place marker. Build 42 of release R on platform P gives "P/R/42".
  return QStringLiteral("%1/%2/%3")
      .arg(QString::fromLatin1(QX_VERSION_PLATFORM), ReleaseString(),
           QString::number(VersionNumber()));
}

QString ApplicationNameAndVersion() {
  return QStringLiteral("%1/%2").arg(ApplicationName(), ApplicationVersion());
}

QString LongApplicationNameAndVersion() {
  return QStringLiteral("%1/%2").arg(LongApplicationName(), ApplicationVersion());
}

QString BuildDate() {
  const QStringList parts = buildDateParts();
  // "2012/07/02" becomes "2012 July 02" under an English system locale: "07" is read as month 7,
  // while the day keeps its leading zero. value() gives an empty text for a part that is not
  // there.
  return QStringLiteral("%1 %2 %3")
      .arg(parts.value(0), QLocale::system().monthName(parts.value(1).toInt(), QLocale::LongFormat),
           parts.value(2));
}

QStringList ApplicationInformation() {
  // Plus binds tighter than the stream operator, so each joined text is one entry and the list has
  // three. The build and runtime Qt versions can differ, because the library may be replaced after
  // the build.
  return QStringList() << QStringLiteral("%1 version:  ").arg(ApplicationName()) +
                              LongApplicationNameAndVersion()
                       << QStringLiteral("Qt build library:  ") + QStringLiteral(QT_VERSION_STR)
                       << QStringLiteral("Qt runtime library:  ") + QString::fromLatin1(qVersion());
}

QStringList ComputerInformation() { return PlatformLinux::ComputerInformation(); }

bool IsWebkitCompatible() { return webkitCompatible; }
void SetWebkitCompatible(bool compatible) { webkitCompatible = compatible; }
QString GetDefaultCharSet() { return CharSetMap::Lookup(CharSetApi::UTF_8).name; }
QString ToShortPath(const QString& path) { return path; }
bool HideFile(const QString&) { return true; }
int GetBinaryVersion(const QString&) { return 0; }
void SetExternalWindowHandle(int) {}
void ExternalExitNotify(QWidget*) {}
bool ExternalStartupNotify(QWidget*) { return true; }
// Line spacing is height plus leading, so a font with negative leading would otherwise get rows
// lower than its glyphs.
int lineHeight(const QFontMetrics& metrics) { return qMax(metrics.height(), metrics.lineSpacing()); }
QFont DefaultFixedPitchFont() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }
// The font passed in is ignored; the answer is the application's default font.
QFont VerifyUnixFont(const QFont&) { return QFont(); }

// Callers share this one provider and must not delete it.
QFileIconProvider* FileIconProvider() {
  if (!iconProvider) {
    iconProvider = new QFileIconProvider;
    // Icons must go while the application object still exists.
    qAddPostRoutine(deleteIconProvider);
  }
  return iconProvider;
}

bool HasMediaViewer() {
#ifdef QX_HAS_MEDIA_VIEWER
  return true;
#else
  return false;
#endif
}

bool IsDefaultFileIcon(const QIcon& icon, QFileIconProvider::IconType type) {
  // Cache keys agree only between copies that share the same icon data; an identical picture
  // loaded separately does not count as the default.
  return icon.cacheKey() == FileIconProvider()->icon(type).cacheKey();
}

QMenuBar* GlobalMenuBar(bool create) {
  // The bar is made only on the Mac, with native menu bars not switched off and create true.
  // Passing false just asks for the bar that exists, if there is one.
  if (ID() == MacID && qEnvironmentVariableIsEmpty("QT_MAC_NO_NATIVE_MENUBAR")) {
    if (!globalMenuBar && create) globalMenuBar = new QMenuBar(nullptr);
  }
  // Only an empty name is filled in, so a name given elsewhere stays.
  if (globalMenuBar && globalMenuBar->objectName().isEmpty())
    globalMenuBar->setObjectName(QStringLiteral("globalMenuBar"));
  return globalMenuBar;
}

QString ApplicationDirPath() {
  if (!testAppDir.isEmpty()) return testAppDir;
  return QCoreApplication::applicationDirPath();
}

// An empty path goes back to the real executable's folder.
void SetApplicationDirPathForTesting(const QString& path) { testAppDir = path; }

// The caller gets a copy; changing it does not move the stored folder.
QDir ConfigDir() { return configDir; }
void SetConfigDirPath(const QString& path) { configDir.setPath(path); }
QString SettingsHomeDirectory() { return PlatformLinux::SettingsHomeDirectory(); }

QString getAppContainingDirectory(const QString& path) {
  return QFileInfo(path).absoluteDir().absolutePath();
}

QString GetResourcePath(const QString& name) {
  // An empty name would otherwise match the program folder itself, which exists.
  if (name.isEmpty()) return QString();
  // A file beside the executable wins over the shared one. From /opt/qx/bin, "images.rcc" is tried
  // as /opt/qx/bin/images.rcc, then as /opt/qx/share/qxsandbox-config/images.rcc once the ".." is
  // cleaned away. Folders count as well, which HelpDirectory relies on.
  const QString beside = ApplicationDirPath() + QLatin1Char('/') + name;
  if (QFileInfo::exists(beside)) return QDir::cleanPath(beside);
  const QString shared = ApplicationDirPath() + QLatin1String(kSharedResourceDir) + name;
  if (QFileInfo::exists(shared)) return QDir::cleanPath(shared);
  return QString();
}

QString ImageResourceFile() { return GetResourcePath(QStringLiteral("images.rcc")); }
QString QXDefaultsFile() { return GetResourcePath(QStringLiteral("qxvdefaults.xml")); }
QString QXFeaturesFile() { return GetResourcePath(QStringLiteral("qxvfeatures.xml")); }
QString QXdPath() { return sibling(QStringLiteral("qxd")); }
QString QXSandboxPath() { return sibling(QStringLiteral("qxsandbox")); }
QString QXSandboxConfigPath() { return appExecutablePath(QXSandboxConfigAppKey); }
QString QXvPath() { return appExecutablePath(QXVAppKey); }
QString QXAdminPath() { return appExecutablePath(QXAdminAppKey); }

// The order is a program beside this one, then the search path, then the remembered choice, then
// the user. The remembered choice therefore counts only when no installed program is found.
QString QXMergePath(QString* cached) {
  QString chosen = ApplicationDirPath() + QStringLiteral("/qxmerge");
  if (isProgram(chosen)) {
    // An installed program makes the remembered choice pointless, so it is forgotten.
    if (cached && !cached->isNull()) *cached = QString();
  } else {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("qxmerge"));
    if (!found.isEmpty()) {
      if (cached) *cached = found;
      chosen = found;
    } else if (cached && isProgram(*cached)) {
      // The remembered file was tested again just above, so one that has since been removed leads
      // to the prompt instead.
      chosen = *cached;
    } else {
      QString picked;
      PlatformUtil::PromptUserForQXMergePath(&picked);
      // A cancelled dialog or a missing file gives an empty path and leaves the remembered choice
      // as it was.
      if (picked.isEmpty() || !QFileInfo::exists(picked)) return QString();
      if (cached) *cached = picked;
      chosen = picked;
    }
  }
  return FindBinary(chosen);
}

// The help viewer of the Mac build lives in its bundle; there is none here.
QString AssistantDirectory() { return QString(); }
QString HelpDirectory(AppKey) { return GetResourcePath(QStringLiteral("Help")); }

// Without application bundles a program is its own binary.
QString FindBinary(const QString& path) { return EnsureDotApp(path); }

// With "/x/qxmerge" missing and "/x/qxmerge.app" present the second is returned. When neither
// exists the path comes back unchanged, so a result is no proof that the file is there.
QString EnsureDotApp(const QString& path) {
  if (QFileInfo::exists(path)) return path;
  const QString withSuffix = path + QLatin1String(".app");
  if (QFileInfo::exists(withSuffix)) return withSuffix;
  return path;
}

QString getAppFullPath(const QString& path) {
  if (path.isEmpty()) return path;
  return cutAtApp(QFileInfo(path).absoluteFilePath());
}

QString getAppFilename(const QString& path) { return cutAtApp(QFileInfo(path).fileName()); }

// No application bundles: every path runs as a command-line program.
bool IsCommandLineTool(const QString&) { return true; }

QString Acc(const QString& text) {
  // "&File" becomes "File" and "Save & E&xit" becomes "Save & Exit", since an ampersand before a
  // space is ordinary text. Only the first marker goes, so "Cut && Paste" gives "Cut & Paste". An
  // ampersand at the very end has nothing to mark and stays.
  for (int i = text.indexOf(QLatin1Char('&')); i >= 0 && i + 1 < text.length();
       i = text.indexOf(QLatin1Char('&'), i + 1)) {
    if (text[i + 1] != QLatin1Char(' ')) {
      QString stripped = text;
      return stripped.remove(i, 1);
    }
  }
  return text;
}

// Reopen requests come as Apple events, which this desktop does not send.
void RegisterEventHandlers(QObject*) {}

bool RaiseApp() {
  bool raised = false;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Hidden windows stay hidden; with no visible window at all the answer is false.
    if (!window->isVisible()) continue;
    window->raise();
    window->activateWindow();
    raised = true;
  }
  return raised;
}

bool RevealInDesktop(const QString& path) { return RevealInDesktop(QStringList(path)); }
bool RevealInDesktop(const QStringList& paths) { return PlatformLinux::RevealInDesktop(paths); }

bool OpenTerminalInDirectory(const QString& dir, const QHash<QString, QString>& environment) {
  return PlatformLinux::OpenTerminalInDirectory(dir, environment);
}

bool EnsureProcessEnviroment(const QHash<QString, QString>& environment) {
  bool ok = true;
  // A variable that cannot be set does not stop the others. The changes reach the whole process
  // and the programs it starts later, including terminals, which begin from this environment.
  for (auto it = environment.constBegin(); it != environment.constEnd(); ++it) {
    const QByteArray name = it.key().toLocal8Bit();
    if (it.value().isEmpty()) {
      ::unsetenv(name.constData());
    } else if (::setenv(name.constData(), it.value().toLocal8Bit().constData(), 1) != 0) {
      ok = false;
    }
  }
  return ok;
}

// Which program opens a file type is the desktop's own business here.
QStringList DefaultApplications() { return QStringList(); }

QString GetFileKind(const QString& path) { return PlatformLinux::GetFileKind(path); }

}  // namespace Platform

QString PlatformUtil::PromptUserForQXMergePath(QString* path) {
  const QString picked = QFileDialog::getOpenFileName(nullptr, tr("Locate QXMerge"));
  // The pick is returned even when the file does not exist, but *path is written only for an
  // existing one. path may be null.
  if (!picked.isEmpty() && QFileInfo::exists(picked) && path) *path = picked;
  return picked;
}
