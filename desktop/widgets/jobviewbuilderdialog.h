// The dialog in which a job search is composed from the query editor's
// rule rows, with the resulting job view text as a live preview. The
// dialog owns its form; the query editor owns its delegate. The scroll
// position is kept steady while rows come and go. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_JOBVIEWBUILDERDIALOG_H
#define QX_DESKTOP_WIDGETS_JOBVIEWBUILDERDIALOG_H

#include <QDialog>
#include <QString>

#include "desktop/core/util/query.h"

class QLineEdit;
class QScrollArea;
class QueryEditor;
class QDialogButtonBox;

namespace Shell {
class Workspace;
}

namespace Ui {

// The builder's form, written in code.
class JobViewBuilderDialog {
 public:
  void setupUi(QDialog* dialog);

  QueryEditor* queryEditor = nullptr;
  QLineEdit* preview = nullptr;
  QScrollArea* scrollArea = nullptr;
  QDialogButtonBox* buttons = nullptr;
};

}  // namespace Ui

class JobViewBuilderDialog : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString jobView READ jobView NOTIFY jobViewChanged)
  Q_PROPERTY(Query jobQuery READ jobQuery WRITE setJobQuery NOTIFY jobQueryChanged)
 public:
  // Room kept around a row brought into view.
  static constexpr int kVisibleMargin = 50;

  JobViewBuilderDialog(Shell::Workspace* workspace, QWidget* parent = nullptr);
  ~JobViewBuilderDialog() override;

  Query jobQuery() const;
  void setJobQuery(const Query& query);
  QString jobView() const;
  void setJobView(const QString& view);

  QueryEditor* queryEditor() const;
  QLineEdit* previewField() const;
  QScrollArea* scrollArea() const;

  int scrollPos() const { return scrollPosition; }
  void setScrollPos(int pos) { scrollPosition = pos; }
  int scrollMax() const { return scrollMaximum; }
  void setScrollMax(int max) { scrollMaximum = max; }

 signals:
  void jobViewChanged(const QString& jobView);
  void jobQueryChanged(const Query& query);

 protected:
  void changeEvent(QEvent* event) override;

 protected slots:
  void onQueryChanged(const Query& query);

 private slots:
  void sliderRangeChanged();
  void onAddOrRemoveRowRequested();

 private:
  Ui::JobViewBuilderDialog* ui;
  int scrollMaximum = 0;
  int scrollPosition = 0;
};

#endif
