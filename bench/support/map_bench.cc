#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "support/maptable.h"

namespace {

// A view of n project lines, every tenth followed by an exclusion of its
// doc folder and every hundredth by a remapping of its headers.
void FillView(MapTable& t, int n) {
  for (int i = 0; i < n; ++i) {
    std::string p = "//depot/proj" + std::to_string(i);
    std::string w = "//ws/proj" + std::to_string(i);
    t.Insert(StrRef((p + "/...").c_str()), StrRef((w + "/...").c_str()));
    if (i % 10 == 0)
      t.Insert(StrRef((p + "/doc/...").c_str()), StrRef((w + "/doc/...").c_str()), MapFlagUnmap);
    if (i % 100 == 0)
      t.Insert(StrRef((p + "/src/*.h").c_str()), StrRef((w + "/include/*.h").c_str()));
  }
}

std::vector<std::string> Paths(int n, int projects) {
  static const char* const tails[] = {"/src/main.c", "/src/util.h", "/doc/readme", "/a/b/c/d.txt"};
  std::mt19937 rng(5);
  std::vector<std::string> v;
  v.reserve(n);
  for (int i = 0; i < n; ++i)
    v.push_back("//depot/proj" + std::to_string(rng() % (projects + projects / 10)) + tails[rng() % 4]);
  return v;
}

// 100,000 paths through a view of range(0) project lines; with the search
// tree the cost per path grows with the depth, not the size, of the view.
void BM_Translate100k(benchmark::State& state) {
  MapTable t;
  FillView(t, static_cast<int>(state.range(0)));
  std::vector<std::string> paths = Paths(100000, static_cast<int>(state.range(0)));
  std::vector<StrRef> refs;
  for (const std::string& p : paths) refs.push_back(StrRef(p.c_str(), static_cast<int>(p.size())));
  StrBuf out;
  t.Translate(LHS, refs[0], out);  // builds the tree
  int mapped = 0;
  for (auto _ : state) {
    for (const StrRef& r : refs) mapped += t.Translate(LHS, r, out) != nullptr;
  }
  benchmark::DoNotOptimize(mapped);
  state.counters["lines"] = t.Count();
  state.counters["depth"] = t.TreeDepth(LHS);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(refs.size()));
}
BENCHMARK(BM_Translate100k)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Composition of two n-line tables (a client view with a branch view): the
// tree on the second table keeps the pairs tried close to the pairs that
// join, so the cost grows about as n log n rather than n * n.
void BM_Join2(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MapTable a, b;
  for (int i = 0; i < n; ++i) {
    std::string s = std::to_string(i);
    a.Insert(StrRef(("//depot/p" + s + "/...").c_str()), StrRef(("//ws/p" + s + "/...").c_str()));
    b.Insert(StrRef(("//ws/p" + s + "/*.c").c_str()), StrRef(("//out/c/p" + s + "/*").c_str()));
  }
  int lines = 0;
  for (auto _ : state) {
    MapTable* j = a.Join2(RHS, &b, LHS);
    lines = j->Count();
    delete j;
  }
  state.counters["result"] = lines;
}
BENCHMARK(BM_Join2)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Making a MapApi-sized view unambiguous.
void BM_Disambiguate(benchmark::State& state) {
  for (auto _ : state) {
    MapTable t;
    FillView(t, static_cast<int>(state.range(0)));
    t.Disambiguate();
    benchmark::DoNotOptimize(t.Count());
  }
}
BENCHMARK(BM_Disambiguate)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
