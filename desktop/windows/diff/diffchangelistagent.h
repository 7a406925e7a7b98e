// "Diff Against" on a whole changelist: every file of the change gets a diff
// context of its own. A submitted change's revisions are compared with the
// revisions before them (adds, branches, deletes and moves have nothing to
// compare with and are dropped); a pending change's opened files with their
// have revisions, after a revert preview of unchanged files has sorted out
// those that could not differ (they are listed in the identical-files dialog
// instead). The user is asked before more than 20 comparisons start. Both
// agents are single-shot agents of the workspace stash's agency; neither
// owns the other. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_DIFFCHANGELISTAGENT_H
#define QX_DESKTOP_WINDOWS_DIFF_DIFFCHANGELISTAGENT_H

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The stash comes first: the object headers hold guarded pointers to one.
#include "desktop/obj/stash.h"
// clang-format off
#include "desktop/core/util/ptr.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/changelist.h"
#include "desktop/obj/filerevision.h"
// clang-format on

class DiffHandler;
class QWidget;

namespace Obj {
class RevertAgent;
}
namespace Shell {
class Workspace;
}

class RevertJoinAgent;

// True for the revisions that have no earlier revision to be diffed with.
bool CullFileRevision(const Ptr<Obj::FileRevision>& revision);

class DiffChangelistAgent : public Obj::AgentSingleShot {
  Q_OBJECT
 public:
  // More comparisons than this are only started when the user agrees.
  static const int kPromptAbove = 20;

  DiffChangelistAgent(const Ptr<Obj::Object>& changelist, const QVariant& data, Shell::Workspace* workspace,
                      Obj::Agency* agency, DiffHandler* handler);

  void run();
  bool userPromptDiff(int count) const;
  void dispatchCommand(const QVector<Ptr<Obj::Object>>& diffFiles, const QVector<Ptr<Obj::Object>>& ignoredFiles);
  static void promptIgnoreFiles(QWidget* parent, const QVector<Ptr<Obj::Object>>& ignoredFiles);

 public slots:
  void onUpdated();
  void processFiles();
  void onFStatDone();

 private:
  QWidget* mainWindow() const;

  Ptr<Obj::Object> mChangelist;
  QPointer<Shell::Workspace> mWorkspace;
  QVariant mData;
  DiffHandler* mHandler;
  RevertJoinAgent* mRevertJoinAgent = nullptr;
  QVector<Ptr<Obj::Object>> mDiffFiles;
  QVector<Ptr<Obj::Object>> mIgnoredFiles;
};

// Splits a pending change's files into those a revert of unchanged files
// would touch (ignore list) and the others (diff list).
class RevertJoinAgent : public Obj::AgentSingleShot {
  Q_OBJECT
 public:
  RevertJoinAgent(DiffHandler* handler, Shell::Workspace* workspace, Obj::Agency* agency,
                  const QVector<Ptr<Obj::Object>>& files, const Ptr<Obj::Changelist>& changelist);

  void run();
  QVector<Ptr<Obj::Object>> diffList() const { return mDiffList; }
  QVector<Ptr<Obj::Object>> ignoreList() const { return mIgnoreList; }

 public slots:
  void onRevertDone(bool success);
  void onFileReverted(const QString& depotPath, const QString& action);

 private:
  QVector<Ptr<Obj::Object>> mFiles;
  Ptr<Obj::Changelist> mChangelist;
  Obj::RevertAgent* mRevertAgent;
  QStringList mRevertedPaths;
  QVector<Ptr<Obj::Object>> mDiffList;
  QVector<Ptr<Obj::Object>> mIgnoreList;
};

#endif
