// A spec list view of 10,000 submitted changes with 3 files each, all
// expanded: select-all under the one-type rule, a Shift+click range over
// every row that mixes changes and files (which keeps the changes), and a
// sort by date; each beside a plain object tree view without the rule.

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <memory>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/gui/views/speclistview.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/specobjectmodel.h"
#include "desktop/obj/stash.h"

namespace {

const int kChanges = 10000;
const int kFiles = 3;

class Row : public Obj::Object {
 public:
  Row(Obj::ObjectType type, const QString& key, const QDateTime& date, Obj::Stash* stash)
      : Obj::Object(type, stash), key(key), date(date) {}
  QString name() const override { return key; }
  QString hashKey() const override { return key; }
  const QString key;
  const QDateTime date;
};

class Node : public Obj::ObjectTreeItem {
 public:
  using Obj::ObjectTreeItem::ObjectTreeItem;
  QString label() const override { return rawObject() ? rawObject()->name() : QString(); }
  bool isExpandable() const override { return objectType() == Obj::CHANGE; }
  QVariant columnData(const QAbstractItemModel*, int, int role) const override {
    const auto* row = static_cast<const Row*>(rawObject());
    if (!row) return QVariant();
    if (role == Obj::SortValueRole) return row->objectType() == Obj::CHANGE ? QVariant(row->date) : row->key;
    if (role == Qt::DisplayRole) return row->key;
    return QVariant();
  }
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object>) override { return new Node(stash()); }
};

class Changes : public Obj::SpecObjectModel {
 public:
  explicit Changes(Obj::Stash* stash) : Obj::SpecObjectModel(stash, Obj::CHANGE) {
    setRootItem(new Node(stash));
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    beginInsertRows(QModelIndex(), 0, kChanges - 1);
    for (int c = 0; c < kChanges; ++c) {
      const int n = (c * 7919) % kChanges + 1;
      Obj::ObjectTreeItem* change = createItem(
          Ptr<Obj::Object>(new Row(Obj::CHANGE, QString::number(n), start.addSecs(n * 60), stash)), rootItem(),
          AlwaysCreate);
      for (int f = 0; f < kFiles; ++f)
        createItem(Ptr<Obj::Object>(new Row(Obj::FILE, QStringLiteral("//depot/%1/f%2.c").arg(n).arg(f), start,
                                            stash)),
                   change, AlwaysCreate);
    }
    endInsertRows();
  }
};

// Argument: 1 the spec list view, 0 a plain object tree view.
std::unique_ptr<Gui::DefaultTreeView> MakeView(bool specList, Changes* model) {
  std::unique_ptr<Gui::DefaultTreeView> view(specList ? new Gui::SpecListView : new Gui::DefaultTreeView);
  view->init(nullptr);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setModel(view->createProxy(model, Obj::SortValueRole));
  view->expandAll();
  return view;
}

void BM_SelectAll(benchmark::State& state) {
  EnsureBenchApp();
  Obj::Stash stash;
  Changes model(&stash);
  auto view = MakeView(state.range(0) != 0, &model);
  int selected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    view->selectionModel()->clear();
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    state.ResumeTiming();
    view->selectAll(QVariant());
    selected = view->selectionModel()->selectedRows().size();
  }
  state.counters["selected"] = selected;
}
BENCHMARK(BM_SelectAll)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShiftClickOverMixedRows(benchmark::State& state) {
  EnsureBenchApp();
  Obj::Stash stash;
  Changes model(&stash);
  auto view = MakeView(state.range(0) != 0, &model);
  QAbstractItemModel* m = view->model();
  int selected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    view->selectionModel()->setCurrentIndex(m->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A Shift+click range: every top row and the files of each change.
    QItemSelection range(m->index(0, 0), m->index(kChanges - 1, 0));
    for (int r = 0; r < kChanges; r += 100) {
      const QModelIndex change = m->index(r, 0);
      range.select(m->index(0, 0, change), m->index(kFiles - 1, 0, change));
    }
    state.ResumeTiming();
    view->selectionModel()->select(range, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selected = view->selectionModel()->selectedRows().size();
  }
  state.counters["selected"] = selected;
}
BENCHMARK(BM_ShiftClickOverMixedRows)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortByDate(benchmark::State& state) {
  EnsureBenchApp();
  Obj::Stash stash;
  Changes model(&stash);
  auto view = MakeView(state.range(0) != 0, &model);
  Qt::SortOrder order = Qt::DescendingOrder;
  for (auto _ : state) {
    view->sortByColumn(0, order);
    order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  }
  state.counters["rows"] = kChanges * (kFiles + 1);
}
BENCHMARK(BM_SortByDate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

