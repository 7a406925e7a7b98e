// The thumbnail grid's first paint over 5,000 rows, Arg 1, beside a plain
// QListView in icon mode over a QStandardItemModel of the same names, Arg 0,
// which is what a Qt program would show; both lay out in batches. And 1,000
// depot thumbnail requests within one batch delay: each answers at once
// from the provider's caches, whatever the server does later.

#include <benchmark/benchmark.h>

#include <QListView>
#include <QPixmap>
#include <QStandardItemModel>
#include <memory>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/gui/thumbnailprovider.h"
#include "desktop/gui/views/thumbnailwidget.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/treeobjectmodel.h"
#include "desktop/shell/workspace.h"

namespace {

const int kItems = 5000;
const int kRequests = 1000;

class Row : public Obj::Object {
 public:
  Row(const QString& name, Obj::Stash* stash) : Obj::Object(Obj::ALIEN, stash), key(name) {}
  QString name() const override { return key; }
  QString hashKey() const override { return key; }
  const QString key;
};

class NameNode : public Obj::ObjectTreeItem {
 public:
  using Obj::ObjectTreeItem::ObjectTreeItem;
  QString label() const override { return rawObject() ? rawObject()->name() : QString(); }
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object>) override { return new NameNode(stash()); }
};

struct Model : Obj::TreeObjectModel {
  using Obj::TreeObjectModel::TreeObjectModel;
  using Obj::TreeObjectModel::beginInsertRows;
  using Obj::TreeObjectModel::endInsertRows;
};

QString Name(int i) { return QStringLiteral("picture_%1.png").arg(i, 5, 10, QChar('0')); }

void BM_GridFirstPaint(benchmark::State& state) {
  EnsureBenchApp();
  const bool ours = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    Gui::Workspace workspace(QStringLiteral("bench"), nullptr);
    auto* stash = new Obj::Stash();
    workspace.setStash(stash);
    Model model(stash);
    model.appendColumn(QStringLiteral("Name"));
    model.setRootItem(new NameNode(stash));
    model.beginInsertRows(QModelIndex(), 0, kItems - 1);
    for (int i = 0; i < kItems; ++i)
      model.createItem(Ptr<Obj::Object>(new Row(Name(i), stash)), model.rootItem(), Obj::TreeObjectModel::AlwaysCreate);
    model.endInsertRows();
    QStandardItemModel plain;
    for (int i = 0; i < kItems; ++i) plain.appendRow(new QStandardItem(Name(i)));
    std::unique_ptr<QListView> view;
    if (ours) {
      auto* grid = new Gui::ThumbnailWidget;
      grid->init(&workspace);
      grid->setModel(&model);
      view.reset(grid);
    } else {
      view.reset(new QListView);
      view->setViewMode(QListView::IconMode);
      view->setLayoutMode(QListView::Batched);
      view->setGridSize(QSize(160, 160));
      view->setModel(&plain);
    }
    view->resize(1000, 700);
    state.ResumeTiming();
    const QPixmap first = view->grab();
    benchmark::DoNotOptimize(first);
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GridFirstPaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ThousandDepotRequests(benchmark::State& state) {
  EnsureBenchApp();
  for (auto _ : state) {
    state.PauseTiming();
    Gui::Workspace workspace(QStringLiteral("bench"), nullptr);
    Obj::Stash stash;
    Row requester(QStringLiteral("r"), &stash);
    Gui::ThumbnailProvider* provider = workspace.thumbnailProvider();
    state.ResumeTiming();
    for (int i = 0; i < kRequests; ++i)
      benchmark::DoNotOptimize(provider->iconForRevPath(QStringLiteral("//depot/%1#1").arg(Name(i)), &requester));
    state.PauseTiming();
    if (provider->pendingDepotCount() != kRequests) state.SkipWithError("not every key is pending");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ThousandDepotRequests)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
