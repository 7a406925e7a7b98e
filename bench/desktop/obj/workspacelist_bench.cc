// The workspace list of a qxd seeded with 50,000 workspaces, loaded in one
// "clients" answer (fetch mode 0): the time to the first partial notice
// (after 100 rows) and to the end, the longest stall of the GUI thread
// while the rows arrive (delivery yields every 49 ms; the target is under
// 100 ms), the memory per workspace, and list() through a host post
// filter over the whole list. Also displayNames of 5,000 streams, which
// yields every 50 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/desktop/obj/benchutil_obj.h"
#include "desktop/obj/client.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/streamlist.h"
#include "desktop/op/context.h"
#include "tests/e2e/e2etest.h"

namespace {

constexpr int kWorkspaces = 50000;
constexpr int kStreams = 5000;

class BenchServer : public QxdTest {
 public:
  void TestBody() override {}
  bool Start() {
    SetUp();
    if (port.empty()) return false;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kWorkspaces; ++i) Workspace("ws" + std::to_string(i), "user" + std::to_string(i % 50));
    std::fprintf(stderr, "seeded %d workspaces in %lld ms\n", kWorkspaces, static_cast<long long>(t.elapsed()));
    return !HasFailure();
  }
  void Stop() { TearDown(); }
  using QxdTest::port;
};

BenchServer* Server() {
  static BenchServer* server = [] {
    auto* s = new BenchServer;
    if (!s->Start()) {
      std::fprintf(stderr, "qxd did not start or was not seeded\n");
      delete s;
      return static_cast<BenchServer*>(nullptr);
    }
    std::atexit([] { Server()->Stop(); });
    return s;
  }();
  return server;
}

// Resident bytes of this process.
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * sysconf(_SC_PAGESIZE);
}

void BM_WorkspaceListFromQxd(benchmark::State& state) {
  App();
  BenchServer* server = Server();
  if (!server) return state.SkipWithError("no qxd");
  for (auto _ : state) {
    state.PauseTiming();
    Op::Context context;
    auto stash = std::make_unique<Obj::Stash>(QString(), &context);
    stash->setCheckConnectionAfterConfigChange(false);
    Op::Configuration c;
    c.setPort(QString::fromStdString(server->port));
    c.setUser("alice");
    stash->setConfiguration(c);
    stash->setSpecListFetchMode(0);
    Ptr<Obj::FormList> list = stash->formListForType(Obj::CLIENT);
    const double before = ResidentBytes();
    QElapsedTimer clock;
    double firstPartialMs = -1;
    QObject::connect(list.get(), QOverload<>::of(&Obj::Object::updated), [&] {
      if (firstPartialMs < 0 && list->isProcessing()) firstPartialMs = clock.nsecsElapsed() / 1e6;
    });
    StallMeter meter;
    state.ResumeTiming();
    clock.start();
    meter.start();
    list->validate(stash.get(), 0, true);
    while (list->isUpdating() || list->isProcessing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double totalMs = clock.nsecsElapsed() / 1e6;
    const double loadStall = meter.stop();
    state.PauseTiming();
    const double perWorkspace = (ResidentBytes() - before) / qMax(1, list->count());
    list->filter()->setQuery(Obj::FormListFilter::ValidHostQuery());
    QElapsedTimer walk;
    walk.start();
    meter.start();
    const int shown = list->list().size();
    const double filterStall = meter.stop();
    state.counters["workspaces"] = list->count();
    state.counters["first_partial_ms"] = firstPartialMs;
    state.counters["total_ms"] = totalMs;
    state.counters["load_stall_ms"] = loadStall;
    state.counters["bytes_per_workspace"] = perWorkspace;
    state.counters["host_filter_ms"] = walk.nsecsElapsed() / 1e6;
    state.counters["host_filter_stall_ms"] = filterStall;
    state.counters["host_filter_shown"] = shown;
    list.reset();
    stash.reset();
    context.shutdown(20000);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_WorkspaceListFromQxd)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StreamDisplayNames(benchmark::State& state) {
  App();
  Op::Context context;
  Obj::Stash stash(QString(), &context);
  stash.setCheckConnectionAfterConfigChange(false);
  Op::Configuration c;
  c.setPort(QStringLiteral("127.0.0.1:1"));
  stash.setConfiguration(c);
  Ptr<Obj::StreamFormList> streams(qobject_cast<Obj::StreamFormList*>(stash.formListForType(Obj::STREAM).get()));
  if (!streams) return state.SkipWithError("no stream list");
  for (int i = 0; i < kStreams; ++i) {
    Ptr<Obj::Stream> s = streams->streamForID(QStringLiteral("//streams/s%1").arg(i));
    s->setValue("Name", QStringLiteral("s%1").arg(i));
  }
  StallMeter meter;
  double stall = 0;
  for (auto _ : state) {
    meter.start();
    benchmark::DoNotOptimize(streams->displayNames());
    stall = qMax(stall, meter.stop());
  }
  state.counters["streams"] = kStreams;
  state.counters["stall_ms"] = stall;
}

BENCHMARK(BM_StreamDisplayNames)->Unit(benchmark::kMillisecond);

}  // namespace
