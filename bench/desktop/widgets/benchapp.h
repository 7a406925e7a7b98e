// The one QApplication of the widgets benchmarks, made by whichever
// benchmark runs first, on the minimal platform unless the environment
// names another.

#ifndef QX_BENCH_DESKTOP_WIDGETS_BENCHAPP_H
#define QX_BENCH_DESKTOP_WIDGETS_BENCHAPP_H

#include <QApplication>

inline void EnsureBenchApp() {
  static int argc = 1;
  static char name[] = "desktop_widgets_bench";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "minimal");
  new QApplication(argc, argv);
}

#endif
