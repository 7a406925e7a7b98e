// entryPointsAsStrings on a 20 KB central settings script (a switch over 50
// keys, each answering a few applet URLs): every call evaluates the whole
// script in a new page with a new QXJsApi object. "call_ms" is the median
// of 50 calls after one warm-up, "max_ms" the slowest; a pane asks once
// when it is built, so ten panes at once cost about ten calls.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "desktop/applets/qxcentralsettingsfile.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"

namespace {

const int kCalls = 50;
const int kKeys = 50;
const int kScriptBytes = 20 * 1024;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "desktop_applets_bench";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
}

QString SettingsScript() {
  QString script = QStringLiteral("// central settings\nswitch (QXJsApi.centralSettingsKey()) {\n");
  for (int k = 0; k < kKeys; ++k) {
    script += QStringLiteral("  case 'key_%1':\n    // the applets of key %1\n    [").arg(k);
    for (int u = 0; u < 3; ++u)
      script += QStringLiteral("'qx:///files/depot/applets/key%1/app%2.html', ").arg(k).arg(u);
    script += QStringLiteral("];\n    break;\n");
  }
  script += QStringLiteral("  default:\n    '';\n}\n");
  // Padding as an administrator's comments would be, up to the size.
  QString pad = QStringLiteral("// ") + QString(76, QLatin1Char('-')) + QLatin1Char('\n');
  while (script.size() < kScriptBytes) script.prepend(pad);
  return script;
}

void BM_EntryPointsOf20KbScript(benchmark::State& state) {
  EnsureApplication();
  Shell::Workspace ws(Shell::WorkspaceScopeName(QByteArray("bench")), nullptr);
  QXCentralSettingsFile file(&ws);
  file.acceptFile(SettingsScript(), QStringLiteral("qx:///files/depot/settings/settings.js"));
  file.setLoaded(true);
  const QString key = QStringLiteral("key_%1").arg(kKeys / 2);
  const QStringList expected = file.entryPointsAsStrings(key);
  if (expected.size() != 3) return state.SkipWithError("the script gave no entry points");

  double median = 0, slowest = 0;
  int wrong = 0;
  for (auto _ : state) {
    std::vector<qint64> ns;
    QElapsedTimer clock;
    for (int i = 0; i < kCalls; ++i) {
      clock.start();
      wrong += file.entryPointsAsStrings(key) != expected;
      ns.push_back(clock.nsecsElapsed());
    }
    std::sort(ns.begin(), ns.end());
    median = (ns[kCalls / 2 - 1] + ns[kCalls / 2]) / 2e6;
    slowest = ns.back() / 1e6;
  }
  if (wrong) return state.SkipWithError("a call gave other entry points");
  state.counters["call_ms"] = median;
  state.counters["max_ms"] = slowest;
  std::printf("entryPointsAsStrings on a %d-byte script of %d keys: median %.2f ms, slowest %.2f ms of %d calls\n",
              kScriptBytes, kKeys, median, slowest, kCalls);
}
BENCHMARK(BM_EntryPointsOf20KbScript)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
