// Points the categorised debug log at a file with a size cap, or switches
// it off; a file that cannot be written is reported to the user at most
// once per 5 seconds. GUI thread only.

#ifndef QX_DESKTOP_SHELL_LOGUTIL_H
#define QX_DESKTOP_SHELL_LOGUTIL_H

#include <QFile>
#include <QString>

namespace LogUtil {

// configFile: a debug log configuration to read and watch ("" for none).
// A missing log file is created (with its folders) with mode 0600.
void Configure(bool toFile, const QString& configFile, const QString& logFile, qint64 maxBytes);

// What shows the error; null restores the file error dialog.
using Reporter = void (*)(const QString& text, const QString& fileName, QFile::FileError error);
void SetReporter(Reporter reporter);

}  // namespace LogUtil

#endif
