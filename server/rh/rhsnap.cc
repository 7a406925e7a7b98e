// "user-snap": lazy copies given archives of their own. Each selected
// revision's content is copied into an archive named after its own file and
// change, and only then is its row pointed there, so an interrupted snap
// leaves every revision readable.

#include <memory>

#include "net/qxtag.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/dmpsnap.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

constexpr int kNeedsAll =
    Rh::kNeedReadMeta | Rh::kNeedWriteMeta | Rh::kNeedReadArchive | Rh::kNeedWriteArchive;

void Snap(Rh* rh, const DmrRev& rev, Error* e) {
  DmrRev own = DmpSnap::Snapped(rev);
  if (!DmtIsDeleting(rev.REaction)) {
    std::unique_ptr<Lbr> from(rh->OpenRevArchive(rev, kRhArchiveAsStored, kAuditSnap, e));
    if (!from) return;
    std::unique_ptr<Lbr> to(rh->OpenRevArchive(own, kRhArchiveAsStored, kAuditSnap, e));
    if (!to) return;
    Lbr::CopyArchive(to.get(), from.get(), e);
    if (e->Test()) return;
  }
  rh->GetDm()->PutRev(own, 0, e);
}

}  // namespace

void userSnap(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("snap"), Options::OPT_SOME, MsgServer::UseSnap, e);
  if (e->Test()) return;
  if (args.Count() > 2) {
    e->Set(MsgServer::UseSnap);
    return;
  }
  const int preview = opts['n'] != nullptr;
  const int archiveGiven = args.Count() == 2;

  if (rh->ForwardIfReplica(preview ? int(Rh::kNeedReadMeta) : kNeedsAll, e)) return;
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;

  DmFileMapper files, archives;
  files.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessAdmin, e);
  if (!e->Test())
    archives.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessAdmin, e);
  if (e->Test()) return;
  files.SetArg(args.Arg(0), kDmArgExact, e);
  if (!e->Test() && archiveGiven) archives.SetArg(args.Arg(1), kDmArgNoRev1, e);
  if (e->Test()) return;
  rh->GetServerLocks()->LockMetaDb(e);
  if (e->Test()) return;

  DmpSnap snap(&files, &archives, archiveGiven, e);
  const bool tagged = rh->TaggedRows();
  while (!e->Test() && !rh->Cancelled(0)) {
    DmrRev* rev = snap.Next();
    if (!rev) break;
    if (tagged) {
      rh->SetVar("depotFile", rev->REdfile);
      rh->SetVar("rev", rev->RErev);
      rh->SetVar("lbrFile", rev->REafile);
      rh->SetVar("lbrRev", rev->REarev);
      rh->SetVar("lbrType", DmtFmtFileType(&rev->REatype, 0));
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error msg;
      DmpSnap::FormatRow(*rev, &msg);
      rh->ReportError(&msg);
    }
    if (!preview) Snap(rh, *rev, e);
  }
  if (e->Test() || rh->Cancelled(0)) return;
  if (preview) {
    if (tagged) {
      rh->SetVar("reportOnly", StrRef(""));
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error w;
      w.Set(MsgServer::SnapReport);
      rh->ReportError(&w);
    }
  }
  rh->EndCommand(e);
}
