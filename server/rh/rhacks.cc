// The per-file acknowledgements: callbacks that a client sends once it has
// acted on one file of a command, carrying the rows the server gave it.
// They never trust those rows as sent: each row must be covered by the
// signature of the callback, which binds it to this connection and command,
// and opened-file rows must be the command's own client's and user's.

#include "net/qxtag.h"
#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpopen.h"
#include "server/rh/rh.h"
#include "server/rh/rhbatch.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhheld.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhopen.h"
#include "server/rh/rhpack.h"
#include <string.h>

#include "support/error.h"
#include "support/maptable.h"
#include "support/msgserver.h"
#include "support/strdict.h"
#include "support/tunable.h"

namespace {

// Client levels below this one send the type to force as "forceType".
constexpr int kLevelForceType = 50;

DbSchema* Working() { return RhTableSchema(kDmtTabWorking); }
DbSchema* Resolve() { return RhTableSchema(kDmtTabResolve); }
DbSchema* Have(Rh* rh) { return RhTableSchema(rh->GetDm()->HaveTable()); }

// Whether a revision row a client sent is one this server holds, submitted
// or shelved, with that revision's own archive: the row travels unsigned,
// and its archive fields alone decide which bytes are read. The storage
// may be the one the command delivered it with (Rh::TransferType).
bool HeldRevision(Rh* rh, const DmrRev& sent, Error* e) {
  for (int table : {kDmtTabRev, kDmtTabRevsh}) {
    DbQuery q(rh->GetDm()->Tables());
    DbPipeDb pipe(&q, table);
    if (!q.LockAll(e)) return false;
    DmrRev start;
    start.REdfile = sent.REdfile;
    start.RErev = sent.RErev;
    pipe.Position(reinterpret_cast<char*>(&start));
    DmrRev held;
    while (pipe.Fetch(reinterpret_cast<char*>(&held), e) && !e->Test()) {
      if (!(held.REdfile == sent.REdfile) || held.RErev != sent.RErev) break;
      if (!(held.REafile == sent.REafile) || !(held.REarev == sent.REarev)) continue;
      DmrRev delivered = held;
      rh->TransferType(delivered);
      if (sent.REatype == held.REatype || sent.REatype == delivered.REatype) return true;
    }
    if (e->Test()) return false;
  }
  return false;
}

// Whether the command's caller may read the revision's content, as every
// command that sends content requires.
bool MayRead(Rh* rh, const StrPtr& depotFile, Error* e) {
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessRead, e);
  if (e->Test()) return false;
  MapTable* access = fm.AccessMap();
  return !access || access->Check(LHS, depotFile);
}

// The variables of the message being read, for a reply that copies them,
// less those the reply sets or signs anew.
void KeepForReply(Rh* rh, StrBufDict& kept) {
  StrRef var, val;
  for (int i = 0; rh->GetVar(i, var, val); ++i) {
    bool dropped = false;
    for (const char* name : {QXTag::v_func, QXTag::v_data, QXTag::v_func2, QXTag::v_handle,
                             "signed"})
      dropped = dropped || var == name;
    if (!dropped) kept.SetVar(var, val);
  }
}

}  // namespace

void dmOpenFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-OpenFile", {"workRec", kReaddVar, kTypeKnownVar}, e)) return;
  DmrWorking row;
  if (!UnpackRecord(rh, "workRec", Working(), &row, e)) return;
  StrPtr* type = rh->GetVar(QXTag::v_type, e);
  if (!type || !rh->OwnRow(row, e)) return;
  StrPtr* type2 = rh->GetVar("type2");
  StrPtr* path = rh->GetVar(QXTag::v_path);
  StrPtr* forceType = rh->GetVar("forceType");
  StrPtr* localFile = rh->GetVar("localFile");
  if (forceType && rh->ClientLevel() < kLevelForceType) type = forceType;

  Error te;
  int parsed = 0;
  if (rh->GetVar(kTypeKnownVar))
    parsed = row.WOtype;
  else
    DmtScanFileTypeFull(parsed, *type, &te);
  if (!te.Test() && type2) {
    int partial = 0;
    DmtScanFileType(partial, *type2, &te);
    if (!te.Test()) DmtMergeFileType(parsed, &partial, 0);
  }
  if (te.Test()) {
    Error bad;
    bad.Set(MsgServer::CantOpen) << row.WOdfile
                                 << DmtFmtAction(row.WOaction, rh->ActionNameLevel());
    rh->ReportError(&bad);
    return;
  }
  row.WOtype = parsed;
  row.WOctype = parsed;

  // What the open held back until the client had made its change.
  RhReportHeld(rh);
  RhOpenedHere::Confirmed(rh, row);

  if (rh->GetVar("tag")) {
    rh->SetVar("depotFile", row.WOdfile);
    if (path) rh->SetVar("clientFile", *path);
    if (localFile) rh->SetVar("localFile", *localFile);
    rh->SetVar("workRev", DmtFmtInt(row.WOwrev));
    rh->SetVar("action", DmtFmtAction(row.WOaction, rh->ActionNameLevel()));
    rh->SetVar("type", DmtFmtFileType(&row.WOtype, 0));
    rh->Invoke(QXTag::c_FstatInfo);
  }
  if (rh->GetVar("nodm")) return;
  if (rh->GetVar(kReaddVar)) {
    DmpOpenRow open;
    open.work = row;
    DmrResolve r;
    DmpOpenResolveOfReadd(open, r);
    rh->GetDm()->PutResolve(r, e);
    if (e->Test()) return;
  }
  RhOpenRec rec;
  rec.work = row;
  rh->AddOpenBatch(rec, e);
}

void dmTookFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-TookFile", {"haveRec", "action"}, e)) return;
  StrPtr* action = rh->GetVar("action", e);
  DmrHave have;
  if (!action || !UnpackRecord(rh, QXTag::v_haveRec, Have(rh), &have, e)) return;
  if (!rh->OwnHaveRow(have, e)) return;
  int code = 0;
  DmtScanAction(code, *action, e);
  if (e->Test()) return;
  rh->AddSyncBatch(code, have, e);
}

void dmIntegFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-IntegFile", {"workRec", "integRec", "integRec2"}, e)) return;
  DmrWorking row;
  DmrResolve resolve, resolve2;
  if (!UnpackRecord(rh, "workRec", Working(), &row, e)) return;
  if (!UnpackRecord(rh, "integRec", Resolve(), &resolve, e)) return;
  if (!rh->OwnRow(row, e)) return;
  bool second = UnpackOptionalRecord(rh, "integRec2", Resolve(), &resolve2);
  RhReportHeld(rh);
  rh->AddIntegBatch(row, resolve, second ? &resolve2 : nullptr, e);
}

void dmMoveFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-MoveFile",
                         {"workRec", "workRec2", "action", "integRec", "integRec2", "haveRec",
                          "clientFile", "depotFile"},
                         e))
    return;
  RhMoveRec rec;
  if (!UnpackRecord(rh, "workRec", Working(), &rec.work, e)) return;
  if (!UnpackRecord(rh, "workRec2", Working(), &rec.work2, e)) return;
  StrPtr* action = rh->GetVar("action", e);
  if (!action || !rh->OwnRow(rec.work, e) || !rh->OwnRow(rec.work2, e)) return;
  UnpackOptionalRecord(rh, "integRec", Resolve(), &rec.resolve);
  rec.hasResolve2 = UnpackOptionalRecord(rh, "integRec2", Resolve(), &rec.resolve2);
  rec.hasHave = UnpackOptionalRecord(rh, QXTag::v_haveRec, Have(rh), &rec.have);
  if (rec.hasHave && !rh->OwnHaveRow(rec.have, e)) return;
  if (StrPtr* c = rh->GetVar("clientFile")) rec.clientFile = *c;
  if (StrPtr* d = rh->GetVar("depotFile")) rec.depotFile = *d;
  rec.action = *action;
  rh->AddMoveBatch(rec, e);
  if (!e->Test()) rh->ReleaseMoveReport(rec.work.WOcfile);
}

void dmUnshelveFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-UnshelveFile",
                         {"workRec", "clientFile", "change", "client", "user", "haveRec"}, e))
    return;
  RhUnshelveRec rec;
  if (!UnpackRecord(rh, "workRec", Working(), &rec.shelved, e)) return;
  StrPtr* clientFile = rh->GetVar("clientFile", e);
  StrPtr* change = rh->GetVar("change", e);
  StrPtr* client = rh->GetVar(QXTag::v_client, e);
  StrPtr* user = rh->GetVar(QXTag::v_user, e);
  if (e->Test()) return;
  rec.hasHave = UnpackOptionalRecord(rh, QXTag::v_haveRec, Have(rh), &rec.have);
  rec.work = rec.shelved;
  rec.work.WOcfile = *clientFile;
  rec.work.WOclient = *client;
  rec.work.WOuser = *user;
  DmtScanChange(rec.work.WOchange, *change, e);
  if (e->Test() || !rh->OwnRow(rec.work, e)) return;
  if (rec.hasHave && !rh->OwnHaveRow(rec.have, e)) return;
  RhReportHeld(rh);
  rh->AddUnshelveBatch(rec, e);
}

void dmReleaseFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-ReleaseFile", {"workRec", "workRec2", "haveRec"}, e)) return;
  RhReleaseRec rec;
  if (!UnpackRecord(rh, "workRec", Working(), &rec.work, e)) return;
  if (!rh->OwnRow(rec.work, e)) return;
  rec.hasWork2 = UnpackOptionalRecord(rh, "workRec2", Working(), &rec.work2);
  if (rec.hasWork2 && !rh->OwnRow(rec.work2, e)) return;
  rec.hasHave = UnpackOptionalRecord(rh, QXTag::v_haveRec, Have(rh), &rec.have);
  if (rec.hasHave && !rh->OwnHaveRow(rec.have, e)) return;
  RhRevertAnnounce(rh, rec.work);
  rh->AddReleaseBatch(rec, e);
}

void dmResolvedFailed(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-Transfer", {"integRec"}, e)) return;
  DmrResolve resolve;
  if (!UnpackRecord(rh, "integRec", Resolve(), &resolve, e)) return;
  Error skipped;
  skipped.Set(MsgServer::ResolvedSkipped) << resolve.RStfile;
  rh->ReportError(&skipped);
}

// The client's answer to a request for a file's content: the digest it
// computed, what it sent under the transfer handle, or "same" when its file
// equals what the server has.
void dmSubmitFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-Transfer", {"workRec", "handle"}, e)) return;
  StrPtr* status = rh->GetVar(QXTag::v_status);
  bool same = status && *status == "same";
  StrPtr* digest = rh->GetVar(QXTag::v_digest);
  StrPtr* time = rh->GetVar(QXTag::v_time);
  StrPtr* fileSize = rh->GetVar(QXTag::v_fileSize);
  bool shelved = rh->GetVar("shelved") != nullptr;
  StrPtr* handle = rh->GetVar(QXTag::v_handle);

  DmrWorking row;
  bool haveRow = UnpackOptionalRecord(rh, "workRec", Working(), &row);
  if (haveRow && !rh->OwnRow(row, e)) return;
  bool reported = digest || time || fileSize || DmtDigestIsSet(row.WOdigest) || row.WOsize > 0;
  if (haveRow && reported) {
    // What arrived counts, not what the client says it sent.
    long long size = handle && !same ? rh->TransferBytes()
                     : fileSize      ? fileSize->Atoi64()
                                     : -1;
    if (handle && !same && rh->TransferFailed()) {
      // Its write failure was reported as it happened: the content is
      // short, not corrupted.
      rh->ForsakeTransfer(*handle);
      return;
    }
    if (qxtunable.Get(TUN_LBR_VERIFY_IN) && digest && !same) {
      StrBuf received;
      rh->TransferDigest(received);
      if (!received.Length() || received.CCompare(*digest)) {
        if (handle) rh->ForsakeTransfer(*handle);
        Error bad;
        bad.Set(MsgServer::DigestMisMatch) << row.WOcfile << *digest << received;
        rh->ReportError(&bad);
        return;
      }
    }
    int maxSize = qxtunable.Get(TUN_DM_SHELVE_MAXSIZE);
    if (shelved && fileSize && maxSize && size > maxSize) {
      if (handle) rh->ForsakeTransfer(*handle);
      Error big;
      big.Set(MsgServer::ShelveMaxSize) << row.WOcfile << maxSize;
      rh->ReportError(&big);
      return;
    }
    if (!digest) {
      memset(row.WOdigest, 0, sizeof row.WOdigest);
    } else {
      unsigned char told[kDmtDigestSize];
      DmtScanDigest(told, *digest, e);
      if (e->Test()) return;
      if (DmtDigestIsSet(row.WOdigest) && row.WOtampered) {
        if (memcmp(told, row.WOdigest, sizeof told)) {
          row.WOtampered = 2;
          rh->GetDm()->PutWorking(row, e);
          if (handle) rh->ForsakeTransfer(*handle);
          Error tampered;
          tampered.Set(MsgServer::SubmitTampered) << row.WOcfile;
          rh->ReportError(&tampered);
          return;
        }
        row.WOtampered = 1;
      } else {
        // An unchecked row's digest is of content the client had earlier
        // (an unshelve records the shelf's): what it sends now counts.
        memcpy(row.WOdigest, told, sizeof told);
      }
    }
    row.WOsize = same ? -1 : size;
    if (time) row.WOmodtime = static_cast<int>(time->Atoi64());
    RhSubmitRec rec;
    rec.work = row;
    rh->AddSubmitBatch(rec, e);
    if (e->Test()) return;
  }
  // The file's line, held while it could prove unchanged, is said once it came.
  if (!same) RhReportHeld(rh);
  if (!same) rh->CommitTransfer(e);
}

void dmFaultFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-FaultFile", {}, e)) return;
  DmrRev rev;
  if (!UnpackRecord(rh, "revRec", rh->RevisionFormat(), &rev, e)) return;
  StrPtr* path = rh->GetVar(QXTag::v_path, e);
  if (!path) return;
  // Refused alike, so that the answer tells nothing of a file the caller
  // may not see.
  if (!MayRead(rh, rev.REdfile, e) || !HeldRevision(rh, rev, e)) {
    if (!e->Test()) e->Set(MsgServer::IllegalCommand);
    return;
  }
  StrBuf target(*path);
  StrBufDict reply;
  KeepForReply(rh, reply);

  for (const char* name : {"noclobber", "output", "trans"})
    if (const StrPtr* v = reply.GetVar(name)) rh->SetVar(name, *v);
  rh->SetVar("lbrFile", rev.REafile);
  rh->SetVar("lbrRev", rev.REarev);
  rh->SetVar("lbrType", rev.REatype);
  rh->SetVar("revtime", rev.REdate);
  if (const DmrDepot* depot = rh->GetCommandEnv()->FindArchiveDepot(rev))
    rh->SetVar("depotName", depot->DPname);
  // The client's own "noclobber" stands: the server adds none.
  rh->SendFile(1, 0, target, "fault", rev, rev.REtype, kAuditDeliver, e);
  if (e->Test()) return;

  const StrPtr* confirm = reply.GetVar("confirm");
  if (!confirm) return;
  StrRef var, val;
  for (int i = 0; reply.GetVar(i, var, val); ++i) rh->SetVar(var, val);
  rh->SetSignedFunc2(*confirm == "dm-ResolvedFile" ? "dm-ResolvedFile" : "dm-Transfer", 0,
                     nullptr);
  rh->SetVar(QXTag::v_handle, "fault");
  rh->Invoke(QXTag::c_Ack);
}
