#include "desktop/core/util/localdirectoryreader.h"

#include <QCoreApplication>
#include <QRegExp>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/stringutil.h"
#include "desktop/core/util/wildcard.h"

#if defined(Q_OS_MACOS)
#include <sys/stat.h>
#endif

LocalDirectoryReader::LocalDirectoryReader(QObject* parent)
    : QObject(parent),
      filter(QDir::NoFilter),
      current(QString()),
      recursive(false),
      cancelled(false),
      countdown(kBatchBase),
      batchBase(kBatchBase),
      batchNumber(1) {}

LocalDirectoryReader::~LocalDirectoryReader() { future.waitForFinished(); }

void LocalDirectoryReader::addPath(const QString& path) {
  startPaths << (Core::Path::IsDriveLetter(path) ? Core::Path::ForceTrailingDelimiter(path) : path);
}

void LocalDirectoryReader::enqueue(const QString& path) {
  if (path.contains(Core::Wildcard::Recurse()) || path.contains(Core::Wildcard::Star())) return;
  if (visited.contains(path)) return;
  QDir dir(path);
  if (!nameFilters.isEmpty()) dir.setNameFilters(nameFilters);
  dir.setFilter(filter);
  queue.append(dir);
}

void LocalDirectoryReader::run(bool wait) {
  for (const QString& path : startPaths) enqueue(path);
  future = QtConcurrent::run(QThreadPool::globalInstance(), [this] { pass(); });
  if (wait) {
    future.waitForFinished();
    QCoreApplication::processEvents();
  }
}

void LocalDirectoryReader::pass() {
  while (!cancelled.load() && !queue.isEmpty()) readNextDirectory();
  report();
  emit done();
}

void LocalDirectoryReader::readNextDirectory() {
  current = queue.takeFirst();
  visited.insert(current.path());
  for (const QFileInfo& entry : listCurrentDirectory()) {
    if (cancelled.load()) return;
    process(entry);
    if (--countdown <= 0) {
      ++batchNumber;
      countdown = batchNumber * batchNumber * batchBase;
      report();
    }
    if (pumpTimer.elapsed() > kPumpIntervalMs) {
      QCoreApplication::processEvents();
      pumpTimer.restart();
    }
  }
}

QFileInfoList LocalDirectoryReader::listCurrentDirectory() const {
  if (Platform::ID() != Platform::WindowsID)
    return current.entryInfoList(QDir::NoFilter, QDir::NoSort);
  if (current.path() == QLatin1String("/")) return QDir::drives();
  if (filter & (QDir::System | QDir::NoSymLinks))
    return current.entryInfoList(QDir::NoFilter, QDir::NoSort);
  // Without NoSymLinks Windows lists broken links too; they come back
  // through the system entries.
  QFileInfoList entries = current.entryInfoList(filter | QDir::NoSymLinks, QDir::NoSort);
  for (const QFileInfo& entry : current.entryInfoList(filter | QDir::System, QDir::NoSort))
    if (entry.isSymLink()) entries << entry;
  return entries;
}

void LocalDirectoryReader::process(const QFileInfo& entry) {
  if (isHidden(entry)) return;
  if (entry.isSymLink() && !symLinkMatches(entry)) return;
  const QString path = Platform::ConvertDriveLetter(entry.absoluteFilePath());
  if (entry.isFile() || entry.isSymLink()) {
    fileIncrement << path;
    return;
  }
  dirIncrement << path;
  // "." and ".." lead back into the tree: a recursive pass would not end.
  const QString name = entry.fileName();
  if (recursive && name != QLatin1String(".") && name != QLatin1String("..")) enqueue(path);
}

bool LocalDirectoryReader::isHidden(const QFileInfo& entry) const {
  const bool mac = Platform::ID() == Platform::MacID;
  if (mac && entry.isSymLink() && current.absolutePath() == QLatin1String("/Volumes")) return true;
  if (filter & QDir::Hidden) return false;
  if (!mac) return entry.isHidden();
  if (entry.absoluteFilePath() == QLatin1String("/Volumes")) return false;
  if (entry.isHidden()) return true;
#if defined(Q_OS_MACOS)
  struct stat st;
  // An entry whose flags cannot be read is kept.
  const QByteArray native = QFile::encodeName(QDir::cleanPath(entry.absoluteFilePath()));
  if (lstat(native.constData(), &st) == 0 && (st.st_flags & UF_HIDDEN)) return true;
#endif
  return false;
}

bool LocalDirectoryReader::symLinkMatches(const QFileInfo& entry) const {
  if (nameFilters.isEmpty()) return true;
  const Qt::CaseSensitivity cs =
      CoreStringUtil::ToCaseSensitivity(Platform::AreLocalFilesCaseSensitive());
  const QString name = entry.fileName();
  for (const QString& pattern : nameFilters)
    if (QRegExp(pattern, cs, QRegExp::Wildcard).indexIn(name) != -1) return true;
  return false;
}

void LocalDirectoryReader::report() {
  emit update(dirIncrement, fileIncrement);
  dirIncrement.clear();
  fileIncrement.clear();
}
