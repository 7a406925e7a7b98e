// The folder view over the rows of the benchmark tree (100 folders of 100
// files, the names of bench/make-tree.py, 10,100 rows) in two panes, one
// file in ten unique and one in ten different: startLoading up to its first
// forced update (objects made for the shown rows), renumberDiffs,
// markCaseConflicts over every row expanded, and a switch to the flat list
// and back (the flat model built on the first switch only).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "bench/desktop/gui/benchapp.h"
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
#include "bench/desktop/windows/diff/view/benchtree.h"
#include "tests/desktop/obj/fakecontext.h"

namespace {

// Measures a two-pane folder view at separate points of its life: loading a row tree, numbering
// its differences, marking case conflicts, switching between tree and flat models, and refreshing
// after file changes. Except in the refresh benchmark, View() makes an empty view on the shared
// Workspace(), Build() makes the rows, and startLoading joins them, so it has to run before any
// other step. Where an operation changes the view for good, a fresh view is made in each iteration
// with timing paused; otherwise one view serves the whole loop. The refresh benchmark sets up its
// own workspace, files on disk and server state, because its pass compares real content.
std::unique_ptr<FolderView> View() {
  Shell::Workspace* ws = Workspace();
  std::unique_ptr<FolderView> view(new FolderView(ws, nullptr, 2));
  Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(ws->stash()));
  depot->setPath("//depot");
  Ptr<Obj::DiffQuery> local(new Obj::DiffQuery(ws->stash()));
  local->setPath("/ws");
  local->setLocalPath("/ws");
  local->setMatchesLocal(true);
  // The pane index is also the side index in the rows: 0 is the depot and 1 the workspace, so both
  // panes have to be added in this order.
  view->addPane(depot, 0, "//depot/...");
  view->addPane(local, 1, "/ws/...");
  // A fixed size keeps the number of shown rows, and so the row objects made while loading, the
  // same from run to run.
  view->resize(800, 600);
  return view;
}

void BM_StartLoading(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<FolderView> view = View();
    // Rows are built anew for each iteration because the loaded tree goes to the view; the
    // benchmark itself never deletes it.
    FolderRow* root = Build(Workspace()->stash());
    state.ResumeTiming();
    view->startLoading(root, false);
    state.PauseTiming();
    // Destroying the view and its 10,100 rows would otherwise count as loading time.
    view.reset();
    state.ResumeTiming();
  }
  // Each folder counts as a row beside its files: 100 * (100 + 1) = 10,100.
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
  // Set before loading, so that the rows are loaded with the server already taken as
  // case-sensitive.
  view->mServerCaseSens = true;
  view->startLoading(Build(Workspace()->stash()), false);
  view->expandAll();
  for (auto _ : state) {
    // Clearing is timed too, but without it every iteration after the first would start from rows
    // that are already marked.
    view->clearCaseConflictData();
    view->markCaseConflicts();
  }
  state.counters["marked"] = view->caseConflictsMarked();
  // The view goes while the platform override is still in force; the override is process-wide and
  // has to be undone before the next benchmark runs.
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
  // Each iteration ends in the tree model, where it began, so all of them time the same pair of
  // switches.
  for (auto _ : state) {
    view->switchToViewType(DiffTypes::FlatModel);
    view->switchToViewType(DiffTypes::TreeModel);
  }
}
BENCHMARK(BM_FlatAndBack)->Unit(benchmark::kMillisecond);

void BM_FirstSwitchToFlat(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // The flat model stays with its view once built, so only a new view can show the cost of
    // building it. Set against BM_FlatAndBack, the extra time is that first build.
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

// 1,000 changed files, ten in each of the 100 folders, signalled by the
// store while the comparison is open (workspace against its own depot
// files at the have revision, local files on disk, every depot revision's
// status known): one refresh pass compares them all, local digests
// included. Counted: refresh passes, status requests, repaints.
void BM_RefreshThousandUpdatedFiles(benchmark::State& state) {
  EnsureBenchApp();
  // Declared before the workspace, so it is destroyed after it; the stash is given a pointer to
  // this object.
  FakeContext context;
  context.setUser(QStringLiteral("alice"));
  Op::ServerProtocol protocol;
  protocol.setServerVersion(31);
  protocol.setIsCaseSensitive(true);
  context.setServerProtocol(protocol);
  Shell::Workspace ws(Shell::WorkspaceScopeName("0046Clients"), nullptr);
  ws.setStash(new Obj::Stash(QString(), &context));
  Obj::Stash* stash = ws.stash();
  QTemporaryDir dir;
  const QString local = QDir::cleanPath(dir.path());

  // Ten files in each of 100 folders make the 1,000 changed files.
  const int kChanged = 10;
  auto* root = new FolderRow(stash, nullptr, "root");
  FolderRow* top = root->findTopLevel(0, "//depot/...", 1, local + "/...", true, true, true, false);
  top->setBaseName(0, "//depot/");
  top->setBaseName(1, local + "/");
  std::vector<Ptr<Obj::File>> files;
  std::vector<Ptr<Obj::FileRevision>> revisions;
  QString digest;
  for (int d = 0; d < kFolders; ++d) {
    const QString folder = QString("dir%1").arg(d, 3, 10, QChar('0'));
    QDir().mkpath(local + "/" + folder);
    for (int f = 0; f < kFiles; ++f) {
      const QString rel = folder + QString("/file%1.c").arg(f, 3, 10, QChar('0'));
      // Row properties for both sides are set through this one pointer; the result of the second
      // call, which adds the local path, is not needed.
      FolderRow* row = root->findCreateRow("//depot/" + rel, 0, true, true, false, false);
      root->findCreateRow(local + "/" + rel, 1, true, true, false, false);
      row->setRevision(0, "1");
      row->setDiffProp(0, FolderRow::IDENTICAL);
      row->setDiffProp(1, FolderRow::IDENTICAL);
      // The other 90 files of a folder exist only as identical rows, with nothing on disk and no
      // state in the stash.
      if (f >= kChanged) continue;
      QFile out(local + "/" + rel);
      if (!out.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the workspace files");
        return;
      }
      // Odd files differ from the depot and even ones match: of f = 0 to 9, five are "changed",
      // which makes 500 of the 1,000.
      out.write(f % 2 ? "changed\n" : "same\n");
      out.close();
      // Computed once, from dir000/file000.c, whose f = 0 gives it the "same" text. Every depot
      // revision then gets this digest, so just the odd files compare as different.
      if (digest.isEmpty())
        digest = DiffAgent::CalcDigest(out.fileName(), Op::VostrellFiletype::Text, FolderDiffUtil::Charset(stash));
      Ptr<Obj::File> file = stash->createFile("//depot/" + rel);
      Ptr<Obj::FileState> st(new Obj::FileState);
      st->depotPath = "//depot/" + rel;
      st->localPath = local + "/" + rel;
      st->disposition = Op::FileDisp_InDepot;
      st->haveRevision = st->headRevision = 1;
      st->filetype = st->headType = Op::VostrellFiletype("text");
      // Marks the status as already fetched, in keeping with the have and head revisions filled in
      // above.
      st->hasRunFstat = true;
      stash->fileManager()->setState(file->key(), st);
      Ptr<Obj::FileRevision> rev = stash->createFileRevision("//depot/" + rel, "1");
      Op::Fstat fs;
      fs.depotDigest = digest;
      fs.headType = Op::VostrellFiletype("text");
      if (rev) rev->update(fs);
      // The timed loop signals through these pointers; the revisions are kept beside them for as
      // long as the benchmark runs.
      files.push_back(file);
      revisions.push_back(rev);
    }
  }
  FolderView view(&ws, nullptr, 2);
  Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(stash));
  depot->setPath("//depot");
  depot->setDepotPath("//depot");
  depot->mLimit = Op::FileSpecLimit(Op::HaveLimit, QString(), Op::OperatorNone);
  Ptr<Obj::DiffQuery> workspace(new Obj::DiffQuery(stash));
  workspace->setPath(local);
  workspace->setLocalPath(local);
  workspace->setDepotPath("//depot");
  workspace->setMatchesLocal(true);
  view.addPane(depot, 0, "//depot/...");
  view.addPane(workspace, 1, local + "/...");
  view.mWorkspaceMode = true;
  view.startLoading(root, false);
  view.configRefresh(false);
  // Handles what loading posted, so that it does not fall into the first timed pass.
  QCoreApplication::processEvents();

  int passes = 0, fstats = 0, queued = 0;
  double passMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The status queue may already hold requests, so the count for this iteration is the growth
    // from here.
    const int asked = view.fstatQueueSize();
    // Signalling all the files is left out of the time; the queue they fill is what the timed part
    // works off.
    for (const Ptr<Obj::File>& f : files) emit stash->fileUpdated(Obj::Stash::Updated, f.get());
    queued = view.refreshQueueSize();
    state.ResumeTiming();
    QElapsedTimer t;
    t.start();
    // The 0 ms timer runs the one pass.
    while (view.refreshQueueSize() > 0) {
      QCoreApplication::processEvents();
      ++passes;
    }
    passMs = t.nsecsElapsed() / 1e6;
    state.PauseTiming();
    fstats = view.fstatQueueSize() - asked;
    state.ResumeTiming();
  }
  // The queued, fstats and last_pass_ms values come from the last iteration, while passes are
  // averaged over all of them.
  state.counters["queued"] = queued;
  state.counters["passes_per_iteration"] = double(passes) / state.iterations();
  state.counters["fstats"] = fstats;
  state.counters["repaint_pending"] = view.repaintPending();
  state.counters["last_pass_ms"] = passMs;
}
BENCHMARK(BM_RefreshThousandUpdatedFiles)->Unit(benchmark::kMillisecond);

}  // namespace
