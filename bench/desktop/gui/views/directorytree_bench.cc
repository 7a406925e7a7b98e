// A refresh of a folder tree of 10,000 listed folders: the anchor and 99 of
// its 100 folders expanded, each of those holding 99 listed folders that
// hold one folder never listed, and one of them selected. The refresh must
// read only the expanded rows, the selected one and the never-listed folder
// under it (102 rows), and the GUI thread's time for it must stay under
// 20 ms. No server: the rows are listed into the model directly.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/agents/lightdirectorymodel.h"
#include "desktop/gui/views/directorytreeview.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/connectionpool.h"
#include "desktop/op/scheduler.h"
#include "desktop/op/serverprotocol.h"

namespace {

const int kTop = 100;
const int kPerTop = 99;

// Counts the rows a refresh reads.
class CountingView : public Gui::DirectoryTreeView {
 public:
  void refreshItemsStartingAt(const QModelIndex& index) override {
    const auto* item = index.data(Obj::ObjectTreeItemRole).value<Obj::ObjectTreeItem*>();
    if (index.isValid() && item && item->objectType() != Obj::TEXT && !canSkipRRefresh(index)) ++reads;
    Gui::DirectoryTreeView::refreshItemsStartingAt(index);
  }
  int reads = 0;
};

struct Tree {
  Tree() {
    // A server that names files case-sensitively; nothing listens there.
    Op::Configuration c = context.configuration();
    c.setPort(QStringLiteral("127.0.0.1:1"));
    c.setUser(QStringLiteral("alice"));
    context.setConfiguration(c);
    Op::ServerProtocol p;
    p.setServerVersion(31);
    p.setIsCaseSensitive(true);
    Op::ConnectionPool* pool = context.scheduler()->connectionPool();
    Op::Connection* connection = pool->connection();
    Op::ConnectionState state = connection->state();
    state.setProtocol(p);
    connection->setState(state);
    pool->recycleConnection(connection);
    stash.reset(new Obj::Stash(QString(), &context));
    stash->setCheckConnectionAfterConfigChange(false);
    view.setStash(stash.get());
    view.init(nullptr, true, true);
    view.anchorList("//depot");
    auto* model = static_cast<Obj::LightDirectoryModel*>(view.directoryModel());
    std::vector<std::unique_ptr<Obj::ChildTable>> tables;
    Obj::EntryTree entries;
    auto add = [&](const QString& parent, const QString& child) {
      Obj::ChildTable*& t = entries[parent];
      if (!t) {
        tables.emplace_back(new Obj::ChildTable);
        t = tables.back().get();
      }
      t->insert(child, Ptr<Obj::FileSpec>(stash->createDirectory(child).get()));
    };
    for (int i = 0; i < kTop; ++i) {
      const QString top = QStringLiteral("//depot/t%1").arg(i, 3, 10, QChar('0'));
      add("//depot", top);
      for (int j = 0; j < kPerTop; ++j) {
        const QString c = top + QStringLiteral("/c%1").arg(j, 2, 10, QChar('0'));
        add(top, c);
        add(c, c + QStringLiteral("/x"));
      }
    }
    model->addTree(entries);
    view.expand(at("//depot"));
    for (int i = 0; i < kTop - 1; ++i) view.expand(at(QStringLiteral("//depot/t%1").arg(i, 3, 10, QChar('0'))));
    view.selectionModel()->select(at("//depot/t007/c42"), QItemSelectionModel::Select);
  }
  QModelIndex at(const QString& path) {
    return view.mapFromSource(view.directoryModel()->index(Ptr<Obj::Object>(stash->createDirectory(path).get()), 0));
  }
  Op::Context context;
  std::unique_ptr<Obj::Stash> stash;
  CountingView view;
};

void BM_RefreshTreeOfTenThousandFolders(benchmark::State& state) {
  EnsureBenchApp();
  Tree t;
  for (auto _ : state) {
    t.view.reads = 0;
    t.view.refreshTree();
  }
  state.counters["reads"] = t.view.reads;
  if (t.view.reads != 1 + (kTop - 1) + 1 + 1)
    state.SkipWithError(("the refresh read " + std::to_string(t.view.reads) + " rows, not 102").c_str());
}
BENCHMARK(BM_RefreshTreeOfTenThousandFolders)->Unit(benchmark::kMillisecond);

}  // namespace
