// The one application object of the object model's benchmark program,
// made on first use; and a meter of the longest gap between two turns of
// the event loop.

#ifndef QX_BENCH_DESKTOP_OBJ_BENCHUTIL_OBJ_H
#define QX_BENCH_DESKTOP_OBJ_BENCHUTIL_OBJ_H

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

inline QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "desktop_obj_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

// Measures the longest gap between two turns of the event loop while it
// runs on behalf of the code measured.
class StallMeter {
 public:
  StallMeter() {
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [this] { turn(); });
  }
  void start() {
    longest = 0;
    sinceTurn.start();
    tick.start();
  }
  double stop() {
    turn();
    tick.stop();
    return static_cast<double>(longest);
  }

 private:
  void turn() {
    longest = qMax(longest, sinceTurn.elapsed());
    sinceTurn.restart();
  }
  QTimer tick;
  QElapsedTimer sinceTurn;
  qint64 longest = 0;
};

#endif
