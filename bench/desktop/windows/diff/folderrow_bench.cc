// The folder rows of the benchmark tree (100 folders of 100 files, the
// names of bench/make-tree.py) made in two panes by path in sorted order,
// one file in ten unique, counting the name comparisons; and a walk of the
// fully expanded rows in display order.

#include <benchmark/benchmark.h>

#include <memory>

#include "desktop/windows/diff/folderrow.h"

namespace {

const int kFolders = 100;
const int kFiles = 100;

// Counts the comparisons of finds: each reads the child's sort name once.
class CountedRow : public FolderRow {
 public:
  CountedRow(SwooshRow* parent, const QString& name, long long* reads)
      : FolderRow(nullptr, parent, name), reads(reads) {}
  QString getSortName(int pane) const override {
    ++*reads;
    return FolderRow::getSortName(pane);
  }
  SwooshRow* createRow(SwooshRow* parent, const QString& name) override {
    return new CountedRow(parent, name, reads);
  }
  long long* reads;
};

std::unique_ptr<CountedRow> Build(long long* reads) {
  std::unique_ptr<CountedRow> root(new CountedRow(nullptr, "root", reads));
  FolderRow* top = root->findTopLevel(0, "//depot/...", 1, "/ws/...", true, true, true, false);
  top->setBaseName(0, "//depot/");
  top->setBaseName(1, "/ws/");
  for (int d = 0; d < kFolders; ++d) {
    const QString dir = QString("dir%1/").arg(d, 3, 10, QChar('0'));
    for (int f = 0; f < kFiles; ++f) {
      const QString rel = dir + QString("file%1.c").arg(f, 3, 10, QChar('0'));
      FolderRow* row = root->findCreateRow("//depot/" + rel, 0, true, true, false, false);
      root->findCreateRow("/ws/" + rel, 1, true, true, false, false);
      if (f % 10 == 0) row->setDiffProp(0, FolderRow::UNIQUE);
    }
  }
  return root;
}

void BM_BuildRows(benchmark::State& state) {
  long long reads = 0;
  for (auto _ : state) {
    reads = 0;
    std::unique_ptr<CountedRow> root = Build(&reads);
    benchmark::DoNotOptimize(root.get());
    state.PauseTiming();
    root.reset();
    state.ResumeTiming();
  }
  const double rows = kFolders * (kFiles + 1);
  state.counters["rows"] = rows;
  state.counters["comparisons"] = double(reads);
  // Each path is looked up in two panes, a folder and a file name each.
  state.counters["per_find"] = double(reads) / (2.0 * 2 * kFolders * kFiles);
}
BENCHMARK(BM_BuildRows)->Unit(benchmark::kMillisecond);

void BM_WalkExpanded(benchmark::State& state) {
  long long reads = 0;
  std::unique_ptr<CountedRow> root = Build(&reads);
  for (SwooshRow* r = root.get(); r; r = r->nextRow(0, 0, SwooshRow::PANE_IGNORE))
    if (r->getProperty(SwooshRow::EXPANDABLE)) r->setProperty(SwooshRow::OPEN, true);
  long long visited = 0;
  for (auto _ : state) {
    visited = 0;
    for (SwooshRow* r = root->nextRow(17, 0, SwooshRow::PANE_ANY); r; r = r->nextRow(17, 0, SwooshRow::PANE_ANY))
      ++visited;
    benchmark::DoNotOptimize(visited);
  }
  state.counters["rows"] = double(visited);
}
BENCHMARK(BM_WalkExpanded)->Unit(benchmark::kMillisecond);

}  // namespace
