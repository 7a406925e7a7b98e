// A tagged fstat of 100,000 files on a real qxd, captured as records by a
// broker connection, beside qxrun printing the same fstat in the same run.
// The server root is seeded once (sync_seed) in a temporary folder and the
// server stopped at exit.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/server/lbr/benchrun.h"
#include "sandbox/conn/connection.h"

namespace {

const int kDirs = 100;
const int kFilesPerDir = 1000;

struct Server {
  Server() {
    char tmpl[] = "/tmp/qxconnbench.XXXXXX";
    scratch = mkdtemp(tmpl);
    const std::string tree = scratch + "/tree", root = scratch + "/root";
    mkdir(tree.c_str(), 0700);
    mkdir(root.c_str(), 0700);
    mkdir((scratch + "/ws").c_str(), 0700);
    for (int d = 0; d < kDirs; ++d) {
      std::string dir = tree + "/d" + std::to_string(d);
      mkdir(dir.c_str(), 0700);
      for (int f = 0; f < kFilesPerDir; ++f)
        std::ofstream(dir + "/file" + std::to_string(f) + ".txt") << "line " << f << "\n";
    }
    char cwd[4096];
    // sync_seed writes the tables of the folder it runs in.
    bool seeded = getcwd(cwd, sizeof cwd) && chdir(root.c_str()) == 0 &&
                  Run({SYNC_SEED_PROGRAM, tree, scratch + "/ws"}, "/dev/null") >= 0;
    if (chdir(cwd) != 0 || !seeded) {
      std::fprintf(stderr, "sync_seed failed\n");
      std::exit(1);
    }
    port = "127.0.0.1:" + std::to_string(20000 + getpid() % 20000);
    pid = fork();
    if (pid == 0) {
      execl(QXD_PROGRAM, QXD_PROGRAM, "-r", root.c_str(), "-p", port.c_str(), "-L",
            (scratch + "/qxd.log").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    Conn::Connection::WaitForServerStartup(port, Log::PAuditLog());
  }
  ~Server() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    Run({"rm", "-rf", scratch}, nullptr);
  }
  std::string scratch;
  std::string port;
  pid_t pid = -1;
};

Server& TheServer() {
  static Server server;
  return server;
}

void BM_FstatCapture_Ours(benchmark::State& state) {
  Server& s = TheServer();
  // As the broker's connections do, with the command and its summary logged.
  Log::PAuditLog audit = std::make_shared<Log::AuditLog>();
  audit->Open(s.scratch + "/audit.log");
  Conn::PConnection c = Conn::Connection::Create(
      Conn::Connection::FromArgs("bench").Port(s.port).User("bench").Client("ws").Audit(audit));
  size_t records = 0;
  double heldPerRecord = 0;
  bench::AnonPeak own;
  for (auto _ : state) {
    c->Run(0, "help");  // the last fstat's records go first
    size_t before = mallinfo2().uordblks;
    c->Run(1, "fstat", "//depot/...");
    records = c->Dicts().size();
    heldPerRecord = double(mallinfo2().uordblks - before) / double(records);
  }
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  state.counters["records"] = double(records);
  state.counters["bytes_per_record"] = heldPerRecord;
  state.counters["peak_rss_mb"] = self.ru_maxrss / 1024.0;
  state.counters["peak_anon_mb"] = own.end() / 1024.0;
}

void BM_FstatPrint_Qxrun(benchmark::State& state) {
  Server& s = TheServer();
  bench::Peaks peak;
  for (auto _ : state) {
    const bench::Peaks run = bench::RunPeer({QXRUN_PROGRAM, "-p", s.port, "-u", "bench", "-c", "ws", "-d",
                                             s.scratch + "/ws", "-t", "fstat", "//depot/..."});
    if (!run.ok) state.SkipWithError("qxrun failed");
    peak.residentKb = std::max(peak.residentKb, run.residentKb);
    peak.anonKb = std::max(peak.anonKb, run.anonKb);
  }
  state.counters["peak_rss_mb"] = peak.residentKb / 1024.0;
  state.counters["peak_anon_mb"] = peak.anonKb / 1024.0;
}

BENCHMARK(BM_FstatCapture_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FstatPrint_Qxrun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
