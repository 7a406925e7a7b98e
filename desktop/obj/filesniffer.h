// Watches the file-changing commands of one connection (add, edit, sync,
// submit ...) and works out from their output alone which files and
// folders the model must refresh: while they run it gathers changed files,
// depot folders to dirty and local folders to refresh; when the last of
// them ends it hands out one batch, or a full refresh when there was too
// much (more than 500 files, an obliterate, an open in a sandbox). An
// operation that goes away without ending still closes its part of the
// batch. The adapter is the sniffer of the context and follows its
// workspace root. GUI thread only.

#ifndef QX_DESKTOP_OBJ_FILESNIFFER_H
#define QX_DESKTOP_OBJ_FILESNIFFER_H

#include <QChar>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "desktop/op/message.h"
#include "desktop/op/sniffer.h"
#include "desktop/op/tagdict.h"

namespace Op {
class Operation;
}

namespace Obj {

enum SniffAction { SniffDirty = 0, SniffRefresh = 1 };

class FileSniffer : public QObject {
  Q_OBJECT
 public:
  explicit FileSniffer(QObject* parent = nullptr);

  void setRootDirectory(const QString& root) { rootDirectory = root; }
  void setSandboxContext(bool on) { sandbox = on; }
  void connectOperation(const Op::Operation& operation);

  bool isRefreshMaxedOut();
  bool isRefreshAll() const { return refreshAllFlag; }
  QStringList dirtyFiles() const { return files; }
  QStringList dirtyDirs() const { return dirtyDirectories; }
  QStringList refreshDirs() const { return refreshDirectories; }
  int pendingOperations() const { return pending.size(); }

  static QString FixDriveLetter(const QString& path);
  // Empty for the depot root and for a path without the separator.
  static QString ParentDir(const QString& path, QChar separator);

 signals:
  void dirtyFiles(const QStringList& files);
  void dirtyDirs(const QStringList& dirty, const QStringList& refresh);
  void refreshAll();
  void filesSubmitted();

 private slots:
  void message(const Op::Operation& op, const Op::Message& msg);
  void taggedData(const Op::Operation& op, const Op::TagDict& data);
  void done(const Op::Operation& op);
  void sniffedFile(const QString& path);
  void sniffedFileAddDelete(const QString& depotPath, const QString& localPath);
  void operationGone(QObject* op);

 private:
  void sniffDepotFileAndAncestors(const QString& depotPath);
  void sniffLocalFileAncestors(const QString& localPath);
  void checkForSandboxRefresh(const Op::Operation& op, const Op::Message& msg);
  // Closes the batch when the operation was the last one pending.
  void finish(const QObject* op, bool submit);

  QStringList files;
  QMap<QString, SniffAction> directories;
  bool refreshAllFlag = false;
  QString rootDirectory;
  QSet<const QObject*> pending;
  QStringList dirtyDirectories;
  QStringList refreshDirectories;
  bool sandbox = false;
};

class FileSnifferContextAdapter : public Op::Sniffer {
  Q_OBJECT
 public:
  explicit FileSnifferContextAdapter(Op::Context* context);

  FileSniffer* fileSniffer() const { return sniffer; }

 public slots:
  void connectOperation(const Op::Operation& operation) override;
  void clientChanged(bool differentClient, bool rootChanged, bool viewChanged);

 signals:
  void dirtyFiles(const QStringList& files);
  void dirtyDirs(const QStringList& dirty, const QStringList& refresh);
  void filesSubmitted();
  void refreshAll();

 private:
  FileSniffer* const sniffer;
};

}  // namespace Obj

#endif
