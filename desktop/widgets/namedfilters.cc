/*
 * Turns the saved queries of one object type into menu entries and reports the one picked. build()
 * loads the element tree and walks it depth first; each query goes into definitions, and its
 * action carries the index there. querydefClicked() uses that index to get back to the query, then
 * emits changeFilter from a bound menu, or fills QueryPick and triggers a command from a following
 * one. The definitions list only points into the loaded tree, so both are always cleared together.
 */
#include "desktop/widgets/namedfilters.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "desktop/definitions/definitionelement.h"
#include "desktop/definitions/querydef.h"
#include "desktop/definitions/qxvqueries.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactiongroup.h"
#include "desktop/gui/cmdactionmanager.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/application.h"
#include "desktop/shell/mainwindow.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/showpage.h"

namespace {

const int kIconSize = 18;
const char kFilterIcon[] = ":/filter_icon.png";

}  // namespace

Query NamedFiltersMenu::QueryPick;

// The workspace is kept as a plain pointer that build() dereferences, so it has to be alive at
// each load.
NamedFiltersMenu::NamedFiltersMenu(QWidget* parent, Gui::Workspace* workspace, Obj::ObjectType type)
    : QMenu(parent), space(workspace), listType(type), following(false) {
  setObjectName(QStringLiteral("namedFilters"));
}

NamedFiltersMenu::NamedFiltersMenu(QWidget* parent, Obj::ObjectType type)
    : QMenu(parent), space(nullptr), listType(type), following(true) {
  setObjectName(QStringLiteral("namedFilters"));
  connect(this, &QMenu::aboutToShow, this, &NamedFiltersMenu::loadFilters);
}

// Submenus are child widgets and go with the menu; the loaded elements need this call.
NamedFiltersMenu::~NamedFiltersMenu() { DefinitionUtil::deleteAll(loaded); }

NamedFiltersMenu* NamedFiltersMenu::CreateNamedFiltersMenu(QWidget* parent, Gui::Workspace* workspace,
                                                           Obj::ObjectType type) {
  auto* menu = new NamedFiltersMenu(parent, workspace, type);
  menu->setIcon(QLatin1String(kFilterIcon));
  return menu;
}

NamedFiltersMenu* NamedFiltersMenu::CreateNamedFiltersMenu(QWidget* parent, Obj::ObjectType type) {
  auto* menu = new NamedFiltersMenu(parent, type);
  menu->setIcon(QLatin1String(kFilterIcon));
  return menu;
}

NamedFiltersMenu* NamedFiltersMenu::CreateFileSearchesMenu(QWidget* parent, Gui::Workspace* workspace) {
  return new NamedFiltersMenu(parent, workspace, Obj::FILE);
}

NamedFiltersMenu* NamedFiltersMenu::CreateFileSearchesMenu(QWidget* parent) {
  return new NamedFiltersMenu(parent, Obj::FILE);
}

void NamedFiltersMenu::loadFilters() {
  if (following) space = Shell::Application::dApp ? Shell::Application::dApp->getActiveWorkspace() : nullptr;
  build();
}

void NamedFiltersMenu::clearLoaded() {
  // The list holds guarded pointers, so a submenu that is already gone reads as null and the
  // delete does nothing.
  for (const QPointer<QMenu>& sub : subMenus) delete sub.data();
  subMenus.clear();
  DefinitionUtil::deleteAll(loaded);
  loaded.clear();
  definitions.clear();
}

QString NamedFiltersMenu::Title(Obj::ObjectType type) {
  QString listName;
  // The cast to int lets a plain number stand beside the enum's own labels.
  switch (static_cast<int>(type)) {
    case 22: listName = tr("Reconcile"); break;
    case Obj::DIFF_QUERY: listName = tr("Folder Diff"); break;
    default: listName = Obj::FormList::Name(type, false); break;
  }
  return tr("%1 Filters").arg(listName);
}

bool NamedFiltersMenu::build() {
  clearLoaded();
  // A following menu empties itself, whereas a bound one keeps the actions its owner added and
  // puts the filters below them. Without an active workspace or its stash, a following menu stays
  // empty.
  if (following) {
    clear();
    space = Shell::Application::dApp ? Shell::Application::dApp->getActiveWorkspace() : nullptr;
    if (!space || !space->stash()) return false;
  }
  loaded = QXVQueries(space ? space->scopeName() : QString(), listType, Title(listType)).queries();
  if (!loaded.isEmpty()) {
    addSeparator();
    buildFolderItems(this, loaded);
  }
  // Folders and separators do not count: a store that holds nothing else gives false.
  return !definitions.isEmpty();
}

void NamedFiltersMenu::buildFolderItems(QMenu* menu, const QList<DefinitionElement*>& elements) {
  for (DefinitionElement* element : elements) {
    // A null element counts as Undefined and is skipped.
    switch (element ? element->youAre() : DefinitionElement::Undefined) {
      case DefinitionElement::Definition:
        if (auto* definition = dynamic_cast<QueryDef*>(element)) buildDefinition(menu, definition);
        break;
      case DefinitionElement::Folder:
        buildFolder(menu, static_cast<DefinitionFolder*>(element));
        break;
      case DefinitionElement::Separator:
        menu->addSeparator();
        break;
      default:
        break;
    }
  }
}

void NamedFiltersMenu::buildFolder(QMenu* menu, DefinitionFolder* folder) {
  if (folder->children.isEmpty()) return;
  // The parent is this menu even for nested folders, so submenus do not own one another and
  // clearLoaded() deletes each through the list.
  auto* sub = new QMenu(folder->name, this);
  subMenus.append(sub);
  menu->addMenu(sub);
  buildFolderItems(sub, folder->children);
}

void NamedFiltersMenu::buildDefinition(QMenu* menu, QueryDef* definition) {
  // Every entry gets an icon of one size so that the texts line up.
  QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialized pixels; without the fill, an entry with no icon path would
  // show garbage.
  image.fill(Qt::transparent);
  if (!iconPath.isEmpty()) {
    QPainter painter(&image);
    painter.drawImage(QPoint(-3, 0), QImage(iconPath));
  }
  QAction* action = menu->addAction(QIcon(QPixmap::fromImage(image)), definition->name);
  // Numbers run across folders: filter A, a folder with B and C, then D get 0, 1, 2 and 3.
  action->setData(definitions.size());
  definitions.append(definition);
  connect(action, &QAction::triggered, this, &NamedFiltersMenu::querydefClicked);
}

void NamedFiltersMenu::querydefClicked() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action || !action->data().isValid()) return;
  bool ok = false;
  const int index = action->data().toInt(&ok);
  // An action of an earlier load may name a definition that is gone.
  if (!ok || index < 0 || index >= definitions.size()) return;
  QueryDef* definition = definitions.at(index);
  if (!definition) return;
  if (!following) {
    // The argument is a temporary of its own, so a slot may reload the menu, which deletes the
    // definition, while the signal is still being delivered.
    emit changeFilter(Query(definition->query));
    return;
  }
  // Filled before the command is triggered, so that its handler finds the new pick.
  QueryPick = definition->query;
  auto* group = dynamic_cast<CmdActionGroup*>(Shell::MainWindow::WindowCommands()->find(CMD_SHOW_TAB_AND_QUERY));
  const ShowPage page = ShowPage::createFromObjectType(listType);
  if (!group || page.empty()) return;
  CmdAction* show = group->actionForData(static_cast<int>(page.type()));
  if (!show) return;
  // No window of this program need answer the command: only one that does
  // is asked to open the tab.
  CmdActionManager* manager = CmdActionManager::mgr();
  // The search has to come first, as foundTarget() is read from the same action right after it.
  if (manager) manager->findTargetForTargetable(show);
  if (manager && show->foundTarget()) show->trigger();
}
