// A stand-in for the folder diff window that a diff request hands its
// result to, until that exists: it records what it was given, owns the row
// tree it takes and ends its context when closed, as the real window will.
// The factory makes the real diff chooser and reconcile dialog. GUI thread
// only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_DIFFSTANDINS_H
#define QX_DESKTOP_WINDOWS_DIFF_DIFFSTANDINS_H

#include <QList>
#include <QPointer>
#include <QStringList>

#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/diffwindows.h"

class StandInFolderDiff : public DiffFolderWindow {
  Q_OBJECT
 public:
  StandInFolderDiff(Shell::Workspace* workspace, QWidget* parent, Qt::WindowFlags flags, bool initFails);
  ~StandInFolderDiff() override;

  bool init(DiffContext* context) override;
  void setFlatViewOnly(bool on) override { flatViewOnly = on; }
  void startLoading(SwooshRow* root) override;

  Shell::Workspace* const workspace;
  const bool initFails;
  QPointer<DiffContext> context;
  SwooshRow* rows = nullptr;
  bool flatViewOnly = false;
  int filterRuns = 0;

 public slots:
  void runFilters() override { ++filterRuns; }
};

class StandInDiffWindowFactory : public DiffWindowFactory {
 public:
  DiffFolderWindow* createFolderDiff(Shell::Workspace* workspace, QWidget* parent, Qt::WindowFlags flags) override;
  DiffReconcileWindow* createReconcileDiff(FolderRow* root, QWidget* parent, Shell::Workspace* workspace,
                                           DiffContext* context, Qt::WindowFlags flags) override;
  DiffChooserWindow* createDiffDialog(QWidget* parent, Shell::Workspace* workspace, Qt::WindowFlags flags) override;

  // Every window made, in order; a closed one reads null.
  QList<QPointer<QWidget>> made;
  // The next folder diff windows refuse their context.
  bool folderInitFails = false;
};

// The windows' factory while no other factory is set.
StandInDiffWindowFactory* StandInWindows();

#endif
