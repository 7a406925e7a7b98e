// The line matcher over a file of 10^6 lines, a fixed string and a regular
// expression, beside the system's grep on the same file in the same run
// (lines per second; allocations per matching line on our side), and the
// line annotation of a 10,000-line file through 500 revisions (time, the
// process's peak resident size and its own memory during the annotation,
// the peak of RssAnon sampled).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "server/dm/proc/lineannotation.h"
#include "server/rh/regexmatcher.h"
#include "support/error.h"
#include "support/filestrptr.h"

extern "C" {
void* __real_malloc(size_t);
void* __real_realloc(void*, size_t);
void* __real_calloc(size_t, size_t);
}

namespace {
long allocations = 0;
}

extern "C" {
void* __wrap_malloc(size_t n) {
  ++allocations;
  return __real_malloc(n);
}
void* __wrap_realloc(void* p, size_t n) {
  ++allocations;
  return __real_realloc(p, n);
}
void* __wrap_calloc(size_t c, size_t n) {
  ++allocations;
  return __real_calloc(c, n);
}
}

namespace {

constexpr int kLines = 1000000;

const std::string& Corpus() {
  static std::string path = [] {
    char tmpl[] = "/tmp/qxgrepbench.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    std::mt19937 rng(3);
    static const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon",
                                        "static", "return", "value", "index", "buffer"};
    std::ofstream out(tmpl);
    for (int i = 0; i < kLines; ++i) {
      out << "    ";
      int n = 3 + static_cast<int>(rng() % 8);
      for (int w = 0; w < n; ++w) out << words[rng() % 10] << (w + 1 < n ? " " : "");
      if (rng() % 1000 == 0) out << " needle_" << i;
      out << ";\n";
    }
    return std::string(tmpl);
  }();
  return path;
}

struct Cleanup {
  ~Cleanup() { unlink(Corpus().c_str()); }
} cleanup;

// Every line of the file through the matcher, read as grep reads it.
void Ours(benchmark::State& state, int flags, const char* pattern) {
  RegexMatcher m(flags);
  Error e;
  m.compile(pattern, &e);
  if (e.Test()) {
    state.SkipWithError("pattern refused");
    return;
  }
  long hits = 0;
  long allocs = 0;
  std::vector<char> buf(65536 + 1);
  for (auto _ : state) {
    FILE* f = std::fopen(Corpus().c_str(), "rb");
    if (!f) {
      state.SkipWithError("no corpus");
      return;
    }
    hits = 0;
    long before = allocations;
    size_t carried = 0;
    for (;;) {
      size_t n = std::fread(buf.data() + carried, 1, buf.size() - 1 - carried, f);
      size_t have = carried + n;
      if (!have) break;
      char* start = buf.data();
      char* end = buf.data() + have;
      char* nl;
      while ((nl = static_cast<char*>(memchr(start, '\n', static_cast<size_t>(end - start))))) {
        Error me;
        hits += m.matches(StrRef(start, static_cast<int>(nl - start)), &me);
        start = nl + 1;
      }
      carried = static_cast<size_t>(end - start);
      memmove(buf.data(), start, carried);
      if (!n) break;
    }
    allocs = allocations - before;
    std::fclose(f);
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(kLines), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["matches"] = static_cast<double>(hits);
  state.counters["allocs_per_match"] = hits ? static_cast<double>(allocs) / hits : 0;
}

void System(benchmark::State& state, const char* option, const char* pattern) {
  // A file, not /dev/null: GNU grep writing to /dev/null stops at the first
  // match, as -q does, and would not read the corpus through.
  const std::string count = bench::TempPath();
  for (auto _ : state) {
    // grep exits 1 when no line matches.
    if (!bench::RunPeer({"grep", "-c", option, "-e", pattern, Corpus()}, count.c_str(), 1, false).ok) {
      state.SkipWithError("grep failed");
      break;
    }
  }
  unlink(count.c_str());
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(kLines), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Grep_Fixed_Ours(benchmark::State& s) { Ours(s, RegexMatcher::kFixed, "needle_"); }
void BM_Grep_Fixed_System(benchmark::State& s) { System(s, "-F", "needle_"); }
void BM_Grep_Regex_Ours(benchmark::State& s) { Ours(s, RegexMatcher::kBasic, "ret[a-z]+ (index|value);$"); }
void BM_Grep_Regex_System(benchmark::State& s) { System(s, "-E", "ret[a-z]+ (index|value);$"); }
void BM_Grep_RegexIgnoreCase_Ours(benchmark::State& s) {
  Ours(s, RegexMatcher::kBasic | RegexMatcher::kIgnoreCase, "GAMMA.*needle");
}
void BM_Grep_RegexIgnoreCase_System(benchmark::State& s) { System(s, "-i", "GAMMA.*needle"); }

BENCHMARK(BM_Grep_Fixed_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Grep_Fixed_System)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Grep_Regex_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Grep_Regex_System)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Grep_RegexIgnoreCase_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Grep_RegexIgnoreCase_System)->Unit(benchmark::kMillisecond)->UseRealTime();

// 500 revisions of a 10,000-line file, each changing, adding or dropping a
// few lines, annotated oldest first. Each revision's text is made while the
// clock stands; only it and the one before it are in memory, as the server
// keeps them.
void BM_Annotate_10000Lines_500Revisions(benchmark::State& state) {
  long nodes = 0;
  bench::AnonPeak own;
  for (auto _ : state) {
    std::mt19937 rng(5);
    std::vector<std::string> lines;
    for (int i = 0; i < 10000; ++i) lines.push_back("line " + std::to_string(i) + " of the file\n");
    StrBuf texts[2];
    LineAnnotation a(nullptr);
    Error e;
    for (int r = 0; r < 500; ++r) {
      state.PauseTiming();
      for (int k = 0; k < 5 && r; ++k) {
        size_t at = rng() % lines.size();
        switch (rng() % 3) {
          case 0: lines[at] = "edit " + std::to_string(r) + "." + std::to_string(k) + "\n"; break;
          case 1: lines.insert(lines.begin() + static_cast<long>(at), "new " + std::to_string(r) + "\n"); break;
          default: lines.erase(lines.begin() + static_cast<long>(at)); break;
        }
      }
      StrBuf& text = texts[r % 2];
      text.Clear();
      for (auto& l : lines) text.Append(l.data(), static_cast<int>(l.size()));
      state.ResumeTiming();
      a.AddRevision(new FileStrPtr(&text), r + 1, 0, &e);
      if (e.Test()) {
        state.SkipWithError("revision refused");
        return;
      }
    }
    nodes = 0;
    int lower, upper;
    StrRef line;
    while (a.NextLine(&lower, &upper, &line, 0)) ++nodes;
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  state.counters["lines_kept"] = static_cast<double>(nodes);
  state.counters["peak_rss_kb"] = static_cast<double>(ru.ru_maxrss);
  state.counters["peak_anon_kb"] = static_cast<double>(own.end());
}

BENCHMARK(BM_Annotate_10000Lines_500Revisions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
