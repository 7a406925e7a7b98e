// The folder filter menus over bookmark files in a test settings folder,
// with workspaces on fake contexts made active through their windows and a
// global action store of their own.

#include "desktop/shell/directoryfiltermenu.h"

#include <gtest/gtest.h>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactiongroup.h"
#include "desktop/gui/commandids.h"
#include "tests/desktop/shell/testutil_bookmarks.h"

namespace {

using BookmarkTest::Folder;
using BookmarkTest::Mark;
using BookmarkTest::MarkWorkspace;
using BookmarkTest::Shape;
using Shell::DirectoryFilterMenu;

// Disabled: no view here handles the commands.
const char kDepotBlock[] = "(Deleted+)|(Deleted-)|-|(Entire)|(Restricted)|-|(NoFilter)";
// Separators count as entries, so Root, the last command, has index 8.
const char kWorkspaceBlock[] = "(Local+)|(Local-)|(LocalOnly)|-|(Hidden+)|(Hidden-)|-|(Computer)|(Root)";

class DirectoryFilterMenuTest : public BookmarkTest::BookmarkFixture {
 protected:
  // The base class is set up first. After the delete, Global() supplies a new empty store, which
  // define() has to fill before a test creates a menu.
  void SetUp() override {
    BookmarkFixture::SetUp();
    // A store of this test's own, so a command left out here is missing.
    delete ActionStore::Global();
    define(true);
  }

  // Every command of both menus, short texts; without all, the workspace
  // menu's last command is missing.
  void define(bool all) {
    const struct {
      const StringID* id;
      const char* text;
    } commands[] = {{&CMD_SHOW_DELETED_FILES, "Deleted+"}, {&CMD_HIDE_DELETED_FILES, "Deleted-"},
                    {&CMD_FILTER_DEPOT, "NoFilter"},       {&CMD_SHOW_LOCAL_AND_DEPOT_FILES, "Local+"},
                    {&CMD_HIDE_LOCAL_FILES, "Local-"},     {&CMD_SHOW_ONLY_LOCAL_FILES, "LocalOnly"},
                    {&CMD_SHOW_HIDDEN_FILES, "Hidden+"},   {&CMD_HIDE_HIDDEN_FILES, "Hidden-"},
                    {&CMD_ENTIRE_WORKSPACE, "Computer"},   {&CMD_FILTER_WORKSPACE, "Root"}};
    ActionStore* store = ActionStore::Global();
    for (const auto& c : commands) {
      // The table holds pointers to the command constants themselves, so comparing addresses is
      // enough to find the one to skip.
      if (!all && c.id == &CMD_FILTER_WORKSPACE) continue;
      store->createAction(*c.id)->setText(QLatin1String(c.text));
    }
    // The two depot view choices share one command and are told apart by their data, 0 and 1. A
    // lookup in the store needs both the command and that number.
    CmdActionGroup* views = store->createActionGroup(CMD_SET_DEPOT_VIEW_OPTION);
    views->addActionWithData(0)->setText(QStringLiteral("Entire"));
    views->addActionWithData(1)->setText(QStringLiteral("Restricted"));
  }

  // Two depot folders, a depot file, a local folder inside the root and
  // one outside it.
  MarkWorkspace* openWithBookmarks() {
    MarkWorkspace* ws = open("ws", "/home/u/ws");
    // The depot menu takes main and rel, the workspace menu src. The file is no folder, and
    // "other" lies outside the root. Folders inside "Sub" are listed flat, without a submenu.
    save(ws, {Mark("main", "//depot/main", BookmarkDef::DEPOT_DIRECTORY),
              Mark("file", "//depot/main/a.c", BookmarkDef::DEPOT_FILE),
              Folder("Sub", {Mark("rel", "//depot/rel", BookmarkDef::DEPOT_DIRECTORY),
                             Mark("src", "/home/u/ws/src", BookmarkDef::LOCAL_DIRECTORY)}),
              Mark("other", "/home/u/other", BookmarkDef::LOCAL_DIRECTORY)});
    return ws;
  }
};

TEST_F(DirectoryFilterMenuTest, EachMenuEndsWithItsBookmarkedFoldersOnceForEveryShow) {
  openWithBookmarks();
  DirectoryFilterMenu* depot = DirectoryFilterMenu::CreateDepotFilterMenu(&host, "depotFilter");
  DirectoryFilterMenu* local = DirectoryFilterMenu::CreateWorkspaceFilterMenu(&host, "workspaceFilter");
  EXPECT_EQ(depot->objectName(), "depotFilter");
  EXPECT_EQ(local->objectName(), "workspaceFilter");
  const struct {
    DirectoryFilterMenu* menu;
    std::string shape;
  } cases[] = {
      {depot, std::string(kDepotBlock) + "|(//depot/main)|(//depot/rel)"},
      {local, std::string(kWorkspaceBlock) + "|(/home/u/ws/src)"},
  };
  for (const auto& c : cases) {
    // Entries that were added again instead of replaced would show up from the second pass on.
    for (int show = 0; show < 3; ++show) {
      emit c.menu->aboutToShow();
      EXPECT_EQ(Shape(c.menu).toStdString(), c.shape) << "show " << show;
    }
  }
  // The fixed block is the store's own actions.
  EXPECT_EQ(depot->actions()[0], ActionStore::Global()->findAction(CMD_SHOW_DELETED_FILES));
  // Index 3 follows the two commands for deleted files and a separator.
  EXPECT_EQ(depot->actions()[3], ActionStore::Global()->findAction(CMD_SET_DEPOT_VIEW_OPTION, 0));
  EXPECT_EQ(local->actions()[8], ActionStore::Global()->findAction(CMD_FILTER_WORKSPACE));
}

TEST_F(DirectoryFilterMenuTest, AFolderEntryRunsTheFilterCommandWithItsPath) {
  MarkWorkspace* ws = open("ws", "/home/u/ws");
  // One folder for each menu, so that the last entry is the one to examine. The local folder is
  // the workspace root itself, which counts as lying inside.
  save(ws, {Mark("rd", "//depot/R&D", BookmarkDef::DEPOT_DIRECTORY),
            Mark("here", "/home/u/ws", BookmarkDef::LOCAL_DIRECTORY)});
  DirectoryFilterMenu* depot = DirectoryFilterMenu::CreateDepotFilterMenu(&host);
  DirectoryFilterMenu* local = DirectoryFilterMenu::CreateWorkspaceFilterMenu(&host);
  const struct {
    DirectoryFilterMenu* menu;
    const StringID* command;
    const char* path;
    const char* text;  // a stored "&" is shown, not a mnemonic
  } cases[] = {{depot, &CMD_FILTER_DEPOT, "//depot/R&D", "//depot/R&&D"},
               {local, &CMD_FILTER_WORKSPACE, "/home/u/ws", "/home/u/ws"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    emit c.menu->aboutToShow();
    auto* entry = dynamic_cast<CmdAction*>(c.menu->actions().last());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->commandID(), *c.command);
    // The data keeps the path as stored, "//depot/R&D", because the command filters by it. The
    // text alone gets the doubled "&"; escaping the data too would name another folder.
    EXPECT_EQ(entry->data().toString(), QString::fromUtf8(c.path));
    EXPECT_EQ(entry->defaultMenuText(), QString::fromUtf8(c.text));
    EXPECT_EQ(entry->text(), QString::fromUtf8(c.text));
    // The menu is the parent, not the store, so these entries can come and go with the menu while
    // the shared commands stay.
    EXPECT_EQ(entry->parent(), c.menu);
    // No fixed holder is set. The command is aimed at whichever widget has the focus when the
    // entry is chosen.
    EXPECT_EQ(entry->targetDescription().holder, nullptr);
    EXPECT_EQ(entry->targetDescription().focusType, CmdTargetDesc::FocusWidget);
    // The entry has the same command ID as the store's action but must be a separate object:
    // putting a path into the shared action would change it wherever else it is shown.
    EXPECT_NE(entry, ActionStore::Global()->findAction(*c.command));
  }
}

TEST_F(DirectoryFilterMenuTest, ACommandTheStoreLacksIsLeftOut) {
  // SetUp() has already defined all the commands, so the store is thrown away again; otherwise
  // Root would still be found in it.
  delete ActionStore::Global();
  define(false);
  openWithBookmarks();
  DirectoryFilterMenu* local = DirectoryFilterMenu::CreateWorkspaceFilterMenu(&host);
  emit local->aboutToShow();
  // Root is missing without leaving a gap. The folder entry still follows, although its own
  // command is the one the store lacks.
  EXPECT_EQ(Shape(local).toStdString(),
            "(Local+)|(Local-)|(LocalOnly)|-|(Hidden+)|(Hidden-)|-|(Computer)|(/home/u/ws/src)");
}

TEST_F(DirectoryFilterMenuTest, WithoutAnActiveWorkspaceOnlyTheFixedBlockShows) {
  MarkWorkspace* ws = openWithBookmarks();
  DirectoryFilterMenu* depot = DirectoryFilterMenu::CreateDepotFilterMenu(&host);
  emit depot->aboutToShow();
  // Five commands and two separators make seven entries, and main and rel bring them to nine.
  ASSERT_EQ(depot->actions().size(), 9);
  // The guarded pointer turns null when the action is destroyed. No event loop runs before the
  // check below, so the menu has to delete old folder entries at once; a deferred deletion would
  // leave the pointer set.
  QPointer<QAction> folder = depot->actions().last();
  deactivate();
  emit depot->aboutToShow();
  EXPECT_EQ(Shape(depot).toStdString(), kDepotBlock);
  // The folder entries of the last show go with it.
  EXPECT_TRUE(folder.isNull());
  activate(ws);
  // An active workspace without bookmarks must give the same result as no workspace at all.
  save(ws, {});
  emit depot->aboutToShow();
  EXPECT_EQ(Shape(depot).toStdString(), kDepotBlock);
}

TEST_F(DirectoryFilterMenuTest, AMenuWithoutCommandsKeepsOneEntryPerFolder) {
  openWithBookmarks();
  // Made by the constructor alone, the menu has no fixed block and lists workspace folders, not
  // depot ones. The second show must replace the entry even though no command stands before it.
  DirectoryFilterMenu bare(nullptr);
  for (int show = 0; show < 2; ++show) {
    emit bare.aboutToShow();
    EXPECT_EQ(Shape(&bare), "(/home/u/ws/src)") << "show " << show;
  }
}

}  // namespace
