// The folder view over the rows of the benchmark tree (100 folders of 100
// files, the names of bench/make-tree.py, 10,100 rows) in two panes, one
// file in ten unique and one in ten different: startLoading up to its first
// forced update (objects made for the shown rows), renumberDiffs,
// markCaseConflicts over every row expanded, and a switch to the flat list
// and back (the flat model built on the first switch only).

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/agents/diffquery.h"
#include "desktop/core/util/platform.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"

namespace {

const int kFolders = 100;
const int kFiles = 100;

Shell::Workspace* Workspace() {
  static Shell::Workspace* ws = [] {
    EnsureBenchApp();
    auto* w = new Shell::Workspace(Shell::WorkspaceScopeName("0046Clients"), nullptr);
    w->setStash(new Obj::Stash(QStringLiteral("bench")));
    return w;
  }();
  return ws;
}

FolderRow* Build(Obj::Stash* stash) {
  auto* root = new FolderRow(stash, nullptr, "root");
  FolderRow* top = root->findTopLevel(0, "//depot/...", 1, "/ws/...", true, true, true, false);
  top->setBaseName(0, "//depot/");
  top->setBaseName(1, "/ws/");
  for (int d = 0; d < kFolders; ++d) {
    const QString dir = QString("dir%1/").arg(d, 3, 10, QChar('0'));
    for (int f = 0; f < kFiles; ++f) {
      const QString rel = dir + QString("file%1.c").arg(f, 3, 10, QChar('0'));
      FolderRow* row = root->findCreateRow("//depot/" + rel, 0, true, true, false, false);
      row->setRevision(0, "1");
      if (f % 10 == 0) {
        row->setDiffProp(0, FolderRow::UNIQUE);
        continue;
      }
      root->findCreateRow("/ws/" + rel, 1, true, true, false, false);
      const unsigned kind = f % 10 == 1 ? FolderRow::CONTENT : FolderRow::IDENTICAL;
      row->setDiffProp(0, kind);
      row->setDiffProp(1, kind);
    }
  }
  return root;
}

std::unique_ptr<FolderView> View() {
  Shell::Workspace* ws = Workspace();
  std::unique_ptr<FolderView> view(new FolderView(ws, nullptr, 2));
  Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(ws->stash()));
  depot->setPath("//depot");
  Ptr<Obj::DiffQuery> local(new Obj::DiffQuery(ws->stash()));
  local->setPath("/ws");
  local->setLocalPath("/ws");
  local->setMatchesLocal(true);
  view->addPane(depot, 0, "//depot/...");
  view->addPane(local, 1, "/ws/...");
  view->resize(800, 600);
  return view;
}

void BM_StartLoading(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<FolderView> view = View();
    FolderRow* root = Build(Workspace()->stash());
    state.ResumeTiming();
    view->startLoading(root, false);
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = kFolders * (kFiles + 1);
}
BENCHMARK(BM_StartLoading)->Unit(benchmark::kMillisecond);

void BM_RenumberDiffs(benchmark::State& state) {
  std::unique_ptr<FolderView> view = View();
  view->startLoading(Build(Workspace()->stash()), false);
  for (auto _ : state) view->renumberDiffs();
  state.counters["content"] = view->contentDiffCount();
  state.counters["unique"] = view->uniqueDiffCount();
}
BENCHMARK(BM_RenumberDiffs)->Unit(benchmark::kMillisecond);

void BM_MarkCaseConflicts(benchmark::State& state) {
  // A case-folding desktop against a case-sensitive server: the marking runs.
  Platform::SetIDForTesting(Platform::MacID);
  std::unique_ptr<FolderView> view = View();
  view->mServerCaseSens = true;
  view->startLoading(Build(Workspace()->stash()), false);
  view->expandAll();
  for (auto _ : state) {
    view->clearCaseConflictData();
    view->markCaseConflicts();
  }
  state.counters["marked"] = view->caseConflictsMarked();
  view.reset();
  Platform::ResetIDForTesting();
}
BENCHMARK(BM_MarkCaseConflicts)->Unit(benchmark::kMillisecond);

void BM_FlatAndBack(benchmark::State& state) {
  std::unique_ptr<FolderView> view = View();
  view->startLoading(Build(Workspace()->stash()), false);
  // The first switch builds the flat model; the ones timed reuse it.
  view->switchToViewType(DiffTypes::FlatModel);
  view->switchToViewType(DiffTypes::TreeModel);
  for (auto _ : state) {
    view->switchToViewType(DiffTypes::FlatModel);
    view->switchToViewType(DiffTypes::TreeModel);
  }
}
BENCHMARK(BM_FlatAndBack)->Unit(benchmark::kMillisecond);

void BM_FirstSwitchToFlat(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<FolderView> view = View();
    view->startLoading(Build(Workspace()->stash()), false);
    state.ResumeTiming();
    view->switchToViewType(DiffTypes::FlatModel);
    view->switchToViewType(DiffTypes::TreeModel);
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstSwitchToFlat)->Unit(benchmark::kMillisecond);

}  // namespace
