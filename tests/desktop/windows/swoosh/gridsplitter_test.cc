// The grid splitter: cell and handle geometry, spreading a frame resize,
// the drag algorithm over plain size lists with its snapping, saturating
// sums and looking up the widget of a cell.

#include "desktop/windows/swoosh/gridsplitter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QResizeEvent>
#include <QTest>
#include <climits>

namespace {

using MinMax = GridSplitter::MinMax;

// Opens the protected state and lets a test fix every handle's thickness.
class Splitter : public GridSplitter {
 public:
  using GridSplitter::GridSplitter;
  using GridSplitter::lists;
  // Fixes the thickness so that the expected pixel positions do not depend on the widget style of
  // the platform.
  void setHandleThickness(int t) {
    for (SplitterType axis : {ROW_SPLITTER, COL_SPLITTER}) {
      for (GridLayout* l : lists->layouts(axis)) {
        // The first row and the first column have no handle in front of them, so their entries are
        // passed over.
        if (!l->handle) continue;
        // A handle between columns stands upright, so its thickness is its width; between rows it
        // is its height.
        if (axis == COL_SPLITTER) l->handle->setFixedWidth(t);
        else l->handle->setFixedHeight(t);
        l->handle->resize(t, t);
      }
    }
  }
  // Gives the cells' sizes without the handles, unlike the lists passed to setWidths, which have
  // the handles in between. After {100, 6, 100} and a drag of 20 to the left this returns {80,
  // 120}.
  QList<int> curs(SplitterType t) const {
    QList<int> out;
    for (const GridLayout* l : lists->layouts(t)) out << l->cur;
    return out;
  }
  // Sends the resize event directly, so the splitter handles it before the call returns. The
  // current size is passed as the old one, and the widget's real size is not changed by this.
  void resizeTo(const QSize& s) {
    QResizeEvent e(s, size());
    QCoreApplication::sendEvent(this, &e);
  }
};

TEST(GridSplitterTest, CellsAndHandlesStandSideBySide) {
  Splitter s;
  QWidget* w[4];
  for (int i = 0; i < 4; ++i) {
    w[i] = new QWidget;
    // Fills a grid of two by two row by row: i = 2 goes to row 1, column 0, and i = 3 to row 1,
    // column 1.
    s.addWidget(w[i], i / 2, i % 2, 1, 1);
  }
  s.setHandleThickness(6);
  s.setWidths(COL_SPLITTER, {100, 6, 100});
  s.setWidths(ROW_SPLITTER, {40, 6, 30});
  s.applyCellGeometry();
  EXPECT_EQ(w[0]->geometry(), QRect(0, 0, 100, 40));
  EXPECT_EQ(w[1]->geometry(), QRect(106, 0, 100, 40));
  // The second column starts at 100 + 6 = 106 and the second row at 40 + 6 = 46.
  EXPECT_EQ(w[3]->geometry(), QRect(106, 46, 100, 30));
  GridSplitterHandle* col = s.getSplitterHandle(COL_SPLITTER, 1);
  GridSplitterHandle* row = s.getSplitterHandle(ROW_SPLITTER, 1);
  ASSERT_TRUE(col && row);
  // A handle runs the full length of the grid, across the other axis's handle: 40 + 6 + 30 = 76
  // high here, and 100 + 6 + 100 = 206 wide for the row's.
  EXPECT_EQ(col->geometry(), QRect(100, 0, 6, 76));
  EXPECT_EQ(row->geometry(), QRect(0, 40, 206, 6));
  EXPECT_EQ(s.getSplitterHandle(COL_SPLITTER, 0), nullptr);
  // The name counts from 0, while the same handle is looked up with index 1.
  EXPECT_EQ(col->objectName(), QStringLiteral("handle0"));
}

// The change is divided evenly and the first growable column takes the remainder: 7 over three
// columns is 2 each and 1 left, so 53, 52, 52. With the middle one fixed it is 3 each and 1 left,
// so 54 and 53. If no column can grow, the sizes stay and the new total is not reached.
TEST(GridSplitterTest, AFrameResizeSpreadsWidthOverGrowableColumns) {
  struct Case {
    const char* what;
    QList<int> fixedWidths;  // 0: growable
    int delta;
    QList<int> expected;
  } cases[] = {
      {"wider", {0, 0, 0}, 7, {53, 52, 52}},
      {"narrower", {0, 0, 0}, -7, {47, 48, 48}},
      {"one fixed", {0, 50, 0}, 7, {54, 50, 53}},
      {"all fixed", {50, 50, 50}, 7, {50, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Splitter s;
    for (int i = 0; i < 3; ++i) {
      auto* w = new QWidget;
      w->resize(50, 20);
      if (c.fixedWidths[i]) w->setFixedWidth(c.fixedWidths[i]);
      s.addWidget(w, 0, i, 1, 1);
    }
    s.setHandleThickness(6);
    // Takes the starting width of 50 from the widgets, so it must come before the growing.
    s.computeCellSizes();
    // The full size includes the handles, so adding delta to it leaves exactly delta to be spread
    // over the cells.
    s.growCellsEvenly(COL_SPLITTER, s.lists->calcFullSize(COL_SPLITTER) + c.delta);
    EXPECT_EQ(s.curs(COL_SPLITTER), c.expected);
  }
}

TEST(GridSplitterTest, AFrameResizeGivesItsHeightToOneRow) {
  struct Case {
    // The four numbers are minimum, maximum, snap size and current size, in that order. Cells and
    // handles alternate in the list, and a handle has an equal minimum and maximum.
    QList<MinMax> mm;
    int newSize;
    QList<int> expected;
  } cases[] = {
      // Three rows: the middle one takes it; two: the first.
      {{{0, 999, 0, 10}, {6, 6, 0, 6}, {0, 999, 0, 20}, {6, 6, 0, 6}, {0, 999, 0, 30}}, 102, {10, 6, 50, 6, 30}},
      {{{0, 999, 0, 10}, {6, 6, 0, 6}, {0, 999, 0, 20}}, 66, {40, 6, 20}},
      {{{0, 999, 0, 10}}, 66, {10}},
      {{{0, 999, 0, 10}, {6, 6, 0, 6}, {0, 999, 0, 10}, {6, 6, 0, 6}, {0, 999, 0, 10}, {6, 6, 0, 6}, {0, 999, 0, 10}},
       100, {10, 6, 10, 6, 10, 6, 10}},
      // The middle row empties first, then the last row snaps to its minimum.
      {{{0, 999, 0, 10}, {0, 0, 0, 0}, {0, 999, 0, 100}, {0, 0, 0, 0}, {0, 999, 40, 50}}, 30, {10, 0, 20, 0, 0}},
      {{{0, 999, 0, 10}, {0, 0, 0, 0}, {0, 999, 0, 100}, {0, 0, 0, 0}, {0, 999, 40, 50}}, 55, {10, 0, 0, 0, 45}},
  };
  // In the shrink to 30, the sizes 10, 100 and 50 must lose 130. The middle row gives its 100, the
  // last would be left with 20, below its snap size of 40, and shuts. That frees 20 too many,
  // which go back to the middle row. In the shrink to 55 the last row keeps 45 and stays open.
  for (const Case& c : cases) EXPECT_EQ(GridSplitter::CalcResizeWidths(c.mm, c.newSize), c.expected) << c.newSize;

  // The same shrink on widgets hides the row that snapped shut.
  Splitter s;
  QWidget* w[3];
  const int heights[] = {10, 100, 50};
  for (int i = 0; i < 3; ++i) {
    w[i] = new QWidget;
    w[i]->resize(80, heights[i]);
    s.addWidget(w[i], i, 0, 1, 1);
  }
  // A widget's minimum height acts as the row's snap size and not as a hard limit: the row may
  // still shut to 0, as the check below expects.
  w[2]->setMinimumHeight(40);
  s.setHandleThickness(6);
  s.resize(80, 10 + 6 + 100 + 6 + 50);
  s.show();
  const int full = s.lists->calcFullSize(ROW_SPLITTER);
  // Takes 130 from the measured full height, the same loss as in the table's shrink to 30, so the
  // rows must again be 10, 20 and 0.
  s.resizeTo(QSize(s.lists->calcFullSize(COL_SPLITTER), full - 130));
  EXPECT_EQ(s.curs(ROW_SPLITTER), QList<int>({10, 20, 0}));
  EXPECT_TRUE(w[2]->isHidden());
  EXPECT_FALSE(w[1]->isHidden());
}

TEST(GridSplitterTest, DraggingRespectsLimitsAndSnaps) {
  // The handle's minimum, maximum and current size are all 6, so a drag can move it but not resize
  // it.
  const MinMax H(6, 6, 0, 6);
  const QList<MinMax> snapBefore = {{0, 1000, 50, 100}, H, {0, 1000, 0, 100}};
  const QList<MinMax> snapAfter = {{0, 1000, 0, 100}, H, {0, 1000, 50, 100}};
  const QList<MinMax> shutAfter = {{0, 1000, 0, 200}, H, {0, 1000, 50, 0}};
  const QList<MinMax> limited = {{30, 120, 0, 100}, H, {0, 1000, 0, 100}};
  struct Case {
    const char* what;
    const QList<MinMax>& mm;
    // The position is the size wanted for the cell before the handle. The sign of dir tells which
    // way the mouse is moving, which decides whether a cell below its snap size shuts or holds.
    int newPos;
    int dir;
    QList<int> expected;
  } cases[] = {
      {"3 past the snap size stops at it", snapBefore, 47, -1, {50, 6, 150}},
      {"5 past while moving toward it shuts", snapBefore, 45, -1, {0, 6, 200}},
      {"5 past while moving away stops at it", snapBefore, 45, 1, {50, 6, 150}},
      {"above the snap size moves freely", snapBefore, 70, -1, {70, 6, 130}},
      {"mirrored: 3 past the cell after", snapAfter, 153, 1, {150, 6, 50}},
      {"mirrored: 5 past shuts the cell after", snapAfter, 155, 1, {200, 6, 0}},
      {"a shut cell after stays shut for 3", shutAfter, 197, -3, {200, 6, 0}},
      {"a shut cell after opens at 5, to its snap size", shutAfter, 195, -1, {150, 6, 50}},
      {"a shut cell after opens at least to its snap size", shutAfter, 100, -1, {100, 6, 100}},
      {"a shut cell after stays shut when dragged away", shutAfter, 195, 1, {200, 6, 0}},
      {"the cell's minimum holds", limited, 10, -1, {30, 6, 170}},
      {"the cell's maximum holds", limited, 180, 1, {120, 6, 80}},
      {"no move", snapBefore, 100, 0, {100, 6, 100}},
  };
  // The total of 200 for the two cells is kept. At 153 the cell after would be 47, 3 below its
  // snap size, and is held at 50; at 155 it would be 45 and shuts, giving its space to the cell
  // before. A shut cell needs the same distance to open: 3 does nothing, 5 opens it to 50.
  for (const Case& c : cases) EXPECT_EQ(GridSplitter::CalcNewWidths(c.mm, 1, c.newPos, c.dir), c.expected) << c.what;
  // The index must be that of a handle with a cell on both sides. For a cell's index, or a handle
  // at the end of the list, the result is an empty list.
  EXPECT_TRUE(GridSplitter::CalcNewWidths(snapBefore, 0, 50, -1).isEmpty());
  EXPECT_TRUE(GridSplitter::CalcNewWidths(snapBefore, 2, 50, -1).isEmpty());
  EXPECT_TRUE(GridSplitter::CalcNewWidths({{0, 10, 0, 5}, H}, 1, 2, -1).isEmpty());
}

TEST(GridSplitterTest, AHandleDragMovesCellsAndAReleaseInPlaceChangesNothing) {
  Splitter s;
  QWidget* a = new QWidget;
  QWidget* b = new QWidget;
  s.addWidget(a, 0, 0, 1, 1);
  s.addWidget(b, 0, 1, 1, 1);
  s.setHandleThickness(6);
  s.computeCellSizes();
  s.setWidths(COL_SPLITTER, {100, 6, 100});
  s.setWidths(ROW_SPLITTER, {50});
  s.applyCellGeometry();
  GridSplitterHandle* h = s.getSplitterHandle(COL_SPLITTER, 1);
  // The drag is measured in global coordinates, because the handle moves along under the pointer
  // and its local coordinates shift with it.
  const QPoint start = h->mapToGlobal(QPoint(2, 5));
  QTest::mousePress(h, Qt::LeftButton, Qt::NoModifier, QPoint(2, 5));
  QMouseEvent move(QEvent::MouseMove, QPoint(-18, 5), start + QPoint(-20, 0), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  // The event is built by hand so that it reports the left button as held, with the pointer 20
  // pixels to the left of the press.
  QCoreApplication::sendEvent(h, &move);
  EXPECT_EQ(s.curs(COL_SPLITTER), QList<int>({80, 120}));
  EXPECT_EQ(h->x(), 80);
  // The second cell begins behind the moved handle: 80 + 6 = 86.
  EXPECT_EQ(b->geometry().left(), 86);
  // The release where the last move put the handle: nothing more.
  QMouseEvent release(QEvent::MouseButtonRelease, QPoint(2, 5), start + QPoint(-20, 0), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  // The local position is (2, 5) again since the handle has followed the pointer by 20 pixels. The
  // global position equals that of the last move, so nothing is left to apply.
  QCoreApplication::sendEvent(h, &release);
  EXPECT_EQ(s.curs(COL_SPLITTER), QList<int>({80, 120}));
  // An unknown handle index changes nothing.
  s.splitterDragged(COL_SPLITTER, 5, DRAG_IN_PROGRESS, start, start, start + QPoint(30, 0));
  EXPECT_EQ(s.curs(COL_SPLITTER).mid(0, 2), QList<int>({80, 120}));
}

TEST(GridSplitterTest, SumsSaturate) {
  struct Case {
    int a, b, sum;
  } cases[] = {
      {INT_MAX, 1, INT_MAX}, {INT_MIN, -1, INT_MIN}, {-5, 3, -2}, {16777215, 16777215, 33554430}, {0, INT_MIN, INT_MIN},
  };
  // A sum outside the range of int stops at the nearer limit instead of wrapping, which would be
  // undefined behaviour for signed numbers in C++. Sums that fit, such as 33554430, come out
  // exactly.
  for (const Case& c : cases) EXPECT_EQ(plus_no_rollover(c.a, c.b), c.sum) << c.a << " + " << c.b;
  // Further terms do not bring a saturated sum down or make it wrap.
  EXPECT_EQ(plus_no_rollover(INT_MAX, 1, 5, 5), INT_MAX);
  // Adding works field by field, and the doubled maximum is kept as it is and not cut back to
  // 16777215.
  EXPECT_EQ((MinMax(1, 16777215, 0, 3) + MinMax(2, 16777215, 1, 4)),
            MinMax(3, 33554430, 1, 7));
  // The maximum 16777215 is printed as MAX, and the other numbers are padded to four places so
  // that lines stand in columns.
  EXPECT_EQ(MinMax(0, 16777215, 0, 7).toString(), QStringLiteral("(min=   0, max= MAX snap=   0, cur=   7)"));
}

TEST(GridSplitterTest, GetWidgetTakesTheFirstCoveringItem) {
  Splitter s;
  QWidget* first = new QWidget;
  QWidget* second = new QWidget;
  QWidget* wide = new QWidget;
  s.addWidget(first, 0, 0, 1, 1);
  // Covers rows 0 and 1 and columns 0 and 1, so it shares cell (0, 0) with the first widget, and
  // the order of adding decides which one is found there.
  s.addWidget(second, 0, 0, 2, 2);
  // A span of -1 reaches to the last column. Column 4 appears with the next widget, so the span
  // has to be worked out at lookup and not when the widget is added.
  s.addWidget(wide, 2, 1, 1, -1);
  s.addWidget(new QWidget, 0, 4, 1, 1);
  EXPECT_EQ(s.getWidget(0, 0), first);
  EXPECT_EQ(s.getWidget(1, 1), second);
  EXPECT_EQ(s.getWidget(2, 0), nullptr);
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(s.getWidget(2, c), wide) << c;
  EXPECT_EQ(s.getWidget(3, 1), nullptr);
  QList<QWidget*> row0 = s.rowWidgetList(0);
  // The list has one entry for each of the five columns and records a widget at its first cell,
  // which is why column 1 is null although a widget covers it.
  ASSERT_EQ(row0.size(), 5);
  EXPECT_EQ(row0[0], second);  // the later item of the same first cell
  EXPECT_EQ(row0[1], nullptr);
  EXPECT_EQ(SplitterDragName(DRAG_END), QStringLiteral("2 DRAG_END        "));
  EXPECT_EQ(SplitterTypeName(COL_SPLITTER), QStringLiteral("1 COL_SPLITTER"));
  EXPECT_EQ(SplitterTypeName(7), QString());
}

}  // namespace
