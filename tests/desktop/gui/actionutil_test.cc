/*
 * Checks the action helpers: linking two actions, building tool tips, making separators and
 * removing the Unicode control character submenu from context menus. The link tests act on one
 * action and look at the other, in both directions, with signal spies counting triggers to catch
 * echoes. The menu test sends the application's events through FilterUnicodeControlCharacterMenu
 * while the menus are being built.
 */
#include "desktop/gui/actionutil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTextEdit>
#include <memory>

#include "tests/desktop/gui/commandtest.h"

namespace {

TEST(ActionLinkerTest, PlainPairTriggersEachOtherOnce) {
  QAction first(nullptr), second(nullptr);
  ActionUtil::link(&first, &second);
  QSignalSpy firstSpy(&first, &QAction::triggered);
  QSignalSpy secondSpy(&second, &QAction::triggered);
  // One trigger must give one signal on either side. If the second action passed the trigger back
  // to the first, the counts would be higher.
  first.trigger();
  EXPECT_EQ(firstSpy.count(), 1);
  EXPECT_EQ(secondSpy.count(), 1);
  second.trigger();
  EXPECT_EQ(firstSpy.count(), 2);
  EXPECT_EQ(secondSpy.count(), 2);
}

TEST(ActionLinkerTest, CheckablePairFollowsTheCheckedState) {
  QAction first(nullptr), second(nullptr);
  first.setCheckable(true);
  second.setCheckable(true);
  ActionUtil::link(&first, &second);
  QSignalSpy firstSpy(&first, &QAction::triggered);
  QSignalSpy secondSpy(&second, &QAction::triggered);
  // For checkable actions the partner takes over the checked state without emitting triggered.
  // After one trigger on either side both counts are therefore 1, where the plain pair reaches 2.
  first.trigger();
  EXPECT_TRUE(first.isChecked());
  EXPECT_TRUE(second.isChecked());
  second.trigger();
  EXPECT_FALSE(first.isChecked());
  EXPECT_FALSE(second.isChecked());
  EXPECT_EQ(firstSpy.count(), 1);
  EXPECT_EQ(secondSpy.count(), 1);
}

TEST(ActionLinkerTest, StateButNotTextIsCopied) {
  QAction first("one", nullptr), second("two", nullptr);
  ActionUtil::link(&first, &second);
  // Enabled is changed on the first action and visible on the second, so the copying is seen in
  // both directions.
  first.setEnabled(false);
  EXPECT_FALSE(second.isEnabled());
  second.setVisible(false);
  EXPECT_FALSE(first.isVisible());
  first.setText("changed");
  EXPECT_EQ(second.text(), QString("two"));
}

TEST(ActionLinkerTest, LinkerGoesWithTheSecondAction) {
  QAction first(nullptr);
  auto second = std::make_unique<QAction>(nullptr);
  ActionUtil::link(&first, second.get());
  // The linker is a child of the first action, so the death of the second does not remove it by
  // ownership alone.
  ASSERT_EQ(first.findChildren<ActionLinker*>().size(), 1);
  second.reset();
  // No event loop runs in the test, so a deferred delete would stay pending without this call.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.findChildren<ActionLinker*>().isEmpty());
  first.trigger();  // nothing left to reach
}

// A null shortcut or tip means that it is not set. The expected tips drop the "&" and the trailing
// dots and add the shortcut in brackets. "Connection" becomes lower case while "As" keeps its
// capital, and a tip of the action's own is kept.
TEST(ActionUtilTest, ToolTipFromTextAndShortcut) {
  struct Case {
    const char* text;
    const char* shortcut;
    const char* ownTip;
    const char* expected;
  } cases[] = {
      {"&Open Connection", "Ctrl+O", nullptr, "Open connection (Ctrl+O)"},
      {"Save &As...", "Ctrl+Shift+S", nullptr, "Save As (Ctrl+Shift+S)"},
      {"&Refresh", nullptr, "Reload everything", "Reload everything"},
  };
  for (const Case& c : cases) {
    QAction action(c.text, nullptr);
    if (c.shortcut) action.setShortcut(QKeySequence(c.shortcut));
    if (c.ownTip) action.setToolTip(c.ownTip);
    ActionUtil::createToolTip(&action);
    EXPECT_EQ(action.toolTip(), QString(c.expected)) << c.text;
    // A second call must recognise its own result and not append the shortcut again.
    ActionUtil::createToolTip(&action);
    EXPECT_EQ(action.toolTip(), QString(c.expected)) << c.text << ", a second time";
  }
}

TEST(ActionUtilTest, SeparatorHasItsParent) {
  QObject parent;
  QAction* separator = ActionUtil::makeSeparator(&parent);
  EXPECT_TRUE(separator->isSeparator());
  EXPECT_EQ(separator->parent(), &parent);
}

// Passes every event to the filter function, as the application's does.
class UnicodeMenuFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    ActionUtil::FilterUnicodeControlCharacterMenu(watched, event);
    // False lets the event go on to its receiver, so the menus are still built normally.
    return false;
  }
};

// Looks at the direct entries only. Plain actions have no menu, hence the null test before the
// class is checked.
bool HasUnicodeMenu(const QMenu* menu) {
  for (const QAction* a : menu->actions())
    if (a->menu() && a->menu()->inherits("QUnicodeControlCharacterMenu")) return true;
  return false;
}

TEST(ActionUtilTest, ContextMenusLoseTheUnicodeControlMenu) {
  UnicodeMenuFilter filter;
  // Has to be installed before the menus are filled, because the filter acts on events sent while
  // that happens.
  qApp->installEventFilter(&filter);
  QTextEdit edit;
  std::unique_ptr<QMenu> standard(edit.createStandardContextMenu());
  QMenu menu;
  auto* unicode = new QUnicodeControlCharacterMenu("Insert Unicode control character", &menu);
  auto* other = new QMenu("Other", &menu);
  menu.addAction("Copy");
  menu.addMenu(unicode);
  menu.addMenu(other);
  qApp->removeEventFilter(&filter);

  EXPECT_FALSE(HasUnicodeMenu(standard.get()));
  EXPECT_FALSE(HasUnicodeMenu(&menu));
  // Of the three entries added, "Copy" and "Other" remain, so "Other" has moved up to index 1.
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions()[1]->menu(), other);
}

}  // namespace
