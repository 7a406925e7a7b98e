/*
 * Turns CmdDescriptor rows into actions through CreateDescriptorActions() and reads them back from
 * an ActionStore by command ID. Stored shortcuts, platform and application key shape the result,
 * so they must be set before the rows are created. Loops over platforms or modes use a scoped
 * guard and a new store each time, which keeps one case from leaking into the next.
 */
#include "desktop/gui/cmddescriptor.h"

#include <gtest/gtest.h>

#include <QFile>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/commandtest.h"

namespace {

class CmdDescriptorTest : public ShortcutSettingsTest {
 protected:
  // Creates the action with no target widget in the fixture's store and returns what the store
  // finds under the row's ID.
  CmdAction* define(const CmdDescriptor& row) {
    CreateDescriptorActions({row}, nullptr, &store);
    return store.findAction(row.commandID());
  }
  ActionStore store;
};

// Runs with the application key set, restoring the one before.
class ScopedAppKey {
 public:
  // The initialiser runs before the body, so the old key is saved before the new one replaces it.
  explicit ScopedAppKey(Platform::AppKey key) : previous(Platform::getAppKey()) { Platform::SetApplication(key); }
  ~ScopedAppKey() { Platform::SetApplication(previous); }

 private:
  Platform::AppKey previous;
};

TEST_F(CmdDescriptorTest, DefaultRowMakesNoAction) {
  CreateDescriptorActions({CmdDescriptor()}, nullptr, &store);
  // A row without a command ID is skipped; it must not leave an unnamed action in the store.
  EXPECT_FALSE(ActionStoreIterator(store).hasNext());
}

TEST_F(CmdDescriptorTest, TextsAreTheActionsMenuTexts) {
  CmdAction* a = define(CmdDescriptor(CMD_REFRESH_ITEM)
                            .text("&Refresh")
                            .anon("&Refresh Selected Item")
                            .sing("&Refresh %1")
                            .plur("&Refresh Selected Items")
                            .desc("Refresh"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(), QString("&Refresh"));
  // One item with an empty name gives the anonymous text; the %1 text needs a name.
  EXPECT_EQ(a->defaultMenuText(1, QString()), QString("&Refresh Selected Item"));
  EXPECT_EQ(a->defaultMenuText(2), QString("&Refresh Selected Items"));
  // desc() ends up in two places, the action text here and the tool tip below.
  EXPECT_EQ(a->property("actionText").toString(), QString("Refresh"));
  EXPECT_TRUE(a->specialMenuText().isEmpty());
  EXPECT_EQ(a->toolTip(), QString("Refresh"));
}

// Platform 1 takes the first key and platform 0 the second. A 0 means no key on that platform,
// with no fallback: on platform 1, a row with 0 and F5 gets no shortcut.
TEST_F(CmdDescriptorTest, KeysByPlatform) {
  struct Case {
    int platform;
    int mac;
    int other;
    QKeySequence expected;
  } cases[] = {
      {0, Qt::CTRL | Qt::Key_Period, 0, QKeySequence()},
      {1, 0, Qt::Key_F5, QKeySequence()},
      {1, Qt::CTRL | Qt::ALT | Qt::Key_R, Qt::Key_F5, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R)},
      {0, Qt::CTRL | Qt::ALT | Qt::Key_R, Qt::Key_F5, QKeySequence(Qt::Key_F5)},
  };
  for (const Case& c : cases) {
    QxTest::ScopedPlatformID platform(c.platform);
    ActionStore fresh;
    CreateDescriptorActions({CmdDescriptor(CMD_REFRESH_ALL).text("Refresh All").key(c.mac, c.other)}, nullptr, &fresh);
    CmdAction* a = fresh.findAction(CMD_REFRESH_ALL);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shortcut(), c.expected) << c.platform;
    EXPECT_EQ(a->defaultShortcut(), c.expected);
  }
}

TEST_F(CmdDescriptorTest, UserShortcutWinsOverTheTableKey) {
  storeShortcut("refreshAll", "Ctrl+Shift+R");
  CmdAction* stored = define(CmdDescriptor(CMD_REFRESH_ALL).text("Refresh All").key(Qt::Key_F5));
  EXPECT_EQ(stored->shortcut(), QKeySequence("Ctrl+Shift+R"));
  EXPECT_EQ(stored->defaultShortcut(), QKeySequence(Qt::Key_F5));
  // The tool tip shows the shortcut in use, here the user's, and not the F5 from the row.
  EXPECT_EQ(stored->toolTip(), QString("Refresh all (Ctrl+Shift+R)"));

  CmdAction* plain = define(CmdDescriptor(CMD_SYNC_HEAD).text("Get Latest").key(Qt::CTRL | Qt::Key_L));
  EXPECT_EQ(plain->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
  EXPECT_EQ(plain->shortcutContext(), Qt::ApplicationShortcut);
}

TEST_F(CmdDescriptorTest, IconsOffTheMacOnly) {
  for (int platform : {0, 1}) {
    QxTest::ScopedPlatformID id(platform);
    ActionStore fresh;
    CreateDescriptorActions({CmdDescriptor(CMD_REFRESH_ALL).text("Refresh All").icon(),
                             CmdDescriptor(CMD_PRINT).text("Print").icon()},
                            nullptr, &fresh);
    // Compares two conditions: the icon must be null on platform 1 and present on platform 0.
    EXPECT_EQ(fresh.findAction(CMD_REFRESH_ALL)->icon().isNull(), platform == 1) << platform;
    EXPECT_TRUE(fresh.findAction(CMD_PRINT)->icon().isNull()) << "no standard icon";
  }
  // Asks for a pixmap because a QIcon made from a missing file is not null itself; only the empty
  // pixmap reveals it.
  EXPECT_FALSE(ObjectCommandGlobals::IconForCommand(CMD_REFRESH_ALL).pixmap(16, 16).isNull());
  EXPECT_TRUE(QFile::exists(":/refresh_icon.png"));
}

TEST_F(CmdDescriptorTest, ScopesByMode) {
  struct Case {
    Platform::AppKey mode;
    int others;
  } cases[] = {{Platform::QXVAppKey, 1}, {Platform::QXAdminAppKey, 5}, {Platform::QXSandboxConfigAppKey, 0}};
  for (const Case& c : cases) {
    ScopedAppKey mode(c.mode);
    ActionStore fresh;
    QList<CmdDescriptor> rows;
    // Every object command gets a row with a dummy text, as only the scope is looked at.
    for (const StringID* id : ObjectCommandIDs()) rows.append(CmdDescriptor(*id).text("x"));
    CreateDescriptorActions(rows, nullptr, &fresh);
    int general = 0;
    for (const StringID* id : ObjectCommandIDs()) {
      const int scope = fresh.findAction(*id)->actionScope();
      // This command keeps scope 5 in all three modes. Of the rest, some are general and the
      // others take the scope that belongs to the mode.
      if (*id == CMD_SHOW_LOG_SERVER)
        EXPECT_EQ(scope, 5);
      else if (scope == CmdAction::ScopeGeneral)
        ++general;
      else
        EXPECT_EQ(scope, c.others) << id->bytes().constData() << " in mode " << c.mode;
    }
    // The same number in each mode: changing the application key must not move a command into or
    // out of the general scope.
    EXPECT_EQ(general, 38);
    EXPECT_EQ(fresh.findAction(CMD_LABELS)->actionScope(), CmdAction::ScopeGeneral);
  }
  EXPECT_EQ(CmdAction::ScopeString(CmdAction::ScopeGeneral), QString("General"));
}

TEST_F(CmdDescriptorTest, TargetsFollowTheStore) {
  CreateDescriptorActions({CmdDescriptor(CMD_PRINT).text("Print")}, nullptr, ActionStore::Global());
  CmdAction* global = ActionStore::Global()->findAction(CMD_PRINT);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->targetDescription().holder, nullptr);
  EXPECT_EQ(global->targetDescription().focusType, CmdTargetDesc::FocusWidget);
  // The global store outlives this test, so the action is removed to keep later lookups from
  // finding it.
  delete global;

  QWidget window;
  auto* pane = new ResponderWidget(&window);
  // Given a widget, the action follows the focus inside that widget's window and not in the whole
  // application.
  CreateDescriptorActions({CmdDescriptor(CMD_COPY).text("Copy")}, pane, &store);
  CmdAction* local = store.findAction(CMD_COPY);
  EXPECT_EQ(local->targetDescription().holder, pane);
  EXPECT_EQ(local->targetDescription().focusType, CmdTargetDesc::FocusWidget);
  // No focus widget in the window: the window itself, which does not
  // answer "copy"; once the pane has the focus, the pane.
  pane->setFocusPolicy(Qt::StrongFocus);
  pane->setFocus();
  // Setting an equal description does not search again, so it is cleared first to make the next
  // line look for the pane that now has the focus.
  local->setTargetDescription(CmdTargetDesc());
  local->setTargetDescription(CmdTargetDesc(pane, CmdTargetDesc::FocusWidget));
  EXPECT_EQ(local->foundTarget(), pane);
}

}  // namespace
