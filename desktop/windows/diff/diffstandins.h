// A stand-in for the reconcile dialog that a diff request hands its result
// to, until that exists: it records what it was given, owns the row tree it
// takes and ends its context when closed, as the real dialog will. The
// factory makes the real diff chooser and folder diff window. GUI thread
// only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_DIFFSTANDINS_H
#define QX_DESKTOP_WINDOWS_DIFF_DIFFSTANDINS_H

#include <QList>
#include <QPointer>
#include <QStringList>

#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/diffwindows.h"

class StandInReconcileDiff : public DiffReconcileWindow {
  Q_OBJECT
 public:
  StandInReconcileDiff(FolderRow* root, QWidget* parent, Shell::Workspace* workspace, DiffContext* context,
                       Qt::WindowFlags flags);
  ~StandInReconcileDiff() override;

  void setObjects(const QVector<Ptr<Obj::Object>>& given) override { objects = given; }
  void startReconcile() override { ++reconcileStarts; }

  FolderRow* const rows;
  Shell::Workspace* const workspace;
  QPointer<DiffContext> context;
  QVector<Ptr<Obj::Object>> objects;
  int reconcileStarts = 0;
};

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
