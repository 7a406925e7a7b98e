// The archive side of the pull command while this server has none: the
// journal pull replays metadata alone and the archive modes refuse.

#include "server/rh/rplhooks.h"

#include "support/error.h"
#include "support/msgserver.h"

DbJnlHook* RplNewReplicaHook(Rh*, Error*) { return nullptr; }

DbLbrHook* RplNewArchiveHook(Rh*, Error*) { return nullptr; }

void RplPullArchives(Rh*, int, PullHeartbeat*, Error* e) {
  e->Set(MsgServer::PullArchiveUnavailable);
}

void RplListTransfers(Rh*, int, Error* e) { e->Set(MsgServer::PullArchiveUnavailable); }

void RplDeleteTransfer(Rh*, const StrPtr&, const StrPtr&, Error* e) {
  e->Set(MsgServer::PullArchiveUnavailable);
}
