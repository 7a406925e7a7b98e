/*
 * Checks what the visual command definitions put into an ActionStore: counts, shortcuts, groups,
 * texts, scopes and icons. The fixture fills one store per test, and the tests look entries up in
 * it by command id, either as single actions or as groups. Two tests also fill a store of their
 * own, one with the object commands to compare shortcuts, the other under a different platform id
 * to compare icons.
 */
#include <gtest/gtest.h>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactiongroup.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/folderdiffcommands.h"
#include "desktop/gui/objectcommandglobals.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/commandtest.h"

namespace {

class VisualCommandsTest : public ShortcutSettingsTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, so the commands are defined in the state it prepares.
    ShortcutSettingsTest::SetUp();
    ObjectCommandGlobals::DefineObjectVisualCommands(nullptr, &store);
  }
  CmdAction* action(const StringID& id) { return store.findAction(id); }
  // An id that is absent and an id that names something other than a group both give null here.
  // DefinesRowsGroupsAndToolWindowActions checks for that; GroupMembers dereferences the result
  // directly.
  CmdActionGroup* group(const StringID& id) { return dynamic_cast<CmdActionGroup*>(store.find(id)); }
  ActionStore store;
};

TEST_F(VisualCommandsTest, DefinesRowsGroupsAndToolWindowActions) {
  int actions = 0, tree = 0, folderDiff = 0, timeLapse = 0;
  for (ActionStoreIterator it(store); it.hasNext();) {
    CmdAction* a = it.next();
    ASSERT_NE(a, nullptr);
    ++actions;
    const QByteArray name = a->commandID().bytes();
    // The prefix match is case-sensitive. An action with none of these prefixes counts only in the
    // total, which is how the ungrouped rows and the group members are covered.
    if (name.startsWith("tree")) ++tree;
    if (name.startsWith("FD_")) ++folderDiff;
    if (name.startsWith("tlv")) ++timeLapse;
  }
  EXPECT_EQ(tree, 23);
  EXPECT_EQ(folderDiff, 13);
  EXPECT_EQ(timeLapse, 21);
  // The sum is 79. The prefixed actions make up 23 + 13 + 21 = 57 of it, leaving 22 others: 13
  // plus the 4 + 2 + 3 members of groups. A new command has to be added to the matching term here.
  EXPECT_EQ(actions, 13 + (4 + 2 + 3) + 23 + 13 + 21);
  for (const StringID* id : {&CMD_SHOW_FILES_AS, &CMD_SET_DEPOT_VIEW_OPTION, &CMD_SHOW_STREAMS_AS})
    EXPECT_NE(group(*id), nullptr) << id->bytes().constData();
}

TEST_F(VisualCommandsTest, ToolWindowKeysKeepTheWindowContext) {
  ActionStore objects;
  ObjectCommandGlobals::DefineObjectCommands(nullptr, &objects);
  struct Case {
    CmdAction* action;
    QKeySequence key;
    // The same key may appear twice because a window shortcut answers only in its own active
    // window, while an application shortcut answers in any window of the program.
    Qt::ShortcutContext context;
  } cases[] = {
      {action(CMD_FD_NEXT_DIFF), QKeySequence("Ctrl+Shift+N"), Qt::WindowShortcut},
      {action(CMD_TLV_NEXT_DIFF), QKeySequence("Ctrl+Shift+N"), Qt::WindowShortcut},
      {action(CMD_FD_PREV_DIFF), QKeySequence("Ctrl+Shift+P"), Qt::WindowShortcut},
      {action(CMD_FD_FILTER_DIALOG), QKeySequence("Ctrl+Shift+F"), Qt::WindowShortcut},
      {objects.findAction(CMD_FIND_FILES), QKeySequence("Ctrl+Shift+F"), Qt::ApplicationShortcut},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.action->shortcut(), c.key) << c.action->commandID().bytes().constData();
    // Shortcut and default must agree, so no customised key may be in effect during this test.
    EXPECT_EQ(c.action->defaultShortcut(), c.key);
    EXPECT_EQ(c.action->shortcutContext(), c.context) << c.action->commandID().bytes().constData();
  }
  EXPECT_EQ(action(CMD_FD_NEXT_DIFF)->text(), action(CMD_TLV_NEXT_DIFF)->text());
}

TEST_F(VisualCommandsTest, GroupMembers) {
  const QList<CmdAction*> streams = group(CMD_SHOW_STREAMS_AS)->cmdActions();
  ASSERT_EQ(streams.size(), 3);
  for (CmdAction* a : streams) {
    EXPECT_FALSE(a->icon().isNull());
    // In Qt this flag keeps the icon out of menus only; a tool bar can still show it.
    EXPECT_FALSE(a->isIconVisibleInMenu());
  }
  const QList<CmdAction*> files = group(CMD_SHOW_FILES_AS)->cmdActions();
  ASSERT_EQ(files.size(), 4);
  for (CmdAction* a : files) EXPECT_TRUE(a->icon().isNull());
  // The member's data equals its position in the group, so reordering the members changes both.
  EXPECT_EQ(files[2]->data(), QVariant(2));
  EXPECT_EQ(files[2]->text(), QString("&Medium Thumbnail (120x120)"));
  // The action text drops the mnemonic mark and puts the group's wording in front of the member's
  // own text.
  EXPECT_EQ(files[2]->actionText(), QString("Show Files as Medium Thumbnail (120x120)"));
  EXPECT_EQ(store.findAction(CMD_SET_DEPOT_VIEW_OPTION, 1)->text(), QString("Tree Restricted to &Workspace View"));
}

TEST_F(VisualCommandsTest, TextsScopesAndIcons) {
  EXPECT_EQ(action(CMD_TREE_SORT_BRANCH)->actionText(), QString("Sort by Branch Hstory"));
  EXPECT_EQ(action(CMD_TREE_ZOOM_IN)->actionScope(), CmdAction::ScopeHistoryGraph);
  EXPECT_EQ(action(CMD_FD_SELECT_ROW)->actionScope(), CmdAction::ScopeFolderDiff);
  // Scope doesn't follow from the id's prefix: selecting a row belongs to the folder diff, but
  // opening its filter is general.
  EXPECT_EQ(action(CMD_FD_FILTER_DIALOG)->actionScope(), CmdAction::ScopeGeneral);
  EXPECT_EQ(action(CMD_FD_SELECT_ROW)->actionText(), QString("Select Row"));
  EXPECT_EQ(action(CMD_TLV_GOTO_DIALOG)->actionScope(), CmdAction::ScopeAnnotatedHistory);
  EXPECT_EQ(action(CMD_TLV_SCALE_BY_DATE)->actionScope(), CmdAction::ScopeGeneral);
  EXPECT_EQ(action(CMD_TLV_SET_DEEP)->statusTip(), QString("Show branch history"));
  EXPECT_EQ(action(CMD_TLV_SNAP_TO_REV)->toolTip(), QString("Enable/Disable tweening effects"));
  EXPECT_TRUE(action(CMD_TLV_SNAP_TO_REV)->statusTip().isEmpty());
  EXPECT_EQ(action(CMD_SORT_ASCEND)->actionScope(), CmdAction::ScopeGeneral);
  EXPECT_EQ(action(CMD_SORT_ASCEND)->actionText(), QString("Sort by Ascending Order"));

  // The tool windows' icons are set on the Mac too.
  QxTest::ScopedPlatformID mac(1);
  // The fixture's store was filled before the platform id changed, so a second one is needed to
  // see the definitions made under the new id.
  ActionStore onMac;
  ObjectCommandGlobals::DefineObjectVisualCommands(nullptr, &onMac);
  for (const StringID* id : {&CMD_TREE_ZOOM_IN, &CMD_TREE_SHOW_FILTER, &CMD_TLV_SNAP_TO_REV, &CMD_TLV_SET_DEEP})
    EXPECT_FALSE(onMac.findAction(*id)->icon().isNull()) << id->bytes().constData();
  EXPECT_FALSE(onMac.findAction(CMD_SHOW_STREAMS_AS, 0)->icon().isNull());
}

}  // namespace
