// The view responder over a flat list of 10,000 rows, all selected: the
// selected objects read from the selection model (the first call, then the
// cached answer), copying the rows as sorted names, and building the drag
// payload. What the user waits for each time must stay under
// 100 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <memory>

#include "bench/desktop/gui/benchapp.h"
#include "bench/desktop/gui/views/benchrows.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/gui/views/viewresponder.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/treeobjectmodel.h"

namespace {

const int kRows = 10000;

using BenchRows::NameNode;
using BenchRows::Row;

// The files in a scattered order, so that the copy's sort has work.
struct Rows {
  Rows() : model(&stash), view(new QTreeView) {
    model.appendColumn(QStringLiteral("Name"));
    model.setRootItem(new NameNode(&stash));
    model.beginInsertRows(QModelIndex(), 0, kRows - 1);
    for (int i = 0; i < kRows; ++i) {
      const QString name = QStringLiteral("file_%1.cc").arg((i * 7919) % kRows, 5, 10, QChar('0'));
      model.createItem(Ptr<Obj::Object>(new Row(name, &stash)), model.rootItem(), Obj::TreeObjectModel::AlwaysCreate);
    }
    model.endInsertRows();
    proxy.setSourceModel(&model);
    view->setModel(&proxy);
    responder = new Gui::ViewResponder(view.get());
    responder->init(nullptr);
    responder->setModel();
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    selectAll();
  }
  void selectAll() {
    view->selectionModel()->select(QItemSelection(proxy.index(0, 0), proxy.index(kRows - 1, 0)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  struct Model : Obj::TreeObjectModel {
    using Obj::TreeObjectModel::TreeObjectModel;
    using Obj::TreeObjectModel::beginInsertRows;
    using Obj::TreeObjectModel::endInsertRows;
  };
  Obj::Stash stash;
  Model model;
  QSortFilterProxyModel proxy;
  std::unique_ptr<QTreeView> view;
  Gui::ViewResponder* responder;
};

void CheckCount(benchmark::State& state, int n) {
  if (n != kRows) state.SkipWithError(QStringLiteral("%1 of the rows were selected").arg(n).toUtf8().constData());
}

void BM_CurrentSelectionsFirstCall(benchmark::State& state) {
  EnsureBenchApp();
  Rows rows;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Any change of the selection empties the cache.
    rows.view->clearSelection();
    rows.selectAll();
    state.ResumeTiming();
    n = rows.responder->currentSelections().size();
  }
  CheckCount(state, n);
}
BENCHMARK(BM_CurrentSelectionsFirstCall)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CurrentSelectionsCached(benchmark::State& state) {
  EnsureBenchApp();
  Rows rows;
  int n = rows.responder->currentSelections().size();
  for (auto _ : state) n = rows.responder->currentSelections().size();
  CheckCount(state, n);
}
BENCHMARK(BM_CurrentSelectionsCached)->Unit(benchmark::kMicrosecond);

void BM_CopyRows(benchmark::State& state) {
  EnsureBenchApp();
  Rows rows;
  for (auto _ : state) rows.responder->copy();
  CheckCount(state, QApplication::clipboard()->text().count(QLatin1Char('\n')) + 1);
}
BENCHMARK(BM_CopyRows)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DragPayload(benchmark::State& state) {
  EnsureBenchApp();
  Rows rows;
  int n = 0;
  for (auto _ : state) {
    std::unique_ptr<Gui::QXVMime> payload(rows.responder->createDragPayload());
    n = payload ? payload->objects.size() : 0;
  }
  CheckCount(state, n);
}
BENCHMARK(BM_DragPayload)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
