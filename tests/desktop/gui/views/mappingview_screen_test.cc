// The mapping view of a workspace on screen: three lines in a window,
// grabbed, with both headers and a first column of at least half the
// view's width.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include "desktop/agents/mappingmodel.h"
#include "desktop/gui/views/mappingview.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

// Puts the view in a real window, makes its first column too narrow, and reads the lines only once
// the window is exposed, so that the widening works with the width the layout gave the view. The
// grab is saved and loaded back as an image, which shows that something was drawn and written.
TEST(MappingViewScreenTest, OnScreenAWorkspaceViewOfThreeLines) {
  Obj::Testing::FormStore store(true, 31, false);
  QWidget window;
  auto* view = new Gui::MappingView(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(view);
  view->init(store.stash.get(), Obj::CLIENT);
  view->setClientName("ws");
  window.resize(500, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // 80 pixels is well under half of a window 500 wide, so the width checks below pass only if
  // readView() widens the column.
  view->header()->resizeSection(0, 80);
  view->readView({"//depot/main/...\t//ws/main/...", "-//depot/main/old/...\t//ws/main/old/...",
                  "//depot/dev/*\t//ws/dev/*"});
  QApplication::processEvents();
  const QString saved = GuiTest::SaveGrab(&window);
  EXPECT_FALSE(saved.isEmpty());
  EXPECT_FALSE(QImage(saved).isNull());
  EXPECT_FALSE(view->header()->isHidden());
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), QString("Depot Tree"));
  EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), QString("Client Expression"));
  EXPECT_GE(view->header()->sectionSize(0), view->width() / 2);
  // The second column starts where the first one ends. With a first column of exactly half, say
  // 240 of 480, the start is 240, hence the comparison with 239.
  EXPECT_GT(view->header()->sectionViewportPosition(1), view->width() / 2 - 1);
  EXPECT_EQ(view->formatView().size(), 3);
  EXPECT_TRUE(view->isExpanded(view->rootIndex()));
}

}  // namespace
