// Reading a tree of 100 folders of 100 files each, from the start of the
// pass to its last update, beside find(1) listing the same tree (its output
// read through a pipe) in the same run. The tree is made once in a
// temporary folder and read warm.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "desktop/core/util/localdirectoryreader.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFiles = 100;

const QString& Tree() {
  static QTemporaryDir dir;
  static const bool made = [] {
    for (int d = 0; d < kFolders; ++d) {
      const QString folder = dir.path() + QString("/tree/d%1").arg(d);
      QDir().mkpath(folder);
      for (int f = 0; f < kFiles; ++f) {
        QFile file(folder + QString("/f%1.c").arg(f));
        file.open(QIODevice::WriteOnly);
      }
    }
    return true;
  }();
  static const QString root = dir.path() + "/tree";
  (void)made;
  return root;
}

void BM_LocalDirectoryReader(benchmark::State& state) {
  const QString root = Tree();
  int entries = 0;
  for (auto _ : state) {
    LocalDirectoryReader reader;
    reader.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
    reader.setRecursive(true);
    reader.addPath(root);
    entries = 0;
    QObject::connect(&reader, &LocalDirectoryReader::update, &reader,
                     [&](const QStringList& dirs, const QStringList& files) {
                       entries += dirs.size() + files.size();
                     },
                     Qt::DirectConnection);
    reader.run(true);
  }
  if (entries != kFolders * (kFiles + 1)) state.SkipWithError("wrong count");
  state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_LocalDirectoryReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Find(benchmark::State& state) {
  const QString root = Tree();
  int lines = 0;
  for (auto _ : state) {
    QProcess find;
    find.start("find", {root, "-mindepth", "1"});
    find.waitForFinished(-1);
    lines = find.readAllStandardOutput().count('\n');
  }
  if (lines != kFolders * (kFiles + 1)) state.SkipWithError("find failed");
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
