// The Reconcile Offline Work dialog: the differing files of a reconcile
// comparison sorted into three checked lists (modified files to check out,
// local files to add, depot files to delete), a collapsible filter bar over
// all three, and a pending changelist to open the checked files in. Files
// in states none of the lists covers offer the advanced reconcile, the
// folder diff window in reconcile mode. It stays hidden until its lists
// are refreshed, and ends at once when they are empty. It owns the row tree
// it was made with and ends its diff context when it goes; the workspace
// is not owned. Non-modal; GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_RECONCILEDIFF_H
#define QX_DESKTOP_WINDOWS_DIFF_RECONCILEDIFF_H

#include <QPointer>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/query.h"
#include "desktop/obj/objecttype.h"
#include "desktop/windows/diff/diffwindows.h"

class QCloseEvent;
class QMenu;
class QPushButton;
class QueryEditor;
class QueryEditorDelegate;
class ReconcileModel;
class SpecListFilterWidget;
class UISplitter;

namespace Gui {
class DefaultTreeView;
class PendingChangeCombo;
}  // namespace Gui
namespace Obj {
class BaseObjectModel;
class Object;
}  // namespace Obj

// The filter bar with the menu of saved filters, on the same parent.
SpecListFilterWidget* CreateReconcileFilterWidget(QWidget* parent, QMenu* menu);

class ReconcileDiff : public DiffReconcileWindow {
  Q_OBJECT
 public:
  // The saved filters' type of the reconcile dialog, which has no class.
  static constexpr Obj::ObjectType kFilterType = Obj::ObjectType(22);
  static const char kWindowName[];

  ReconcileDiff(FolderRow* root, QWidget* parent, Shell::Workspace* workspace, DiffContext* context,
                Qt::WindowFlags flags);
  ~ReconcileDiff() override;

  void setObjects(const QVector<Ptr<Obj::Object>>& objects) override { startObjects = objects; }
  void startReconcile() override;

  bool specialCaseDiffs() const;
  bool noFilesToReconcile() const;
  bool onlySpecialFiles() const { return noFilesToReconcile() && specialCaseDiffs(); }
  void addFilesView(Gui::DefaultTreeView* view, Obj::BaseObjectModel* model, Obj::ObjectType type);

  virtual bool isFilterCleared() const;
  virtual void reloadUIFromFilterData();

  QueryEditor* queryEditor() const { return editor; }
  Query query() const;
  void setQuery(const Query& query);
  bool restoreFilterButton();
  void commitFiltersToDisk() const;

  QString DisplayableSummaryOfQuery(const Query& query, const QueryEditorDelegate* delegate,
                                    Qt::TextFormat format) const;
  QString richTextFilterSummary() const;
  static QString PlainTextCompoundType(Query::CompoundType type);

  // What the dialog is made of, null until its part is built.
  FolderRow* rows() const { return folderRoot; }
  const QVector<Ptr<Obj::Object>>& objects() const { return startObjects; }
  ReconcileModel* editList() const { return editModel; }
  ReconcileModel* addList() const { return addModel; }
  ReconcileModel* deleteList() const { return deleteModel; }
  Gui::DefaultTreeView* editListView() const { return editView; }
  Gui::DefaultTreeView* addListView() const { return addView; }
  Gui::DefaultTreeView* deleteListView() const { return deleteView; }
  Gui::PendingChangeCombo* changeCombo() const { return pendingChangeCombo; }
  SpecListFilterWidget* filterBar() const { return filterWidget; }
  QMenu* namedFiltersMenu() const { return filtersMenu; }
  UISplitter* filterSplitter() const { return splitter; }
  QPushButton* reconcileButton() const { return reconcileBtn; }
  int reconcilesPending() const { return pendingReconciles; }

 signals:
  void loadFilters();
  void openFilter();

 public slots:
  void modelReady();
  void reconcileDone(bool success);
  bool close();
  void modelChanged(ReconcileModel* model, Obj::Object* obj);
  void handleButtonClicked();
  void clearFilter();
  void onFiltDiscBtnToggled(bool btnState);
  void onAboutToShowNamedFiltersMenu();
  void changeQuery(const Query& qry);
  void saveFileSearch(const QVariant&) { saveFileSearch(); }
  void saveFileSearch();
  void manageSearches(const QVariant&) { manageSearches(); }
  void manageSearches();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void reconcile();
  void checkAll(bool checked);
  void advancedReconcile();
  void changeReady(const QString& changeStr);
  void setAsDefault();
  void onQueryChanged(const Query& query);

 private:
  void buildModels();
  void refreshModels();
  void createUI();
  void initFilter();
  void end();
  Gui::DefaultTreeView* viewOf(const ReconcileModel* model) const;

  Shell::Workspace* workspace;
  int pendingReconciles = 0;
  int pendingModelUpdates = 0;
  ReconcileModel* editModel = nullptr;
  ReconcileModel* addModel = nullptr;
  ReconcileModel* deleteModel = nullptr;
  Gui::DefaultTreeView* editView = nullptr;
  Gui::DefaultTreeView* addView = nullptr;
  Gui::DefaultTreeView* deleteView = nullptr;
  FolderRow* folderRoot;
  Gui::PendingChangeCombo* pendingChangeCombo = nullptr;
  QPushButton* reconcileBtn = nullptr;
  QVector<Ptr<Obj::Object>> startObjects;
  SpecListFilterWidget* filterWidget = nullptr;
  QMenu* filtersMenu = nullptr;
  UISplitter* splitter = nullptr;
  QueryEditor* editor = nullptr;
  QWidget* lowerPane = nullptr;
  QPointer<DiffContext> diffContext;
  bool closed = false;
  bool awaitingChange = false;
};

#endif
