// The windows' factory while no other is set: it makes the real diff
// chooser, folder diff window and reconcile dialog, and records what it
// made, so that a test can find the window a request opened. GUI thread
// only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_DIFFSTANDINS_H
#define QX_DESKTOP_WINDOWS_DIFF_DIFFSTANDINS_H

#include <QList>
#include <QPointer>

#include "desktop/windows/diff/diffwindows.h"

class StandInDiffWindowFactory : public DiffWindowFactory {
 public:
  DiffFolderWindow* createFolderDiff(Shell::Workspace* workspace, QWidget* parent, Qt::WindowFlags flags) override;
  DiffReconcileWindow* createReconcileDiff(FolderRow* root, QWidget* parent, Shell::Workspace* workspace,
                                           DiffContext* context, Qt::WindowFlags flags) override;
  DiffChooserWindow* createDiffDialog(QWidget* parent, Shell::Workspace* workspace, Qt::WindowFlags flags) override;

  // Every window made, in order; a closed one reads null.
  QList<QPointer<QWidget>> made;
  // The next folder diff windows are made without a workspace, so they
  // refuse their context.
  bool folderInitFails = false;
};

// The windows' factory while no other factory is set.
StandInDiffWindowFactory* StandInWindows();

#endif
