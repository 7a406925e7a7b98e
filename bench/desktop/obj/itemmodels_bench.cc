// The item models under load: a 10,000-row list merged with a fresh list
// that lacks 10% of the rows in 100 scattered blocks and adds 500 objects;
// and a burst of 10,000 object updates over a tree of 100 parents. Reports
// the notifications, the repaints and the longest stall of the GUI thread.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "bench/desktop/obj/benchutil_obj.h"
#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/modelreconcile.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/treeobjectmodel.h"
#include "desktop/op/context.h"

namespace {

class Row : public Obj::Object {
 public:
  explicit Row(const QString& key) : Obj::Object(Obj::ALIEN, nullptr), key(key) {}
  QString name() const override { return key; }
  QString hashKey() const override { return key; }
  QString key;
};

// Exposes the row notifications the tree needs for building.
class Tree : public Obj::TreeObjectModel {
 public:
  using Obj::TreeObjectModel::TreeObjectModel;
  using Obj::TreeObjectModel::beginInsertRows;
  using Obj::TreeObjectModel::endInsertRows;
};

void BM_ReconcileList(benchmark::State& state) {
  App();
  constexpr int kRows = 10000, kBlocks = 100, kBlock = 10, kNew = 500;
  int removals = 0, insertions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Op::Context context;
    Obj::Stash stash(QString(), &context);
    Obj::BaseObjectModel model(&stash);
    model.registerObjectHandler(Obj::ALIEN, new Obj::ObjectTreeItem(&stash));
    QVector<Ptr<Obj::Object>> rows;
    for (int i = 0; i < kRows; ++i) rows << Ptr<Obj::Object>(new Row(QString::number(i)));
    model.addObjectsToRoot(rows);
    QHash<QString, Ptr<Obj::Object>> fresh;
    // Block b removes rows b*100 .. b*100+9.
    for (int i = 0; i < kRows; ++i)
      if (i % (kRows / kBlocks) >= kBlock) fresh.insert(rows[i]->hashKey(), Ptr<Obj::Object>(new Row(rows[i]->hashKey())));
    for (int i = 0; i < kNew; ++i) {
      const QString k = QStringLiteral("new%1").arg(i);
      fresh.insert(k, Ptr<Obj::Object>(new Row(k)));
    }
    removals = insertions = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removals; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
    state.ResumeTiming();
    model.reconcileList(fresh);
    state.PauseTiming();
    if (model.rowCount() != kRows - kBlocks * kBlock + kNew) state.SkipWithError("wrong row count");
    state.ResumeTiming();
  }
  state.counters["removals"] = removals;
  state.counters["insertions"] = insertions;
}
BENCHMARK(BM_ReconcileList)->Unit(benchmark::kMillisecond);

void BM_UpdateBurst(benchmark::State& state) {
  App();
  constexpr int kParents = 100, kChildren = 100, kUpdates = 10000;
  int repaints = 0;
  qint64 longestStallMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Op::Context context;
    Obj::Stash stash(QString(), &context);
    Tree model(&stash);
    model.setRootItem(new Obj::ObjectTreeItem(&stash));
    QVector<Obj::Object*> children;
    for (int p = 0; p < kParents; ++p) {
      Ptr<Obj::Object> parent(new Row(QStringLiteral("p%1").arg(p)));
      model.addObjectToRoot(parent);
      Obj::ObjectTreeItem* node = model.rootItem()->children.last();
      model.beginInsertRows(model.index(node, 0), 0, kChildren - 1);
      for (int c = 0; c < kChildren; ++c) {
        Ptr<Obj::Object> child(new Row(QStringLiteral("p%1c%2").arg(p).arg(c)));
        children << model.createItem(child, node, Obj::TreeObjectModel::ReuseExisting)->rawObject();
      }
      model.endInsertRows();
    }
    repaints = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++repaints; });
    state.ResumeTiming();
    QElapsedTimer stall;
    stall.start();
    for (int i = 0; i < kUpdates; ++i) emit stash.objectUpdated(children[(i * 7919) % children.size()]);
    qint64 longest = stall.elapsed();
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    // The flush sends every repaint in one pass: first to last is its stall.
    QElapsedTimer flush;
    qint64 flushMs = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] {
      if (!flush.isValid()) flush.start();
      flushMs = flush.elapsed();
    });
    loop.exec();
    longest = qMax(longest, flushMs);
    longestStallMs = qMax(longestStallMs, longest);
  }
  state.counters["repaints"] = repaints;
  state.counters["longest_stall_ms"] = longestStallMs;
}
BENCHMARK(BM_UpdateBurst)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
