// What the replica's journal pull asks of its archive side: the replay
// hooks that keep the replica's archives in step with the revisions the
// journal brings, and the pull command's archive modes. The journal pull
// owns the hooks it is given and registers them with the table set for
// the whole command. One thread.

#ifndef QX_SERVER_RH_RPLHOOKS_H
#define QX_SERVER_RH_RPLHOOKS_H

#include "server/db/dbjnlhook.h"
#include "server/lbr/lbrstatus.h"

class DbLbrHook;
class Error;
class Rh;
class StrPtr;
struct DmrRev;

// The hook of db.rev, db.revsx and db.revsh: queues the transfer of each
// new archive revision a replayed row names and cancels the transfers of
// revisions deleted, purged or archived. Owns its queue handle. Acts when
// a row is read, before it is applied.
class ReplicaHook : public DbJnlHook {
 public:
  // waitSeconds: how long a deleted revision's transfer that another live
  // process holds is waited for before its entry is left to that process.
  explicit ReplicaHook(int waitSeconds) : waitSeconds(waitSeconds) {}
  void Put(int table, int op, int phase, const char* row, Error* e) override;
  void Del(int table, int phase, const char* row, Error* e) override;

  // Queues the transfer of the revision's archive from the master, as a
  // replayed row does; the archive pull serves it.
  static void ScheduleTransfer(const DmrRev& rev, Error* e);

 private:
  static int Queue(LbrStatus& queue, int table, const DmrRev& rev, Error* e);

  LbrStatus queue;
  int waitSeconds;
};

// A ReplicaHook; null when this server keeps no transfer queue; e is set
// only on a real failure.
DbJnlHook* RplNewReplicaHook(Rh* rh, Error* e);
// The table set's archive hook: deletes the local archive revisions that
// the journal says were deleted. Null as above.
DbLbrHook* RplNewArchiveHook(Rh* rh, Error* e);

// The wait between two rounds of a repeating pull.
class PullHeartbeat {
 public:
  virtual ~PullHeartbeat() {}
  // Sleeps ms milliseconds, then keeps a client's connection alive, waits
  // while the command is paused, logs the journal position and reloads
  // the configuration when they are due.
  virtual void Beat(int ms, Error* e) = 0;
};

// The archive modes. Each runs after the pull command's checks and
// prologue and ends the command itself.
// -u: transfers the queued archive revisions, one entry per round; with
// intervalMs 0 one entry at most, else until cancelled, calling beat
// when the queue is empty.
void RplPullArchives(Rh* rh, int intervalMs, PullHeartbeat* beat, Error* e);
// -l, with summaryOnly -l -s: the pending transfers.
void RplListTransfers(Rh* rh, int summaryOnly, Error* e);
// -d -f file -r rev -u: removes the transfer entry of that revision.
void RplDeleteTransfer(Rh* rh, const StrPtr& file, const StrPtr& rev, Error* e);

#endif
