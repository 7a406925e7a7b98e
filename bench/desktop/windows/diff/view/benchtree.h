// The benchmark tree of the folder view and window benchmarks: 100 folders
// of 100 files (the names of bench/make-tree.py, 10,100 rows) in two panes,
// one file in ten unique and one in ten different, over one workspace
// whose store has no connection.

#ifndef QX_BENCH_DESKTOP_WINDOWS_DIFF_VIEW_BENCHTREE_H
#define QX_BENCH_DESKTOP_WINDOWS_DIFF_VIEW_BENCHTREE_H

#include <QString>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/windows/diff/folderrow.h"

namespace {

const int kFolders = 100;
const int kFiles = 100;

inline Shell::Workspace* Workspace() {
  static Shell::Workspace* ws = [] {
    EnsureBenchApp();
    auto* w = new Shell::Workspace(Shell::WorkspaceScopeName("0046Clients"), nullptr);
    w->setStash(new Obj::Stash(QStringLiteral("bench")));
    return w;
  }();
  return ws;
}

inline FolderRow* Build(Obj::Stash* stash) {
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

}  // namespace

#endif
