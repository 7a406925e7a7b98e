// The file manager's work loop over a context that runs nothing: 10,000
// paths queued within one period leave as one fstat of 10,000 arguments
// (the time of the doWork run that builds it); doWork with 5,000 dirty
// local folders pending (it stops after about 100 ms and leaves the rest
// to the next run); and collectGarbage over 100,000 records (the time per
// call and the calls until every record has been examined once).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <algorithm>
#include <memory>

#include "bench/desktop/obj/benchutil_obj.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"

namespace {

// Keeps what is scheduled on it instead of running it.
class RecordingContext : public Op::Context {
 public:
  using Op::Context::scheduleTask;
  void scheduleTask(Op::Operation* op, bool) override {
    args.append(op->args().size());
    delete op;
  }
  QList<int> args;
};

std::unique_ptr<Obj::Stash> MakeStash(RecordingContext& context) {
  auto stash = std::make_unique<Obj::Stash>(QString(), &context);
  stash->setCheckConnectionAfterConfigChange(false);
  Op::Configuration c;
  c.setPort(QStringLiteral("127.0.0.1:1"));
  stash->setConfiguration(c);
  return stash;
}

double RunDoWorkMs(Obj::FileManager* fm) {
  QElapsedTimer t;
  t.start();
  QMetaObject::invokeMethod(fm, "doWork");
  return t.nsecsElapsed() / 1e6;
}

void BM_QueuedPathsLeaveAsOneFstat(benchmark::State& state) {
  App();
  RecordingContext context;
  auto stash = MakeStash(context);
  Obj::FileManager* fm = stash->fileManager();
  for (auto _ : state) {
    state.PauseTiming();
    context.args.clear();
    for (int i = 0; i < 10000; ++i)
      fm->scheduleForFstat(Op::QXPath::FromUnescapedPath(QStringLiteral("//depot/d%1/f%2.c").arg(i / 100).arg(i)));
    state.ResumeTiming();
    const double ms = RunDoWorkMs(fm);
    state.counters["doWork_ms"] = ms;
    state.counters["commands"] = context.args.size();
    state.counters["arguments"] = context.args.value(0);
  }
}

BENCHMARK(BM_QueuedPathsLeaveAsOneFstat)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DirtyLocalFoldersInBoundedRuns(benchmark::State& state) {
  App();
  RecordingContext context;
  auto stash = MakeStash(context);
  Obj::FileManager* fm = stash->fileManager();
  QList<Ptr<Obj::Directory>> folders;
  QStringList paths;
  for (int i = 0; i < 5000; ++i) {
    paths << QStringLiteral("/bench/ws/d%1").arg(i);
    folders << stash->createDirectory(paths.last());
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (const Ptr<Obj::Directory>& d : folders) d->markValid(true);
    Obj::ObjectCache::Instance()->onDirtyDirs(stash.get(), {}, paths);
    state.ResumeTiming();
    const double first = RunDoWorkMs(fm);
    int runs = 1;
    double rest = 0;
    while (std::any_of(folders.cbegin(), folders.cend(), [](const Ptr<Obj::Directory>& d) { return d->isValid(); }) &&
           runs < 1000) {
      rest += RunDoWorkMs(fm);
      ++runs;
    }
    state.counters["first_run_ms"] = first;
    state.counters["later_runs_ms"] = rest;
    state.counters["runs"] = runs;
  }
}

BENCHMARK(BM_DirtyLocalFoldersInBoundedRuns)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CollectGarbageOverRecords(benchmark::State& state) {
  App();
  RecordingContext context;
  auto stash = MakeStash(context);
  Obj::FileManager* fm = stash->fileManager();
  constexpr int kRecords = 100000;
  for (auto _ : state) {
    state.PauseTiming();
    QList<Ptr<Obj::File>> held;
    for (int i = 0; i < kRecords; ++i) {
      const QString p = QStringLiteral("//depot/g%1").arg(i);
      if (i % 100 == 0)
        held << stash->createFile(p);
      else
        fm->fileState(p);
    }
    const int records = fm->count();
    state.ResumeTiming();
    QElapsedTimer t;
    t.start();
    int calls = 0;
    // Every record examined once: all unheld ones gone.
    while (fm->count() > held.size() && calls < 10 * records) {
      fm->collectGarbage();
      ++calls;
    }
    state.counters["records"] = records;
    state.counters["calls"] = calls;
    state.counters["us_per_call"] = calls ? t.nsecsElapsed() / 1e3 / calls : 0;
  }
}

BENCHMARK(BM_CollectGarbageOverRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
