// The compact job view field: a clearable combo box remembering the last
// ten job views, and a button (shown while there is a workspace) that opens
// the job query builder and takes back its job view and query. The
// workspace is not owned; the builder lives only while it runs. GUI thread
// only.

#ifndef QX_DESKTOP_WIDGETS_JOBVIEWEDIT_H
#define QX_DESKTOP_WIDGETS_JOBVIEWEDIT_H

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "desktop/core/util/query.h"
#include "desktop/widgets/jobviewbuilderdialog.h"

class IconButton;
class UIClearableComboBox;

namespace Shell {
class Workspace;
}

class JobViewEdit : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString jobView READ jobView WRITE setJobView NOTIFY jobViewChanged)
  Q_PROPERTY(Query initialJobQuery READ initialJobQuery WRITE setInitialJobQuery NOTIFY initialJobQueryChanged)
 public:
  // The most job views remembering keeps.
  static constexpr int kRemembered = 10;

  explicit JobViewEdit(QWidget* parent = nullptr);

  Shell::Workspace* workspace() const { return ws; }
  void setWorkspace(Shell::Workspace* workspace);
  UIClearableComboBox* jobViewCombo() const { return combo; }
  IconButton* editorButton() const { return button; }
  // The builder while it runs, else null.
  JobViewBuilderDialog* editorDialog() const { return dialog; }
  QString jobView() const;
  QStringList previousJobQueries() const { return previous; }
  // Kept as given, also beyond ten.
  void setPreviousJobQueries(const QStringList& queries);
  void rememberJobQuery(const QString& text);
  Query initialJobQuery() const { return initial; }

 public slots:
  void setJobView(const QString& view);
  void setInitialJobQuery(const Query& query);

 signals:
  void jobViewChanged(const QString& jobView);
  void initialJobQueryChanged(const Query& query);
  void returnPressed();

 private slots:
  void showEditorDialog();
  void editorDialogCancelled();
  void editorDialogAccepted();

 private:
  void updateCombo();

  Shell::Workspace* ws = nullptr;
  UIClearableComboBox* combo;
  IconButton* button;
  Query initial;
  QStringList previous;
  QPointer<JobViewBuilderDialog> dialog;
};

#endif
