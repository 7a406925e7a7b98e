// The bookmark button over a workspace's bookmark file: its look, the
// filter bits of its menu, and what a click that closes or chooses emits.

#include "desktop/widgets/uibookmarkbutton.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTimer>

#include "desktop/shell/bookmarksmenu.h"
#include "tests/desktop/shell/testutil_bookmarks.h"

namespace {

using BookmarkTest::Folder;
using BookmarkTest::Mark;
using BookmarkTest::MarkWorkspace;
using BookmarkTest::Shape;

// Clicks a real UIBookmarkButton over bookmarks saved to a workspace and checks what its menu
// lists and what it emits. A test opens a workspace and saves its bookmarks first, then builds the
// button on that workspace's window. A click does not return while the menu is up, so whatever has
// to be seen or done in the open menu goes into a callback for clickWhileOpen, which hands its
// findings back through captured variables.
class UIBookmarkButtonTest : public BookmarkTest::BookmarkFixture {
 protected:
  // Runs while the menu a click opened is up, then closes it unless act did.
  void clickWhileOpen(UIBookmarkButton* button, const std::function<void(QMenu*)>& act) {
    bool ran = false;
    // Queued before the click because mouseClick returns only after the menu has closed; the
    // menu's own event loop fires the timer. The locals captured by reference are still alive
    // then, as this function is waiting inside the click.
    QTimer::singleShot(0, [&] {
      ran = true;
      act(button->menu());
      // Ends the menu's loop when act left it open. That covers a failed ASSERT inside act too,
      // which returns from act alone.
      if (button->menu()->isVisible()) button->menu()->hide();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(ran);
  }
};

TEST_F(UIBookmarkButtonTest, IsAFlatButtonThatDropsItsMenuAtOnce) {
  UIBookmarkButton button(nullptr, QStringLiteral("Bookmarks"));
  EXPECT_EQ(button.objectName(), "bookmark");
  EXPECT_EQ(button.popupMode(), QToolButton::InstantPopup);
  EXPECT_TRUE(button.autoRaise());
  EXPECT_EQ(button.toolTip(), "Bookmarks");
  EXPECT_FALSE(button.icon().isNull());
  EXPECT_NE(qobject_cast<Shell::BookmarksMenu*>(button.menu()), nullptr);
}

TEST_F(UIBookmarkButtonTest, FilterBitsHideFileOrFolderBookmarks) {
  MarkWorkspace* ws = open("ws", "/home/u/ws");
  save(ws, {Mark("df", "//depot/f", BookmarkDef::DEPOT_FILE), Mark("lf", "/home/u/ws/f", BookmarkDef::LOCAL_FILE),
            Mark("dd", "//depot/d", BookmarkDef::DEPOT_DIRECTORY),
            Mark("ld", "/home/u/ws/d", BookmarkDef::LOCAL_DIRECTORY)});
  UIBookmarkButton button(windowOf(ws), QString());
  const char* all = "df\t|lf\t|dd\t|ld\t";
  // The bits add up from step to step: 1 hides files, 2 hides folders, 4 hides nothing here.
  // Adding 2 and then 1 gives 3 and an empty menu, and removing 3 clears both at once. Adding 4
  // and then 1 gives 5, and removing 1 leaves 4.
  const struct {
    bool add;
    unsigned long bits;
    const char* shape;
  } steps[] = {{true, 1, "dd\t|ld\t"},     {false, 1, all},           {true, 2, "df\t|lf\t"},
               {true, 1, "(No bookmarks)"}, {false, 3, all},           {true, 4, all},
               {true, 1, "dd\t|ld\t"},      {false, 1, all}};
  for (const auto& s : steps) {
    if (s.add)
      button.addFilter(s.bits);
    else
      button.removeFilter(s.bits);
    // Stands in for opening the menu, so its entries can be read without a popup and its event
    // loop.
    emit button.menu()->aboutToShow();
    EXPECT_EQ(Shape(button.menu()), s.shape) << (s.add ? "add " : "remove ") << s.bits;
  }
  // The kept bit 4 is still set.
  EXPECT_EQ(static_cast<Shell::BookmarksMenu*>(button.menu())->filter(), 4ul);
}

TEST_F(UIBookmarkButtonTest, AClickEmitsOnlyAChoiceAndLeavesTheButtonUp) {
  MarkWorkspace* ws = open("ws", "/home/u/ws");
  save(ws, {Mark("A", "//depot/a", BookmarkDef::DEPOT_FILE)});
  UIBookmarkButton button(windowOf(ws), QString());
  QList<BookmarkDef*> chosen;
  QObject::connect(&button, &UIBookmarkButton::gotoBookmark, [&](BookmarkDef* b) { chosen << b; });
  bool downWhileOpen = false;
  // Both states are read inside the callback, since the button is up again once the click returns.
  clickWhileOpen(&button, [&](QMenu* menu) { downWhileOpen = button.isDown() && menu->isVisible(); });
  EXPECT_TRUE(downWhileOpen);
  EXPECT_FALSE(button.isDown());
  EXPECT_TRUE(chosen.isEmpty());
  clickWhileOpen(&button, [&](QMenu* menu) {
    QAction* entry = BookmarkTest::Entry(menu, "A\t");
    ASSERT_NE(entry, nullptr);
    // Return triggers the active entry, so the entry must be made active before the key is sent.
    menu->setActiveAction(entry);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  EXPECT_FALSE(button.isDown());
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen[0]->name, "A");
  EXPECT_EQ(chosen[0]->bookmark, "//depot/a");
}

// Whether the icon of the entry shows anything at all.
bool Painted(const QIcon& icon) {
  // An icon can yield a pixmap that is wholly transparent, so one pixel with alpha above 0 is
  // required. A null icon gives an empty image, the loops never run and the answer is false.
  const QImage image = icon.pixmap(18, 18).toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}

TEST_F(UIBookmarkButtonTest, OnScreenTheOpenMenuShowsDepotFilesThenTheFolder) {
  MarkWorkspace* ws = open("ws", "/home/u/ws");
  save(ws, {Mark("alpha.c", "//depot/alpha.c", BookmarkDef::DEPOT_FILE, "Ctrl+1"),
            Mark("beta.c", "//depot/beta.c", BookmarkDef::DEPOT_FILE),
            Folder("Docs", {Mark("guide", "//depot/doc/guide", BookmarkDef::DEPOT_FILE),
                            Mark("doc", "//depot/doc", BookmarkDef::DEPOT_DIRECTORY)})});
  QWidget* window = windowOf(ws);
  auto* button = new UIBookmarkButton(window, QStringLiteral("Bookmarks"));
  button->move(10, 10);
  window->resize(200, 80);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QString shape, saved;
  // Both flags start opposite to what is expected below, so a callback that stops early cannot
  // pass.
  bool iconsPainted = false, folderPainted = true;
  clickWhileOpen(button, [&](QMenu* menu) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    shape = Shape(menu);
    const QList<QAction*> entries = menu->actions();
    // The size is checked first, which keeps the indexing in range when entries are lacking.
    iconsPainted = entries.size() == 3 && Painted(entries[0]->icon()) && Painted(entries[1]->icon());
    folderPainted = entries.size() == 3 && Painted(entries[2]->icon());
    saved = GuiTest::SaveGrab(menu);
  });
  EXPECT_EQ(shape, "alpha.c\tCtrl+1|beta.c\t|Docs[guide\t|doc\t]");
  EXPECT_TRUE(iconsPainted);
  // A submenu carries no icon of its own.
  EXPECT_FALSE(folderPainted);
  EXPECT_FALSE(saved.isEmpty());
}

}  // namespace
