// The context menus' press filter on the Mac: a press on a tree view's rows
// while a menu holds the focus closes the menu and reaches the tree at once,
// as a context-menu event (right button) or a press (left); any other press
// passes on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include "desktop/gui/contextmenuhandler.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

// What reached a widget: "menu@x,y" or "press@x,y" in its own coordinates.
class Recorder : public QObject {
 public:
  QStringList seen;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ContextMenu) {
      const QPoint p = static_cast<QContextMenuEvent*>(event)->pos();
      seen << QStringLiteral("menu@%1,%2").arg(p.x()).arg(p.y());
    } else if (event->type() == QEvent::MouseButtonPress) {
      const QPoint p = static_cast<QMouseEvent*>(event)->pos();
      seen << QStringLiteral("press@%1,%2").arg(p.x()).arg(p.y());
    }
    return false;
  }
};

TEST(ContextMenuFilterTest, APressOnATreeClosesTheMenuAndReachesTheTree) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* tree = new Gui::DefaultTreeView;
  QStandardItemModel model(3, 1);
  tree->setModel(&model);
  auto* label = new QLabel(QStringLiteral("not a tree"));
  layout->addWidget(tree);
  layout->addWidget(label);
  window.setGeometry(100, 100, 300, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  Recorder recorder;
  tree->viewport()->installEventFilter(&recorder);

  const QPoint inTree = tree->viewport()->mapToGlobal(QPoint(10, 12));
  const struct {
    const char* what;
    QPoint at;
    Qt::MouseButton button;
    bool consumed;
    QStringList reached;
  } cases[] = {
      {"right on the tree", inTree, Qt::RightButton, true, {"menu@10,12"}},
      {"left on the tree", inTree, Qt::LeftButton, true, {"press@10,12"}},
      {"middle on the tree", inTree, Qt::MiddleButton, true, {}},
      {"on a label", label->mapToGlobal(QPoint(2, 2)), Qt::RightButton, false, {}},
  };
  Gui::ContextMenuHandler* handler = Gui::ContextMenuHandler::GetHandler();
  for (const auto& c : cases) {
    recorder.seen.clear();
    QMenu menu;
    menu.addAction(QStringLiteral("Entry"));
    menu.popup(QPoint(600, 600));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return menu.isVisible(); }, 2000)) << c.what;
    menu.setFocus();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return QApplication::focusWidget() == &menu; }, 2000)) << c.what;
    ASSERT_EQ(QApplication::widgetAt(c.at) == tree->viewport(), c.consumed) << c.what;
    QMouseEvent press(QEvent::MouseButtonPress, menu.mapFromGlobal(c.at), c.at, c.button, c.button, Qt::NoModifier);
    EXPECT_EQ(handler->eventFilter(&menu, &press), c.consumed) << c.what;
    EXPECT_EQ(recorder.seen, c.reached) << c.what;
    EXPECT_EQ(menu.isVisible(), !c.consumed) << c.what;
    menu.close();
  }

  // Without a menu holding the focus the press passes on.
  recorder.seen.clear();
  tree->setFocus();
  QMenu menu;
  QMouseEvent press(QEvent::MouseButtonPress, QPoint(0, 0), inTree, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  EXPECT_FALSE(handler->eventFilter(&menu, &press));
  EXPECT_TRUE(recorder.seen.isEmpty());
}

}  // namespace
