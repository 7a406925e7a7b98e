// The diff engine and its unified output against the system's diff program
// on the same files in the same run: two 100,000-line files with 1% of the
// lines changed, and two unrelated 20,000-line files. Counters give the
// engine's line tables and search arrays, and the peak memory of each side:
// peak_rss_kb its peak resident size, peak_anon_kb its own memory (the
// peak of RssAnon, sampled), without the pages of the files it maps.

#include <benchmark/benchmark.h>


#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench/benchutil.h"
#include "support/diff.h"
#include "support/error.h"
#include "support/filesys.h"

namespace {

using bench::Line;
using bench::PeakKb;
using bench::TempPath;

struct Files {
  ~Files() {
    unlink(a.c_str());
    unlink(b.c_str());
  }
  std::string a, b;
  int lines;
};

const Files& Changed() {
  static Files f = [] {
    std::mt19937 rng(1);
    std::string a, b;
    for (int i = 0; i < 100000; ++i) {
      std::string l = Line(rng, "line", i);
      a += l;
      b += rng() % 100 == 0 ? Line(rng, "edit", i) : l;
    }
    Files r{TempPath(), TempPath(), 100000};
    std::ofstream(r.a) << a;
    std::ofstream(r.b) << b;
    return r;
  }();
  return f;
}

const Files& Unrelated() {
  static Files f = [] {
    std::mt19937 rng(2);
    std::string a, b;
    for (int i = 0; i < 20000; ++i) {
      a += Line(rng, "old", i);
      b += Line(rng, "new", i);
    }
    Files r{TempPath(), TempPath(), 20000};
    std::ofstream(r.a) << a;
    std::ofstream(r.b) << b;
    return r;
  }();
  return f;
}

void Ours(benchmark::State& state, const Files& files) {
  FILE* out = std::fopen("/dev/null", "wb");
  double tableBytes = 0, searchBytes = 0;
  bench::AnonPeak own;
  for (auto _ : state) {
    FileSys* fa = FileSys::Create(FileBinary);
    FileSys* fb = FileSys::Create(FileBinary);
    fa->Set(StrRef(files.a.c_str()));
    fb->Set(StrRef(files.b.c_str()));
    DiffFlags flags;
    flags.Init("u");
    {
      Diff d;
      d.SetOutput(out);
      Error e;
      d.SetInput(fa, fb, flags, &e);
      if (e.Test()) {
        state.SkipWithError("cannot read the inputs");
        break;
      }
      d.DiffWithFlags(flags);
      tableBytes = d.TableBytes();
      searchBytes = d.SearchBytes();
    }
    delete fa;
    delete fb;
  }
  std::fclose(out);
  state.counters["table_bytes_per_line"] = tableBytes / (2.0 * files.lines);
  state.counters["search_bytes"] = searchBytes;
  state.counters["peak_rss_kb"] = static_cast<double>(PeakKb());
  state.counters["peak_anon_kb"] = static_cast<double>(own.end());
}

void Gnu(benchmark::State& state, const Files& files) {
  bench::Peaks peak;
  for (auto _ : state) {
    peak = bench::RunPeer({"/usr/bin/diff", "-u", files.a, files.b}, "/dev/null", 1);
    if (!peak.ok) {
      state.SkipWithError("diff program failed");
      break;
    }
  }
  state.counters["peak_rss_kb"] = static_cast<double>(peak.residentKb);
  state.counters["peak_anon_kb"] = static_cast<double>(peak.anonKb);
}

void BM_Diff_Changed1pct_Ours(benchmark::State& s) { Ours(s, Changed()); }
void BM_Diff_Changed1pct_Gnu(benchmark::State& s) { Gnu(s, Changed()); }
void BM_Diff_Unrelated_Ours(benchmark::State& s) { Ours(s, Unrelated()); }
void BM_Diff_Unrelated_Gnu(benchmark::State& s) { Gnu(s, Unrelated()); }

BENCHMARK(BM_Diff_Changed1pct_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Diff_Changed1pct_Gnu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Diff_Unrelated_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Diff_Unrelated_Gnu)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
