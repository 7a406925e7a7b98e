/*
 * Times appending 16-byte pieces to a string buffer, and a comparison of two paths that differ
 * only in the last digit of their number.
 */
#include "support/strbuf.h"

#include <benchmark/benchmark.h>

// Appends must stay amortised constant time per byte.
static void BM_StrBufAppend(benchmark::State& state) {
  for (auto _ : state) {
    // A new buffer each pass, so its growth is timed too.
    StrBuf b;
    for (int i = 0; i < state.range(0); ++i) b.Append("0123456789abcdef", 16ul);
    benchmark::DoNotOptimize(b.Text());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 16);
}
BENCHMARK(BM_StrBufAppend)->Range(8, 1 << 16);

static void BM_NaturalCompare(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(StrPtr::NCompare("//depot/main/file1234.c", "//depot/main/file1235.c"));
}
BENCHMARK(BM_NaturalCompare);
