/*
 * Ties a list model to a tree view, choosing a row proxy by list type and wiring refresh and
 * connection signals. Two pieces of state steer the behaviour: an anchor row, whose object type
 * decides what may stay selected, and a connected flag, which gates showing, expanding and
 * refreshing. Every selection change passes through a trimming step that keeps rows of the
 * anchor's type, while range selection and select-all collect such rows up front. Commands are
 * enabled from the same objects they are later run with. The base class gets its model before the
 * list model is looked up behind its proxies.
 */
#include "desktop/gui/views/speclistview.h"

#include <QAbstractProxyModel>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/actionutil.h"
#include "desktop/gui/admincommandids.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/gui/views/speclistproxies.h"
#include "desktop/gui/views/viewresponder.h"
#include "desktop/agents/formagents.h"
#include "desktop/obj/form.h"
#include "desktop/obj/modelreconcile.h"
#include "desktop/obj/group.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/obj/specobjectmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/user.h"
#include "desktop/op/context.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appprefs.h"
#include "desktop/shell/workspace.h"

namespace Gui {

namespace {
// Serves both as the rate without a workspace and as the default of the workspace's preference. It
// is in minutes; refreshInterval() multiplies by 60000, so 5 becomes 300000 ms.
const int kDefaultRefreshMinutes = 5;

// Reads column 0 whatever cell of the row is current. The answer is a null pointer when the row
// has no tree item, so callers test it before use.
Ptr<Obj::Object> CurrentObject(const QModelIndex& index) {
  Obj::ObjectTreeItem* item = TreeItemOf(index.sibling(index.row(), 0));
  return item ? item->object() : Ptr<Obj::Object>();
}
}  // namespace

SpecListView::SpecListView(QWidget* parent) : DefaultTreeView(parent) {}

// The lambda is connected with this as its context object, so Qt drops the connection when the
// view is destroyed and a later status change cannot reach a dead view. Without a workspace or
// stash nothing updates mConnected, which then stays true.
void SpecListView::init(Workspace* workspace) {
  DefaultTreeView::init(workspace);
  if (CmdAction* add = ActionStore::Global()->findAction(CMD_NEW_SPEC)) addAction(add);
  connect(this, &QTreeView::expanded, this, &SpecListView::handleExpanded);
  if (workspace && workspace->stash())
    connect(workspace->stash(), &Obj::Stash::connectionStatusChanged, this,
            [this](Op::ConnectionStatus status, const Op::Message&) { connectionStatusChanged(status); });
}

// UNKNOWN until setModel() has found a spec model. The switches on this value then take their
// default branch: no refresh command and no empty-space menu.
Obj::ObjectType SpecListView::listType() const {
  return mSpecModel ? mSpecModel->listType() : Obj::UNKNOWN;
}

// The type is read from the argument and not through listType(), because mSpecModel is assigned
// only after the base setModel() has returned and may still point to the previous model or to
// none. Types not named here, and models that are no spec model, get the plain proxy.
DefaultProxyModel* SpecListView::internalCreateProxyModel(QAbstractItemModel* model) {
  if (auto* spec = qobject_cast<Obj::SpecObjectModel*>(model)) {
    switch (spec->listType()) {
      case Obj::CHANGE: return new ChangeViewProxy(this);
      case Obj::PENDING_CHANGE: return new PendingViewProxy(this, workspace());
      case Obj::DEPOT: return new StreamDepotProxyModel(this);
      case Obj::USER:
      case Obj::GROUP: return new UserGroupProxyModel(this);
      default: break;
    }
  }
  return new DefaultProxyModel(this);
}

void SpecListView::setModel(QAbstractItemModel* model) {
  DefaultTreeView::setModel(model);
  // A new model starts without an anchor; the next current row or selection sets one.
  mAnchor = QPersistentModelIndex();
  // The view's model may sit behind proxies, so the chain is followed down to the spec model. The
  // rest of the setup works on that source model and is skipped when there is none.
  mSpecModel = FindModel<Obj::SpecObjectModel>(model);
  if (!mSpecModel) return;
  mSpecModel->setEmptyModelString(tr("No Items Available"));
  if (mSpecModel->listType() != Obj::LABEL) {
    mSpecModel->noFilesText =
        tr("No files available from server. The changelist contains no files (obliterated) or you are not "
           "allowed to view them (protections).");
    //: %1=number of files
    mSpecModel->fileCountText = tr("There are %1 files in this changelist.");
  } else {
    //: %1=number of revisions
    mSpecModel->fileCountText = tr("There are %1 revisions in this label.");
  }
  //: %1=file path
  mSpecModel->notInDepotText = tr("%1 (Not In Depot)");
  // Unique connections keep one call per signal when the same model or workspace is set again;
  // without them each further setModel() would add another call.
  connect(mSpecModel, &Obj::TreeObjectModel::itemUpdated, this, &DefaultTreeView::spanChildren,
          Qt::UniqueConnection);
  if (Workspace* ws = workspace()) {
    connect(ws, &Workspace::refreshAll, this, &SpecListView::refreshAll, Qt::UniqueConnection);
    connect(ws, &Workspace::workspaceChanged, mSpecModel, &Obj::SpecObjectModel::workspaceChanged,
            Qt::UniqueConnection);
  }
  // Only pending changes reload their open rows after a list update, see handleListUpdated().
  if (mSpecModel->listType() == Obj::PENDING_CHANGE)
    if (auto* list = qobject_cast<Obj::SpecListModel*>(mSpecModel))
      connect(list, &Obj::SpecListModel::listUpdated, this, &SpecListView::handleListUpdated,
              Qt::UniqueConnection);
}

QString SpecListView::name(bool plural) const { return mSpecModel ? mSpecModel->name(plural) : QString(); }

// Empty for every list whose view model is not the pending proxy, so callers can add the result
// without a type check.
QList<QAction*> SpecListView::fileSortMenu(QWidget* parent) {
  auto* pending = qobject_cast<PendingViewProxy*>(model());
  return pending ? pending->fileSortMenu(parent) : QList<QAction*>();
}

void SpecListView::removeItems(QHash<QString, Ptr<Obj::User>>& gone) {
  if (mSpecModel) mSpecModel->removeItems(gone);
}
void SpecListView::removeItems(QHash<QString, Ptr<Obj::Group>>& gone) {
  if (mSpecModel) mSpecModel->removeItems(gone);
}
void SpecListView::removeItems(QHash<QString, Ptr<Obj::Object>>& gone) {
  if (mSpecModel) mSpecModel->removeItems(gone);
}

// The default, taken by depots and by a view without a model, is an empty id. Callers therefore
// check that a command has bytes before comparing; otherwise an empty command would equal the
// empty id and pass for a refresh.
StringID SpecListView::refreshCommand() const {
  switch (listType()) {
    case Obj::BRANCH: return CMD_REFRESH_BRANCH_LIST;
    case Obj::CHANGE: return CMD_REFRESH_CHANGE_LIST;
    case Obj::CLIENT: return CMD_REFRESH_WORKSPACE_LIST;
    case Obj::GROUP: return CMD_REFRESH_GROUP_LIST;
    case Obj::JOB: return CMD_REFRESH_JOB_LIST;
    case Obj::LABEL: return CMD_REFRESH_LABEL_LIST;
    case Obj::PENDING_CHANGE: return CMD_REFRESH_PENDINGCHANGE_LIST;
    case Obj::STREAM: return CMD_REFRESH_STREAM_LIST;
    case Obj::USER: return CMD_REFRESH_USER_LIST;
    default: return StringID();
  }
}

// A preference of 0 gives 0 ms, which showEvent() takes as no refresh on show. A preference of 10
// gives 600000.
int SpecListView::refreshInterval() const {
  if (!workspace()) return kDefaultRefreshMinutes * 60000;
  return Prefs::Value<int>(Prefs::WS(workspace()->scopeName(), REFRESH_RATE), kDefaultRefreshMinutes) * 60000;
}

// ---- Show, refresh and fetching

void SpecListView::showEvent(QShowEvent* event) {
  // While disconnected the first-show flag stays set, so the first show after connecting is still
  // treated as the first one.
  if (!mConnected) return;
  if (mSpecModel) mSpecModel->connectToList();
  // The first show only connects the model to its list. Later shows also ask for a refresh, with
  // the interval passed along.
  if (mFirstShow) {
    mFirstShow = false;
    DefaultTreeView::showEvent(event);
    return;
  }
  const int interval = refreshInterval();
  if (interval != 0 && mSpecModel) mSpecModel->refreshList(interval);
  DefaultTreeView::showEvent(event);
}

// Hidden lists are skipped and get their refresh from showEvent() when shown again. Pending
// changes are refreshed even while hidden.
void SpecListView::refreshAll() {
  if (mSpecModel && (isVisible() || listType() == Obj::PENDING_CHANGE)) mSpecModel->refreshAll(refreshInterval());
}

// Acts only at the very end of the scroll range. The model is asked first whether more specs
// exist, so resting at the bottom of a complete list requests nothing.
void SpecListView::verticalScrollbarValueChanged(int value) {
  DefaultTreeView::verticalScrollbarValueChanged(value);
  if (value != verticalScrollBar()->maximum()) return;
  auto* list = qobject_cast<Obj::SpecListModel*>(mSpecModel);
  if (list && list->canFetchMore(QModelIndex())) list->extendList();
}

// Without a connection the row is closed again at once. In a stream list the row opens, but its
// item is not told to expand.
void SpecListView::handleExpanded(const QModelIndex& index) {
  if (!mConnected) {
    collapse(index);
    return;
  }
  if (listType() == Obj::STREAM) return;
  if (Obj::ObjectTreeItem* item = ItemForIndex(index)) item->expand();
}

// Walks the top-level rows only and marks the objects of the open ones dirty; closed rows are left
// alone, which keeps the cost of an update tied to what the user has open.
void SpecListView::handleListUpdated() {
  QAbstractItemModel* m = model();
  if (!m) return;
  for (int r = 0; r < m->rowCount(); ++r) {
    const QModelIndex top = m->index(r, 0);
    if (!isExpanded(top)) continue;
    Obj::ObjectTreeItem* item = ItemForIndex(top);
    if (Obj::Object* object = item ? item->rawObject() : nullptr) object->dirty(stash());
  }
}

// Status 0 is the connected state; any other value counts as disconnected.
void SpecListView::connectionStatusChanged(Op::ConnectionStatus status) { mConnected = status == 0; }

// ---- Selection

int SpecListView::objectTypeAt(const QModelIndex& index) const {
  // Uses the item of column 0, so each cell of a row gives the same type. Rows without an item
  // give -1 and thus compare equal to each other.
  Obj::ObjectTreeItem* item = ItemForIndex(index.sibling(index.row(), 0));
  return item ? item->objectType() : -1;
}

// Sets the anchor only when there is none, so moving the current row does not change which type
// the selection keeps. If the new current index is invalid, the previous one is used.
void SpecListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (!mAnchor.isValid()) mAnchor = current.isValid() ? current : previous;
  DefaultTreeView::currentChanged(current, previous);
}

namespace {
// The first cell of the first valid range.
QModelIndex FirstIndex(const QItemSelection& selection) {
  for (const QItemSelectionRange& range : selection)
    if (range.isValid()) return range.topLeft();
  return QModelIndex();
}
}  // namespace

// Enforces the one-type rule after each change. An anchor that was just deselected is dropped, and
// the first newly selected row takes its place; then selected rows of other types are taken out. A
// pure deselection stops early, since removing rows cannot bring in another type.
void SpecListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  DefaultTreeView::selectionChanged(selected, deselected);
  if (mAnchor.isValid() && deselected.contains(mAnchor)) mAnchor = QPersistentModelIndex();
  if (selected.isEmpty()) return;
  QItemSelectionModel* sm = selectionModel();
  if (!sm) return;
  // An anchor that is valid but not selected is replaced too, because its type would otherwise
  // throw out what the user has just picked.
  if (!mAnchor.isValid() || !sm->isSelected(mAnchor)) mAnchor = FirstIndex(selected);
  const int type = objectTypeAt(mAnchor);
  // Rows of the anchor's type, in runs: another type ends a run. The
  // selection changes only when a row goes or a row is not whole; reading
  // the selected rows back instead costs a pass over every range per row.
  QItemSelection kept;
  bool changed = false;
  for (const QItemSelectionRange& range : sm->selection()) {
    if (!range.isValid()) continue;
    const QAbstractItemModel* m = range.model();
    // A range must run from column 0 to the last column. With three columns, a range covering only
    // column 0 sets changed, and the select below widens it to whole rows.
    if (range.left() != 0 || range.right() != m->columnCount(range.parent()) - 1) changed = true;
    QModelIndex first;
    QModelIndex last;
    for (int r = range.top(); r <= range.bottom(); ++r) {
      const QModelIndex cell = m->index(r, 0, range.parent());
      if (objectTypeAt(cell) == type) {
        if (!first.isValid()) first = cell;
        last = cell;
        continue;
      }
      // With types A A B A in rows 0 to 3 and an anchor of type A, row 2 closes the run 0-1 and
      // row 3 starts a new one, so two ranges are kept.
      changed = true;
      if (first.isValid()) {
        kept.select(first, last);
        first = last = QModelIndex();
      }
    }
    // Closes a run that reaches the end of its range. Runs never cross ranges, as each range has
    // its own parent.
    if (first.isValid()) kept.select(first, last);
  }
  // This select calls the slot again. The second pass finds whole rows of one type, leaves changed
  // false and ends there; selecting without that test would recurse without end.
  if (changed)
    sm->select(kept, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current | QItemSelectionModel::Rows);
}

// What one walk carries through the recursion of collectRowsOfType(): the type looked for, the
// bounds, and the rows found so far. It is passed by reference, so nested levels share the flags.
struct SpecListView::TypeWalk {
  int type = -1;
  // The first and last rows of the walk, in column 0; invalid: unbounded.
  QModelIndex from;
  QModelIndex to;
  // Rows above from and to, whose children the walk must enter.
  QModelIndexList path;
  // Set once the walk reaches from. A walk without bounds must set it beforehand, because an
  // invalid from matches no row.
  bool inside = false;
  // Set at to; it stops the loops of all levels, not just the one that found the row.
  bool done = false;
  QItemSelection rows;
};

// Visits rows from top to bottom, going into an expanded row before its next sibling. Neighbouring
// rows of the type become one range instead of one each, which keeps the selection small in long
// lists.
void SpecListView::collectRowsOfType(const QModelIndex& parent, TypeWalk& walk) const {
  QAbstractItemModel* m = model();
  const int count = m->rowCount(parent);
  int first = -1;
  int last = -1;
  // Stores the open run, if there is one, and resets it. Runs are local to one parent because a
  // selection range cannot span parents.
  auto closeRun = [&] {
    if (first >= 0) walk.rows.select(m->index(first, 0, parent), m->index(last, 0, parent));
    first = last = -1;
  };
  for (int r = 0; r < count && !walk.done; ++r) {
    // A hidden row ends the run, since a range laid across it would select it too: with row 2 of 0
    // to 4 hidden, the ranges are 0-1 and 3-4.
    if (isRowHidden(r, parent)) {
      closeRun();
      continue;
    }
    const QModelIndex cell = m->index(r, 0, parent);
    // The start is tested before the type and the end after it, so both end rows can be selected.
    // When from and to are the same row, exactly that row is considered.
    if (cell == walk.from) walk.inside = true;
    if (walk.inside && objectTypeAt(cell) == walk.type) {
      if (first < 0) first = r;
      last = r;
    } else {
      closeRun();
    }
    if (cell == walk.to) {
      walk.done = true;
      break;
    }
    if (!isExpanded(cell)) continue;
    // Children are entered only where they hold the type, or on the way to
    // the walk's ends: a list of changes need not look at their files.
    bool enter = walk.path.contains(cell);
    // Rows above the start contribute nothing, so their children are not searched for the type.
    if (!enter && walk.inside)
      if (Obj::ObjectTreeItem* item = ItemForIndex(cell))
        for (const Obj::ObjectTreeItem* child : item->children)
          if (child->objectType() == walk.type) {
            enter = true;
            break;
          }
    if (enter) collectRowsOfType(cell, walk);
  }
  closeRun();
}

void SpecListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  QItemSelectionModel* sm = selectionModel();
  // Takes over only when a selected anchor exists and the command purely adds. A command with
  // Clear, Deselect or Toggle goes to the base class, and selectionChanged() trims the result.
  const bool extends = sm && model() && !rect.isNull() && mAnchor.isValid() && sm->isSelected(mAnchor) &&
                       (command & QItemSelectionModel::Select) &&
                       !(command & (QItemSelectionModel::Clear | QItemSelectionModel::Deselect |
                                    QItemSelectionModel::Toggle));
  if (!extends) {
    DefaultTreeView::setSelection(rect, command);
    return;
  }
  // The corners as the tree view takes them.
  const QModelIndex top = indexAt(QPoint(isRightToLeft() ? qMax(rect.left(), rect.right())
                                                         : qMin(rect.left(), rect.right()),
                                         qMin(rect.top(), rect.bottom())));
  const QModelIndex bottom = indexAt(QPoint(isRightToLeft() ? qMin(rect.left(), rect.right())
                                                            : qMax(rect.left(), rect.right()),
                                            qMax(rect.top(), rect.bottom())));
  // A corner on empty space or on a disabled row gives no usable end for the walk, so the base
  // class decides.
  if (!top.isValid() || !bottom.isValid() || !(top.flags() & Qt::ItemIsEnabled) ||
      !(bottom.flags() & Qt::ItemIsEnabled)) {
    DefaultTreeView::setSelection(rect, command);
    return;
  }
  TypeWalk walk;
  walk.type = objectTypeAt(mAnchor);
  // The walk compares cells of column 0, so a corner in another column has to be moved there or it
  // would never match.
  walk.from = top.sibling(top.row(), 0);
  walk.to = bottom.sibling(bottom.row(), 0);
  // The parents of both ends are entered even when they hold no row of the type. If the anchor is
  // a change and the lower corner a file below another change, skipping that change's children
  // would miss to, and the walk would run on to the end of the list.
  for (QModelIndex p = walk.from.parent(); p.isValid(); p = p.parent()) walk.path << p;
  for (QModelIndex p = walk.to.parent(); p.isValid(); p = p.parent()) walk.path << p;
  collectRowsOfType(QModelIndex(), walk);
  // The command's own flags are kept: with Current set, a second extension replaces the rows of
  // the first one instead of adding to them.
  sm->select(walk.rows, command | QItemSelectionModel::Rows);
}

void SpecListView::selectAll(const QVariant& data) {
  // Falls back to the first top-level row. In an empty list that index is invalid and the base
  // class handles the call.
  if (!mAnchor.isValid() && mSpecModel && model()) mAnchor = model()->index(0, 0);
  if (!mAnchor.isValid() || selectionMode() == NoSelection || selectionMode() == SingleSelection) {
    DefaultTreeView::selectAll(data);
    return;
  }
  if (!mAnchor.parent().isValid()) {
    // What the tree view's select-all leaves after the one-type rule: every
    // shown row of the anchor's type.
    TypeWalk walk;
    walk.type = objectTypeAt(mAnchor);
    walk.inside = true;
    collectRowsOfType(QModelIndex(), walk);
    selectionModel()->select(walk.rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return;
  }
  // With an anchor below another row, only the children of the same parent are added. Siblings of
  // another type are then removed by selectionChanged().
  const QModelIndex parent = mAnchor.parent();
  const int rows = model()->rowCount(parent);
  if (rows == 0) return;
  selectionModel()->select(QItemSelection(model()->index(0, 0, parent), model()->index(rows - 1, 0, parent)),
                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
  viewport()->update();
}

// ---- Menus and commands

QMenu* SpecListView::createEmptySpaceMenu() {
  ActionStore* store = ActionStore::Global();
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("contextMenu"));
  // Commands missing from the store are left out, so a menu can end up shorter than the cases
  // below suggest.
  auto addCommand = [&](const StringID& id) {
    if (CmdAction* a = store->findAction(id)) menu->addAction(a);
  };
  const Obj::ObjectType type = listType();
  switch (type) {
    case Obj::BRANCH:
    case Obj::CLIENT:
    case Obj::GROUP:
    case Obj::JOB:
    case Obj::LABEL:
    case Obj::PENDING_CHANGE:
    case Obj::STREAM:
      addCommand(CMD_NEW_SPEC);
      if (type == Obj::PENDING_CHANGE) {
        menu->addSeparator();
        QMenu* sort = menu->addMenu(tr("Sort Files By"));
        // The sort actions are children of the submenu and are deleted along with it.
        sort->addActions(fileSortMenu(sort));
      }
      menu->addSeparator();
      addCommand(refreshCommand());
      break;
    case Obj::USER: {
      Op::Context* context = stash() ? stash()->context() : nullptr;
      if (context && context->maximumPermission() == Op::MaxPermSuper) {
        addCommand(CMD_NEW_SPEC);
        menu->addSeparator();
      }
      addCommand(refreshCommand());
      break;
    }
    case Obj::CHANGE: addCommand(refreshCommand()); break;
    // Depots, and a view without a model, have no menu on empty space.
    default: delete menu; return nullptr;
  }
  // Disabled entries go; a menu of one separator is no menu.
  for (QAction* a : menu->actions()) {
    // The loop runs over a copy of the action list, so removing entries is fine here. Removal does
    // not delete them, which matters because the store shares them.
    if (a->isSeparator() || a->menu()) continue;
    if (!a->isEnabled()) menu->removeAction(a);
  }
  return menu;
}

void SpecListView::contextMenuEvent(QContextMenuEvent* event) {
  // indexAt() expects viewport coordinates, hence the mapping from the global position. A click on
  // a row gets the base class's menu.
  if (indexAt(viewport()->mapFromGlobal(event->globalPos())).isValid()) {
    DefaultTreeView::contextMenuEvent(event);
    return;
  }
  QMenu* menu = createEmptySpaceMenu();
  if (!menu) return;
  const QList<QAction*> actions = menu->actions();
  if (!actions.isEmpty() && !(actions.size() == 1 && actions.first()->isSeparator())) menu->exec(event->globalPos());
  // exec() returns after the menu has closed, so it can be deleted directly.
  delete menu;
}

bool SpecListView::recognizesCommand(const StringID& command) {
  if (!command.bytes().isEmpty() && command == refreshCommand()) return true;
  // Refused before the base class is asked, so its answer for this command does not count.
  if (command == ADMIN_CHANGE_PASSWORD) return false;
  return DefaultTreeView::recognizesCommand(command);
}

// Prefers the current row's object if it is a form, without comparing its type to the list's. The
// result is null when there is neither such a form nor a stash, so callers must check it.
Ptr<Obj::Form> SpecListView::newSpecForm() const {
  Ptr<Obj::Object> current = CurrentObject(currentIndex());
  if (auto* form = qobject_cast<Obj::Form*>(current.get())) return Ptr<Obj::Form>(form);
  if (!stash()) return Ptr<Obj::Form>();
  Obj::FormCreateAgent agent(stash());
  return agent.setFormType(listType(), QString());
}

// The parent object comes last in the result. A current row at the top level has no parent object
// and gives an empty vector, even when rows are selected.
QVector<Ptr<Obj::Object>> SpecListView::selectionAndChange() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return {};
  Obj::ObjectTreeItem* parent = ItemForIndex(current.parent());
  if (!parent || !parent->rawObject()) return {};
  QVector<Ptr<Obj::Object>> objects = const_cast<SpecListView*>(this)->currentSelections();
  objects << parent->object();
  return objects;
}

bool SpecListView::handleCommand(const StringID& command, const QVariant& data) {
  // Tried first, but a false answer lets the command go on to the base class.
  if (command == CMD_REFRESH_ITEM && listType() == Obj::PENDING_CHANGE && handleShelveRefresh()) return true;
  if (!command.bytes().isEmpty() && command == refreshCommand() && mConnected) {
    // The refresh command passes 0 where showing the view passes the configured interval.
    if (mSpecModel) mSpecModel->refreshList(0);
    return true;
  }
  if (command == CMD_NEW_SPEC) {
    Ptr<Obj::Form> form = newSpecForm();
    if (form) CommandHandler::Handle(Command(CMD_NEW_SPEC, Ptr<Obj::Object>(form), 0), workspace(), data);
    return true;
  }
  if (command == CMD_REMOVE_FROM_CHANGE) {
    // Without a current row the command counts as handled and does nothing, whereas a current row
    // without a parent reports it as not handled.
    if (!currentIndex().isValid()) return true;
    const QVector<Ptr<Obj::Object>> objects = selectionAndChange();
    if (objects.isEmpty()) return false;
    CommandHandler::Handle(Command(CMD_REMOVE_FROM_CHANGE, objects, 0), workspace(), data);
    return true;
  }
  return DefaultTreeView::handleCommand(command, data);
}

// Applies to text rows that carry a shelveFolder property, whose value is used as the id of the
// pending change. A change with shelved files is marked dirty alone; otherwise the whole list is
// refreshed. For such a row the answer is true even when no refresh could start.
bool SpecListView::handleShelveRefresh() {
  Ptr<Obj::Object> current = CurrentObject(currentIndex());
  if (!current || current->objectType() != Obj::TEXT) return false;
  const QVariant folder = current->property("shelveFolder");
  if (!folder.isValid() || !stash()) return false;
  Ptr<Obj::Form> form = stash()->formForID(Obj::PENDING_CHANGE, folder.toString());
  auto* change = qobject_cast<Obj::PendingChange*>(form.get());
  if (change && change->hasShelvedFiles())
    change->dirty(stash());
  else if (mConnected && mSpecModel)
    mSpecModel->refreshList(0);
  return true;
}

void SpecListView::customizeAction(const StringID& command, QAction* action) {
  if (!workspace()) {
    action->setEnabled(false);
    return;
  }
  // Enabled only while the view is visible.
  if (!command.bytes().isEmpty() && command == refreshCommand()) {
    action->setEnabled(isVisible());
    return;
  }
  if (command == CMD_NEW_SPEC) {
    // A super user makes users from their list, which the type rule
    // alone refuses.
    Op::Context* context = stash() ? stash()->context() : nullptr;
    const bool superUsers =
        listType() == Obj::USER && context && context->maximumPermission() == Op::MaxPermSuper;
    if (!Form::CanCreate(listType()) && !superUsers) {
      action->setEnabled(false);
      return;
    }
    // Built in the same way as in handleCommand(), so the action's state is judged by the form the
    // command would receive.
    Ptr<Obj::Form> form = newSpecForm();
    CommandHandler::CustomizeAction(Command(CMD_NEW_SPEC, Ptr<Obj::Object>(form), 0), workspace(), action);
    return;
  }
  if (command == CMD_REMOVE_FROM_CHANGE) {
    const QVector<Ptr<Obj::Object>> objects = selectionAndChange();
    if (objects.isEmpty())
      action->setEnabled(false);
    else
      CommandHandler::CustomizeAction(Command(CMD_REMOVE_FROM_CHANGE, objects, 0), workspace(), action);
    return;
  }
  // For a job shown in a change list the entry names the job but stays disabled; other rows fall
  // through to the base class.
  if (command == CMD_DELETE_SPEC && (listType() == Obj::CHANGE || listType() == Obj::PENDING_CHANGE)) {
    Ptr<Obj::Object> current = CurrentObject(currentIndex());
    if (current && current->objectType() == Obj::JOB) {
      if (auto* cmd = qobject_cast<CmdAction*>(action))
        action->setText(cmd->defaultMenuText(1, current->typeAndNameAbbrev()));
      action->setEnabled(false);
      return;
    }
  }
  if (command == CMD_COPY_DEPOT) {
    // One null object, or one that is neither file nor folder, disables the command for the whole
    // selection.
    bool onlyFilesAndFolders = true;
    for (const Ptr<Obj::Object>& o : currentSelections())
      if (!o || (o->objectType() != Obj::DIRECTORY && o->objectType() != Obj::FILE)) onlyFilesAndFolders = false;
    action->setEnabled(onlyFilesAndFolders);
    return;
  }
  DefaultTreeView::customizeAction(command, action);
}

}  // namespace Gui
