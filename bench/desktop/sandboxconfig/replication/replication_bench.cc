// The replication page's tree on a qxd holding bench/make-tree.py's tree
// (100 folders of 100 files) in //depot. First all 100 folders are opened
// in one burst: the longest GUI-thread stall (target under 100 ms), the
// server commands sent and the time until the last folder has reported
// (the tree's last allNecessaryDirectoriesUpdated). Then "sizes -s" over
// the 100 folder paths: its time and the longest stall while its records
// arrive. The application runs on the offscreen platform.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <memory>

#include "bench/desktop/obj/benchutil_obj.h"
#include "bench/desktop/obj/benchutil_tree.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"
#include "desktop/sandboxconfig/sandboxdirectoryview.h"
#include "desktop/sandboxconfig/tempfilesizesagent.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"

namespace {

// Measures how long the GUI thread is held up while a central workspace feeds the replication tree
// and the sizes agent. Both benchmarks get a connected Central from Connect, start their work
// under a StallMeter and then spin the event loop until a condition holds or a timeout ends the
// run with an error. Central also records the commands its context schedules, and the tree
// benchmark compares the length of that list before and after the burst.
constexpr int kFolders = 100;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "desktop_replication_bench";
  static char* argv[] = {name, nullptr};
  // The lambda runs once, on the first call. argc and argv are static because QApplication keeps
  // references to them for its whole life.
  static QApplication* app = [] {
    // Must come before the constructor, which reads the variable; the last argument 0 leaves a
    // platform already set in the environment as it is.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  (void)app;
}

// A central workspace on the tree's server, with the commands it sends.
struct Central {
  Central() {
    XMLManager::setConfigDir(QDir::tempPath() + "/qx-replication-bench");
    // Each benchmark builds its own Central in the same process, so a manager left by an earlier
    // one is used again.
    if (!Prefs::pRawManager) Prefs::pRawManager = new Prefs::Manager;
    Platform::SetApplication(Platform::QXSandboxConfigAppKey);
    Op::Configuration c;
    c.setPort(QString::fromStdString(Server()->port));
    c.setUser("alice");
    const Shell::WorkspaceScopeName scope(c);
    workspace = std::make_shared<Shell::Workspace>(scope, nullptr);
    workspace->setFeatureEnabled("QXApplets", false);
    ok = workspace->init(c, false) == Op::CCS_Ok;
    // With ok still false the stash and the signal are left alone, and Connect turns this into a
    // skipped benchmark.
    if (!ok) return;
    workspace->stash()->setSpecListFetchMode(0);
    // Connected after init, so commands scheduled during init are not in the list. The lambda
    // holds this, so a Central must stay at one address; Connect hands it out by unique_ptr for
    // that.
    QObject::connect(workspace->context(), &Op::Context::schedulingOperation,
                     [this](const Op::Operation& op) { sent << op.command(); });
  }
  ~Central() {
    // The destructor's body runs before the members go, so a command reported during shutdown
    // still finds sent alive.
    if (workspace && workspace->context()) workspace->context()->shutdown(20000);
  }
  std::shared_ptr<Shell::Workspace> workspace;
  QStringList sent;
  bool ok = false;
};

// The central workspace, or null once the benchmark is skipped.
std::unique_ptr<Central> Connect(benchmark::State& state) {
  EnsureApplication();
  if (!Server()) {
    state.SkipWithError("no server");
    return nullptr;
  }
  auto central = std::make_unique<Central>();
  if (!central->ok) {
    state.SkipWithError("no connection");
    return nullptr;
  }
  return central;
}

void BM_ReplicationTreeOpensAllFolders(benchmark::State& state) {
  const std::unique_ptr<Central> central = Connect(state);
  if (!central) return;
  double stall = 0, commands = 0, toLast = 0;
  for (auto _ : state) {
    SandboxDirectoryView view(central->workspace, true, {}, nullptr);
    int reports = 0;
    QElapsedTimer sinceLast;
    QObject::connect(&view, &SandboxDirectoryView::allNecessaryDirectoriesUpdated, [&] {
      ++reports;
      sinceLast.restart();
    });
    view.init(central->workspace.get(), true, true);
    view.setCheckColumns(QVector<int>{0});
    view.setCheckBoxLocationMode(Gui::DefaultProxyModel::CheckBoxAllLevels);
    // Setup outside the measured burst: wait for the first report, expand the depot, then wait
    // until the first top-level row has children and a second report has come. This also makes
    // sure sinceLast is running before it is read below.
    if (!Spin([&] { return reports > 0; }, 60000) || !view.ensureDir("//depot/", Gui::eh_ForceExpand) ||
        !Spin([&] { return view.model()->rowCount(view.model()->index(0, 0)) > 0 && reports > 1; }, 60000)) {
      state.SkipWithError("the depot was not listed");
      return;
    }
    SandboxDirectoryModel* model = view.sandboxModel();
    const int before = central->sent.size();
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    meter.start();
    // The number is padded to three digits, so d = 7 opens "//depot/dir007/". The calls are made
    // without spinning in between, which makes them one burst.
    for (int d = 0; d < kFolders; ++d) view.ensureDir(QString("//depot/dir%1/").arg(d, 3, 10, QChar('0')), Gui::eh_ForceExpand);
    const bool listed = Spin(
        [&] {
          // The check stops at the first folder without a match, so a poll made early seldom walks
          // all the folders.
          for (int d = 0; d < kFolders; ++d)
            if (model->match(QModelIndex(), 0, QString("//depot/dir%1/*").arg(d, 3, 10, QChar('0'))).isEmpty())
              return false;
          return true;
        },
        120000);
    // The signal of the last listing follows its rows.
    Spin([&] { return central->workspace->context() && !central->workspace->context()->isBusy(); }, 60000);
    // Takes the quiet time after the last report off the total: 900 ms on the clock with the last
    // report 150 ms ago gives 750.
    const qint64 last = clock.elapsed() - (sinceLast.isValid() ? sinceLast.elapsed() : 0);
    // Stopped only after both waits, so stalls from inserting rows and from the trailing signals
    // count too.
    stall = meter.stop();
    if (!listed) {
      state.SkipWithError("not every folder was listed");
      return;
    }
    commands = central->sent.size() - before;
    toLast = static_cast<double>(last);
  }
  state.counters["longest_stall_ms"] = stall;
  // A ratio to the target: a stall of 250 ms gives 2.5, and a value above 1 misses it.
  state.counters["stall_vs_100ms_target"] = stall / 100.0;
  state.counters["server_commands"] = commands;
  state.counters["ms_to_last_report"] = toLast;
}
BENCHMARK(BM_ReplicationTreeOpensAllFolders)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SizesOverAHundredFolders(benchmark::State& state) {
  const std::unique_ptr<Central> central = Connect(state);
  if (!central) return;
  double stall = 0, files = 0;
  for (auto _ : state) {
    // A new agent each time, so the path arguments of one iteration do not add to those of the
    // next.
    TempFileSizesAgent agent(central->workspace->stash());
    for (int d = 0; d < kFolders; ++d)
      agent.addPathArgument(Op::QXPath::FromUnescapedPath(QString("//depot/dir%1/...").arg(d, 3, 10, QChar('0'))));
    StallMeter meter;
    // Started before run(), so time spent issuing the request counts as a possible stall as well
    // as the handling of records.
    meter.start();
    agent.run();
    if (!Spin([&] { return agent.state() == TempFileSizesAgent::st_Done; }, 120000)) {
      state.SkipWithError("sizes did not end");
      return;
    }
    stall = meter.stop();
    files = agent.fileCount();
  }
  state.counters["longest_stall_ms"] = stall;
  state.counters["files"] = files;
}
BENCHMARK(BM_SizesOverAHundredFolders)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
