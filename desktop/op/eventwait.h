// Waiting on the calling thread while its events go on being delivered:
// posted events, timers and socket notices (user input stays queued). The
// thread sleeps in its event dispatcher between events instead of polling.
// Also how long a wait on a server may last before it is given up.

#ifndef QX_DESKTOP_OP_EVENTWAIT_H
#define QX_DESKTOP_OP_EVENTWAIT_H

#include <functional>

namespace Op {

// Until done() holds, or timeoutMs pass when it is positive; whether done()
// held.
bool DeliverEventsUntil(const std::function<bool()>& done, int timeoutMs);

// In milliseconds: the connection's own limit (the net.maxwait tunable)
// when one is set, else 30 s.
int ServerWaitLimitMs();
// For tests: another limit; 0 gives back the usual one.
void SetServerWaitLimitMsForTesting(int ms);

}  // namespace Op

#endif
