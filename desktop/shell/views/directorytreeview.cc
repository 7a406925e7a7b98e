/*
 * Decides for one folder tree which commands it accepts, when their actions are enabled and what
 * they do. Navigation commands end in SelectPage, which triggers a tab action of the main window,
 * except for the pending change, which goes through the workspace's selection manager. The
 * enabling rules read the current selection, the kind of tree and the connection status afresh on
 * each call, so nothing is cached here.
 */
#include "desktop/shell/views/directorytreeview.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <memory>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactiongroup.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/obj/client.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/shell/directoryfiltermenu.h"
#include "desktop/shell/mainwindow.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/views/sortmenuitems.h"
#include "desktop/shell/windowmanager.h"

namespace Shell {

namespace {

// The main window's tab numbers.
const int kDepotTreePage = 0;
const int kWorkspaceTreePage = 1;
const int kFilesInFolderPage = 2;
const int kHistoryPage = 3;
const int kFindFilePage = 4;

// Null for a null object and for any type but a file, so callers can treat null as "not a file",
// folders included.
Obj::File* AsFile(const Ptr<Obj::Object>& object) {
  return object && object->objectType() == Obj::FILE ? qobject_cast<Obj::File*>(object.get()) : nullptr;
}

}  // namespace

DirectoryTreeView::DirectoryTreeView(QWidget* parent) : Gui::DirectoryTreeView(parent) {}

Shell::Workspace* DirectoryTreeView::shellWorkspace() const { return qobject_cast<Shell::Workspace*>(workspace()); }

// Without a stash or a context the answer is false: only a context that reports itself unavailable
// blocks the depot commands.
bool DirectoryTreeView::connectionUnavailable() const {
  Op::Context* context = stash() ? stash()->context() : nullptr;
  return context && context->status() == Op::CS_Unavailable;
}

void DirectoryTreeView::SelectPage(int page) {
  Targetable* tabs = MainWindow::WindowCommands()->find(CMD_SHOW_TAB);
  // The cast gives null both for a command that was not found and for one that is no action group,
  // so one test covers both.
  auto* group = dynamic_cast<CmdActionGroup*>(tabs);
  if (!group) return;
  if (CmdAction* action = group->actionForData(page)) action->activate(QAction::Trigger);
}

void DirectoryTreeView::contextMenuEvent(QContextMenuEvent* event) {
  if (indexAt(event->pos()).isValid()) {
    Gui::DirectoryTreeView::contextMenuEvent(event);
    return;
  }
  // The menu has no parent widget and belongs to this function. exec returns only once the menu
  // has closed, so the submenus made as its children live long enough and go with it.
  std::unique_ptr<QMenu> menu(new QMenu);
  menu->setObjectName(QStringLiteral("contextMenu"));
  DirectoryFilterMenu* filter = isDepot() ? DirectoryFilterMenu::CreateDepotFilterMenu(menu.get())
                                          : DirectoryFilterMenu::CreateWorkspaceFilterMenu(menu.get());
  filter->setTitle(isDepot() ? tr("Filter Depot Tree") : tr("Filter Workspace Tree"));
  menu->addMenu(filter);
  auto* sort = new TreeSortMenuItems(menu.get());
  sort->setTitle(tr("Sort By"));
  menu->addMenu(sort);
  menu->exec(event->globalPos());
  event->accept();
}

bool DirectoryTreeView::recognizesCommand(const StringID& command) {
  if (command == CMD_SHOW_IN_DEPOT && connectionUnavailable()) return false;
  if (command == CMD_ADD_TO_WORKSPACE) return true;
  if (command == CMD_PREFS) return false;
  // The call names Gui::DefaultTreeView, so an override in Gui::DirectoryTreeView is not consulted
  // here; handleCommand does fall back to Gui::DirectoryTreeView.
  return Gui::DefaultTreeView::recognizesCommand(command);
}

bool DirectoryTreeView::handleCommand(const StringID& command, const QVariant& data) {
  if (command == CMD_REVISION_HISTORY) {
    SelectPage(kHistoryPage);
    return true;
  }
  if (command == CMD_FILE_DETAILS) {
    SelectPage(kFilesInFolderPage);
    return true;
  }
  if (command == CMD_FIND_FILES) {
    SelectPage(kFindFilePage);
    return true;
  }
  if (command == CMD_SHOW_IN_PENDING || command == CMD_SHOW_IN_DEPOT || command == CMD_SHOW_IN_WORKSPACE) {
    const QVector<Ptr<Obj::Object>> selected = currentSelections();
    // The command counts as handled even with nothing selected, so the base never sees it.
    if (selected.isEmpty()) return true;
    if (command == CMD_SHOW_IN_DEPOT) {
      SelectPage(kDepotTreePage);
    } else if (command == CMD_SHOW_IN_WORKSPACE) {
      SelectPage(kWorkspaceTreePage);
    } else if (Obj::File* file = AsFile(selected.first())) {
      Gui::Workspace* ws = workspace();
      const Ptr<Obj::File> depot = file->depotFile();
      // The request is made with the depot side of the file, and is dropped quietly when the file
      // has none or the workspace has no selection manager.
      if (ws && ws->selectionManager() && depot) ws->selectionManager()->requestPendingSelection(depot.get());
    }
    return true;
  }
  return Gui::DirectoryTreeView::handleCommand(command, data);
}

void DirectoryTreeView::customizeAction(const StringID& command, QAction* action) {
  if (command == CMD_SHOW_IN_DEPOT && connectionUnavailable()) {
    action->setEnabled(false);
    return;
  }
  const QVector<Ptr<Obj::Object>> selected = currentSelections();
  // This comes before the rules per command, so an empty selection disables whatever action is
  // passed in, including those the base would judge.
  if (selected.isEmpty()) {
    action->setEnabled(false);
    return;
  }
  const int n = selected.size();
  const bool shell = shellWorkspace() != nullptr;
  Obj::File* file = AsFile(selected.first());
  if (command == CMD_SHOW_IN_DEPOT) {
    // A folder passes because the file test applies only to files: one folder selected in the
    // workspace tree enables this, while a file that is not in the depot does not.
    action->setEnabled(!isDepot() && n == 1 && shell && (!file || file->disposition() != Op::FileDisp_NotInDepot));
    return;
  }
  if (command == CMD_SHOW_IN_WORKSPACE) {
    action->setEnabled(isDepot() && n == 1 && shell && (!file || file->isInLocal()));
    return;
  }
  if (command == CMD_SHOW_IN_PENDING) {
    action->setEnabled(n == 1 && shell && file && file->isOpenByUser());
    return;
  }
  if (command == CMD_ADD_TO_WORKSPACE) {
    const bool enabled = canAddToWorkspace(selected);
    action->setEnabled(enabled);
    Gui::CommandHandler::CustomizeActionText(enabled, selected, action);
    return;
  }
  Gui::DefaultTreeView::customizeAction(command, action);
}

bool DirectoryTreeView::canAddToWorkspace(const QVector<Ptr<Obj::Object>>& objects) const {
  Obj::Stash* s = stash();
  Gui::Workspace* ws = workspace();
  if (!s || !ws || !s->isClientValid() || !isDepot()) return false;
  const Ptr<Obj::Client> client = s->client();
  // A client bound to a stream is refused, and so is one whose window is open at the moment.
  if (!client || client->stream()) return false;
  if (ws->windowManager() && ws->windowManager()->getWindow(Ptr<Obj::Object>(client.get()))) return false;
  // Starts true, so null entries and other object types do not count against the selection. One
  // folder or one unmapped file settles it at once: a mapped file followed by an unmapped one
  // first sets false, then returns true, while two mapped files end as false.
  bool enabled = true;
  for (const Ptr<Obj::Object>& object : objects) {
    if (!object) continue;
    if (object->objectType() == Obj::DIRECTORY) return true;
    if (Obj::File* file = AsFile(object)) {
      if (!file->isMapped(s)) return true;
      enabled = false;
    }
  }
  return enabled;
}

}  // namespace Shell
