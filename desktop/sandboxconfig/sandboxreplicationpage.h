// The wizard page on which the user chooses what the sandbox takes from the
// central server and how often it pulls: the central server, the pull
// interval, and (unless a stream is replicated) the folder tree on the
// central server workspace. Leaving it with Next starts counting the files
// of the chosen paths for the summary page. Owned by the wizard; GUI thread
// only.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SANDBOXREPLICATIONPAGE_H
#define QX_DESKTOP_SANDBOXCONFIG_SANDBOXREPLICATIONPAGE_H

#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QWizardPage>
#include <memory>

#include "desktop/sandboxconfig/replicationviewmode.h"

class ElidedLabel;
class ISandboxReplicationInputProvider;
class QComboBox;
class QGridLayout;
class QLabel;
class SandboxDirectoryView;
class TempFileSizesAgent;

namespace Obj {
class Stream;
}

namespace Shell {
class Workspace;
}

class SandboxReplicationPage : public QWizardPage, public ReplicationViewModes {
  Q_OBJECT
 public:
  SandboxReplicationPage(ISandboxReplicationInputProvider* provider, QWidget* parent = nullptr);
  ~SandboxReplicationPage() override;

  void update(EViewMode mode, const QStringList& paths, const QString& interval);
  void initializePage() override;
  // Back before the tree reported gives the wait cursor back.
  void cleanupPage() override;
  bool validatePage() override;
  bool isComplete() const override { return complete; }
  // The chosen paths; a files row that leaves some files out is one path.
  QStringList getPaths() const;
  // The files each such path leaves out (unescaped), by path.
  QMap<QString, QStringList> getLeftOut() const;
  // What a path is counted by: the files it copies when it leaves some
  // out, else the path itself.
  QStringList countedPaths(const QString& path) const;
  QVariant getScheduleCopyCronExpresion() const;
  std::shared_ptr<TempFileSizesAgent> getFileSizesAgent() const { return agent; }
  SandboxDirectoryView* tree() const { return dirTree; }
  // What a stream's count is made of: its own path (a virtual stream's
  // base parent's) and each depot path it imports.
  static QStringList StreamPathsToCount(const Obj::Stream& stream);
  QComboBox* intervalBox() const { return pullInterval; }
  // Of a workspace's view, the paths the tree does not offer (a stream's,
  // say), which the sandbox does not copy, and the sentence that says so;
  // empty while the tree is not complete or all is offered.
  QStringList notReplicated() const { return leftOutLines; }
  QString notReplicatedText() const;

 public slots:
  void init();

 protected slots:
  void allNecessaryDirectoriesUpdated();
  void initDirView();

 private:
  // Takes back the wait cursor if this page set it.
  void restoreCursor();
  // A checked row: its path and, for a files row that leaves some of its
  // folder's files out, the files it takes and those it leaves out.
  struct Chosen {
    QString path;
    QStringList taken, leftOut;
  };
  QList<Chosen> chosen() const;

  ISandboxReplicationInputProvider* provider;
  ElidedLabel* centralServerValue = nullptr;
  QLabel* selectionLabel = nullptr;
  QComboBox* pullInterval = nullptr;
  QGridLayout* grid = nullptr;
  SandboxDirectoryView* dirTree = nullptr;
  std::shared_ptr<Shell::Workspace> workspace;
  std::shared_ptr<TempFileSizesAgent> agent;
  EViewMode viewMode = vm_NewReplication;
  QStringList paths;
  int treeRow = 3;
  QLabel* notReplicatedLabel = nullptr;
  QStringList leftOutLines;
  bool complete = false;
  // The wait cursor this page set and has not taken back.
  bool waitCursor = false;
};

#endif
