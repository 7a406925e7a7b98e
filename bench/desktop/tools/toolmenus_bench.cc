// A context menu over 100 custom tools in ten folders for a selection of
// 10,000 local files: the snapshot of the selection and the building of the
// menu's entries, measured apart. Target: under 100 ms together.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <memory>

#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/application.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspacemanager.h"
#include "desktop/tools/qxvtools.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/shell/testutil_bookmarks.h"

namespace {

const int kFiles = 10000;

void EnsureApp() {
  static int argc = 1;
  static char name[] = "desktop_tools_bench";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Allocated and never deleted, so no application destructor runs at program exit.
  new QApplication(argc, argv);
}

// An active workspace, 10,000 selected files and 100 tools in ten folders
// of the context menu, each with a code of its own.
struct Setup {
  // The workspace is initialised before it is inserted under the id made from the same
  // configuration, and the window is registered with that workspace before it is activated.
  Setup() {
    Shell::Application::dApp = &app;
    Op::Configuration c;
    c.setPort("127.0.0.1:1666");
    c.setUser("u1");
    c.setClient("c1");
    ws->init(c, false);
    Shell::WorkspaceManager::Instance()->insertWorkspace(Shell::WorkspaceId(c), ws);
    ws->windowManager()->registerWindow(&window, &window);
    window.show();
    // Activated from code, as no user is there to focus the window.
    QApplication::setActiveWindow(&window);
    for (int i = 0; i < kFiles; ++i) {
      // Integer division puts 100 files in each of 100 directories: file 1234 becomes
      // /ws/dir12/file1234.c locally and //depot/dir12/file1234.c in the depot.
      const QString path = QStringLiteral("/ws/dir%1/file%2.c").arg(i / 100).arg(i);
      Ptr<Obj::File> f = ws->stash()->createFile(path);
      f->state()->localPath = path;
      f->state()->depotPath = QStringLiteral("//depot/dir%1/file%2.c").arg(i / 100).arg(i);
      f->markValid(true);
      files << Ptr<Obj::Object>(f.get());
    }
    // Indexed by the tool's position, so every folder holds the same ten variants. Tool 0 gets "-a
    // %f -b", while tool 8 gets "-a -x -b", which has no percent code.
    const char* codes[] = {"%f", "%F", "%D", "%d", "%O", "%B", "%U", "%L", "-x", "%R"};
    QList<DefinitionElement*> list;
    for (int folder = 0; folder < 10; ++folder) {
      auto* f = new CustomToolFolder(QStringLiteral("Folder %1").arg(folder));
      // Only the even folders 0, 2, 4, 6 and 8 carry the context flag, though all 100 tools do.
      f->addToContext = folder % 2 == 0;
      for (int t = 0; t < 10; ++t) {
        auto* tool = new CustomToolDef;
        tool->name = QStringLiteral("Tool %1.%2").arg(folder).arg(t);
        tool->command = QStringLiteral("cmd");
        tool->arguments = QStringLiteral("-a %1 -b").arg(codes[t]);
        tool->addToContext = true;
        f->children << tool;
      }
      list << f;
    }
    QXVTools::Instance()->setTools(list);
    // The signal passes a pointer to the caller's vector, and the lambda appends to it during the
    // emit. It captures this, so the Setup must outlive the connection; Shared() ensures that by
    // never deleting it.
    QObject::connect(QXVTools::Instance(), &QXVTools::getCurrentSelection,
                     [this](Obj::ObjectVector* objects) { *objects += files; });
  }

  BookmarkTest::MarkApplication app{QString()};
  // The workspace manager owns it.
  BookmarkTest::MarkWorkspace* ws = new BookmarkTest::MarkWorkspace("bench-tools");
  QWidget window;
  Obj::ObjectVector files;
};

// The application is created before the Setup, because the window member is a QWidget and needs
// one to exist.
Setup& Shared() {
  // Kept to the end: the runner and the store live as long as the program.
  static Setup* setup = [] {
    EnsureApp();
    return new Setup;
  }();
  return *setup;
}

void BM_ContextMenuSnapshot(benchmark::State& state) {
  Shared();
  for (auto _ : state) QXVTools::Instance()->GetSelectedObjects();
  // Read after the loop, so the counter shows how many local paths the last snapshot yielded
  // without adding to the time.
  state.counters["files"] = QXVTools::Instance()->selectedLocalPaths().size();
}
BENCHMARK(BM_ContextMenuSnapshot)->Unit(benchmark::kMillisecond);

void BM_ContextMenuBuild(benchmark::State& state) {
  Shared();
  QXVTools* tools = QXVTools::Instance();
  // The selection is taken once before the loop, which keeps its cost out of the building time.
  tools->GetSelectedObjects();
  QList<DefinitionElement*> entries = tools->tools();
  size_t made = 0;
  for (auto _ : state) {
    // A fresh menu per pass keeps entries from piling up across iterations; its destruction is
    // timed too.
    QMenu menu;
    QList<QAction*> actions;
    // The cast relies on Setup putting nothing but folders at the top level. This loop passes
    // every folder, whatever its context flag.
    for (DefinitionElement* e : entries) actions << tools->folderActionList(static_cast<CustomToolFolder*>(e), &menu);
    made = actions.size();
    benchmark::DoNotOptimize(actions);
  }
  state.counters["actions"] = made;
}
BENCHMARK(BM_ContextMenuBuild)->Unit(benchmark::kMillisecond);

// Goes through customizeActionList() with no separate snapshot call beforehand, unlike the build
// benchmark. The counter is the length of the list that call filled on the last pass.
void BM_ContextMenuWhole(benchmark::State& state) {
  Shared();
  QXVTools* tools = QXVTools::Instance();
  size_t made = 0;
  for (auto _ : state) {
    QMenu menu;
    QList<QAction*> actions;
    tools->customizeActionList(&menu, actions);
    made = actions.size();
  }
  state.counters["entries"] = made;
}
BENCHMARK(BM_ContextMenuWhole)->Unit(benchmark::kMillisecond);

}  // namespace
