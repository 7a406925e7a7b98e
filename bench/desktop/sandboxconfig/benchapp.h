// The one QCoreApplication of the benchmark program, made on first use.

#ifndef QX_BENCH_DESKTOP_SANDBOXCONFIG_BENCHAPP_H
#define QX_BENCH_DESKTOP_SANDBOXCONFIG_BENCHAPP_H

#include <QCoreApplication>

inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "desktop_sandboxconfig_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

#endif
