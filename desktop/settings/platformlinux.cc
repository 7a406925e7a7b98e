/*
 * Finds programs to run and starts them through StartDetached, the single point where a test
 * starter can step in. Terminal and reveal requests first resolve their program with runnable and
 * answer false when there is none. The rest reads facts about files and the computer from Qt and
 * /proc, leaving out the /proc values it cannot find.
 */
#include "desktop/settings/platformlinux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>

namespace Platform {
namespace PlatformLinux {

namespace {

// Empty means real processes are started.
Starter testStarter;

// What a file manager opens a folder with.
const char kOpener[] = "xdg-open";

// A program name or path that can be run, as a path; empty when it cannot.
QString runnable(const QString& program) {
  if (program.isEmpty()) return QString();
  // A name with a slash is tested as a path, a relative one against the working directory; a bare
  // name is searched for in PATH.
  if (program.contains(QLatin1Char('/'))) {
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
  }
  return QStandardPaths::findExecutable(program);
}

// The value after "key:" of the first line that begins with key.
QString procValue(const char* file, const char* key) {
  QFile f(QString::fromLatin1(file));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
  QTextStream in(&f);
  const QString wanted = QString::fromLatin1(key);
  for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
    if (!line.startsWith(wanted)) continue;
    const int colon = line.indexOf(QLatin1Char(':'));
    // The whole text before the colon must equal the key, not just begin with it. "model name : X"
    // matches "model name" after trimming and gives "X", while the key "model" would pass over
    // that line.
    if (colon > 0 && line.left(colon).trimmed() == wanted) return line.mid(colon + 1).trimmed();
  }
  return QString();
}

}  // namespace

bool StartDetached(const QString& program, const QStringList& arguments, const QString& dir,
                   const QProcessEnvironment& environment) {
  if (testStarter) return testStarter(program, arguments, dir, environment);
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(dir);
  process.setProcessEnvironment(environment);
  // The detached program must not read from this program's standard input.
  process.setStandardInputFile(QProcess::nullDevice());
  return process.startDetached();
}

void SetStarterForTesting(const Starter& starter) { testStarter = starter; }

QString TerminalProgram() {
  // An unset TERMINAL gives an empty candidate, which runnable rejects. The variable is taken as
  // one program name, so "xterm -e sh" is normally not found and the next candidate is tried.
  const QStringList candidates{qEnvironmentVariable("TERMINAL"),
                               QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm")};
  for (const QString& candidate : candidates) {
    const QString path = runnable(candidate);
    if (!path.isEmpty()) return path;
  }
  return QString();
}

bool OpenTerminalInDirectory(const QString& dir, const QHash<QString, QString>& environment) {
  const QString terminal = TerminalProgram();
  if (terminal.isEmpty() || !QFileInfo(dir).isDir()) return false;
  // The changes go into a copy, so this process keeps its own environment.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (auto it = environment.constBegin(); it != environment.constEnd(); ++it) {
    if (it.value().isEmpty())
      env.remove(it.key());
    else
      env.insert(it.key(), it.value());
  }
  // The terminal's shell starts in its working directory; nothing is
  // handed to a shell as text.
  return StartDetached(terminal, QStringList(), dir, env);
}

QStringList FoldersToReveal(const QStringList& paths) {
  QStringList folders;
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    // This is the folder holding the path, also when the path is itself a folder: "/a/x", "/a/y"
    // and "/b/z" give "/a" and "/b".
    const QString folder = QFileInfo(path).absolutePath();
    if (!folders.contains(folder)) folders << folder;
  }
  return folders;
}

bool RevealInDesktop(const QStringList& paths) {
  const QString opener = runnable(QString::fromLatin1(kOpener));
  if (opener.isEmpty()) return false;
  bool any = false;
  // One folder that fails does not stop the rest; a single successful start makes the answer true.
  // Success means the opener started, not that a window appeared.
  for (const QString& folder : FoldersToReveal(paths))
    if (StartDetached(opener, QStringList(folder), folder, QProcessEnvironment::systemEnvironment()))
      any = true;
  return any;
}

QString GetFileKind(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return QString();
  return QMimeDatabase().mimeTypeForFile(path).comment();
}

QString SettingsHomeDirectory() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  // The home folder stands in when Qt knows no configuration location.
  if (dir.isEmpty()) dir = QDir::homePath();
  return QDir(dir).absolutePath() + QLatin1Char('/');
}

QStringList ComputerInformation() {
  QStringList lines;
  lines << QStringLiteral("OS:  ") + QSysInfo::prettyProductName();
  lines << QStringLiteral("Kernel:  ") + QSysInfo::kernelType() + QLatin1Char(' ') +
               QSysInfo::kernelVersion();
  lines << QStringLiteral("Architecture:  ") + QSysInfo::currentCpuArchitecture();
  // /proc/cpuinfo repeats its fields for each processor, and the first is enough here. Some
  // architectures have no such field, and then the line is left out.
  const QString model = procValue("/proc/cpuinfo", "model name");
  if (!model.isEmpty()) lines << QStringLiteral("Processor:  ") + model;
  lines << QStringLiteral("Processors:  ") + QString::number(QThread::idealThreadCount());
  const QString memory = procValue("/proc/meminfo", "MemTotal");
  if (!memory.isEmpty()) lines << QStringLiteral("Memory:  ") + memory;
  return lines;
}

}  // namespace PlatformLinux
}  // namespace Platform
