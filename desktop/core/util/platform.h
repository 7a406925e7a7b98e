// The few answers of the operating system that the desktop core needs: which
// platform runs, its directory separator and how local file names compare.
// A test may pretend to run on another platform to reach that platform's
// branches; the pretence is one process-wide atomic value.

#ifndef QX_DESKTOP_CORE_UTIL_PLATFORM_H
#define QX_DESKTOP_CORE_UTIL_PLATFORM_H

#include <QChar>
#include <QString>

namespace Platform {

// Platform numbers: 0 Linux and the other desktops, 1 Mac OS X, 2 Windows.
enum { OtherID = 0, MacID = 1, WindowsID = 2 };

int ID();
bool AreLocalFilesCaseSensitive();

// The local directory separator: "\" on Windows, "/" elsewhere.
QChar Separator();
QString ToNativeSeparators(const QString& path);
QString FromNativeSeparators(const QString& path);

// On Windows a drive letter ("C:") is lowered; on every platform the result
// has the local separators.
QString ConvertDriveLetter(const QString& path);

// For tests: answer id instead of the real platform until the reset.
void SetIDForTesting(int id);
void ResetIDForTesting();

}  // namespace Platform

#endif
