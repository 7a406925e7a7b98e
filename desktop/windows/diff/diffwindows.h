// What a diff request opens when it has run: the folder diff window, the
// reconcile dialog and the diff chooser, as the diff context drives them,
// and the agent that diffs every file of a whole changelist. Each is made
// through one factory, so that the windows can be replaced (and watched
// in tests) without the context knowing their classes. By default the
// chooser is UIDiffDialog, the folder diff window FolderDiff, the
// reconcile dialog ReconcileDiff and the changelist agent
// DiffChangelistAgent.
// The factories are not owned by their slot. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_DIFFWINDOWS_H
#define QX_DESKTOP_WINDOWS_DIFF_DIFFWINDOWS_H

#include <QDialog>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"
#include "desktop/shell/mainwindow.h"

class DiffContext;
class DiffHandler;
class FolderRow;
class SwooshRow;

namespace Obj {
class Stash;
}
namespace Shell {
class Workspace;
}

// The folder diff window. Its destruction ends the context it was
// initialised with (contextDone); one whose init failed leaves it alone.
class DiffFolderWindow : public Shell::MainWindow {
  Q_OBJECT
 public:
  using Shell::MainWindow::MainWindow;
  // False when it cannot show this context.
  virtual bool init(DiffContext* context) = 0;
  virtual void setFlatViewOnly(bool on) = 0;
  // Takes over the row tree.
  virtual void startLoading(SwooshRow* root) = 0;

 public slots:
  virtual void runFilters() = 0;
};

// The reconcile dialog; it owns the row tree it was made with and ends its
// context when it goes.
class DiffReconcileWindow : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;
  virtual void setObjects(const QVector<Ptr<Obj::Object>>& objects) = 0;
  virtual void startReconcile() = 0;
};

// The diff chooser: it fills in a context's sides and starts it, and ends
// the context when it goes, unless the context closed it.
class DiffChooserWindow : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;
  virtual void setDiffContext(DiffContext* context) = 0;
  virtual void setClosedByContext() = 0;
};

class DiffWindowFactory {
 public:
  virtual ~DiffWindowFactory();
  virtual DiffFolderWindow* createFolderDiff(Shell::Workspace* workspace, QWidget* parent,
                                             Qt::WindowFlags flags) = 0;
  virtual DiffReconcileWindow* createReconcileDiff(FolderRow* root, QWidget* parent, Shell::Workspace* workspace,
                                                   DiffContext* context, Qt::WindowFlags flags) = 0;
  virtual DiffChooserWindow* createDiffDialog(QWidget* parent, Shell::Workspace* workspace,
                                              Qt::WindowFlags flags) = 0;

  // The default factory while none was set; null sets it back.
  static DiffWindowFactory* Instance();
  static void SetInstance(DiffWindowFactory* factory);
};

class DiffChangelistAgentFactory {
 public:
  virtual ~DiffChangelistAgentFactory();
  // Diffs every file of the changelist (pending: against the have
  // revisions; submitted: against the previous ones); the agent owns itself.
  virtual void start(const Ptr<Obj::Object>& changelist, const QVariant& data, Shell::Workspace* workspace,
                     Obj::Stash* agency, DiffHandler* handler) = 0;

  // The factory of DiffChangelistAgent while none was set.
  static DiffChangelistAgentFactory* Instance();
  static void SetInstance(DiffChangelistAgentFactory* factory);
};

#endif
