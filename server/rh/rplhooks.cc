/*
 * Turns replayed revision rows into entries of the archive transfer queue, and takes entries out
 * again when a row purges, archives or deletes the revision. Put queues a row's archive or passes
 * the row on to Del, which must own a pending entry before it marks it done. ArchiveHook works on
 * the local archive files instead and never touches the queue. Both factory functions return null
 * when the server does not replicate archives, so a caller must accept having no hook.
 */
#include "server/rh/rplhooks.h"

#include <unistd.h>

#include <cstring>
#include <memory>

#include "server/db/dbjnlhook.h"
#include "server/db/dbjournal.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtwords.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrstatus.h"
#include "server/rh/rh.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/timer.h"

namespace {

constexpr int kActionDelete = 2;
constexpr int kActionPurge = 6;
constexpr int kActionMoveDelete = 7;
constexpr int kActionArchive = 9;
// Between looks at a transfer another process holds.
constexpr int kDeletePollMs = 100;

// Nothing checks this cast: the row must be laid out as a DmrRev, so the hook suits only tables
// whose rows are.
const DmrRev& RevOf(const char* row) { return *reinterpret_cast<const DmrRev*>(row); }

void EntryOf(const DmrRev& r, DmrLbr& entry) {
  LbrStatus::Fresh(entry);
  entry.LSfile.Set(r.REafile);
  entry.LSrev.Set(r.REarev);
  entry.LStype = r.REatype;
  entry.LSaction = r.REaction;
  std::memcpy(entry.LSdigest, r.REdigest, sizeof entry.LSdigest);
  entry.LSsize = r.REsize;
  entry.LSchange = r.REchange;
  entry.LSdate = r.REdate;
  entry.LSmodtime = r.REmodtime;
}

// Deletes the local archive revisions the journal says were deleted.
// Borrows the pull command's handler.
class ArchiveHook : public DbLbrHook {
 public:
  explicit ArchiveHook(Rh* rh) : rh(rh) {}
  bool Dl(DbJournalLbr* lbr, Error* e) override;

 private:
  // Borrowed and never freed here, so it must outlive the hook.
  Rh* rh;
};

constexpr int kDefaultWait = 600;

}  // namespace

// A null rh skips the replication check and gives a hook that waits kDefaultWait seconds.
DbJnlHook* RplNewReplicaHook(Rh* rh, Error*) {
  if (rh && !rh->GetServer()->ArchiveReplication()) return nullptr;
  return new ReplicaHook(rh ? rh->GetServer()->FetchTimeout() : kDefaultWait);
}

// Here rh must not be null, since it is used unchecked.
DbLbrHook* RplNewArchiveHook(Rh* rh, Error*) {
  if (!rh->GetServer()->ArchiveReplication()) return nullptr;
  return new ArchiveHook(rh);
}

// With the digest zeroed, the archive pull fetches at once instead of first comparing the local
// archive with it.
int ReplicaHook::Queue(LbrStatus& queue, int table, const DmrRev& r, Error* e) {
  DmrLbr entry;
  EntryOf(r, entry);
  // Shelved content and expanded keywords do not have the stored digest.
  if (table == kDmtTabRevsh || (r.REtype & kFtKeywordMask) || (r.REatype & kFtKeywordMask))
    std::memset(entry.LSdigest, 0, sizeof entry.LSdigest);
  return queue.Do(LbrStatus::New, entry, e);
}

void ReplicaHook::ScheduleTransfer(const DmrRev& rev, Error* e) {
  // Being static, this has no hook whose queue it could use, so it opens its own handle.
  LbrStatus queue;
  int status = Queue(queue, kDmtTabRev, rev, e);
  if (qxdebug.Level(DT_RPL) > 1)
    qxdebug.printf("Transfer scheduled: %s#%s -- status %d\n", rev.REafile.Text(),
                   rev.REarev.Text(), status);
}

void ReplicaHook::Put(int table, int, int phase, const char* row, Error* e) {
  if (phase != 0) return;
  const DmrRev& r = RevOf(row);
  if (r.REalazy || r.REaction == kActionDelete || r.REaction == kActionMoveDelete) return;
  if (r.REaction == kActionPurge || r.REaction == kActionArchive) {
    // The phase is 0 here, so Del does not return early.
    Del(table, phase, row, e);
    return;
  }
  int status = Queue(queue, table, r, e);
  if (qxdebug.Level(DT_RPL) > 3)
    qxdebug.printf("Journal says: %s#%s (%s, %s) -- status %d\n", r.REafile.Text(),
                   r.REarev.Text(), DmtFmtAction(r.REaction, 9).Text(),
                   DmtFmtFileType(&r.REtype, 0).Text(), status);
}

void ReplicaHook::Del(int, int phase, const char* row, Error* e) {
  if (phase != 0) return;
  const DmrRev& r = RevOf(row);
  if (qxdebug.Level(DT_RPL) > 3)
    qxdebug.printf("Journal says DEL %s#%s (is%s lazy)\n", r.REafile.Text(), r.REarev.Text(),
                   r.REalazy ? "" : " NOT");
  if (r.REalazy) return;
  DmrLbr entry;
  EntryOf(r, entry);
  Timer waited;
  waited.Start();
  // Each pass tries the claim before it looks at the clock, so even a wait of 0 makes one attempt.
  // With 600 seconds the limit is 600000 ms, at most about 6000 looks 100 ms apart.
  while (!e->Test() && queue.TransferPending(entry, e)) {
    int claim = queue.BecomeOwner(entry, e);
    if (claim < 0) break;
    if (claim == 1) {
      queue.Do(LbrStatus::Done, entry, e);
      break;
    }
    // Its fetcher finishes the entry itself; the replay need not wait on
    // one that never does.
    if (waited.Time() >= waitSeconds * 1000) break;
    usleep(kDeletePollMs * 1000);
  }
}

// True means the archive is gone or could not be opened; false means it could not be mapped or the
// deletion failed.
bool ArchiveHook::Dl(DbJournalLbr* lbr, Error* e) {
  if (qxdebug.Level(DT_RPL) > 3)
    qxdebug.printf("Journal says Del-Lbr %s#%s type %d\n", lbr->file.Text(), lbr->rev.Text(),
                   lbr->type);
  DmCommandEnv* env = rh->GetCommandEnv();
  std::unique_ptr<::Lbr> a(env ? env->MapToArchive(lbr->file, lbr->rev, lbr->type, e) : nullptr);
  if (!a) return false;
  // Opened only to learn whether there is something to delete. A failure is cleared below, so it
  // does not reach the caller as an error.
  a->Open(LbrRead, e);
  if (e->Test()) {
    if (qxdebug.Level(DT_RPL) > 3)
      qxdebug.printf("Unnecessary to delete %s#%s type %d\n", lbr->file.Text(), lbr->rev.Text(),
                     lbr->type);
    e->Clear();
    return true;
  }
  a->Close(e);
  a->Delete(e);
  return !e->Test();
}
