// The "Checked Out By" tab of a file: one row for each user who has the
// file open, with the lock, the action, the workspace and the pending
// change. The rows are user specs, but the list refuses the commands that
// would edit or delete those users or change their passwords. A file
// selected while the tab is not shown is given to the model when it is;
// anything but a file empties the list at once. GUI thread only.

#ifndef QX_DESKTOP_GUI_PANES_CHECKEDOUTBYPANE_H
#define QX_DESKTOP_GUI_PANES_CHECKEDOUTBYPANE_H

#include "desktop/gui/panes/revpane.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/obj/filespec.h"

namespace Obj {
class CheckedOutByModel;
}

// No meta-object of its own.
class CheckedOutByPaneView : public Gui::DefaultTreeView {
 public:
  using Gui::DefaultTreeView::DefaultTreeView;
  bool recognizesCommand(const StringID& command) override;
};

class CheckedOutByPane : public RevPane {
  Q_OBJECT
 public:
  explicit CheckedOutByPane(QWidget* parent);
  ~CheckedOutByPane() override;

  CheckedOutByPaneView* view() const { return mView; }
  Obj::CheckedOutByModel* model() const { return mModel; }

 public slots:
  void handleObjectUpdate() override;

 protected:
  void createUI() override;

 private:
  CheckedOutByPaneView* mView = nullptr;
  Ptr<Obj::File> mFile;
  Obj::CheckedOutByModel* mModel = nullptr;
};

#endif
