// The code editor with 100,000 lines, which lays out its whole document:
// showing the text and paging down, as the reference for the lightweight
// view. And a thumbnail of a 6000 x 4000 JPEG decoded at its size against
// a full decode scaled afterwards.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <chrono>
#include <random>
#include <string>

#include "bench/benchutil.h"
#include "bench/desktop/gui/benchapp.h"
#include "desktop/gui/codetextedit.h"
#include "desktop/gui/thumbutil.h"

namespace {

// Times the editor on a long generated text, then compares two ways of making a thumbnail from one
// large JPEG. Text and picture come from generators with fixed seeds, so repeated runs work on the
// same input. Both are prepared before the timed loops, and the JPEG's path is kept in a static
// that the two thumbnail benchmarks share. The editor benchmarks serve events or render
// explicitly, since a widget otherwise puts off part of its work until the event loop runs.
QString CodeText(int lines) {
  std::mt19937 rng(11);
  std::string all;
  for (int i = 0; i < lines; ++i) all += bench::Line(rng, "code line", i);
  return QString::fromStdString(all);
}

void BM_CodeTextEditSetPlainText(benchmark::State& state) {
  EnsureBenchApp();
  const QString text = CodeText(100000);
  CodeTextEdit edit;
  edit.resize(800, 600);
  edit.setLineNumbersVisible(true);
  edit.show();
  for (auto _ : state) {
    edit.setPlainText(text);
    // The layout is done when the scroll range is known.
    QCoreApplication::processEvents();
    // Emptying the editor is not timed, but its events are served here so that they do not spill
    // into the next round's measurement.
    state.PauseTiming();
    edit.clear();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["lines"] = 100000;
}
BENCHMARK(BM_CodeTextEditSetPlainText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CodeTextEditPageDown(benchmark::State& state) {
  EnsureBenchApp();
  CodeTextEdit edit;
  edit.resize(800, 600);
  edit.setLineNumbersVisible(true);
  edit.show();
  edit.setPlainText(CodeText(100000));
  QCoreApplication::processEvents();
  QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
  double slowestMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QTest::keyClick(edit.viewport(), Qt::Key_PageDown);
    // Rendering into an image makes the repaint part of the measured step; the key press alone
    // would only schedule it.
    edit.viewport()->render(&image);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms > slowestMs) slowestMs = ms;
  }
  state.counters["slowestMs"] = slowestMs;
}
// The count is fixed so that paging does not reach the end: a view 600 pixels high shows at most
// 600 lines of a pixel or more, so 100 pages pass at most 60,000 of the 100,000.
BENCHMARK(BM_CodeTextEditPageDown)->Unit(benchmark::kMillisecond)->Iterations(100);

// A 6000 x 4000 photograph-like JPEG, written once.
const QString& BigJpeg() {
  // Empty only until the first call. The library may run a benchmark function several times to
  // settle its iteration count, and the static spares those runs the painting and encoding.
  static QString path;
  if (path.isEmpty()) {
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; ++i)
      painter.fillRect(int(rng() % 6000), int(rng() % 4000), 40, 40, QColor::fromRgb(rng() & 0xffffff));
    painter.end();
    const QString scratch = QString::fromStdString(bench::TempPath());
    QFile::remove(scratch);
    path = scratch + QStringLiteral(".jpg");
    image.save(path, "JPEG", 85);
  }
  return path;
}

void BM_ThumbnailScaledDecode(benchmark::State& state) {
  EnsureBenchApp();
  const QString& path = BigJpeg();
  QSize size;
  for (auto _ : state) size = ThumbUtil::ConvertFileToThumbnail(path, 160, 160).size();
  state.counters["width"] = size.width();
  state.counters["height"] = size.height();
}
BENCHMARK(BM_ThumbnailScaledDecode)->Unit(benchmark::kMillisecond);

void BM_ThumbnailFullDecode(benchmark::State& state) {
  EnsureBenchApp();
  const QString& path = BigJpeg();
  QSize size;
  for (auto _ : state)
    size = QImage(path).scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation).size();
  state.counters["width"] = size.width();
  state.counters["height"] = size.height();
}
BENCHMARK(BM_ThumbnailFullDecode)->Unit(benchmark::kMillisecond);

}  // namespace
