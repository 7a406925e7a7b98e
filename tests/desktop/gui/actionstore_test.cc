/*
 * Checks how ActionStore creates, finds, lists and deletes command actions and groups. The tests
 * follow an action from its creation under an id, through lookup by id or by id and data, to its
 * deletion, after which lookups must no longer return it. Shortcuts come from the user's settings,
 * which the fixture writes. The last test walks a store with ActionStoreIterator, where groups are
 * replaced by their members.
 */
#include "desktop/gui/actionstore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <memory>

#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactiongroup.h"
#include "desktop/gui/cmdwidgetaction.h"
#include "tests/desktop/gui/commandtest.h"

namespace {

class ActionStoreTest : public ShortcutSettingsTest {};

TEST_F(ActionStoreTest, CreateActionAppliesTheUsersShortcut) {
  // Stored before the action is created, since createAction is what picks the shortcut up.
  storeShortcut("copy", "Ctrl+Shift+C");
  ActionStore store;
  CmdAction* copy = store.createAction("copy");
  EXPECT_EQ(copy->shortcut(), QKeySequence("Ctrl+Shift+C"));
  // A default set later must not displace the user's shortcut, yet it is still remembered as the
  // default.
  copy->setDefaultShortcut(QKeySequence("Ctrl+C"));
  EXPECT_EQ(copy->shortcut(), QKeySequence("Ctrl+Shift+C"));
  EXPECT_EQ(copy->defaultShortcut(), QKeySequence("Ctrl+C"));

  CmdAction* paste = store.createAction("paste");
  // Nothing is stored for "paste", so it starts empty and then takes on its default.
  EXPECT_TRUE(paste->shortcut().isEmpty());
  paste->setDefaultShortcut(QKeySequence("Ctrl+V"));
  EXPECT_EQ(paste->shortcut(), QKeySequence("Ctrl+V"));

  ResponderWidget r;
  CmdAction* described = store.createAction("cut", CmdTargetDesc(&r, CmdTargetDesc::HolderIsTheTarget), "Cu&t");
  EXPECT_EQ(described->text(), QString("Cu&t"));
  EXPECT_EQ(described->targetDescription().holder, &r);
  EXPECT_EQ(described->parent(), &store);
}

TEST_F(ActionStoreTest, LookupsForgetDeletedActions) {
  ActionStore store;
  EXPECT_EQ(store.find("never"), nullptr);
  EXPECT_EQ(store.findAction("never", QVariant()), nullptr);

  CmdAction* copy = store.createAction("copy");
  EXPECT_EQ(store.find("copy"), copy);
  EXPECT_EQ(store.findAction("copy", QVariant(42)), copy) << "a plain action ignores the data";
  // Deleting the action directly, not through the store, must clear it from the lookup by id and
  // from what the iterator walks.
  delete copy;
  EXPECT_EQ(store.find("copy"), nullptr);
  EXPECT_FALSE(ActionStoreIterator(store).hasNext()) << "the id table forgot it";

}

// One object put under two ids: both entries go with it, in both tables.
TEST_F(ActionStoreTest, ObjectUnderTwoIdsLeavesBoth) {
  ActionStore::ActionStoreController controller;
  // Has no parent, so the test owns the action and deletes it itself.
  auto* action = new CmdAction("history", CmdTargetDesc(), nullptr);
  controller.put("history", action);
  controller.put("folderHistory", action);
  EXPECT_EQ(controller.find("history"), action);
  EXPECT_EQ(controller.find("folderHistory"), action);
  delete action;
  EXPECT_EQ(controller.find("history"), nullptr);
  EXPECT_EQ(controller.find("folderHistory"), nullptr);
  EXPECT_TRUE(controller.ids().isEmpty());
  EXPECT_FALSE(controller.holds(action));
}

TEST_F(ActionStoreTest, FindActionInAGroupMatchesTheData) {
  ActionStore store;
  CmdActionGroup* group = store.createActionGroup("showTab");
  // The members carry 2 and 3 as data. Asking for 2 gives that member, while 7 matches none and
  // gives null rather than the group.
  CmdAction* two = group->addActionWithData(2);
  group->addActionWithData(3);
  EXPECT_EQ(store.find("showTab"), group);
  EXPECT_EQ(store.findAction("showTab", 2), two);
  EXPECT_EQ(store.findAction("showTab", 7), nullptr);

  // A widget action is found, but is no CmdAction.
  store.addTargetable(new CmdCheckBoxAction("wrap", CmdTargetDesc(), nullptr));
  EXPECT_NE(store.find("wrap"), nullptr);
  EXPECT_EQ(store.findAction("wrap"), nullptr);
}

TEST_F(ActionStoreTest, GlobalStoreIsRemadeOnceDeleted) {
  ActionStore* global = ActionStore::Global();
  EXPECT_EQ(ActionStore::Global(), global);
  EXPECT_EQ(global->parent(), QCoreApplication::instance());
  // A QPointer turns null when its object is destroyed, which shows here that the global store
  // took its action along.
  QPointer<CmdAction> action = global->createAction("copy");
  delete global;
  EXPECT_TRUE(action.isNull());
  ActionStore* fresh = ActionStore::Global();
  ASSERT_NE(fresh, nullptr);
  // A new store may be allocated at the old address, so comparing pointers would prove nothing.
  // That it does not know "copy" shows it is new.
  EXPECT_EQ(fresh->find("copy"), nullptr);
}

TEST_F(ActionStoreTest, DeletingAStoreDeletesItsActions) {
  auto store = std::make_unique<ActionStore>();
  QPointer<CmdAction> action = store->createAction("copy");
  QPointer<CmdActionGroup> group = store->createActionGroup("showTab");
  // The member was made through the group and not by the store, so this checks that deletion
  // reaches down a level.
  QPointer<CmdAction> member = group->addActionWithData(1);
  store.reset();
  EXPECT_TRUE(action.isNull());
  EXPECT_TRUE(group.isNull());
  EXPECT_TRUE(member.isNull());
}

TEST_F(ActionStoreTest, IteratorFlattensGroupsBothWays) {
  ActionStore store;
  CmdAction* a = store.createAction("a");
  CmdActionGroup* g = store.createActionGroup("g");
  CmdAction* g0 = g->addActionWithData(0);
  CmdAction* g1 = g->addActionWithData(1);
  // An empty group must add nothing to the walk and must not end it early, so four actions are
  // expected: a, g0, g1 and b.
  store.createActionGroup("e");
  CmdAction* b = store.createAction("b");

  ActionStoreIterator it(store);
  EXPECT_FALSE(it.hasPrevious());
  QList<CmdAction*> forward;
  while (it.hasNext()) {
    CmdAction* peeked = it.peekNext();
    EXPECT_EQ(it.peekNext(), peeked) << "peeking does not move";
    CmdAction* got = it.next();
    EXPECT_EQ(got, peeked);
    EXPECT_EQ(it.peekPrevious(), got);
    forward.append(got);
  }
  ASSERT_EQ(forward.size(), 4);
  // The order of the top-level ids is left open. Only the members of a group must stand side by
  // side in the order they were added.
  for (CmdAction* x : {a, g0, g1, b}) EXPECT_EQ(forward.count(x), 1);
  EXPECT_LT(forward.indexOf(g0), forward.indexOf(g1));
  EXPECT_EQ(forward.indexOf(g1), forward.indexOf(g0) + 1);
  // At the end next gives null and must not move the position, or the walk back would not yield
  // all four actions.
  EXPECT_EQ(it.next(), nullptr);

  // Prepending undoes the reversed order, so both lists can be compared directly.
  QList<CmdAction*> backward;
  while (it.hasPrevious()) backward.prepend(it.previous());
  EXPECT_EQ(backward, forward);

  // Turning round inside a group walks the same sequence back.
  ActionStoreIterator turn(store);
  while (turn.peekNext() != g1) turn.next();
  // The position is now between g0 and g1. Stepping back passes over g0, so the next step forward
  // returns g0 again and only then g1.
  EXPECT_EQ(turn.previous(), g0);
  EXPECT_EQ(turn.next(), g0);
  EXPECT_EQ(turn.next(), g1);
}

}  // namespace
