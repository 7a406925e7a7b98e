// The detail tabs beside a list or tree: the panes its owner asks for once,
// in a fixed tab order, fed the selected object and the list's filter. The
// tabs follow the connection (the checked-out-by, labels, preview and
// folder files tabs are off while it is not normal) and the workspace's
// "ShowDetailPanes" setting, and all pane work stops while the area is
// collapsed to 15 pixels or less; opening it again brings the panes to the
// last object. The panes are its tab pages; the workspace is not owned. GUI
// thread only.

#ifndef QX_DESKTOP_GUI_PANES_REVDETAILS_H
#define QX_DESKTOP_GUI_PANES_REVDETAILS_H

#include <QModelIndex>
#include <QTabWidget>

#include "desktop/core/util/ptr.h"
#include "desktop/gui/panes/revpane.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/enumstrings.h"

namespace Gui {
// "%:MainWindow/ShowDetailPanes", true when unset.
extern const char* const SHOW_DETAIL_PANES;
}  // namespace Gui

class RevDetails : public QTabWidget {
  Q_OBJECT
 public:
  explicit RevDetails(QWidget* parent = nullptr);
  ~RevDetails() override;

  // The pane of one bit, null for any other value or a pane not made.
  RevPane* pane(quint32 tab) const;
  // The first page of exactly that class.
  QWidget* findWidget(const char* className) const;

 public slots:
  virtual void clear();
  // Once; false, and nothing made, without a workspace.
  virtual bool init(Shell::Workspace* workspace, TabType tabs, Obj::ObjectType type);
  bool init(Shell::Workspace* workspace, TabType tabs) { return init(workspace, tabs, Obj::UNKNOWN); }
  void objectChanged(Obj::Object* object);
  void filterChanged(const QString& filter);
  void markAsHidden(bool hidden);
  bool isHidden() const { return mHidden; }
  bool isSet(TabType tab) const { return (mTabs & tab) != 0; }

 signals:
  void selectionChanged(TabType tab, const QModelIndex& index);

 protected slots:
  void handleSelectionChange(TabType tab, const QModelIndex& index);
  void connectionStatusChanged(Op::ConnectionStatus status);
  void visibilityChanged();

 protected:
  void initPane(RevPane* pane, const QString& title, Obj::ObjectType type, const char* name);
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<RevPane*> panes() const;
  void enableTab(QWidget* page, bool enabled);
  void switchTo(QWidget* page);

  Shell::Workspace* mWorkspace = nullptr;
  quint32 mTabs = 0;
  bool mHidden = false;
  Ptr<Obj::Object> mLastObject;
};

#endif
