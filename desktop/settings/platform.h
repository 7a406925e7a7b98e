// The desktop program's one point of contact with the operating system and
// its own installation: which program of the family runs, its names and
// version, where its sibling programs and resource files are, the per-user
// settings folder, and the few desktop services the windows use (revealing
// files, raising the application, a terminal in a folder, file kinds).
// Extends the core answers of desktop/core/util/platform.h (ID, case
// sensitivity, separators, drive letters). The process-wide values are set
// once at start-up on the GUI thread and only read afterwards; the services
// run on the GUI thread. Nothing here reports errors: what is not found is an
// empty path, what the platform cannot do answers false or empty.

#ifndef QX_DESKTOP_SETTINGS_PLATFORM_H
#define QX_DESKTOP_SETTINGS_PLATFORM_H

#include <QDir>
#include <QFileIconProvider>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "desktop/core/util/platform.h"

class QFontMetrics;
class QIcon;
class QMenuBar;
class QWidget;

namespace Platform {

// Which program of the family runs; -1 until SetApplication.
typedef int AppKey;
enum {
  NoAppKey = -1,
  QXVAppKey = 0,
  QXVCommandLineAppKey = 1,
  QXMergeAppKey = 2,
  QXAdminAppKey = 3,
  QXThumbAppKey = 4,
  QXSandboxConfigAppKey = 5,
  QXTestAppKey = 6
};

void SetApplication(AppKey key);
AppKey getAppKey();
bool RunningInQXV();
bool RunningFromCommandLine();
bool RunningInQXMerge();
bool RunningInQXAdmin();
bool RunningInQXThumb();
bool RunningInQXTest();

// Also sets Qt's application and organisation names.
void SetApplicationName(const QString& name);
void SetApplicationName(const QString& name, const QString& longName);
QString ApplicationName();
QString LongApplicationName();

// The build's version texts.
QString ReleaseString();
QString BuildYear();
int VersionNumber();
QString ApplicationVersion();  // platform/release/build
QString ApplicationNameAndVersion();
QString LongApplicationNameAndVersion();
QString BuildDate();
QStringList ApplicationInformation();
QStringList ComputerInformation();

// Whether a web engine is there: false until the web views' folder, which
// some programs do not link, says so when it installs its factory.
bool IsWebkitCompatible();
// Whether the build has the media player of the previews.
bool HasMediaViewer();
void SetWebkitCompatible(bool compatible);
QString GetDefaultCharSet();
QString ToShortPath(const QString& path);
bool HideFile(const QString& path);
int GetBinaryVersion(const QString& path);
void SetExternalWindowHandle(int handle);
void ExternalExitNotify(QWidget* widget);
bool ExternalStartupNotify(QWidget* widget);
int lineHeight(const QFontMetrics& metrics);
QFont DefaultFixedPitchFont();
QFont VerifyUnixFont(const QFont& font);
// Made on first use, deleted when the application object goes.
QFileIconProvider* FileIconProvider();
bool IsDefaultFileIcon(const QIcon& icon, QFileIconProvider::IconType type);
// Only where the desktop has one menu bar for all windows is one made; null
// otherwise.
QMenuBar* GlobalMenuBar(bool create);
QString ApplicationDirPath();

// Folders, sibling programs and resource files.
QDir ConfigDir();
void SetConfigDirPath(const QString& path);
// Ends in a separator.
QString SettingsHomeDirectory();
QString getAppContainingDirectory(const QString& path);
// Beside the executable, else in ../share/qxsandbox-config.
QString GetResourcePath(const QString& name);
QString ImageResourceFile();
QString QXDefaultsFile();
QString QXFeaturesFile();
QString QXdPath();
QString QXSandboxPath();
QString QXSandboxConfigPath();
QString QXvPath();
QString QXAdminPath();
// cached is the user's remembered choice, read and updated.
QString QXMergePath(QString* cached);
QString AssistantDirectory();
QString HelpDirectory(AppKey key);
QString FindBinary(const QString& path);
QString EnsureDotApp(const QString& path);
QString getAppFullPath(const QString& path);
QString getAppFilename(const QString& path);
bool IsCommandLineTool(const QString& path);
// A menu text without its keyboard-accelerator marker.
QString Acc(const QString& text);

// Desktop services.
void RegisterEventHandlers(QObject* target);
bool RaiseApp();
bool RevealInDesktop(const QString& path);
bool RevealInDesktop(const QStringList& paths);
// An empty value unsets the variable in the terminal's environment.
bool OpenTerminalInDirectory(const QString& dir, const QHash<QString, QString>& environment);
// Sets (or, for an empty value, unsets) variables of this process.
bool EnsureProcessEnviroment(const QHash<QString, QString>& environment);
QStringList DefaultApplications();
QString GetFileKind(const QString& path);

// For tests: the folder taken as the executable's.
void SetApplicationDirPathForTesting(const QString& path);

}  // namespace Platform

// Owns the layer's one dialog (and its translation context).
class PlatformUtil : public QObject {
  Q_OBJECT
 public:
  // The picked file name, empty when the user cancels; a pick that exists
  // is also stored into *path.
  static QString PromptUserForQXMergePath(QString* path);
};

#endif
