// Destinations of the command log: a handler filters a record, may write
// the date and connection lines before it, and writes the record one
// formatted line per text line. The console handler writes to standard
// output, the file handler to a file it keeps below a size cap. The
// formatter is referenced, not owned, and must outlive its handler. GUI
// thread only.

#ifndef QX_DESKTOP_SHELL_LOGHANDLER_H
#define QX_DESKTOP_SHELL_LOGHANDLER_H

#include <QDateTime>
#include <QString>
#include <QTime>
#include <functional>
#include <memory>

#include "desktop/op/configuration.h"

class QFile;
class QTextStream;

namespace Op {
class Context;
class LogDesc;
}  // namespace Op

namespace Gui {
class Workspace;
}

namespace Shell {

class LogFormatter {
 public:
  virtual ~LogFormatter() = default;
  // The time of day, the separator and the text.
  virtual QString format(const QString& text, int type) const;
  static QString formatTime(const QTime& time);
};

class LogHandler {
 public:
  using Clock = std::function<QDateTime()>;

  explicit LogHandler(const LogFormatter& formatter);
  virtual ~LogHandler() = default;
  LogHandler(const LogHandler&) = delete;
  LogHandler& operator=(const LogHandler&) = delete;

  virtual void close();
  virtual void write(const Op::LogDesc& record);
  virtual void writeLine(const QString& line, int type) = 0;
  virtual void flush() {}

  bool filter(const Op::LogDesc& record) const;
  QString format(const QString& text, int type) const { return mFormatter.format(text, type); }
  void writeDateLine();
  void writeConfigLine(Op::Context* context);
  static QString formatDate(const QDateTime& when);

  void setHeaderLines(bool on) { mHeaderLines = on; }
  void setAllTypes(bool on) { mAllTypes = on; }
  bool allTypes() const { return mAllTypes; }
  void setWorkspaceFilter(Gui::Workspace* workspace) { mWorkspaceFilter = workspace; }
  // The clock of the date lines; empty is the system clock.
  void setClock(Clock clock) { mClock = std::move(clock); }

 private:
  // Date lines come at most this often.
  static constexpr int kDateLineSeconds = 300;
  static constexpr int kHeaderType = 4;

  bool mHeaderLines = false;
  QDateTime mNextDateLine;
  Op::Configuration mLastConfiguration;
  const LogFormatter& mFormatter;
  bool mAllTypes = false;
  Gui::Workspace* mWorkspaceFilter = nullptr;
  Clock mClock;
};

class ConsoleLogHandler : public LogHandler {
 public:
  explicit ConsoleLogHandler(const LogFormatter& formatter);
  ~ConsoleLogHandler() override;
  // Creates the stream on standard output once.
  void open();
  bool isOpen() const { return mStream != nullptr; }
  void close() override;
  void writeLine(const QString& line, int type) override;
  void flush() override;

 private:
  std::unique_ptr<QTextStream> mStream;
};

// When a flush finds the file above its cap, the file is replaced (through
// QSaveFile, so a failed save keeps the old one) by its newest whole lines
// from the first line start after size - cap/2; a failed save closes the
// handler. The file is created with mode 0600.
class FileLogHandler : public LogHandler {
 public:
  explicit FileLogHandler(const LogFormatter& formatter);
  ~FileLogHandler() override;
  // With the name already open only the cap changes; a file that cannot be
  // opened leaves the handler without file, unreported.
  void open(const QString& fileName, qint64 capKilobytes);
  bool isOpen() const { return mFile != nullptr; }
  qint64 cap() const { return mCap; }
  // Times the file was cut to its newest half.
  int trims() const { return mTrims; }
  void close() override;
  void writeLine(const QString& line, int type) override;
  void flush() override;

 private:
  bool openFile(const QString& fileName);
  bool trim();

  std::unique_ptr<QFile> mFile;
  std::unique_ptr<QTextStream> mStream;
  qint64 mCap = 0;
  int mTrims = 0;
};

}  // namespace Shell

#endif
