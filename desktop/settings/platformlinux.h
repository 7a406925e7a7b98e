// The Linux desktop services behind Platform: programs started detached
// with an argument list (never through a shell), the terminal to open, the
// folders a reveal opens, file kinds, the settings home and the computer's
// description. Tests may replace the starter to see what would run.
// GUI thread only.

#ifndef QX_DESKTOP_SETTINGS_PLATFORMLINUX_H
#define QX_DESKTOP_SETTINGS_PLATFORMLINUX_H

#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

namespace Platform {
namespace PlatformLinux {

// Starts program with arguments in dir under environment, without waiting
// for it; whether it started.
typedef std::function<bool(const QString& program, const QStringList& arguments,
                           const QString& dir, const QProcessEnvironment& environment)>
    Starter;

bool StartDetached(const QString& program, const QStringList& arguments, const QString& dir,
                   const QProcessEnvironment& environment);
// A null starter goes back to starting real processes.
void SetStarterForTesting(const Starter& starter);

// $TERMINAL, then x-terminal-emulator, then xterm: the first that can be
// run; empty when none can.
QString TerminalProgram();
bool OpenTerminalInDirectory(const QString& dir, const QHash<QString, QString>& environment);
// The folders that hold the paths, each once, in order.
QStringList FoldersToReveal(const QStringList& paths);
bool RevealInDesktop(const QStringList& paths);
QString GetFileKind(const QString& path);
QString SettingsHomeDirectory();
QStringList ComputerInformation();

}  // namespace PlatformLinux
}  // namespace Platform

#endif
