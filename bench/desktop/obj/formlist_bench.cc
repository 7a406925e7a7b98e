// A form list of 20,000 workspaces answered by a scripted context in fetch
// mode 0, then a refresh with the same rows that reuses the forms. Reports
// the partial notices given (and at how many rows), the time per row of
// both fetches, the buckets of the forms hash at each notice, and the
// longest stall of the GUI thread while list() and identifiers() walk the
// result (they let events run every 50 ms; the target is under 100 ms).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <string>

#include "desktop/obj/formlist.h"
#include "desktop/obj/server.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/obj/fakecontext.h"

namespace {

constexpr int kRows = 20000;

QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "desktop_obj_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

class BenchList : public Obj::FormList {
 public:
  explicit BenchList(Obj::Stash* stash)
      : Obj::FormList(Obj::CLIENT, new Obj::FormListMgr(nullptr, QStringLiteral("client")), stash) {}
  Op::Operation* buildOperation() const override {
    Op::Operation* op = Op::Operation::Create(Op::OP_CLIENTS);
    manager()->addLimit(op);
    return op;
  }
  Ptr<Obj::Form> buildForm(const QString& name) const override {
    auto* f = new Obj::Form(Obj::CLIENT, stash());
    f->setName(name);
    return Ptr<Obj::Form>(f);
  }
};

// Runs events until the list's fetch is over; the seconds it took.
double Fetch(FakeContext& context, Obj::FormList* list, Obj::Stash* stash) {
  QElapsedTimer t;
  t.start();
  list->validate(stash, 0, true);
  while (context.inFlight > 0) QCoreApplication::processEvents();
  return t.nsecsElapsed() / 1e9;
}

// The longest time between two turns of the event loop while walk runs.
template <class Walk>
double LongestStallMs(Walk walk) {
  QElapsedTimer sinceTurn;
  sinceTurn.start();
  qint64 longest = 0;
  QTimer tick;
  tick.setInterval(0);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longest = qMax(longest, sinceTurn.elapsed());
    sinceTurn.restart();
  });
  tick.start();
  QCoreApplication::processEvents();
  sinceTurn.restart();
  walk();
  longest = qMax(longest, sinceTurn.elapsed());
  return static_cast<double>(longest);
}

void BM_FormListFetchAndRefresh(benchmark::State& state) {
  App();
  for (auto _ : state) {
    state.PauseTiming();
    FakeContext context;
    context.setUser("bench");
    auto* stash = new Obj::Stash(QString(), &context);
    stash->setCheckConnectionAfterConfigChange(false);
    stash->setSpecListFetchMode(0);
    FakeContext::Answer rows;
    for (int i = 0; i < kRows; ++i) {
      Op::TagDict row;
      row.insert("client", QString("ws%1").arg(i));
      row.insert("Owner", QString("user%1").arg(i % 50));
      row.insert("Update", QString::number(1700000000 + i));
      row.insert("Root", QString("/home/user/ws%1").arg(i));
      rows.rows << row;
    }
    context.script("clients", rows);
    Ptr<BenchList> list(new BenchList(stash));
    std::string notices;
    int noticeCount = 0;
    QObject::connect(list.get(), QOverload<>::of(&Obj::Object::updated), [&] {
      if (!list->isProcessing()) return;
      ++noticeCount;
      notices += std::to_string(list->count()) + "(" +
                 std::to_string(list->manager()->currentForms().capacity()) + " buckets) ";
    });
    state.ResumeTiming();
    const double first = Fetch(context, list.get(), stash);
    const int firstNotices = noticeCount;
    const double second = Fetch(context, list.get(), stash);
    state.PauseTiming();
    const double listStall = LongestStallMs([&] { benchmark::DoNotOptimize(list->list()); });
    const double idStall = LongestStallMs([&] { benchmark::DoNotOptimize(list->identifiers()); });
    state.counters["first_us_per_row"] = first * 1e6 / kRows;
    state.counters["refresh_us_per_row"] = second * 1e6 / kRows;
    state.counters["partial_notices"] = firstNotices;
    state.counters["final_buckets"] = list->manager()->currentForms().capacity();
    state.counters["list_stall_ms"] = listStall;
    state.counters["identifiers_stall_ms"] = idStall;
    state.SetLabel("notices at " + notices);
    list.reset();
    delete stash;
    while (context.inFlight > 0) QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_FormListFetchAndRefresh)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
