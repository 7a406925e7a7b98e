// RCS archives (kind 0) beside the standard RCS tools on the same files in
// the same run: checking in one more revision into archives of 10 to
// 10,000 revisions (ours with and without fsync, their ci), and checking
// out the head and the oldest revision (ours, their co -p). The archives
// are generated once: a 200-line text in which each revision changes one
// line. Their tools run as child programs, so their times include the
// start of a process; BM_RcsSpawn measures that start alone. Everything
// lives in a fresh temporary directory removed at the end.

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "bench/server/lbr/benchrun.h"
#include "server/lbr/lbr.h"
#include "support/error.h"
#include "support/tunable.h"

namespace {

constexpr int kLines = 200;

// Line i of revision k: the last revision up to k that changed it.
std::string Line(int i, int k) {
  int m = k - ((k - i) % kLines + kLines) % kLines;  // the largest m <= k with m = i (mod kLines)
  return "line " + std::to_string(i) + (m >= 1 ? " as revision " + std::to_string(m) + " left it" : " as it began") + "\n";
}

std::string Content(int k) {
  std::string s;
  for (int i = 1; i <= kLines; ++i) s += Line(i, k);
  return s;
}

// The archive of revisions 1.1 to 1.n: 1.n whole, each older one the
// newer with its changed line put back.
std::string Archive(int n) {
  std::ostringstream s;
  s << "head\t1." << n << ";\naccess;\nsymbols;\nlocks;\ncomment\t@# @;\n\n";
  for (int k = n; k >= 1; --k) {
    s << "\n1." << k << "\ndate\t2020.01.01.00.00.00;\tauthor bench;\tstate Exp;\nbranches;\nnext\t";
    if (k > 1) s << "1." << k - 1;
    s << ";\n";
  }
  s << "\n\ndesc\n@@\n";
  for (int k = n; k >= 1; --k) {
    s << "\n\n1." << k << "\nlog\n@revision " << k << "\n@\ntext\n@";
    if (k == n) {
      s << Content(n);
    } else {
      int j = (k % kLines) + 1;  // the line revision k + 1 changed
      s << "d" << j << " 1\na" << j << " 1\n" << Line(j, k);
    }
    s << "@\n";
  }
  return s.str();
}

void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The scratch directory; every benchmark works in it and goes back to
// where it was, so the other benchmarks of the program keep their own.
struct RcsRoot {
  std::string dir;
  std::map<int, std::string> archives;
  int copies = 0;

  RcsRoot() {
    char tmpl[] = "/tmp/qxbench-rcs-XXXXXX";
    if (mkdtemp(tmpl)) dir = tmpl;
  }
  ~RcsRoot() {
    if (dir.empty()) return;
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str())) {
    }
  }
  const std::string& Of(int n) {
    auto it = archives.find(n);
    if (it == archives.end()) it = archives.emplace(n, Archive(n)).first;
    return it->second;
  }
  // A fresh copy of the archive of n revisions, as name",v" in a new
  // directory; the name relative to the scratch directory.
  std::string Copy(int n) {
    std::string d = "w" + std::to_string(++copies);
    mkdir((dir + "/" + d).c_str(), 0777);
    Spit(dir + "/" + d + "/a.c,v", Of(n));
    return d + "/a.c";
  }
};

RcsRoot& TheRoot() {
  static RcsRoot r;
  return r;
}

// Enters the scratch directory for one benchmark.
class InRoot {
 public:
  InRoot() : ok(false) {
    ok = getcwd(saved, sizeof saved) && !TheRoot().dir.empty() && chdir(TheRoot().dir.c_str()) == 0;
  }
  ~InRoot() {
    if (chdir(saved) != 0) {
    }
  }
  bool ok;

 private:
  char saved[4096];
};

std::unique_ptr<Lbr> Rcs(const std::string& file, int rev, Error* e) {
  std::string r = "1." + std::to_string(rev);
  return std::unique_ptr<Lbr>(Lbr::Create(0, StrRef("//depot/a.c"), StrRef(file.c_str()), StrRef(r.c_str()), e));
}

// One benchmark's archive: a fresh copy of the one of range(0) revisions;
// rev is the head, or the oldest when range(1) is 1.
struct Case {
  explicit Case(benchmark::State& state)
      : state(state), n(static_cast<int>(state.range(0))), rev(state.range(1) ? 1 : n) {
    if (in.ok) file = TheRoot().Copy(n);
  }
  ~Case() { state.counters["revisions"] = n; }

  benchmark::State& state;
  InRoot in;
  int n;
  int rev;
  std::string file;
};

void BM_RcsCheckin(benchmark::State& state) {
  qxtunable.Set(state.range(1) ? "rcs.nofsync=0" : "rcs.nofsync=1");
  Case c(state);
  if (!c.in.ok) return state.SkipWithError("no scratch directory");
  int next = c.n;
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = Content(++next);
    state.ResumeTiming();
    Error e;
    std::unique_ptr<Lbr> a = Rcs(c.file, next, &e);
    if (a) a->Open(LbrWrite, &e);
    if (!e.Test()) a->Write(text.data(), static_cast<int>(text.size()), &e);
    if (!e.Test()) a->Close(&e);
    if (!e.Test()) a->Checkin(&e);
    if (e.Test()) return state.SkipWithError("checkin failed");
  }
  qxtunable.Unset("rcs.nofsync");
}

void BM_RcsPeerCheckin(benchmark::State& state) {
  Case c(state);
  if (!c.in.ok) return state.SkipWithError("no scratch directory");
  int next = c.n;
  for (auto _ : state) {
    state.PauseTiming();
    ++next;
    Spit(c.file, Content(next));
    // A date of its own keeps their checkin from waiting for the clock.
    char date[40];
    std::snprintf(date, sizeof date, "-d2030/01/01 %02d:%02d:%02d", next / 3600 % 24, next / 60 % 60, next % 60);
    state.ResumeTiming();
    if (Run({"ci", "-q", "-f", "-r1." + std::to_string(next), "-mbench", date, c.file, c.file + ",v"}, nullptr) < 0)
      return state.SkipWithError("ci failed (is the rcs package installed?)");
  }
}

void BM_RcsCheckout(benchmark::State& state) {
  Case c(state);
  if (!c.in.ok) return state.SkipWithError("no scratch directory");
  std::string want = Content(c.rev);
  std::unique_ptr<char[]> buf(new char[65536]);
  for (auto _ : state) {
    Error e;
    std::unique_ptr<Lbr> a = Rcs(c.file, c.rev, &e);
    if (a) a->Open(LbrRead, &e);
    size_t size = 0;
    int got;
    while (!e.Test() && (got = a->Read(buf.get(), 65536, &e)) > 0) size += static_cast<size_t>(got);
    if (a && !e.Test()) a->Close(&e);
    if (e.Test() || size != want.size()) return state.SkipWithError("checkout failed");
  }
}

void BM_RcsPeerCheckout(benchmark::State& state) {
  Case c(state);
  if (!c.in.ok) return state.SkipWithError("no scratch directory");
  for (auto _ : state) {
    if (Run({"co", "-q", "-p", "-r1." + std::to_string(c.rev), c.file + ",v"}, "/dev/null") < 0)
      return state.SkipWithError("co failed (is the rcs package installed?)");
  }
}

// The start of a child program alone, to read their times net of it.
void BM_RcsSpawn(benchmark::State& state) {
  for (auto _ : state)
    if (Run({"true"}, nullptr) < 0) return state.SkipWithError("true failed");
}

void Sizes(benchmark::internal::Benchmark* b, bool flag) {
  for (int n : {10, 100, 1000, 10000}) {
    if (flag) {
      b->Args({n, 0});
      b->Args({n, 1});
    } else {
      b->Args({n, 0});
    }
  }
}

BENCHMARK(BM_RcsSpawn)->Unit(benchmark::kMillisecond)->UseRealTime();
// Checkin: second argument 1 syncs the replacement (the default), 0 not.
BENCHMARK(BM_RcsCheckin)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, true); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RcsPeerCheckin)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, false); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
// Checkout: second argument 0 the head, 1 the oldest revision.
BENCHMARK(BM_RcsCheckout)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, true); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RcsPeerCheckout)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, true); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
