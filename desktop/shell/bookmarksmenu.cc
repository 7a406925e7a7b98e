/*
 * Builds a menu from the stored bookmark tree and turns a click into a selection in the workspace.
 * Each aboutToShow cuts the menu back to its fixed commands, deletes the old submenus, reads the
 * tree again and walks it recursively. Every entry carries an index into mEntries, whose pointers
 * borrow from the tree in mDefinitions, so the two are only valid together. A click looks the
 * index up and emits gotoBookmark, which handleBookmark answers if the menu came from
 * CreateBookmarksMenu.
 */
#include "desktop/shell/bookmarksmenu.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include "desktop/core/util/fileutil.h"
#include "desktop/core/util/platform.h"
#include "desktop/definitions/bookmarkdef.h"
#include "desktop/definitions/qxvbookmarks.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/application.h"
#include "desktop/shell/mainwindow.h"
#include "desktop/shell/menuutil.h"
#include "desktop/shell/shellworkspace.h"

// A static library's resources are registered only when asked for. At
// global scope: Q_INIT_RESOURCE declares its function in the enclosing one.
static void InitMenuImages() {
  // The initializer of a local static runs once, so each icon function can call this without
  // repeating the registration.
  static const bool done = [] {
    Q_INIT_RESOURCE(commandicons);
    Q_INIT_RESOURCE(images);  // the folder and file icons
    return true;
  }();
  (void)done;
}

namespace Shell {

namespace {

// Drawing at x = -3 shifts the image left: its first three pixel columns, and whatever reaches
// past 18 by 18, are cut off.
QIcon FileIcon() {
  InitMenuImages();
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.drawPixmap(-3, 0, QPixmap(QStringLiteral(":/file_depot_icon.png")));
  return QIcon(pixmap);
}

QIcon FolderIcon() {
  InitMenuImages();
  return QIcon(QPixmap(QStringLiteral(":/not_in_client_folder.png")));
}

using MenuUtil::ActiveWorkspace;
using MenuUtil::AddCommand;

}  // namespace

BookmarksMenu::BookmarksMenu(QWidget* parent) : QMenu(parent) {
  connect(this, &QMenu::aboutToShow, this, &BookmarksMenu::aboutToShowMenu);
}

BookmarksMenu::~BookmarksMenu() { DefinitionUtil::deleteAll(mDefinitions); }

BookmarksMenu* BookmarksMenu::CreateBookmarksMenu(QWidget* parent, const char* name) {
  auto* menu = new BookmarksMenu(parent);
  if (name) menu->setObjectName(QString::fromLatin1(name));
  AddCommand(menu, ActionStore::Global(), CMD_ADD_BOOKMARK);
  AddCommand(menu, MainWindow::WindowCommands(), CMD_MANAGE_BOOKMARKS);
  // Must equal the number of commands added above, since trimming and the separator's place both
  // count from it.
  menu->mFixedCount = 2;
  connect(menu, &BookmarksMenu::gotoBookmark, menu, &BookmarksMenu::handleBookmark);
  return menu;
}

void BookmarksMenu::aboutToShowMenu() {
  Workspace* workspace = ActiveWorkspace();
  // The entries of the last build stay, and so does the tree they point into.
  if (!workspace) return;
  MenuUtil::TrimMenu(this, mFixedCount);
  // Submenus within submenus of the last build are the menu's children too.
  for (QMenu* sub : findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) delete sub;
  const bool made = build(workspace);
  if (made && mFixedCount > 0) {
    const QList<QAction*> entries = actions();
    // With two fixed commands, entries[2] is the first bookmark item, and the separator goes in
    // before it.
    if (entries.size() > mFixedCount) insertSeparator(entries[mFixedCount]);
  }
  if (actions().isEmpty()) addAction(tr("No bookmarks"))->setEnabled(false);
}

bool BookmarksMenu::build(Workspace* workspace) {
  // mEntries points into this tree, so both are emptied together; otherwise an old index could
  // lead to a deleted bookmark.
  DefinitionUtil::deleteAll(mDefinitions);
  mDefinitions.clear();
  mEntries.clear();
  QXVBookmarks store(workspace->scopeName());
  mDefinitions = store.bookmarks();
  if (mDefinitions.isEmpty()) return false;
  mRoot = workspace->stash() ? workspace->stash()->rootDirectoryPath() : QString();
  buildFolderItems(this, mDefinitions);
  return !mEntries.isEmpty();
}

void BookmarksMenu::buildFolderItems(QMenu* menu, const QList<DefinitionElement*>& elements) {
  for (DefinitionElement* element : elements) {
    switch (element->youAre()) {
      case DefinitionElement::Separator:
        menu->addSeparator();
        break;
      case DefinitionElement::Folder: {
        auto* folder = static_cast<DefinitionFolder*>(element);
        if (folder->children.isEmpty()) break;
        // The parent is this menu and not the one being filled, so that a nested submenu is also a
        // direct child and the cleanup in aboutToShowMenu finds it. Deleting one submenu there
        // therefore never deletes another one still in the list.
        auto* sub = new QMenu(MenuUtil::EntryText(folder->name), this);
        menu->addMenu(sub);
        buildFolderItems(sub, folder->children);
        break;
      }
      case DefinitionElement::Definition:
        buildDefinition(menu, static_cast<BookmarkDef*>(element));
        break;
      default:
        break;
    }
  }
}

bool BookmarksMenu::insideRoot(const QString& path) const {
  const bool windows = Platform::ID() == Platform::WindowsID;
  QString root = QFileInfo(mRoot).absoluteFilePath();
  QString mark = QFileInfo(path).absoluteFilePath();
  if (windows) {
    root.replace(QLatin1Char('\\'), QLatin1Char('/'));
    mark.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (root == QLatin1String("/")) return true;
  }
  // QDir::separator() is a backslash on Windows, but both paths have just been turned to forward
  // slashes there.
  const QChar separator = windows ? QLatin1Char('/') : QDir::separator();
  // The separator keeps a sibling such as "ws-old" out of "ws".
  if (!root.endsWith(separator)) root += separator;
  // For the root /home/ws, compared as /home/ws/, the first test accepts the root itself and the
  // second accepts /home/ws/a.c.
  return mark + separator == root || mark.startsWith(root);
}

// Adds at most one entry. Depot bookmarks are taken as they are, local ones only inside the
// workspace root; an unknown type or a local path outside the root is logged and left out. The
// filter comes last, so a filtered bookmark takes no index.
void BookmarksMenu::buildDefinition(QMenu* menu, BookmarkDef* bookmark) {
  QIcon icon;
  bool file = false;
  bool made = true;
  switch (bookmark->type) {
    case BookmarkDef::DEPOT_FILE:
      icon = FileIcon();
      file = true;
      break;
    case BookmarkDef::DEPOT_DIRECTORY:
      icon = FolderIcon();
      break;
    case BookmarkDef::LOCAL_FILE:
    case BookmarkDef::LOCAL_DIRECTORY:
      file = bookmark->type == BookmarkDef::LOCAL_FILE;
      made = insideRoot(bookmark->bookmark);
      if (made) icon = file ? FileIcon() : FolderIcon();
      break;
    default:
      made = false;
      break;
  }
  if (!made) {
    qDebug("uh oh, something wrong with bookmark menus\n");
    return;
  }
  if (mFilter & (file ? HideFiles : HideFolders)) return;
  // QMenu shows the text after a tab in its shortcut column; this alone does not make the keys
  // work.
  QAction* entry =
      new QAction(icon, MenuUtil::EntryText(bookmark->name) + QLatin1Char('\t') + bookmark->shortcut, menu);
  // Taken before the append, so it is the position the bookmark is about to get: 0 for the first.
  entry->setData(mEntries.size());
  mEntries.append(bookmark);
  connect(entry, &QAction::triggered, this, &BookmarksMenu::bookmarkClicked);
  menu->addAction(entry);
}

// Works only as a slot, because sender() names the clicked entry.
void BookmarksMenu::bookmarkClicked() {
  auto* entry = qobject_cast<QAction*>(sender());
  if (!entry) return;
  bool ok = false;
  const int index = entry->data().toInt(&ok);
  if (!ok || index < 0 || index >= mEntries.size()) return;
  // The bookmark lives until the next rebuild, so a receiver must not keep the pointer.
  if (BookmarkDef* bookmark = mEntries[index]) emit gotoBookmark(bookmark);
}

// Asks for the active workspace anew, and does nothing without a workspace, a bookmark or a stash.
void BookmarksMenu::handleBookmark(BookmarkDef* bookmark) {
  Workspace* workspace = ActiveWorkspace();
  if (!workspace || !bookmark || !workspace->stash()) return;
  const QString path = CoreFileUtil::CaseCorrectedFilePath(bookmark->bookmark);
  Ptr<Obj::Object> object;
  switch (bookmark->type) {
    case BookmarkDef::DEPOT_DIRECTORY:
    case BookmarkDef::LOCAL_DIRECTORY:
      object = workspace->stash()->createDirectory(path);
      break;
    case BookmarkDef::DEPOT_FILE:
    case BookmarkDef::LOCAL_FILE:
      object = workspace->stash()->createFile(path);
      break;
    default:
      return;
  }
  workspace->selectionManager()->requestItemChange(object.get());
}

}  // namespace Shell
