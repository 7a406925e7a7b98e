// What the swoosh view paints, read back from grabbed images, and how it
// hides rows by kind and by name; with the view and its warning box shown
// in a real window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "desktop/widgets/queryeditor.h"
#include "desktop/windows/swoosh/swooshfilter.h"
#include "desktop/windows/swoosh/swooshview.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/widgets/testdelegate.h"
#include "tests/desktop/windows/swoosh/swooshtestrow.h"

namespace {

using SwooshTest::Add;
using SwooshTest::Row;

const unsigned L = 0x1, R = 0x2, B = 0x3;
const unsigned KIND = 0x100;  // a pane mask bit the tests hide rows by

class View : public SwooshView {
 public:
  View() : SwooshView(nullptr, nullptr) { initPanes(2); }
  void blankRowDetected(SwooshRow* row, int pane) override { blanks << QStringLiteral("%1@%2").arg(row->name).arg(pane); }
  void layOut(int h, int w = 150) {
    if (!isVisible()) show();
    setWidths(COL_SPLITTER, {w, 0, w, 0, 16});
    setWidths(ROW_SPLITTER, {h});
    applyCellGeometry();
    recalcPositions();
  }
  void load(const QList<QPair<QString, unsigned>>& rows, int h = 200) {
    layOut(h);
    auto* head = new Row(nullptr, "head");
    for (const auto& r : rows) Add(head, r.first, r.second);
    startLoading(head, true);
  }
  Row* row(const QString& name) const {
    for (SwooshRow* r = headRow()->nextRow(0, 0, SwooshRow::PANE_IGNORE); r; r = r->nextRow(0, 0, SwooshRow::PANE_IGNORE))
      if (r->name == name) return static_cast<Row*>(r);
    return nullptr;
  }
  SwooshCanvas* canvas(int i) const { return findChild<SwooshCanvas*>(QStringLiteral("canvas%1").arg(i)); }
  QStringList blanks;
};

QRgb Fill(int colorIndex) { return Row::Colors()[colorIndex].darker(105).rgb(); }

// The first column, left to right, in rows y0..y1 of the image, whose pixel
// differs from background; -1 when none.
int FirstInk(const QImage& image, int y0, int y1, QRgb background, int fromX = 0) {
  for (int x = fromX; x < image.width(); ++x)
    for (int y = y0; y <= y1; ++y)
      if (image.pixel(x, y) != background) return x;
  return -1;
}

TEST(SwooshDrawTest, BandsJoinEachRowsPlacesOnBothSides) {
  View view;
  view.load({{"A", B}, {"B", L}, {"C", R}, {"D", B}});
  struct Case {
    const char* row;
    int leftTop, leftBottom, rightTop, rightBottom;
  } cases[] = {
      // A is first at both sides: its band reaches up into the top margin.
      {"A", 0, 20, 0, 20},
      {"B", 20, 38, 20, 20},
      {"C", 38, 38, 20, 38},
      {"D", 38, 56, 38, 56},
  };
  bool firstLeft = true, firstRight = true;
  for (const Case& c : cases) {
    int t, b;
    view.calcSwooshY(view.row(c.row), 0, &firstLeft, &t, &b);
    EXPECT_EQ(QPoint(t, b), QPoint(c.leftTop, c.leftBottom)) << c.row;
    view.calcSwooshY(view.row(c.row), 1, &firstRight, &t, &b);
    EXPECT_EQ(QPoint(t, b), QPoint(c.rightTop, c.rightBottom)) << c.row;
  }
  // A row absent before the first row present on a side ends at the raised line.
  View other;
  other.load({{"B", L}, {"A", B}});
  firstLeft = firstRight = true;
  int t, b;
  other.calcSwooshY(other.row("B"), 1, &firstRight, &t, &b);
  EXPECT_EQ(QPoint(t, b), QPoint(0, 0));
  other.calcSwooshY(other.row("A"), 1, &firstRight, &t, &b);
  EXPECT_EQ(QPoint(t, b), QPoint(0, 20));

  // On the canvas: B fills its band at the left; at the right, C's band
  // stands at that height.
  view.row("B")->bgIndex = {3, 3};
  QImage image = view.canvas(0)->grab().toImage();
  ASSERT_EQ(image.width(), 50);
  EXPECT_EQ(image.pixel(2, 29), Fill(3));
  EXPECT_EQ(image.pixel(48, 29), Fill(1));
  EXPECT_EQ(view.canvas(1)->width(), 0);
  EXPECT_TRUE(view.canvas(1)->grab().isNull());
}

TEST(SwooshDrawTest, BandColoursComeFromTheSelectedPaneAndMatchingBorders) {
  View view;
  view.load({{"A", B}, {"D", B}});
  Row* a = view.row("A");
  const QColor* red = &Row::Colors()[3];
  auto topEdge = [&] { return view.canvas(0)->grab().toImage().pixel(25, 0); };
  a->topColor = {red, red};
  EXPECT_EQ(topEdge(), qRgb(255, 0, 0));
  // A top colour on one side only: the edge takes the fill colour.
  a->topColor = {red, nullptr};
  EXPECT_EQ(topEdge(), Fill(1));
  a->topColor = {};
  // Selected in the right pane only: the band takes the right pane's colours.
  a->setSelected(1, true);
  EXPECT_EQ(view.canvas(0)->grab().toImage().pixel(25, 10), Fill(2));
  a->setSelected(1, false);
  a->bgIndex = {3, 1};
  EXPECT_EQ(view.canvas(0)->grab().toImage().pixel(25, 10), Fill(3));
}

TEST(SwooshDrawTest, AHorizontalScrollMovesBranchesIconsAndTextsButNotTheBackground) {
  View view;
  view.load({{QStringLiteral("a rather long name that does not fit the pane at all"), B}, {"b", B}});
  SwooshPane* pane = view.getPane(0);
  ASSERT_GT(pane->horizontalScrollBar()->maximum(), 30);
  const QRgb bg = Row::Colors()[1].rgb();
  QImage before = pane->viewport()->grab().toImage();
  pane->horizontalScrollBar()->setValue(30);
  QImage after = pane->viewport()->grab().toImage();
  // The branch cell stands at x 2..21 (what it shows depends on the style),
  // the text from x 44 on; scrolled by 30, the branch is out of sight and
  // the text is the first ink.
  const int text = FirstInk(before, 2, 19, bg, 2 + 20);
  ASSERT_GE(text, 44);
  EXPECT_EQ(FirstInk(after, 2, 19, bg), text - 30);
  const int right = pane->viewport()->width() - 1;
  EXPECT_EQ(before.pixel(right, 28), bg);
  EXPECT_EQ(after.pixel(right, 28), bg);
  EXPECT_EQ(after.pixel(0, 1), bg);
}

TEST(SwooshDrawTest, ABlankTextShowsTheNameAndIsReportedOncePerPaint) {
  View view;
  view.load({{"A", B}, {"B", L}});
  QImage named = view.getPane(0)->viewport()->grab().toImage();
  view.row("B")->blank = true;
  QImage blank = view.getPane(0)->viewport()->grab().toImage();
  EXPECT_EQ(view.blanks, QStringList({"B@0"}));
  EXPECT_EQ(blank, named);
  view.getPane(1)->viewport()->grab();
  EXPECT_EQ(view.blanks, QStringList({"B@0"}));  // B is not in the right pane
}

TEST(SwooshDrawTest, TheCanvasStopsAtItsTimeBudget) {
  View view;
  QList<QPair<QString, unsigned>> rows;
  for (int i = 0; i < 150; ++i) rows << qMakePair(QStringLiteral("r%1").arg(i), B);
  view.load(rows, 150 * 18 + 10);
  int reads = 0;
  view.setPaintClock([&] { return reads++ == 0 ? qint64(0) : qint64(150); });
  QImage image = view.canvas(0)->grab().toImage();
  EXPECT_EQ(reads, 2);
  const int y98 = 2 + 98 * 18 + 9, y101 = 2 + 101 * 18 + 9;
  EXPECT_EQ(image.pixel(2, y98), Fill(1));
  EXPECT_NE(image.pixel(2, y101), Fill(1));
  // Within budget everything is painted.
  view.setPaintClock([] { return qint64(0); });
  EXPECT_EQ(view.canvas(0)->grab().toImage().pixel(2, y101), Fill(1));
}

TEST(SwooshDrawTest, LegendsAndHorizontalRanges) {
  QWidget parent;
  QLabel* legend = CreateLegend(&parent, Qt::red, Qt::white);
  ASSERT_EQ(legend->parent(), &parent);
  QImage swatch = legend->pixmap(Qt::ReturnByValue).toImage();
  ASSERT_EQ(swatch.size(), QSize(16, 16));
  EXPECT_EQ(swatch.pixelColor(1, 1), QColor(Qt::red));
  EXPECT_EQ(swatch.pixelColor(2, 2), QColor(Qt::white));
  EXPECT_EQ(swatch.pixelColor(13, 13), QColor(Qt::white));
  EXPECT_EQ(swatch.pixelColor(14, 14), QColor(Qt::red));

  View view;
  const QString wide = QStringLiteral("a name wide enough to need a horizontal scroll bar");
  view.load({{"short", B}, {"folder", B}});
  Add(view.row("folder"), wide, L);
  view.openRow(view.row("folder"));
  QFont font;
  view.row("short")->getDrawFont(0, &font);
  const int text = QFontMetrics(font).horizontalAdvance(wide) + (1 + 2) * 20 + 2 * 2;
  EXPECT_EQ(view.getPane(0)->horizontalScrollBar()->maximum(), text - view.getPane(0)->viewport()->width());
  EXPECT_EQ(view.getPane(1)->horizontalScrollBar()->maximum(), 0);
}

// Filtering.

// An and of two conditions, as the editor's delegate of the tests knows them.
Query AndQuery() {
  return Query::CompoundQuery(Query::CompoundTypeAnd,
                              {Query::ComparisonQuery(QStringLiteral("p1"), Query::ComparisonTypeEqualTo, QStringLiteral("c")),
                               Query::ComparisonQuery(QStringLiteral("p2"), Query::ComparisonTypeEqualTo, QStringLiteral("x"))});
}

SwooshFilter* Filter(const QString& expression, bool match = true,
                     SwooshFilter::SWOOSH_FILTER_TYPE type = SwooshFilter::FILTER_WILDCARD,
                     const QString& property = QStringLiteral("File Name")) {
  return new SwooshFilter(true, match, type, expression, SwooshFilter::ACTION_CONDITION, nullptr, nullptr, property);
}

class SwooshFilterViewTest : public ::testing::Test {
 protected:
  ~SwooshFilterViewTest() override { qDeleteAll(filters); }
  QList<SwooshFilter*> With(const QList<SwooshFilter*>& more) {
    QList<SwooshFilter*> list{catchAll};
    list << more;
    filters << more;
    return list;
  }
  QStringList Shown() const {
    QStringList out;
    for (SwooshRow* r = view.firstRow(SwooshView::SHOWN); r; r = r->nextRow(SwooshView::SHOWN, 0, SwooshRow::PANE_ANY))
      out << r->name;
    return out;
  }
  SwooshFilter* catchAll = new SwooshFilter(true, true, SwooshFilter::FILTER_WILDCARD, QStringLiteral("*"),
                                            SwooshFilter::ACTION_CATCH_ALL, nullptr, nullptr, QString());
  QList<SwooshFilter*> filters{catchAll};
  View view;
};

TEST_F(SwooshFilterViewTest, WildcardsMatchLiterallyWhatIsNoWildcard) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.{c,h}", "x.c", true}, {"*.{c,h}", "x.h", true}, {"*.{c,h}", "xxc", false}, {"*.c", "music", false},
      {"*.c", "a.c", true},     {"a\\*b", "a*b", true},   {"a\\*b", "aab", false},   {"[*?]x", "*x", true},
      {"[*?]x", "?x", true},    {"[*?]x", "ax", false},   {"a\\(b", "a(b", true},    {"a?c", "abc", true},
      {"a?c", "abbc", false},   {"*.c", "a.cc", false},   {"a+b", "a+b", true},      {"a+b", "aab", false},
  };
  for (const Case& c : cases) {
    SwooshFilter* f = Filter(QString::fromUtf8(c.pattern));
    view.setFilterList(With({f}), nullptr);
    ASSERT_TRUE(f->regexp) << c.pattern;
    EXPECT_EQ(f->regexp->match(QString::fromUtf8(c.name)).hasMatch(), c.matches) << c.pattern << " on " << c.name;
  }
}

TEST_F(SwooshFilterViewTest, OrLogicPassesAtTheFirstMatchAndAndLogicFailsAtTheFirstMiss) {
  view.load({{"a.c", B}, {"xb", B}, {"xb.c", B}, {"q", B}});
  view.filterAllRows(With({Filter("*.c"), Filter("x*")}), nullptr);
  EXPECT_TRUE(view.orLogic());
  EXPECT_EQ(Shown(), QStringList({"a.c", "xb", "xb.c"}));
  // Must-not-match filters pass what they do not match.
  view.filterAllRows(With({Filter("*.c", false)}), nullptr);
  EXPECT_EQ(Shown(), QStringList({"xb", "q"}));

  QueryEditor editor;
  editor.setDelegate(new TestDelegate);  // the editor owns it
  editor.setQuery(AndQuery());
  view.filterAllRows(With({Filter("*.c"), Filter("x*")}), &editor);
  ASSERT_FALSE(view.orLogic());
  EXPECT_EQ(Shown(), QStringList({"xb.c"}));

  // Clearing keeps the catch-all and shows what the mask does not hide.
  view.row("q")->setProperty(1, KIND, true, SwooshRow::DONT_FORCE_IN_PANE);
  view.setFilterMaskNoSideEffects(KIND);
  view.clearFilterList();
  EXPECT_EQ(view.filterList(), QList<SwooshFilter*>({catchAll}));
  EXPECT_FALSE(view.hasNameFilters());
  EXPECT_EQ(Shown(), QStringList({"a.c", "xb", "xb.c"}));
}

TEST_F(SwooshFilterViewTest, TheMaskHidesRowsWhateverTheirNames) {
  view.load({{"a.c", B}, {"b.c", B}, {"c.c", L}});
  view.row("b.c")->setProperty(0, KIND, true, SwooshRow::DONT_FORCE_IN_PANE);
  view.filterAllRows(With({Filter("*.c")}), nullptr);
  EXPECT_EQ(Shown(), QStringList({"a.c", "b.c", "c.c"}));
  view.setFilterMask(KIND);
  EXPECT_EQ(Shown(), QStringList({"a.c", "c.c"}));
  EXPECT_TRUE(view.getFilterProp(KIND));
  // The same mask again filters nothing.
  view.row("a.c")->setProperty(SwooshRow::FILTERED_OUT, true);
  view.setFilterMask(KIND);
  EXPECT_EQ(Shown(), QStringList({"c.c"}));
  // setFilterProp recomputes positions even when nothing changes.
  view.row("c.c")->getPaneProps(0)->y = 999;
  view.setFilterProp(KIND, false);
  EXPECT_EQ(view.row("c.c")->getPaneProps(0)->y, 0);
  view.setFilterProp(KIND, true);
  EXPECT_FALSE(view.getFilterProp(KIND));
  EXPECT_EQ(Shown(), QStringList({"a.c", "b.c", "c.c"}));
}

TEST_F(SwooshFilterViewTest, FolderFiltersAndActionsThatClearTheSelection) {
  view.load({{"dir", B}, {"top.c", B}});
  Row* dir = view.row("dir");
  dir->setProperty(SwooshRow::EXPANDABLE, true);
  Add(dir, "in.c", B);
  view.openRow(dir);
  QueryEditor editor;
  editor.setDelegate(new TestDelegate);  // the editor owns it
  editor.setQuery(AndQuery());
  // The base view tests no folder path itself: under and-logic a row in a
  // folder the name test hid stays hidden.
  view.setViewSelection(SwooshRow::PANE_ALL, view.row("in.c"));
  view.filterAllRows(With({Filter("*d*", true, SwooshFilter::FILTER_WILDCARD, "Folder Path"), Filter("*.c")}), &editor);
  ASSERT_TRUE(view.hasFolderFilters() && view.hasNameFilters() && !view.orLogic());
  EXPECT_EQ(Shown(), QStringList({"top.c"}));
  EXPECT_TRUE(view.row("in.c")->getProperty(SwooshRow::FILTERED_OUT));
  // The focus row went with its row; the selection of a shown row stays.
  EXPECT_EQ(view.focusRow(), nullptr);
  view.setViewSelection(SwooshRow::PANE_ALL, view.row("top.c"));
  view.filterAllRows(With({Filter("*.c")}), nullptr);
  EXPECT_TRUE(view.row("top.c")->isSelected(0));
  SwooshFilter* clearing = Filter("*.c");
  clearing->action = SwooshFilter::SWOOSH_FILTER_ACTION(4);
  view.filterAllRows(With({clearing}), nullptr);
  EXPECT_FALSE(view.row("top.c")->isSelected(0));
}

// An act for a message box: inspect, then click its OK button.
std::function<void(QWidget*)> AnswerOk(int* boxes, const std::function<void(QMessageBox*)>& inspect = {}) {
  return [=](QWidget* w) {
    ++*boxes;
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_TRUE(box);
    if (inspect) inspect(box);
    box->button(QMessageBox::Ok)->click();
  };
}

TEST_F(SwooshFilterViewTest, AnInvalidPatternIsReportedAndSkipped) {
  view.load({{"a.c", B}, {"b.h", B}, {"(x", B}});
  int boxes = 0;
  QString text;
  GuiTest::ModalWatch watch(AnswerOk(&boxes, [&](QMessageBox* box) { text = box->text(); }));
  view.filterAllRows(With({Filter("*.c"), Filter("(", true, SwooshFilter::FILTER_REGEXP), Filter("*.h")}), nullptr);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(text, QStringLiteral("Skipping filter #3 is not using a valid regular expression."));
  EXPECT_EQ(view.filterList().size(), 3);
  EXPECT_EQ(Shown(), QStringList({"a.c", "b.h"}));
}

// On screen.

TEST(SwooshViewScreenTest, OnScreenTwoPanesWithTheirBands) {
  QWidget window;
  window.resize(500, 300);
  View* view = new View;
  view->setParent(&window);
  view->setGeometry(0, 0, 500, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  view->load({{"A", B}, {"B", L}, {"C", R}, {"D", B}}, 300);
  view->row("B")->bgIndex = {3, 3};
  view->layOut(300, 217);
  view->updateViews(-1, true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(GuiTest::SaveGrab(&window).isEmpty());
  EXPECT_FALSE(view->masterScrollBar()->isVisible());
  SwooshCanvas* canvas = view->canvas(0);
  ASSERT_TRUE(canvas->isVisible());
  EXPECT_EQ(canvas->width(), 50);
  QImage image = window.grab().toImage();
  const QPoint origin = canvas->mapTo(&window, QPoint(0, 0));
  EXPECT_EQ(image.pixel(origin + QPoint(3, 29)), Fill(3));
  // Near the right edge B's band has narrowed to nothing: C's band stands
  // there, and below the last band the canvas shows its background.
  EXPECT_EQ(image.pixel(origin + QPoint(47, 29)), Fill(1));
  const QRgb background = window.palette().color(QPalette::Window).rgb();
  EXPECT_EQ(image.pixel(origin + QPoint(25, 120)), background);
}

TEST(SwooshViewScreenTest, OnScreenTheInvalidPatternWarning) {
  View view;
  view.resize(500, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.load({{"A", B}, {"B", L}}, 280);
  SwooshFilter* catchAll = new SwooshFilter(true, true, SwooshFilter::FILTER_WILDCARD, QStringLiteral("*"),
                                            SwooshFilter::ACTION_CATCH_ALL, nullptr, nullptr, QString());
  QList<SwooshFilter*> filters{catchAll, Filter("*.c"), Filter("[", true, SwooshFilter::FILTER_REGEXP)};
  int boxes = 0;
  GuiTest::ModalWatch watch(AnswerOk(&boxes, [&](QMessageBox* box) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_FALSE(GuiTest::SaveGrab(box).isEmpty());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Folder Diff Filter Error"));
    EXPECT_TRUE(box->text().contains(QLatin1String("#3")));
    QList<QAbstractButton*> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(box->standardButton(buttons[0]), QMessageBox::Ok);
    EXPECT_TRUE(buttons[0]->isVisible() && buttons[0]->isEnabled());
    EXPECT_EQ(box->parentWidget(), &view);
  }));
  view.filterAllRows(filters, nullptr);
  EXPECT_EQ(boxes, 1);
  qDeleteAll(filters);
}

}  // namespace
