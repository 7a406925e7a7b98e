// The shell's list of one kind of spec: a column header that keeps its
// choices in the workspace's settings, with default columns and titles per
// kind; show-in-depot and show-in-workspace on a change list's files; the
// double-click choices on a pending change's opened and shelved files; and
// shelving and unshelving those files through agents, with a dialog of the
// files that failed. Owners construct it, name it after its list, init it
// with the workspace, set a proxy over the spec model and then call
// configureDefaultColumns. The header is the view's child. GUI thread only.

#ifndef QX_DESKTOP_SHELL_VIEWS_SPECLISTVIEW_H
#define QX_DESKTOP_SHELL_VIEWS_SPECLISTVIEW_H

#include <QStringList>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/gui/views/speclistview.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"
#include "desktop/shell/preferenceheaderview.h"

namespace Obj {
class Stash;
}

namespace Shell {

class Workspace;

class SpecListView : public Gui::SpecListView {
  Q_OBJECT
 public:
  explicit SpecListView(QWidget* parent = nullptr);

  // Null when the view has no workspace or a plain one.
  Workspace* shellWorkspace() const;
  PreferenceHeaderView* preferenceHeader() const { return header; }
  // The header's column of the property; needs the header (setModel).
  int columnIndex(const QString& property) const;

  void setModel(QAbstractItemModel* model) override;
  virtual void configureColumns(const QStringList& columns, PreferenceHeaderView::ColumnsTreatment treatment);
  virtual QString changeHeaderText() const;
  void configureDefaultColumns();
  QStringList defaultColumns() const;
  // The default columns of a list of the type; a job list's come from the
  // store's job spec.
  static QStringList DefaultColumns(Obj::ObjectType type, Obj::Stash* stash);

  // Files of one pending change.
  void shelveFiles(const QVector<Ptr<Obj::Object>>& files);
  // Each shelved file goes back into the change it was shelved from.
  void unshelveFiles(const QVector<Ptr<Obj::Object>>& objects);

  bool recognizesCommand(const StringID& command) override;
  void customizeAction(const StringID& command, QAction* action) override;
  bool handleCommand(const StringID& command, const QVariant& data) override;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // The command on the selection through the command handlers.
  bool runOnSelection(const StringID& command);

 private slots:
  void itemSelected() {}
  void shelveAgentDone(bool success);
  void unshelveAgentDone(bool success);

 private:
  Obj::ObjectType specListType() const;
  void setColumnTitles(Obj::ObjectType type, int serverVersion);
  void showSelection(const StringID& command);
  void enableShowCommand(const StringID& command, QAction* action);

  PreferenceHeaderView* header = nullptr;
};

}  // namespace Shell

#endif
