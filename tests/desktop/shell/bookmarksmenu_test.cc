// The bookmarks menu over bookmark files in a test settings folder, with
// workspaces on fake contexts made active through their windows.

#include "desktop/shell/bookmarksmenu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "desktop/definitions/bookmarkdef.h"
#include "desktop/definitions/qxvbookmarks.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/shell/application.h"
#include "desktop/shell/mainwindow.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspacemanager.h"
#include "tests/desktop/shell/testutil_bookmarks.h"

namespace {

using BookmarkTest::Folder;
using BookmarkTest::Mark;
using BookmarkTest::MarkWorkspace;
using BookmarkTest::Shape;
using Shell::BookmarksMenu;

class BookmarksMenuTest : public BookmarkTest::BookmarkFixture {};

TEST_F(BookmarksMenuTest, TheCommandMenuSeparatesItsCommandsFromBookmarksOnly) {
  MarkWorkspace* ws = open("ws", "/home/u/ws");
  BookmarksMenu* menu = BookmarksMenu::CreateBookmarksMenu(&host, "bookmarks");
  EXPECT_EQ(menu->objectName(), "bookmarks");
  // The menu fills its entries in answer to this signal, so a check of the shape follows an emit.
  // A save() by itself changes the bookmark file but not the entries already shown.
  emit menu->aboutToShow();
  // In the shape string "|" parts the entries, "-" is a separator, parentheses mark a disabled
  // entry, brackets hold a submenu, and a tab stands between text and shortcut.
  EXPECT_EQ(Shape(menu), "(Add)|(&Manage Bookmarks...)");
  ASSERT_EQ(menu->actions().size(), 2);
  // Comparing pointers proves that the menu shows the shared actions themselves and not copies.
  // The two come from different stores: the global one and the main window's own.
  EXPECT_EQ(menu->actions()[0], ActionStore::Global()->findAction(CMD_ADD_BOOKMARK));
  EXPECT_EQ(menu->actions()[1], Shell::MainWindow::WindowCommands()->findAction(CMD_MANAGE_BOOKMARKS));
  save(ws, {Mark("A", "//depot/a", BookmarkDef::DEPOT_FILE, "Ctrl+1")});
  emit menu->aboutToShow();
  EXPECT_EQ(Shape(menu), "(Add)|(&Manage Bookmarks...)|-|A\tCtrl+1");
  // Reopening rebuilds rather than appends.
  emit menu->aboutToShow();
  EXPECT_EQ(Shape(menu), "(Add)|(&Manage Bookmarks...)|-|A\tCtrl+1");
  // Clearing the bookmarks must take the separator away as well, which brings the four entries
  // back to two.
  save(ws, {});
  emit menu->aboutToShow();
  EXPECT_EQ(Shape(menu), "(Add)|(&Manage Bookmarks...)");
}

TEST_F(BookmarksMenuTest, ABareMenuWithoutBookmarksShowsADisabledEntry) {
  open("ws", "/home/u/ws");
  // Built by its constructor rather than by CreateBookmarksMenu(), the menu gets no commands. With
  // no bookmarks either it would be empty, so a placeholder stands in.
  BookmarksMenu menu(nullptr);
  emit menu.aboutToShow();
  EXPECT_EQ(Shape(&menu), "(No bookmarks)");
}

TEST_F(BookmarksMenuTest, LocalBookmarksShowOnlyUnderTheRoot) {
  MarkWorkspace* ws = open("ws", "/home/u/ws");
  // The root itself counts as inside. "sibling" begins with the same characters as the root, but
  // "-" follows where "/" would have to, so a plain prefix test would wrongly let it in. "Outside"
  // loses its one child yet stays as an empty submenu, while "Empty", stored without children,
  // disappears, as does the bookmark without a type.
  save(ws, {Mark("root", "/home/u/ws", BookmarkDef::LOCAL_DIRECTORY),
            Mark("inside", "/home/u/ws/src/a.c", BookmarkDef::LOCAL_FILE),
            Mark("sibling", "/home/u/ws-old/a", BookmarkDef::LOCAL_FILE),
            Mark("above", "/home/u", BookmarkDef::LOCAL_DIRECTORY),
            Mark("untyped", "//depot/x", BookmarkDef::UNDEFINED_TYPE),
            Folder("Outside", {Mark("o", "/tmp/o", BookmarkDef::LOCAL_FILE)}), Folder("Empty", {}),
            new BookmarkSeparator, Mark("depot", "//depot/d", BookmarkDef::DEPOT_DIRECTORY)});
  BookmarksMenu menu(nullptr);
  emit menu.aboutToShow();
  EXPECT_EQ(Shape(&menu), "root\t|inside\t|Outside[]|-|depot\t");
}

TEST_F(BookmarksMenuTest, StoredNamesShowAsWritten) {
  MarkWorkspace* ws = open("ws", "/home/u/ws");
  // Both the submenu title and the entry inside it carry an "&", since the two texts have to be
  // escaped alike.
  save(ws, {Folder("R&D", {Mark("Q&A", "//depot/qa", BookmarkDef::DEPOT_FILE)})});
  BookmarksMenu menu(nullptr);
  emit menu.aboutToShow();
  // Doubled, an "&" is drawn rather than taken for a mnemonic.
  EXPECT_EQ(Shape(&menu), "R&&D[Q&&A\t]");
}

TEST_F(BookmarksMenuTest, ReopeningFollowsTheActiveWorkspace) {
  MarkWorkspace* one = open("one", "/home/u/one");
  save(one, {Mark("first", "//depot/1", BookmarkDef::DEPOT_FILE)});
  BookmarksMenu menu(nullptr);
  emit menu.aboutToShow();
  EXPECT_EQ(Shape(&menu), "first\t");
  // Opening a second workspace also makes it the active one, so the next show lists its bookmarks
  // without a call to activate().
  MarkWorkspace* two = open("two", "/home/u/two");
  save(two, {Folder("F", {Mark("second", "//depot/2", BookmarkDef::DEPOT_FILE)})});
  emit menu.aboutToShow();
  EXPECT_EQ(Shape(&menu), "F[second\t]");
  // Going back to the first workspace must bring its own list back, with nothing left over from
  // the second.
  activate(one);
  emit menu.aboutToShow();
  EXPECT_EQ(Shape(&menu), "first\t");
}

TEST_F(BookmarksMenuTest, ChoosingAnEntrySelectsItsObjectInTheActiveWorkspace) {
  QTemporaryDir local;
  ASSERT_TRUE(local.isValid());
  ASSERT_TRUE(QDir().mkpath(local.path() + "/src"));
  MarkWorkspace* ws = open("ws", local.path());
  const QString file = local.path() + "/src/a.c";
  save(ws, {Mark("dir", "//depot/main", BookmarkDef::DEPOT_DIRECTORY),
            Mark("file", file.toUtf8().constData(), BookmarkDef::LOCAL_FILE),
            Mark("folder", (local.path() + "/src").toUtf8().constData(), BookmarkDef::LOCAL_DIRECTORY)});
  BookmarksMenu* menu = BookmarksMenu::CreateBookmarksMenu(&host);
  emit menu->aboutToShow();
  QList<Obj::Object*> chosen;
  // Choosing a bookmark ends in a request to the active workspace's selection manager. Recording
  // the requests shows both how many were made and for which object.
  QObject::connect(ws->selectionManager(), &Gui::SelectionManager::itemChangeRequested,
                   [&](Obj::Object* o) { chosen << o; });
  const struct {
    const char* text;
    const char* kind;
    QString path;
  } cases[] = {{"dir\t", "Directory", "//depot/main"},
               {"file\t", "File", file},
               {"folder\t", "Directory", local.path() + "/src"}};
  for (const auto& c : cases) {
    // Emptied for each case, so that a size of one means this trigger made exactly one request.
    chosen.clear();
    QAction* entry = BookmarkTest::Entry(menu, c.text);
    ASSERT_NE(entry, nullptr) << c.text;
    entry->trigger();
    ASSERT_EQ(chosen.size(), 1) << c.text;
    // Qt's class name includes the namespace, hence the "Obj::" put before the kind.
    EXPECT_STREQ(chosen[0]->metaObject()->className(), (QByteArray("Obj::") + c.kind).constData()) << c.text;
    Ptr<Obj::Object> expected;
    if (QByteArray(c.kind) == "File")
      expected = ws->stash()->createFile(c.path);
    else
      expected = ws->stash()->createDirectory(c.path);
    // The stash gives back the same object for the same path, so asking it again after the trigger
    // must yield the very pointer that was requested. The smart pointer keeps that object
    // referenced during the comparison.
    EXPECT_EQ(chosen[0], expected.get()) << c.text;
  }
}

TEST_F(BookmarksMenuTest, WithoutAnActiveWorkspaceTheMenuStaysAndChoosingDoesNothing) {
  MarkWorkspace* ws = open("ws", "/home/u/ws");
  save(ws, {Mark("A", "//depot/a", BookmarkDef::DEPOT_DIRECTORY)});
  BookmarksMenu menu(nullptr);
  emit menu.aboutToShow();
  QAction* entry = BookmarkTest::Entry(&menu, "A\t");
  ASSERT_NE(entry, nullptr);
  QSignalSpy selected(ws->selectionManager(), &Gui::SelectionManager::itemChangeRequested);
  deactivate();
  // The file is emptied while no workspace is active. The next show must leave the old entry "A"
  // in place: without a workspace there is nothing to rebuild from, and the menu is not cleared.
  save(ws, {});
  emit menu.aboutToShow();
  EXPECT_EQ(Shape(&menu), "A\t");
  QList<BookmarkDef*> chosen;
  QObject::connect(&menu, &BookmarksMenu::gotoBookmark, [&](BookmarkDef* b) { chosen << b; });
  entry->trigger();
  ASSERT_EQ(chosen.size(), 1);
  // The handler is called directly with the bookmark the signal delivered, so it is exercised
  // whether or not the trigger already reached it. With no active workspace it must return without
  // a selection request.
  menu.handleBookmark(chosen[0]);
  EXPECT_EQ(selected.count(), 0);
}

}  // namespace
