// The lightweight text view over a generated text of 1,000,000 lines
// (about 60 MB): showing it, the first paint, paging down, a find of a
// needle on the last line from the top, and the memory the document holds
// beside the text. Also 10,000 one-line appends, each of which copies the
// whole text so far.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include "bench/benchutil.h"
#include "bench/desktop/gui/benchapp.h"
#include "desktop/gui/lightweighttextview.h"

namespace {

const int kLines = 1000000;

// The text, built once: about 60 characters a line, the last line unique.
const QString& BigText() {
  static QString text;
  if (text.isEmpty()) {
    std::mt19937 rng(7);
    std::string all;
    all.reserve(size_t(kLines) * 64);
    for (int i = 0; i < kLines - 1; ++i) all += bench::Line(rng, "text line", i);
    all += "the very last line of the benchmark text";
    text = QString::fromStdString(all);
  }
  return text;
}

// Resident memory of this process in KB.
long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void Paint(LightweightTextView& view, QImage* image) { view.viewport()->render(image); }

class ShownView {
 public:
  ShownView() : image(800, 600, QImage::Format_ARGB32_Premultiplied) {
    view.resize(800, 600);
    view.setLineNumbersVisible(true);
    view.show();
  }
  LightweightTextView view;
  QImage image;
};

void BM_LWTVSetPlainText(benchmark::State& state) {
  EnsureBenchApp();
  const QString& text = BigText();
  ShownView shown;
  for (auto _ : state) {
    shown.view.setPlainText(text);
    state.PauseTiming();
    shown.view.clear();
    state.ResumeTiming();
  }
  state.counters["lines"] = kLines;
  state.counters["textMB"] = double(text.toUtf8().size()) / 1e6;
}
BENCHMARK(BM_LWTVSetPlainText)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LWTVFirstPaint(benchmark::State& state) {
  EnsureBenchApp();
  const QString& text = BigText();
  ShownView shown;
  for (auto _ : state) {
    state.PauseTiming();
    shown.view.setPlainText(text);
    state.ResumeTiming();
    Paint(shown.view, &shown.image);
  }
}
BENCHMARK(BM_LWTVFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// One iteration: a PageDown and the paint it needs; the slowest of them as
// a counter.
void BM_LWTVPageDown(benchmark::State& state) {
  EnsureBenchApp();
  ShownView shown;
  shown.view.setPlainText(BigText());
  Paint(shown.view, &shown.image);
  double slowestMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QTest::keyClick(&shown.view, Qt::Key_PageDown);
    Paint(shown.view, &shown.image);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms > slowestMs) slowestMs = ms;
  }
  state.counters["slowestMs"] = slowestMs;
  state.counters["firstLine"] = shown.view.firstVisibleLine();
}
BENCHMARK(BM_LWTVPageDown)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_LWTVFindOnTheLastLine(benchmark::State& state) {
  EnsureBenchApp();
  ShownView shown;
  shown.view.setPlainText(BigText());
  const QString needle = QStringLiteral("very last line");
  bool found = false;
  for (auto _ : state) {
    state.PauseTiming();
    shown.view.clearSelection();
    shown.view.verticalScrollBar()->setValue(0);
    state.ResumeTiming();
    found = shown.view.find(needle, Findable::Options());
  }
  state.counters["found"] = found;
  state.counters["line"] = shown.view.selectionStartPosition().line;
}
BENCHMARK(BM_LWTVFindOnTheLastLine)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the view's document costs beside the caller's copy of the text.
void BM_LWTVMemory(benchmark::State& state) {
  EnsureBenchApp();
  const QString& text = BigText();
  long added = 0;
  for (auto _ : state) {
    const long before = ResidentKb();
    {
      ShownView shown;
      shown.view.setPlainText(text);
      Paint(shown.view, &shown.image);
      added = ResidentKb() - before;
    }
  }
  const double textKb = double(text.toUtf8().size()) / 1024;
  state.counters["addedMB"] = double(added) / 1024;
  state.counters["textMB"] = textKb / 1024;
  state.counters["ratio"] = double(added) / textKb;
  // The text itself, held once by the caller and the document together.
  state.counters["qstringMB"] = double(text.size()) * 2 / (1024 * 1024);
}
BENCHMARK(BM_LWTVMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Quadratic: every append copies the text so far.
void BM_LWTVAppend(benchmark::State& state) {
  EnsureBenchApp();
  const int count = int(state.range(0));
  for (auto _ : state) {
    ShownView shown;
    for (int i = 0; i < count; ++i) shown.view.append(QStringLiteral("appended line %1 of the log").arg(i));
    benchmark::DoNotOptimize(shown.view.totalLines());
  }
  state.counters["appends"] = count;
}
BENCHMARK(BM_LWTVAppend)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
