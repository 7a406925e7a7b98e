#include "desktop/core/util/fileutil.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

// The mode to reopen in: a caller's Truncate was done when it first opened
// the file and must not empty the log again.
QIODevice::OpenMode ReopenMode(QIODevice::OpenMode mode) { return mode & ~QIODevice::Truncate; }

// Reopens file as it was when it was open; the first error of the call wins.
int Restore(QFile& file, QIODevice::OpenMode mode, int error) {
  if (mode != QIODevice::NotOpen && !file.isOpen()) file.open(ReopenMode(mode));
  return error;
}

}  // namespace

int CoreFileUtil::TruncateLog(QFile& file, qint64 maxSize) {
  if (maxSize == 0) return QFile::NoError;
  file.flush();
  const qint64 size = file.size();
  if (size <= maxSize) return QFile::NoError;

  const QIODevice::OpenMode mode = file.openMode();
  file.close();
  // The newest bytes are read before anything is written, so a failed read
  // leaves the log as it was.
  // Binary, unlike a text mode that would drop every carriage return of
  // the kept lines on reading.
  if (!file.open(QIODevice::ReadOnly)) return Restore(file, mode, file.error());
  QByteArray tail;
  if (file.seek(size - maxSize)) tail = file.readAll();
  const int readError = file.error();
  file.close();
  if (readError != QFile::NoError) return Restore(file, mode, readError);

  const char* begin = tail.constData();
  const char* end = begin + tail.size();
  const char* lineEnd = std::find_if(begin, end, &isCRLF);
  const char* keep = std::find_if(lineEnd, end, &notCRLF);

  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return Restore(file, mode, file.error());
  file.seek(0);
  file.write(keep, end - keep);
  file.flush();
  file.close();

  if (mode != QIODevice::NotOpen && !file.open(ReopenMode(mode))) return file.error();
  return QFile::NoError;
}

QString CoreFileUtil::CaseCorrectedFilePath(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return path;

  const QString sep = QDir::separator();
  if (path.endsWith(sep)) {
    if (QFileInfo(path).isFile()) return path;
    return CaseCorrectedFilePath(path.left(path.length() - 1)) + sep;
  }

  const QFileInfo info(path);
  const QDir dir = info.dir();
  if (dir.path() == path) return path;
  const QString correctedDir = CaseCorrectedFilePath(dir.path());

  // The listing is compared by hand rather than through a name filter, so
  // that "*", "?" and "[" in a name are no patterns; on a file system that
  // keeps "a" and "A" apart the exact spelling wins.
  const QString name = info.fileName();
  const QStringList entries =
      dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
  QString found;
  for (const QString& entry : entries) {
    if (entry == name) {
      found = entry;
      break;
    }
    if (found.isNull() && entry.compare(name, Qt::CaseInsensitive) == 0) found = entry;
  }
  if (found.isNull()) return path;
  return QDir::toNativeSeparators(QDir(correctedDir).filePath(found));
}
