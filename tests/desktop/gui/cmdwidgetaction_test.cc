/*
 * Drives command actions that place a check box or push button in a toolbar or menu, and watches
 * what reaches their target. Most of the tests aim an action at a ResponderWidget, which counts
 * the commands and customise requests it gets, and then click the widget, call validate() or emit
 * a menu's aboutToShow. The target's enabled flag flows back through customizeAction() into the
 * action, while the action's text, icon and enabled state flow on to its widgets.
 */
#include "desktop/gui/cmdwidgetaction.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>

#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactiongroup.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/commandtest.h"

namespace {

CmdTargetDesc HolderIs(QObject* holder) { return CmdTargetDesc(holder, CmdTargetDesc::HolderIsTheTarget); }

TEST(CmdWidgetActionTest, CheckBoxesFollowTheirAction) {
  ResponderWidget r;
  CmdCheckBoxAction action("copy", HolderIs(&r), nullptr);
  action.setText("Wrap");
  // A widget action makes one widget per toolbar, so a single action has two boxes to keep in
  // step. The toolbars are declared after the action and are therefore destroyed before it.
  QToolBar first, second;
  first.addAction(&action);
  second.addAction(&action);
  auto* a = qobject_cast<QCheckBox*>(first.widgetForAction(&action));
  auto* b = qobject_cast<QCheckBox*>(second.widgetForAction(&action));
  // The casts give null for a widget of another type, so the test stops here before using either
  // pointer.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->text(), QString("Wrap"));

  action.setText("Wrap Lines");
  QPixmap pixmap(8, 8);
  pixmap.fill(Qt::red);
  action.setIcon(QIcon(pixmap));
  action.setEnabled(false);
  for (QCheckBox* box : {a, b}) {
    EXPECT_EQ(box->text(), QString("Wrap Lines"));
    EXPECT_FALSE(box->icon().isNull());
    EXPECT_FALSE(box->isEnabled());
  }

  // Clicking the box runs the command.
  action.setEnabled(true);
  a->click();
  // The command need not have run by the time click() returns, so the test waits for it instead of
  // checking at once.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return r.copies.size() == 1; }, 1000));
}

TEST(CmdWidgetActionTest, PushButtonsRunTheCommand) {
  ResponderWidget r;
  CmdPushButtonAction action("copy", HolderIs(&r), nullptr);
  action.setText("Copy");
  QToolBar bar;
  bar.addAction(&action);
  auto* button = qobject_cast<QPushButton*>(bar.widgetForAction(&action));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QString("Copy"));
  button->click();
  EXPECT_TRUE(QxTest::WaitUntil([&] { return r.copies.size() == 1; }, 1000));
}

TEST(CmdWidgetActionTest, ValidationKeepsTheTextAndAsksTheTarget) {
  ResponderWidget r;
  CmdCheckBoxAction action("copy", HolderIs(&r), nullptr);
  action.setText("Mine");
  // ResponderWidget::customizeAction() copies this flag to the action and leaves its text alone.
  r.enabled = false;
  action.validate();
  EXPECT_FALSE(action.isEnabled());
  EXPECT_EQ(action.text(), QString("Mine"));

  CmdCheckBoxAction none("copy", CmdTargetDesc(), nullptr);
  none.validate();
  EXPECT_FALSE(none.isEnabled());

  QObject plain;
  plain.setObjectName("o");
  CmdCheckBoxAction toPlain("copy", CmdTargetDesc(), nullptr);
  {
    QxTest::CapturedWarnings quiet(QtDebugMsg);  // the search's own message
    toPlain.setTargetDescription(HolderIs(&plain));
  }
  // The search found nothing: a plain QObject is not asked.
  EXPECT_EQ(toPlain.foundTarget(), nullptr);
}

// The manager caches only responders and objects a plug-in answers for;
// the cache is set by hand to reach the case.
TEST(CmdWidgetActionTest, NonResponderTargetStaysEnabledAndIsNamed) {
  // Derives from the action to reach setFound(), which places the target without any search.
  struct Probe : CmdCheckBoxAction {
    Probe() : CmdCheckBoxAction("copy", CmdTargetDesc(), nullptr) {}
    void aimAt(QObject* o) { setFound(o, nullptr); }
  };
  QObject plain;
  plain.setObjectName("o");
  Probe action;
  action.aimAt(&plain);
  // The second round shows that the message comes again on a repeated validation. Each round has
  // its own capture, so one message from each is expected.
  for (int round = 1; round <= 2; ++round) {
    QxTest::CapturedWarnings debug(QtDebugMsg);
    action.validate();
    EXPECT_TRUE(action.isEnabled());
    EXPECT_EQ(debug.messages(), QStringList{"CmdWidgetAction has target, but target(o, QObject) is not a Responder!"});
  }
}

TEST(CmdWidgetActionTest, MenusValidateWidgetActionsWhenTheyOpen) {
  ResponderWidget r;
  CmdCheckBoxAction action("copy", HolderIs(&r), nullptr);
  // With automatic validation off, the menu's signal is what raises the count below.
  action.setAutoValidated(false);
  QMenu menu;
  menu.addAction(&action);
  EXPECT_EQ(r.customizeCalls, 0) << "joining a menu validates nothing yet";
  emit menu.aboutToShow();
  EXPECT_EQ(r.customizeCalls, 1);
  menu.removeAction(&action);
  emit menu.aboutToShow();
  EXPECT_EQ(r.customizeCalls, 1);
}

TEST(CmdWidgetActionTest, CopyTakesTheState) {
  ResponderWidget r;
  CmdCheckBoxAction source("copy", HolderIs(&r), nullptr);
  source.setText("Wrap");
  source.setToolTip("Wrap long lines");
  source.setData(3);
  source.setShortcut(QKeySequence("Ctrl+W"));
  // Nothing here calls setCheckable(), so isChecked() on the copy can hold only if the action is
  // checkable from construction.
  source.setChecked(true);
  source.setAutoValidated(false);
  QObject parent;
  // The copy belongs to the parent given here, which deletes it at the end of the test.
  auto* copy = new CmdCheckBoxAction(source, &parent);
  EXPECT_EQ(copy->parent(), &parent);
  EXPECT_EQ(copy->commandID(), StringID("copy"));
  EXPECT_EQ(copy->foundTarget(), &r);
  EXPECT_EQ(copy->text(), QString("Wrap"));
  EXPECT_EQ(copy->toolTip(), QString("Wrap long lines"));
  EXPECT_EQ(copy->data(), QVariant(3));
  EXPECT_EQ(copy->shortcut(), QKeySequence("Ctrl+W"));
  EXPECT_TRUE(copy->isCheckable());
  EXPECT_TRUE(copy->isChecked());
  EXPECT_FALSE(copy->autoValidated());
}

}  // namespace
