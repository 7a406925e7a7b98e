// The diff engine on the bench/make-tree.py tree (100 folders x 100 files,
// about 87 MB). First two workspace folders: the tree against a copy with
// 100 files edited (same size, so each is digested) and 100 deleted; the
// time until the run ends, the digests computed and the longest stall of
// the GUI thread (target under 1 s, with the engine letting events in every
// 500 ms), beside "cp -r" of the tree as the floor. Then 10,000 tagged
// "diff2" records through the parser, and the flattening of the result.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "bench/desktop/obj/benchutil_obj.h"
#include "desktop/obj/stash.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"

namespace {

class EndingContext : public DiffContext {
 public:
  void done() override { ++dones; }
  int dones = 0;
};

// The tree once per run of the program, with its edited copy.
struct Trees {
  Trees() {
    left = dir.path() + "/left";
    right = dir.path() + "/right";
    ok = QProcess::execute("python3", {QX_SOURCE_DIR "/bench/make-tree.py", left}) == 0;
    QElapsedTimer t;
    t.start();
    ok = ok && QProcess::execute("cp", {"-r", left, right}) == 0;
    copyMs = t.elapsed();
    for (int i = 0; ok && i < 200; ++i) {
      const QString file = QStringLiteral("%1/dir%2/file%3.c").arg(right).arg(i % 100, 3, 10, QChar('0')).arg(i / 2, 3, 10, QChar('0'));
      if (i % 2) {
        QFile::remove(file);
        continue;
      }
      QFile f(file);
      if (!f.open(QIODevice::ReadWrite)) continue;
      f.seek(5);
      f.write("#");
    }
  }
  QTemporaryDir dir;
  QString left, right;
  qint64 copyMs = 0;
  bool ok = false;
};

Trees* Tree() {
  static Trees* trees = new Trees;
  return trees;
}

void BM_TwoWorkspaceFolders(benchmark::State& state) {
  App();
  Trees* t = Tree();
  if (!t->ok) {
    state.SkipWithError("the tree could not be made");
    return;
  }
  Obj::Stash stash;
  qint64 longest = 0;
  int digests = 0;
  for (auto _ : state) {
    EndingContext context;
    auto agent = std::make_unique<DiffAgent>(&stash);
    agent->mContext = &context;
    agent->mStatus.setDiffType(Obj::Diff::FOLDER);
    agent->mStatus.setStatusCode(Obj::Diff::ERROR_NONE);
    agent->mScope = Obj::Diff::LOCAL_LOCAL;
    // A timer that should fire every 10 ms measures how long the thread was away.
    QElapsedTimer gap;
    gap.start();
    longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longest = qMax(longest, gap.restart());
    });
    tick.start(10);
    gap.restart();
    agent->runLocalLocal(0, t->left + "/...", 1, t->right + "/...");
    longest = qMax(longest, gap.elapsed());
    if (context.dones != 1) state.SkipWithError("the run did not end");
    digests = agent->localDigestCount();
  }
  state.counters["digests"] = digests;
  state.counters["longest_stall_ms"] = double(longest);
  state.counters["cp_r_ms"] = double(t->copyMs);
}
BENCHMARK(BM_TwoWorkspaceFolders)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Diff2Records(benchmark::State& state) {
  App();
  Obj::Stash stash;
  QVector<Op::TagDict> records;
  for (int d = 0; d < 100; ++d)
    for (int f = 0; f < 100; ++f) {
      const QString rel = QStringLiteral("dir%1/file%2.c").arg(d, 3, 10, QChar('0')).arg(f, 3, 10, QChar('0'));
      Op::TagDict r;
      r.insert("depotFile", "//depot/b1/" + rel);
      r.insert("rev", "1");
      r.insert("type", "text");
      r.insert("depotFile2", "//depot/b2/" + rel);
      r.insert("rev2", "2");
      r.insert("type2", "text");
      r.insert("status", f % 10 ? "identical" : "content");
      records << r;
    }
  qint64 flattenUs = 0;
  for (auto _ : state) {
    EndingContext context;
    auto agent = std::make_unique<DiffAgent>(&stash);
    agent->mContext = &context;
    agent->mStatus.setDiffType(Obj::Diff::FOLDER);
    agent->mScope = Obj::Diff::SERVER_SERVER;
    DiffAgent::AddTopEntry(agent->mRootRow, 0, "//depot/b1/...", 1, "//depot/b2/...", true, false);
    for (const Op::TagDict& r : records) agent->processTaggedData(&r, -1, 0, 1);
    state.PauseTiming();
    QElapsedTimer t;
    t.start();
    std::unique_ptr<FolderRow> flat(DiffAgent::FlattenTree(agent->mRootRow));
    flattenUs = t.nsecsElapsed() / 1000;
    if (flat->childCount() != 1000) state.SkipWithError("the flat list is not the 1,000 differences");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * records.size());
  state.counters["flatten_ms"] = double(flattenUs) / 1000.0;
}
BENCHMARK(BM_Diff2Records)->Unit(benchmark::kMillisecond);

}  // namespace
