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
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/treeobjectmodel.h"

namespace {

const int kRows = 50000;

// Its name and size are properties, so the model reads and converts them
// as it does for the program's objects.
class Row : public Obj::Object {
  Q_OBJECT
  Q_PROPERTY(QString fileName READ fileName)
  Q_PROPERTY(qint64 fileBytes READ fileBytes)

 public:
  Row(int i, Obj::Stash* stash)
      : Obj::Object(Obj::ALIEN, stash),
        key(QStringLiteral("file_%1.cc").arg((i * 7919) % kRows, 6, 10, QChar('0'))),
        size((i * 104729LL) % 1000003) {}
  QString name() const override { return key; }
  QString hashKey() const override { return key; }
  QString fileName() const { return key; }
  qint64 fileBytes() const { return size; }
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
  QVariant columnData(const QAbstractItemModel*, int, int role) const override {
    if (role == Qt::SizeHintRole) ++counts->sizeData;
    return QVariant();
  }
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object>) override { return new Node(stash(), counts); }
  Counts* counts;
};

// The row's columns are its own two properties.
QStringList Excluded(Obj::Stash*) { return QStringList{QStringLiteral("name")}; }

class Model : public Obj::TreeObjectModel {
 public:
  Model(Obj::Stash* stash, Counts* counts) : Obj::TreeObjectModel(stash), counts(counts) {
    Obj::ObjectTypeRegistry::instance()->registerObjectType(Obj::ALIEN, &Row::staticMetaObject, &Excluded, nullptr);
    setPropertyType(Obj::ALIEN);
    setRootItem(new Node(stash, counts));
    beginInsertRows(QModelIndex(), 0, kRows - 1);
    for (int i = 0; i < kRows; ++i) createItem(Ptr<Obj::Object>(new Row(i, stash)), rootItem(), AlwaysCreate);
    endInsertRows();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Obj::SortValueRole) ++counts->sortValues;
    return Obj::TreeObjectModel::data(index, role);
  }
  Counts* counts;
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
    state.PauseTiming();
    if (model.columnCount() != 2 || proxy.index(0, column).data().toString().isEmpty())
      state.SkipWithError("the rows have no such column");
    state.ResumeTiming();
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

#include "proxy_bench.moc"
