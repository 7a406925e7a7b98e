// The workspace list with 10,000 workspaces of alice, answered by a fake
// connection, once its first load has ended: from the refresh that brings
// the rows again (through listUpdated)
// to the match count and the first paint of the list, with "stall_ms" the
// GUI thread's worst lateness of a 1 ms timer meanwhile; beside it a plain
// tree view over a standard item model filled with the same 10,000 names
// and painted. Then the summary recomputed after one edit of the filter
// (the editor's own rebuilding of its rows not counted).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <memory>

#include "bench/desktop/widgets/benchapp.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "desktop/widgets/uiquerylists.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

constexpr int kWorkspaces = 10000;

void EnsureApp() {
  EnsureBenchApp();
  static bool settingsMade = [] {
    static QTemporaryDir settings;
    XMLManager::setConfigDir(settings.path());
    QDir(settings.path()).mkpath(QStringLiteral("0777Bench"));
    if (!Prefs::pRawManager) Prefs::pRawManager = new Prefs::Manager;
    Platform::SetApplication(Platform::QXSandboxConfigAppKey);
    return true;
  }();
  (void)settingsMade;
}

QList<Op::TagDict> Rows() {
  QList<Op::TagDict> rows;
  for (int i = 0; i < kWorkspaces; ++i)
    rows.append(Obj::Testing::FormStore::Row({{"Client", QStringLiteral("ws%1").arg(i, 5, 10, QChar('0'))},
                                              {"Owner", QStringLiteral("alice")},
                                              {"Update", QStringLiteral("1700000000")}}));
  return rows;
}

// The worst lateness of a 1 ms timer while work runs.
struct StallProbe {
  StallProbe() {
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      worst = qMax(worst, clock.restart());
    });
  }
  void start() {
    worst = 0;
    clock.start();
    timer.start();
  }
  qint64 stop() {
    timer.stop();
    return qMax(worst, clock.elapsed());
  }
  QTimer timer;
  QElapsedTimer clock;
  qint64 worst = 0;
};

struct Lists {
  Lists() : store(true, 31, false) {
    EnsureApp();
    // The list asks for every workspace and keeps alice's through its filter.
    store.context.script(QStringLiteral("clients"), FakeContext::Answer{Rows(), {}});
    stash = store.stash.get();
    // The whole list in one answer, as a user who scrolls to the end gets it.
    stash->setSpecListFetchMode(0);
    workspace.reset(new Shell::Workspace(Shell::WorkspaceScopeName(QByteArray("0777Bench")), nullptr));
    workspace->setStash(store.stash.release());
  }
  Obj::Testing::FormStore store;
  Obj::Stash* stash = nullptr;
  std::unique_ptr<Shell::Workspace> workspace;
};

void BM_WorkspaceListUpdateToFirstPaint(benchmark::State& state) {
  Lists lists;
  UIClientListWidget list(lists.workspace.get(), Obj::CLIENT, nullptr);
  list.init(Query());
  list.model()->connectToList();
  list.resize(480, 600);
  list.show();
  // The list's own first load, begun by init, ends before the timed
  // refreshes, so that none of them overlaps it.
  QElapsedTimer settle;
  settle.start();
  while (list.filterWidget()->matchCount() != kWorkspaces && settle.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  QCoreApplication::processEvents();
  list.model()->clear();
  list.filterWidget()->setMatchCount(0);
  QCoreApplication::processEvents();
  StallProbe probe;
  qint64 stall = 0;
  int rows = 0;
  for (auto _ : state) {
    probe.start();
    list.refreshList();
    QElapsedTimer limit;
    limit.start();
    while (list.filterWidget()->matchCount() != kWorkspaces) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      if (limit.elapsed() > 20000) {
        state.SkipWithError(qPrintable(lists.store.context.commandLines().join(QStringLiteral(" | "))));
        return;
      }
    }
    list.repaint();
    QCoreApplication::processEvents();
    stall = qMax(stall, probe.stop());
    rows = list.model()->rowCount();
    state.PauseTiming();
    // The next refresh must bring the rows again.
    list.model()->clear();
    list.filterWidget()->setMatchCount(0);
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
  state.counters["stall_ms"] = double(stall);
}
BENCHMARK(BM_WorkspaceListUpdateToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainTreeViewFillToFirstPaint(benchmark::State& state) {
  EnsureApp();
  QStandardItemModel model;
  QTreeView view;
  view.setModel(&model);
  view.resize(480, 600);
  view.show();
  StallProbe probe;
  qint64 stall = 0;
  for (auto _ : state) {
    probe.start();
    model.clear();
    for (int i = 0; i < kWorkspaces; ++i)
      model.appendRow(new QStandardItem(QStringLiteral("ws%1").arg(i, 5, 10, QChar('0'))));
    view.repaint();
    QCoreApplication::processEvents();
    stall = qMax(stall, probe.stop());
  }
  state.counters["rows"] = model.rowCount();
  state.counters["stall_ms"] = double(stall);
}
BENCHMARK(BM_PlainTreeViewFillToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SummaryAfterAnEdit(benchmark::State& state) {
  Lists lists;
  UIClientListWidget list(lists.workspace.get(), Obj::CLIENT, nullptr);
  list.init(Query());
  int i = 0;
  for (auto _ : state) {
    const Query edited = Query::CompoundQuery(
        Query::CompoundTypeAnd,
        {Query::ComparisonQuery(QStringLiteral("Owner"), Query::ComparisonTypeEqualTo, QVariant(QStringLiteral("u%1").arg(++i))),
         Query::ComparisonQuery(QStringLiteral("Client"), Query::ComparisonTypeBeginsWith, QVariant(QStringLiteral("ws")))});
    state.PauseTiming();
    list.queryEditor()->setQuery(edited);
    list.setQuery(list.editedQuery());
    state.ResumeTiming();
    benchmark::DoNotOptimize(list.richTextFilterSummary());
  }
}
BENCHMARK(BM_SummaryAfterAnEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
