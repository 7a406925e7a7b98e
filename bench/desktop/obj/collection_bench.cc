// The collection of one server's depot side: 100,000 depot files and
// 100,000 revisions, 1,000 of each held elsewhere, swept by the object
// cache's timer until every unheld object is gone. Reports the passes
// needed, the longest pass on the GUI thread and the heap the sweep gave
// back.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <string>
#include <vector>

#include "bench/desktop/obj/benchutil_obj.h"
#include "desktop/obj/clock.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/server.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"

namespace {

constexpr int kObjects = 100000;
constexpr int kHeld = 1000;

size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_ServerCollection(benchmark::State& state) {
  App();
  qint64 now = 0;
  Obj::Clock::SetSource([&now] { return now; });
  for (auto _ : state) {
    state.PauseTiming();
    const size_t before = HeapInUse();
    Op::Context context;
    auto* stash = new Obj::Stash(QString(), &context);
    stash->setCheckConnectionAfterConfigChange(false);
    Op::Configuration c;
    c.setPort("127.0.0.1:1");
    c.setUser("bench");
    stash->setConfiguration(c);
    Ptr<Obj::Server> server = Obj::ObjectCache::Instance()->server(stash);
    std::vector<Ptr<Obj::Object>> held;
    for (int i = 0; i < kObjects; ++i) {
      Ptr<Obj::File> f = stash->createFile(QString("//depot/dir%1/file%2.c").arg(i % 100).arg(i));
      Ptr<Obj::FileRevision> r = stash->createFileRevision(QString("//depot/file%1.c#%2").arg(i).arg(i % 7 + 1));
      if (i % (kObjects / kHeld) == 0) {
        held.push_back(f);
        held.push_back(r);
      }
    }
    const size_t loaded = HeapInUse();
    now += 3600000;
    Obj::ObjectCache* cache = Obj::ObjectCache::Instance();
    QTimer* timer = cache->collectionTimer();
    int passes = 0;
    qint64 longest = 0;
    QElapsedTimer pass;
    state.ResumeTiming();
    while (server->fileCount() > kHeld || server->revisionCount() > kHeld) {
      // The timer runs the pass; it is only made due at once.
      timer->start(0);
      pass.start();
      while (timer->interval() != Obj::ObjectCache::CollectionIntervalMs || !timer->isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      longest = qMax(longest, pass.nsecsElapsed());
      ++passes;
    }
    state.PauseTiming();
    const size_t swept = HeapInUse();
    state.counters["passes"] = passes;
    state.counters["longest_pass_ms"] = longest / 1e6;
    state.counters["heap_loaded_MB"] = (loaded - before) / 1e6;
    state.counters["heap_returned_MB"] = (loaded > swept ? loaded - swept : 0) / 1e6;
    held.clear();
    server.reset();
    delete stash;
    context.shutdown(1000);
    state.ResumeTiming();
    if (longest > 20000000) {
      const std::string why = "a pass took " + std::to_string(longest / 1000000) + " ms, over 20";
      state.SkipWithError(why.c_str());
      break;
    }
  }
  Obj::Clock::SetSource(nullptr);
}
BENCHMARK(BM_ServerCollection)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
