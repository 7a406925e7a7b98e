// The jobs tab of a submitted change: the jobs that the change fixes,
// merged into the list on every update of the change, which the pane keeps
// following. Its title is the plural job name, with the number of jobs
// when item counts are on. A visible pane fetches the change's lists when
// it lacks them; a hidden one fetches nothing. GUI thread only.

#ifndef QX_DESKTOP_GUI_PANES_JOBSREVPANE_H
#define QX_DESKTOP_GUI_PANES_JOBSREVPANE_H

#include "desktop/gui/panes/revpane.h"
#include "desktop/obj/change.h"

class JobListView;

namespace Obj {
class SpecObjectModel;
}

class JobsRevPane : public RevPane {
  Q_OBJECT
 public:
  explicit JobsRevPane(QWidget* parent);
  ~JobsRevPane() override;

  JobListView* view() const { return mView; }
  Obj::SpecObjectModel* model() const { return mModel; }
  Ptr<Obj::Change> change() const { return mChange; }

 public slots:
  void createUI() override;
  void handleObjectUpdate() override;
  void clearAll() override {}

 private:
  void follow(Obj::Change* change);
  void setTitle(const QString& count);

  Obj::SpecObjectModel* mModel = nullptr;
  JobListView* mView = nullptr;
  Ptr<Obj::Change> mChange;
};

#endif
