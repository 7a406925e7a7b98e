// The swoosh view over rows shaped like the bench/make-tree.py set (100
// folders of 100 files, 10,100 rows), fully expanded in two panes.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QScrollBar>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/windows/swoosh/swooshfilter.h"
#include "desktop/windows/swoosh/swooshview.h"
#include "tests/desktop/widgets/testdelegate.h"

namespace {

// Supplies a minimal row type and a view filled with 10,100 of them, then times layout, splitter
// dragging, scrolling, canvas painting and filtering. Row answers the view's colour and text
// queries with constants, so little of the measured time is spent in the row itself. TheView()
// builds one View on first use and the benchmarks share it, so scroll position, splitter widths
// and filters carry over from one to the next. Paint() draws a widget into an image, which makes
// painting part of the timed call.
class Row : public SwooshRow {
 public:
  Row(SwooshRow* parent, const QString& name) : SwooshRow(parent, name) {}
  int calcFGColorIndex(int) const override { return 0; }
  int calcBGColorIndexV(int, bool selected, unsigned) const override { return selected ? 2 : 1; }
  const QColor* colorTable(int index) const override {
    // Static storage keeps the returned pointers valid after the call. Index 0 is the text colour,
    // 1 the normal background and 2 the selected one; any other index gives null.
    static const QColor colors[] = {Qt::black, QColor(200, 240, 200), QColor(180, 200, 255)};
    return index >= 0 && index < 3 ? &colors[index] : nullptr;
  }
  QString getDrawText(int) const override { return name; }
};

class View : public SwooshView {
 public:
  View() : SwooshView(nullptr, nullptr) {
    initPanes(2);
    show();
    setWidths(COL_SPLITTER, {300, 0, 300, 0, 16});
    setWidths(ROW_SPLITTER, {800});
    applyCellGeometry();
    auto* head = new Row(nullptr, "head");
    for (int d = 0; d < 100; ++d) {
      auto* dir = new Row(head, QStringLiteral("dir%1").arg(d, 3, 10, QLatin1Char('0')));
      // Folders are open before loading, so all their files take part in the layout from the
      // start.
      dir->setProperty(SwooshRow::EXPANDABLE | SwooshRow::OPEN, true);
      head->appendChild(dir);
      for (int f = 0; f < 100; ++f) {
        auto* file = new Row(dir, QStringLiteral("file%1.c").arg(f, 3, 10, QLatin1Char('0')));
        // Every seventh file on one side only, so the panes differ.
        const unsigned panes = f % 7 == 0 ? (1u << (f % 2)) : 3u;
        // Bit p of the mask stands for pane p. File 0 gets 1 (left only), file 7 gets 2 (right
        // only), file 14 is left only again, and file 1 gets 3 for both.
        for (int p = 0; p < 2; ++p)
          if (panes & (1u << p)) file->setProperty(p, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
        dir->appendChild(file);
      }
      for (int p = 0; p < 2; ++p) dir->setProperty(p, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
    }
    // Called last, once the whole tree hangs from the head row.
    startLoading(head, true);
  }
};

View& TheView() {
  // A widget needs the application to exist, so this has to come before the static view is made.
  EnsureBenchApp();
  // Left to the end of the process, as the application is.
  static View* view = new View;
  return *view;
}

void BM_RecalcPositions(benchmark::State& state) {
  View& view = TheView();
  for (auto _ : state) view.recalcPositions();
  state.counters["rows"] = view.syncList().size() / 2;
}
BENCHMARK(BM_RecalcPositions)->Unit(benchmark::kMillisecond);

void BM_HandleMovesOfOneDrag(benchmark::State& state) {
  View& view = TheView();
  const QPoint start(300, 10);
  for (auto _ : state) {
    view.splitterDragged(COL_SPLITTER, 0, DRAG_BEGIN, start, start, start);
    QPoint prev = start;
    for (int i = 1; i <= 1000; ++i) {
      // Moves swing to both sides of the start: i = 1 gives -1, i = 2 gives 2, i = 99 gives -99.
      // The last, i = 1000, gives 0, so the drag ends where it began and the next iteration starts
      // from the same place.
      QPoint cur = start + QPoint(i % 2 ? -(i % 100) : (i % 100), 0);
      view.splitterDragged(COL_SPLITTER, 0, DRAG_IN_PROGRESS, start, prev, cur);
      prev = cur;
    }
    view.splitterDragged(COL_SPLITTER, 0, DRAG_END, start, prev, prev);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_HandleMovesOfOneDrag)->Unit(benchmark::kMillisecond);

void Paint(QWidget* w) {
  QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
  // render() paints straight away, without waiting for a paint event.
  w->render(&image);
  benchmark::DoNotOptimize(image.bits());
}

void BM_ScrollStep(benchmark::State& state) {
  View& view = TheView();
  // Brings the layout up to date before the scroll bar's maximum is used below.
  view.recalcPositions();
  QScrollBar* master = view.masterScrollBar();
  int value = 0;
  // Fonts and glyph caches load on the first paint, not in the timed loop.
  Paint(view.getPane(0)->viewport());
  for (auto _ : state) {
    // Wraps round at the end of the range: with a row height of 20 and a maximum of 100, 80 is
    // followed by 0.
    value = (value + view.rowHeight()) % master->maximum();
    master->setValue(value);  // slides the panes through masterSlide
    Paint(view.getPane(0)->viewport());
    Paint(view.getPane(1)->viewport());
    Paint(view.findChild<SwooshCanvas*>(QStringLiteral("canvas0")));
  }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);

void BM_CanvasPaint(benchmark::State& state) {
  View& view = TheView();
  // Scrolls to about the middle of the 10,100 rows, so the canvas has rows above and below what it
  // shows.
  view.masterScrollBar()->setValue(5000 * view.rowHeight());
  SwooshCanvas* canvas = view.findChild<SwooshCanvas*>(QStringLiteral("canvas0"));
  for (auto _ : state) Paint(canvas);
  state.counters["height"] = canvas->height();
}
BENCHMARK(BM_CanvasPaint)->Unit(benchmark::kMillisecond);

void BM_FilterAllRows(benchmark::State& state) {
  View& view = TheView();
  // The argument picks how the two comparisons are joined: 0 for or, 1 for and.
  const bool andLogic = state.range(0) != 0;
  QueryEditor editor;
  editor.setDelegate(new TestDelegate);
  editor.setQuery(Query::CompoundQuery(
      andLogic ? Query::CompoundTypeAnd : Query::CompoundTypeOr,
      {Query::ComparisonQuery(QStringLiteral("p1"), Query::ComparisonTypeEqualTo, QStringLiteral("a")),
       Query::ComparisonQuery(QStringLiteral("p2"), Query::ComparisonTypeEqualTo, QStringLiteral("b"))}));
  auto make = [](const char* e, int action) {
    return new SwooshFilter(true, true, SwooshFilter::FILTER_WILDCARD, QString::fromUtf8(e),
                            SwooshFilter::SWOOSH_FILTER_ACTION(action), nullptr, nullptr, QStringLiteral("File Name"));
  };
  QList<SwooshFilter*> filters{make("*", 1), make("*.c", 0), make("file0*", 0), make("*{1,3,5}.c", 0)};
  view.setFilterList(filters, &editor);
  // An untimed first run, so the loop measures filtering rows that have been filtered before.
  view.filterAllRows();
  for (auto _ : state) view.filterAllRows();
  // The shared view outlives this function, so it has to let go of the filters before they are
  // deleted.
  view.clearFilterList();
  qDeleteAll(filters);
}
BENCHMARK(BM_FilterAllRows)->Arg(0)->Arg(1)->ArgNames({"and"})->Unit(benchmark::kMillisecond);

}  // namespace
