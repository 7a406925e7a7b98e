// The folder diff window over the benchmark tree: from init to the first
// painted frame (init, the flat-view flag, startLoading, show and one
// synchronous paint), and the filter dialog applying three file-name
// conditions through runFilters. Targets: opening under 500 ms, filtering
// under 100 ms; the ratio to the target is reported.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>

#include "bench/desktop/windows/diff/view/folderviewbench.h"
#include "desktop/agents/diffquery.h"
#include "desktop/core/util/queryexpression.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/fdrdqueryeditordelegates.h"
#include "desktop/windows/diff/folderdiff.h"
#include "desktop/windows/diff/folderview.h"
#include "desktop/windows/diff/uifilterdialog.h"

namespace {

using BenchTree::kFiles;
using BenchTree::kFolders;
using FolderViewBench::Workspace;

FolderRow* Build(Obj::Stash* stash) { return FolderViewBench::Build(stash, /*localRevisions=*/false); }

// The targets only scale the reported ratio; a run over its target still ends normally.
const double kOpenTargetMs = 500;
const double kFilterTargetMs = 100;

// A context whose engine compares //depot with /ws; the window ends it.
DiffContext* Context() {
  Shell::Workspace* ws = Workspace();
  auto* context = new DiffContext(ws);
  // Must come before the agent() call below, which needs the engine to add the two queries to.
  context->constructAgent();
  const FolderViewBench::Sides q = FolderViewBench::Queries(ws);
  context->agent()->mQueries << Ptr<Obj::Object>(q.depot.get()) << Ptr<Obj::Object>(q.local.get());
  return context;
}

// Returns null when init refuses the context, so callers test the result before using the window.
std::unique_ptr<FolderDiff> Open(DiffContext* context, FolderRow* root) {
  std::unique_ptr<FolderDiff> window(new FolderDiff(Workspace(), nullptr, Qt::Window));
  if (!window->init(context)) return nullptr;
  window->resize(800, 600);
  window->setFlatViewOnly(false);
  window->startLoading(root);
  window->show();
  // show alone leaves painting to the event loop, which is not run here; repaint paints at once,
  // so the first frame falls inside the caller's timing.
  window->repaint();
  return window;
}

void BM_OpenWindowToFirstFrame(benchmark::State& state) {
  double totalMs = 0;
  for (auto _ : state) {
    // Making the context and the rows is preparation, done anew each round and kept out of the
    // measured time.
    state.PauseTiming();
    DiffContext* context = Context();
    FolderRow* root = Build(Workspace()->stash());
    state.ResumeTiming();
    QElapsedTimer t;
    t.start();
    std::unique_ptr<FolderDiff> window = Open(context, root);
    totalMs += t.nsecsElapsed() / 1e6;
    state.PauseTiming();
    if (!window) {
      state.SkipWithError("the window refused the context");
      return;
    }
    window.reset();
    // No event loop runs between rounds, so objects given to deleteLater would pile up; naming the
    // event type delivers their deletion now, still untimed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  const double ms = totalMs / state.iterations();
  state.counters["rows"] = kFolders * (kFiles + 1);
  // Below 1 meets the target: 2,000 ms over 8 rounds is 250 ms each, a ratio of 0.5.
  state.counters["ratio_to_target"] = ms / kOpenTargetMs;
}
BENCHMARK(BM_OpenWindowToFirstFrame)->Unit(benchmark::kMillisecond);

Query Name(Query::ComparisonType type, const QString& value, bool negate) {
  Query q = Query::ComparisonQuery(FD_QueryEditorDelegate::FileNameKey(), type,
                                   QueryExpression(QueryExpression::TypeConstantValue, value, true));
  // Negation turns the condition round, so "ends with 9.c" keeps the names that do not.
  q.setNegatesResult(negate);
  return q;
}

void BM_RunFiltersThreeNameConditions(benchmark::State& state) {
  std::unique_ptr<FolderDiff> window = Open(Context(), Build(Workspace()->stash()));
  if (!window) {
    state.SkipWithError("the window refused the context");
    return;
  }
  // Expanded before the clock starts, so opening the folders is not counted as filtering.
  window->folderView()->expandAll();
  // For names file000.c to file099.c the first and third conditions hold throughout, and the
  // negated one drops 009, 019 up to 099, leaving 90 of 100 in a folder.
  const Query three = Query::CompoundQuery(
      Query::CompoundTypeAnd, {Name(Query::ComparisonTypeBeginsWith, "file0", false),
                               Name(Query::ComparisonTypeEndsWith, "9.c", true),
                               Name(Query::ComparisonTypeContains, "e0", false)});
  double totalMs = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    // The dialog rebuilds its filters and the window runs them.
    window->filterDialog()->filterQuery(three);
    totalMs += t.nsecsElapsed() / 1e6;
  }
  const double ms = totalMs / state.iterations();
  state.counters["filters"] = window->filterDialog()->filterList().size();
  state.counters["ratio_to_target"] = ms / kFilterTargetMs;
  // Destroyed here rather than at the end of the scope, so that deletions it posts are still
  // delivered by the next line.
  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_RunFiltersThreeNameConditions)->Unit(benchmark::kMillisecond);

}  // namespace
