// "user-revert" and "server-ReleaseFile": opened files discarded. The
// revert procedure decides per file; content is restored from the have
// revision, the client file deleted, or only the opened state forgotten.
// Files the client can compare with their have revision are checked first
// ("client-CheckFile"), so an unchanged file only gets its permissions
// back and, under -a, a changed one is left opened.

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmprelease.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhpack.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

#include <memory>

namespace {

const char kHandle[] = "revert";
// Client levels: tagged rows; a chmod instead of a copy for unchanged files.
constexpr int kLevelTagged = 57;
constexpr int kLevelChmodOnly = 7;
// The workspace option that keeps modification times.
constexpr unsigned kOptModTime = 0x01;

struct Settings {
  int unchangedOnly = 0;
  int preview = 0;
  int keep = 0;
  int changeGiven = 0;
  int change = 0;
  int check = 0;
  int tagged = 0;
};

DbSchema* Working() { return RhTableSchema(kDmtTabWorking); }
DbSchema* Have(Rh* rh) { return RhTableSchema(rh->GetDm()->HaveTable()); }

const char* TaggedWord(int state, int keep) {
  switch (state) {
    case DmpReleaseAbandon:
      return "abandoned";
    case DmpReleaseClear:
      return "cleared";
    case DmpReleaseDelete:
      return keep ? "cleared" : "deleted";
    default:
      return keep ? "cleared" : "reverted";
  }
}

void TaggedRow(Rh* rh, const DmrWorking& w, const StrPtr& local, const char* word, int unlocked) {
  rh->SetVar("depotFile", w.WOdfile);
  rh->SetVar("clientFile", local);
  rh->SetVar("haveRev", DmtFmtIntOrNone(&w.WOhrev));
  rh->SetVar("oldAction", DmtFmtAction(w.WOaction, rh->ActionNameLevel()));
  rh->SetVar("action", word);
  if (unlocked) rh->SetVar("unlocked", "");
  rh->Invoke(QXTag::c_FstatInfo);
}

// Forgets the opened file at once: its attribute set loses a holder and
// its opened, lock and pending-resolve rows go.
void ReleaseNow(Rh* rh, DmrWorking w, const DmrHave* have, Error* e) {
  DmContext* dm = rh->GetDm();
  dm->PutTraits(&w.WOtraitlot, DmContext::TraitsRelease, e);
  if (!e->Test()) dm->DeleteWorking(w, 1, e);
  if (have && !e->Test()) dm->UpdateHave(DmtActEdit, *have, e);
}

// What a revert of the file says once the client has put it back, carried
// by the acknowledgement: the row's message, or its tagged form.
struct RevertReport {
  StrBuf message;  // marshalled
  bool tagged = false;
  StrBuf local;
  StrBuf action;
  bool unlocked = false;
};

void Acknowledge(Rh* rh, const DmrWorking& w, const DmrHave* have, const RevertReport& report) {
  if (report.tagged) {
    rh->SetVar("tag", "");
    rh->SetVar(QXTag::v_path, report.local);
    rh->SetVar("action", report.action);
    if (report.unlocked) rh->SetVar("unlocked", "");
  } else if (report.message.Length()) {
    rh->SetVar("message", report.message);
  }
  PackSignedRecordVar(rh, "workRec", Working(), &w);
  if (have) PackSignedRecordVar(rh, QXTag::v_haveRec, Have(rh), have);
  rh->SetSignedFunc2("dm-ReleaseFile", 0, nullptr);
  rh->SetVar(QXTag::v_handle, kHandle);
  rh->SetVar(QXTag::v_confirm, "dm-ReleaseFile");
  rh->InvokeDuplex(QXTag::c_Ack);
}

// The have revision's content back on the client; a proxy that caches the
// revision delivers it itself. The acknowledgement follows either way.
void Restore(Rh* rh, DmrRev rev, const DmrWorking& w, const StrPtr& local, Error* e) {
  rh->TransferType(rev);
  if (!rh->ProxyCacheable(rev)) {
    rh->SendFile(1, 0, local, kHandle, rev, rev.REtype, kAuditRevert, e);
    return;
  }
  rh->SetVar(QXTag::v_path, local);
  rh->SetPermsVar(rev.REtype, 0);
  PackSignedRecordVar(rh, "workRec", Working(), &w);
  rh->AuditFileAccess(rev, kAuditRevert, 1);
  rh->SetVar(QXTag::v_handle, kHandle);
  rh->SetTypeVar(rev.REtype, 0, 0);
  rh->SetFaultFileVars(rev, e);
  if (!e->Test()) rh->InvokeDuplex("px-DeliverFile");
}

// Asks the client to compare its file with the have revision; the answer
// arrives as "server-ReleaseFile".
void ClientCheck(Rh* rh, const Settings& s, DmpRelease& proc, const DmpReleaseRow& row,
                 const StrPtr& local) {
  Error ae;
  std::unique_ptr<Lbr> archive(rh->OpenRevArchive(row.rev, 2, kAuditRevert, &ae));
  if (ae.Test()) {
    rh->ReportError(&ae);
    return;
  }
  StrBuf digest;
  if (DmtDigestIsSet(row.rev.REdigest) && !(row.rev.REtype & 0x30)) {
    DmtFmtDigest(row.rev.REdigest, digest);
  } else {
    rh->LbrDigest(archive.get(), digest, &ae);
    if (ae.Test()) {
      rh->ReportError(&ae);
      return;
    }
  }
  if (const DmrHave* have = proc.HaveRow(row))
    PackSignedRecordVar(rh, QXTag::v_haveRec, Have(rh), have);
  if (s.unchangedOnly) rh->SetVar("do", "");
  Error msg;
  DmpRelease::FormatRow(row, s.keep, rh->ActionNameLevel(), &msg);
  StrBuf marshalled;
  msg.Marshall2(marshalled);
  rh->SetVar("message", marshalled);
  PackSignedRecordVar(rh, "depotRec", RhTableSchema(kDmtTabRev), &row.rev);
  PackSignedRecordVar(rh, "workRec", Working(), &row.work);
  rh->SetSignedFunc2("dm-ReleaseFile", 0, nullptr);
  rh->SetVar(QXTag::v_path, local);
  rh->SetTypeVar(row.rev.REtype, 0, 0);
  rh->SetVar(QXTag::v_handle, kHandle);
  rh->SetVar(QXTag::v_digest, digest);
  rh->SetVar(QXTag::v_confirm, "server-ReleaseFile");
  if (s.preview) rh->SetVar("leaveUnchanged", "");
  if (s.keep) rh->SetVar("save", "");
  if (s.tagged) {
    rh->SetVar("tag", "");
    rh->SetVar("action", TaggedWord(row.state, s.keep));
    if (row.wasLocked) rh->SetVar("unlocked", "");
  }
  rh->SetClientRootVar();
  rh->InvokeDuplex(QXTag::c_CheckFile);
}

// One row of the procedure; its own failures are reported, not kept.
void RevertRow(Rh* rh, const Settings& s, DmpRelease& proc, DmpReleaseRow& row,
               const StrPtr& local) {
  if (row.state >= DmpReleasePending) {
    Error msg;
    DmpRelease::FormatRow(row, s.keep, rh->ActionNameLevel(), &msg);
    rh->ReportError(&msg);
    return;
  }
  bool checked = row.state == DmpReleaseRevert && s.check;
  // Restored by the client first, the file is announced by the
  // acknowledgement, and only when the client put it back.
  const bool restored = !checked && !s.preview && !s.keep && row.state != DmpReleaseAbandon &&
                        row.state != DmpReleaseClear && row.state != DmpReleaseDelete;
  RevertReport report;
  if (restored) {
    Error msg;
    DmpRelease::FormatRow(row, s.keep, rh->ActionNameLevel(), &msg);
    msg.Marshall2(report.message);
    report.tagged = s.tagged;
    report.local = local;
    report.action = TaggedWord(row.state, s.keep);
    report.unlocked = row.wasLocked;
  } else if (!checked) {
    if (s.tagged) {
      TaggedRow(rh, row.work, local, TaggedWord(row.state, s.keep), row.wasLocked);
    } else {
      Error msg;
      DmpRelease::FormatRow(row, s.keep, rh->ActionNameLevel(), &msg);
      rh->ReportError(&msg);
    }
  }
  if (s.preview && !checked) return;
  const DmrHave* have = proc.HaveRow(row);
  Error re;
  switch (row.state) {
    case DmpReleaseAbandon:
    case DmpReleaseClear:
      ReleaseNow(rh, row.work, have, &re);
      // A move source that gets no revision back: its moved-to file went
      // with it just before, and the client no longer has the old name.
      if (!re.Test() && row.partner && row.work.WOaction == DmtActMoveDelete) {
        DmrHave gone;
        gone.HAcfile = row.work.WOcfile;
        rh->GetDm()->UpdateHave(DmtActDelete, gone, &re);
      }
      break;
    case DmpReleaseDelete:
      if (!s.keep) rh->SendDeleteFile(1, local, kHandle, row.work.WOtype);
      ReleaseNow(rh, row.work, have, &re);
      break;
    default:
      if (checked) {
        ClientCheck(rh, s, proc, row, local);
      } else if (s.keep) {
        ReleaseNow(rh, row.work, have, &re);
      } else {
        Restore(rh, row.rev, row.work, local, &re);
        if (!re.Test()) Acknowledge(rh, row.work, have, report);
      }
  }
  if (re.Test()) rh->ReportError(&re);
}

}  // namespace

void userRevert(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("revert"), Options::OPT_ANY, MsgServer::UseRelease, e);
  if (e->Test()) return;
  Settings s;
  s.unchangedOnly = opts['a'] != nullptr;
  s.preview = opts['n'] != nullptr;
  s.keep = opts['k'] != nullptr;
  if (StrPtr* c = opts['c']) {
    s.changeGiven = 1;
    DmtScanChange(s.change, *c, e);
    if (e->Test()) return;
  }
  if (s.unchangedOnly) {
    if (rh->ClientLevel() == 0) {
      e->Set(MsgServer::OldDiffClient);
      return;
    }
    s.check = 1;
  } else {
    s.check = rh->ClientLevel() > 0 && !s.keep;
    if (!args.Recheck(Options::OPT_SOME, MsgServer::UseRelease, e)) return;
  }

  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  int needs = Rh::kNeedReadMeta;
  if (!s.preview) needs |= Rh::kNeedWriteMeta;
  if (!s.keep && !s.preview) needs |= Rh::kNeedReadArchive;
  if (rh->ForwardIfReplica(needs, e)) return;

  DmCaller* caller = rh->GetCaller();
  DmFileMapper fm, whole;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), caller, kDmAccessList, e);
  if (!e->Test()) whole.Init(rh->GetDm(), rh->GetCommandEnv(), caller, kDmAccessList, e);
  if (!e->Test()) whole.SetArg(nullptr, kDmArgNoRev1, e);
  if (e->Test()) return;
  rh->GetServerLocks()->Lock(StrRef("clients"), caller->Client().DOname, 1, e);
  if (e->Test()) return;
  if (s.change &&
      !rh->GetDm()->GetOwnPendingChange(s.change, caller->Client().DOname, caller->User().USuser,
                                        e))
    return;
  if (e->Test()) return;
  s.tagged = rh->TaggedRows() && rh->ApiLevel() > kLevelTagged;

  int count = args.Count() ? args.Count() : 1;
  for (int i = 0; i < count; ++i) {
    const StrPtr* arg = args.Arg(i);
    Error ae;
    fm.SetArg(arg, kDmArgNoRev1, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpRelease proc(&fm, &whole, s.changeGiven, s.change, s.unchangedOnly, e);
    while (!e->Test() && !rh->Cancelled(0)) {
      DmpReleaseRow* row = proc.Next(e);
      if (!row) break;
      if (row->superseded) continue;
      Error le;
      const StrPtr* lp = caller->ClientPathToLocal(row->work.WOcfile, &le);
      if (!lp) {
        rh->ReportError(&le);
        continue;
      }
      StrBuf local(*lp);
      RevertRow(rh, s, proc, *row, local);
    }
    if (!e->Test()) {
      Error msg;
      if (proc.EmptyResult(arg, &msg)) rh->ReportError(&msg);
    }
    if (e->Test() || rh->Cancelled(0)) {
      rh->FlushDuplex();
      Error ignored;
      rh->FlushReleaseBatch(2, &ignored);
      return;
    }
  }
  rh->FlushDuplex();
  rh->FlushReleaseBatch(2, e);
  rh->EndCommand(e);
}

void serverReleaseFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-ReleaseFile", {"workRec", "depotRec", "workRec2", "haveRec"}, e))
    return;
  StrPtr* path = rh->GetVar(QXTag::v_path, e);
  StrPtr* message = rh->GetVar("message", e);
  StrPtr* status = rh->GetVar(QXTag::v_status, e);
  StrPtr* tag = rh->GetVar("tag");
  StrPtr* action = tag ? rh->GetVar("action", e) : nullptr;
  if (e->Test()) return;
  DmrWorking w;
  DmrRev rev;
  if (!UnpackRecord(rh, "workRec", Working(), &w, e)) return;
  if (!UnpackRecord(rh, "depotRec", RhTableSchema(kDmtTabRev), &rev, e)) return;
  if (!rh->OwnRow(w, e)) return;
  DmrHave have;
  bool hasHave = UnpackOptionalRecord(rh, QXTag::v_haveRec, Have(rh), &have);
  if (hasHave && !rh->OwnHaveRow(have, e)) return;

  bool same = *status == "same";
  // Under -a a changed file is neither touched nor released, silently.
  if (rh->GetVar("do") && !same && *status != "missing") return;

  // Checked before the row is reported, so a refused file is never
  // announced as reverted.
  if (!rh->GetVar("leaveUnchanged") && !rh->GetVar("save") && rev.REaction == DmtActPurge) {
    e->Set(MsgServer::CantRevertToPurged) << rev.REdfile;
    return;
  }
  StrBuf local(*path);
  // Only what is released now is announced now; a file the client must
  // put back first is announced by the acknowledgement once it has.
  RevertReport report;
  if (rh->GetVar("leaveUnchanged") || rh->GetVar("save")) {
    RhRevertAnnounce(rh, w);
  } else {
    report.message = *message;
    report.tagged = tag != nullptr;
    report.local = local;
    if (action) report.action = *action;
    report.unlocked = rh->GetVar("unlocked") != nullptr;
  }
  if (rh->GetVar("leaveUnchanged")) return;
  if (rh->GetVar("save")) {
    ReleaseNow(rh, w, hasHave ? &have : nullptr, e);
    return;
  }
  if (same && (rh->ClientLevel() > kLevelChmodOnly || !(rh->ClientOptions() & kOptModTime))) {
    rh->SetVar(QXTag::v_path, local);
    rh->SetPermsVar(rev.REtype, 0);
    rh->SetTypeVar(rev.REtype, 0, 0);
    rh->SetTimeVar(rev);
    rh->SetClientRootVar();
    rh->SetVar(QXTag::v_handle, kHandle);
    rh->Invoke(QXTag::c_ChmodFile);
  } else {
    Restore(rh, rev, w, local, e);
    if (e->Test()) return;
  }
  Acknowledge(rh, w, hasHave ? &have : nullptr, report);
}

void RhRevertAnnounce(Rh* rh, const DmrWorking& w) {
  if (rh->GetVar("tag")) {
    StrPtr* path = rh->GetVar(QXTag::v_path);
    StrPtr* action = rh->GetVar("action");
    if (path && action) TaggedRow(rh, w, *path, action->Text(), rh->GetVar("unlocked") != nullptr);
    return;
  }
  StrPtr* message = rh->GetVar("message");
  Error msg;
  if (message && msg.UnMarshall2(*message) && msg.GetSeverity() != E_EMPTY) {
    msg.Snap();
    rh->ReportError(&msg);
  }
}
