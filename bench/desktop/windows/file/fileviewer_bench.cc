// The files-in-folder viewer over a workspace folder of 10,000 files on
// disk, Arg 1: opened in the list mode and painted, switched to 80-pixel
// thumbnails and painted, and back. Beside it, Arg 0, what a Qt program
// would show: a QTreeView and an icon-mode QListView over a
// QStandardItemModel of the same names in a QStackedWidget, switched the
// same way. Each step runs to its paint with its posted events; the
// longest is the GUI thread's longest stall ("max_stall_ms").

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <memory>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/agents/lightdirectorymodel.h"
#include "desktop/gui/views/directorytreeitems.h"
#include "desktop/gui/views/speclistproxies.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceviewoptions.h"
#include "desktop/windows/file/uifileviewer.h"

namespace {

// Times three steps, opening a folder as a list, switching to thumbnails and switching back, on
// either the program's viewer (Ours) or plain Qt views (Peer). Both take their 10,000 names from
// Name(), and Step() clocks both in the same way, so the figures can be compared. Each iteration
// builds one of the two afresh with timing paused, runs the steps in order and destroys it
// untimed. The results are the mean of each step and the longest single step seen.
const int kFiles = 10000;

// Five padded digits cover 0 to 9999 and make text order match number order: 7 gives file_00007.c.
QString Name(int i) { return QStringLiteral("file_%1.c").arg(i, 5, 10, QChar('0')); }

// The folder's files, written once.
QTemporaryDir* Folder() {
  static QTemporaryDir* dir = [] {
    auto* d = new QTemporaryDir;
    for (int i = 0; i < kFiles; ++i) {
      QFile f(d->filePath(Name(i)));
      if (f.open(QIODevice::WriteOnly)) f.write("x\n");
    }
    return d;
  }();
  return dir;
}

// The milliseconds of one step, its paint and its posted events.
double Step(QWidget* window, const std::function<void()>& step) {
  QElapsedTimer clock;
  clock.start();
  step();
  // grab() renders the widget at once, so the paint is part of the step instead of waiting for the
  // event loop; the events the step posted are then handled before the clock is read.
  benchmark::DoNotOptimize(window->grab());
  QCoreApplication::processEvents();
  return clock.nsecsElapsed() / 1e6;
}

// Members are destroyed in reverse order, so the table, whose address the model is given, outlives
// the model, and the workspace outlives both.
struct Ours {
  Ours() : workspace(Shell::WorkspaceScopeName(QByteArray("0001Bench")), nullptr) {
    workspace.setStash(new Obj::Stash());
    Obj::Stash* stash = workspace.stash();
    const QString root = Folder()->path();
    model.reset(new Obj::LightDirectoryModel(stash, Obj::ShowDirsAndFiles));
    model->registerObjectHandler(Obj::DIRECTORY, new Gui::DirectoryTreeItem(stash));
    model->registerObjectHandler(Obj::FILE, new Gui::FileDirectoryItem(stash));
    model->setListType(Core::LocalPathSyntax);
    model->setPropertyType(Obj::FILE);
    model->prependUserColumn(QStringLiteral("User_1"), QString());
    model->setAnchor(root);
    for (int i = 0; i < kFiles; ++i) {
      const QString path = root + '/' + Name(i);
      // Keys are full paths under the root, built from the same Name() that wrote the files on
      // disk.
      table.insert(path, Ptr<Obj::FileSpec>(stash->createFile(path).get()));
    }
    model->addTree(Obj::EntryTree{{root, &table}});
    workspace.setLocalDirectoryModel(model.get());
    viewer.reset(UIFileViewer::Create(ShowPage(ShowPage::FolderDetailsPage), &workspace, false, nullptr));
    viewer->resize(1000, 700);
    viewer->show();
  }
  ~Ours() {
    // The viewer goes first, while its workspace still has a model. The workspace's plain pointer
    // is then cleared before the model itself is destroyed.
    viewer.reset();
    workspace.setLocalDirectoryModel(nullptr);
  }
  Shell::Workspace workspace;
  Obj::ChildTable table;
  std::unique_ptr<Obj::LightDirectoryModel> model;
  std::unique_ptr<UIFileViewer> viewer;
};

struct Peer {
  Peer() {
    for (int i = 0; i < kFiles; ++i) names.appendRow(new QStandardItem(Name(i)));
    list = new QTreeView(&stack);
    thumbs = new QListView(&stack);
    thumbs->setViewMode(QListView::IconMode);
    // Items are laid out in batches with the event loop running in between, so one long layout
    // does not block the thread.
    thumbs->setLayoutMode(QListView::Batched);
    stack.addWidget(list);
    stack.addWidget(thumbs);
    // An empty third page is shown at the start, and the views have no model yet, so filling and
    // first painting the list both fall into the opening step.
    stack.addWidget(new QWidget(&stack));
    stack.setCurrentIndex(2);
    stack.resize(1000, 700);
    stack.show();
  }
  // Declared before the stack, so the model outlives the views, which the stack owns as their
  // parent.
  QStandardItemModel names;
  QStackedWidget stack;
  QTreeView* list;
  QListView* thumbs;
};

void BM_OpenThenThumbnailsAndBack(benchmark::State& state) {
  EnsureBenchApp();
  // Writes the files on the first call, before the loop, so disk writing is never timed.
  Folder();
  const bool ours = state.range(0) == 1;
  double open = 0, thumbs = 0, back = 0, stall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Ours> us;
    std::unique_ptr<Peer> peer;
    if (ours)
      us.reset(new Ours);
    else
      peer.reset(new Peer);
    // Handles the events left by construction and show(), which would otherwise be charged to the
    // first step.
    QCoreApplication::processEvents();
    state.ResumeTiming();
    double steps[3];
    if (ours) {
      Gui::WorkspaceViewOptions* o = us->workspace.workspaceViewOptions();
      QWidget* w = us->viewer.get();
      steps[0] = Step(w, [&] { us->viewer->open(Ptr<Obj::Object>(us->workspace.stash()->createDirectory(Folder()->path()))); });
      steps[1] = Step(w, [&] { o->setFileViewOption(Gui::FileViewOption_SmallThumb); });
      steps[2] = Step(w, [&] { o->setFileViewOption(Gui::FileViewOption_List); });
      // A viewer that listed too few files would look fast, so the run is reported as an error
      // unless all 10,000 rows are there.
      if (us->viewer->proxy()->rowCount(us->viewer->list()->rootIndex()) != kFiles)
        state.SkipWithError("the viewer did not list the folder's files");
    } else {
      QWidget* w = &peer->stack;
      steps[0] = Step(w, [&] {
        peer->list->setModel(&peer->names);
        peer->thumbs->setModel(&peer->names);
        peer->stack.setCurrentWidget(peer->list);
      });
      steps[1] = Step(w, [&] {
        peer->thumbs->setGridSize(QSize(80, 80));
        peer->stack.setCurrentWidget(peer->thumbs);
      });
      steps[2] = Step(w, [&] { peer->stack.setCurrentWidget(peer->list); });
    }
    open += steps[0];
    thumbs += steps[1];
    back += steps[2];
    // Kept across steps and iterations: steps of 40, 90 and 30 ms give 90 unless another iteration
    // has a longer one.
    stall = std::max({stall, steps[0], steps[1], steps[2]});
    state.PauseTiming();
    us.reset();
    peer.reset();
    state.ResumeTiming();
  }
  state.counters["open_ms"] = open / state.iterations();
  state.counters["thumbs_ms"] = thumbs / state.iterations();
  state.counters["back_ms"] = back / state.iterations();
  state.counters["max_stall_ms"] = stall;
}
// The count is fixed at three because every iteration sets up 10,000 entries again; the times
// reported are wall-clock times.
BENCHMARK(BM_OpenThenThumbnailsAndBack)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
