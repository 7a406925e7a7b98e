// The spec models over a scripted context. A stream hierarchy of 5,000
// streams in 50 chains of 100: the time to fill it flat, to nest it after
// the refetch, and to build the nesting from a loaded list; then 500
// streams re-parented in one burst, which must cost one rebuild 5 ms after
// the first report. And a spec list model of 50,000 workspaces filled
// batch by batch through extendList in fetch mode 2 (each batch asks the
// server again with a limit one batch higher): rows per batch, time per
// batch and the longest stall of the GUI thread (target under 100 ms), with
// the model's own share of it. The scripted context posts a whole answer at
// once, so the event loop turns only between answers: the stall of the
// whole batch is the context's, a server's rows arrive as they are read.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <memory>

#include "bench/desktop/obj/benchutil_obj.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/streamhierarchymodel.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_specmodels.h"

namespace {

// A spec answer with the fields given as "name code type".
FakeContext::Answer Spec(const QStringList& fields) {
  Op::TagDict row;
  for (int i = 0; i < fields.size(); ++i) {
    const QStringList w = fields[i].split(QLatin1Char(' '));
    row.insert(QStringLiteral("Fields%1").arg(i), w[1] + " " + w[0] + " " + w[2] + " 64 optional");
  }
  return FakeContext::Answer{{row}, {}};
}

Op::TagDict Row(std::initializer_list<std::pair<const char*, QString>> tags) {
  Op::TagDict row;
  for (const auto& t : tags) row.insert(QLatin1String(t.first), t.second);
  return row;
}

// A store on the scripted context as a level 31 server's.
std::unique_ptr<Obj::Stash> Store(FakeContext& context) {
  context.setUser(QStringLiteral("alice"));
  Op::ServerProtocol p;
  p.setServerVersion(31);
  p.setIsCaseSensitive(true);
  context.setServerProtocol(p);
  auto stash = std::make_unique<Obj::Stash>(QString(), &context);
  stash->setCheckConnectionAfterConfigChange(false);
  return stash;
}

void Drain(FakeContext& context) {
  while (context.inFlight > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

constexpr int kChains = 50;
constexpr int kChainLength = 100;
constexpr int kReparented = 500;
constexpr int kWorkspaces = 50000;

QString StreamPath(int chain, int depth) { return QStringLiteral("//s/c%1-%2").arg(chain).arg(depth); }

void RunUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

void BM_StreamHierarchy(benchmark::State& state) {
  App();
  for (auto _ : state) {
    state.PauseTiming();
    struct {
      FakeContext context;
      std::unique_ptr<Obj::Stash> stash;
    } store;
    store.stash = Store(store.context);
    store.context.script("spec -o stream",
                         Spec({"Stream 701 word", "Update 705 date", "Owner 704 word", "Name 703 line",
                                          "Parent 702 word", "Type 708 word", "Options 707 line"}));
    FakeContext::Answer list;
    for (int c = 0; c < kChains; ++c)
      for (int d = 0; d < kChainLength; ++d)
        list.rows << Row({{"Stream", StreamPath(c, d)},
                                     {"Update", "1700000000"},
                                     {"Owner", "alice"},
                                     {"Name", QStringLiteral("c%1-%2").arg(c).arg(d)},
                                     {"Parent", d == 0 ? QStringLiteral("none") : StreamPath(c, d - 1)},
                                     {"Type", d == 0 ? QStringLiteral("mainline") : QStringLiteral("development")},
                                     {"Options", "allsubmit unlocked"}});
    store.context.script("streams", list);
    store.stash->setSpecListFetchMode(0);
    Obj::StreamHierarchyModel model(store.stash.get());
    model.setRootItem(new Obj::Testing::SpecItem(store.stash.get()));
    int updates = 0;
    QObject::connect(&model, &Obj::SpecListModel::listUpdated, [&] { ++updates; });
    StallMeter meter;
    state.ResumeTiming();

    QElapsedTimer clock;
    clock.start();
    meter.start();
    model.connectToList();
    RunUntil([&] { return store.context.inFlight == 0 && model.rowCount() == kChains * kChainLength; });
    const double flatMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    const int before = updates;
    model.setDrawFlat(false);
    RunUntil([&] { return store.context.inFlight == 0 && updates > before && model.rowCount() == kChains; });
    const double nestMs = clock.nsecsElapsed() / 1e6;
    model.clear();
    clock.restart();
    model.handleListUpdated();
    const double buildMs = clock.nsecsElapsed() / 1e6;
    const double loadStall = meter.stop();

    // The second stream of each of the first ten chains moves, with its
    // chain below it, under the mainline of the next chain: 500 streams
    // change place, 10 report a new parent each, 50 times over.
    const int burstStart = updates;
    meter.start();
    clock.restart();
    qint64 firstReport = -1;
    for (int i = 0; i < kReparented; ++i) {
      const int chain = i % 10;
      const int depth = 1 + i / 10;
      Ptr<Obj::Form> s = store.stash->formForID(Obj::STREAM, StreamPath(chain, depth));
      s->setValue("Parent", StreamPath((chain + 1) % kChains, depth - 1));
      if (firstReport < 0) firstReport = clock.nsecsElapsed();
      emit store.stash->objectUpdated(s.get());
    }
    const double reportMs = clock.nsecsElapsed() / 1e6;
    RunUntil([&] { return updates > burstStart && !model.isRebuildPending(); });
    const double rebuiltMs = (clock.nsecsElapsed() - firstReport) / 1e6;
    // Anything later would be a second rebuild.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double burstStall = meter.stop();
    state.PauseTiming();
    state.counters["streams"] = kChains * kChainLength;
    state.counters["flat_fill_ms"] = flatMs;
    state.counters["nest_after_refetch_ms"] = nestMs;
    state.counters["build_from_list_ms"] = buildMs;
    state.counters["load_stall_ms"] = loadStall;
    state.counters["burst_report_ms"] = reportMs;
    state.counters["burst_rebuild_done_ms"] = rebuiltMs;
    state.counters["burst_rebuilds"] = updates - burstStart;
    state.counters["burst_stall_ms"] = burstStall;
    Drain(store.context);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_StreamHierarchy)->Unit(benchmark::kMillisecond)->Iterations(1);

// Answers "clients -m N" with the first N of the workspaces, as the server
// does.
class PagingContext : public FakeContext {
 public:
  using FakeContext::scheduleTask;
  void scheduleTask(Op::Operation* operation, bool streamsEnabled) override {
    if (operation) {
      const QString line = CommandLine(*operation);
      static const QRegularExpression limit(QStringLiteral("^clients -m (\\d+)$"));
      const QRegularExpressionMatch m = limit.match(line);
      if (m.hasMatch()) script(line, Answer{rows.mid(0, m.captured(1).toInt()), {}});
    }
    FakeContext::scheduleTask(operation, streamsEnabled);
  }
  QList<Op::TagDict> rows;
};

void BM_WorkspaceListByBatches(benchmark::State& state) {
  App();
  const int batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    PagingContext context;
    auto stash = Store(context);
    stash->setSpecListFetchMode(2);
    stash->setMaxSpecListFetchCount(batch);
    context.script("spec -o client", Spec({"Client 301 word", "Owner 303 word", "Host 305 word",
                                                      "Update 302 date", "Description 306 text"}));
    for (int i = 0; i < kWorkspaces; ++i)
      context.rows << Row({{"Client", QStringLiteral("ws%1").arg(i)},
                                      {"Owner", QStringLiteral("user%1").arg(i % 50)},
                                      {"Host", ""},
                                      {"Update", "1700000000"},
                                      {"Description", "Created by a script.\n"}});
    auto model = std::make_unique<Obj::SpecListModel>(stash.get(), Obj::CLIENT);
    model->setRootItem(new Obj::Testing::SpecItem(stash.get()));
    Ptr<Obj::FormList> list = model->list();
    StallMeter meter;
    // The model's own share of a stall: from the list's report to the end
    // of the model's reconciliation with it.
    QElapsedTimer clock;
    clock.start();
    qint64 reportAt = 0;
    double longestReconcileMs = 0;
    int reconciles = 0;
    QObject::connect(list.get(), qOverload<>(&Obj::Object::updated), [&] { reportAt = clock.nsecsElapsed(); });
    QObject::connect(model.get(), &Obj::SpecListModel::listUpdated, [&] {
      ++reconciles;
      longestReconcileMs = qMax(longestReconcileMs, (clock.nsecsElapsed() - reportAt) / 1e6);
    });
    state.ResumeTiming();

    QElapsedTimer total;
    total.start();
    meter.start();
    model->connectToList();
    const auto idle = [&] { return context.inFlight == 0 && !list->isUpdating() && !list->isProcessing(); };
    RunUntil(idle);
    int batches = 1;
    double longestBatchMs = 0;
    while (!list->hasFinishedLoading() && model->rowCount() < kWorkspaces) {
      QElapsedTimer one;
      one.start();
      const int rowsBefore = model->rowCount();
      model->extendList();
      RunUntil(idle);
      longestBatchMs = qMax(longestBatchMs, one.nsecsElapsed() / 1e6);
      ++batches;
      if (model->rowCount() == rowsBefore) break;
    }
    const double totalMs = total.nsecsElapsed() / 1e6;
    const double stall = meter.stop();
    state.PauseTiming();
    const int rows = model->rowCount();
    QElapsedTimer clearing;
    clearing.start();
    model->clear();
    state.counters["clear_ms"] = clearing.nsecsElapsed() / 1e6;
    state.counters["rows"] = rows;
    state.counters["rows_per_batch"] = batch;
    state.counters["batches"] = batches;
    state.counters["ms_per_batch"] = totalMs / batches;
    state.counters["longest_batch_ms"] = longestBatchMs;
    state.counters["total_ms"] = totalMs;
    state.counters["gui_stall_ms"] = stall;
    state.counters["reconciles"] = reconciles;
    state.counters["longest_reconcile_ms"] = longestReconcileMs;
    model.reset();
    list.reset();
    stash.reset();
    Drain(context);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_WorkspaceListByBatches)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
