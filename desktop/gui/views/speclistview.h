// The tree view of one list of specs of a connection (branches, changes,
// workspaces, depots, groups, jobs, labels, pending changes, streams,
// users) with the child rows its model adds. It picks the list's proxy,
// refreshes on show after the workspace's refresh rate and on the list's
// refresh command, fetches more specs at the end of the scroll bar, keeps
// a selection to one object type, and offers "new" and "refresh" on empty
// space. GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_SPECLISTVIEW_H
#define QX_DESKTOP_GUI_VIEWS_SPECLISTVIEW_H

#include <QHash>
#include <QList>
#include <QPersistentModelIndex>

#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/op/enumstrings.h"

class QMenu;

namespace Obj {
class Form;
class Group;
class SpecObjectModel;
class User;
}  // namespace Obj

namespace Gui {

class SpecListView : public DefaultTreeView {
  Q_OBJECT
 public:
  explicit SpecListView(QWidget* parent = nullptr);

  void init(Workspace* workspace) override;
  int defaultSortRole() const override { return Obj::SortValueRole; }
  void setModel(QAbstractItemModel* model) override;

  QString name(bool plural) const;
  Obj::SpecObjectModel* specModel() const { return mSpecModel; }
  QList<QAction*> fileSortMenu(QWidget* parent);
  void removeItems(QHash<QString, Ptr<Obj::User>>& gone);
  void removeItems(QHash<QString, Ptr<Obj::Group>>& gone);
  void removeItems(QHash<QString, Ptr<Obj::Object>>& gone);

  virtual StringID refreshCommand() const;
  bool recognizesCommand(const StringID& command) override;
  void customizeAction(const StringID& command, QAction* action) override;
  bool handleCommand(const StringID& command, const QVariant& data) override;

  // The menu of a click on empty space, or null when the list has none;
  // the caller owns it.
  QMenu* createEmptySpaceMenu();
  // Refresh on show, in ms: the workspace's rate, five minutes without one.
  int refreshInterval() const;
  bool isConnected() const { return mConnected; }

 public slots:
  void selectAll(const QVariant& data) override;

 protected slots:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void handleExpanded(const QModelIndex& index);
  void connectionStatusChanged(Op::ConnectionStatus status);
  virtual void changeUpdated(Obj::Object*) {}
  void handleListUpdated();
  void refreshAll();
  void verticalScrollbarValueChanged(int value) override;

 protected:
  DefaultProxyModel* internalCreateProxyModel(QAbstractItemModel* model) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // A Shift+click or Shift+arrow that extends a selection selects only the
  // rows of the anchor's type, instead of every row and then trimming.
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;

 private:
  Obj::ObjectType listType() const;
  bool handleShelveRefresh();
  // The current row's form, or a new empty one of the list's type.
  Ptr<Obj::Form> newSpecForm() const;
  // The selection followed by the current row's parent object, or empty
  // when the current row has no parent item.
  QVector<Ptr<Obj::Object>> selectionAndChange() const;
  int objectTypeAt(const QModelIndex& index) const;
  struct TypeWalk;
  // Appends to the walk's selection the runs of shown rows of its type
  // under parent and under its expanded rows, in the view's order.
  void collectRowsOfType(const QModelIndex& parent, TypeWalk& walk) const;

  Obj::SpecObjectModel* mSpecModel = nullptr;
  QPersistentModelIndex mAnchor;
  bool mConnected = true;
  bool mFirstShow = true;
};

// The first model of type T behind a chain of proxies, or null.
template <class T>
T* FindModel(QAbstractItemModel* model) {
  while (model) {
    if (T* found = qobject_cast<T*>(model)) return found;
    auto* proxy = qobject_cast<QAbstractProxyModel*>(model);
    model = proxy ? proxy->sourceModel() : nullptr;
  }
  return nullptr;
}

}  // namespace Gui

#endif
