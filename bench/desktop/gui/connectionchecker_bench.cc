// The GUI thread's processor time while a connection check waits on a
// server that does not answer: a local qxd held stopped (SIGSTOP on its
// process group) and resumed 500 ms later. "cpu_share" is the GUI thread's
// processor time over the wall time of the check; a wait that serves
// events without spinning keeps it near 0, a polling loop near 1.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <time.h>

#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/gui/connectionchecker.h"
#include "tests/e2e/e2etest.h"

namespace {

const int kStoppedMs = 500;

// The end-to-end fixture's server, kept up for the whole run.
class StoppableServer : public QxdTest {
 public:
  void TestBody() override {}
  bool Start() {
    SetUp();
    return !port.empty() && ServerPid() > 0;
  }
  void Stop() { TearDown(); }
  // The listener and its connections alike.
  void Signal(int sig) const { kill(-ServerPid(), sig); }
  using QxdTest::port;
};

StoppableServer* Server() {
  static StoppableServer* server = [] {
    auto* s = new StoppableServer;
    if (!s->Start()) {
      std::fprintf(stderr, "qxd did not start\n");
      delete s;
      return static_cast<StoppableServer*>(nullptr);
    }
    std::atexit([] { Server()->Stop(); });
    return s;
  }();
  return server;
}

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void BM_CheckAgainstAStoppedServer(benchmark::State& state) {
  EnsureBenchApp();
  StoppableServer* server = Server();
  if (!server) return state.SkipWithError("no qxd");
  Op::Configuration config;
  config.setPort(QString::fromStdString(server->port));
  double cpu = 0;
  double wall = 0;
  int failed = 0;
  for (auto _ : state) {
    Gui::ConnectionChecker checker(config);
    server->Signal(SIGSTOP);
    QTimer::singleShot(kStoppedMs, [server] { server->Signal(SIGCONT); });
    QElapsedTimer clock;
    clock.start();
    const double before = ThreadCpuSeconds();
    failed += checker.check() != Op::CCS_Ok;
    cpu += ThreadCpuSeconds() - before;
    wall += clock.nsecsElapsed() / 1e9;
  }
  server->Signal(SIGCONT);
  if (failed) state.SkipWithError("a check failed");
  state.counters["cpu_share"] = wall > 0 ? cpu / wall : 0;
}
BENCHMARK(BM_CheckAgainstAStoppedServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
