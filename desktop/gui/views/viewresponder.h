// The companion of every item view of model objects: it keeps the view's
// selection with a cache of the selected objects, maps objects to rows
// through whatever proxy the view has, answers Return and Enter, double
// clicks and context menus, recognises, enables and runs the view's
// commands, copies rows and spec forms, arms and starts drags of the
// selection, and takes the view's drag-and-drop events: objects of its own
// workspace dropped on a row run the command or agent the row's object
// stands for (a diff, an integrate, a label sync, fixes, opening, shelving
// and unshelving), and files dragged in from other applications are opened
// in the pending change they are dropped on once their state is known. The
// view is its QObject parent; it owns only the fstat agent of a drop of
// outside files while that runs. GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_VIEWRESPONDER_H
#define QX_DESKTOP_GUI_VIEWS_VIEWRESPONDER_H

#include <QHash>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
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
class Agent;
class BaseObjectModel;
class Branch;
class Change;
class Directory;
class File;
class FileRevision;
class Form;
class FstatFileAgent;
class Label;
class ObjectTreeItem;
class PendingChange;
class ShelvedFile;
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
  // Asked on every drag move; the settings they read apply at once.
  bool supportsDrop(QXVMime* payload, const QModelIndex& index);
  // Only over a pending change, and not while an earlier drop of outside
  // files is still being looked up.
  bool supportsExternalDrop(const QMimeData* data, const QModelIndex& index);
  bool supportsObjectDrop(const Ptr<Obj::Object>& target, QXVMime* payload);
  // The modal warning about dropped paths outside the workspace root;
  // nothing for none.
  void warnDialogDropIgnoreNotUnderRootPath(const QStringList& paths) const;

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
  void externalFilesReady();
  void externalFilesFstatDone(bool success);
  void dirEdited(bool success, const Obj::Agent& agent);
  void shelveAgentDone(bool success);
  void unshelveAgentDone(bool success);

 private:
  // The paths of one folder-edit step: every folder and those not imported
  // from another stream.
  struct FolderEdit;

  // The model the objects live in: the proxy's source, else the view's.
  QAbstractItemModel* objectModel() const;
  Obj::BaseObjectModel* baseObjectModel() const;
  // Each row's key is its name less one trailing separator; values of one
  // key replace each other in selection order; the values are joined in key
  // order.
  void copyRows(bool depotPaths);

  // Each action checks its rule again, since the objects may have changed
  // since the last drag move, and leaves the event ignored when it fails.
  void handleObjectDrop(const Ptr<Obj::Object>& target, QDropEvent* event);
  void handleExternalDrop(QDropEvent* event);
  bool supportsBranchDrop(const Ptr<Obj::Branch>& target, QXVMime* payload);
  bool supportsChangeDrop(const Ptr<Obj::Change>& target, QXVMime* payload);
  bool supportsLabelDrop(const Ptr<Obj::Label>& target, QXVMime* payload);
  bool supportsPendingChangeDrop(const Ptr<Obj::PendingChange>& target, QXVMime* payload);
  bool supportsDirectoryDrop(const Ptr<Obj::Directory>& target, QXVMime* payload);
  bool supportsFileDrop(const Ptr<Obj::File>& target, QXVMime* payload);
  bool supportsFileRevisionDrop(const Ptr<Obj::FileRevision>& target, QXVMime* payload);
  bool supportsShelvedFileDrop(const Ptr<Obj::ShelvedFile>& target, QXVMime* payload);
  bool supportsTextDrop(const Ptr<Obj::Object>& target, QXVMime* payload);
  void handleBranchDrop(const Ptr<Obj::Branch>& target, QDropEvent* event);
  void handleChangeDrop(const Ptr<Obj::Change>& target, QDropEvent* event);
  void handleLabelDrop(const Ptr<Obj::Label>& target, QDropEvent* event);
  void handlePendingChangeDrop(const Ptr<Obj::PendingChange>& target, QDropEvent* event);
  void handleDirectoryDrop(const Ptr<Obj::Directory>& target, QDropEvent* event);
  void handleFileDrop(const Ptr<Obj::File>& target, QDropEvent* event);
  void handleFileRevisionDrop(const Ptr<Obj::FileRevision>& target, QDropEvent* event);
  void handleShelvedFileDrop(const Ptr<Obj::ShelvedFile>& target, QDropEvent* event);
  void handleTextDrop(const Ptr<Obj::Object>& target, QDropEvent* event);
  bool runCommand(const StringID& command, const QVector<Ptr<Obj::Object>>& objects);
  void fixJobs(const QString& change, QXVMime* payload);
  void unshelve(const Ptr<Obj::PendingChange>& target, QXVMime* payload);
  // Opens the workspace folders for edit in the change, then adds what is
  // new in them; depot folders go to the check-out command. False when it
  // stopped early: the import question was cancelled or left nothing.
  bool editFolders(const Ptr<Obj::PendingChange>& change, const QVector<Ptr<Obj::Directory>>& directories);
  void addFolderToEdit(const Ptr<Obj::PendingChange>& change, const Ptr<Obj::Directory>& directory,
                       FolderEdit* edit);
  bool startFolderEdit(const Ptr<Obj::PendingChange>& change, const FolderEdit& edit);
  // The local path to act on when the dropped one reaches a file or folder
  // under the workspace root, links and ".." resolved; else empty.
  QString rootedLocalPath(const QString& path) const;

  QPoint dragStartPosition;
  int dragging = 0;
  QAbstractItemView* view;
  QAbstractProxyModel* proxyModel = nullptr;
  QItemSelectionModel* selModel = nullptr;
  QPointer<Workspace> mWorkspace;
  Ptr<Obj::PendingChange> targetPendingChange;
  Obj::FstatFileAgent* externalFstatAgent = nullptr;
  QStringList droppedLocalPaths;
  // Kept for the life of the responder: the folder edits' agents name
  // their change only.
  QHash<QString, Ptr<Obj::PendingChange>> pendingChanges;
  QVector<Ptr<Obj::Object>> selectionCache;
};

// The object of a row whose tree item is one of the views' row items, or
// null.
Ptr<Obj::Object> RowObject(const QModelIndex& index);
// Whether the row's item is a row item that offers a context menu.
bool RowAllowsContextMenu(const QModelIndex& index);

}  // namespace Gui

#endif
