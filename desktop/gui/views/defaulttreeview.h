// The tree view every object list and tree of the program stands on: it
// shows an object model through the object proxy and the row delegate,
// joins the command chain and the find dialog, hands selection, drags,
// drops, menus and copying to its view responder, and adds the settings'
// double clicks, check boxes toggled with Space, "+" and "-" on the
// selection, one-row type-ahead, regular-expression find, tool tips kept to
// the icon area and commands refused per view or everywhere. The view owns
// its responder, delegate, proxy and find dialog; the workspace, the store
// and the source model are not owned. GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_DEFAULTTREEVIEW_H
#define QX_DESKTOP_GUI_VIEWS_DEFAULTTREEVIEW_H

#include <QHash>
#include <QItemSelection>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTreeView>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringid.h"
#include "desktop/gui/findable.h"
#include "desktop/gui/responder.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/gui/views/viewresponder.h"
#include "desktop/obj/object.h"

class FindTextDialog;
class QHelpEvent;

namespace Obj {
class BaseObjectModel;
class ObjectTreeItem;
class Stash;
class TreeObjectModel;
}  // namespace Obj

namespace Gui {

class Workspace;

class DefaultTreeView : public QTreeView, public Responder, public Findable {
  Q_OBJECT
 public:
  explicit DefaultTreeView(QWidget* parent = nullptr);
  ~DefaultTreeView() override;

  // Binds the view to the workspace (a null one keeps the store), sets up
  // rows, delegate, header and the global actions' shortcuts.
  virtual void init(Workspace* workspace);
  virtual int defaultSortRole() const { return Qt::DisplayRole; }
  virtual bool setHeaderData(int section, const QVariant& value, int role = Qt::DisplayRole,
                             Qt::Orientation orientation = Qt::Horizontal);

  bool recognizesCommand(const StringID& command) override;
  void customizeAction(const StringID& command, QAction* action) override;
  bool handleCommand(const StringID& command, const QVariant& data) override;

  virtual void setCurrentSelections(const QVector<Ptr<Obj::Object>>& objects);
  virtual void setCurrentSelections(const QItemSelectionModel* other);
  QVector<Ptr<Obj::Object>> currentSelections() { return responder->currentSelections(); }
  bool selectItem(const Ptr<Obj::Object>& object);
  bool selectItem(const Ptr<Obj::Object>& object, SelectResultCode& code);
  void selectByIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags flags);

  virtual void clear();
  virtual void setStash(Obj::Stash* stash) { mStash = stash; }
  bool find(const QString& text, const Options& options) override;

  // A proxy over the model, not installed.
  QAbstractProxyModel* createProxy(QAbstractItemModel* model);
  QAbstractProxyModel* createProxy(QAbstractItemModel* model, int sortRole);
  void setModel(QAbstractItemModel* model) override;

  Workspace* workspace() const { return mWorkspace; }
  Obj::Stash* stash() const { return mStash; }
  ViewResponder* viewResponder() const { return responder; }
  DefaultProxyModel* proxyModel() const;
  // The object model under the proxy, or the installed one.
  Obj::BaseObjectModel* dataModel() const;
  Obj::TreeObjectModel* treeModel() const;
  QModelIndex mapToSource(const QModelIndex& index) const;
  QModelIndex mapFromSource(const QModelIndex& index) const;
  static bool IsProxy(const QAbstractItemModel* model);
  static Obj::ObjectTreeItem* ItemForIndex(const QModelIndex& index);
  virtual QString dirPath(const QModelIndex& index) const;
  // The paths of the expanded rows of the subtree, in pre-order.
  QStringList rCalcOpenDirPathList(const QModelIndex& index) const;
  // The last row shown, through expanded rows.
  QModelIndex lastIndex() const;

  QString updatingMessage() const { return mUpdatingMessage; }
  // Reaches the model at the next setModel or copyUpdatingTextToModel.
  void setUpdatingMessage(const QString& message) { mUpdatingMessage = message; }
  void initUpdatingMessage();
  void copyUpdatingTextToModel();

  void setShowTooltipsOutsideIconRect(bool on) { mShowTooltipsOutsideIconRect = on; }
  bool showTooltipsOutsideIconRect() const { return mShowTooltipsOutsideIconRect; }
  void setCanFindDeselect(bool on) { mCanFindDeselect = on; }
  // The first one and a half row heights of the cell.
  QRect iconRect(const QModelIndex& index) const;
  bool canShowTooltip(const QHelpEvent* event) const;

  // Every view refuses the command from now on.
  static void IgnoreCommandInViews(const StringID& command);
  void ignoreCommand(const StringID& command);
  // The settings' double clicks still run; the plain one runs nothing and
  // Return and Enter go to the parent.
  void setIgnoreDoubleClick();
  bool ignoresDoubleClick() const { return mIgnoreDoubleClick; }

  // Check boxes, through the object proxy; without it they do nothing.
  void setCheckColumns(const QVector<int>& columns);
  void setCheckBoxLocationMode(DefaultProxyModel::CheckBoxLocationMode mode);
  void setAllCheckState(Qt::CheckState state, int column);
  void setCheckState(const Ptr<Obj::Object>& object, Qt::CheckState state, int column);
  void setCheckState(const QVector<Ptr<Obj::Object>>& objects, Qt::CheckState state, int column);
  bool containsCheckState(Qt::CheckState state, int column) const;
  QVector<Ptr<Obj::Object>> objectsWithCheckState(Qt::CheckState state, const QModelIndex& parent,
                                                  bool descendIntoChecked) const;

  FindTextDialog* findDialog() const;

  // Cleared by the panes that embed a view and keep the focus elsewhere.
  bool focusOnShow = true;

 signals:
  void statusBarMessage(const QString& message);
  void statusBarClear();
  void contextMenuNotHandled(QContextMenuEvent* event);
  void currentItemChanged(const QModelIndex& current, const QModelIndex& previous);
  void selectedItemsChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void safeSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void updateActions();

 public slots:
  void copy(const QVariant& data);
  void copyDepot(const QVariant& data);
  void selectAll() override;
  virtual void selectAll(const QVariant& data);
  void spanChildren(const QModelIndex& sourceIndex);
  void showFindDialog(const QVariant& data);

 protected slots:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QVector<int>& roles = QVector<int>()) override;
  void horizontalScrollbarValueChanged(int value) override;
  int sizeHintForColumn(int column) const override;

 protected:
  virtual DefaultProxyModel* internalCreateProxyModel(QAbstractItemModel* model);

  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

  // The QTreeView double click with expansion held off.
  void plainDoubleClick(QMouseEvent* event);

 private:
  // Space on the selected rows' boxes; false hands the key to QTreeView.
  bool toggleChecks(QKeyEvent* event);

  Workspace* mWorkspace = nullptr;
  Obj::Stash* mStash = nullptr;
  QHeaderView* mHeader;
  ViewResponder* responder;
  QString mUpdatingMessage;
  bool mShowTooltipsOutsideIconRect = true;
  bool mIgnoreDoubleClick = false;
  QPointer<FindTextDialog> mFindDialog;
  bool mCanFindDeselect = false;
  QSet<QByteArray> ignoredCommands;
};

// A view whose rows are texts naming files: its commands act on the files.
class FileHandlerView : public DefaultTreeView {
 public:
  using DefaultTreeView::DefaultTreeView;
  bool handleCommand(const StringID& command, const QVariant& data) override;
};

}  // namespace Gui

#endif
