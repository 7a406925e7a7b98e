#include "support/strdict.h"
#include "support/strops.h"

#include <benchmark/benchmark.h>

// An RPC message or spec carries a few dozen variables; every lookup scans.
static void BM_StrBufDictLookup(benchmark::State& state) {
  StrBufDict d;
  for (int i = 0; i < state.range(0); ++i) d.SetVar(StrVarName(StrRef("depotFile"), i), StrRef("//depot/x"));
  StrVarName last(StrRef("depotFile"), static_cast<int>(state.range(0) - 1));
  for (auto _ : state) benchmark::DoNotOptimize(d.GetVar(last));
}
BENCHMARK(BM_StrBufDictLookup)->Range(4, 256);

// Every error message is formatted through Expand2.
static void BM_Expand2(benchmark::State& state) {
  BufferDict d;
  d.SetVar("depotFile", "//depot/main/file.c");
  d.SetVar("rev", "12");
  StrRef fmt("%depotFile%[#%rev%] - file(s) not opened[ on this client %client%|.]");
  StrBuf out;
  for (auto _ : state) {
    out.Clear();
    StrOps::Expand2(out, fmt, d);
    benchmark::DoNotOptimize(out.Text());
  }
}
BENCHMARK(BM_Expand2);
