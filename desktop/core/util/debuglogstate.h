// Inside the debug log: its one state record and the steps that the log and
// its configuration file share. Not for other callers.

#ifndef QX_DESKTOP_CORE_UTIL_DEBUGLOGSTATE_H
#define QX_DESKTOP_CORE_UTIL_DEBUGLOGSTATE_H

#include <QByteArray>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>

#include "desktop/core/util/debuglog.h"

namespace DebugLog {
namespace Internal {

struct Formats {
  QString prefix = QStringLiteral("%thread %time ");
  QString time = QStringLiteral("hh:mm:ss.zzz");
  QString thread = QStringLiteral("%08x");
  QString level;
  QString category;
};

struct State {
  State();
  QHash<QString, Ptr<Category>> categories;
  std::unique_ptr<QFile> output;
  qint64 cap = 0;
  std::unique_ptr<QFileSystemWatcher> watcher;
  std::unique_ptr<FileListener> listener;
  Formats formats;
  int lastHour = -1;
  QByteArray lineEnd;  // fixed when the record is made
};

// Serialises writing and configuring; not recursive.
QMutex& Mutex();
// Requires Mutex(): the record, made with its initial values when none is.
State& TheState();
// Requires Mutex(): takes the record away (the next TheState makes a new one).
std::unique_ptr<State> TakeState();

// Opens an output ("" or "-": standard output); throws QFile::FileError.
std::unique_ptr<QFile> OpenOutput(const QString& path);
// Requires Mutex(): file becomes the output; the old one is flushed and closed.
void InstallOutput(State& s, std::unique_ptr<QFile>& file);
// Requires Mutex().
void ApplyPrefixFormat(State& s, const QString& format);

}  // namespace Internal
}  // namespace DebugLog

#endif
