// "user-obliterate": revisions removed from the depot for good, with every
// record that refers to them and the archive revisions nothing else uses.
// Without -y it only reports. The archives go last, once the records are
// removed and the journal holds both their removal and the archive's, so
// that a failure or cancel in between leaves content that is merely
// unreferenced, never a revision whose content is gone.

#include <memory>

#include "net/qxtag.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/dmpobliterate.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/tunable.h"

namespace {

// Clients above this API level read the rows tagged.
constexpr int kLevelTaggedObliterate = 57;

struct ObliterateSettings {
  int doIt = 0;
  int skipArchives = 0;
  int includeArchived = 0;
  int branchedOnly = 0;
  int keepHave = 0;
  int bridge = 0;
  int bridgeAll = 0;
  int tagged = 0;
};

void ReportPurged(Rh* rh, const ObliterateSettings& s, DmpObliterate& proc, const DmrRev& r) {
  if (s.tagged) {
    rh->SetVar("purgeFile", r.REdfile);
    rh->SetVar("purgeRev", DmtFmtIntOrNone(&r.RErev));
    rh->Invoke(QXTag::c_FstatInfo);
    return;
  }
  Error msg;
  proc.FormatRow(r, &msg);
  rh->ReportError(&msg);
}

// The journal records the archive's removal before it happens, so that a
// replica replaying the journal removes its copy too. The records' removal
// stands whatever befalls the archive.
void DeleteArchive(Rh* rh, const DmrRev& r, const StrPtr& arg) {
  Error de;
  rh->RemoveRevArchive(r, 0, kAuditPurge, "obliterate", arg, &de);
  rh->ReportFollowUpFailed(&de);
}

void ReportCounts(Rh* rh, const ObliterateSettings& s, const DmpObliterateCounts& n,
                  Error* summary) {
  if (!s.tagged) {
    rh->ReportError(summary);
    return;
  }
  summary->Clear();
  rh->SetVar("clientRecDeleted", DmtFmtInt(n.onHave));
  rh->SetVar("labelRecDeleted", DmtFmtInt(n.onLabel));
  rh->SetVar("integrationRecDeleted", DmtFmtInt(n.onInteg));
  rh->SetVar("workingRecDeleted", DmtFmtInt(n.onWorking));
  rh->SetVar("revisionRecDeleted", DmtFmtInt(n.onRev));
  rh->SetVar("integrationRecAdded", DmtFmtInt(n.synInteg));
  rh->Invoke(QXTag::c_FstatInfo);
}

// One argument; false when the command must stop.
bool ObliterateArg(Rh* rh, const ObliterateSettings& s, DmFileMapper& fm, const StrPtr* arg,
                   Error* e) {
  Error ae;
  fm.SetArg(arg, kDmArgExact, &ae);
  if (!ae.Test() && s.branchedOnly && fm.Limits().Count() > 0)
    ae.Set(MsgServer::PurgeBadOption) << *arg;
  if (rh->ReportIfError(&ae)) return true;

  DmpObliterate proc(&fm, s.branchedOnly, s.includeArchived, s.skipArchives, e);
  if (e->Test() || rh->Cancelled(0)) return false;

  DmpObliterateCounts n;
  Error summary;
  proc.RemoveRecords(s.doIt, s.keepHave, s.branchedOnly, s.bridge, !s.bridgeAll, n, &summary);
  if (summary.GetSeverity() > E_INFO) {
    *e = summary;
    return false;
  }
  if (s.doIt) {
    rh->GetDm()->Flush(e);
    if (!e->Test()) proc.KeepStillUsed(e);
    if (e->Test()) return false;
  }
  while (!rh->Cancelled(0)) {
    DmrRev* r = proc.Next();
    if (!r) break;
    if (r->REaction == DmtActArchive && !s.includeArchived) continue;
    ReportPurged(rh, s, proc, *r);
    if (s.doIt) DeleteArchive(rh, *r, arg ? *arg : StrRef::Null());
  }
  ReportCounts(rh, s, n, &summary);
  return !rh->Cancelled(0);
}

}  // namespace

void userObliterate(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("obliterate"), Options::OPT_SOME, MsgServer::UsePurge, e);
  if (e->Test()) return;
  if (!qxtunable.Get(TUN_RUN_OBLITERATE_ALLOW)) {
    e->Set(MsgServer::CommandDisabled) << "obliterate";
    return;
  }

  ObliterateSettings s;
  s.doIt = opts['y'] != nullptr;
  s.skipArchives = opts['a'] != nullptr;
  s.includeArchived = opts['A'] != nullptr;
  s.branchedOnly = opts['b'] != nullptr;
  s.keepHave = opts['h'] != nullptr;
  s.bridgeAll = opts['I'] != nullptr;
  s.bridge = opts['i'] != nullptr || s.bridgeAll;

  int needs = Rh::kNeedReadMeta;
  if (s.doIt) needs |= Rh::kNeedWriteMeta;
  if (!s.skipArchives) needs |= Rh::kNeedReadArchive | Rh::kNeedWriteArchive;
  if (rh->ForwardIfReplica(needs, e)) return;
  DmFileMapper* mapper = nullptr;
  bool ok = rh->CheckPermContext(kDmAccessAdmin, &mapper, e);
  std::unique_ptr<DmFileMapper> fm(mapper);
  if (!ok) return;
  s.tagged = rh->Tagged() && rh->ApiLevel() > kLevelTaggedObliterate;

  if (s.doIt) {
    int fs = kDmFsRoot | kDmFsJournal;
    if (!s.skipArchives) fs |= kDmFsTemp | kDmFsDepots;
    rh->GetCommandEnv()->CheckDiskSpace(fs, 0, e);
    if (e->Test()) return;
  }
  rh->GetServerLocks()->LockMetaDb(e);
  if (e->Test()) return;

  for (int i = 0; i < args.Count(); ++i)
    if (!ObliterateArg(rh, s, *fm, args.Arg(i), e)) break;

  if (!e->Test() && !s.doIt) {
    if (s.tagged) {
      rh->SetVar("reportOnly", "");
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error report;
      report.Set(MsgServer::PurgeReport);
      rh->ReportError(&report);
    }
  }
  rh->EndCommand(e);
}
