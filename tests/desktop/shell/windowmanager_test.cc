/*
 * Exercises the window manager, which keeps windows under pointer keys and stores their geometry
 * under a name taken from the window. Most tests register real widgets, act on them through the
 * manager or by showing and closing them, and then read the widget's state or the stored
 * preference back. The fixture gives each test a fresh manager on one settings scope, so a
 * geometry written to the preferences before a window is registered is what registration finds.
 * Tests that need a different parent or a separate registry build a second manager of their own.
 * Deletions that happen later are awaited through guarded pointers.
 */
#include "desktop/shell/windowmanager.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "desktop/settings/prefs.h"
#include "desktop/settings/prefsvalue.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

using Gui::WindowManager;

const QString kScope = QStringLiteral("0123Clients");
// The address is the key and not the text: getKey() is expected to return this very pointer.
const char kA[] = "a";
const char kB[] = "b";

class WindowManagerTest : public GuiTest::PrefsTest {
 protected:
  // The base prepares the preferences first, since the manager reads and writes them under kScope.
  void SetUp() override {
    PrefsTest::SetUp();
    manager.reset(new WindowManager(nullptr, kScope, nullptr));
  }
  // The manager goes while the preferences are still set up, in the reverse order of SetUp().
  void TearDown() override {
    manager.reset();
    PrefsTest::TearDown();
  }

  // The window's settings name fills the %1, so two windows with the same name share one stored
  // geometry.
  static Prefs::Path GeometryPath(const QString& name) { return Prefs::WS(kScope, "%:Windows/%1/Geometry", name); }
  static QByteArray StoredGeometry(const QString& name) {
    return Prefs::Value<QByteArray>(GeometryPath(name), QByteArray());
  }
  // What a window of that geometry saves.
  static QByteArray GeometryOf(const QRect& rect) {
    // A throwaway widget makes the bytes, because saveGeometry() has its own binary format that a
    // test shouldn't put together by hand.
    QWidget w;
    w.setGeometry(rect);
    return w.saveGeometry();
  }

  std::unique_ptr<WindowManager> manager;
};

TEST_F(WindowManagerTest, ASecondWindowUnderAUsedKeyIsIgnored) {
  const QRect stored(40, 50, 300, 200);
  // Gives the rejected window a stored 300 by 200 geometry. If registering it had any effect, its
  // size would change from 120 by 80, and closing it would overwrite the stored value.
  Prefs::SetValue<QByteArray>(GeometryPath(QStringLiteral("second")), GeometryOf(stored));
  QWidget first;
  first.setObjectName(QStringLiteral("first"));
  QWidget second;
  second.setObjectName(QStringLiteral("second"));
  second.setGeometry(0, 0, 120, 80);
  manager->registerWindow(kA, &first);
  manager->registerWindow(kA, &second);
  EXPECT_EQ(manager->getWindow(kA), &first);
  EXPECT_FALSE(manager->hasWindow(&second));
  EXPECT_EQ(second.size(), QSize(120, 80));
  second.show();
  second.close();
  EXPECT_EQ(StoredGeometry(QStringLiteral("second")), GeometryOf(stored));
  // The window that does hold the key saves when closed, which shows that the untouched value
  // above comes from the rejection.
  first.show();
  first.close();
  EXPECT_FALSE(StoredGeometry(QStringLiteral("first")).isEmpty());
}

TEST_F(WindowManagerTest, SettingsNamesAreSimplifiedOrTheClassName) {
  QWidget spaced;
  // The double space is reduced to one in the settings name, so the geometry is stored under "a
  // b".
  spaced.setObjectName(QStringLiteral("a  b"));
  spaced.setGeometry(10, 20, 230, 140);
  manager->registerWindow(kA, &spaced);
  spaced.show();
  spaced.close();
  EXPECT_FALSE(StoredGeometry(QStringLiteral("a b")).isEmpty());
  QWidget single;
  // Trimmed, this is "a b" too, so registering the second window gives it the 230 by 140 that the
  // first one saved.
  single.setObjectName(QStringLiteral(" a b "));
  manager->registerWindow(kB, &single);
  EXPECT_EQ(single.size(), QSize(230, 140));

  // Without an object name the class name is used, so all unnamed dialogs of one class share a
  // stored geometry.
  QDialog unnamed;
  manager->registerWindow(&unnamed, &unnamed);
  unnamed.resize(210, 110);
  unnamed.show();
  unnamed.accept();
  EXPECT_EQ(WindowManager::WindowName(&unnamed), QStringLiteral("QDialog"));
  EXPECT_FALSE(StoredGeometry(QStringLiteral("QDialog")).isEmpty());
}

TEST_F(WindowManagerTest, SizesAreKeptApartFromGeometry) {
  Prefs::SetValue<QSize>(Prefs::WS(kScope, "%:Windows/%1/Size", QStringLiteral("picker")), QSize(333, 222));
  QDialog picker;
  picker.setObjectName(QStringLiteral("picker"));
  // Registering by size restores the stored 333 by 222 at once and writes the new size back to the
  // same entry when the dialog is accepted.
  manager->registerWindowSize(kA, &picker);
  EXPECT_EQ(picker.size(), QSize(333, 222));
  picker.resize(350, 240);
  picker.show();
  picker.accept();
  EXPECT_EQ(Prefs::Value<QSize>(Prefs::WS(kScope, "%:Windows/%1/Size", QStringLiteral("picker")), QSize()),
            QSize(350, 240));
}

TEST_F(WindowManagerTest, LookupsUnregisteringAndDestroyedWindows) {
  // With nothing registered, closing counts as done, while showing and raising report that there
  // was no window.
  EXPECT_TRUE(manager->closeWindow(kA));
  EXPECT_FALSE(manager->showWindow(static_cast<const void*>(kA)));
  EXPECT_EQ(manager->raiseWindow(kA), nullptr);
  EXPECT_FALSE(manager->hasWindows());
  QPointer<QWidget> gone = new QWidget;
  QWidget kept;
  manager->registerWindow(kA, gone);
  manager->registerWindow(kB, &kept);
  EXPECT_EQ(manager->getKey(&kept), static_cast<const void*>(kB));
  // The key is in use, but its window isn't a QDialog, so the typed lookup gives null instead of a
  // wrongly cast pointer.
  EXPECT_EQ(manager->getWindow<QDialog>(kB), nullptr);
  // The window is destroyed without being unregistered; the manager has to forget it by itself
  // rather than hand out a dangling pointer.
  delete gone;
  EXPECT_EQ(manager->getWindow(kA), nullptr);
  manager->unregisterWindow(kB, &kept);
  EXPECT_FALSE(manager->hasWindows());
  // Once unregistered, a window no longer saves on closing. It has no object name, so its geometry
  // would have appeared under "QWidget".
  kept.show();
  kept.close();
  EXPECT_TRUE(StoredGeometry(QStringLiteral("QWidget")).isEmpty());
}

TEST_F(WindowManagerTest, KeysForStrings) {
  const void* base = kA;
  // An empty string leaves the base key as it is; other strings give a key of their own that
  // depends on the order of the letters and is the same on each call.
  EXPECT_EQ(WindowManager::KeyForString(QString(), base), base);
  EXPECT_NE(WindowManager::KeyForString(QStringLiteral("x"), base), base);
  EXPECT_NE(WindowManager::KeyForString(QStringLiteral("ab"), base), WindowManager::KeyForString(QStringLiteral("ba"), base));
  EXPECT_EQ(WindowManager::KeyForString(QStringLiteral("main"), base), WindowManager::KeyForString(QStringLiteral("main"), base));
  // The two bases differ only above their low 32 bits, which are zero in both. A key worked out
  // from the low half alone would be the same for both. Such addresses fit only in 64-bit
  // pointers, hence the check.
  if (sizeof(void*) == 8) {
    const void* low = reinterpret_cast<const void*>(std::uintptr_t(0x100000000ull));
    const void* high = reinterpret_cast<const void*>(std::uintptr_t(0x200000000ull));
    EXPECT_NE(WindowManager::KeyForString(QStringLiteral("depot"), low),
              WindowManager::KeyForString(QStringLiteral("depot"), high));
  }
}

TEST_F(WindowManagerTest, EnablingRestoresWhatDisablingFound) {
  // In the nested case the calls count: after false, false, true one disabling is still open, and
  // only the second true enables the windows again.
  const struct {
    const char* name;
    QList<bool> calls;
  } cases[] = {
      {"once", {false, true}},
      {"nested", {false, false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowManager windows(nullptr, kScope, nullptr);
    QWidget on, off, kept;
    // Disabled before the manager touches it, this window has to stay disabled at the end:
    // enabling restores the earlier state and doesn't switch everything on.
    off.setEnabled(false);
    windows.registerWindow(kA, &on);
    windows.registerWindow(kB, &off);
    // The true argument marks a window to be kept, which enableWindows() leaves alone throughout.
    windows.registerWindow(&kept, &kept, true);
    for (int i = 0; i < c.calls.size(); ++i) {
      windows.enableWindows(c.calls.at(i));
      // Skips the last call, after which the window is expected to be enabled again.
      if (i + 1 < c.calls.size()) {
        EXPECT_FALSE(on.isEnabled()) << "after call " << i;
      }
      EXPECT_TRUE(kept.isEnabled());
    }
    EXPECT_TRUE(on.isEnabled());
    EXPECT_FALSE(off.isEnabled());
  }
}

TEST_F(WindowManagerTest, HideAllAndRestoreAll) {
  QWidget hidden, minimised, maximised, normal, kept;
  // One of these is never shown, so restoring must not bring it up; the others return minimised,
  // maximised or at their old place.
  for (QWidget* w : {&hidden, &minimised, &maximised, &normal}) manager->registerWindow(w, w);
  manager->registerWindow(&kept, &kept, true);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect place = QRect(area.topLeft() + QPoint(30, 40), QSize(200, 150));
  normal.setGeometry(place);
  normal.show();
  minimised.showMinimized();
  maximised.showMaximized();
  kept.show();
  manager->hideAll();
  for (QWidget* w : {&hidden, &minimised, &maximised, &normal}) EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(kept.isVisible());
  // Moved while hidden, so only a geometry remembered by hideAll() can bring the window back to
  // its place.
  normal.setGeometry(QRect(area.topLeft(), QSize(50, 50)));
  manager->restoreAll();
  EXPECT_FALSE(hidden.isVisible());
  EXPECT_TRUE(minimised.isMinimized());
  EXPECT_TRUE(maximised.isMaximized());
  EXPECT_TRUE(normal.isVisible());
  EXPECT_EQ(normal.geometry(), place);
  // The states were used up.
  normal.hide();
  // A second restoreAll() finds nothing remembered, so a window hidden by hand in between stays
  // hidden.
  manager->restoreAll();
  EXPECT_FALSE(normal.isVisible());
}

TEST_F(WindowManagerTest, AWindowOnNoScreenComesBackOnThePrimaryOne) {
  QWidget window;
  manager->registerWindow(kA, &window);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The distance from the frame's corner to the content's corner, since geometry() leaves out the
  // frame that has to fit on the screen.
  const QPoint offset = window.geometry().topLeft() - window.frameGeometry().topLeft();
  // Starts 5000 pixels beyond the area's right and bottom edges and is 100 pixels wider than the
  // area, so it needs both moving and trimming.
  const QRect away(area.right() + 5000, area.bottom() + 5000, area.width() + 100, 100);
  window.show();
  window.setGeometry(away);
  manager->hideAll();
  manager->restoreAll();
  // The window moves to the area's top left corner and is cut to the area. With an area 1000 wide
  // and no frame offset, a width of 1100 becomes 1000.
  const QRect expected = QRect(area.topLeft() + offset, away.size()).intersected(area);
  EXPECT_EQ(window.geometry(), expected);
  EXPECT_LE(window.width(), area.width());
}

TEST_F(WindowManagerTest, TheGeometryCheckerReappliesOnceAndGoes) {
  QWidget window;
  manager->registerWindow(kA, &window);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  window.setGeometry(QRect(area.topLeft(), QSize(100, 100)));
  const QRect wanted(area.topLeft() + QPoint(20, 30), QSize(240, 160));
  // The checker deletes itself when done, which the guarded pointer shows by turning null. It
  // applies the geometry from the event loop and not on construction, so the window is still
  // unchanged on the next line.
  QPointer<Gui::GeometryChecker> checker = new Gui::GeometryChecker(manager.get(), kA, wanted);
  EXPECT_NE(window.geometry(), wanted);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return checker.isNull(); }, 2000));
  EXPECT_EQ(window.geometry(), wanted);
  // Without its manager it only goes.
  checker = new Gui::GeometryChecker(manager.get(), kA, QRect(area.topLeft(), QSize(90, 90)));
  // The manager goes before the checker has had its turn. The checker must then end without
  // touching the window, which keeps 240 by 160 instead of shrinking to 90 by 90.
  manager.reset();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return checker.isNull(); }, 2000));
  EXPECT_EQ(window.geometry(), wanted);
}

TEST_F(WindowManagerTest, ShowingKeepsAWindowOnItsScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Each direction is corrected by itself: a window off to the left or right moves to the left
  // edge and keeps its y, one above or below moves to the top and keeps its x. A window already
  // inside isn't moved.
  const struct {
    const char* name;
    QPoint at;
    QPoint expected;
  } cases[] = {
      {"inside", area.topLeft() + QPoint(20, 30), area.topLeft() + QPoint(20, 30)},
      {"beyond the right edge", QPoint(area.right() + 50, area.top() + 10), QPoint(area.left(), area.top() + 10)},
      {"left of the left edge", QPoint(area.left() - 500, area.top() + 10), QPoint(area.left(), area.top() + 10)},
      {"below the area", QPoint(area.left() + 5, area.top() + area.height() + 10), QPoint(area.left() + 5, area.top())},
      {"above the area", QPoint(area.left() + 5, area.top() - 300), QPoint(area.left() + 5, area.top())},
  };
  for (const auto& c : cases) {
    QWidget window;
    window.resize(100, 80);
    window.move(c.at);
    EXPECT_TRUE(WindowManager::RaiseAndActivateWindow(&window));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.pos(), c.expected) << c.name;
  }
  // A null window is allowed and reported as not raised.
  EXPECT_FALSE(WindowManager::RaiseAndActivateWindow(nullptr));
}

TEST_F(WindowManagerTest, ClosingTheWorkspaceClosesAllButTheKeptWindows) {
  // These two are on the heap because closing the workspace deletes them; the kept window is on
  // the stack and has to survive.
  QPointer<QWidget> closed = new QWidget;
  QPointer<QDialog> dialog = new QDialog;
  QWidget kept;
  manager->registerWindow(kA, closed);
  manager->registerWindow(kB, dialog);
  manager->registerWindow(&kept, &kept, true);
  closed->show();
  dialog->show();
  kept.show();
  manager->workspaceClosed();
  // The deletion doesn't have to be finished when workspaceClosed() returns, so the event loop
  // runs until both pointers are null.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return closed.isNull() && dialog.isNull(); }, 2000));
  EXPECT_TRUE(kept.isVisible());
  EXPECT_EQ(manager->getWindow(&kept), &kept);
  EXPECT_EQ(manager->getWindow(kA), nullptr);
  // The dialog's geometry was stored on the way, under its class name, although nobody closed it
  // by hand.
  EXPECT_FALSE(StoredGeometry(QStringLiteral("QDialog")).isEmpty());
}

TEST_F(WindowManagerTest, OnlyTheMacShowsWindowsWithoutTheirParent) {
  for (int id : {0, 1}) {
    // Sets the platform the code sees for this turn of the loop: with 0 the dialog keeps its
    // parent and its modality, with 1 it loses both but remains a window.
    QxTest::ScopedPlatformID platform(id);
    QWidget parent;
    QDialog* dialog = new QDialog(&parent);
    dialog->setWindowModality(Qt::WindowModal);
    WindowManager windows(nullptr, kScope, &parent);
    windows.registerWindow(kA, dialog);
    EXPECT_TRUE(windows.showWindow(static_cast<const void*>(kA)));
    EXPECT_EQ(dialog->parentWidget() == &parent, id == 0) << id;
    EXPECT_EQ(dialog->windowModality(), id == 0 ? Qt::WindowModal : Qt::NonModal) << id;
    EXPECT_TRUE(dialog->isWindow());
    // Without a parent nothing else deletes the dialog; with id 0 the parent widget does.
    if (id != 0) delete dialog;
  }
}

TEST_F(WindowManagerTest, TheApplicationIconOnlyOnThePlainDesktop) {
  QPixmap icon(16, 16);
  icon.fill(Qt::red);
  // The icon is set before any window exists, so each window registered below can take it on
  // registration; only id 0 does.
  manager->setApplicationIcon(icon);
  for (int id : {0, 1, 2}) {
    QxTest::ScopedPlatformID platform(id);
    QWidget window;
    manager->registerWindow(&window, &window);
    EXPECT_EQ(window.windowIcon().isNull(), id != 0) << id;
    // The window ends with this turn of the loop, so its key is released first.
    manager->unregisterWindow(&window, &window);
  }
}

// On screen.

TEST_F(WindowManagerTest, OnScreenADialogShowsAtItsStoredGeometry) {
  const QRect stored(100, 100, 400, 300);
  {
    // Another dialog supplies the stored bytes and is gone before the dialog under test is made.
    QDialog model;
    model.setGeometry(stored);
    Prefs::SetValue<QByteArray>(GeometryPath(QStringLiteral("specDialog")), model.saveGeometry());
  }
  QDialog dialog;
  // The name has to be set before registering, because it selects the stored geometry.
  dialog.setObjectName(QStringLiteral("specDialog"));
  QSignalSpy activated(manager.get(), &WindowManager::windowActivated);
  manager->registerWindow(kA, &dialog);
  ASSERT_TRUE(manager->showWindow(static_cast<const void*>(kA)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_FALSE(GuiTest::SaveGrab(&dialog).isEmpty());
  EXPECT_EQ(dialog.grab().size(), QSize(400, 300));
  EXPECT_EQ(dialog.geometry(), stored);
  // Showing the window has to report it as activated exactly once, with the window itself as the
  // argument.
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.at(0).at(0).value<QWidget*>(), &dialog);
  EXPECT_TRUE(manager->getVisibleWindows().contains(&dialog));

  dialog.resize(420, 310);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return dialog.size() == QSize(420, 310); }));
  // Closing through the manager stores the new size.
  EXPECT_TRUE(manager->closeWindow(kA));
  // A fresh, unregistered dialog decodes the stored bytes, so the check doesn't depend on the
  // manager's own restoring.
  QDialog again;
  again.restoreGeometry(StoredGeometry(QStringLiteral("specDialog")));
  EXPECT_EQ(again.size(), QSize(420, 310));
}

}  // namespace
