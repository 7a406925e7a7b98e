/*
 * Defines the main window's commands into an ActionStore and checks the texts, shortcuts, scopes
 * and icons of the resulting actions. Tests that depend on the platform, the application key or a
 * stored shortcut set it first and define the commands afterwards. Where a test compares two such
 * states, it fills a new store for each.
 */
#include "desktop/gui/mainwindowcommands.h"

#include <gtest/gtest.h>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactiongroup.h"
#include "desktop/gui/commandids.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/commandtest.h"
#include "tests/desktop/gui/testutil_images.h"

namespace {

class MainWindowCommandsTest : public ShortcutSettingsTest {
 protected:
  // Called by the tests and not from SetUp, because TabScopesInTheVisualClient has to switch the
  // application key first.
  void define() {
    MainWindowCommands::DefineApplicationCommands(nullptr, &store);
    MainWindowCommands::DefineMainWindowCommands(nullptr, &store);
  }
  // The tab commands share one id, and data picks the tab within the group. Without data the
  // lookup is by id alone.
  CmdAction* action(const StringID& id, const QVariant& data = QVariant()) { return store.findAction(id, data); }
  ActionStore store;
};

TEST_F(MainWindowCommandsTest, ToolTipNamesTheTableKey) {
  // The key is spelled by QKeySequence because its native form differs between platforms.
  const QString expected = "Open a new connection by choosing the QX settings (" +
                           QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText) + ")";
  define();
  CmdAction* open = action(CMD_OPEN_CONNECTION);
  EXPECT_EQ(open->toolTip(), expected);
  EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(open->shortcutContext(), Qt::ApplicationShortcut);
  EXPECT_EQ(open->targetDescription().holder, nullptr);
  EXPECT_EQ(open->targetDescription().focusType, CmdTargetDesc::FocusWidget);

  // The stored key must exist before the commands are defined again. It replaces the active
  // shortcut, while the default shortcut and the key named in the tooltip stay those of the table.
  storeShortcut("openConnection", "Ctrl+Shift+O");
  ActionStore again;
  MainWindowCommands::DefineApplicationCommands(nullptr, &again);
  CmdAction* stored = again.findAction(CMD_OPEN_CONNECTION);
  EXPECT_EQ(stored->shortcut(), QKeySequence("Ctrl+Shift+O"));
  EXPECT_EQ(stored->defaultShortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(stored->toolTip(), expected);
}

TEST_F(MainWindowCommandsTest, TextsOfParticularRows) {
  define();
  // The menu text carries an ampersand for its mnemonic; the action text is a full description
  // without one.
  EXPECT_EQ(action(CMD_TOGGLE_ADDRESSBAR)->text(), QString("&Address Bar"));
  EXPECT_EQ(action(CMD_TOGGLE_ADDRESSBAR)->actionText(), QString("Show/Hide the Address Bar"));
  EXPECT_EQ(action(CMD_TOGGLE_TOOLTIP)->actionText(), QString("Show/Hide the Tooltips"));
  EXPECT_EQ(action(CMD_RECONNECT)->defaultMenuText(), QString("Reconnec&t"));
  EXPECT_TRUE(action(CMD_LOGOFF)->defaultMenuText().isEmpty());
  EXPECT_EQ(action(CMD_SHOW_TAB, 3)->defaultMenuText(), QString("&History"));
  EXPECT_EQ(action(CMD_ADDFILES_WIZARD)->actionScope(), CmdAction::ScopeGeneral);
  EXPECT_EQ(action(CMD_UNDOCK_TAB)->actionScope(), CmdAction::ScopeGeneral);
}

TEST_F(MainWindowCommandsTest, TabGroups) {
  define();
  auto* tabs = dynamic_cast<CmdActionGroup*>(store.find(CMD_SHOW_TAB));
  auto* andQuery = dynamic_cast<CmdActionGroup*>(store.find(CMD_SHOW_TAB_AND_QUERY));
  // The cast gives null when the entry is absent or not a group, so this stops the test before
  // either pointer is used.
  ASSERT_TRUE(tabs && andQuery);
  // Display order, not numeric order: tab 4 comes third, and 12, 15 and 16 have no entry. Code
  // that needs a tab has to go by data, not by position.
  const QList<int> order = {0, 1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 11, 13, 14, 17};
  // Both sizes are asserted first because the loop below indexes the two lists.
  ASSERT_EQ(andQuery->cmdActions().size(), 15);
  ASSERT_EQ(tabs->cmdActions().size(), 15);
  for (int i = 0; i < order.size(); ++i) {
    EXPECT_EQ(andQuery->cmdActions()[i]->data(), QVariant(order[i]));
    EXPECT_TRUE(andQuery->cmdActions()[i]->text().isEmpty());
    EXPECT_EQ(tabs->cmdActions()[i]->data(), QVariant(order[i]));
  }
  EXPECT_EQ(action(CMD_SHOW_TAB, 10)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
  // Just the plain group has the key. The same shortcut on both actions would be ambiguous to Qt.
  EXPECT_TRUE(action(CMD_SHOW_TAB_AND_QUERY, 10)->shortcut().isEmpty());
}

TEST_F(MainWindowCommandsTest, FindFileTabIconOffTheMac) {
  for (int platform : {0, 1}) {
    QxTest::ScopedPlatformID id(platform);
    ActionStore fresh;
    MainWindowCommands::DefineTabCommands(nullptr, &fresh);
    CmdAction* findFile = fresh.findAction(CMD_SHOW_TAB, 4);
    EXPECT_EQ(findFile->text(), QString("F&ind File..."));
    // The icon of this tab is missing on platform 1 alone; tab 0 has one on both, which shows that
    // icons are not missing there in general.
    EXPECT_EQ(findFile->icon().isNull(), platform == 1) << platform;
    EXPECT_FALSE(fresh.findAction(CMD_SHOW_TAB, 0)->icon().isNull());
  }
}

// The spec list tabs show the icon manager's form icon of their type, on
// every platform; the groups tab has none.
TEST_F(MainWindowCommandsTest, SpecTabsShowTheFormIconOfTheirType) {
  const struct {
    int tab;
    // Image name of the expected icon; an empty string means that no name is expected for that
    // tab.
    const char* image;
  } cases[] = {{5, "branches_icon"}, {6, "clients_icon"},  {7, ""},
               {8, "jobs_icon"},     {9, "labels_icon"},   {10, "pending_icon"},
               {11, "submitted_change_icon"}, {17, "stream"}, {0, ""}};
  for (int platform : {0, 1}) {
    QxTest::ScopedPlatformID id(platform);
    QxTest::ScopedImageLoader images;
    ActionStore fresh;
    MainWindowCommands::DefineTabCommands(nullptr, &fresh);
    for (const auto& c : cases)
      EXPECT_EQ(images.nameOf(fresh.findAction(CMD_SHOW_TAB, c.tab)->icon()), c.image) << platform << " " << c.tab;
  }
}

TEST_F(MainWindowCommandsTest, TabScopesInTheVisualClient) {
  // The application key is shared by the process, so it is saved here and put back straight after
  // define(). The checks run under the old key and still see the visual client's scopes, which
  // shows that a scope is fixed when the action is defined.
  const Platform::AppKey previous = Platform::getAppKey();
  Platform::SetApplication(Platform::QXVAppKey);
  define();
  Platform::SetApplication(previous);
  EXPECT_EQ(action(CMD_SHOW_TAB, 3)->actionScope(), CmdAction::ScopeGeneral);
  EXPECT_EQ(action(CMD_SHOW_TAB, 7)->actionScope(), CmdAction::ScopeGeneral);
  EXPECT_EQ(action(CMD_SHOW_TAB, 0)->actionScope(), CmdAction::ScopeVisualClient);
  // The and-query variant of a tab does not take on the visual client's scope, although the plain
  // one does.
  EXPECT_EQ(action(CMD_SHOW_TAB_AND_QUERY, 0)->actionScope(), CmdAction::ScopeCurrentApplication);
  EXPECT_EQ(action(CMD_ADMIN)->actionScope(), CmdAction::ScopeVisualClient);
  EXPECT_EQ(action(CMD_UNDOCK_TAB)->actionScope(), CmdAction::ScopeGeneral);
}

}  // namespace
