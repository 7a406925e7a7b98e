// The archive modes of the pull command on a replica: rounds that fetch
// the queued archive revisions from the master (-u), the queue's listing
// and summary (-l, -s) and the removal of one entry (-d).

#include "server/rh/rplhooks.h"

#include <unistd.h>

#include <memory>

#include "server/dm/dmcommandenv.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtwords.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrstatus.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhmonitor.h"
#include "server/rh/rplservice.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/pid.h"
#include "support/strops.h"

namespace {

constexpr int kActionPurge = 6;
constexpr int kActionArchive = 9;
// Revisions this large show in the monitor while they move.
constexpr long long kMonitorSize = 0xa00000;
// Arguments longer than this are shortened in the monitor's copy.
constexpr int kArgLength = 64;

bool HasDigest(const DmrLbr& row) {
  for (unsigned char b : row.LSdigest)
    if (b) return true;
  return false;
}

void Trace(int level, const char* what, const DmrLbr& row) {
  if (qxdebug.Level(DT_RPL) <= level) return;
  StrBuf type(DmtFmtFileType(&row.LStype, 0));
  qxdebug.printf("Pull command %d %s %s#%s (%s, %s)\n", Pid().GetID(), what, row.LSfile.Text(),
                 row.LSrev.Text(), DmtFmtAction(row.LSaction, 9).Text(), type.Text());
}

// The command's arguments as the monitor showed them.
void JoinedArgs(Rh* rh, StrBuf& out) {
  out.Clear();
  // Through RhArgs: a "startup.N" handler keeps its words itself, and the
  // message has none.
  RhArgs args(rh);
  for (int i = 0; i < args.Count(); ++i) {
    const StrPtr* a = args.Arg(i);
    if (i) out << " ";
    if (a->Length() > kArgLength) out << StrRef(a->Text(), kArgLength) << "...";
    else out << *a;
  }
}

// Whether the local revision already holds the content the entry expects.
bool AlreadyHere(Rh* rh, const DmrLbr& row) {
  DmCommandEnv* env = rh->GetCommandEnv();
  if (!env) return false;
  Error e;
  std::unique_ptr<Lbr> a(env->MapToArchive(row.LSfile, row.LSrev, row.LStype, &e));
  if (a) rh->SetArchiveTrigger(a.get(), row.LSfile, row.LStype, &e);
  if (!a || e.Test()) return false;
  StrBuf digest, expected;
  Lbr::Digest(a.get(), &digest, nullptr, &e);
  StrOps::OtoX(row.LSdigest, sizeof row.LSdigest, expected);
  return !e.Test() && !digest.CCompare(expected);
}

// One entry moved; false when the queue had none to give (or this round
// must wait as if it had none).
bool Round(Rh* rh, const StrPtr& monitorArgs, Error* queueError, Error* e) {
  LbrStatus queue;
  DmrLbr row;
  if (queue.NextTransfer(row, queueError) != 1 || queueError->Test()) return false;

  bool empty = false;
  DmCommandEnv* env = rh->GetCommandEnv();
  if (env) env->CheckDiskSpace(kDmFsTemp | kDmFsDepots, 0, e);
  if (e->Test()) {
    empty = true;
  } else if (row.LSaction == kActionPurge || row.LSaction == kActionArchive) {
    if (qxdebug.Level(DT_RPL) > 3)
      qxdebug.printf("Purge/Archive %s#%s\n", row.LSfile.Text(), row.LSrev.Text());
  } else {
    bool fetch = true;
    if (HasDigest(row)) {
      fetch = !AlreadyHere(rh, row);
      Trace(fetch ? 0 : 1, fetch ? "digest re-fetch" : "ignored", row);
    }
    if (fetch) {
      Trace(2, "xfering", row);
      RhMonitor* monitor = rh->GetMonitor();
      bool shown = monitor && row.LSsize >= kMonitorSize;
      Error me;
      if (shown) monitor->SetArgs(row.LSfile, &me);
      StrBuf digest, type;
      if (HasDigest(row)) StrOps::OtoX(row.LSdigest, sizeof row.LSdigest, digest);
      type << row.LStype;
      RplService* service = rh->GetRplService();
      if (service) service->FetchArchive(row.LSfile, row.LSrev, type, digest, e);
      else e->Set(MsgServer::ReplicaXferFailed) << row.LSfile;
      if (shown) monitor->SetArgs(monitorArgs, &me);
      if (e->Test() && row.LSretries > 0) empty = true;
    }
  }
  queue.Do(LbrStatus::Done, row, e);
  return !empty;
}

}  // namespace

void RplPullArchives(Rh* rh, int intervalMs, PullHeartbeat* beat, Error* e) {
  StrBuf args;
  JoinedArgs(rh, args);
  for (;;) {
    Error roundError;
    bool moved = Round(rh, args, e, &roundError);
    if (e->Test()) return;
    if (roundError.Test()) {
      rh->LogFailure(&roundError);
      if (rh->IsBackground()) roundError.Clear();
      else rh->ReportIfError(&roundError);
    }
    if (!moved) {
      if (!intervalMs) break;
      if (beat) beat->Beat(intervalMs, e);
      else usleep(static_cast<useconds_t>(intervalMs) * 1000);
      if (e->Test()) return;
    }
    if (!intervalMs || rh->Cancelled(0)) break;
  }
  if (!rh->Ended()) rh->EndCommand(e);
}

void RplListTransfers(Rh* rh, int summary, Error* e) {
  LbrStatus queue;
  DmrLbr row;
  long long total = 0, active = 0, bytes = 0, activeBytes = 0;
  for (;;) {
    int state = queue.Scan(row, e);
    if (e->Test()) return;
    if (state == LbrStatus::Done) break;
    ++total;
    long long size = row.LSsize > 0 ? row.LSsize : 0;
    bytes += size;
    if (state == LbrStatus::Active) {
      ++active;
      activeBytes += size;
    }
    if (!summary) {
      Error line;
      LbrStatus::Report(row, &line);
      rh->ReportError(&line);
    }
  }
  if (summary) {
    Error line;
    StrBuf a, t, ab, tb;
    a << active;
    t << total;
    ab << activeBytes;
    tb << bytes;
    line.Set(MsgServer::PullTransferSummary) << a << t << ab << tb;
    rh->ReportError(&line);
  }
  rh->EndCommand(e);
}

void RplDeleteTransfer(Rh* rh, const StrPtr& file, const StrPtr& rev, Error* e) {
  DmrLbr row;
  LbrStatus::Fresh(row);
  row.LSfile.Set(file);
  row.LSrev.Set(rev);
  LbrStatus queue;
  queue.Do(LbrStatus::Done, row, e);
  if (!e->Test()) rh->EndCommand(e);
}
