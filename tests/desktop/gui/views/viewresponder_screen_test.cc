// The view responder in a real window: a right click on the second of
// three files opens that file's context menu, whose grab is saved; files
// from outside the workspace dropped on a pending change bring the warning
// that lists them, also saved.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/gui/views/viewresponder.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_contextmenu.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/gui/views/testutil_drops.h"
#include "tests/desktop/gui/views/testutil_responder.h"

namespace {

// Takes every command, as a view whose commands all apply would.
class CommandView : public ResponderTest::View, public Responder {
 public:
  // The responder base is built on the view itself, which is already constructed since it is the
  // first base class.
  CommandView() : Responder(this) {}
  bool recognizesCommand(const StringID&) override { return true; }
  // Every action is switched on, so a disabled entry in the menu would point to something other
  // than this view.
  void customizeAction(const StringID&, QAction* action) override { action->setEnabled(true); }
};

TEST(ViewResponderScreenTest, OnScreenTheMenuOfTheSecondRow) {
  MenuTest::GlobalStore();
  ResponderTest::Fixture f;
  // The view goes before its window.
  ActiveWindow window;
  CommandView view;
  view.setModel(&f.proxy);
  view.responder->init(f.workspace.get());
  view.responder->setModel();
  for (const char* path : {"//d/a.c", "//d/b.c", "//d/c.c"}) {
    Ptr<Obj::Object> file = f.add(f.stash->createFile(path));
    file->markValid(true);
  }
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(&view);
  window.resize(400, 300);
  // The window has to be active before the view can take the focus.
  ASSERT_TRUE(window.activate());
  view.setFocus();
  const QModelIndex second = f.proxy.index(1, 0);
  // The click is sent to the window, so the middle of the row is mapped from the viewport to
  // window coordinates.
  const QPoint at = view.viewport()->mapTo(&window, view.visualRect(second).center());

  QStringList texts;
  bool anyDisabled = false;
  QString saved;
  QTimer poll;
  // An open menu may run its own event loop, and then the code after the click waits until it
  // closes. The timer keeps firing in that loop and reads, saves and closes the menu from there.
  // Once a grab is saved, further ticks do nothing.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !saved.isEmpty()) return;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      texts << a->text();
      anyDisabled = anyDisabled || !a->isEnabled();
    }
    saved = GuiTest::SaveGrab(menu);
    menu->close();
  });
  poll.start(20);
  // Closes any popup still open after ten seconds, so that a menu the poll does not recognise
  // cannot hold the test for good.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  guard.start(10000);
  // Both timers must be running by now, since the click may not return while the menu is open.
  QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !saved.isEmpty(); }, 10000));
  // The right click has also made the row under it the current one.
  EXPECT_EQ(view.currentIndex(), second);
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(texts.first(), "&Open");
  EXPECT_FALSE(anyDisabled) << texts.join('|').toStdString();
}

class DropScreenTest : public DropTesting::DropTest {};

TEST_F(DropScreenTest, OnScreenTheWarningAboutTwoPathsOutsideTheRoot) {
  // The name appears at the start of the warning's text, which is compared in full below.
  Platform::SetApplicationName("QXSandboxConfig");
  start();
  Ptr<Obj::Object> change = add(pending("12"));
  // The temporary directory may be reached through a link; the canonical form is used because the
  // paths in the warning are compared character by character.
  const QString outside = QFileInfo(dir.path()).canonicalFilePath() + "/elsewhere";
  const QStringList paths = {outside + "/one.c", outside + "/two.c"};
  for (const QString& p : paths) DropTesting::WriteFile(p);
  view->resize(420, 200);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

  QString saved, text, info;
  bool shown = false;
  // Set up before the drop, because the warning is modal and the test goes on only after it is
  // closed. Visibility, grab and texts are read inside the callback, while the box still exists;
  // then the watch clicks ok.
  GuiTest::ModalWatch watch(GuiTest::ClickButton("ok", [&](QWidget* box) {
    shown = box->isVisible();
    saved = GuiTest::SaveGrab(box);
    text = GuiTest::TextOf(box, "text");
    info = GuiTest::TextOf(box, "info");
  }));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1])});
  // The drop counts as taken even though neither file could be added.
  EXPECT_TRUE(drop(change, &data));
  // One box lists both files; there is not one for each.
  ASSERT_EQ(watch.seen(), 1);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(saved.isEmpty());
  EXPECT_EQ(text, "QXSandboxConfig could not add 2 items. ");
  // The paths come one to a line, in the order of the dropped URLs, with an empty line after them;
  // the text closes with the root they should have been under.
  EXPECT_TRUE(info.startsWith(paths[0] + "\n" + paths[1] + "\n\n")) << info.toStdString();
  EXPECT_TRUE(info.endsWith("under the workspace root: " + root)) << info.toStdString();
}

}  // namespace
