// Brings workspace files to their depot revisions with "sync" (a preview
// with "-n") and reports each file the server adds, updates, deletes or
// leaves alone. For two or more paths on a new enough server it first has
// "list" make an in-memory label of them on one connection and syncs that
// label, so a long list is sent once. A sync cut off by the connection's
// maximum duration runs again, a bounded number of times. Single shot: one
// run or preview, one done; the agency deletes it after that. The progress
// receiver is not owned. GUI thread only.

#ifndef QX_DESKTOP_AGENTS_SYNCAGENT_H
#define QX_DESKTOP_AGENTS_SYNCAGENT_H

#include <QString>
#include <QStringList>

#include "desktop/obj/agent.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"
#include "desktop/op/tagdict.h"

namespace Obj {

// A receiver of a sync's progress.
class ProgressUI {
 public:
  virtual ~ProgressUI() = default;
  virtual void updateProgress(int current, int total) = 0;
  virtual void progressDone(bool success) = 0;
  virtual void progressDetached() = 0;
};

class SyncAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  enum FileAction { OpenedForDelete = 0, OpenedNotChanged = 1, UpToDate = 2 };
  Q_ENUM(FileAction)

  // Runs of a sync cut off by the maximum duration after the first.
  static const int kMaxRestarts = 3;

  SyncAgent(Agency* agency, ProgressUI* progressUI);

  void addPathArgument(const Op::QXPath& path) { mPathArguments << path; }
  void addPathArguments(const Op::QXPathList& paths) { mPathArguments << paths; }
  Op::QXPathList pathArguments() const { return mPathArguments; }
  void setForceSync(bool on) { mForceSync = on; }
  bool forceSync() const { return mForceSync; }
  void setBypassInMemoryLabels(bool on) { mBypassInMemoryLabels = on; }
  void setBypassServerUpdate(bool on) { mBypassServerUpdate = on; }
  void setBypassClientUpdate(bool on) { mBypassClientUpdate = on; }
  bool openedFilesSkipped() const { return mOpenedFilesSkipped; }
  QString label() const { return mLabel; }

  void run();
  void preview();
  void run(bool preview, const QString& label);
  void disconnectProgressUI();

  // Set directly by callers after adding their paths.
  bool suppressClobberErrors = false;
  // Local paths, inside the workspace, of writable files the sync could
  // not replace; never cleared.
  QStringList clobberedFiles;
  // -1: no limit.
  int syncLimit = -1;

 signals:
  void start();
  void fileAdded(const QString& file, int rev, const QString& clientFile);
  void fileUpdated(const QString& file, int rev, const QString& clientFile);
  void fileDeleted(const QString& file, int rev, const QString& clientFile);
  void fileUnchanged(const QString& file, Obj::SyncAgent::FileAction action);
  void progress(int current, int total);

 private slots:
  void syncTaggedData(const Op::Operation& operation, const Op::TagDict& record);
  void syncMessage(const Op::Operation& operation, const Op::Message& message);
  void syncProgress(const Op::Operation& operation, int current, int total);
  void syncDone(const Op::Operation& operation);
  void syncStart(const Op::Operation& operation);
  void listTaggedData(const Op::Operation& operation, const Op::TagDict& record);
  void listDone(const Op::Operation& operation);
  void progressUI(int current, int total);
  void doneUI(bool success);

 private:
  // Whether the local path lies in the workspace, links resolved.
  bool insideWorkspace(const QString& localPath) const;
  void end(bool success);

  Op::QXPathList mPathArguments;
  bool mBypassClientUpdate = false;
  bool mBypassServerUpdate = false;
  bool mForceSync = false;
  bool mPreview = false;
  bool mOpenedFilesSkipped = false;
  bool mRestartPending = false;
  bool mBypassInMemoryLabels = false;
  // A list answer without a label: the paths go to the sync directly.
  bool mListGaveNoLabel = false;
  // Whether the last run came in through run() rather than preview().
  bool mRealRun = false;
  int mRestarts = 0;
  ProgressUI* mProgressUI;
  QString mLabel;
  Op::Message mMaxWaitMessage;
};

}  // namespace Obj

#endif
