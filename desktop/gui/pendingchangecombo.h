// A combo box for the pending change that files go into: a new change, the
// default change or one of the user's numbered changes in the workspace,
// filled once from the store's pending-change list (later updates of the
// list do not change it), optionally without one change; it can create
// the new change and reports its name, empty when none was made. The
// workspace is not owned. GUI thread only.

#ifndef QX_DESKTOP_GUI_PENDINGCHANGECOMBO_H
#define QX_DESKTOP_GUI_PENDINGCHANGECOMBO_H

#include <QComboBox>
#include <QString>

#include "desktop/core/util/ptr.h"

namespace Obj {
class Form;
class PendingChangeFilterFormList;
}  // namespace Obj

namespace Gui {

class Workspace;

class PendingChangeCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit PendingChangeCombo(QWidget* parent = nullptr);
  ~PendingChangeCombo() override;

  // Once, after construction. preferNew: select the new-change item when
  // no earlier selection is kept; leaveOut: a change not to offer.
  void init(Workspace* workspace, bool preferNew, const QString& leaveOut);
  // "new", "default" or the change's number.
  QString selectedPendingChange() const;
  // The answer comes through newChangeReady.
  void createNewChange(const QString& description);

 signals:
  void changesUpdated();
  // Empty when the creation failed.
  void newChangeReady(const QString& change);

 public slots:
  void handlePendingChangeListUpdated();
  void newChange(Obj::Form* change);
  void newChangeDone(bool success);

 private:
  Workspace* workspace = nullptr;
  bool preferNew = false;
  QString leaveOut;
  QString newChangeName;
  Ptr<Obj::PendingChangeFilterFormList> list;
};

}  // namespace Gui

#endif
