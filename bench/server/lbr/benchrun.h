// Benchmark helper: running a program without a shell, as the benchmarks
// set up their trees and servers; a peer measured beside us goes through
// bench::RunPeer, which notes its memory.

#ifndef QX_BENCH_SERVER_LBR_BENCHRUN_H
#define QX_BENCH_SERVER_LBR_BENCHRUN_H

#include <string>
#include <vector>

#include "bench/benchutil.h"

// Runs a program without a shell, standard output to a file when given;
// 0, or -1 when it failed.
inline long Run(const std::vector<std::string>& argv, const char* out) {
  return bench::RunPeer(argv, out, 0, false).ok ? 0 : -1;
}

#endif
