// The swoosh view on two (and more) panes: the sync table and the master
// scroll bar, sliding, keeping a row visible, keys, mouse, expansion,
// deletion and deferred updates.

#include "desktop/windows/swoosh/swooshview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "tests/desktop/windows/swoosh/swooshtestrow.h"

namespace {

using SwooshTest::Add;
using SwooshTest::Row;

const unsigned L = 0x1, R = 0x2, B = 0x3;

class View : public SwooshView {
 public:
  explicit View(int panes = 2) : SwooshView(nullptr, nullptr) { initPanes(panes); }
  using SwooshView::mPaneCount;
  void updateViews(int pane, bool force) override {
    ++updates;
    SwooshView::updateViews(pane, force);
  }
  void loadRows(SwooshRow* row) override { calls << "load " + row->name; }
  void fetchData(SwooshRow* row) override { calls << "fetch " + row->name; }
  // As a subclass that keeps its tree: only the deleted row is unlinked.
  bool testForDelete(SwooshRow*) override { return false; }
  // Panes of h pixels high and w wide each.
  void layOut(int h, int w = 150) {
    // Viewports take their sizes from resize events, which shown widgets get.
    if (!isVisible()) show();
    QList<int> cols;
    for (int i = 0; i < mPaneCount; ++i) cols << w << 0;
    cols << 16;
    setWidths(COL_SPLITTER, cols);
    setWidths(ROW_SPLITTER, {h});
    applyCellGeometry();
    recalcPositions();
  }
  int updates = 0;
  QStringList calls;
};

// A head row with the named children, each present where the mask says.
Row* Tree(const QList<QPair<QString, unsigned>>& rows) {
  auto* head = new Row(nullptr, "head");
  for (const auto& r : rows) Add(head, r.first, r.second);
  return head;
}

SwooshRow* Child(SwooshRow* head, const QString& name) {
  for (SwooshRow* r : head->children())
    if (r->name == name) return r;
  return nullptr;
}

QStringList Names(const QList<SwooshRow*>& rows) {
  QStringList out;
  for (SwooshRow* r : rows) out << (r ? r->name : QStringLiteral("null"));
  return out;
}

int Y(SwooshRow* row, int pane) { return row->getPaneProps(pane)->y; }

class SwooshViewTest : public ::testing::Test {
 protected:
  void Load(const QList<QPair<QString, unsigned>>& rows, int height = 300) {
    view.layOut(height);
    view.startLoading(Tree(rows), true);
  }
  SwooshRow* row(const QString& name) { return Child(view.headRow(), name); }
  View view;
};

TEST_F(SwooshViewTest, TheSyncTableHoldsOneRowPerPaneForEveryShownRow) {
  Load({{"A", B}, {"B", L}, {"C", R}, {"D", B}});
  EXPECT_EQ(Names(view.syncList()), QStringList({"A", "A", "B", "A", "B", "C", "D", "D"}));
  EXPECT_EQ(view.getMaxSyncScroll(), 3);
  EXPECT_EQ(view.calcUniqueRowCount(), QList<int>({3, 3}));
  EXPECT_EQ(Y(row("B"), 1), Y(row("C"), 1));
  EXPECT_EQ(Y(row("D"), 0), 36);
  EXPECT_EQ(Y(row("D"), 1), 36);
  int first, last, best;
  view.findSyncScrollRange(row("B"), first, last, &best);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(best, last);
  view.findSyncScrollRange(row("A"), first, last, &best);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(best, 0);
  EXPECT_EQ(last, 2);
  EXPECT_FALSE(view.masterScrollBar()->isVisibleTo(&view));
}

TEST_F(SwooshViewTest, TheScrollBarHidesWhenEveryPaneFits) {
  // Five sync rows but three rows per pane, in a pane of three rows.
  Load({{"A", B}, {"l1", L}, {"r1", R}, {"l2", L}, {"r2", R}}, 3 * 18 + 5);
  ASSERT_EQ(view.getPane(0)->viewport()->height() / 18, 3);
  EXPECT_EQ(view.getMaxSyncScroll(), 4);
  EXPECT_EQ(view.masterScrollBar()->maximum(), 0);
  EXPECT_FALSE(view.masterScrollBar()->isVisibleTo(&view));
  // One more row on the left does not fit any more.
  Add(row("A"), "x", L);
  view.openRow(row("A"));
  EXPECT_EQ(view.masterScrollBar()->maximum(), (5 + 1 - 3) * 18);
  EXPECT_TRUE(view.masterScrollBar()->isVisibleTo(&view));
}

TEST_F(SwooshViewTest, APaneWithoutRowsStopsTheSlide) {
  Load({{"A", L}, {"B", L}});
  EXPECT_TRUE(view.calcSyncScrollTopRow(0, 2).isEmpty());
  view.getPane(0)->mYOffset = 7;
  view.getPane(1)->mYOffset = 9;
  view.masterSlide(18);
  EXPECT_EQ(view.getPane(0)->mYOffset, 7);
  EXPECT_EQ(view.getPane(1)->mYOffset, 9);
}

TEST_F(SwooshViewTest, SlidingWithinARowMovesOnlyPanesWhoseTopRowChanges) {
  QList<QPair<QString, unsigned>> rows;
  for (int i = 1; i <= 10; ++i) rows << qMakePair(QStringLiteral("X%1").arg(i), B);
  rows << qMakePair(QStringLiteral("L"), L);
  for (int i = 1; i <= 10; ++i) rows << qMakePair(QStringLiteral("Y%1").arg(i), B);
  Load(rows, 4 * 18);
  ASSERT_EQ(view.getPane(0)->viewport()->height(), 72);
  // Centre sync row 9 (X10 in both panes), next 10 (L left, X10 right):
  // the left pane's top row moves from X8 to X9, the right one's stays X8.
  for (int value : {126, 130, 135}) {
    view.masterScrollBar()->setValue(value);
    SCOPED_TRACE(value);
    EXPECT_EQ(view.getPane(0)->mTopRow->name, "X8");
    EXPECT_EQ(view.getPane(1)->mTopRow->name, "X8");
    // Drawn at y + offset - value: the right pane keeps its place.
    EXPECT_EQ(view.getPane(1)->mYOffset - value, -126);
    EXPECT_EQ(view.getPane(0)->mYOffset - value, -126 - (value - 126));
  }
}

TEST_F(SwooshViewTest, EnsureRowVisiblePlacesRowsAThirdFromTheEdge) {
  QList<QPair<QString, unsigned>> rows;
  for (int i = 0; i < 30; ++i) rows << qMakePair(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')), B);
  Load(rows, 10 * 18);
  ASSERT_EQ(view.masterScrollBar()->maximum(), 20 * 18);
  // From below: two thirds down a span of 10 rows.
  view.ensureRowVisible(row("r25"));
  EXPECT_EQ(view.masterScrollBar()->value(), (25 - 6) * 18);
  // From above: one third.
  view.ensureRowVisible(row("r05"));
  EXPECT_EQ(view.masterScrollBar()->value(), (5 - 3) * 18);
  // Already visible: no move.
  view.ensureRowVisible(row("r06"));
  EXPECT_EQ(view.masterScrollBar()->value(), 2 * 18);
}

TEST_F(SwooshViewTest, KeysMoveTheCursorAndOpenAndClose) {
  Load({{"A", B}, {"B", L}, {"C", R}, {"D", B}});
  QTest::keyClick(&view, Qt::Key_Up);
  EXPECT_EQ(view.focusRow(), row("D"));
  EXPECT_TRUE(row("D")->isSelected(0) && row("D")->isSelected(1));
  view.setViewSelection(SwooshRow::PANE_ALL, nullptr);
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.focusRow(), row("A"));
  EXPECT_TRUE(row("A")->isSelected(0) && row("A")->isSelected(1));

  // Left closes and Right opens the selection; the cursor stays.
  SwooshRow* a = row("A");
  a->setProperty(SwooshRow::EXPANDABLE, true);
  Add(a, "a1", B);
  view.openRow(a);
  QTest::keyClick(&view, Qt::Key_Left);
  EXPECT_FALSE(a->getProperty(SwooshRow::OPEN));
  EXPECT_EQ(view.focusRow(), a);
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_TRUE(a->getProperty(SwooshRow::OPEN));
  EXPECT_EQ(view.focusRow(), a);
  QTest::keyClick(&view, Qt::Key_End);
  EXPECT_EQ(view.focusRow(), row("D"));
  QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(view.focusRow(), row("C"));
  QTest::keyClick(view.getPane(1), Qt::Key_Tab);
  EXPECT_EQ(view.focusRow(), row("D"));
}

TEST_F(SwooshViewTest, ShiftDownGrowsTheSelectionFromTheFocusPanesAnchor) {
  Load({{"A", B}, {"B", L}, {"C", R}, {"D", B}});
  view.setViewSelection(0, row("A"));
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(view.focusRow(), row("B"));
  EXPECT_TRUE(row("A")->isSelected(0) && row("A")->isSelected(1));
  EXPECT_TRUE(row("B")->isSelected(0));
  EXPECT_EQ(view.focusPane(), 0);
  // C stands on the right only: the focus moves there first.
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(view.focusPane(), 1);
  EXPECT_EQ(view.focusRow(), row("C"));
  EXPECT_TRUE(row("A")->isSelected(0) && row("B")->isSelected(0) && row("C")->isSelected(1));
  EXPECT_FALSE(row("D")->isSelected(0) || row("D")->isSelected(1));
}

TEST_F(SwooshViewTest, MousePressesSelectToggleAndAskForAMenu) {
  Load({{"A", B}, {"B", L}, {"C", R}, {"D", B}});
  SwooshRow* a = row("A");
  a->setProperty(SwooshRow::EXPANDABLE, true);
  Add(a, "a1", B);
  view.recalcPositions();
  QWidget* left = view.getPane(0)->viewport();
  QWidget* right = view.getPane(1)->viewport();
  QSignalSpy menu(&view, &SwooshView::contextMenuRequest);
  auto at = [](int rowIndex) { return QPoint(80, 4 + rowIndex * 18 + 6); };

  // Right-click on unselected D: selected in the right pane alone.
  QTest::mousePress(right, Qt::RightButton, Qt::NoModifier, at(2));
  EXPECT_EQ(menu.count(), 1);
  EXPECT_TRUE(row("D")->isSelected(1));
  EXPECT_FALSE(row("D")->isSelected(0));
  // On a selected row the selection stays.
  view.setViewSelection(SwooshRow::PANE_ALL, row("D"));
  QTest::mousePress(left, Qt::LeftButton, Qt::ControlModifier, at(1));
  ASSERT_TRUE(row("B")->isSelected(0));
  QTest::mousePress(left, Qt::RightButton, Qt::NoModifier, at(1));
  EXPECT_EQ(menu.count(), 2);
  EXPECT_TRUE(row("B")->isSelected(0) && row("D")->isSelected(0) && row("D")->isSelected(1));

  // The branch cell toggles A and leaves the selection.
  QTest::mousePress(left, Qt::LeftButton, Qt::NoModifier, QPoint(10, at(0).y()));
  EXPECT_TRUE(a->getProperty(SwooshRow::OPEN));
  EXPECT_TRUE(row("B")->isSelected(0) && !a->isSelected(0));
  // Empty space changes nothing.
  QTest::mousePress(left, Qt::LeftButton, Qt::NoModifier, QPoint(80, 250));
  EXPECT_EQ(view.focusRow(), row("B"));
  EXPECT_TRUE(row("B")->isSelected(0) && row("D")->isSelected(0));
  // A plain click selects in that pane alone.
  QTest::mousePress(left, Qt::LeftButton, Qt::NoModifier, at(0));
  EXPECT_TRUE(a->isSelected(0));
  EXPECT_FALSE(a->isSelected(1) || row("B")->isSelected(0));
  EXPECT_EQ(menu.count(), 2);
}

TEST_F(SwooshViewTest, ClosingAnAncestorDropsTheCursorAndOpeningLoadsOutermostFirst) {
  Load({{"A", B}});
  SwooshRow* a = row("A");
  a->setProperty(SwooshRow::EXPANDABLE, true);
  Row* b = Add(a, "B", B, true);
  Row* c = Add(b, "C", B, true);
  Row* d = Add(c, "D", B);
  view.openRow(c);
  EXPECT_EQ(view.calls, QStringList({"load A", "fetch A", "load B", "fetch B", "load C", "fetch C"}));
  view.setViewSelection(SwooshRow::PANE_ALL, d);
  b->setSelected(SwooshRow::PANE_ALL, true);
  view.closeRow(a);
  EXPECT_EQ(view.focusRow(), nullptr);
  EXPECT_FALSE(d->isSelected(0) || d->isSelected(1) || b->isSelected(0));
  // The head row is neither found nor shown; showParents clears it too.
  EXPECT_EQ(view.findRow(SwooshView::FIND_PREV_ROW, SwooshView::SHOWN, a), nullptr);
  EXPECT_EQ(view.firstRow(SwooshView::SHOWN), a);
  view.headRow()->setProperty(SwooshRow::FILTERED_OUT, true);
  b->setProperty(SwooshRow::FILTERED_OUT, true);
  view.showParents(d);
  EXPECT_FALSE(view.headRow()->getProperty(SwooshRow::FILTERED_OUT));
  EXPECT_FALSE(b->getProperty(SwooshRow::FILTERED_OUT));
}

TEST_F(SwooshViewTest, UpdateRequestsInOnePassGiveOneUpdate) {
  Load({{"A", B}});
  view.updates = 0;
  for (int i = 0; i < 50; ++i) view.delayedUpdateViews();
  EXPECT_EQ(view.updates, 0);
  QElapsedTimer clock;
  clock.start();
  while (view.updates == 0 && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.updates, 1);
}

TEST_F(SwooshViewTest, DeletedRowsLeaveNothingDangling) {
  Load({{"A", B}, {"B", L}, {"C", R}, {"D", B}}, 2 * 18);
  SwooshRow* a = row("A");
  a->setProperty(SwooshRow::EXPANDABLE, true);
  for (int i = 0; i < 5; ++i) Add(a, QStringLiteral("a%1").arg(i), B);
  view.openRow(a);
  view.setViewSelection(SwooshRow::PANE_ALL, Child(a, "a3"));
  view.masterScrollBar()->setValue(36);
  ASSERT_EQ(view.getPane(0)->mTopRow->parent, a);
  view.rowBeingDeleted(a);
  delete a;
  EXPECT_EQ(view.focusRow(), nullptr);
  EXPECT_EQ(view.getPane(0)->mTopRow, nullptr);
  view.masterSlide(18);
  view.ensureRowVisible(row("D"));
  view.updateViews(-1, false);
  EXPECT_EQ(Names(view.syncList()), QStringList({"B", "C", "B", "C", "D", "D"}));
}

TEST(SwooshViewPanesTest, AViewOfManyPanesLaysOutAndScrolls) {
  View view(101);
  EXPECT_EQ(view.getPane(100)->mPanePos, 100);
  EXPECT_EQ(view.getPane(101), nullptr);
  view.layOut(5 * 18, 20);
  auto* head = new Row(nullptr, "head");
  for (int i = 0; i < 20; ++i) Add(head, QStringLiteral("r%1").arg(i), 0);
  for (SwooshRow* r : head->children())
    for (int p = 0; p < 101; ++p) r->setProperty(p, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
  view.startLoading(head, true);
  EXPECT_EQ(view.syncList().size(), 20 * 101);
  view.masterScrollBar()->setValue(5 * 18);
  EXPECT_EQ(view.getPane(100)->mTopRow->name, "r5");
  // A second scroll bar or pane list is refused.
  QScrollBar* master = view.masterScrollBar();
  view.buildMasterScrollBar();
  view.setPaneList({});
  EXPECT_EQ(view.masterScrollBar(), master);
  EXPECT_EQ(view.findChildren<QScrollBar*>(QStringLiteral("master")).size(), 1);
  EXPECT_EQ(view.mPaneCount, 101);
}

}  // namespace
