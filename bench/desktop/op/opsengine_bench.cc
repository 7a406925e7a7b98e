// One hundred commands in a row against a local qxd, through the operations
// engine (an operation per command, waited for on the calling thread, run
// as a task on the thread pool over the pooled connection) and, beside it,
// through the client library alone over one ClientApi. Each iteration
// opens its link afresh; "links" counts the links the engine opened and
// "per_op" is the time of one command. The command is "counters" with one
// counter set, a one-row command qxd answers.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>

#include "client/clientapi.h"
#include "client/clientuser.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "desktop/op/taskwaiter.h"
#include "support/error.h"
#include "tests/e2e/e2etest.h"

namespace {

const int kOperations = 100;

// The end-to-end fixture's server, kept up for the whole run.
class BenchServer : public QxdTest {
 public:
  void TestBody() override {}
  bool Start() {
    SetUp();
    return !port.empty() && QxdMode({"-c", "set monitor=1"}).status == 0;
  }
  void Stop() { TearDown(); }
  using QxdTest::port;
};

BenchServer* Server() {
  static BenchServer* server = [] {
    auto* s = new BenchServer;
    if (!s->Start()) {
      std::fprintf(stderr, "qxd did not start\n");
      delete s;
      return static_cast<BenchServer*>(nullptr);
    }
    std::atexit([] { Server()->Stop(); });
    return s;
  }();
  return server;
}

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "desktop_op_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

void PerOperation(benchmark::State& state) {
  state.counters["per_op"] = benchmark::Counter(
      kOperations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EngineOperations(benchmark::State& state) {
  EnsureApplication();
  BenchServer* server = Server();
  if (!server) return state.SkipWithError("no qxd");
  Op::Configuration config;
  config.setPort(QString::fromStdString(server->port));
  config.setUser("alice");
  config.setClient("ws");
  int links = 0;
  int failed = 0;
  for (auto _ : state) {
    Op::Context context;
    QObject::connect(&context, &Op::Context::connected, [&] { ++links; });
    context.setConfiguration(config);
    for (int i = 0; i < kOperations; ++i) {
      Op::Operation* op = Op::Operation::Create(Op::OP_COUNTERS);
      op->setIsTagged(true);
      QObject::connect(op, &Op::Operation::done,
                       [&failed](const Op::Operation& o) { failed += !o.succeeded(); });
      Op::TaskWaiter wait(op, &context);
    }
    context.shutdown(10000);
  }
  if (failed) state.SkipWithError("a command failed");
  state.counters["links"] = benchmark::Counter(links, benchmark::Counter::kAvgIterations);
  PerOperation(state);
}
BENCHMARK(BM_EngineOperations)->Unit(benchmark::kMillisecond)->UseRealTime();

class CountingUser : public ClientUser {
 public:
  void OutputStat(StrDict*) override { ++rows; }
  void Message(Error* e) override { failed += e->GetSeverity() > E_INFO; }
  void HandleError(Error*) override { ++failed; }
  int rows = 0;
  int failed = 0;
};

void BM_ClientLibraryDirectly(benchmark::State& state) {
  BenchServer* server = Server();
  if (!server) return state.SkipWithError("no qxd");
  CountingUser user;
  int failed = 0;
  for (auto _ : state) {
    ClientApi api;
    api.SetPort(server->port.c_str());
    api.SetProtocol("api", "72");
    Error e;
    api.Init(&e);
    if (e.Test()) return state.SkipWithError("no connection");
    api.SetUser("alice");
    api.SetClient("ws");
    for (int i = 0; i < kOperations; ++i) {
      api.SetVar("tag", "yes");
      api.Run("counters", &user);
    }
    api.Final(&e);
    failed += e.Test();
  }
  if (failed || user.failed || user.rows != kOperations * static_cast<int>(state.iterations()))
    state.SkipWithError("a command failed");
  state.counters["links"] = benchmark::Counter(1);
  PerOperation(state);
}
BENCHMARK(BM_ClientLibraryDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
