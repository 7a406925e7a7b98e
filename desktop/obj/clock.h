// The one clock of the object model: milliseconds on a monotonic scale, so
// that ages survive midnight and changes of the system time. Tests put a
// source of their own in its place to move time without sleeping.

#ifndef QX_DESKTOP_OBJ_CLOCK_H
#define QX_DESKTOP_OBJ_CLOCK_H

#include <QtGlobal>
#include <functional>

namespace Obj {

class Clock {
 public:
  // Milliseconds since an arbitrary start; never goes back.
  static qint64 Now();
  // Null restores the process's monotonic timer.
  static void SetSource(std::function<qint64()> source);
};

}  // namespace Obj

#endif
