/*
 * Starts the sandbox configuration wizard on a running QApplication and turns its outcome into
 * printed connection options and an exit code. Run sets the order: names before any text that
 * reads them, print-only arguments before anything is built, then the application object, settings
 * folder, store executor and translations, and the wizard last because it relies on them. The path
 * lookups consult one stored preference on each call, so a folder set through SandboxUtil counts
 * from the next lookup on. The text builders only return strings; PrintsOnly and Run do the
 * writing.
 */
#include "desktop/sandboxconfig/sandboxconfigprogram.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QMessageBox>
#include <QPushButton>
#include <QResource>
#include <QTranslator>

#include "desktop/gui/languagewidget.h"
#include "desktop/obj/sandboxexecutor.h"
#include "desktop/sandboxconfig/storesandboxexecutor.h"
#include "desktop/sandboxconfig/uisandboxconfigurationwizard.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/shellworkspace.h"

namespace {

const char kSandboxConfigDirectory[] = "ApplicationSettings.xml:SandboxConfigDirectory";

// The platform's place for a program, else the configured folder's, else
// the platform's although nothing is there.
QString ProgramPath(const QString& platformPath, const QString& name) {
  // With a platform path of /usr/bin/qxsandbox that does not exist and a configured folder
  // /opt/qx, the result is /opt/qx/qxsandbox if that exists, and otherwise /usr/bin/qxsandbox
  // again.
  if (!platformPath.isEmpty() && QFileInfo::exists(platformPath)) return platformPath;
  // The suffix goes only on the name looked up in the configured folder; platformPath is used as
  // given.
  const QString file = Platform::ID() == 2 ? name + QStringLiteral(".exe") : name;
  const QString folder =
      Prefs::Variant(Prefs::FQ(kSandboxConfigDirectory), QVariant(QString())).toString();
  if (!folder.isEmpty()) {
    const QString there = folder + QDir::separator() + file;
    if (QFileInfo::exists(there)) return there;
  }
  // The returned path may name nothing, so a caller that needs the program to be there has to test
  // it, as sandboxConfigExists does.
  return platformPath;
}

// Loads name from the first translations folder that has it; installs it
// and keeps it for the process, or drops it.
void InstallTranslation(const QString& name) {
  QTranslator* translator = new QTranslator;
  // Folder order is precedence: the first file that loads wins and later folders are not tried.
  for (const QString& folder : LanguageWidget::TranslationFolders()) {
    if (translator->load(name, folder)) {
      QCoreApplication::installTranslator(translator);
      return;
    }
  }
  // installTranslator takes no ownership, so this branch is the only one that may delete; an
  // installed translator has to stay alive while texts are looked up in it.
  delete translator;
}

}  // namespace

SandBoxConfigShellApplication::SandBoxConfigShellApplication(const QString& settingsFolder,
                                                             const Shell::LogFormatter& formatter)
    : Shell::Application(settingsFolder, formatter) {
  qInstallMessageHandler(myMessageOutput);
}

bool SandBoxConfigShellApplication::showWorkspace(const Op::Configuration&, bool) { return true; }

Shell::Workspace* SandBoxConfigShellApplication::createWorkspace(const Shell::WorkspaceScopeName& scopeName) {
  return new Shell::Workspace(scopeName, nullptr);
}

void myMessageOutput(QtMsgType, const QMessageLogContext&, const QString&) {}

QString SandboxUtil::getSandboxPath() {
  return ProgramPath(Platform::QXSandboxPath(), QStringLiteral("qxsandbox"));
}

QString SandboxUtil::getSandboxConfigPath() {
  return ProgramPath(Platform::QXSandboxConfigPath(), QStringLiteral("qxsandbox-config"));
}

// Tests the path after the fallback, so a platform path handed back as the last resort gives
// false.
bool SandboxUtil::sandboxConfigExists() { return QFileInfo::exists(getSandboxConfigPath()); }

void SandboxUtil::setSandboxConfigDirectory(const QString& folder) {
  Prefs::SetVariant(Prefs::FQ(kSandboxConfigDirectory), folder);
}

namespace SandboxConfigProgram {

const char kOlderSettingsName[] = "com.vostrell.qxv";
const char kSettingsName[] = "com.vostrell.desktop";

QString UsageText(const QString& program) {
  const char* const lines[] = {"Usage: %1 [options] [arg]",
                               "",
                               "Options:",
                               "    -d location (Sets qxsandbox location)",
                               "    -p port     (Sets qxsandboxPort)",
                               "    -u user     (Sets qxsandboxUser)",
                               "    -C charset  (Sets qxsandboxCharset)",
                               "",
                               "If a non-existent sandbox is specified",
                               "    -p port     (Sets qxPort)",
                               "    -u user     (Sets qxUser)",
                               "    -c client   (Sets qxClient)",
                               "    -S Stream   (Sets qxStream)",
                               "    -C charset  (Sets qxsandboxCharset)",
                               "",
                               "-V   (Displays the client version number)",
                               "-h or -help   (Displays this message)"};
  QString text;
  // Each line is looked up for translation by itself, and the program name goes in only after
  // joining, so a translation may place %1 where its grammar wants it.
  for (const char* line : lines) text += QApplication::tr(line) + QLatin1Char('\n');
  return text.arg(program) + QLatin1Char('\n');
}

QString VersionText() {
  // Each arg call fills the lowest numbered marker still left, so the calls must stay in the order
  // %1 to %4; the first one fills both places of %1.
  return QApplication::tr("%1 - The %2\nCopyright 1995-%3 the developers of %1.\nAll rights reserved.\nRev. %4\n")
      .arg(Platform::ApplicationName())
      .arg(Platform::LongApplicationName())
      .arg(Platform::BuildYear())
      .arg(Platform::ApplicationNameAndVersion());
}

QString ResourceErrorText(const QString& file) {
  const QFileInfo info(file);
  // Both values go in with one arg call, so a file name that itself contains "%2" is not expanded
  // a second time.
  return QApplication::tr("Error initializing QXSandbox-config.\nUnable to load the resource file %1 in the folder %2.")
      .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
}

QString SettingsFolder() {
  const QDir home(Platform::SettingsHomeDirectory());
  const QString older = QString::fromLatin1(kOlderSettingsName);
  // Only existence is tested and nothing is created: with neither folder there, the newer name is
  // returned.
  if (QFileInfo::exists(home.filePath(older))) return home.filePath(older);
  return home.filePath(QString::fromLatin1(kSettingsName));
}

QByteArray Options(const Op::Configuration& configuration) {
  // Port 1666, user ann, no client and charset utf8 give " -p 1666 -u ann -C utf8"; the leading
  // space is part of the output.
  QString text;
  const QString pairs[][2] = {{QStringLiteral(" -p "), configuration.port()},
                              {QStringLiteral(" -u "), configuration.user()},
                              {QStringLiteral(" -c "), configuration.client()},
                              {QStringLiteral(" -C "), configuration.charset()}};
  for (const auto& pair : pairs)
    if (!pair[1].isEmpty()) text += pair[0] + pair[1];
  return text.toUtf8();
}

namespace {

void SetNames() {
  Platform::SetApplication(Platform::QXSandboxConfigAppKey);
  Platform::SetApplicationName(QStringLiteral("QXSandboxConfig"), QStringLiteral("Vostrell Sandbox Config"));
}

}  // namespace

bool PrintsOnly(const QStringList& arguments, QIODevice& out) {
  // VersionText reads its names from Platform, and this function can run before Run has set them,
  // so it sets them itself.
  SetNames();
  // value(1) is an empty string when there is no argument, which matches neither option; an option
  // further along the list is not noticed.
  const QString first = arguments.value(1);
  // The usage announces "-help" beside "-h".
  if (first == QLatin1String("-h") || first == QLatin1String("-help")) {
    out.write(UsageText(arguments.value(0)).toUtf8());
    return true;
  }
  if (first == QLatin1String("-V")) {
    out.write(VersionText().toUtf8());
    return true;
  }
  return false;
}

bool NoDisplay(const QStringList& arguments) {
  // Only tells whether a display is named, with an empty variable counting as unset; one that is
  // named but does not answer still gives false, and NoDisplayText has its own wording for that
  // case.
  if (arguments.contains(QLatin1String("-platform"))) return false;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (!qEnvironmentVariableIsEmpty(name)) return false;
  return true;
}

QString NoDisplayText() {
  // A display named that does not answer needs no DISPLAY set: it needs
  // the display, or another one named.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    // DISPLAY is looked at first, so when both are set the text names DISPLAY and its value.
    const QString named = qEnvironmentVariable(name);
    if (!named.isEmpty())
      return QApplication::tr("qxsandbox-config cannot reach the display %1 that %2 names: start it, name "
                              "another, or run the program under xvfb-run.")
          .arg(named, QLatin1String(name));
  }
  return QApplication::tr("qxsandbox-config needs a display to show its window: set DISPLAY, or run it "
                          "under xvfb-run.");
}

void Show(UISandboxConfigurationWizard& wizard) {
  // Placed and sized before it shows: a window that moves or grows while
  // the window manager maps it may land at the screen's corner.
  wizard.fitToScreen();
  wizard.showNormal();
  wizard.raise();
  if (QAbstractButton* next = wizard.button(QWizard::NextButton)) next->setFocus(Qt::OtherFocusReason);
}

// Returns 0 when a text or the options were printed, and -1 when the wizard cannot start, is
// cancelled, or the event loop ends with an error. With "-a" as first argument, a wizard that
// cannot start or is cancelled gives 0 and the loop's own code is passed on; failing to get the
// configuration gives -1 either way.
int Run(const QStringList& arguments, QIODevice& out) {
  SetNames();
  // The images are compiled in as well; only what neither holds is missing.
  // No image file beside the program is no file to register (an empty
  // name makes Qt say "No file name specified").
  const QString images = Platform::ImageResourceFile();
  const bool registered = !images.isEmpty() && QResource::registerResource(images, QString());
  if (!registered && !UISandboxConfigurationWizard::MissingImages().isEmpty()) {
    QMessageBox box(QMessageBox::Critical, QApplication::tr("QXSandbox-config"), ResourceErrorText(images),
                    QMessageBox::Ok, nullptr);
    // Blocks until the user closes it; the start then goes on without the images.
    box.exec();
    qWarning("error loading resource file");
  }

  // Answered before the settings, the application object and the wizard exist, so a print-only
  // call needs none of them.
  if (PrintsOnly(arguments, out)) return 0;
  const QString first = arguments.value(1);
  const bool alternative = first == QLatin1String("-a");

  const QString folder = SettingsFolder();
  // A second Run in the same process keeps the first application object. The formatter is static
  // because that object outlives this call.
  if (!Shell::Application::dApp) {
    static const Shell::LogFormatter formatter;
    Shell::Application::dApp = new SandBoxConfigShellApplication(folder, formatter);
  }
  XMLManager::setConfigDir(folder);
  // SetInstance gets only the address, so the executor is static: it must outlive the wizard,
  // which is destroyed when this function returns.
  static StoreSandboxExecutor storeExecutor;
  Obj::SandboxExecutor::SetInstance(&storeExecutor);

  const QString language = LanguageWidget::LanguagePref();
  // tr() translates at the moment it is called, so both files are installed before the wizard
  // creates its texts; usage, version and resource error texts come earlier and are not affected.
  InstallTranslation(QStringLiteral("qxsandbox-config_") + language);
  InstallTranslation(QStringLiteral("qt_") + language);

  UISandboxConfigurationWizard wizard(0);
  if (!wizard.init(arguments)) return alternative ? 0 : -1;
  Show(wizard);
  const int loop = QApplication::exec();
  if (loop != 0) return alternative ? loop : -1;
  // A loop that ends normally does not mean the user finished the wizard, so its result is checked
  // separately.
  if (wizard.result() != QDialog::Accepted) return alternative ? 0 : -1;
  Op::Configuration configuration;
  QString error;
  if (!wizard.getSandboxConfig(configuration, error)) return -1;
  out.write(Options(configuration));
  return 0;
}

}  // namespace SandboxConfigProgram
