// The desktop program's categorised debug log. A class registers its
// category once (DebugLog::GetCategory at static initialisation) and, before
// it composes a message of level L, asks category->passes(L): the log must
// be on and the category's level at least L (0 is the most important; a
// negative level lets nothing through). Passing messages go to Write, which
// writes one line to the output file behind a prefix (time, thread, level,
// category), indented by the live Indent guards, with an hourly marker line
// and a size cap. Levels, the prefix and the output can come from a watched
// configuration file.
//
// Threads: any thread may log; writing and configuring share one mutex, and
// the switch, the levels and the indent depth are atomic, so passes() takes
// no lock. The file watcher and its listener belong to the thread that
// called ConfigureAndMonitor.

#ifndef QX_DESKTOP_CORE_UTIL_DEBUGLOG_H
#define QX_DESKTOP_CORE_UTIL_DEBUGLOG_H

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

#include "desktop/core/util/ptr.h"

class QFileSystemWatcher;
class QThread;

namespace DebugLog {

class Category : public PtrUtil::Countable {
 public:
  Category();
  int level() const { return lvl.load(std::memory_order_relaxed); }
  void setLevel(int level) { lvl.store(level, std::memory_order_relaxed); }
  // Whether a message of messageLevel is to be composed and written.
  bool passes(int messageLevel) const {
    return enabled->load(std::memory_order_relaxed) && level() >= messageLevel;
  }

 private:
  std::atomic<int> lvl{0};
  const std::atomic<bool>* enabled;
};

// Adds one indentation step (two spaces) to every line written while it
// lives, on every thread: the depth is one count for the process.
class Indent {
 public:
  Indent();
  ~Indent();
  Indent(const Indent&) = delete;
  Indent& operator=(const Indent&) = delete;
};

// Applies a watched configuration file again when it changes.
class FileListener : public QObject {
  Q_OBJECT
 public:
  explicit FileListener(QFileSystemWatcher* watcher);

 private slots:
  void fileChanged(const QString& file_path);
};

// What Configure read, with the category table as it was before.
struct Config {
  QString outputFile;    // null when the file has no "log_output" line
  QString prefixFormat;  // null when the file has no "log_prefix" line
  QHash<QString, Ptr<Category>> fileCategories;
  QHash<QString, Ptr<Category>> registeredCategories;
};

// The category of that name (Latin-1), created at level 0 when new; valid
// until Reset.
Category* GetCategory(const char* name);
void Enable(bool on);
bool IsEnabled();

// Opens path for appending ("" or "-": standard output) and makes it the
// output; throws QFile::FileError and keeps the old output when it fails.
void SetOutputFile(const QString& path);
// 0: no cap. At the cap the file is cut to its newest half, from a line start.
void SetOutputFileMaxFileSize(qint64 bytes);
// The prefix in the notation "%thread(%08x) %time(hh:mm:ss.zzz) ": each of
// %time, %thread, %level and %category optionally followed by its format.
// Thread and level formats must look like "%08x" ([-0-9]*[duxX] after the
// "%"), the category format like "%-12s"; any other one keeps the default.
void SetPrefixFormat(const QString& format);
QString CreatePrefixString(const QDateTime& when, const QThread* thread, int level,
                           const char* category);

// Writes one line when there is an output file; tests neither the switch
// nor the level. Never throws: when the cap cannot be applied the line is
// dropped, the cap is turned off and one warning goes to standard error.
void Write(int level, const char* category, const QString& text);

// Discards the whole state (categories, output, formats); the switch stays.
void Reset();

template <class T>
void swap(std::unique_ptr<T>& a, std::unique_ptr<T>& b) {
  a.swap(b);
}

// Reads and applies a configuration file; throws QFile::FileError when the
// file or the output it names cannot be opened, and then changes nothing.
Config Configure(const QString& path);
// Writes the prefix and every category's level; throws QFile::FileError.
void WriteConfigFile(const QString& path);
// Configure, rewrite the file when it names a different number of
// categories than were registered, and watch it.
void ConfigureAndMonitor(const QString& path);
void StopMonitoring();

// The clock of the time stamps and hourly markers; null is the system clock.
using Clock = QDateTime (*)();
void SetClock(Clock clock);

}  // namespace DebugLog

#endif
