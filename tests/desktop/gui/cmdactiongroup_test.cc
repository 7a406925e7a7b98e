/*
 * Checks how a CmdActionGroup creates, finds, copies and validates actions that share one command
 * ID and differ in their data. addActionWithData() makes a member, parents it to the group and
 * reads its stored shortcut at that moment, so a test has to store the key first. The group's
 * target and validation settings are handed on to its members.
 */
#include "desktop/gui/cmdactiongroup.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <memory>

#include "desktop/gui/cmdaction.h"
#include "tests/desktop/gui/commandtest.h"

namespace {

class CmdActionGroupTest : public ShortcutSettingsTest {};

TEST_F(CmdActionGroupTest, MembersReadTheirOwnShortcuts) {
  // The settings key is the command name followed by the member's data: "showTab" and 5 give
  // "showTab5". Nothing is stored for 6, so that member gets no shortcut.
  storeShortcut("showTab5", "Ctrl+5");
  CmdActionGroup group("showTab", nullptr);
  CmdAction* five = group.addActionWithData(5);
  CmdAction* six = group.addActionWithData(6);
  EXPECT_EQ(five->shortcut(), QKeySequence("Ctrl+5"));
  EXPECT_TRUE(six->shortcut().isEmpty());
  EXPECT_EQ(five->parent(), &group);
  EXPECT_EQ(five->commandID(), StringID("showTab"));
  EXPECT_EQ(five->data(), QVariant(5));

  // Text that does not parse gives no shortcut.
  storeShortcut("showTab7", "Ctrl+Nonsense");
  EXPECT_TRUE(group.addActionWithData(7)->shortcut().isEmpty());
}

TEST_F(CmdActionGroupTest, ActionForDataGivesTheFirstCarrier) {
  CmdActionGroup group("showTab", nullptr);
  CmdAction* first = group.addActionWithData(1);
  group.addActionWithData(2);
  // A second member with data 1. Lookup goes by insertion order, so this one is found only after
  // the first has been removed.
  CmdAction* again = group.addActionWithData(1);
  EXPECT_EQ(group.actionForData(1), first);
  EXPECT_EQ(group.actionForData(99), nullptr);
  group.removeAction(first);
  EXPECT_EQ(group.actionForData(1), again);
  EXPECT_EQ(first->parent(), &group) << "removing neither deletes nor re-parents";
  // The removed action is still a child of the group. Deleting it here detaches it, so the group's
  // destructor does not delete it again.
  delete first;

  // A member deleted elsewhere leaves the group.
  delete again;
  EXPECT_EQ(group.actionForData(1), nullptr);
  EXPECT_EQ(group.cmdActions().size(), 1);
}

TEST_F(CmdActionGroupTest, AddToWidgetAddsEveryMember) {
  QMenu menu;
  CmdActionGroup empty("showTab", nullptr);
  // An empty group still reports success; it just adds nothing.
  EXPECT_TRUE(empty.addToWidget(&menu));
  EXPECT_TRUE(menu.actions().isEmpty());

  CmdActionGroup group("showTab", nullptr);
  group.addActionWithData(0);
  group.addActionWithData(1);
  EXPECT_TRUE(group.addToWidget(&menu));
  EXPECT_EQ(menu.actions(), group.actions());
}

TEST_F(CmdActionGroupTest, CopyClonesTheMembersInOrder) {
  ResponderWidget r;
  CmdActionGroup group("showTab", CmdTargetDesc(&r, CmdTargetDesc::HolderIsTheTarget), nullptr);
  group.setData("tabs");
  // The data are deliberately out of numeric order, so a copy that sorted its members would not
  // match.
  for (int i : {4, 2, 9}) group.addActionWithData(i)->setDefaultMenuText(QString("Tab %1").arg(i));
  group.setAutoValidated(false);

  QObject parent;
  // Owned by parent, which is declared last and so destroys the copy before the group and the
  // responder go.
  auto* copy = new CmdActionGroup(group, &parent);
  EXPECT_EQ(copy->data(), QVariant("tabs"));
  EXPECT_FALSE(copy->autoValidated());
  ASSERT_EQ(copy->cmdActions().size(), 3);
  for (int i = 0; i < 3; ++i) {
    CmdAction* c = copy->cmdActions()[i];
    CmdAction* s = group.cmdActions()[i];
    EXPECT_NE(c, s);
    EXPECT_EQ(c->parent(), copy);
    EXPECT_EQ(c->data(), s->data());
    EXPECT_EQ(c->defaultMenuText(), s->defaultMenuText());
    EXPECT_FALSE(c->autoValidated());
  }
}

TEST_F(CmdActionGroupTest, ValidationReachesEveryMember) {
  ResponderWidget r;
  r.enabled = false;
  CmdActionGroup group("copy", CmdTargetDesc(&r, CmdTargetDesc::HolderIsTheTarget), nullptr);
  group.addActionWithData(1);
  group.addActionWithData(2);
  // Adding members may already have customised them, so the check counts from here: two members,
  // two more calls.
  const int before = r.customizeCalls;
  group.validate();
  EXPECT_EQ(r.customizeCalls, before + 2);
  for (CmdAction* a : group.cmdActions()) EXPECT_FALSE(a->isEnabled());
}

}  // namespace
