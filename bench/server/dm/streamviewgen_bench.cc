// The client view of a stream ten levels deep, each level with 100 path
// lines, generated from scratch as the data manager does for every stream
// client: every level's lines are joined below all the levels above. The
// counters give the view's lines and the heap allocations of one
// generation, so that a later change to the generator can be judged by
// both.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/server/dm/countingnew.h"
#include "server/dm/streamviewgen.h"
#include "support/error.h"
#include "support/maptable.h"

namespace {

constexpr int kLevels = 10;
constexpr int kPathsPerLevel = 100;

struct Line {
  std::string stream, parent, view, depot;
  int type;
};

// The stream itself first, its parent next, the top of the hierarchy last.
// Every level shares "..." and names 99 directories of its own: shared,
// isolated, imported (every tenth import from a depot path of its own) and
// excluded in turn.
std::vector<Line> Hierarchy() {
  std::vector<Line> lines;
  for (int level = 0; level < kLevels; ++level) {
    const std::string stream = "//ace/s" + std::to_string(level);
    const std::string parent = level == kLevels - 1 ? "none" : "//ace/s" + std::to_string(level + 1);
    lines.push_back({stream, parent, "...", "", SptShare});
    for (int i = 1; i < kPathsPerLevel; ++i) {
      Line l{stream, parent, "l" + std::to_string(level) + "/d" + std::to_string(i) + "/...", "",
             i % 4};
      if (l.type == SptImport && i % 10 == 2) l.depot = "//lib/" + l.view;
      lines.push_back(l);
    }
  }
  return lines;
}

void BM_ClientViewTenLevelsDeep(benchmark::State& state) {
  const std::vector<Line> lines = Hierarchy();
  long long before = 0, total = 0, generations = 0;
  int viewLines = 0;
  for (auto _ : state) {
    before = bench::HeapAllocations();
    StreamViewGen gen;
    Error e;
    for (const Line& l : lines)
      gen.AddPath(StrRef(l.stream.c_str()), StrRef(l.parent.c_str()), 0, l.type,
                  StrRef(l.view.c_str()), StrRef(l.depot.c_str()), &e);
    std::unique_ptr<MapTable> view(gen.BuildClientView(StrRef("c1"), &e));
    if (e.Test() || !view) {
      state.SkipWithError("the view was not generated");
      break;
    }
    viewLines = view->Count();
    benchmark::DoNotOptimize(view.get());
    view.reset();
    total += bench::HeapAllocations() - before;
    ++generations;
  }
  state.counters["view_lines"] = viewLines;
  state.counters["allocs"] = generations ? static_cast<double>(total) / generations : 0;
}
BENCHMARK(BM_ClientViewTenLevelsDeep)->Unit(benchmark::kMillisecond);

}  // namespace

