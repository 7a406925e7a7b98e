// The query editor with a filter of 200 rules under one group: building
// the rows from the query, one relayout of them, and reading the query
// back, each on the GUI thread of an offscreen application. The counter
// "widgets" is the number of widgets the editor holds.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>

#include "desktop/widgets/queryeditor.h"
#include "tests/desktop/widgets/testdelegate.h"

namespace {

constexpr int kRules = 200;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "desktop_widgets_bench";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

// Rules on the three properties in turn; tag varies the values so that two
// queries differ.
Query Filter(const char* tag) {
  QList<Query> rules;
  for (int i = 0; i < kRules; ++i)
    rules.append(Query::ComparisonQuery(QStringLiteral("p%1").arg(i % 3 + 1), Query::ComparisonTypeEqualTo,
                                        QVariant(QStringLiteral("%1 %2").arg(QLatin1String(tag)).arg(i))));
  return Query::CompoundQuery(Query::CompoundTypeAnd, rules);
}

struct Application {
  Application() { EnsureApplication(); }
};

struct Editor {
  Editor() {
    editor.setNestingMode(QueryEditor::NestingModeCompound);
    editor.setDelegate(new TestDelegate);
  }
  void settle() { QCoreApplication::processEvents(); }
  Application application;
  QueryEditor editor;
};

void Report(benchmark::State& state, const QueryEditor& editor) {
  state.counters["widgets"] = double(editor.findChildren<QWidget*>().size());
}

void BM_SetQuery(benchmark::State& state) {
  Editor e;
  const Query filters[] = {Filter("a"), Filter("b")};
  int i = 0;
  for (auto _ : state) {
    e.editor.setQuery(filters[++i % 2]);
    state.PauseTiming();
    e.settle();
    state.ResumeTiming();
  }
  if (e.editor.query().subQueries().size() != kRules) state.SkipWithError("wrong rule count");
  Report(state, e.editor);
}
BENCHMARK(BM_SetQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Relayout(benchmark::State& state) {
  Editor e;
  e.editor.setQuery(Filter("a"));
  e.settle();
  const int before = e.editor.layoutPasses();
  for (auto _ : state) QMetaObject::invokeMethod(&e.editor, "layoutRows", Qt::DirectConnection);
  if (e.editor.layoutPasses() - before != int(state.iterations())) state.SkipWithError("no relayout");
  Report(state, e.editor);
}
BENCHMARK(BM_Relayout)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Query(benchmark::State& state) {
  Editor e;
  e.editor.setQuery(Filter("a"));
  e.settle();
  int rules = 0;
  for (auto _ : state) rules = e.editor.query().subQueries().size();
  if (rules != kRules) state.SkipWithError("wrong rule count");
  Report(state, e.editor);
}
BENCHMARK(BM_Query)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
