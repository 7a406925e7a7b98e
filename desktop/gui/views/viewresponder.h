// The companion of every item view of model objects: it keeps the view's
// selection with a cache of the selected objects, maps objects to rows
// through whatever proxy the view has, answers Return and Enter, double
// clicks and context menus, recognises, enables and runs the view's
// commands, copies rows and spec forms, arms and starts drags of the
// selection, and takes the view's drag-and-drop events. The view is its
// QObject parent; nothing else is owned. GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_VIEWRESPONDER_H
#define QX_DESKTOP_GUI_VIEWS_VIEWRESPONDER_H

#include <QItemSelection>
#include <QItemSelectionModel>
#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringid.h"
#include "desktop/obj/object.h"

class QAbstractItemModel;
class QAbstractItemView;
class QAbstractProxyModel;
class QAction;
class QContextMenuEvent;
class QDrag;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMimeData;
class QMouseEvent;

namespace Obj {
class BaseObjectModel;
class Form;
class ObjectTreeItem;
}  // namespace Obj

namespace Gui {

class QXVMime;
class Workspace;

// Why selectItem failed, or 0 when it selected the row.
enum SelectResultCode {
  SelectResult_Selected = 0,
  SelectResult_NoSelectionModel = 1,
  SelectResult_NotInModel = 2,
  SelectResult_FilteredOut = 3
};

// Stores code through where (when given) and answers false.
template <class Code>
bool FailWhy(Code* where, Code code) {
  if (where) *where = code;
  return false;
}

class ViewResponder : public QObject {
  Q_OBJECT
 public:
  explicit ViewResponder(QAbstractItemView* view);
  ~ViewResponder() override;

  // Sets the view up for rows of objects: whole rows, single selection (a
  // view may widen it afterwards), the default context menu.
  void init(Workspace* workspace);
  // After each change of the view's model; binds the first selection model
  // found for good.
  void setModel();
  QItemSelectionModel* selectionModel() const { return selModel; }
  Workspace* workspace() const;

  // The objects of the selected rows in selection order, cached until the
  // selection changes.
  QVector<Ptr<Obj::Object>> currentSelections();
  // Exactly the rows of the objects; a single-selection view is left alone.
  void setCurrentSelections(const QVector<Ptr<Obj::Object>>& objects);
  // The selection of another view over the same object model.
  void setCurrentSelections(const QItemSelectionModel* other);
  bool selectByIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags flags);
  // The row becomes current, selected and visible.
  bool selectItem(const Ptr<Obj::Object>& object, SelectResultCode* code);

  // Whether the key was consumed; the view hands it on only when not.
  bool handleKeyEvent(QKeyEvent* event);
  void contextMenuEvent(QContextMenuEvent* event);

  bool recognizesCommand(const StringID& command);
  void customizeAction(const StringID& command, QAction* action);
  bool handleCommand(const StringID& command, const QVariant& data);

  // The view always hands a press on to its base class afterwards.
  void handleMousePress(QMouseEvent* event);
  // Whether the move was consumed.
  bool handleMouseMove(QMouseEvent* event);
  void startDrag();
  // The payload of the selected rows, or null when none is selected; the
  // caller owns it.
  QXVMime* createDragPayload();
  // Whether the drag was taken; otherwise the view's base class gets it.
  bool handleDragEnter(QDragEnterEvent* event);
  // After the view's base class had it: the answer decides.
  void handleDragMove(QDragMoveEvent* event);
  void handleDrop(QDropEvent* event);
  bool supportsDrop(QXVMime* payload, const QModelIndex& index);
  bool supportsExternalDrop(const QMimeData* data, const QModelIndex& index);

  // The spec form of the row, or null.
  Ptr<Obj::Form> getFormFromSelection(const QModelIndex& index) const;

 signals:
  // Every change of the selection that the responder did not make itself.
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

 public slots:
  void copy(const QVariant& data = QVariant());
  void copyDepot(const QVariant& data = QVariant());
  void handleDoubleClicked(const QModelIndex& index);

 protected:
  // Runs the drag until it ends; a test replaces the nested loop.
  virtual void execDrag(QDrag* drag);

 private slots:
  void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags);
  void copyForm(Obj::Object* object);

 private:
  // The model the objects live in: the proxy's source, else the view's.
  QAbstractItemModel* objectModel() const;
  Obj::BaseObjectModel* baseObjectModel() const;
  // Each row's key is its name less one trailing separator; values of one
  // key replace each other in selection order; the values are joined in key
  // order.
  void copyRows(bool depotPaths);
  // The object drop rules and the drops of files from outside the program
  // are not built: they refuse and do nothing.
  void handleObjectDrop(const Ptr<Obj::Object>& target, QDropEvent* event);
  void handleExternalDrop(QDropEvent* event);

  QPoint dragStartPosition;
  int dragging = 0;
  QAbstractItemView* view;
  QAbstractProxyModel* proxyModel = nullptr;
  QItemSelectionModel* selModel = nullptr;
  QPointer<Workspace> mWorkspace;
  QVector<Ptr<Obj::Object>> selectionCache;
};

// The object of a row whose tree item is one of the views' row items, or
// null.
Ptr<Obj::Object> RowObject(const QModelIndex& index);
// Whether the row's item is a row item that offers a context menu.
bool RowAllowsContextMenu(const QModelIndex& index);

}  // namespace Gui

#endif
