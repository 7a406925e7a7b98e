// The "Filter Files" dialog of a folder diff window: a query editor whose
// query becomes the window's row filters (a catch-all first, then one per
// top-level condition), the scope's default folder diff filter loaded at
// start and stored by Set as Default, the hand-over to the saved-filter
// editor, and the plain and rich summaries of a query. The dialog owns its
// filters; the workspace is not owned. It writes its filter list to the
// application settings whenever it is closed. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_UIFILTERDIALOG_H
#define QX_DESKTOP_WINDOWS_DIFF_UIFILTERDIALOG_H

#include <QDialog>
#include <QList>

#include "desktop/core/util/query.h"

class QPushButton;
class QueryEditor;
class QueryEditorDelegate;
class SwooshFilter;

namespace Shell {
class Workspace;
}

class UIFilterDialog : public QDialog {
  Q_OBJECT
 public:
  // "ApplicationSettings.xml:FolderDiff/Filters".
  static const char kFiltersPref[];

  UIFilterDialog(QWidget* parent, Shell::Workspace* workspace, Qt::WindowFlags flags);
  ~UIFilterDialog() override;

  QueryEditor* queryEditor() const { return mQueryEditor; }
  // The enabled filters, in order; still owned by the dialog.
  QList<SwooshFilter*> filterList() const;
  // Every filter, enabled or not.
  const QList<SwooshFilter*>& allFilters() const { return mFilterList; }
  const Query& activeQuery() const { return mActiveQuery; }
  const Query& defaultQuery() const { return mDefaultQuery; }

  QString activeSummary() const;
  QString querySummaryString(const Query& query, const QueryEditorDelegate* delegate, Qt::TextFormat format) const;
  QString querySummaryStringCompound(const Query& query, const QueryEditorDelegate* delegate,
                                     Qt::TextFormat format) const;
  QString querySummaryStringComparison(const Query& query, const QueryEditorDelegate* delegate,
                                       Qt::TextFormat format) const;

  void makeFilterListFromQuery(const Query& query);
  void runDefaultFilter();
  void saveFiltersToPref();
  // Appends the saved list to the filter list.
  void buildFilterList();

  QPushButton* filterButton() const { return mFilterButton; }
  QPushButton* saveButton() const { return mSaveButton; }
  QPushButton* defaultButton() const { return mDefaultButton; }
  QPushButton* closeButton() const { return mCloseButton; }

 signals:
  void runFilters();

 public slots:
  void clearActiveQuery();
  void filterQuery(Query query);

 private slots:
  void filter();
  void save();
  void setDefaultFilter();
  void cancel();
  void queryTextEdited();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void createUI();
  void clearFilters();

  Shell::Workspace* mWorkspace;
  QueryEditor* mQueryEditor = nullptr;
  QList<SwooshFilter*> mFilterList;
  Query mActiveQuery;
  Query mDefaultQuery;
  QPushButton* mDefaultButton = nullptr;
  QPushButton* mSaveButton = nullptr;
  QPushButton* mCloseButton = nullptr;
  QPushButton* mFilterButton = nullptr;
};

#endif
