// Lists local directories, one level or a whole tree, on Qt's global thread
// pool, reporting the absolute paths found in batches of 1000, then 4000,
// 9000 ... entries through update(), and done() when the pass ends.
// Hidden entries follow the platform; a symbolic link is reported as a file
// and never followed; "." and ".." are never entered.
//
// Set the filter, recursion and name filters and add the paths before run;
// the pass reads them unlocked. cancel() may come from any thread. The
// signals are emitted from the thread that runs the pass. Destruction waits
// for a running pass to end.

#ifndef QX_DESKTOP_CORE_UTIL_LOCALDIRECTORYREADER_H
#define QX_DESKTOP_CORE_UTIL_LOCALDIRECTORYREADER_H

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <atomic>

#include "desktop/core/util/processeventstimer.h"

class LocalDirectoryReader : public QObject {
  Q_OBJECT

 public:
  explicit LocalDirectoryReader(QObject* parent = nullptr);
  ~LocalDirectoryReader() override;

  void setRecursive(bool recursive) { this->recursive = recursive; }
  // Used for every directory queued afterwards.
  void setFilter(QDir::Filters filter) { this->filter = filter; }
  void setNameFilters(const QStringList& filters) { nameFilters = filters; }
  void addPath(const QString& path);
  // With wait, returns after the pass, its signals delivered.
  void run(bool wait);

 public slots:
  void cancel() { cancelled.store(true); }

 signals:
  void update(const QStringList& dirsIncrement, const QStringList& filesIncrement);
  void done();

 private:
  static const int kBatchBase = 1000;
  static const int kPumpIntervalMs = 99;

  void enqueue(const QString& path);
  void pass();
  void readNextDirectory();
  QFileInfoList listCurrentDirectory() const;
  void process(const QFileInfo& entry);
  bool isHidden(const QFileInfo& entry) const;
  bool symLinkMatches(const QFileInfo& entry) const;
  void report();

  QStringList startPaths;
  QList<QDir> queue;
  QDir::Filters filter;
  QStringList nameFilters;
  QDir current;
  QSet<QString> visited;
  QStringList fileIncrement;
  QStringList dirIncrement;
  bool recursive;
  std::atomic<bool> cancelled;
  int countdown;
  int batchBase;
  int batchNumber;
  ProcessEventsTimer pumpTimer;
  QFuture<void> future;
};

#endif
