// The wizard on a real sandbox, the wizard tests' fixture (the built
// qxsandbox and its local server beside a central qxd): its start with
// "-d <root>" until the replication page shows, counting the broker runs
// (through a wrapper that logs each) and the local server's connections
// and commands (its command log); and Finish's step dialog with 50 one-file
// copy steps, beside the same 50 copies run one by one through the broker
// port by the command-line client.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <functional>
#include <string>

#include "bench/desktop/sandboxconfig/benchlog.h"
#include "desktop/op/connectionpool.h"
#include "desktop/sandboxconfig/commandstep.h"
#include "desktop/sandboxconfig/sandboxexecutedialog.h"
#include "desktop/sandboxconfig/uisandboxconfigurationwizard.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "tests/desktop/sandboxconfig/testutil_wizard.h"

namespace {

constexpr int kCopies = 50;

void EnsureApplication() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
  static int argc = 1;
  static char name[] = "desktop_wizard_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// Delivers events until cond holds or the milliseconds ran out.
bool WaitFor(const std::function<bool()>& cond, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!cond()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

class BenchSandbox : public WizardSandboxTest {
 public:
  static bool Up() {
    static bool up = false;
    if (up) return true;
    SetUpTestSuite();
    if (!Started()) return false;
    if (ViaSandbox({"configure", "set", "server=2"}).status != 0) return false;
    // A remote depot and a mirror stream make the sandbox a linked one.
    EnsureRemote();
    std::vector<std::string> add{"add"};
    for (int i = 0; i < kCopies; ++i) {
      const std::string file = "bench/f" + std::to_string(i) + ".txt";
      WriteHomeFile("cws/" + file, "file " + std::to_string(i) + "\n");
      add.push_back(file);
    }
    if (Central(add).status != 0 || Central({"submit", "-d", "bench files"}).status != 0) return false;
    up = ViaSandbox({"copy", "//remote/depot/bench/f0.txt", "//streams/mirror/depot/bench/f0.txt"}).status == 0;
    return up;
  }
  static void Down() {
    if (Started()) TearDownTestSuite();
  }
  static std::string LocalLog() { return ReadHomeFile("ws/.qxsandbox/qxd.log"); }
  static QString Port() { return BrokerPort(); }
  using WizardSandboxTest::Sandbox;
  static std::string Bin() { return BinDir(); }
  static std::string HomeDir() { return Home(); }
  static QxResult Local(const std::vector<std::string>& command) { return ViaSandbox(command); }
  static std::string Read(const std::string& rel) { return ReadHomeFile(rel); }
  static void Write(const std::string& rel, const std::string& text) { WriteHomeFile(rel, text); }

 private:
  void TestBody() override {}
};

// The wizard's own settings, program key and a broker folder whose
// "qxsandbox" logs each run before it runs the real one.
class WizardScope {
 public:
  WizardScope() {
    folder = BenchSandbox::HomeDir() + "/bench-bin";
    mkdir(folder.c_str(), 0700);
    BenchSandbox::Write("bench-bin/qxsandbox", "#!/bin/sh\necho run >> " + folder + "/runs\nexec " +
                                                   BenchSandbox::Bin() + "/qxsandbox \"$@\"\n");
    chmod((folder + "/qxsandbox").c_str(), 0755);
    XMLManager::setConfigDir(QString::fromStdString(BenchSandbox::HomeDir() + "/bench-settings"));
    Prefs::pRawManager = new Prefs::Manager;
    Platform::SetApplication(Platform::QXSandboxConfigAppKey);
    Platform::SetApplicationDirPathForTesting(QString::fromStdString(folder));
  }
  ~WizardScope() {
    Platform::SetApplicationDirPathForTesting(QString::fromStdString(BenchSandbox::Bin()));
    delete Prefs::pRawManager;
    Prefs::pRawManager = nullptr;
    XMLManager::setConfigDir(QString());
  }
  int Runs() const {
    int n = 0;
    for (char c : BenchSandbox::Read("bench-bin/runs")) n += c == '\n';
    return n;
  }

 private:
  std::string folder;
};

void BM_EditStartUntilTheReplicationPage(benchmark::State& state) {
  EnsureApplication();
  if (!BenchSandbox::Up()) return state.SkipWithError("the sandbox did not start");
  WizardScope scope;
  const QString root = BenchSandbox::Sandbox().root;
  int connections = 0, commands = 0, infos = 0, runs = 0, links = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const size_t from = BenchSandbox::LocalLog().size();
    const int runsBefore = scope.Runs();
    const int linksBefore = Op::ConnectionPool::LinksOpenedInProcess();
    state.ResumeTiming();
    UISandboxConfigurationWizard wizard(0);
    if (!wizard.init({"qxsandbox-config", "-d", root})) return state.SkipWithError("the wizard did not start");
    wizard.show();
    if (!WaitFor([&] { return wizard.currentId() == UISandboxConfigurationWizard::ReplicationPageId; }, 120000))
      return state.SkipWithError("the replication page did not show");
    state.PauseTiming();
    wizard.reject();
    runs += scope.Runs() - runsBefore;
    links += Op::ConnectionPool::LinksOpenedInProcess() - linksBefore;
    CountLocalLog(BenchSandbox::LocalLog().substr(from), &connections, &commands, &infos);
    state.ResumeTiming();
  }
  state.counters["broker_runs"] = benchmark::Counter(runs, benchmark::Counter::kAvgIterations);
  state.counters["our_links"] = benchmark::Counter(links, benchmark::Counter::kAvgIterations);
  state.counters["connections"] = benchmark::Counter(connections, benchmark::Counter::kAvgIterations);
  state.counters["commands"] = benchmark::Counter(commands, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EditStartUntilTheReplicationPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

QList<QStringList> CopySteps(const QString& target) {
  QList<QStringList> steps;
  for (int i = 0; i < kCopies; ++i) {
    CommandStep::ServerCommand c;
    c.port = BenchSandbox::Port();
    c.user = QStringLiteral("alice");
    c.client = QStringLiteral("alice-ws");
    c.command = QStringLiteral("copy");
    const QString file = QStringLiteral("/depot/bench/f%1.txt").arg(i);
    c.args = QStringList{"//remote" + file, "//streams/mirror/depot/" + target + QStringLiteral("/f%1.txt").arg(i)};
    steps << CommandStep::Server("Integrating //depot/bench/f" + QString::number(i) + ".txt", c);
  }
  return steps;
}

// Finish's dialog running 50 copy steps; each iteration copies to paths of
// its own in the mirror stream so that every copy has work.
void BM_FinishWithFiftyCopySteps(benchmark::State& state) {
  EnsureApplication();
  if (!BenchSandbox::Up()) return state.SkipWithError("the sandbox did not start");
  WizardScope scope;
  int connections = 0, commands = 0, infos = 0, round = 0, links = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QList<QStringList> steps = CopySteps(QStringLiteral("dialog%1").arg(++round));
    const size_t from = BenchSandbox::LocalLog().size();
    const int linksBefore = Op::ConnectionPool::LinksOpenedInProcess();
    UISandboxConfigExecuteDialog dialog;
    dialog.init(steps, {}, QString(), BenchSandbox::Port(), QString());
    state.ResumeTiming();
    if (dialog.exec() != QDialog::Accepted) return state.SkipWithError("the steps did not complete");
    state.PauseTiming();
    links += Op::ConnectionPool::LinksOpenedInProcess() - linksBefore;
    CountLocalLog(BenchSandbox::LocalLog().substr(from), &connections, &commands, &infos);
    state.ResumeTiming();
  }
  state.counters["connections"] = benchmark::Counter(connections, benchmark::Counter::kAvgIterations);
  state.counters["commands"] = benchmark::Counter(commands, benchmark::Counter::kAvgIterations);
  state.counters["infos"] = benchmark::Counter(infos, benchmark::Counter::kAvgIterations);
  // Our own connections to the broker port: one context for every step.
  state.counters["our_links"] = benchmark::Counter(links, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FinishWithFiftyCopySteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The peer: the same 50 copies, each one command-line client run against
// the broker port.
void BM_FiftyCopiesThroughTheBrokerByTheClient(benchmark::State& state) {
  EnsureApplication();
  if (!BenchSandbox::Up()) return state.SkipWithError("the sandbox did not start");
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 0; i < kCopies; ++i) {
      const std::string file = "/depot/bench/f" + std::to_string(i) + ".txt";
      const QxResult r = BenchSandbox::Local({"copy", "//remote" + file, "//streams/mirror/depot/client" +
                                                  std::to_string(round) + "/f" + std::to_string(i) + ".txt"});
      if (r.status != 0) return state.SkipWithError("a copy failed");
    }
  }
}
BENCHMARK(BM_FiftyCopiesThroughTheBrokerByTheClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// The sandbox, made by the first measure, is stopped once all have run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  BenchSandbox::Down();
  benchmark::Shutdown();
  return 0;
}
