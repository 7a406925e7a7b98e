#!/bin/sh
# Times the diff engine against the system's diff program on the same files
# in one run, with peak memory of each. Builds the release benchmarks first.
set -e
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCH=ON >/dev/null
cmake --build "$BUILD" --target support_bench >/dev/null
exec "$BUILD/bench/support/support_bench" --benchmark_filter='BM_Diff_' "$@"
