// The bench/make-tree.py tree (100 folders x 100 files) submitted to //depot
// of a qxd. First a folder tree model with files, anchored at //depot, has
// all 100 folders expanded in one burst: the server commands it sends (the
// 11 ms batching should make one or two; from level 32 one fstat with 100
// wildcard arguments and "-Dl"), the time until every folder shows its 100
// files, the longest GUI-thread stall (target under 50 ms) and the memory.
// Then a preview of the 100 folder paths into an empty workspace, once
// through the in-memory label and once with the 100 paths on "sync": the
// commands sent and the time of each.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/desktop/obj/benchutil_obj.h"
#include "bench/desktop/obj/benchutil_tree.h"
#include "desktop/agents/directorytreemodel.h"
#include "desktop/agents/syncagent.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// A store on the tree's server, with the commands it schedules.
struct Connection {
  explicit Connection(const char* client) {
    QObject::connect(&context, &Op::Context::schedulingOperation, [this](const Op::Operation& op) {
      sent << (QStringList(op.command()) + op.args()).join(' ');
      args << op.args().size();
    });
    stash = std::make_unique<Obj::Stash>(QString(), &context);
    stash->setCheckConnectionAfterConfigChange(false);
    Op::Configuration c;
    c.setPort(QString::fromStdString(Server()->port));
    c.setUser("alice");
    c.setClient(client);
    stash->setConfiguration(c);
    ok = stash->checkConnection() == Op::CCS_Ok;
  }
  ~Connection() {
    stash.reset();
    context.shutdown(20000);
  }
  // How many commands since first begin with the word.
  int count(const QString& word, int first) const {
    int n = 0;
    for (int i = first; i < sent.size(); ++i) n += sent[i].startsWith(word + ' ') ? 1 : 0;
    return n;
  }
  Op::Context context;
  std::unique_ptr<Obj::Stash> stash;
  QStringList sent;
  QList<int> args;
  bool ok = false;
};

void BM_ExpandAllFoldersOfTheDepot(benchmark::State& state) {
  App();
  if (!Server()) return state.SkipWithError("no qxd");
  for (auto _ : state) {
    state.PauseTiming();
    Connection c("ws1");
    if (!c.ok) return state.SkipWithError("no connection");
    Obj::DirectoryTreeModel model(c.stash.get(), Obj::ShowDirsAndFiles);
    model.setUpdatingText(QStringLiteral("Updating..."));
    model.setListType(Core::DepotPathSyntax);
    model.setAnchor(QStringLiteral("//depot"));
    int updates = 0;
    QObject::connect(&model, &Obj::DirectoryTreeModel::updateDone, [&updates] { ++updates; });
    const QModelIndex anchor = model.anchorIndex();
    model.refreshItem(anchor);
    if (!Spin([&] { return updates > 0 && model.rowCount(anchor) == kFolders; }, 120000))
      return state.SkipWithError("the depot's folders did not come");
    const int first = c.sent.size();
    const double before = ResidentBytes();
    auto allShown = [&] {
      for (int r = 0; r < kFolders; ++r)
        if (model.rowCount(model.index(r, 0, anchor)) != kFilesPerFolder) return false;
      return true;
    };
    StallMeter meter;
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    meter.start();
    for (int r = 0; r < kFolders; ++r) model.refreshItem(model.index(r, 0, anchor));
    const bool shown = Spin(allShown, 600000);
    const double wallMs = clock.nsecsElapsed() / 1e6;
    const double stall = meter.stop();
    state.PauseTiming();
    if (!shown) return state.SkipWithError("the folders' files did not all come");
    int fstatArgs = 0;
    for (int i = first; i < c.sent.size(); ++i)
      if (c.sent[i].startsWith(QLatin1String("fstat "))) fstatArgs = qMax(fstatArgs, c.args[i]);
    state.counters["level"] = c.context.serverProtocol().serverVersion();
    state.counters["commands"] = c.sent.size() - first;
    state.counters["fstat_commands"] = c.count(QStringLiteral("fstat"), first);
    state.counters["dirs_commands"] = c.count(QStringLiteral("dirs"), first);
    state.counters["fstat_args"] = fstatArgs;
    state.counters["wall_ms"] = wallMs;
    state.counters["stall_ms"] = stall;
    state.counters["rss_delta_bytes"] = ResidentBytes() - before;
    state.ResumeTiming();
  }
}

// A preview of the 100 folders into the empty workspace ws2; arg 1 goes
// through the in-memory label, arg 0 names the paths on "sync".
void BM_PreviewOfTheFolders(benchmark::State& state) {
  App();
  if (!Server()) return state.SkipWithError("no qxd");
  const bool viaLabel = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    Connection c("ws2");
    if (!c.ok) return state.SkipWithError("no connection");
    auto* agent = new Obj::SyncAgent(c.stash.get(), nullptr);
    for (int d = 0; d < kFolders; ++d)
      agent->addPathArgument(
          Op::QXPath::FromUnescapedPath(QStringLiteral("//depot/dir%1/...").arg(d, 3, 10, QLatin1Char('0'))));
    agent->setBypassInMemoryLabels(!viaLabel);
    int added = 0;
    int finished = -1;
    QObject::connect(agent, &Obj::SyncAgent::fileAdded, [&added] { ++added; });
    QObject::connect(agent, &Obj::SyncAgent::done, [&finished](bool ok, const Obj::Agent&) { finished = ok; });
    const int first = c.sent.size();
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    agent->preview();
    const bool ended = Spin([&] { return finished != -1; }, 600000);
    const double ms = clock.nsecsElapsed() / 1e6;
    state.PauseTiming();
    if (!ended || finished != 1) return state.SkipWithError("the preview failed");
    state.counters["commands"] = c.sent.size() - first;
    state.counters["list_commands"] = c.count(QStringLiteral("list"), first);
    state.counters["files"] = added;
    state.counters["wall_ms"] = ms;
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ExpandAllFoldersOfTheDepot)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PreviewOfTheFolders)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
