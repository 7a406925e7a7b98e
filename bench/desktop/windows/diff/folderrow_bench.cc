// The folder rows of the benchmark tree (100 folders of 100 files, the
// names of bench/make-tree.py) made in two panes by path in sorted order,
// one file in ten unique, counting the name comparisons; and a walk of the
// fully expanded rows in display order.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/desktop/windows/diff/benchtree.h"
#include "desktop/windows/diff/folderrow.h"

namespace {

using BenchTree::kFiles;
using BenchTree::kFolders;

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
  BenchTree::AddTop(root.get());
  BenchTree::ForEachFile([&](const QString& rel, int f) {
    FolderRow* row = root->findCreateRow("//depot/" + rel, 0, true, true, false, false);
    root->findCreateRow("/ws/" + rel, 1, true, true, false, false);
    if (f % 10 == 0) row->setDiffProp(0, FolderRow::UNIQUE);
  });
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
