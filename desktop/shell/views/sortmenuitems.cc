/*
 * Fills the sort submenus just before they show and greys their entry when the parent menu opens.
 * Both steps look up the focused view again, then use the type and name of its header to tell a
 * column list, the pending list and a folder tree apart. Column lists get entries wired straight
 * to their header, whereas file sorting goes through command actions aimed at the focused widget.
 */
#include "desktop/shell/views/sortmenuitems.h"

#include <QApplication>
#include <QStringList>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/gui/views/speclistview.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/application.h"
#include "desktop/shell/views/directorytreeview.h"
#include "desktop/shell/preferenceheaderview.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceviewoptions.h"

namespace Shell {

const char SETTINGS_FILEDETAILS_PANE[] = "FileDetails";

namespace {

// The file detail columns shown when the user chose none.
QStringList DefaultFileDetailProperties() {
  return {QStringLiteral("name"), QStringLiteral("fileSize"), QStringLiteral("localKind"),
          QStringLiteral("fileType")};
}

Gui::DefaultTreeView* FocusedView() { return qobject_cast<Gui::DefaultTreeView*>(QApplication::focusWidget()); }

// Null for a view with another kind of header as well as for no view; callers use that to tell
// folder trees from column lists.
PreferenceHeaderView* PreferenceHeaderOf(Gui::DefaultTreeView* view) {
  return view ? qobject_cast<PreferenceHeaderView*>(view->header()) : nullptr;
}

bool IsPendingHeader(const PreferenceHeaderView* header) {
  return header->objectName() == QLatin1String(Gui::SETTINGS_PENDING_PANE);
}

// any is false when the selection is empty or its first object is null, and the type is then
// UNKNOWN. Only the first object is looked at.
Obj::ObjectType FirstSelectedType(Gui::DefaultTreeView* view, bool* any) {
  const QVector<Ptr<Obj::Object>> selected = view->currentSelections();
  *any = !selected.isEmpty() && selected.first();
  return *any ? selected.first()->objectType() : Obj::UNKNOWN;
}

}  // namespace

SortMenuItems::SortMenuItems(QWidget* parent) : QMenu(parent) {
  if (auto* menu = qobject_cast<QMenu*>(parent))
    connect(menu, &QMenu::aboutToShow, this, &SortMenuItems::aboutToShowParentMenu);
  // The slot is virtual, so although the connection is made in the base constructor, a
  // TreeSortMenuItems runs its own override when the signal comes.
  connect(this, &QMenu::aboutToShow, this, &SortMenuItems::aboutToShowMenu);
}

void SortMenuItems::aboutToShowParentMenu() {
  Gui::DefaultTreeView* view = FocusedView();
  bool enabled = false;
  if (view) {
    if (PreferenceHeaderView* header = PreferenceHeaderOf(view)) {
      if (!IsPendingHeader(header)) {
        enabled = true;
      } else {
        bool any = false;
        const Obj::ObjectType type = FirstSelectedType(view, &any);
        // In the pending list an empty selection, a file or a pending change allows sorting; a
        // shelved file selected first greys the entry.
        enabled = !any || type == Obj::FILE || type == Obj::PENDING_CHANGE;
      }
    } else {
      enabled = qobject_cast<Shell::DirectoryTreeView*>(view) != nullptr;
    }
  }
  menuAction()->setEnabled(enabled);
}

void SortMenuItems::aboutToShowMenu() {
  // QMenu::clear deletes only actions this menu owns, so the entries made for the last showing go
  // and the store's shared actions are merely taken out.
  clear();
  Gui::DefaultTreeView* view = FocusedView();
  if (!view) return;
  PreferenceHeaderView* header = PreferenceHeaderOf(view);
  if (!header) {
    // Any other view without a preference header leaves the menu empty.
    if (qobject_cast<Shell::DirectoryTreeView*>(view)) addFileDetailItems();
    return;
  }
  if (header->objectName() == QLatin1String(SETTINGS_FILEDETAILS_PANE)) {
    addFileDetailItems();
    return;
  }
  if (IsPendingHeader(header)) {
    bool any = false;
    const Obj::ObjectType type = FirstSelectedType(view, &any);
    auto* list = qobject_cast<Gui::SpecListView*>(view);
    // With a file selected first the list's own file sort replaces the columns; otherwise the
    // pending list falls through to the column entries below.
    if (any && type == Obj::FILE && list) {
      addActions(list->fileSortMenu(this));
      return;
    }
  }
  addActions(header->visibleActions(this));
  if (!actions().isEmpty()) addSeparator();
  const ActionStore* store = ActionStore::Global();
  const struct {
    const StringID* command;
    bool ascending;
  } orders[] = {{&CMD_SORT_ASCEND, true}, {&CMD_SORT_DESCEND, false}};
  for (const auto& o : orders) {
    CmdAction* global = store->findAction(*o.command, QVariant());
    if (!global) continue;
    // Only the text is borrowed from the global action. A separate action can be connected to this
    // header and checked for its order without changing the shared one.
    auto* action = new QAction(global->text(), this);
    action->setCheckable(true);
    action->setData(o.ascending);
    action->setChecked(header->sortIndicatorOrder() == (o.ascending ? Qt::AscendingOrder : Qt::DescendingOrder));
    connect(action, &QAction::triggered, header, &PreferenceHeaderView::changeOrder);
    addAction(action);
  }
}

void SortMenuItems::addFileDetailItems() {
  Application* app = Application::dApp;
  Workspace* ws = app ? app->getActiveWorkspace() : nullptr;
  if (!ws) return;
  const Gui::WorkspaceViewOptions* options = ws->workspaceViewOptions();
  // Without view options the sort property is empty and the order ascending.
  const QString sortProperty = options ? options->sortOption() : QString();
  const Qt::SortOrder order = options ? options->sortOrder() : Qt::AscendingOrder;
  // Read from the settings of the file details pane for this workspace, so a folder tree offers
  // the properties chosen for that pane, not a set of its own.
  const QStringList properties =
      Prefs::Value<QStringList>(Prefs::WS(ws->scopeName(), VISIBLE_PROPERTIES, QLatin1String(SETTINGS_FILEDETAILS_PANE)),
                                DefaultFileDetailProperties());
  for (const QString& property : properties) {
    const QString text = property == QLatin1String("Icon") ? QMenu::tr("Status")
                                                            : Obj::Object::DisplayName(Obj::FILE, property);
    // A property without a display name would make a blank entry, so it is left out.
    if (text.isEmpty()) continue;
    auto* action = new CmdAction(CMD_SORT_FILES_BY, CmdTargetDesc(nullptr, CmdTargetDesc::FocusWidget), text, this);
    action->setData(property);
    // Adding validates a command action, which clears its check.
    addAction(action);
    action->setCheckable(true);
    action->setChecked(property == sortProperty);
  }
  if (!actions().isEmpty()) addSeparator();
  const ActionStore* store = ActionStore::Global();
  CmdAction* ascend = store->findAction(CMD_SORT_ASCEND, QVariant());
  CmdAction* descend = store->findAction(CMD_SORT_DESCEND, QVariant());
  const bool ascending = order == Qt::AscendingOrder;
  if (ascend) {
    // The store's own action is added here, not a copy, so its check is shared with every other
    // place that shows it. It is set after adding, for the reason given above.
    addAction(ascend);
    ascend->setCheckable(true);
    ascend->setChecked(ascending);
  }
  if (descend) {
    addAction(descend);
    descend->setCheckable(true);
    descend->setChecked(!ascending);
  }
}

// Only the filling ignores the focus: the inherited slot for the parent menu still enables or
// disables the entry by the focused view.
void TreeSortMenuItems::aboutToShowMenu() {
  clear();
  addFileDetailItems();
}

}  // namespace Shell
