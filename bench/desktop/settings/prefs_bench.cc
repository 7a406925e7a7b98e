// A burst of 1,000 settings writes over 3 modules, spread over half a
// second as a busy window would make them: the writes' own cost, then the
// one flush that the 750 ms timer makes of them (flushes, files written and
// the flush's time as counters). Beside it, the same writes each saved to
// its file at once, the store's work without the batching.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "desktop/settings/prefs.h"
#include "desktop/settings/qxvsettings.h"
#include "desktop/settings/xmlmanager.h"

namespace {

constexpr int kWrites = 1000;
constexpr qint64 kSpreadNs = 500 * 1000 * 1000;

void App() {
  static int argc = 1;
  static char name[] = "desktop_settings_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

const char* const kPaths[] = {"ApplicationSettings.xml:Windows/%1/Size", "ConnectionSettings.xml:Recent/%1",
                              "filters.xml:Last/%1"};

void BM_SetVariantBurst(benchmark::State& state) {
  App();
  int flushes = 0, files = 0;
  double flushMs = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    XMLManager::setConfigDir(dir.path());
    Prefs::pRawManager = new Prefs::Manager;
    QElapsedTimer window;
    window.start();
    qint64 writingNs = 0;
    for (int i = 0; i < kWrites; ++i) {
      // The next write's moment in the half second.
      while (window.nsecsElapsed() < kSpreadNs * i / kWrites) QCoreApplication::processEvents();
      QElapsedTimer one;
      one.start();
      Prefs::SetVariant(Prefs::FQ(kPaths[i % 3], QString::number(i % 50)), i);
      writingNs += one.nsecsElapsed();
    }
    QElapsedTimer wait;
    wait.start();
    while (Prefs::pRawManager->flushStats().flushes == 0 && wait.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const Prefs::Manager::FlushStats stats = Prefs::pRawManager->flushStats();
    flushes = stats.flushes;
    files = stats.modulesSaved;
    flushMs = stats.lastFlushNs / 1e6;
    state.SetIterationTime(writingNs / 1e9);
    delete Prefs::pRawManager;
    Prefs::pRawManager = nullptr;
  }
  if (flushes != 1 || files != 3) state.SkipWithError("not one flush of three files");
  state.counters["flushes"] = flushes;
  state.counters["files_written"] = files;
  state.counters["flush_ms"] = flushMs;
}
BENCHMARK(BM_SetVariantBurst)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same writes, each one saved to its module at once.
void BM_SavePerWrite(benchmark::State& state) {
  App();
  for (auto _ : state) {
    QTemporaryDir dir;
    XMLManager::setConfigDir(dir.path());
    const QString files[] = {QStringLiteral("ApplicationSettings.xml"), QStringLiteral("ConnectionSettings.xml"),
                             QStringLiteral("filters.xml")};
    const QString containers[] = {QStringLiteral("ApplicationSettings"), QStringLiteral("ConnectionSettings"),
                                  QStringLiteral("Filters")};
    for (int i = 0; i < kWrites; ++i) {
      QXVSettings settings(files[i % 3], containers[i % 3]);
      settings.setValue(QStringLiteral("Group"), QString::number(i % 50), i, true);
    }
    for (const QString& f : files) XMLManager::unloadModule(f);
  }
  state.counters["files_written"] = kWrites;
}
BENCHMARK(BM_SavePerWrite)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
