// One defaultUserClient against a real sandbox: the built qxsandbox and
// its local server beside a central qxd, as the wizard's end-to-end tests
// run them (tests/desktop/sandboxconfig/testutil_wizard.h). The counters
// are the connections and commands the query cost the local server, read
// from its command log. Built only with the tests, whose fixture it is.

#ifdef QXRUN_PROGRAM

#include <benchmark/benchmark.h>

#include <string>

#include "bench/desktop/sandboxconfig/benchlog.h"
#include "bench/desktop/sandboxconfig/benchapp.h"
#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "tests/desktop/sandboxconfig/testutil_wizard.h"

namespace {

class BenchSandbox : public WizardSandboxTest {
 public:
  static bool Up() {
    SetUpTestSuite();
    return Started();
  }
  static void Down() { TearDownTestSuite(); }
  static std::string LocalLog() { return ReadHomeFile("ws/.qxsandbox/qxd.log"); }
  static QString Port() { return BrokerPort(); }
  static QxResult Local(const std::vector<std::string>& command) { return ViaSandbox(command); }

 private:
  void TestBody() override {}
};

void BM_DefaultUserClientOfARealSandbox(benchmark::State& state) {
  EnsureApplication();
  if (!BenchSandbox::Up()) return state.SkipWithError("the sandbox did not start");
  if (BenchSandbox::Local({"configure", "set", "server=2"}).status != 0)
    return state.SkipWithError("no command log on the local server");
  int connections = 0, commands = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const size_t from = BenchSandbox::LocalLog().size();
    state.ResumeTiming();
    QString user, client, error;
    if (!QXSandboxExecutor::defaultUserClient(BenchSandbox::Port(), user, client, error) ||
        user != QLatin1String("alice"))
      return state.SkipWithError("the query failed");
    state.PauseTiming();
    CountLocalLog(BenchSandbox::LocalLog().substr(from), &connections, &commands);
    state.ResumeTiming();
  }
  state.counters["connections"] = benchmark::Counter(connections, benchmark::Counter::kAvgIterations);
  state.counters["commands"] = benchmark::Counter(commands, benchmark::Counter::kAvgIterations);
  BenchSandbox::Down();
}
BENCHMARK(BM_DefaultUserClientOfARealSandbox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

#endif
