// Storing and reading back a 1 GiB revision through the librarian, as a
// full copy (kind 1) and as a gzip copy (kind 3), at lbr.bufsize 4096 and
// 65536, beside the programs a user would reach for: cp of the same file,
// and gzip -1 with gzip -dc. Throughput is in bytes per second of the
// revision; peak_rss_MiB is the peak resident size of whoever did the work
// (this process, reset before each run, or the child program) and
// peak_anon_MiB its own memory (the peak of RssAnon, sampled), without the
// pages of the files it reads and writes. The file lives in a fresh
// temporary directory that is removed at the end.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/server/lbr/benchrun.h"
#include "server/lbr/lbr.h"
#include "support/error.h"
#include "support/tunable.h"

namespace {

constexpr long long kMiB = 1 << 20;
constexpr long long kSize = 1024 * kMiB;

// A source-like text block: lines of words from a small vocabulary.
std::string TextBlock() {
  static const char* const words[] = {"int",    "return", "if",     "else",  "for",
                                      "while",  "struct", "const",  "char",  "void",
                                      "buffer", "length", "error",  "file",  "revision",
                                      "=",      "==",     "(",      ")",     "{",
                                      "}",      ";",      "->",     "0",     "1"};
  std::string s;
  unsigned x = 12345;
  while (s.size() < static_cast<size_t>(kMiB)) {
    int indent = (x >> 7) % 4;
    s.append(2 * indent, ' ');
    int n = 3 + (x >> 11) % 9;
    for (int i = 0; i < n; ++i) {
      x = x * 1103515245u + 12345u;
      s += words[(x >> 16) % (sizeof words / sizeof words[0])];
      s += ' ';
    }
    s += '\n';
  }
  s.resize(kMiB);
  return s;
}

struct Root {
  std::string dir;
  std::string source;
  char oldDir[4096];
  bool ok = false;

  Root() {
    char tmpl[] = "/tmp/qxbench-lbr-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    if (!getcwd(oldDir, sizeof oldDir) || chdir(dir.c_str()) != 0) return;
    source = dir + "/source.c";
    std::string block = TextBlock();
    FILE* f = std::fopen(source.c_str(), "wb");
    if (!f) return;
    for (long long done = 0; done < kSize; done += kMiB) std::fwrite(block.data(), 1, kMiB, f);
    ok = std::fclose(f) == 0;
  }
  ~Root() {
    if (chdir(oldDir) != 0) {
    }
    if (!dir.empty()) {
      std::string cmd = "rm -rf '" + dir + "'";
      if (std::system(cmd.c_str())) {
      }
    }
  }
};

Root& TheRoot() {
  static Root r;
  return r;
}

void ResetPeak() {
  std::ofstream c("/proc/self/clear_refs");
  c << "5";
}

void Report(benchmark::State& state, const bench::Peaks& peak) {
  state.SetBytesProcessed(state.iterations() * kSize);
  state.counters["peak_rss_MiB"] = peak.residentKb / 1024.0;
  state.counters["peak_anon_MiB"] = peak.anonKb / 1024.0;
}

void SetBufSize(int n) { qxtunable.Set(("lbr.bufsize=" + std::to_string(n)).c_str()); }

// Stores the source file as a revision: read in lbr.bufsize blocks,
// written through the archive, checked in.
void Store(int kind, Error* e) {
  std::unique_ptr<Lbr> a(
      Lbr::Create(kind, StrRef("//depot/big.c"), StrRef("depot/big.c"), StrRef("1.1"), e));
  if (!a) return;
  int fd = open(TheRoot().source.c_str(), O_RDONLY);
  if (fd < 0) {
    e->Sys("open", TheRoot().source.c_str());
    return;
  }
  int size = Lbr::BufferSize();
  std::unique_ptr<char[]> buf(new char[size]);
  a->Open(LbrWrite, e);
  ssize_t n;
  while (!e->Test() && (n = read(fd, buf.get(), size)) > 0) a->Write(buf.get(), static_cast<int>(n), e);
  close(fd);
  if (!e->Test()) a->Close(e);
  if (!e->Test()) a->Checkin(e);
}

void Remove(int kind) {
  Error e;
  std::unique_ptr<Lbr> a(
      Lbr::Create(kind, StrRef("//depot/big.c"), StrRef("depot/big.c"), StrRef("1.1"), &e));
  if (a) a->Delete(&e);
}

void BM_LbrStore(benchmark::State& state) {
  int kind = static_cast<int>(state.range(0));
  SetBufSize(static_cast<int>(state.range(1)));
  if (!TheRoot().ok) return state.SkipWithError("no source file");
  bench::Peaks peak;
  for (auto _ : state) {
    state.PauseTiming();
    Remove(kind);
    sync();
    ResetPeak();
    bench::AnonPeak own;
    state.ResumeTiming();
    Error e;
    Store(kind, &e);
    state.PauseTiming();
    peak.residentKb = bench::StatusKb("VmHWM");
    peak.anonKb = own.end();
    if (e.Test()) return state.SkipWithError("store failed");
    state.ResumeTiming();
  }
  Report(state, peak);
}

void BM_LbrReadBack(benchmark::State& state) {
  int kind = static_cast<int>(state.range(0));
  SetBufSize(static_cast<int>(state.range(1)));
  if (!TheRoot().ok) return state.SkipWithError("no source file");
  Error e;
  Store(kind, &e);
  if (e.Test()) return state.SkipWithError("store failed");
  std::unique_ptr<Lbr> a(
      Lbr::Create(kind, StrRef("//depot/big.c"), StrRef("depot/big.c"), StrRef("1.1"), &e));
  bench::Peaks peak;
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeak();
    bench::AnonPeak own;
    state.ResumeTiming();
    long long size = Lbr::FileSize(a.get(), &e);
    state.PauseTiming();
    peak.residentKb = bench::StatusKb("VmHWM");
    peak.anonKb = own.end();
    if (e.Test() || size != kSize) return state.SkipWithError("read back failed");
    state.ResumeTiming();
  }
  Remove(kind);
  Report(state, peak);
}

void Peer(benchmark::State& state, const std::vector<std::string>& argv, const char* out) {
  if (!TheRoot().ok) return state.SkipWithError("no source file");
  bench::Peaks peak;
  for (auto _ : state) {
    state.PauseTiming();
    unlink("copy.c");
    sync();
    state.ResumeTiming();
    peak = bench::RunPeer(argv, out);
    if (!peak.ok) return state.SkipWithError("the program failed");
  }
  Report(state, peak);
}

void BM_Cp(benchmark::State& state) { Peer(state, {"cp", TheRoot().source, "copy.c"}, nullptr); }

void BM_CpReadBack(benchmark::State& state) {
  Peer(state, {"cp", TheRoot().source, "/dev/null"}, nullptr);
}

void BM_Gzip1(benchmark::State& state) {
  Peer(state, {"gzip", "-1", "-c", TheRoot().source}, "copy.c.gz");
}

void BM_Gzip1ReadBack(benchmark::State& state) {
  if (Run({"gzip", "-1", "-c", TheRoot().source}, "copy.c.gz") < 0)
    return state.SkipWithError("gzip failed");
  Peer(state, {"gzip", "-dc", "copy.c.gz"}, "/dev/null");
  unlink("copy.c.gz");
}

// Full copies beside cp, gzip copies beside gzip -1.
BENCHMARK(BM_Cp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LbrStore)->Args({1, 4096})->Args({1, 65536})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpReadBack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LbrReadBack)->Args({1, 4096})->Args({1, 65536})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gzip1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LbrStore)->Args({3, 4096})->Args({3, 65536})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gzip1ReadBack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LbrReadBack)->Args({3, 4096})->Args({3, 65536})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
