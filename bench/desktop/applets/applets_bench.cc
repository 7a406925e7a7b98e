// A page's synchronous qx("info") against a local qxd beside the same
// "info" run through Op::TaskWaiter alone: 100 of each, timed one by one
// after one warm-up call of each. "page_ms" and "waiter_ms" are the
// medians, "added_ms" their difference (what the page, the script bridge
// and the runner add to a call); "gap_ms" is the longest interval a 10 ms
// GUI timer saw between two of its ticks during the page's calls, which
// the synchronous wait must keep delivering.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebFrame>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/op/operation.h"
#include "desktop/op/taskwaiter.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

// What the web engine keeps until the process ends, as in the applets' tests.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt5WebKit.so\n"; }

namespace {

const int kCalls = 100;

void EnsureApp() {
  static int argc = 1;
  static char name[] = "desktop_applets_bench";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
}

// The shell fixture's server with alice's workspace ws1 open on it, kept
// up for the whole run.
class Server : public ShellWorkspaceOnQxdTest {
 public:
  Server() : ShellWorkspaceOnQxdTest(Platform::QXVAppKey) {}
  void TestBody() override {}
  bool Start() {
    SetUp();
    if (HasFailure() || port.empty() || !MakeClient("ws1")) return false;
    OpenWorkspace();
    return !HasFailure() && ws && ws->context()->wait(20000);
  }
  void Stop() { TearDown(); }
  Shell::Workspace* workspace() const { return ws.get(); }
};

Server* TheServer() {
  static Server* server = [] {
    auto* s = new Server;
    if (!s->Start()) {
      std::fprintf(stderr, "qxd or the workspace did not start\n");
      s->Stop();
      delete s;
      return static_cast<Server*>(nullptr);
    }
    std::atexit([] { TheServer()->Stop(); });
    return s;
  }();
  return server;
}

// The longest interval between two ticks of a 10 ms timer while it lives,
// the end of its life counting as a tick.
class GapMeter {
 public:
  GapMeter() {
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    clock.start();
    timer.start(10);
  }
  double longestMs() {
    tick();
    return longest / 1e6;
  }

 private:
  void tick() {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  }

  QElapsedTimer clock;
  QTimer timer;
  qint64 last = 0;
  qint64 longest = 0;
};

double MedianMs(std::vector<qint64> ns) {
  std::sort(ns.begin(), ns.end());
  const size_t n = ns.size();
  return (n % 2 ? ns[n / 2] : (ns[n / 2 - 1] + ns[n / 2]) / 2) / 1e6;
}

// One "info" through the page; whether it gave alice's one row.
bool PageInfo(QWebPage* page) {
  return page->mainFrame()->evaluateJavaScript("var r = QXJsApi.qx('info'); r.size === 1 && r.data[0].userName")
             .toString() == QLatin1String("alice");
}

// One tagged "info" through the engine's wait; whether it gave one row.
bool WaiterInfo(Op::Context* context) {
  Op::Operation* op = Op::Operation::Create(Op::OP_INFO);
  op->setIsTagged(true);
  int rows = 0;
  bool ok = false;
  QObject::connect(op, &Op::Operation::taggedData, [&rows] { ++rows; });
  QObject::connect(op, &Op::Operation::done, [&ok](const Op::Operation& o) { ok = o.succeeded(); });
  { Op::TaskWaiter wait(op, context); }
  return ok && rows == 1;
}

void BM_SynchronousInfo(benchmark::State& state) {
  EnsureApp();
  if (!*QXRUN_PROGRAM) return state.SkipWithError("built without the test client, which makes the workspace");
  Server* server = TheServer();
  if (!server) return state.SkipWithError("no qxd");
  Shell::Workspace* ws = server->workspace();

  QXWebPage page;
  auto* box = new StrongBox(ws, StrongBox::APPLET_PANE, &page);
  QObject::connect(page.mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, box,
                   [&page, box] { box->installInFrame(page.mainFrame()); });
  bool finished = false, loaded = false;
  QEventLoop loading;
  QObject::connect(&page, &QWebPage::loadFinished, &loading, [&](bool ok) {
    finished = true;
    loaded = ok;
    loading.quit();
  });
  QTimer::singleShot(10000, &loading, &QEventLoop::quit);
  page.mainFrame()->setHtml("<html><body>applet</body></html>", QUrl("qx:///files/depot/a.html"));
  if (!finished) loading.exec();
  if (!loaded) return state.SkipWithError("the page did not load");
  box->setQXVErrorDialogEnabled(false);

  int failed = 0;
  double pageMs = 0, waiterMs = 0, gap = 0;
  for (auto _ : state) {
    failed += !PageInfo(&page) + !WaiterInfo(ws->context());
    std::vector<qint64> pageNs, waiterNs;
    QElapsedTimer clock;
    {
      GapMeter meter;
      for (int i = 0; i < kCalls; ++i) {
        clock.start();
        failed += !PageInfo(&page);
        pageNs.push_back(clock.nsecsElapsed());
      }
      gap = std::max(gap, meter.longestMs());
    }
    for (int i = 0; i < kCalls; ++i) {
      clock.start();
      failed += !WaiterInfo(ws->context());
      waiterNs.push_back(clock.nsecsElapsed());
    }
    pageMs = MedianMs(pageNs);
    waiterMs = MedianMs(waiterNs);
  }
  if (failed) return state.SkipWithError("an info failed");
  state.counters["page_ms"] = pageMs;
  state.counters["waiter_ms"] = waiterMs;
  state.counters["added_ms"] = pageMs - waiterMs;
  state.counters["gap_ms"] = gap;
  std::printf("median of %d: page qx(\"info\") %.3f ms, TaskWaiter info %.3f ms, added %.3f ms per call; "
              "longest 10 ms timer gap during the page's calls %.1f ms\n",
              kCalls, pageMs, waiterMs, pageMs - waiterMs, gap);
}
BENCHMARK(BM_SynchronousInfo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
