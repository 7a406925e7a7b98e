// The folder view's command side over the 10,100-row benchmark tree (100
// folders of 100 files, every folder open) in two panes: "FD_SelectAll",
// then customizeAction of the folder diff context menu's 32 commands (its
// 41 entries less the separators) with the masks the window gives them,
// with a handler registered for every id that leaves the action as it is,
// as the program's handlers do for commands they do not know. Counted: the
// summaries computed per iteration (the target is one), and the selected
// rows. Also each part alone, and the menu of one selected file.

#include <benchmark/benchmark.h>

#include <QAction>
#include <memory>
#include <utility>
#include <vector>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/agents/diffquery.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/folderdiffcommands.h"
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

// One file in ten unique, one in ten different, the rest identical.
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
      row->setRevision(1, "-1");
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
  view->startLoading(Build(ws->stash()), false);
  view->expandAll();
  // The window starts with the first row selected; selecting all needs a
  // focus row.
  view->doAction(CMD_FD_FIND_FIRST_ROW);
  return view;
}

// The window's context-menu list with its masks.
const std::vector<std::pair<const StringID*, std::pair<int, int>>>& Menu() {
  static const std::vector<std::pair<const StringID*, std::pair<int, int>>> menu = {
      {&CMD_FD_SELECT_ROW, {15, 15}},   {&CMD_OPEN_FILE, {3, 3}},          {&CMD_OPEN_WITH_APP, {3, 0}},
      {&CMD_FILEREVISION_SYNC, {1, 0}}, {&CMD_SYNC_HEAD, {6, 6}},          {&CMD_SYNC_CUSTOM, {14, 15}},
      {&CMD_REMOVE_FROM_WORKSPACE, {6, 6}}, {&CMD_DELETE_FILE, {2, 2}},    {&CMD_EDIT, {6, 6}},
      {&CMD_FD_EDIT_THEN_OPEN, {2, 0}}, {&CMD_ADD, {6, 6}},                {&CMD_DELETE, {6, 6}},
      {&CMD_SUBMIT, {6, 6}},            {&CMD_REVERT_UNCHANGED, {6, 6}},   {&CMD_REVERT, {6, 6}},
      {&CMD_RESOLVE, {6, 6}},           {&CMD_REVISION_HISTORY, {15, 0}},  {&CMD_TREE, {3, 0}},
      {&CMD_ANNOTATE, {3, 0}},          {&CMD_DIFF_DIALOG, {3, 3}},        {&CMD_DIFF_AGAINST_FILE, {2, 2}},
      {&CMD_FD_DIFF_ROW, {3, 3}},       {&CMD_FILEREVISION_VIEW_CHANGE, {1, 1}}, {&CMD_CHANGE_ATTRIBUTES, {2, 0}},
      {&CMD_LOCK, {6, 6}},              {&CMD_UNLOCK, {6, 6}},             {&CMD_MOVERENAME, {6, 6}},
      {&CMD_MERGE_DOWN, {6, 0}},        {&CMD_LABELSYNC, {6, 6}},          {&CMD_NEW_FILESPEC, {4, 0}},
      {&CMD_REVEAL_FILE, {14, 14}},     {&CMD_REFRESH_ITEM, {14, 14}},
  };
  return menu;
}

// Leaves every action as it finds it and takes nothing.
class Passive : public Gui::CommandHandler {
 public:
  bool customizeAction(const Gui::Command&, Gui::Workspace*, QAction*) override { return true; }
  bool handle(const Gui::Command&, Gui::Workspace*, const QVariant&) override { return false; }
};

Gui::CommandHandlerMap& Handlers() {
  static Gui::CommandHandlerMap* map = [] {
    auto* m = new Gui::CommandHandlerMap;
    auto* passive = new Passive;
    for (const auto& entry : Menu()) m->registerHandler(*entry.first, passive);
    return m;
  }();
  return *map;
}

int CustomizeMenu(FolderView* view) {
  int enabled = 0;
  QAction action(nullptr);
  for (const auto& entry : Menu()) {
    action.setEnabled(true);
    view->doCustomize(*entry.first, &action, static_cast<unsigned char>(entry.second.first),
                      static_cast<unsigned char>(entry.second.second));
    if (action.isEnabled()) ++enabled;
  }
  return enabled;
}

void BM_SelectAllThenCustomizeMenu(benchmark::State& state) {
  Handlers();
  std::unique_ptr<FolderView> view = View();
  int enabled = 0;
  const int before = view->selStateScans();
  for (auto _ : state) {
    view->doAction(CMD_FD_SELECT_ALL);
    enabled = CustomizeMenu(view.get());
  }
  state.counters["summaries_per_iteration"] = double(view->selStateScans() - before) / state.iterations();
  state.counters["enabled"] = enabled;
  state.counters["commands"] = Menu().size();
  state.counters["rows"] = view->calcSelState().mRowCount;
}
BENCHMARK(BM_SelectAllThenCustomizeMenu)->Unit(benchmark::kMillisecond);

void BM_SelectAll(benchmark::State& state) {
  std::unique_ptr<FolderView> view = View();
  for (auto _ : state) view->doAction(CMD_FD_SELECT_ALL);
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);

// The summary cached: what the handlers' object lists cost.
void BM_CustomizeMenuOfAllSelected(benchmark::State& state) {
  Handlers();
  std::unique_ptr<FolderView> view = View();
  view->doAction(CMD_FD_SELECT_ALL);
  for (auto _ : state) benchmark::DoNotOptimize(CustomizeMenu(view.get()));
}
BENCHMARK(BM_CustomizeMenuOfAllSelected)->Unit(benchmark::kMillisecond);

// One selected file: the menu as a user mostly opens it.
void BM_CustomizeMenuOfOneFile(benchmark::State& state) {
  Handlers();
  std::unique_ptr<FolderView> view = View();
  view->doAction(CMD_FD_FIND_FIRST_DIFF);
  for (auto _ : state) benchmark::DoNotOptimize(CustomizeMenu(view.get()));
}
BENCHMARK(BM_CustomizeMenuOfOneFile)->Unit(benchmark::kMicrosecond);

}  // namespace
