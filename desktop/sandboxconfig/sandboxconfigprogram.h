// What qxsandbox-config's main does once Qt's application exists: its
// names, images, "-h" and "-V", the settings folder, the application
// object, translations, the wizard under the event loop, and the
// connection options it prints with its exit code. Also the program's
// application object, which never shows a workspace window, and where
// the broker and this program are found. GUI thread only.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SANDBOXCONFIGPROGRAM_H
#define QX_DESKTOP_SANDBOXCONFIG_SANDBOXCONFIGPROGRAM_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "desktop/op/configuration.h"
#include "desktop/shell/application.h"

class QIODevice;
class UISandboxConfigurationWizard;

class SandBoxConfigShellApplication : public Shell::Application {
  Q_OBJECT

 public:
  // From here on every Qt message is discarded.
  SandBoxConfigShellApplication(const QString& settingsFolder, const Shell::LogFormatter& formatter);

  bool showWorkspace(const Op::Configuration& configuration, bool offline) override;
  // The caller owns it.
  Shell::Workspace* createWorkspace(const Shell::WorkspaceScopeName& scopeName) override;
};

void myMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);

class SandboxUtil {
 public:
  static QString getSandboxPath();
  static QString getSandboxConfigPath();
  static bool sandboxConfigExists();
  // Where both paths look when the platform's own place holds nothing.
  static void setSandboxConfigDirectory(const QString& folder);
};

namespace SandboxConfigProgram {

// The settings folder's names under the settings home: the older one is
// used while it is there.
extern const char kOlderSettingsName[];
extern const char kSettingsName[];

QString UsageText(const QString& program);
QString VersionText();
QString SettingsFolder();
// Says which image resource file could not be loaded, and from where.
QString ResourceErrorText(const QString& file);
// " -p port -u user -c client -C charset", each pair only when its value
// is set, in UTF-8 and without a line break.
QByteArray Options(const Op::Configuration& configuration);

// "-h", "-help" or "-V" as the first argument: writes the usage or the
// version to out and returns true. Needs no application object, so main
// answers them before it makes one, without a display.
bool PrintsOnly(const QStringList& arguments, QIODevice& out);

// Whether Qt would find no screen: no platform chosen (QT_QPA_PLATFORM or
// "-platform") and neither an X nor a Wayland display named; and the one
// line that says so.
bool NoDisplay(const QStringList& arguments);
// Names the display that DISPLAY (or WAYLAND_DISPLAY) names when one is.
QString NoDisplayText();

// Shows the wizard as the program's only window, its Next button focused.
void Show(UISandboxConfigurationWizard& wizard);

// Steps 3 on of main on the running QApplication: arguments as Qt left
// them, the program path first. Writes what the program prints to out and
// returns main's exit code (-1 for 255).
int Run(const QStringList& arguments, QIODevice& out);

}  // namespace SandboxConfigProgram

#endif
