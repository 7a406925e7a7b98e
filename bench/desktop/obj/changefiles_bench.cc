// The bench/make-tree.py tree (10,000 files) submitted to a qxd in one
// change, listed with the store's file limit raised to 20,000: by the
// folder files model (revision rows in growing batches) and by the spec
// file model (light path rows). Measures the sizes of the row insertions,
// the time until done(), the longest GUI-thread stall (target under
// 100 ms) and the server requests made besides the change's describe
// before any row is painted (none for the spec file model).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/desktop/obj/benchutil_obj.h"
#include "bench/desktop/obj/benchutil_tree.h"
#include "desktop/agents/filemodel.h"
#include "desktop/agents/folderfilesmodel.h"
#include "desktop/obj/change.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"

namespace {

constexpr int kFileLimit = 20000;

// A store on the server with the raised limit, counting the commands it
// schedules other than describe.
struct Store {
  explicit Store(TreeServer* server) {
    QObject::connect(&context, &Op::Context::schedulingOperation, [this](const Op::Operation& op) {
      if (op.command() != QLatin1String("describe")) ++requests;
    });
    stash = std::make_unique<Obj::Stash>(QString(), &context);
    stash->setCheckConnectionAfterConfigChange(false);
    Op::Configuration c;
    c.setPort(QString::fromStdString(server->port));
    c.setUser("alice");
    c.setClient("ws1");
    stash->setConfiguration(c);
    ok = stash->checkConnection() == Op::CCS_Ok;
    stash->setMaxChangelistFileCount(kFileLimit);
    requests = 0;
  }
  ~Store() {
    stash.reset();
    context.shutdown(20000);
  }
  Op::Context context;
  std::unique_ptr<Obj::Stash> stash;
  int requests = 0;
  bool ok = false;
};

template <class Model, class Start>
void Measure(benchmark::State& state, Start start) {
  App();
  TreeServer* server = Server();
  if (!server) return state.SkipWithError("no qxd");
  for (auto _ : state) {
    state.PauseTiming();
    Store store(server);
    if (!store.ok) return state.SkipWithError("no connection");
    Model model(store.stash.get());
    for (Obj::ObjectType t : {Obj::FILE_REVISION, Obj::TEXT, Obj::FILE})
      model.registerObjectHandler(t, new Obj::ObjectTreeItem(store.stash.get()));
    QList<int> inserted;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&inserted](const QModelIndex&, int first, int last) { inserted << last - first + 1; });
    bool done = false;
    double doneMs = 0;
    QElapsedTimer clock;
    QObject::connect(&model, &Model::done, [&] {
      done = true;
      doneMs = clock.nsecsElapsed() / 1e6;
    });
    StallMeter meter;
    state.ResumeTiming();
    clock.start();
    meter.start();
    start(model, store);
    const bool finished = Spin([&] { return done && model.rowCount() >= 10000; }, 600000);
    const double rowsMs = clock.nsecsElapsed() / 1e6;
    const double stall = meter.stop();
    state.PauseTiming();
    if (!finished) return state.SkipWithError("the list did not fill");
    for (int i = 0; i < inserted.size() && i < 4; ++i)
      state.counters["insert_" + std::to_string(i)] = inserted[i];
    state.counters["insertions"] = inserted.size();
    state.counters["rows"] = model.rowCount();
    state.counters["done_ms"] = doneMs;
    state.counters["rows_ms"] = rowsMs;
    state.counters["stall_ms"] = stall;
    state.counters["requests_before_paint"] = store.requests;
    state.ResumeTiming();
  }
}

void BM_FolderFilesOfAChangeOf10000(benchmark::State& state) {
  Measure<Obj::FolderFilesModel>(state, [](Obj::FolderFilesModel& model, Store& store) {
    model.setForm(Ptr<Obj::Form>(new Obj::Change(store.stash.get(), "1")));
    model.findRevisions();
  });
}

void BM_SpecFilesOfAChangeOf10000(benchmark::State& state) {
  Measure<Obj::SpecFileModel>(state, [](Obj::SpecFileModel& model, Store& store) {
    model.setForm(Ptr<Obj::Form>(new Obj::Change(store.stash.get(), "1")));
    model.fetchFiles();
  });
}

BENCHMARK(BM_FolderFilesOfAChangeOf10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SpecFilesOfAChangeOf10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
