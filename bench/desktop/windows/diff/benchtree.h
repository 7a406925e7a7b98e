// The folder rows' side of the benchmark tree (the names of
// bench/make-tree.py): kFolders folders of kFiles files, compared as
// "//depot/..." in pane 0 and "/ws/..." in pane 1.

#ifndef QX_BENCH_DESKTOP_WINDOWS_DIFF_BENCHTREE_H
#define QX_BENCH_DESKTOP_WINDOWS_DIFF_BENCHTREE_H

#include <QChar>
#include <QString>

#include "desktop/windows/diff/folderrow.h"

namespace BenchTree {

const int kFolders = 100;
const int kFiles = 100;

// fn(rel, f) for every file in sorted order: rel is "dirDDD/fileFFF.c", f
// the file's number in its folder.
template <class Fn>
void ForEachFile(Fn fn) {
  for (int d = 0; d < kFolders; ++d) {
    const QString dir = QString("dir%1/").arg(d, 3, 10, QChar('0'));
    for (int f = 0; f < kFiles; ++f) fn(dir + QString("file%1.c").arg(f, 3, 10, QChar('0')), f);
  }
}

// The top row of both panes under root.
inline FolderRow* AddTop(FolderRow* root) {
  FolderRow* top = root->findTopLevel(0, "//depot/...", 1, "/ws/...", true, true, true, false);
  top->setBaseName(0, "//depot/");
  top->setBaseName(1, "/ws/");
  return top;
}

}  // namespace BenchTree

#endif
