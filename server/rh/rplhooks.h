// The replay hooks that keep a replica's archives in step with the master's
// journal: ReplicaHook queues a transfer for each new archive revision of
// db.rev, db.revsx and db.revsh and drops the queued transfers of revisions
// deleted, purged or archived; ArchiveHook deletes the local archive
// revisions the master's journal says were deleted. ReplicaHook owns its
// queue handle; ArchiveHook borrows the pull command's handler. One thread.

#ifndef QX_SERVER_RH_RPLHOOKS_H
#define QX_SERVER_RH_RPLHOOKS_H

#include "server/db/dbjnlhook.h"
#include "server/lbr/lbrstatus.h"

class Rh;

class ReplicaHook : public DbJnlHook {
 public:
  // waitSeconds: how long a deleted revision's transfer that another live
  // process holds is waited for before its entry is left to that process.
  explicit ReplicaHook(int waitSeconds = 600) : waitSeconds(waitSeconds) {}
  void Put(int table, int op, int phase, const char* row, Error* e) override;
  void Del(int table, int phase, const char* row, Error* e) override;

 private:
  LbrStatus queue;
  int waitSeconds;
};

class ArchiveHook : public DbLbrHook {
 public:
  explicit ArchiveHook(Rh* rh) : rh(rh) {}
  bool Dl(DbJournalLbr* lbr, Error* e) override;

 private:
  Rh* rh;
};

#endif
