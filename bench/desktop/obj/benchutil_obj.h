// The one application object of the object model's benchmark program,
// made on first use.

#ifndef QX_BENCH_DESKTOP_OBJ_BENCHUTIL_OBJ_H
#define QX_BENCH_DESKTOP_OBJ_BENCHUTIL_OBJ_H

#include <QCoreApplication>

inline QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "desktop_obj_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

#endif
