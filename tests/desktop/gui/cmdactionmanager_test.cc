/*
 * Exercises the single CmdActionManager of the process: when it asks for validation, which widget
 * it takes as first responder, and which target, plugin or action gets a command. Focus changes,
 * key presses and closing menus start a short delay, after which validateActions is emitted once;
 * validationPending() tells whether that delay is running. As the manager outlives each test,
 * SetUp() waits for the delay to end, and tests count signals only from a point they choose. Focus
 * tests need an active window, and commands to Responders need the event loop to run before their
 * counters change.
 */
#include "desktop/gui/cmdactionmanager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcutEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "desktop/gui/cmdaction.h"
#include "desktop/gui/responderplugin.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/commandtest.h"

namespace {

CmdTargetDesc HolderIs(QObject* holder) { return CmdTargetDesc(holder, CmdTargetDesc::HolderIsTheTarget); }

// Counts the validations from its construction on.
class ValidationCounter {
 public:
  ValidationCounter() : spy(CmdActionManager::mgr(), &CmdActionManager::validateActions) {}
  int count() const { return spy.count(); }
  // Waits for one more validation than seen so far; whether it came.
  bool waitForNext(int ms = 1000) { return spy.wait(ms); }

 private:
  QSignalSpy spy;
};

class ActionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(CmdActionManager::mgr(), nullptr);
    // A delay left running by an earlier test would otherwise fire inside this one and be counted.
    ASSERT_TRUE(WaitForNoPendingValidation());
  }
  CmdActionManager* mgr() const { return CmdActionManager::mgr(); }
};

// Two focus changes about 10 ms apart share one delay: the second joins the validation already
// pending and does not add another.
TEST_F(ActionManagerTest, FocusBurstValidatesOnce60msAfterItsStart) {
  ActiveWindow window;
  auto* a = new QLineEdit(&window);
  auto* b = new QLineEdit(&window);
  ASSERT_TRUE(window.activate());
  // Activating the window moves the focus and may itself start the delay, so that has to pass
  // before counting begins.
  ASSERT_TRUE(WaitForNoPendingValidation());
  ValidationCounter validations;
  QElapsedTimer clock;
  clock.start();
  a->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), a);
  QTest::qWait(10);
  b->setFocus();
  ASSERT_TRUE(validations.waitForNext());
  const qint64 elapsed = clock.elapsed();
  // Qt's coarse timers may fire up to 5 percent early, about 3 ms for a delay of 60 ms; the
  // allowance of 5 ms covers that.
  EXPECT_GE(elapsed, CmdActionManager::kValidationDelayMs - 5);
  EXPECT_LT(elapsed, 1000);
  // 150 ms is well over the delay, so a second validation would have shown up by then.
  EXPECT_FALSE(validations.waitForNext(150)) << "the burst gave a second validation";
  EXPECT_EQ(validations.count(), 1);
}

TEST_F(ActionManagerTest, OpenMenusHoldValidationBack) {
  ActiveWindow window;
  auto* a = new QLineEdit(&window);
  auto* b = new QLineEdit(&window);
  ASSERT_TRUE(window.activate());
  a->setFocus();
  ASSERT_TRUE(WaitForNoPendingValidation());

  QMenu first, second;
  first.addAction("x");
  second.addAction("y");
  // popup() returns at once, unlike exec(), so both menus can be open while the test goes on.
  first.popup(QPoint(0, 0));
  second.popup(QPoint(10, 10));
  ASSERT_TRUE(first.isVisible() && second.isVisible());
  // With no menu open, this focus change would start the delay. The key press after it must not
  // start it either.
  b->setFocus();
  QTest::keyClick(b, Qt::Key_X);
  EXPECT_FALSE(mgr()->validationPending());
  first.hide();
  EXPECT_FALSE(mgr()->validationPending()) << "one menu is still open";
  second.hide();
  // Only closing the last open menu starts the delay. Going from two open menus to one, checked
  // above, does nothing.
  EXPECT_TRUE(mgr()->validationPending());

  // Showing a menu stops the pending validation.
  ValidationCounter validations;
  first.popup(QPoint(0, 0));
  EXPECT_FALSE(mgr()->validationPending());
  EXPECT_FALSE(validations.waitForNext(150));
  first.hide();
  EXPECT_TRUE(validations.waitForNext());
}

TEST_F(ActionManagerTest, KeyPressesInALineEditNeedASelection) {
  ActiveWindow window;
  auto* edit = new QLineEdit(&window);
  auto* plain = new QWidget(&window);
  plain->setFocusPolicy(Qt::StrongFocus);
  ASSERT_TRUE(window.activate());
  edit->setFocus();
  ASSERT_TRUE(WaitForNoPendingValidation());
  QTest::keyClicks(edit, "abc");
  EXPECT_FALSE(mgr()->validationPending());
  edit->selectAll();
  // After selectAll() on "abc", Shift+Left shrinks the selection to "ab". Text is still selected,
  // so the key press counts, while the plain typing before it did not.
  QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_TRUE(mgr()->validationPending());
  ASSERT_TRUE(WaitForNoPendingValidation());

  // Elsewhere every key press counts.
  QTest::keyClick(plain, Qt::Key_A);
  EXPECT_TRUE(mgr()->validationPending());
}

TEST_F(ActionManagerTest, MenusNeverBecomeTheFirstResponder) {
  ActiveWindow window;
  auto* edit = new QLineEdit(&window);
  ASSERT_TRUE(window.activate());
  edit->setFocus();
  ASSERT_EQ(mgr()->firstResponder(), edit);
  QMenuBar bar;
  QMenu menu;
  // Emitted by hand, so the manager hears of a menu taking the focus although the line edit really
  // keeps it.
  emit qApp->focusChanged(edit, &bar);
  emit qApp->focusChanged(edit, &menu);
  EXPECT_EQ(mgr()->firstResponder(), edit);
}

// Records the first responder when its context menu is asked for.
class ContextWidget : public QWidget {
 public:
  using QWidget::QWidget;
  QObject* seen = nullptr;

 protected:
  // Reads the first responder while the event is being handled, so the manager must have switched
  // before the widget gets the event.
  void contextMenuEvent(QContextMenuEvent*) override { seen = CmdActionManager::mgr()->firstResponder(); }
};

TEST_F(ActionManagerTest, ContextMenuRetargetsToItsWindow) {
  ActiveWindow first;
  auto* a = new QLineEdit(&first);
  ASSERT_TRUE(first.activate());
  a->setFocus();
  ASSERT_EQ(mgr()->firstResponder(), a);

  // Never shown or activated, so the first window keeps the application's focus and only the
  // context menu event can change the first responder.
  QWidget second;
  auto* b = new QLineEdit(&second);
  auto* clicked = new ContextWidget(&second);
  b->setFocus();  // the second window's focus widget, though not active
  ASSERT_EQ(second.focusWidget(), b);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1));
  // sendEvent() delivers before it returns, so seen is already set on the next line. Without the
  // switch it would be a, from the first window.
  QApplication::sendEvent(clicked, &event);
  EXPECT_EQ(clicked->seen, b);
}

TEST_F(ActionManagerTest, FocusFollowersAreRetargeted) {
  ActiveWindow window;
  auto* r1 = new ResponderWidget(&window);
  auto* r2 = new ResponderWidget(&window);
  r1->setFocusPolicy(Qt::StrongFocus);
  r2->setFocusPolicy(Qt::StrongFocus);
  QWidget other;
  auto* inOther = new ResponderWidget(&other);
  inOther->setFocusPolicy(Qt::StrongFocus);
  inOther->setFocus();
  ResponderWidget fixed;
  ASSERT_TRUE(window.activate());

  r1->setFocus();
  // No holder means the focus widget of the whole application. The next action follows the focus
  // inside the window of other, and the last is tied to one object.
  CmdAction follower("copy", CmdTargetDesc(nullptr, CmdTargetDesc::FocusWidget), nullptr);
  CmdAction ofWindow("copy", CmdTargetDesc(&other, CmdTargetDesc::FocusWidget), nullptr);
  CmdAction holder("copy", HolderIs(&fixed), nullptr);
  EXPECT_EQ(follower.foundTarget(), r1);
  EXPECT_EQ(ofWindow.foundTarget(), inOther);
  EXPECT_EQ(holder.foundTarget(), &fixed);

  r2->setFocus();
  // Moving the focus from r1 to r2 changes only the action without a holder; the focus inside
  // other did not move.
  EXPECT_EQ(follower.foundTarget(), r2);
  EXPECT_EQ(ofWindow.foundTarget(), inOther);
  EXPECT_EQ(holder.foundTarget(), &fixed);

  // A follower walks the chain: a plain child of a responder finds it.
  auto* plainChild = new QWidget(r1);
  plainChild->setFocusPolicy(Qt::StrongFocus);
  // A child added to a visible parent starts hidden, and a hidden widget cannot take the focus.
  plainChild->show();
  plainChild->setFocus();
  EXPECT_EQ(follower.foundTarget(), r1);
}

TEST_F(ActionManagerTest, FocusWidgetHolderMustBeAWidget) {
  QObject holder;
  holder.setObjectName("h");
  QxTest::CapturedWarnings warnings;
  // With FocusWidget the holder stands for the window to look in, so a plain QObject leads to one
  // warning and no target.
  CmdAction action("copy", CmdTargetDesc(&holder, CmdTargetDesc::FocusWidget), nullptr);
  EXPECT_EQ(action.foundTarget(), nullptr);
  EXPECT_EQ(warnings.messages(),
            QStringList{"HolderIsTheTarget 'h' is not a QWidget (it is a QObject), yet focusType == FocusWidget"});
}

// Takes "copy" for line edits named "viaPlugin" and counts what it runs.
class TestPlugin : public ResponderPlugin {
 public:
  bool handleCommand(QObject*, const StringID&, const QVariant&) override {
    ++handled;
    return true;
  }
  bool recognizesCommand(QObject*, const StringID& command) override { return command == StringID("copy"); }
  bool subclassCanHandleObject(QObject* object) override {
    return qobject_cast<QLineEdit*>(object) && object->objectName() == "viaPlugin";
  }
  // Static because the test hands the plugin to the manager and keeps no pointer to it.
  static int handled;
};
int TestPlugin::handled = 0;

TEST_F(ActionManagerTest, PluginsAnswerOnlyForObjectsThatDoNot) {
  // The manager and its plugins outlive the test, so running it again in the same process must not
  // add a second plugin.
  static bool added = false;
  if (!added) mgr()->addResponderPlugin(new TestPlugin);
  added = true;
  QLineEdit plain;
  plain.setObjectName("viaPlugin");
  // Has the name the plugin looks for, but answers "copy" itself, so it becomes the target with no
  // plugin attached.
  ResponderLineEdit responder;
  responder.setObjectName("viaPlugin");

  CmdAction toPlain("copy", HolderIs(&plain), nullptr);
  EXPECT_EQ(toPlain.foundTarget(), &plain);
  ASSERT_NE(toPlain.foundPlugin(), nullptr);
  CmdAction toResponder("copy", HolderIs(&responder), nullptr);
  EXPECT_EQ(toResponder.foundTarget(), &responder);
  EXPECT_EQ(toResponder.foundPlugin(), nullptr);

  const int before = TestPlugin::handled;
  toPlain.trigger();
  // Checked without running the event loop: a plugin handles the command within trigger(), while a
  // Responder's slot is queued.
  EXPECT_EQ(TestPlugin::handled, before + 1);
}

TEST_F(ActionManagerTest, DisabledActionRunsNothing) {
  ResponderWidget r;
  r.enabled = false;
  CmdAction action("copy", HolderIs(&r), nullptr);
  ValidationCounter validations;
  QxTest::CapturedWarnings debug(QtDebugMsg);
  action.trigger();
  // Gives a wrongly queued command the chance to run, so that the empty list below means
  // something.
  QCoreApplication::processEvents();
  EXPECT_TRUE(r.copies.isEmpty());
  EXPECT_EQ(validations.count(), 0);
  EXPECT_EQ(debug.messages(),
            QStringList{"CmdActionManager::actionActivated(): Action 'copy' is not enabled!\n"});
}

TEST_F(ActionManagerTest, ApplicationActiveFollowsActivationEvents) {
  // The two events are sent by hand and no window changes state. The final activation also leaves
  // the flag set for later tests.
  EXPECT_TRUE(CmdActionManager::ApplicationActive());
  QEvent deactivate(QEvent::ApplicationDeactivate);
  QApplication::sendEvent(qApp, &deactivate);
  EXPECT_FALSE(CmdActionManager::ApplicationActive());
  QEvent activate(QEvent::ApplicationActivate);
  QApplication::sendEvent(qApp, &activate);
  EXPECT_TRUE(CmdActionManager::ApplicationActive());
}

TEST_F(ActionManagerTest, ValidateAllOnSignalSchedulesAValidation) {
  CopyResponder sender;
  CmdAction::ValidateAllOnSignal(&sender, SIGNAL(cut(QVariant)));
  emit sender.cut(QVariant());
  // The signal only starts the delay; the validation itself comes later.
  EXPECT_TRUE(mgr()->validationPending());
}

void SendAmbiguous(QAction* to, const QKeySequence& key) {
  // The last argument marks the shortcut as ambiguous, which is what Qt reports when several
  // actions match. Sending the event directly does not depend on real key handling.
  QShortcutEvent event(key, 0, true);
  QApplication::sendEvent(to, &event);
}

// With equal contexts the first enabled action runs, whichever of the two receives the event. If
// the first is disabled, the second runs, and in no row do both.
TEST_F(ActionManagerTest, AmbiguousShortcutRunsOneCommand) {
  struct Case {
    bool firstEnabled;
    bool sendToFirst;
    int firstRuns;
    int secondRuns;
  } cases[] = {{true, false, 1, 0}, {true, true, 1, 0}, {false, true, 0, 1}, {false, false, 0, 1}};
  for (const Case& c : cases) {
    QObject store;
    ResponderWidget r1, r2;
    r1.enabled = c.firstEnabled;
    CmdAction first("history", HolderIs(&r1), &store);
    CmdAction second("history", HolderIs(&r2), &store);
    for (CmdAction* a : {&first, &second}) {
      // Both get the same context, so that it cannot decide between them.
      a->setShortcutContext(Qt::ApplicationShortcut);
      a->applyShortcut(QKeySequence("Ctrl+T"));
    }
    SendAmbiguous(c.sendToFirst ? &first : &second, QKeySequence("Ctrl+T"));
    QCoreApplication::processEvents();
    EXPECT_EQ(r1.histories, c.firstRuns) << c.firstEnabled << c.sendToFirst;
    EXPECT_EQ(r2.histories, c.secondRuns) << c.firstEnabled << c.sendToFirst;
  }
}

TEST_F(ActionManagerTest, AmbiguousShortcutPrefersTheActiveWindow) {
  QObject store;
  ActiveWindow window;
  ResponderWidget rApp, rWindow;
  CmdAction application("history", HolderIs(&rApp), &store);
  CmdAction windowed("history", HolderIs(&rWindow), &store);
  application.setShortcutContext(Qt::ApplicationShortcut);
  windowed.setShortcutContext(Qt::WindowShortcut);
  // A window shortcut belongs to the windows its action was added to; this is what ties the action
  // to the active one.
  window.addAction(&windowed);
  ASSERT_TRUE(window.activate());
  for (CmdAction* a : {&application, &windowed}) a->applyShortcut(QKeySequence("Ctrl+Shift+F"));
  ASSERT_TRUE(window.isActiveWindow());

  // Sent to the application-wide action, yet the command of the action in the active window is the
  // one that runs.
  SendAmbiguous(&application, QKeySequence("Ctrl+Shift+F"));
  QCoreApplication::processEvents();
  EXPECT_EQ(rWindow.histories, 1);
  EXPECT_EQ(rApp.histories, 0);

  // None enabled: the warning, and nothing runs.
  rApp.enabled = rWindow.enabled = false;
  QxTest::CapturedWarnings warnings;
  SendAmbiguous(&windowed, QKeySequence("Ctrl+Shift+F"));
  QCoreApplication::processEvents();
  // The total is still the one run from the first half, so neither command ran again.
  EXPECT_EQ(rWindow.histories + rApp.histories, 1);
  ASSERT_EQ(warnings.messages().size(), 1);
  EXPECT_TRUE(warnings.messages()[0].startsWith("CmdAction::event: Ambiguous shortcut overload: "));
}

}  // namespace
