// A page's synchronous qx("info") against a local qxd beside the same
// "info" run through Op::TaskWaiter alone: 100 of each, timed one by one
// after one warm-up call of each. "page_ms" and "waiter_ms" are the
// medians, "added_ms" their difference (what the page, the script bridge
// and the runner add to a call); "gap_ms" is the longest interval a 10 ms
// GUI timer saw between two of its ticks during the page's calls, which
// the synchronous wait must keep delivering. Below, on the same server:
// qx URLs streamed and loaded, and the selection event of 10,000 files.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebFrame>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "desktop/applets/applets.h"
#include "desktop/applets/qxnetwork.h"
#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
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
  // The settings folder goes too: the fixture is never destroyed, the
  // process ends with it.
  void Stop() {
    TearDown();
    settings.remove();
  }
  using ShellWorkspaceOnQxdTest::Qx;
  Shell::Workspace* workspace() const { return ws.get(); }
  // A command as alice in ws1, run in its root folder; whether it succeeded.
  bool Run(const std::vector<std::string>& command) {
    QxOptions o;
    o.client = o.dir = "ws1";
    const QxResult r = Qx(command, o);
    if (r.status != 0) std::fprintf(stderr, "%s: %s%s\n", command[0].c_str(), r.err.c_str(), r.out.c_str());
    return r.status == 0;
  }
  QString Root() const { return QString::fromStdString(Path("ws1")); }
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

// qx URLs and the selection event on the same qxd. BM_QxStream: a
// 100 MB depot file through QXNetworkReply, read in 64 KiB reads on every
// readyRead, beside the same print into a listener that drops its chunks:
// "ratio" is the reply's throughput over the print's, "first_pct" the time
// to the first readyRead in percent of the whole, "rss_delta_mib" the peak
// resident size (VmHWM) of the 100 MB read less that of a 10 MB one,
// "anon_delta_mib" the same of the process's own memory (the peak of
// RssAnon, sampled), which leaves out the pages of the files it maps.
// BM_TwentyImages: a page with 20 qx images until loadFinished.
// BM_SelectionEvent: setSelectedItems of 10,000 files on a page that
// listens for "qxselection", and getSelection of the same.

const qint64 kMiB = 1024 * 1024;
const qint64 kRead = 64 * 1024;

// big.bin (100 MB), mid.bin (10 MB) and a page of 20 images added to the
// server's ws1 once; the server, null when anything failed.
bool WriteBytes(const QString& path, qint64 size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray block(kMiB, Qt::Uninitialized);
  quint32 x = 12345;
  for (char& c : block) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  for (qint64 written = 0; written < size; written += block.size())
    if (f.write(block) != block.size()) return false;
  return true;
}

Server* TheStreamServer() {
  static const bool ready = [] {
    Server* s = TheServer();
    if (!s) return false;
    Applets::Install();
    const QString root = s->Root();
    if (!QDir().mkpath(root + "/img")) return false;
    if (!WriteBytes(root + "/big.bin", 100 * kMiB) || !WriteBytes(root + "/mid.bin", 10 * kMiB)) return false;
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QString html = "<html><body>";
    std::vector<std::string> add = {"add", "-t", "binary", "big.bin", "mid.bin"};
    for (int i = 0; i < 20; ++i) {
      if (!image.save(root + QStringLiteral("/img/%1.png").arg(i), "PNG")) return false;
      html += QStringLiteral("<img src=\"img/%1.png\">").arg(i);
      add.push_back("img/" + std::to_string(i) + ".png");
    }
    QFile page(root + "/images.html");
    if (!page.open(QIODevice::WriteOnly) || page.write((html + "</body></html>").toUtf8()) < 0) return false;
    page.close();
    return s->Run(add) && s->Run({"add", "images.html"}) &&
           s->Run({"submit", "-d", "bench"});
  }();
  return ready ? TheServer() : nullptr;
}

// The peak resident size in KiB, and its reset to the present size.
qint64 PeakKiB() { return bench::StatusKb("VmHWM"); }
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Read {
  qint64 bytes = 0;
  qint64 firstNs = -1;
  qint64 totalNs = 0;
  bool ok = false;
};

Read ThroughReply(QNetworkAccessManager* manager, const QString& url) {
  Read r;
  QElapsedTimer clock;
  clock.start();
  std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(QUrl(url))));
  char buffer[kRead];
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] {
    if (r.firstNs < 0) r.firstNs = clock.nsecsElapsed();
    qint64 n;
    while ((n = reply->read(buffer, kRead)) > 0) r.bytes += n;
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  r.totalNs = clock.nsecsElapsed();
  r.ok = reply->error() == QNetworkReply::NoError;
  return r;
}

Read ThroughPrint(Op::Context* context, const QString& path) {
  Read r;
  QElapsedTimer clock;
  clock.start();
  Op::Operation* print = Op::Operation::Create(Op::OP_PRINT);
  print->setIsTagged(true);
  print->addArg(path);
  QEventLoop loop;
  QObject::connect(print, &Op::Operation::binary, [&r](const Op::Operation&, const QByteArray& b) { r.bytes += b.size(); });
  QObject::connect(print, &Op::Operation::text, [&r](const Op::Operation&, const QString& t) { r.bytes += t.size(); });
  QObject::connect(print, &Op::Operation::done, &loop, &QEventLoop::quit);
  context->scheduleTask(print);
  loop.exec();
  r.totalNs = clock.nsecsElapsed();
  r.ok = true;
  return r;
}

void BM_QxStream(benchmark::State& state) {
  EnsureApp();
  if (!*QXRUN_PROGRAM) return state.SkipWithError("built without the test client, which makes the workspace");
  Server* server = TheStreamServer();
  if (!server) return state.SkipWithError("no qxd");
  Shell::Workspace* ws = server->workspace();
  Read reply, print, mid;
  qint64 peakMid = 0, peakBig = 0, anonMid = 0, anonBig = 0;
  for (auto _ : state) {
    ThroughReply(ws->networkAccessManager(), "qx:///files/depot/mid.bin");  // warm-up
    ResetPeak();
    {
      bench::AnonPeak own;
      mid = ThroughReply(ws->networkAccessManager(), "qx:///files/depot/mid.bin");
      anonMid = own.end();
    }
    peakMid = PeakKiB();
    ResetPeak();
    {
      bench::AnonPeak own;
      reply = ThroughReply(ws->networkAccessManager(), "qx:///files/depot/big.bin");
      anonBig = own.end();
    }
    peakBig = PeakKiB();
    print = ThroughPrint(ws->context(), "//depot/big.bin");
  }
  if (!reply.ok || !mid.ok || reply.bytes != 100 * kMiB || mid.bytes != 10 * kMiB)
    return state.SkipWithError("a read failed or came short");
  const double replyMBs = reply.bytes / (reply.totalNs / 1e9) / 1e6;
  const double printMBs = print.bytes / (print.totalNs / 1e9) / 1e6;
  state.counters["reply_MBps"] = replyMBs;
  state.counters["print_MBps"] = printMBs;
  state.counters["ratio"] = replyMBs / printMBs;
  state.counters["first_pct"] = 100.0 * reply.firstNs / reply.totalNs;
  state.counters["rss_delta_mib"] = (peakBig - peakMid) / 1024.0;
  state.counters["anon_delta_mib"] = (anonBig - anonMid) / 1024.0;
  std::printf("100 MB: reply %.1f MB/s, print into a dropping listener %.1f MB/s (ratio %.2f); first readyRead at "
              "%.2f%% of %.0f ms; own memory (RssAnon) 100 MB %.1f MiB, 10 MB %.1f MiB (delta %.1f MiB); "
              "peak resident size (VmHWM) 100 MB %.1f MiB, 10 MB %.1f MiB (delta %.1f MiB)\n",
              replyMBs, printMBs, replyMBs / printMBs, 100.0 * reply.firstNs / reply.totalNs, reply.totalNs / 1e6,
              anonBig / 1024.0, anonMid / 1024.0, (anonBig - anonMid) / 1024.0, peakBig / 1024.0, peakMid / 1024.0,
              (peakBig - peakMid) / 1024.0);
}
BENCHMARK(BM_QxStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_TwentyImages(benchmark::State& state) {
  EnsureApp();
  if (!*QXRUN_PROGRAM) return state.SkipWithError("built without the test client, which makes the workspace");
  Server* server = TheStreamServer();
  if (!server) return state.SkipWithError("no qxd");
  double ms = 0;
  bool loaded = false;
  for (auto _ : state) {
    QXWebPage page;
    page.setNetworkAccessManager(server->workspace()->networkAccessManager());
    QEventLoop loop;
    QObject::connect(&page, &QWebPage::loadFinished, &loop, [&](bool ok) {
      loaded = ok;
      loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    page.mainFrame()->load(QUrl("qx:///files/depot/images.html"));
    loop.exec();
    ms = clock.nsecsElapsed() / 1e6;
    const int complete =
        page.mainFrame()
            ->evaluateJavaScript("Array.prototype.filter.call(document.images, function(i) { return i.naturalWidth === 16; }).length")
            .toInt();
    loaded = loaded && complete == 20;
  }
  if (!loaded) return state.SkipWithError("the page or an image did not load");
  state.counters["load_ms"] = ms;
  std::printf("a page with 20 qx images: loadFinished after %.1f ms\n", ms);
}
BENCHMARK(BM_TwentyImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SelectionEvent(benchmark::State& state) {
  EnsureApp();
  if (!*QXRUN_PROGRAM) return state.SkipWithError("built without the test client, which makes the workspace");
  Server* server = TheStreamServer();
  if (!server) return state.SkipWithError("no qxd");
  Shell::Workspace* ws = server->workspace();
  QVector<Ptr<Obj::Object>> files;
  for (int i = 0; i < 10000; ++i) {
    const QString path = QStringLiteral("//depot/main/dir%1/file%2.txt").arg(i / 100).arg(i);
    Ptr<Obj::File> f = ws->stash()->createFile(path);
    if (Obj::FileState* s = f->state()) {
      s->disposition = Op::FileDisp_InDepot;
      s->depotPath = path;
    }
    files << Ptr<Obj::Object>(f);
  }
  QXWebPage page;
  auto* box = new StrongBox(ws, StrongBox::APPLET_PANE, &page);
  QObject::connect(page.mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, box,
                   [&page, box] { box->installInFrame(page.mainFrame()); });
  QEventLoop loading;
  QObject::connect(&page, &QWebPage::loadFinished, &loading, &QEventLoop::quit);
  QTimer::singleShot(10000, &loading, &QEventLoop::quit);
  page.mainFrame()->setHtml("<html><body><script>window.heard = 0; document.addEventListener('qxselection',"
                            "function(e) { heard = e.customData.length; });</script></body></html>",
                            QUrl("qx:///files/depot/a.html"));
  loading.exec();
  double setMs = 0, getMs = 0;
  bool ok = true;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    box->setSelectedItems(files);
    setMs = clock.nsecsElapsed() / 1e6;
    clock.start();
    const int got = page.mainFrame()->evaluateJavaScript("QXJsApi.getSelection().length").toInt();
    getMs = clock.nsecsElapsed() / 1e6;
    ok = ok && got == 10000 && page.mainFrame()->evaluateJavaScript("heard").toInt() == 10000;
  }
  if (!ok) return state.SkipWithError("the page did not get the 10,000 addresses");
  state.counters["set_ms"] = setMs;
  state.counters["get_ms"] = getMs;
  std::printf("10,000 files: setSelectedItems with the event %.1f ms, getSelection %.1f ms\n", setMs, getMs);
}
BENCHMARK(BM_SelectionEvent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// BM_SynchronousPrint: a synchronous print through the API object of a 1,
// 10 and 100 MB binary depot file beside `qxrun print` of the same file (its
// output read whole by the harness). Past 64 MB a run ends with the bound's
// error, so the 100 MB run times how long that takes.
void BM_SynchronousPrint(benchmark::State& state) {
  EnsureApp();
  if (!*QXRUN_PROGRAM) return state.SkipWithError("built without the test client, which makes the workspace");
  Server* server = TheStreamServer();
  if (!server) return state.SkipWithError("no qxd");
  static const bool small = WriteBytes(server->Root() + "/small.bin", kMiB) &&
                            server->Run({"add", "-t", "binary", "small.bin"}) &&
                            server->Run({"submit", "-d", "small"});
  if (!small) return state.SkipWithError("small.bin was not submitted");
  StrongBox box(server->workspace(), StrongBox::APPLET_PANE, nullptr);
  box.setQXVErrorDialogEnabled(false);
  const struct {
    const char* file;
    qint64 size;
  } files[] = {{"small.bin", kMiB}, {"mid.bin", 10 * kMiB}, {"big.bin", 100 * kMiB}};
  bool ok = true;
  for (auto _ : state) {
    for (const auto& f : files) {
      const QString path = QStringLiteral("//depot/%1").arg(f.file);
      QElapsedTimer clock;
      clock.start();
      const QVariantMap record = box.internalrc("print " + path, QVariant()).toMap();
      const double boxMs = clock.nsecsElapsed() / 1e6;
      const qint64 got = record.value("data").toList().value(0).toMap().value("binary").toByteArray().size();
      const QString error = record.value("error").toString();
      clock.restart();
      const QxResult r = server->Qx({"print", "-q", path.toStdString()});
      const double qxrunMs = clock.nsecsElapsed() / 1e6;
      const bool bounded = f.size > 64 * kMiB;
      ok = ok && r.status == 0 && qint64(r.out.size()) == f.size && (bounded ? !error.isEmpty() : got == f.size);
      state.counters[std::string(f.file) + "_ms"] = boxMs;
      state.counters[std::string(f.file) + "_qxrun_ms"] = qxrunMs;
      std::printf("%3lld MB: synchronous print %.0f ms (%s), qxrun print %.0f ms\n", f.size / kMiB, boxMs,
                  bounded ? qPrintable(error) : "whole", qxrunMs);
    }
  }
  if (!ok) state.SkipWithError("a print failed or came short");
}
BENCHMARK(BM_SynchronousPrint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
