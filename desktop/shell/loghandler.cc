/*
 * Turns command records into time-stamped lines and sends them to standard output or to a file. A
 * record passes the filter, then the optional date and connection lines, then is split, formatted
 * and handed line by line to the subclass, with one flush at the end. That flush is also where the
 * file handler checks its size and trims. Closing forgets the last date line, so a reopened
 * handler starts with a fresh one. In the file handler a stream exists whenever a file stays open
 * between calls.
 */
#include "desktop/shell/loghandler.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>

#include "desktop/op/context.h"
#include "desktop/op/message.h"
#include "desktop/shell/workspace.h"

namespace Shell {

namespace {

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// Looks the text up under the "Shell::Application" translation context, whatever class asks for
// it.
QString Tr(const char* text) { return QCoreApplication::translate("Shell::Application", text); }

}  // namespace

QString LogFormatter::format(const QString& text, int type) const {
  const bool wide = type == 1 || type == 3;
  return formatTime(QTime::currentTime()) + (wide ? QStringLiteral(":     ") : QStringLiteral(": ")) + text;
}

QString LogFormatter::formatTime(const QTime& time) { return QLocale::system().toString(time, QLocale::ShortFormat); }

LogHandler::LogHandler(const LogFormatter& formatter) : mFormatter(formatter) {}

void LogHandler::close() {
  mNextDateLine = QDateTime();
  mLastConfiguration = Op::Configuration::DefaultConfiguration();
}

// Empty parts are skipped: "a\n\nb" gives two lines, and an empty text gives none, though the
// header lines may still be written.
void LogHandler::write(const Op::LogDesc& record) {
  if (!filter(record)) return;
  if (mHeaderLines) {
    writeDateLine();
    writeConfigLine(record.context);
  }
  const QStringList parts = record.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts, Qt::CaseSensitive);
  for (const QString& part : parts) writeLine(format(part, record.type), record.type);
  flush();
}

// The workspace filter compares contexts and comes first, so showing all types does not let
// another workspace's records through.
bool LogHandler::filter(const Op::LogDesc& record) const {
  if (mWorkspaceFilter && mWorkspaceFilter->context() != record.context) return false;
  if (mAllTypes) return true;
  const int t = record.type;
  return t == 2 || t == 3 || t == 5 || t == 6;
}

// A date line at 10:00:00 sets the next to 10:05:00: a record at 10:04:59 adds none, one at
// 10:05:00 does.
void LogHandler::writeDateLine() {
  const QDateTime now = mClock ? mClock() : QDateTime::currentDateTime();
  if (mNextDateLine.isValid() && now < mNextDateLine) return;
  mNextDateLine = now.addSecs(kDateLineSeconds);
  writeLine(Tr("=== Date: %1").arg(formatDate(now)), kHeaderType);
}

// A record without a context resets the remembered configuration, so the next connected record is
// compared with an empty one and not with the connection before.
void LogHandler::writeConfigLine(Op::Context* context) {
  if (!context) {
    mLastConfiguration = Op::Configuration();
    return;
  }
  const Op::Configuration configuration = context->configuration();
  if (configuration == mLastConfiguration) return;
  mLastConfiguration = configuration;
  writeLine(Tr("=== Config: %1").arg(configuration.serializedString()), kHeaderType);
}

QString LogHandler::formatDate(const QDateTime& when) {
  return QLocale::system().toString(when, QLocale::ShortFormat);
}

ConsoleLogHandler::ConsoleLogHandler(const LogFormatter& formatter) : LogHandler(formatter) {}
ConsoleLogHandler::~ConsoleLogHandler() = default;

void ConsoleLogHandler::open() {
  if (!mStream) mStream = std::make_unique<QTextStream>(stdout, QIODevice::WriteOnly);
}

void ConsoleLogHandler::close() {
  mStream.reset();
  LogHandler::close();
}

void ConsoleLogHandler::writeLine(const QString& line, int) {
  if (mStream) *mStream << line << Qt::endl;
}

void ConsoleLogHandler::flush() {
  if (mStream) mStream->flush();
}

FileLogHandler::FileLogHandler(const LogFormatter& formatter) : LogHandler(formatter) {}
FileLogHandler::~FileLogHandler() { FileLogHandler::close(); }

// The cap is set before the name is compared, so a new cap takes effect at the next flush without
// reopening the file.
void FileLogHandler::open(const QString& fileName, qint64 capKilobytes) {
  mCap = capKilobytes * 1024;
  if (mFile && mFile->fileName() == fileName) return;
  close();
  if (!openFile(fileName)) close();
}

bool FileLogHandler::openFile(const QString& fileName) {
  // Must be asked before open, which creates the file. A file that was already there keeps its
  // permissions.
  const bool existed = QFile::exists(fileName);
  mFile = std::make_unique<QFile>(fileName);
  if (!mFile->open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text)) return false;
  if (!existed) mFile->setPermissions(kOwnerOnly);
  mStream = std::make_unique<QTextStream>(mFile.get());
  mStream->setCodec("UTF-8");
  return true;
}

void FileLogHandler::close() {
  // The stream goes first: it points at the file and writes out its buffered text when destroyed.
  mStream.reset();
  mFile.reset();
  LogHandler::close();
}

void FileLogHandler::writeLine(const QString& line, int) {
  if (mStream) *mStream << line << '\n';
}

void FileLogHandler::flush() {
  if (!mFile) return;
  // The text passes through two buffers, the stream's and the file's; both are emptied before the
  // size is compared with the cap.
  mStream->flush();
  mFile->flush();
  if (mFile->size() > mCap && !trim()) close();
}

bool FileLogHandler::trim() {
  const qint64 size = mFile->size();
  // A line starts at from when the byte before it ends a line.
  const qint64 from = size - mCap / 2;
  // Reading starts one byte early to see whether from is already a line start. With a size of 3000
  // and a cap of 2048, from is 1976 and reading starts at 1975: a newline there keeps everything
  // from 1976, otherwise the cut line is dropped up to its newline.
  if (!mFile->seek(from > 0 ? from - 1 : 0)) return false;
  QByteArray tail = mFile->readAll();
  if (from > 0) {
    const int end = tail.indexOf('\n');
    tail = end < 0 ? QByteArray() : tail.mid(end + 1);
  }
  const QString name = mFile->fileName();
  QSaveFile out(name);
  if (!out.open(QIODevice::WriteOnly) || out.write(tail) != tail.size() || !out.commit()) return false;
  ++mTrims;
  // The open handle belongs to the file as it was before the commit, so it is dropped and the name
  // opened again. The name was copied above because mFile is gone by then.
  mStream.reset();
  mFile.reset();
  if (!openFile(name)) return false;
  // The file exists at this point, so openFile leaves its permissions alone and they are set here.
  mFile->setPermissions(kOwnerOnly);
  return true;
}

}  // namespace Shell
