/*
 * Sets up the debug log in a fixed order: configuration file first, then the output file, its size
 * cap and the switch that enables it. An exception while setting the output turns the log off and
 * goes to Report, which limits how often the user is told.
 */
#include "desktop/shell/logutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "desktop/core/util/debuglog.h"
#include "desktop/gui/dialogutil.h"

namespace LogUtil {

namespace {

// Reports closer together than this are dropped.
constexpr qint64 kReportSpacingMs = 5000;

Reporter sReporter = nullptr;

// Invalid until the first report; monotonic, so midnight changes nothing.
QElapsedTimer& LastReport() {
  static QElapsedTimer timer;
  return timer;
}

void Report(const QString& fileName, QFile::FileError error) {
  QElapsedTimer& last = LastReport();
  if (last.isValid() && last.elapsed() < kReportSpacingMs) return;
  // Restarted before the error is shown, so a report arriving meanwhile is dropped. Dropped
  // reports do not restart it: of reports at 0, 3 and 6 seconds, the first and last are shown.
  last.start();
  const QString text = DialogUtil::FileErrorTranslation::tr("Cannot write to log file.");
  if (sReporter)
    sReporter(text, fileName, error);
  else
    DialogUtil::FileError(text, fileName, error);
}

}  // namespace

void SetReporter(Reporter reporter) { sReporter = reporter; }

void Configure(bool toFile, const QString& configFile, const QString& logFile, qint64 maxBytes) {
  if (!configFile.isEmpty()) {
    try {
      DebugLog::ConfigureAndMonitor(configFile);
    } catch (...) {
      // An unreadable configuration keeps the levels as they are.
    }
  }
  if (!toFile) {
    DebugLog::Enable(false);
    return;
  }
  // Created ahead of SetOutputFile so that the owner-only permissions are in place before the log
  // writes to it. A failure here is not reported.
  if (!QFile::exists(logFile)) {
    QDir().mkpath(QFileInfo(logFile).absolutePath());
    QFile created(logFile);
    if (created.open(QIODevice::WriteOnly)) created.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }
  try {
    DebugLog::SetOutputFile(logFile);
    DebugLog::SetOutputFileMaxFileSize(maxBytes);
    DebugLog::Enable(true);
  } catch (QFile::FileError error) {
    DebugLog::Enable(false);
    Report(logFile, error);
  } catch (...) {
    DebugLog::Enable(false);
    Report(logFile, static_cast<QFile::FileError>(-1));
  }
}

}  // namespace LogUtil
