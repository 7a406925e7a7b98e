// The folder view over the rows of the benchmark tree (100 folders of 100
// files, the names of bench/make-tree.py, 10,100 rows) in two panes, one
// file in ten unique and one in ten different: startLoading up to its first
// forced update (objects made for the shown rows), renumberDiffs,
// markCaseConflicts over every row expanded, and a switch to the flat list
// and back (the flat model built on the first switch only); the open
// comparison kept current: 1,000 updated files in one refresh pass, and
// the repaints of the repaint-only mode per second of steady signals.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "bench/desktop/gui/benchapp.h"
#include "bench/desktop/windows/diff/view/folderviewbench.h"
#include "desktop/agents/diffquery.h"
#include "desktop/core/util/platform.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/stash.h"
#include "desktop/op/fstat.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/folderdiffutil.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"
#include "tests/desktop/obj/fakecontext.h"

namespace {

using BenchTree::kFiles;
using BenchTree::kFolders;
using FolderViewBench::View;
using FolderViewBench::Workspace;

FolderRow* Build(Obj::Stash* stash) { return FolderViewBench::Build(stash, /*localRevisions=*/false); }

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

// Counts the view's updates: forced ones end a refresh pass, the others
// are repaints.
class CountingView : public FolderView {
 public:
  using FolderView::FolderView;
  void updateViews(int pane, bool force) override {
    ++(force ? forced : repaints);
    if (!force) repaintTimes.push_back(clock.elapsed());
    FolderView::updateViews(pane, force);
  }
  int forced = 0;
  int repaints = 0;
  std::vector<qint64> repaintTimes;
  QElapsedTimer clock;
};

// The workspace against its own depot files at the have revision, in
// workspace mode, over the 10,100-row tree with its files on disk; 1,000
// of them, ten in each of the 100 folders, have their state and a depot
// revision whose status is known (half of them changed on disk).
struct OpenComparison {
  static const int kChanged = 10;

  // The application comes first (EnsureBenchApp).
  bool build() {
    if (!dir.isValid()) return false;
    context.setUser(QStringLiteral("alice"));
    Op::ServerProtocol protocol;
    protocol.setServerVersion(31);
    protocol.setIsCaseSensitive(true);
    context.setServerProtocol(protocol);
    ws.setStash(new Obj::Stash(QString(), &context));
    Obj::Stash* stash = ws.stash();
    const QString local = QDir::cleanPath(dir.path());
    auto* root = new FolderRow(stash, nullptr, "root");
    FolderRow* top = root->findTopLevel(0, "//depot/...", 1, local + "/...", true, true, true, false);
    top->setBaseName(0, "//depot/");
    top->setBaseName(1, local + "/");
    QString digest;
    for (int d = 0; d < kFolders; ++d) {
      const QString folder = QString("dir%1").arg(d, 3, 10, QChar('0'));
      QDir().mkpath(local + "/" + folder);
      for (int f = 0; f < kFiles; ++f) {
        const QString rel = folder + QString("/file%1.c").arg(f, 3, 10, QChar('0'));
        FolderRow* row = root->findCreateRow("//depot/" + rel, 0, true, true, false, false);
        root->findCreateRow(local + "/" + rel, 1, true, true, false, false);
        row->setRevision(0, "1");
        row->setDiffProp(0, FolderRow::IDENTICAL);
        row->setDiffProp(1, FolderRow::IDENTICAL);
        if (f >= kChanged) continue;
        QFile out(local + "/" + rel);
        if (!out.open(QIODevice::WriteOnly)) return false;
        out.write(f % 2 ? "changed\n" : "same\n");
        out.close();
        if (digest.isEmpty())
          digest = DiffAgent::CalcDigest(out.fileName(), Op::VostrellFiletype::Text, FolderDiffUtil::Charset(stash));
        Ptr<Obj::File> file = stash->createFile("//depot/" + rel);
        Ptr<Obj::FileState> st(new Obj::FileState);
        st->depotPath = "//depot/" + rel;
        st->localPath = local + "/" + rel;
        st->disposition = Op::FileDisp_InDepot;
        st->haveRevision = st->headRevision = 1;
        st->filetype = st->headType = Op::VostrellFiletype("text");
        st->hasRunFstat = true;
        stash->fileManager()->setState(file->key(), st);
        Ptr<Obj::FileRevision> rev = stash->createFileRevision("//depot/" + rel, "1");
        Op::Fstat fs;
        fs.depotDigest = digest;
        fs.headType = Op::VostrellFiletype("text");
        if (rev) rev->update(fs);
        files.push_back(file);
        revisions.push_back(rev);
      }
    }
    view.reset(new CountingView(&ws, nullptr, 2));
    Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(stash));
    depot->setPath("//depot");
    depot->setDepotPath("//depot");
    depot->mLimit = Op::FileSpecLimit(Op::HaveLimit, QString(), Op::OperatorNone);
    Ptr<Obj::DiffQuery> workspace(new Obj::DiffQuery(stash));
    workspace->setPath(local);
    workspace->setLocalPath(local);
    workspace->setDepotPath("//depot");
    workspace->setMatchesLocal(true);
    view->addPane(depot, 0, "//depot/...");
    view->addPane(workspace, 1, local + "/...");
    view->mWorkspaceMode = true;
    view->startLoading(root, false);
    QCoreApplication::processEvents();
    return true;
  }
  // Status commands sent so far.
  int fstats() const {
    int n = 0;
    for (const FakeContext::Record& r : context.records) n += r.commandLine.startsWith(QLatin1String("fstat"));
    return n;
  }
  void signalAll() {
    for (const Ptr<Obj::File>& f : files) emit ws.stash()->fileUpdated(Obj::Stash::Updated, f.get());
  }

  FakeContext context;
  Shell::Workspace ws{Shell::WorkspaceScopeName("0046Clients"), nullptr};
  QTemporaryDir dir;
  std::vector<Ptr<Obj::File>> files;
  std::vector<Ptr<Obj::FileRevision>> revisions;
  // Goes before the store it looks at.
  std::unique_ptr<CountingView> view;

  ~OpenComparison() { view.reset(); }
};

// The 1,000 files signalled by the store while the comparison is open:
// one refresh pass compares them all, local digests included. Counted per
// iteration: refresh passes, status commands sent, repaints.
void BM_RefreshThousandUpdatedFiles(benchmark::State& state) {
  EnsureBenchApp();
  OpenComparison c;
  if (!c.build()) {
    state.SkipWithError("cannot write the workspace files");
    return;
  }
  c.view->configRefresh(false);
  QCoreApplication::processEvents();
  int queued = 0;
  double passMs = 0;
  const int fstatsBefore = c.fstats();
  const int passesBefore = c.view->forced;
  const int repaintsBefore = c.view->repaints;
  for (auto _ : state) {
    state.PauseTiming();
    c.signalAll();
    queued = c.view->refreshQueueSize();
    state.ResumeTiming();
    QElapsedTimer t;
    t.start();
    // The 0 ms timer runs the pass.
    while (c.view->refreshQueueSize() > 0 || c.view->isWaitingForFstat()) QCoreApplication::processEvents();
    passMs = t.nsecsElapsed() / 1e6;
  }
  const double n = double(state.iterations());
  state.counters["queued"] = queued;
  state.counters["passes_per_iteration"] = (c.view->forced - passesBefore) / n;
  state.counters["fstats_per_iteration"] = (c.fstats() - fstatsBefore) / n;
  state.counters["repaints_per_iteration"] = (c.view->repaints - repaintsBefore) / n;
  state.counters["last_pass_ms"] = passMs;
}
BENCHMARK(BM_RefreshThousandUpdatedFiles)->Unit(benchmark::kMillisecond);

// Repaint-only mode (a mapping with embedded wildcards): the store keeps
// signalling the 1,000 files for three seconds, the event loop run after
// every ten. Counted: repaints, repaints per second of the run, and the
// shortest time between two repaints.
void BM_RepaintOnlyUnderSteadySignals(benchmark::State& state) {
  EnsureBenchApp();
  OpenComparison c;
  if (!c.build()) {
    state.SkipWithError("cannot write the workspace files");
    return;
  }
  c.view->configRefresh(true);
  QCoreApplication::processEvents();
  long sent = 0;
  int repaints = 0;
  double seconds = 0;
  c.view->clock.start();
  for (auto _ : state) {
    const int before = c.view->repaints;
    c.view->repaintTimes.clear();
    QElapsedTimer t;
    t.start();
    size_t next = 0;
    while (t.elapsed() < 3000) {
      for (int k = 0; k < 10; ++k, ++sent, next = (next + 1) % c.files.size())
        emit c.ws.stash()->fileUpdated(Obj::Stash::Updated, c.files[next].get());
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    // The repaint asked for last.
    while (c.view->repaintPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    seconds = t.nsecsElapsed() / 1e9;
    repaints = c.view->repaints - before;
  }
  state.counters["signals"] = double(sent) / state.iterations();
  state.counters["repaints"] = repaints;
  state.counters["repaints_per_second"] = repaints / seconds;
  qint64 gap = -1;
  for (size_t k = 1; k < c.view->repaintTimes.size(); ++k) {
    const qint64 g = c.view->repaintTimes[k] - c.view->repaintTimes[k - 1];
    if (gap < 0 || g < gap) gap = g;
  }
  state.counters["min_gap_ms"] = double(gap);
}
BENCHMARK(BM_RepaintOnlyUnderSteadySignals)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
