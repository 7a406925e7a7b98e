/*
 * Gives an item view its shared behaviour for selection, commands, clipboard, context menus and
 * drag and drop. A view's events and commands come in here, are turned into the objects behind the
 * rows, and go on to the command handler, the selection manager or the clipboard. init sets up the
 * view and workspace; setModel then picks up the view's selection model, without which the
 * selection, copy and drag code does nothing. The selected objects are cached until the selection
 * changes. When the view shows a proxy, objects are looked up in the source model and their
 * indexes mapped back to the proxy before the view sees them.
 */
#include "desktop/gui/views/viewresponder.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMap>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

#include "desktop/core/util/platform.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/contextmenuhandler.h"
#include "desktop/gui/formwidget.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/form.h"
#include "desktop/obj/group.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/workspace.h"

namespace Gui {

namespace {

const int kHorizontalScrollStep = 10;

// The format name the drag adds for its HTML as other code of the program
// asks for it; other applications ask for the standard one beside it.
const char kProgramHtmlFormat[] = "Text/HTML";
const char kHtmlFormat[] = "text/html";
const char kTextFormat[] = "text/plain";
const char kUriListFormat[] = "text/uri-list";

// Null without a workspace; the form copying code then falls back to the form's own stash.
Obj::Stash* StashOf(const Workspace* workspace) { return workspace ? workspace->stash() : nullptr; }

}  // namespace

// Gives an empty pointer when the row's item is not an Object, so callers test the result rather
// than the index.
Ptr<Obj::Object> RowObject(const QModelIndex& index) {
  // A flat model hands out one item per type with the row's object just
  // set, so the object is read at once.
  auto* item = dynamic_cast<Object*>(TreeItemOf(index));
  return item ? item->object() : Ptr<Obj::Object>();
}

bool RowAllowsContextMenu(const QModelIndex& index) {
  auto* item = dynamic_cast<Object*>(TreeItemOf(index));
  return item && item->canShowContextMenu();
}

ViewResponder::ViewResponder(QAbstractItemView* view) : QObject(view), view(view) {}

ViewResponder::~ViewResponder() = default;

Workspace* ViewResponder::workspace() const { return mWorkspace; }

// Can run again with another workspace: the unique connection keeps a double click from being
// handled twice.
void ViewResponder::init(Workspace* workspace) {
  mWorkspace = workspace;
  if (!view) return;
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setContextMenuPolicy(Qt::DefaultContextMenu);
  view->horizontalScrollBar()->setSingleStep(kHorizontalScrollStep);
  connect(view, &QAbstractItemView::doubleClicked, this, &ViewResponder::handleDoubleClicked, Qt::UniqueConnection);
}

// Must run after the view has its model, because the selection model and the proxy are read from
// the view here. Once a selection model is held, further calls return at once.
void ViewResponder::setModel() {
  if (selModel || !view) return;
  selModel = view->selectionModel();
  if (!selModel) return;
  connect(selModel, &QItemSelectionModel::selectionChanged, this, &ViewResponder::onSelectionChanged);
  proxyModel = qobject_cast<QAbstractProxyModel*>(view->model());
}

// The model that knows the objects, below any proxy. Its indexes are not valid for the view until
// they have gone through mapFromSource.
QAbstractItemModel* ViewResponder::objectModel() const {
  if (proxyModel) return proxyModel->sourceModel();
  return view ? view->model() : nullptr;
}

Obj::BaseObjectModel* ViewResponder::baseObjectModel() const {
  return qobject_cast<Obj::BaseObjectModel*>(objectModel());
}

// The cache is emptied before the signal goes out, so a listener that calls currentSelections from
// its slot gets the new rows and not the old ones.
void ViewResponder::onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  selectionCache.clear();
  emit selectionChanged(selected, deselected);
}

// Changes the selection without running onSelectionChanged, so this object emits no
// selectionChanged and does not drop its cache; callers clear the cache themselves. The view's own
// connection to the selection model is untouched and still repaints the rows. selModel must not be
// null.
void ViewResponder::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags) {
  disconnect(selModel, &QItemSelectionModel::selectionChanged, this, &ViewResponder::onSelectionChanged);
  selModel->select(selection, flags);
  connect(selModel, &QItemSelectionModel::selectionChanged, this, &ViewResponder::onSelectionChanged);
}

// Filled on first use and reused until the cache is cleared. An empty cache also stands for "not
// read yet", so with nothing selected the rows are read again on each call.
QVector<Ptr<Obj::Object>> ViewResponder::currentSelections() {
  if (!selectionCache.isEmpty() || !selModel) return selectionCache;
  const QModelIndexList rows = selModel->selectedRows(0);
  QVector<Ptr<Obj::Object>> objects;
  objects.reserve(rows.size());
  for (const QModelIndex& row : rows) {
    Obj::ObjectTreeItem* item = TreeItemOf(row);
    if (item) objects.append(item->object());
  }
  selectionCache = objects;
  return selectionCache;
}

// Leaves a single-selection view as it is. Otherwise the old selection goes first, so an empty
// list, or a model that cannot look up objects, ends with nothing selected.
void ViewResponder::setCurrentSelections(const QVector<Ptr<Obj::Object>>& objects) {
  selectionCache.clear();
  if (!selModel || view->selectionMode() == QAbstractItemView::SingleSelection) return;
  // This goes through the normal connection: if rows were selected, listeners hear of the
  // clearing, but not of the new selection made by select below.
  selModel->clear();
  if (objects.isEmpty()) return;
  Obj::BaseObjectModel* model = baseObjectModel();
  if (!model) return;
  QItemSelection selection;
  for (const Ptr<Obj::Object>& object : objects) {
    QModelIndex index = model->index(object, 0);
    // A row the proxy filters out maps to an invalid index and is left out of the selection.
    if (index.isValid() && proxyModel) index = proxyModel->mapFromSource(index);
    if (index.isValid()) selection.select(index, index);
  }
  // Whole rows: the selection model counts a row as selected only when all
  // its columns are, so a first-column selection would read back empty.
  select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Copies the selection of another view that rests on the same source model. Unlike an empty object
// list, an empty selection in the other view leaves this one unchanged.
void ViewResponder::setCurrentSelections(const QItemSelectionModel* other) {
  selectionCache.clear();
  if (!selModel || view->selectionMode() == QAbstractItemView::SingleSelection) return;
  if (!other || !other->hasSelection()) return;
  QItemSelection selection = other->selection();
  // The two views may have different proxies, or none, so the ranges are taken down to the source
  // model and then up through this view's proxy.
  if (auto* otherProxy = qobject_cast<const QAbstractProxyModel*>(other->model()))
    selection = otherProxy->mapSelectionToSource(selection);
  if (proxyModel) selection = proxyModel->mapSelectionFromSource(selection);
  select(selection, QItemSelectionModel::ClearAndSelect);
}

// Takes an index of the view's model, not of the source. Unlike select, it leaves
// onSelectionChanged connected, so listeners are told when the selection changes.
bool ViewResponder::selectByIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags flags) {
  selectionCache.clear();
  if (!selModel || !index.isValid()) return false;
  selModel->setCurrentIndex(index, flags | QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view->scrollTo(index, QAbstractItemView::EnsureVisible);
  return true;
}

// The result code tells apart a missing selection model, an object the model does not hold, and a
// row hidden by the proxy. Callers that don't need the reason may pass null.
bool ViewResponder::selectItem(const Ptr<Obj::Object>& object, SelectResultCode* code) {
  selectionCache.clear();
  if (!selModel) return FailWhy(code, SelectResult_NoSelectionModel);
  Obj::BaseObjectModel* model = baseObjectModel();
  QModelIndex index = model ? model->index(object, 0) : QModelIndex();
  if (!index.isValid()) return FailWhy(code, SelectResult_NotInModel);
  if (proxyModel) {
    index = proxyModel->mapFromSource(index);
    if (!index.isValid()) return FailWhy(code, SelectResult_FilteredOut);
  }
  // Cannot fail here: the selection model and the index have both been checked.
  selectByIndex(index, QItemSelectionModel::Select);
  if (code) *code = SelectResult_Selected;
  return true;
}

// Returns true when the key needs no more handling by the view. Return and the keypad's Enter act
// as a double click on the current row and count as handled even if that row has nothing to open.
bool ViewResponder::handleKeyEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    handleDoubleClicked(view->currentIndex());
    return true;
  }
  // Off the Mac, Ctrl+Tab moves between the window's tabs: the parents get
  // it.
  if (Platform::ID() != Platform::MacID && (key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
      (event->modifiers() & Qt::ControlModifier)) {
    // Ignoring the event while returning true stops the view from using the key, yet lets Qt pass
    // it to the parent widget. Ctrl+Shift+Tab is covered too, as it arrives as Key_Backtab.
    event->ignore();
    return true;
  }
  return false;
}

// Picks the default command by the object's type: specs open as forms, files open as files. Types
// not listed, directories among them, do nothing here.
void ViewResponder::handleDoubleClicked(const QModelIndex& index) {
  Ptr<Obj::Object> object = RowObject(index);
  if (!object) return;
  StringID command;
  switch (object->objectType()) {
    case Obj::BRANCH:
    case Obj::CHANGE:
    case Obj::CLIENT:
    case Obj::DEPOT:
    case Obj::JOB:
    case Obj::LABEL:
    case Obj::STREAM:
      command = CMD_OPEN_SPEC;
      break;
    case Obj::GROUP: {
      auto* group = qobject_cast<Obj::Group*>(object.get());
      if (!group || group->isEmpty()) return;
      command = CMD_OPEN_SPEC;
      break;
    }
    case Obj::PENDING_CHANGE: {
      auto* change = qobject_cast<Obj::PendingChange*>(object.get());
      // An editable pending change goes to submit; one that can't be edited just shows its spec.
      command = change && change->canEdit() ? CMD_SUBMIT : CMD_OPEN_SPEC;
      break;
    }
    case Obj::USER: {
      auto* user = qobject_cast<Obj::Form*>(object.get());
      // A missing value reads as a null string, so a user without an Access value opens nothing,
      // and neither does one that does not exist.
      if (!user || user->value(QStringLiteral("Access")).toString().isNull() || !user->exists()) return;
      command = CMD_OPEN_SPEC;
      break;
    }
    case Obj::FILE:
    case Obj::FILE_REVISION:
    case Obj::SHELVED_FILE:
      command = CMD_OPEN_FILE;
      break;
    default:
      return;
  }
  CommandHandler::Handle(Command(command, object, 0), mWorkspace, QVariant());
}

void ViewResponder::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = view->indexAt(event->pos());
  if (!index.isValid()) {
    // Empty space has no menu here; the ignored event can go on to the parent.
    event->ignore();
    return;
  }
  if (index != view->currentIndex()) view->setCurrentIndex(index);
  // Accepted before the row is asked, so a row that allows no menu swallows the event instead of
  // letting a parent show its own menu.
  event->accept();
  if (!RowAllowsContextMenu(index)) return;
  ContextMenuHandler::ExecContextMenu(mWorkspace, RowObject(index), view, event->globalPos());
}

bool ViewResponder::recognizesCommand(const StringID& command) {
  if (command == CMD_SHOW_IN_DEPOT || command == CMD_SHOW_IN_WORKSPACE || command == CMD_SHOW_IN_PENDING)
    return Platform::RunningInQXV();
  return CommandHandler::CanHandleCommand(command);
}

// Without a selection model the action keeps the state it had. Show and copy commands and
// select-all are decided here; the rest go to the command handler, and only when there is a
// workspace.
void ViewResponder::customizeAction(const StringID& command, QAction* action) {
  if (!selModel) return;
  // Gives the object only when exactly one is selected and there is a workspace; with two rows
  // selected, the three show actions are disabled.
  const auto single = [this]() -> Ptr<Obj::Object> {
    const QVector<Ptr<Obj::Object>> objects = currentSelections();
    return objects.size() == 1 && mWorkspace ? objects.first() : Ptr<Obj::Object>();
  };
  if (command == CMD_SHOW_IN_DEPOT) {
    Ptr<Obj::Object> object = single();
    auto* file = object ? qobject_cast<Obj::File*>(object.get()) : nullptr;
    // The disposition matters for files only; any other single object can be shown.
    action->setEnabled(object && (!file || file->disposition() != Op::FileDisp_NotInDepot));
  } else if (command == CMD_SHOW_IN_WORKSPACE) {
    Ptr<Obj::Object> object = single();
    bool enabled = false;
    if (object && object->objectType() == Obj::DIRECTORY) {
      enabled = true;
    } else if (object) {
      // A revision is judged by the file it belongs to: it can be shown in the workspace when that
      // file is present locally.
      Ptr<Obj::File> file(qobject_cast<Obj::File*>(object.get()));
      if (!file)
        if (auto* revision = qobject_cast<Obj::FileRevision*>(object.get())) file = revision->file();
      enabled = file && file->isInLocal(nullptr);
    }
    action->setEnabled(enabled);
  } else if (command == CMD_SHOW_IN_PENDING) {
    Ptr<Obj::Object> object = single();
    auto* file = object ? qobject_cast<Obj::File*>(object.get()) : nullptr;
    action->setEnabled(file && file->isOpenByUser());
  } else if (command == CMD_SELECT_ALL) {
    QAbstractItemModel* model = view->model();
    // Needs at least one top-level row and a view that can select more than one.
    action->setEnabled(model && model->hasChildren(QModelIndex()) &&
                       view->selectionMode() != QAbstractItemView::SingleSelection);
  } else if (command == CMD_COPY || command == CMD_COPY_TO_FIND || command == CMD_COPY_DEPOT) {
    action->setEnabled(selModel->hasSelection());
  } else if (mWorkspace) {
    CommandHandler::CustomizeAction(Command(command, currentSelections(), 0), mWorkspace, action);
  }
}

bool ViewResponder::handleCommand(const StringID& command, const QVariant& data) {
  if (!mWorkspace) return false;
  if (command == CMD_SHOW_IN_DEPOT || command == CMD_SHOW_IN_WORKSPACE || command == CMD_SHOW_IN_PENDING) {
    const QVector<Ptr<Obj::Object>> objects = currentSelections();
    // False tells the caller the command was not handled: nothing is selected, or there is no
    // selection manager to show the object.
    if (objects.isEmpty() || !mWorkspace->selectionManager()) return false;
    mWorkspace->selectionManager()->handleObjectCommand(command, objects.first());
    return true;
  }
  return CommandHandler::Handle(Command(command, currentSelections(), 0), mWorkspace, data);
}

Ptr<Obj::Form> ViewResponder::getFormFromSelection(const QModelIndex& index) const {
  Obj::ObjectTreeItem* item = TreeItemOf(index);
  if (!item) return Ptr<Obj::Form>();
  Ptr<Obj::Object> object = item->object();
  return Ptr<Obj::Form>(qobject_cast<Obj::Form*>(object.get()));
}

// A single selected spec is copied in two steps: this call asks for the full form, and copyForm
// fills the clipboard when the form reports its update. Until then the clipboard keeps its old
// content. Any other selection is copied at once as lines of text.
void ViewResponder::copy(const QVariant&) {
  if (!selModel) return;
  Ptr<Obj::Form> form = getFormFromSelection(selModel->currentIndex());
  if (form && selModel->selectedRows(0).size() == 1) {
    // The whole spec is fetched first; the clipboard is filled when it is
    // in. Connected before the fetch so that an answer at once is not lost.
    connect(form.get(), qOverload<Obj::Object*>(&Obj::Object::updated), this, &ViewResponder::copyForm,
            Qt::UniqueConnection);
    Obj::Stash* stash = StashOf(mWorkspace);
    form->validate(stash ? stash : form->stash(), 0, true);
    return;
  }
  copyRows(false);
}

void ViewResponder::copyDepot(const QVariant&) {
  // With a form as the current row the clipboard is left alone.
  if (!selModel) return;
  // Spec forms have no depot path.
  if (getFormFromSelection(selModel->currentIndex())) return;
  copyRows(true);
}

// Puts one line per name on the clipboard, ordered by name and not by the order of selection. A
// row without a path of the wanted kind contributes its name instead.
void ViewResponder::copyRows(bool depotPaths) {
  QMap<QString, QString> lines;
  for (const QModelIndex& row : selModel->selectedRows(0)) {
    Obj::ObjectTreeItem* item = TreeItemOf(row);
    if (!item) continue;
    Ptr<Obj::Object> object = item->object();
    const QString name = item->columnData(row.model(), 0, Qt::EditRole).toString();
    QString value;
    if (depotPaths) {
      if (auto* file = qobject_cast<Obj::File*>(object.get()))
        value = file->depotPath(nullptr);
      else if (auto* directory = qobject_cast<Obj::Directory*>(object.get()))
        value = directory->depotPath(StashOf(mWorkspace));
    } else if (auto* spec = qobject_cast<Obj::FileSpec*>(object.get())) {
      value = spec->path();
    }
    if (value.isEmpty()) value = name;
    QString key = name;
    // The separator is dropped from the sort key only, not from the copied text. "src/" is sorted
    // as "src" and so comes before "src.txt"; with the slash it would come after, since "." sorts
    // before "/".
    if (key.endsWith(QLatin1Char('/')) || key.endsWith(QLatin1Char('\\'))) key.chop(1);
    lines.insert(key, value);
  }
  QApplication::clipboard()->setText(QStringList(lines.values()).join(QLatin1Char('\n')), QClipboard::Clipboard);
}

void ViewResponder::copyForm(Obj::Object* object) {
  auto* form = qobject_cast<Obj::Form*>(object);
  if (!form) return;
  // One copy answers one request. Left connected, later updates of the same form would overwrite
  // whatever the user has put on the clipboard since.
  disconnect(form, qOverload<Obj::Object*>(&Obj::Object::updated), this, &ViewResponder::copyForm);
  Obj::Stash* stash = StashOf(mWorkspace);
  QApplication::clipboard()->setText(FormWidget::GetFormatted(Ptr<Obj::Form>(form), stash ? stash : form->stash()),
                                     QClipboard::Clipboard);
}

// A left press on a row arms a drag from that point; a left press on empty space clears the
// selection and the current row and disarms it. Other buttons only end the dragging state.
void ViewResponder::handleMousePress(QMouseEvent* event) {
  dragging = 0;
  if (event->button() != Qt::LeftButton) return;
  if (view->indexAt(event->pos()).isValid()) {
    dragStartPosition = event->pos();
    return;
  }
  selectionCache.clear();
  if (selModel) selModel->clear();
  dragStartPosition = QPoint(0, 0);
}

// Returns true when the move belongs to a drag, pending or started, and needs no more handling.
// With a start distance of 10, a move by (3, 4) has length 7 and waits, while one by (6, 5) has
// length 11 and starts the drag, provided the pointer is over a row.
bool ViewResponder::handleMouseMove(QMouseEvent* event) {
  // (0, 0) stands for "not armed", so a press exactly there arms nothing.
  if ((event->buttons() & Qt::LeftButton) && !dragStartPosition.isNull()) {
    if ((event->pos() - dragStartPosition).manhattanLength() < QApplication::startDragDistance()) return true;
    if (!view->indexAt(event->pos()).isValid()) return true;
    dragging = 1;
    startDrag();
    return true;
  }
  // The flag stays set until the next press, so moves that follow a started drag are still
  // reported as handled.
  return dragging != 0;
}

// Builds the drag's data from the selected rows, or returns null when there are none. The caller
// owns the result; startDrag hands it to the QDrag.
QXVMime* ViewResponder::createDragPayload() {
  if (!selModel) return nullptr;
  const QModelIndexList rows = selModel->selectedRows(0);
  if (rows.isEmpty()) return nullptr;
  auto* payload = new QXVMime;
  // Drop targets compare this with their own workspace to tell a drag of their own objects from
  // one that comes from elsewhere.
  payload->sourceWorkspace = mWorkspace;
  Obj::Stash* stash = StashOf(mWorkspace);
  QList<QUrl> urls;
  // A spec form's text ends the text and the URLs of the drag.
  bool takeText = true;
  for (const QModelIndex& row : rows) {
    Obj::ObjectTreeItem* item = TreeItemOf(row);
    if (!item) continue;
    Ptr<Obj::Object> object = item->object();
    // Filled for rows after a spec form too, so a drop inside the program gets all the objects
    // even when the text stops early.
    payload->objects.append(object);
    if (!takeText || !object) continue;
    if (auto* file = qobject_cast<Obj::File*>(object.get())) {
      // A file that is not present locally has no URL to offer and travels as an object only.
      if (file->isInLocal(nullptr)) urls.append(QUrl::fromLocalFile(file->localPath(nullptr)));
    } else if (auto* revision = qobject_cast<Obj::FileRevision*>(object.get())) {
      QString text = revision->depotPath();
      // A path with branch information gets a second line, "Info : " followed by that information,
      // with the word translated.
      if (!revision->branchInfo().isEmpty()) text += QLatin1Char('\n') + tr("Info") + QStringLiteral(" : ") + revision->branchInfo();
      payload->setText(text);
      payload->formatList.append(QLatin1String(kTextFormat));
    } else if (auto* directory = qobject_cast<Obj::Directory*>(object.get())) {
      payload->setText(directory->path());
      payload->formatList.append(QLatin1String(kTextFormat));
    } else if (auto* form = qobject_cast<Obj::Form*>(object.get())) {
      Ptr<Obj::Form> spec(form);
      payload->setText(FormWidget::GetFormatted(spec, stash));
      payload->formatList.append(QLatin1String(kTextFormat));
      payload->setHtml(FormWidget::GetHtmlFormatted(spec, stash, QStringList()));
      payload->formatList.append(QLatin1String(kProgramHtmlFormat));
      payload->formatList.append(QLatin1String(kHtmlFormat));
      takeText = false;
    }
  }
  if (!urls.isEmpty()) {
    payload->setUrls(urls);
    payload->formatList.append(QLatin1String(kUriListFormat));
  }
  return payload;
}

// With no payload nothing starts and the drag stays armed, so the next move tries again.
void ViewResponder::startDrag() {
  QXVMime* payload = createDragPayload();
  if (!payload) return;
  auto* drag = new QDrag(view);
  drag->setMimeData(payload);
  if (payload->isHomogenous())
    drag->setPixmap(IconManager::ObjectIcon(payload->objects.first().get(), StashOf(mWorkspace)));
  // Disarmed before exec, which runs its own event loop until the drop; a later move must not
  // start a second drag from the old point.
  dragStartPosition = QPoint(0, 0);
  execDrag(drag);
}

// Copy is the sole action offered, so a target can't ask for the dragged rows to be moved.
void ViewResponder::execDrag(QDrag* drag) { drag->exec(Qt::CopyAction); }

// Decides on the source alone, whatever row is under the pointer. Qt sends move events only after
// the enter is accepted, and handleDragMove then decides row by row.
bool ViewResponder::handleDragEnter(QDragEnterEvent* event) {
  auto* payload = qobject_cast<const QXVMime*>(event->mimeData());
  if (payload && payload->sourceWorkspace && payload->sourceWorkspace == mWorkspace) {
    event->setDropAction(event->proposedAction());
    event->accept();
    return true;
  }
  if (event->mimeData() && event->mimeData()->hasUrls()) {
    event->accept();
    return true;
  }
  return false;
}

void ViewResponder::handleDragMove(QDragMoveEvent* event) {
  const QModelIndex index = view->indexAt(event->pos());
  auto* payload = qobject_cast<QXVMime*>(const_cast<QMimeData*>(event->mimeData()));
  if (payload && payload->sourceWorkspace && payload->sourceWorkspace == mWorkspace) {
    if (supportsDrop(payload, index)) {
      event->setDropAction(event->proposedAction());
      event->accept();
    } else {
      event->ignore();
    }
    return;
  }
  if (supportsExternalDrop(event->mimeData(), index))
    event->accept();
  else
    event->ignore();
}

// Empty space and rows without an item take no drop; otherwise the row's object decides.
bool ViewResponder::supportsDrop(QXVMime* payload, const QModelIndex& index) {
  if (!index.isValid() || !TreeItemOf(index)) return false;
  return supportsObjectDrop(TreeItemOf(index)->object(), payload);
}

// A payload of this program is taken only from the same workspace. Other data is handled as an
// external drop when it carries URLs.
void ViewResponder::handleDrop(QDropEvent* event) {
  if (auto* payload = qobject_cast<const QXVMime*>(event->mimeData())) {
    if (!payload->sourceWorkspace || payload->sourceWorkspace != mWorkspace) return;
    const QModelIndex index = view->indexAt(event->pos());
    event->setDropAction(Qt::CopyAction);
    // Accepted even when no object is under the pointer; such a drop simply does nothing.
    event->accept();
    if (Ptr<Obj::Object> target = RowObject(index)) handleObjectDrop(target, event);
    return;
  }
  if (event->mimeData() && event->mimeData()->hasUrls()) {
    handleExternalDrop(event);
    event->accept();
  }
}

}  // namespace Gui
