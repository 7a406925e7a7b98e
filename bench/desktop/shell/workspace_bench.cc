// Opening a connection as the shell does: the scope name, the workspace's
// init and its first refresh, against a local qxd, for a port string no
// "info" has reported yet (one blocking check) and for a known one.
// "stall_ms" is the GUI thread's worst lateness of a 1 ms timer meanwhile.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "tests/e2e/e2etest.h"

namespace {

void EnsureApp() {
  static int argc = 1;
  static char name[] = "desktop_shell_bench";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "minimal");
  static QApplication app(argc, argv);
  static QTemporaryDir settings;
  XMLManager::setConfigDir(settings.path());
  Prefs::pRawManager = new Prefs::Manager;
  Platform::SetApplication(Platform::QXSandboxConfigAppKey);
}

// The end-to-end fixture's server, kept up for the whole run.
class Server : public QxdTest {
 public:
  void TestBody() override {}
  bool Start() {
    SetUp();
    if (port.empty() || ServerPid() <= 0) return false;
    InRoot([](DmContext& dm, Error& e) {
      DmrUser u;
      u.USuser = "alice";
      u.USemail = "alice@bench";
      u.USfullname = "alice";
      dm.PutUser(u, 1, 0, &e);
    });
    return !HasFailure();
  }
  void Stop() { TearDown(); }
  using QxdTest::port;
};

Server* TheServer() {
  static Server* server = [] {
    auto* s = new Server;
    if (!s->Start()) {
      std::fprintf(stderr, "qxd did not start\n");
      delete s;
      return static_cast<Server*>(nullptr);
    }
    std::atexit([] { TheServer()->Stop(); });
    return s;
  }();
  return server;
}

// The worst lateness of a 1 ms timer while it lives.
class StallMeter {
 public:
  StallMeter() {
    clock.start();
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.nsecsElapsed();
      worst = qMax(worst, (now - last) / 1e6 - 1);
      last = now;
    });
    timer.start(1);
  }
  double worstMs() {
    const qint64 now = clock.nsecsElapsed();
    return qMax(worst, (now - last) / 1e6 - 1);
  }

 private:
  QElapsedTimer clock;
  QTimer timer;
  qint64 last = 0;
  double worst = 0;
};

// Port strings that all reach the one server, each new to the program.
QString PortString(const std::string& port, int variant) {
  const QString number = QString::fromStdString(port.substr(port.rfind(':') + 1));
  static const char* const hosts[] = {"127.0.0.1:", "tcp:127.0.0.1:", "tcp4:127.0.0.1:"};
  return QLatin1String(hosts[variant % 3]) + number;
}

void Open(benchmark::State& state, bool knownPort) {
  EnsureApp();
  Server* server = TheServer();
  if (!server) return state.SkipWithError("no qxd");
  double stall = 0;
  double scopeMs = 0, initMs = 0, refreshMs = 0;
  int failed = 0;
  int variant = 0;
  // A box would wait for a user: close it and count the run as failed.
  QTimer boxes;
  QObject::connect(&boxes, &QTimer::timeout, [&failed] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      const auto* box = qobject_cast<QMessageBox*>(modal);
      std::fprintf(stderr, "closed a box: %s\n", qPrintable(box ? box->text() : modal->objectName()));
      modal->close();
      ++failed;
    }
  });
  boxes.start(50);
  for (auto _ : state) {
    state.PauseTiming();
    Op::Configuration config;
    config.setPort(PortString(server->port, knownPort ? 0 : ++variant));
    config.setUser("alice");
    if (knownPort) Shell::WorkspaceScopeName warm(config);
    state.ResumeTiming();
    StallMeter meter;
    QElapsedTimer phase;
    phase.start();
    const Shell::WorkspaceScopeName scope(config);
    scopeMs += phase.restart();
    Shell::Workspace ws(scope, nullptr);
    failed += !scope || ws.init(config, false) != Op::CCS_Ok;
    initMs += phase.restart();
    if (!ws.context()->wait(20000)) ++failed;
    refreshMs += phase.restart();
    stall = qMax(stall, meter.worstMs());
    state.PauseTiming();
    ws.context()->shutdown(20000);
    state.ResumeTiming();
  }
  if (failed) state.SkipWithError("a workspace did not open");
  state.counters["stall_ms"] = stall;
  const double runs = static_cast<double>(state.iterations());
  state.counters["scope_ms"] = scopeMs / runs;
  state.counters["init_ms"] = initMs / runs;
  state.counters["refresh_ms"] = refreshMs / runs;
}

void BM_OpenWorkspaceNewPort(benchmark::State& state) { Open(state, false); }
BENCHMARK(BM_OpenWorkspaceNewPort)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_OpenWorkspaceKnownPort(benchmark::State& state) { Open(state, true); }
BENCHMARK(BM_OpenWorkspaceKnownPort)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
