// A tool writing 5 MB and 20 MB to a shown console in 4 KB pieces: the time
// until all of it is shown, and the longest the GUI thread went without
// serving a 5 ms timer (the worst stall a user would feel). Output added at
// the end keeps both linear in the size.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>

#include "desktop/tools/toolsconsole.h"

namespace {

void EnsureApp() {
  static int argc = 1;
  static char name[] = "desktop_tools_bench";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: its exit routines would outlive the fonts' statics.
  new QApplication(argc, argv);
}

void BM_ConsoleOutput(benchmark::State& state) {
  EnsureApp();
  const qint64 bytes = state.range(0) << 20;
  qint64 worstStallMs = 0;
  qint64 worstReadMs = 0;
  qint64 largestRead = 0;
  for (auto _ : state) {
    ToolsConsole console;
    console.show();
    QProcess process;
    // Around the console's own slot: connected before and after it.
    QElapsedTimer inRead;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
      largestRead = std::max(largestRead, process.bytesAvailable());
      inRead.start();
    });
    console.setProcess(&process, false);
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [&] { worstReadMs = std::max(worstReadMs, inRead.elapsed()); });
    QElapsedTimer sinceTick;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      worstStallMs = std::max(worstStallMs, sinceTick.restart());
    });
    QEventLoop loop;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    // A bound, so a broken run ends instead of hanging.
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    sinceTick.start();
    tick.start(5);
    process.start(QStringLiteral(TOOLHELPER_PROGRAM),
                  {QStringLiteral("bulk:%1").arg(bytes)});
    loop.exec();
    tick.stop();
    if (process.state() != QProcess::NotRunning) state.SkipWithError("the helper did not end");
  }
  state.counters["MB"] = double(state.range(0));
  state.counters["worst_stall_ms"] = double(worstStallMs);
  // How much of the worst stall one read of the console explains.
  state.counters["worst_read_ms"] = double(worstReadMs);
  state.counters["largest_read_KB"] = double(largestRead >> 10);
}
BENCHMARK(BM_ConsoleOutput)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
