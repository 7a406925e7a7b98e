// The "Integrations" tab of a file revision: a tree of the revisions that
// fed content into it and of those that it fed, each group under its own
// heading row. The model fetches the revision's record when it lacks the
// integration data; nothing is fetched while the pane is hidden. A click on
// a row is passed on as the pane's selection. Widgets and the model are
// children of the pane. GUI thread only.

#ifndef QX_DESKTOP_GUI_PANES_REVINTEGPANE_H
#define QX_DESKTOP_GUI_PANES_REVINTEGPANE_H

#include "desktop/gui/panes/revpane.h"
#include "desktop/gui/views/objecttreeitems.h"

class QLineEdit;

namespace Obj {
class IntegrationsModel;
}

namespace Gui {

class DefaultTreeView;

// A revision row of the integrations tree: labelled by its depot path, as
// the range column holds the revisions.
class FileRevisionInteg : public FileRevision {
 public:
  using FileRevision::FileRevision;
  QString label() const override;
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object> object) override;
  bool canShowContextMenu() const override { return true; }
};

}  // namespace Gui

class RevIntegPane : public RevPane {
  Q_OBJECT
 public:
  explicit RevIntegPane(QWidget* parent);
  ~RevIntegPane() override;

  Gui::DefaultTreeView* view() const { return mView; }
  Obj::IntegrationsModel* model() const { return mModel; }

 public slots:
  void clearAll() override;
  void handleObjectUpdate() override;

 protected:
  void createUI() override;

 private slots:
  void handleDataReady(int groups);
  void handleSelectionChange(const QModelIndex& index);

 private:
  void setPath();

  Gui::DefaultTreeView* mView = nullptr;
  Obj::IntegrationsModel* mModel = nullptr;
  QLineEdit* mField = nullptr;
};

#endif
