// A spec list view of 10,000 submitted changes with 3 files each, all
// expanded: select-all under the one-type rule, a Shift+click range over
// every row that mixes changes and files (which keeps the changes), and a
// sort by date; each beside a plain object tree view without the rule.

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QMouseEvent>
#include <QSet>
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

// A view that takes a Shift+click as its mouse press does: the command
// for the modifiers, over the rectangle between the rows' centres.
template <class View>
class BenchView : public View {
 public:
  void shiftClick(const QModelIndex& from, const QModelIndex& to) {
    const QPoint at = this->visualRect(to).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    this->setSelection(QRect(this->visualRect(from).center(), at), this->selectionCommand(to, &press));
  }
};

// Argument: 1 the spec list view, 0 a plain object tree view.
std::unique_ptr<Gui::DefaultTreeView> MakeView(bool specList, Changes* model) {
  std::unique_ptr<Gui::DefaultTreeView> view(specList ? static_cast<Gui::DefaultTreeView*>(new BenchView<Gui::SpecListView>)
                                                      : new BenchView<Gui::DefaultTreeView>);
  view->init(nullptr);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setModel(view->createProxy(model, Obj::SortValueRole));
  view->expandAll();
  view->resize(800, 600);
  return view;
}

void ShiftClick(bool specList, Gui::DefaultTreeView* view, const QModelIndex& from, const QModelIndex& to) {
  if (specList)
    static_cast<BenchView<Gui::SpecListView>*>(view)->shiftClick(from, to);
  else
    static_cast<BenchView<Gui::DefaultTreeView>*>(view)->shiftClick(from, to);
}

// Distinct selected rows, without the selection model's row test, which
// goes over every range for each row.
int SelectedRows(QItemSelectionModel* sm) {
  QSet<QModelIndex> rows;
  for (const QItemSelectionRange& range : sm->selection())
    for (int r = range.top(); r <= range.bottom(); ++r) rows.insert(range.model()->index(r, 0, range.parent()));
  return rows.size();
}

void ClickFirstRow(Gui::DefaultTreeView* view) {
  view->selectionModel()->clear();
  view->selectionModel()->setCurrentIndex(view->model()->index(0, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void BM_SelectAll(benchmark::State& state) {
  EnsureBenchApp();
  Obj::Stash stash;
  Changes model(&stash);
  auto view = MakeView(state.range(0) != 0, &model);
  int selected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ClickFirstRow(view.get());
    state.ResumeTiming();
    view->selectAll(QVariant());
    state.PauseTiming();
    selected = SelectedRows(view->selectionModel());
    state.ResumeTiming();
  }
  state.counters["selected"] = selected;
}
BENCHMARK(BM_SelectAll)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// From the first change to the last file of the last: every row, changes
// and files, of which the spec list view keeps the changes.
void BM_ShiftClickOverMixedRows(benchmark::State& state) {
  EnsureBenchApp();
  Obj::Stash stash;
  Changes model(&stash);
  const bool specList = state.range(0) != 0;
  auto view = MakeView(specList, &model);
  QAbstractItemModel* m = view->model();
  const QModelIndex lastChange = m->index(kChanges - 1, 0);
  const QModelIndex lastFile = m->index(kFiles - 1, 0, lastChange);
  int selected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ClickFirstRow(view.get());
    state.ResumeTiming();
    ShiftClick(specList, view.get(), m->index(0, 0), lastFile);
    state.PauseTiming();
    selected = SelectedRows(view->selectionModel());
    state.ResumeTiming();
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

