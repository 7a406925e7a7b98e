// The job list. Its filter has the two parts the server takes apart: a job
// view (the search expression, typed in the job view field) and the file
// paths that the jobs' fixing changes touch (a path query editor). A path
// may be "$QXPATH" (or "QXPATH"), the file or folder selected in the
// workspace; with nothing selected it adds no path. The recent job
// queries travel with the stored filter as "previousJobQueries".
// GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UIJOBLISTWIDGET_H
#define QX_DESKTOP_WIDGETS_UIJOBLISTWIDGET_H

#include <QWidget>

#include "desktop/op/message.h"
#include "desktop/widgets/uilistwidget.h"

class JobViewEdit;
class QLabel;
class QueryEditor;

namespace Ui {

// The job list's filter form, also the filter editor's.
class JobListWidget : public QWidget {
 public:
  void setupUi(QWidget* container);
  void retranslateUi(QWidget* container);

  JobViewEdit* jobViewEdit = nullptr;
  QueryEditor* pathQueryEditor = nullptr;
  QLabel* keywordsLabel = nullptr;
  QLabel* filesLabel = nullptr;
};

}  // namespace Ui

class UIJobListWidget : public UIListWidget {
  Q_OBJECT
 public:
  UIJobListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent);
  ~UIJobListWidget() override;

  void init(const Query& initialQuery) override;
  QueryEditor* queryEditor() const;
  JobViewEdit* jobViewEdit() const;
  QWidget* filterForm() const { return container; }

  void setJobView(const QString& view);
  QString jobView() const;
  void setJobFixPaths(const QStringList& paths);
  QStringList jobFixPaths() const;
  void setIncludesIntegratedRevisions(bool on);
  bool includesIntegratedRevisions() const;

  static Query QueryFromJobFixPaths(const QStringList& paths);
  QStringList JobFixPathsFromQuery(const Query& query) const;
  Query queryFilterQueryAndQueryEditorPathQuery() const;

  QString richTextFilterSummary() const override;
  bool isFilterCleared() const override;
  bool isEditedFilterDirty() const override;
  virtual void resetOptionsQueryEditor() {}

 public slots:
  void onItemSelected();
  void applyFilter() override;
  void clearFilter() override;
  void saveFilter() override;
  void changeQuery(const Query& query) override;

 signals:
  void updatePaths();

 protected:
  void applyMetadata() override;
  void handlePathDropped(const QString& path) override;
  Query queryToStore() const override;

 protected slots:
  virtual void onWorkspaceChanged() { applyFilter(); }

 private slots:
  void onFilterChanged() { editedFilterDidChange(); }
  void onDeepIntegrationsChanged(bool on);
  void onConnectionStatusChanged(Op::ConnectionStatus status, const Op::Message& message);

 private:
  // The right-hand strings of the path editor's top-level "Files" rows.
  QStringList editorPathValues() const;

  Ui::JobListWidget* form;
  QWidget* container;
};

#endif
