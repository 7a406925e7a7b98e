// The labels tab of a file revision: the labels that the server gives for
// the revision's depot path limited to that revision. One label query runs
// at a time; revisions selected meanwhile become the pane's object, and
// the newest is served when the query ends. A change of any label re-runs
// the query of the revision shown. Nothing is fetched while the pane is
// hidden. Widgets and the model are children of the pane. GUI thread only.

#ifndef QX_DESKTOP_GUI_PANES_REVLABELSPANE_H
#define QX_DESKTOP_GUI_PANES_REVLABELSPANE_H

#include "desktop/gui/panes/revpane.h"
#include "desktop/obj/filerevision.h"

class QLineEdit;

namespace Obj {
class SpecListModel;
}

namespace Shell {
class SpecListView;
}

class RevLabelsPane : public RevPane {
  Q_OBJECT
 public:
  explicit RevLabelsPane(QWidget* parent);
  ~RevLabelsPane() override;

  // The server path of a revision's labels query: "path#rev,#rev".
  static Op::QXPath RevisionRange(const Obj::FileRevision& revision);

  Obj::SpecListModel* model() const { return mModel; }
  Shell::SpecListView* view() const { return mView; }
  bool isFetching() const { return mFetching; }

 public slots:
  void clearAll() override;
  void handleObjectUpdate() override;
  // The end of the running query, or the start of one when none runs.
  virtual void handleListUpdated();

 protected:
  void createUI() override;

 private:
  bool mFetching = false;
  Ptr<Obj::FileRevision> mRevision;
  Obj::SpecListModel* mModel = nullptr;
  Shell::SpecListView* mView = nullptr;
  QLineEdit* mField = nullptr;
};

#endif
