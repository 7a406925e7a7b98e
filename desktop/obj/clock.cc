/*
 * Returns the value of the installed source or, without one, the milliseconds elapsed since the
 * built-in timer was first used.
 */
#include "desktop/obj/clock.h"

#include <QElapsedTimer>

namespace Obj {

namespace {

// A static inside the function is built on first use, so the source can be set even while other
// statics are being initialized.
std::function<qint64()>& Source() {
  static std::function<qint64()> source;
  return source;
}

const QElapsedTimer& Monotonic() {
  static const QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer;
}

}  // namespace

qint64 Clock::Now() {
  const std::function<qint64()>& source = Source();
  return source ? source() : Monotonic().elapsed();
}

void Clock::SetSource(std::function<qint64()> source) { Source() = std::move(source); }

}  // namespace Obj
