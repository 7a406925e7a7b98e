// Lists the files under server paths (as a rule one "dir/*" per folder)
// with one tagged fstat made by the file manager, so every file object is
// up to date before the agent sees its row, and gathers them into a tree
// of folder key to file key to file object, announced in growing batches.
// A local listing fills nothing and reports the folders outside the view.
// Also asks whether the workspace has synced any file. Reusable: paths
// queued while a run is under way start 11 ms after the burst once it
// ends. GUI thread only.

#ifndef QX_DESKTOP_AGENTS_FSTATFILEAGENT_H
#define QX_DESKTOP_AGENTS_FSTATFILEAGENT_H

#include <QHash>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include "desktop/agents/directoryentrytrees.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/object.h"
#include "desktop/op/fstat.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"
#include "desktop/op/tagdict.h"

namespace Obj {

class FstatFileAgent : public Agent {
  Q_OBJECT
 public:
  // A run stops after this many quiet milliseconds of queueing.
  static const int kQueueDelayMs = 11;

  explicit FstatFileAgent(Agency* agency);
  ~FstatFileAgent() override;

  void setListType(Core::PathSyntax type);
  int listType() const { return mListType; }
  // Only on level 32 or later.
  void setIncludeDirs(bool on);
  bool includeDirs() const { return mIncludeDirs; }
  void setShowsUnmapped(int on) { mShowsUnmapped = on; }
  int showsUnmapped() const { return mShowsUnmapped; }
  void setShowsDeletedFiles(int on) { mShowsDeletedFiles = on; }
  int showsDeletedFiles() const { return mShowsDeletedFiles; }
  bool caseSensitive() const { return mCaseSensitive; }
  bool workspaceEmpty() const { return mWorkspaceEmpty; }

  void addPathArgument(const Op::QXPath& path) { mPathArguments << path; }
  void addPathArguments(const Op::QXPathList& paths) { mPathArguments << paths; }
  void queuePathArgument(const Op::QXPath& path);
  // max > 0 limits the files the server reports.
  void run(int max);
  void runHaveAnyFiles();
  bool running() const { return mRunning; }
  void reset();
  void clearTreeStates();
  void clearTree(bool deleteTree);

  // Null for an empty folder path.
  ChildTable* findEntry(const QString& directory);
  void addEntry(const QString& directory, const Ptr<FileSpec>& file);
  // Null until the first setListType.
  const EntryTree* tree() const { return mTree; }
  QVector<Ptr<Object>> getCurrentFileList() const;
  QHash<QString, Ptr<FileSpec>> currentFileHash() const;
  int fileCount() const;
  QStringList unmappedDirectories() const { return mUnmappedDirectories; }

 signals:
  void done(bool success);
  void directoryNotMapped(QString& path);
  void filesReady();
  void dirsTaggedData(const Op::Operation& operation, const Op::TagDict& record);

 private slots:
  void checkQueue();
  void processFstatData(const Op::Operation& operation, const Op::Fstat& record);
  void processTaggedData(const Op::Operation& operation, const Op::TagDict& record);
  void processMessage(const Op::Operation& operation, const Op::Message& message);
  void processDone(const Op::Operation& operation);
  void processCheckHaveMessage(const Op::Operation& operation, const Op::Message& message);
  void processCheckHaveDone(const Op::Operation& operation);

 private:
  QString key(const QString& path) const { return mCaseSensitive ? path : path.toLower(); }
  int serverVersion() const;
  void connectAutoDelete();

  Op::QXPathList mPathArguments;
  int mListType = 0;
  int mShowsUnmapped = 1;
  int mShowsDeletedFiles = 0;
  int mBatchCountdown = 0;
  int mBatchNumber = 0;
  bool mRunning = false;
  bool mCaseSensitive = false;
  bool mWorkspaceEmpty = false;
  bool mIncludeDirs = false;
  QTimer mQueueTimer;
  EntryTree* mTree = nullptr;
  Op::QXPathList mQueuedPaths;
  QStringList mUnmappedDirectories;
  bool mSuccess = true;
};

}  // namespace Obj

#endif
