// The one application object of the object model's benchmark program,
// made on first use; the resident size of the process; and a meter of the
// longest stall of the event loop.

#ifndef QX_BENCH_DESKTOP_OBJ_BENCHUTIL_OBJ_H
#define QX_BENCH_DESKTOP_OBJ_BENCHUTIL_OBJ_H

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <fstream>
#include <unistd.h>

inline QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "desktop_obj_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

// Resident bytes of this process.
inline double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * sysconf(_SC_PAGESIZE);
}

// Measures the longest gap between two turns of the event loop while it
// is running on behalf of the walk.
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
