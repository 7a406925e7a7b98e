// The folder diff window: one comparison's FolderView as its central
// widget, with a toolbar of difference filters, the saved-filter menu,
// difference navigation, tree and flat switches, help and a legend with
// the counts; a status bar with a busy bar and the filter summary; the
// keyboard actions of row navigation; the context menu of file commands
// and custom tools; the "Filter Files" dialog; the window and pane titles.
// Commands go to the view, which enables them under the masks of one
// process-wide table. The window takes the comparison's rows, and reads
// the engine only while it is set up and loaded (the context drops it
// afterwards). Its destruction ends the context it was initialised with.
// GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_FOLDERDIFF_H
#define QX_DESKTOP_WINDOWS_DIFF_FOLDERDIFF_H

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSize>

#include "desktop/core/util/stringid.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/diffwindows.h"

class CmdAction;
class FolderView;
class NamedFiltersMenu;
class QLabel;
class QMenu;
class QProgressBar;
class QTextEdit;
class QToolBar;
class QToolButton;
class UIFilterDialog;

namespace Obj {
class DiffQuery;
}

// The separator marker of the context-menu list.
extern const StringID CMD_SEPARATOR;

class FolderDiff : public DiffFolderWindow {
  Q_OBJECT
 public:
  // The selection rules of one command.
  struct ActionData {
    unsigned char singleMask = 0;
    unsigned char multiMask = 0;
  };

  static const char SETTINGS_TYPE_FOLDERDIFF[];
  static const char SETTINGS_TYPE_RECONCILE_OFFLINE[];

  FolderDiff(Shell::Workspace* workspace, QWidget* parent, Qt::WindowFlags flags);
  ~FolderDiff() override;

  bool init(DiffContext* context) override;
  void setFlatViewOnly(bool on) override;
  FolderView* folderView() const { return mFolderView; }
  QSize sizeHint() const override { return QSize(640, 480); }

  static QString CalcWindowTitle(const DiffContext* context);
  QString calcPaneTitle(const Obj::DiffQuery* query, int pane) const;

  bool recognizesCommand(const StringID& command) override;
  void customizeAction(const StringID& command, QAction* action) override;
  bool handleCommand(const StringID& command, const QVariant& data) override;

  // The shared table; an id without an entry reads {0, 0}.
  static ActionData actionData(const StringID& command);
  void appendCmd(const StringID& command, unsigned char singleMask, unsigned char multiMask);
  void appendNavCmd(const StringID& command, const QKeySequence& key);
  void setSummaryFilterLabel(bool clear);

  // What the window holds, for its callers and tests.
  QToolBar* toolBar() const { return mToolBar; }
  QMenu* contextMenu() const { return mContextMenu; }
  UIFilterDialog* filterDialog() const { return mFilterDialog; }
  QTextEdit* filterSummary() const { return mFilterSummary; }
  QLabel* diffLabel() const { return mDiffLabel; }
  QLabel* uniqueLabel() const { return mUniqueLabel; }
  QLabel* contentLabel() const { return mContentLabel; }
  CmdAction* clearFilterAction() const { return mClearFilterAction; }
  NamedFiltersMenu* namedFiltersMenu() const { return mNamedFiltersMenu; }
  const QList<CmdAction*>& commandActions() const { return mCommandActions; }
  DiffContext* diffContext() const { return mDiffContext; }
  // Builds the context menu without running it.
  void buildContextMenu();

 public slots:
  void startLoading(SwooshRow* root) override;
  void updateDiffCounts();
  void updateRowSelection(SwooshRow* row);
  void contextMenuRequested();
  void openFilters();
  void manageFilters();
  void runFilters() override;
  void clientChanged(bool diffClient, bool rootChanged, bool viewChanged);
  void help();
  void onAboutToShowNamedFiltersMenu();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void installCommandActions();
  void installNavActions();
  void installFilterActions();
  void addOfflineButton(bool checked);
  void createSummaryLabel();
  QToolButton* createSavedFiltersButton();
  Qt::WindowFlags dialogFlags() const;

  QList<CmdAction*> mCommandActions;
  QToolBar* mToolBar = nullptr;
  QMenu* mContextMenu = nullptr;
  QProgressBar* mProgressBar = nullptr;
  Shell::Workspace* mWorkspace;
  QPointer<DiffContext> mDiffContext;
  FolderView* mFolderView = nullptr;
  QLabel* mDiffLabel = nullptr;
  QLabel* mUniqueLabel = nullptr;
  QLabel* mContentLabel = nullptr;
  CmdAction* mClearFilterAction = nullptr;
  UIFilterDialog* mFilterDialog = nullptr;
  QTextEdit* mFilterSummary = nullptr;
  NamedFiltersMenu* mNamedFiltersMenu = nullptr;
  // Read from the engine in init and startLoading only.
  bool mReconcileOffline = false;
  bool mHasEmbeddedWilds = false;
};

#endif
