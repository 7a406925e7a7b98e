// "user-retype": the stored type of submitted revisions changed after the
// fact, an administrator's repair. With -l the archive's storage changes:
// the content is copied into the new storage before any row points there,
// and the old archive goes only after every row of its archive revision is
// written and its removal is in the journal.

#include <memory>

#include "net/qxtag.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/dmpretype.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhrevfix.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

constexpr int kNeedsAll =
    Rh::kNeedReadMeta | Rh::kNeedWriteMeta | Rh::kNeedReadArchive | Rh::kNeedWriteArchive;

void Report(Rh* rh, const DmRetypeRow& row) {
  if (rh->Tagged()) {
    const DmrRev& r = row.now;
    rh->SetVar("depotFile", r.REdfile);
    rh->SetVar("rev", DmtFmtRev(&r.RErev));
    rh->SetVar("type", DmtFmtFileType(&r.REtype, 0));
    rh->SetVar("lbrFile", r.REafile);
    rh->SetVar("lbrRev", r.REarev);
    rh->SetVar("lbrType", DmtFmtFileType(&r.REatype, 0));
    rh->Invoke(QXTag::c_FstatInfo);
    return;
  }
  Error msg;
  DmpRetype::FormatRow(row, &msg);
  rh->ReportError(&msg);
}

// One row written, its archive copied first and the old one removed after,
// as its flags say; false when the row was left as it was.
bool Retype(Rh* rh, DmRetypeRow& row, const StrPtr& arg, Error* e) {
  if ((row.old.REtype ^ row.now.REtype) & kFtKeywordMask) {
    RhExpandedDigest(rh, row.now, e);
    if (e->Test()) return false;
  }
  std::unique_ptr<Lbr> old;
  if (row.copyArchive || row.deleteOld) {
    old.reset(rh->OpenRevArchive(row.old, kRhArchiveAsStored, kAuditRetype, e));
    if (!old) return false;
  }
  if (row.copyArchive) {
    std::unique_ptr<Lbr> now(rh->OpenRevArchive(row.now, kRhArchiveAsStored, kAuditRetype, e));
    if (!now) return false;
    Lbr::CopyArchive(now.get(), old.get(), e);
    if (e->Test()) return false;
  }
  DmContext* dm = rh->GetDm();
  dm->PutRev(row.now, row.spec, e);
  if (e->Test()) return false;
  if (!row.deleteOld) return true;

  if (DbJournalFile* journal = dm->Journal()) {
    DbJournalLbr l;
    l.op = DbJnlDl;
    l.file = row.old.REafile;
    l.rev = row.old.REarev;
    l.type = row.old.REatype;
    l.action = "retype";
    l.arg = arg;
    journal->PutLbr(&l, e);
    if (!e->Test()) journal->Flush(e);
    // The rows are written; only the removal is given up.
    if (e->Test()) return true;
  }
  old->Delete(e);
  return true;
}

}  // namespace

void userRetype(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("retype"), Options::OPT_SOME, MsgServer::UseRetype, e);
  if (e->Test()) return;
  const StrPtr* typeText = opts['t'];
  if (!typeText) {
    e->Set(MsgServer::UseRetype);
    return;
  }
  int type = 0;
  DmtScanFileTypeNoAuto(type, *typeText, e);
  if (e->Test()) return;
  const int librarian = opts['l'] != nullptr;
  const int preview = opts['n'] != nullptr;
  if (librarian && (type & kFtLimited)) {
    e->Set(MsgServer::RetypeInvalidTempobj);
    return;
  }

  if (rh->ForwardIfReplica(preview ? int(Rh::kNeedReadMeta) : kNeedsAll, e)) return;
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessAdmin, e);
  if (e->Test()) return;
  rh->GetServerLocks()->LockMetaDb(e);
  if (e->Test()) return;

  for (int i = 0; i < args.Count() && !e->Test() && !rh->Cancelled(0); ++i) {
    const StrPtr* arg = args.Arg(i);
    Error ae;
    fm.SetArg(arg, kDmArgExact, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpRetype retype(&fm, type, librarian, e);
    if (e->Test()) break;
    // A group whose copy or row failed keeps its old archive: rows already
    // moved may still need it, and the others still do.
    int failedGroup = 0;
    while (!rh->Cancelled(0)) {
      DmRetypeRow* row = retype.Next();
      if (!row) break;
      Report(rh, *row);
      if (preview) continue;
      if (row->group == failedGroup) continue;
      Error re;
      if (!Retype(rh, *row, *arg, &re)) failedGroup = row->group;
      rh->ReportError(&re);
    }
    Error empty;
    retype.EmptyResult(arg, &empty);
    rh->ReportError(&empty);
  }
  if (!e->Test() && !rh->Cancelled(0)) rh->EndCommand(e);
}
