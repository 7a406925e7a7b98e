// The archive modes of the pull command on a replica: rounds that fetch
// the queued archive revisions from the master (-u), the listing and the
// summary of the queue (-l, -s) and the removal of one entry (-d). The
// command's handler parses the flags and starts the command; these run
// the work. One thread.

#ifndef QX_SERVER_RH_RHPULLARCHIVE_H
#define QX_SERVER_RH_RHPULLARCHIVE_H

#include <functional>

class Error;
class Rh;
class StrPtr;

// Archive revisions moved from the master until the queue is empty or the
// command cancelled: with intervalMs 0 at most one entry; otherwise the
// queue is drained entry after entry, with a sleep of intervalMs and a
// call of heartbeat (may be empty; false ends the pull) whenever it is
// empty. The handler's
// connection service (mode 0) carries the fetches. A round's failure is
// logged, and reported to a client that runs the command; a queue
// failure ends it in e.
void RplPullArchives(Rh* rh, int intervalMs, const std::function<bool()>& heartbeat, Error* e);
// One informational message per pending entry, or with summary one line
// of counts and sizes.
void RplListTransfers(Rh* rh, int summary, Error* e);
// Removes the entry of file#rev.
void RplDeleteTransfer(const StrPtr& file, const StrPtr& rev, Error* e);

#endif
