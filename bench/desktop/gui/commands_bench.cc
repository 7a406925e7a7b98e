// The command system under a window of 200 widgets and 300 auto-validated
// actions that follow the focus: (a) one focus change with its retargeting
// and the one validation it causes; (b) 100 key presses without a selection
// (counter: validations, expected 0); (c) 1,000 validation requests within
// the 60 ms window (counter: validations, expected 1).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactionmanager.h"

namespace {

constexpr int kWidgets = 200;
constexpr int kFollowers = 300;


// A window of line edits and the focus followers, some of them answering
// through the line-edit plug-in, the rest finding nothing.
struct Scene {
  Scene() {
    EnsureBenchApp();
    window.reset(new QWidget);
    auto* layout = new QVBoxLayout(window.get());
    for (int i = 0; i < kWidgets; ++i) {
      auto* edit = new QLineEdit(window.get());
      layout->addWidget(edit);
      edits.push_back(edit);
    }
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    static const char* const commands[] = {"copy", "paste", "selectAll", "refresh", "submit"};
    for (int i = 0; i < kFollowers; ++i) {
      auto* action = new CmdAction(commands[i % 5], CmdTargetDesc(nullptr, CmdTargetDesc::FocusWidget), &store);
      action->setDefaultMenuText(QStringLiteral("Command %1").arg(i));
    }
    edits[0]->setFocus();
    settle();
  }
  void settle() {
    QElapsedTimer t;
    t.start();
    while (CmdActionManager::mgr()->validationPending() && t.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  std::unique_ptr<QWidget> window;
  std::vector<QLineEdit*> edits;
  QObject store;
};

void BM_FocusChangeRetargetAndValidate(benchmark::State& state) {
  Scene scene;
  CmdActionManager* mgr = CmdActionManager::mgr();
  int i = 1;
  for (auto _ : state) {
    scene.edits[i % kWidgets]->setFocus();
    ++i;
    // The retargeting ran inside setFocus; the validation it schedules is
    // measured here directly rather than after the 60 ms wait.
    emit mgr->validateActions();
    state.PauseTiming();
    scene.settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FocusChangeRetargetAndValidate)->Unit(benchmark::kMillisecond);

void BM_KeyPressesWithoutSelection(benchmark::State& state) {
  Scene scene;
  CmdActionManager* mgr = CmdActionManager::mgr();
  QSignalSpy validations(mgr, &CmdActionManager::validateActions);
  int scheduled = 0;
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k) {
      QTest::keyClick(scene.edits[0], Qt::Key_A);
      if (mgr->validationPending()) ++scheduled;
    }
    state.PauseTiming();
    scene.edits[0]->clear();
    scene.settle();
    state.ResumeTiming();
  }
  state.counters["validations"] = validations.count() + scheduled;
}
BENCHMARK(BM_KeyPressesWithoutSelection)->Unit(benchmark::kMillisecond);

void BM_ValidateLaterBurst(benchmark::State& state) {
  Scene scene;
  CmdActionManager* mgr = CmdActionManager::mgr();
  int lastCount = 0;
  for (auto _ : state) {
    QSignalSpy validations(mgr, &CmdActionManager::validateActions);
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < 1000; ++k) mgr->validateActionsLater();
    state.PauseTiming();
    if (t.elapsed() >= CmdActionManager::kValidationDelayMs) state.SkipWithError("the burst outlasted 60 ms");
    validations.wait(1000);
    // A second validation would come within another 60 ms.
    validations.wait(150);
    lastCount = validations.count();
    state.ResumeTiming();
  }
  state.counters["validations"] = lastCount;
}
BENCHMARK(BM_ValidateLaterBurst)->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace
