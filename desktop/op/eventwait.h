// Waiting on the calling thread while its events go on being delivered:
// posted events, timers and socket notices (user input stays queued). The
// thread sleeps in its event dispatcher between events instead of polling.

#ifndef QX_DESKTOP_OP_EVENTWAIT_H
#define QX_DESKTOP_OP_EVENTWAIT_H

#include <functional>

namespace Op {

// Until done() holds, or timeoutMs pass when it is positive; whether done()
// held.
bool DeliverEventsUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace Op

#endif
