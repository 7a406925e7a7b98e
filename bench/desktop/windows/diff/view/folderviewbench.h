// The folder view benchmarks' comparison: the benchmark tree's rows with
// one file in ten unique and one in ten different, and a view of two
// panes, "//depot" beside the workspace folder "/ws", on one shared
// workspace.

#ifndef QX_BENCH_DESKTOP_WINDOWS_DIFF_VIEW_FOLDERVIEWBENCH_H
#define QX_BENCH_DESKTOP_WINDOWS_DIFF_VIEW_FOLDERVIEWBENCH_H

#include <memory>

#include "bench/desktop/gui/benchapp.h"
#include "bench/desktop/windows/diff/benchtree.h"
#include "desktop/agents/diffquery.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"

namespace FolderViewBench {

inline Shell::Workspace* Workspace() {
  static Shell::Workspace* ws = [] {
    EnsureBenchApp();
    auto* w = new Shell::Workspace(Shell::WorkspaceScopeName("0046Clients"), nullptr);
    w->setStash(new Obj::Stash(QStringLiteral("bench")));
    return w;
  }();
  return ws;
}

// The rows, owned by the caller; with localRevisions the workspace side
// of each file row shows the revision "-1" as well.
inline FolderRow* Build(Obj::Stash* stash, bool localRevisions) {
  auto* root = new FolderRow(stash, nullptr, "root");
  BenchTree::AddTop(root);
  BenchTree::ForEachFile([&](const QString& rel, int f) {
    FolderRow* row = root->findCreateRow("//depot/" + rel, 0, true, true, false, false);
    row->setRevision(0, "1");
    if (f % 10 == 0) {
      row->setDiffProp(0, FolderRow::UNIQUE);
      return;
    }
    root->findCreateRow("/ws/" + rel, 1, true, true, false, false);
    if (localRevisions) row->setRevision(1, "-1");
    const unsigned kind = f % 10 == 1 ? FolderRow::CONTENT : FolderRow::IDENTICAL;
    row->setDiffProp(0, kind);
    row->setDiffProp(1, kind);
  });
  return root;
}

// The two sides compared: //depot, and the workspace at /ws.
struct Sides {
  Ptr<Obj::DiffQuery> depot, local;
};
inline Sides Queries(Shell::Workspace* ws) {
  Sides q{Ptr<Obj::DiffQuery>(new Obj::DiffQuery(ws->stash())), Ptr<Obj::DiffQuery>(new Obj::DiffQuery(ws->stash()))};
  q.depot->setPath("//depot");
  q.local->setPath("/ws");
  q.local->setLocalPath("/ws");
  q.local->setMatchesLocal(true);
  return q;
}

// The view with its two panes, nothing loaded yet.
inline std::unique_ptr<FolderView> View() {
  Shell::Workspace* ws = Workspace();
  std::unique_ptr<FolderView> view(new FolderView(ws, nullptr, 2));
  const Sides q = Queries(ws);
  view->addPane(q.depot, 0, "//depot/...");
  view->addPane(q.local, 1, "/ws/...");
  view->resize(800, 600);
  return view;
}

}  // namespace FolderViewBench

#endif
