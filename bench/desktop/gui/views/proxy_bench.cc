// The object views' proxy over a flat list of 50,000 rows: a sort by name
// and by size with the cache of sort values on and off, counting the sort
// values the model computes; and the delegate's row measuring at a tree
// view's first layout of the same rows, counting the measurements.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTreeView>
#include <memory>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/gui/views/defaultitemdelegate.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/treeobjectmodel.h"

namespace {

const int kRows = 50000;

class Row : public Obj::Object {
 public:
  Row(int i, Obj::Stash* stash)
      : Obj::Object(Obj::CLIENT, stash),
        key(QStringLiteral("file_%1.cc").arg((i * 7919) % kRows, 6, 10, QChar('0'))),
        size((i * 104729LL) % 1000003) {}
  QString name() const override { return key; }
  QString hashKey() const override { return key; }
  const QString key;
  const qint64 size;
};

// Counts what the model computes: sort values and size data.
struct Counts {
  long long sortValues = 0;
  long long sizeData = 0;
};

class Node : public Obj::ObjectTreeItem {
 public:
  Node(Obj::Stash* stash, Counts* counts) : Obj::ObjectTreeItem(stash), counts(counts) {}
  QString label() const override { return rawObject() ? rawObject()->name() : QString(); }
  QVariant columnData(const QAbstractItemModel*, int column, int role) const override {
    const auto* row = static_cast<const Row*>(rawObject());
    if (!row) return QVariant();
    switch (role) {
      case Obj::SortValueRole:
        ++counts->sortValues;
        return column == 0 ? QVariant(row->key) : QVariant(row->size);
      case Qt::DisplayRole: return column == 0 ? QVariant(row->key) : QVariant(QString::number(row->size));
      case Qt::SizeHintRole: ++counts->sizeData; return QVariant();
      default: return QVariant();
    }
  }
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object>) override { return new Node(stash(), counts); }
  Counts* counts;
};

class Model : public Obj::TreeObjectModel {
 public:
  Model(Obj::Stash* stash, Counts* counts) : Obj::TreeObjectModel(stash) {
    appendColumn(QStringLiteral("Name"));
    appendColumn(QStringLiteral("Size"));
    setRootItem(new Node(stash, counts));
    beginInsertRows(QModelIndex(), 0, kRows - 1);
    for (int i = 0; i < kRows; ++i) createItem(Ptr<Obj::Object>(new Row(i, stash)), rootItem(), AlwaysCreate);
    endInsertRows();
  }
};

class Proxy : public Gui::DefaultProxyModel {
 public:
  explicit Proxy(bool cache) { cacheSortData = cache; }
};

// Arguments: the sort column (0 name, 1 size) and the cache (1 on).
void BM_SortFlatList(benchmark::State& state) {
  EnsureBenchApp();
  const int column = static_cast<int>(state.range(0));
  const bool cache = state.range(1) != 0;
  Obj::Stash stash;
  Counts counts;
  Model model(&stash, &counts);
  long long computed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Proxy proxy(cache);
    proxy.setSourceModel(&model);
    counts.sortValues = 0;
    state.ResumeTiming();
    proxy.sort(column);
    benchmark::DoNotOptimize(proxy.index(0, 0));
    computed = counts.sortValues;
  }
  state.counters["rows"] = kRows;
  state.counters["sort_values"] = static_cast<double>(computed);
  state.counters["per_row"] = static_cast<double>(computed) / kRows;
}
BENCHMARK(BM_SortFlatList)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The first layout of the rows in a tree view, scrolled through from top to
// bottom so that every page of rows is laid out.
void BM_FirstLayoutMeasures(benchmark::State& state) {
  EnsureBenchApp();
  const bool cache = state.range(0) != 0;
  Obj::Stash stash;
  Counts counts;
  Model model(&stash, &counts);
  Gui::DefaultProxyModel proxy;
  proxy.setSourceModel(&model);
  long long measured = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<QTreeView>();
    auto* delegate = new Gui::DefaultItemDelegate(view.get());
    delegate->setUsesSizeHintCache(cache);
    view->setItemDelegate(delegate);
    view->setModel(&proxy);
    view->resize(600, 400);
    counts.sizeData = 0;
    state.ResumeTiming();
    view->show();
    QApplication::processEvents();
    QScrollBar* bar = view->verticalScrollBar();
    for (int v = bar->minimum(); v <= bar->maximum(); v += qMax(1, bar->pageStep() * 50)) {
      bar->setValue(v);
      QApplication::processEvents();
    }
    measured = counts.sizeData;
  }
  state.counters["measurements"] = static_cast<double>(measured);
}
BENCHMARK(BM_FirstLayoutMeasures)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
