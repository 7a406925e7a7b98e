// The executor over a broker that lists 1,000 sandboxes: the parse of its
// output alone, and the whole listing with the child's run (a script that
// prints the output stands in for the broker). Then one defaultUserClient
// against a scripted broker port, with the connections and commands it
// took as counters.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "bench/desktop/sandboxconfig/benchapp.h"
#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "tests/client/testutil_peer.h"

namespace {

// Times QXSandboxExecutor at three depths: parsing a listing already in memory, running a child
// that prints the same listing, and asking a scripted peer for a user and client. The first two
// share one generated text, so the gap between them is the cost of starting the child and reading
// its output. A wrong result ends a benchmark through SkipWithError, so a broken path reports an
// error instead of a time.
const int kSandboxes = 1000;

QString ListOutput() {
  QString out;
  // Ports go up in pairs, so none repeats: sandbox 0 gets 2000 and 2001, sandbox 999 gets 3998 and
  // 3999.
  for (int i = 0; i < kSandboxes; ++i)
    out += QStringLiteral("info: \n... root /home/u%1/.qxsandbox\n... brokerPort localhost:%2\n"
                          "... qxdport localhost:%3\n318780418 (ES_BROKER 2 E_INFO EV_NONE 3)\n\n")
               .arg(i)
               .arg(2000 + 2 * i)
               .arg(2001 + 2 * i);
  return out;
}

void BM_ParseList(benchmark::State& state) {
  const QString out = ListOutput();
  for (auto _ : state) {
    QList<SandboxInfo> list;
    QXSandboxExecutor::parseList(out, list);
    if (list.size() != kSandboxes) return state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ParseList)->Unit(benchmark::kMillisecond);

void BM_ListWithTheChild(benchmark::State& state) {
  EnsureApplication();
  QTemporaryDir dir;
  QFile text(dir.filePath("list.txt"));
  if (!text.open(QIODevice::WriteOnly)) return state.SkipWithError("no folder");
  text.write(ListOutput().toUtf8());
  text.close();
  const QString program = dir.filePath("qxsandbox");
  QFile script(program);
  if (!script.open(QIODevice::WriteOnly)) return state.SkipWithError("no folder");
  // The script finds list.txt beside itself through $0, so the temporary folder may have any name;
  // exec turns the shell into cat instead of starting a second process.
  script.write("#!/bin/sh\nexec cat \"$(dirname \"$0\")/list.txt\"\n");
  // Closed before it is run, as Linux refuses to execute a file that is still open for writing.
  script.close();
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  for (auto _ : state) {
    QList<SandboxInfo> list;
    SBError error;
    if (!QXSandboxExecutor::sandboxes(program, list, error) || list.size() != kSandboxes)
      return state.SkipWithError("the listing failed");
  }
}
BENCHMARK(BM_ListWithTheChild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DefaultUserClient(benchmark::State& state) {
  EnsureApplication();
  QTemporaryDir home;
  setenv("QXTICKETS", QFile::encodeName(home.filePath("tickets")).constData(), 1);
  int connections = 0, commands = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new peer for each iteration keeps Received() down to the messages of one query.
    auto peer = std::make_unique<ScriptedPeer>();
    peer->On("info").Send("client-FstatInfo", {{"userName", "dev"}, {"clientName", "dev_ws"}});
    peer->On("clients").Send("client-FstatInfo", {{"Client", "dev_ws"}, {"Owner", "dev"}});
    peer->Start(4);
    const QString port = QString::fromStdString("localhost:" + peer->Port().substr(peer->Port().rfind(':') + 1));
    state.ResumeTiming();
    QString user, client, error;
    if (!QXSandboxExecutor::defaultUserClient(port, user, client, error, QStringLiteral("dev")) ||
        user != QLatin1String("dev"))
      return state.SkipWithError("the query failed");
    state.PauseTiming();
    int last = 0;
    for (const auto& m : peer->Received()) {
      // The highest connection number stands for the count, which relies on the peer numbering
      // connections from 1.
      last = std::max(last, m.connection);
      commands += m.func.compare(0, 5, "user-") == 0;
    }
    connections += last;
    // Destroyed while the clock is paused, so the peer's teardown is not timed.
    peer.reset();
    state.ResumeTiming();
  }
  state.counters["connections"] = benchmark::Counter(connections, benchmark::Counter::kAvgIterations);
  state.counters["commands"] = benchmark::Counter(commands, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DefaultUserClient)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
