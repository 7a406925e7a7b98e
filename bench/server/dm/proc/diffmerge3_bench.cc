// The three-way merge engine against the system's diff3 -m on the same
// files in the same run: a base of 100,000 lines and two revisions that
// each change a different 1% of its lines. Counters give the peak memory of
// each side (peak_rss_kb its peak resident size, peak_anon_kb its own
// memory, the peak of RssAnon sampled, without the pages of the files it
// maps); the merged text is read through a buffer and dropped.

#include <benchmark/benchmark.h>


#include <fstream>
#include <random>
#include <string>

#include "bench/benchutil.h"
#include "server/dm/proc/diffmerge3.h"
#include "support/error.h"
#include "support/filesys.h"

namespace {

using bench::Line;
using bench::PeakKb;
using bench::TempPath;

struct Files {
  ~Files() {
    unlink(base.c_str());
    unlink(theirs.c_str());
    unlink(yours.c_str());
  }
  std::string base, theirs, yours;
};

const Files& Inputs() {
  static Files f = [] {
    std::mt19937 rng(3);
    std::string b, t, y;
    for (int i = 0; i < 100000; ++i) {
      std::string l = Line(rng, "line", i);
      b += l;
      // Every hundredth line for each side, never the same one.
      t += i % 100 == 17 ? Line(rng, "theirs", i) : l;
      y += i % 100 == 71 ? Line(rng, "yours", i) : l;
    }
    Files r{TempPath(), TempPath(), TempPath()};
    std::ofstream(r.base) << b;
    std::ofstream(r.theirs) << t;
    std::ofstream(r.yours) << y;
    return r;
  }();
  return f;
}

void BM_Merge3_Changed1pct_Ours(benchmark::State& state) {
  const Files& files = Inputs();
  long long bytes = 0;
  bench::AnonPeak own;
  for (auto _ : state) {
    FileSys* fb = FileSys::Create(FileBinary);
    FileSys* ft = FileSys::Create(FileBinary);
    FileSys* fy = FileSys::Create(FileBinary);
    fb->Set(StrRef(files.base.c_str()));
    ft->Set(StrRef(files.theirs.c_str()));
    fy->Set(StrRef(files.yours.c_str()));
    {
      DiffFlags flags;
      Error e;
      DiffMerge3 m(fb, ft, fy, flags, LineLf, &e);
      if (e.Test()) {
        state.SkipWithError("cannot read the inputs");
        break;
      }
      char buf[8192];
      int len;
      bytes = 0;
      while (int f = m.Read(buf, sizeof buf, &len))
        if (f & DiffMerge3::kResult) bytes += len;
    }
    delete fb;
    delete ft;
    delete fy;
  }
  state.counters["merged_bytes"] = static_cast<double>(bytes);
  state.counters["peak_rss_kb"] = static_cast<double>(PeakKb());
  state.counters["peak_anon_kb"] = static_cast<double>(own.end());
}

void BM_Merge3_Changed1pct_Diff3(benchmark::State& state) {
  const Files& files = Inputs();
  bench::Peaks peak;
  for (auto _ : state) {
    peak = bench::RunPeer({"/usr/bin/diff3", "-m", files.yours, files.base, files.theirs}, "/dev/null", 1);
    if (!peak.ok) {
      state.SkipWithError("diff3 failed");
      break;
    }
  }
  state.counters["peak_rss_kb"] = static_cast<double>(peak.residentKb);
  state.counters["peak_anon_kb"] = static_cast<double>(peak.anonKb);
}

BENCHMARK(BM_Merge3_Changed1pct_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Merge3_Changed1pct_Diff3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
