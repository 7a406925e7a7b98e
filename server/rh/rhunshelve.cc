// "user-unshelve" and "server-UnshelveFile": the shelved files of a change
// opened in the caller's workspace with their shelved content. The
// unshelve procedure decides each file; files the client already has open
// for edit get a merge scheduled instead, without one when the client
// reports its copy already equals the shelved content. The shelf itself
// is left as it is.

#include <memory>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpunshelve.h"
#include "server/dm/serverlocks.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhheld.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhpack.h"
#include "support/error.h"
#include "support/handler.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

const char kHandle[] = "unshelve";
// The name under which userUnshelve installs its procedure in rh->handles and serverUnshelveFile
// finds it again.
const char kData[] = "unshelvedata";
// API levels above this one compare their files with the shelf and get
// the merges of files they already have open.
constexpr int kLevelMerging = 68;
constexpr int kLevelTagged = 57;
constexpr int kUnresolved = 0x555;
// This bit is also one of kUnresolved (0x555 & 0x1 is 1), so a merge marked with it always passes
// the unresolved test in ScheduleMerges.
constexpr int kContentPending = 0x1;
// File type bit of files whose size the client is told.
constexpr int kFtSizeKnown = 0x10000;

// The states in which the file ends up open in the workspace; a row in another state gets its
// message line and nothing more.
bool Opens(int state) {
  return state == DmpUnshelveSend || state == DmpUnshelveDelete || state == DmpUnshelveReplace ||
         state == DmpUnshelveMerge || state == DmpUnshelveSame;
}

// Files opened only once the client wrote or removed its copy.
bool ClientActs(int state) {
  // Opens without Merge and Same: those two leave the client's copy alone, so their lines need not
  // wait for an acknowledgement.
  return state == DmpUnshelveSend || state == DmpUnshelveDelete || state == DmpUnshelveReplace;
}

// Asks the client whether its copy of each merged file already equals the
// shelved content; "server-UnshelveFile" answers while the command waits.
void ContentChecks(Rh* rh, DmUnshelveData& proc) {
  DmCaller* caller = rh->GetCaller();
  for (int i = 0; i < proc.Count() && !rh->Cancelled(0); ++i) {
    DmpUnshelveRow* r = proc.At(i);
    if (r->state != DmpUnshelveMerge) continue;
    Error le;
    const StrPtr* lp = caller->ClientPathToLocal(r->clientfile, &le);
    if (!lp) {
      rh->ReportError(&le);
      continue;
    }
    if (DmtDigestIsSet(r->rev.REdigest)) {
      StrBuf hex;
      DmtFmtDigest(r->rev.REdigest, hex);
      rh->SetVar(QXTag::v_digest, hex);
    }
    rh->SetTypeVar(r->rev.REtype, 0, 0);
    // The size goes out only when the type carries the bit and the row records one; a negative
    // size means none is known.
    if ((r->rev.REtype & kFtSizeKnown) && r->rev.REsize >= 0)
      rh->SetVar(QXTag::v_fileSize, DmtFmtInt64(&r->rev.REsize));
    rh->SetVar(QXTag::v_path, *lp);
    // The row's position in the procedure travels signed as well as plain, because
    // serverUnshelveFile refuses an unsigned index before it picks a row with it.
    rh->SetSignedVar("index", DmtFmtInt(i));
    rh->SetVar("index", DmtFmtInt(i));
    rh->SetSignedFunc2("server-UnshelveFile", 0, nullptr);
    rh->SetVar(QXTag::v_confirm, "server-UnshelveFile");
    rh->SetVar(QXTag::v_handle, kHandle);
    rh->SetClientRootVar();
    rh->InvokeDuplex(QXTag::c_CheckFile);
  }
  // The answers have to be in before the caller goes on, since they may still turn a Merge row
  // into Same.
  rh->FlushDuplex();
}

// The merges of a file and the shelf's tracking rows of them.
void ScheduleMerges(Rh* rh, DmUnshelveData& proc, const DmpUnshelveRow& r, int preview) {
  DmContext* dm = rh->GetDm();
  while (DmrResolve* m = proc.NextMerge()) {
    // A Same row does not get the content bit, so a merge with no other unresolved bit is dropped
    // by the next test: nothing is scheduled for equal content.
    if (r.state != DmpUnshelveSame) m->RSstate |= kContentPending;
    if (!(m->RSstate & kUnresolved)) continue;
    Error we;
    // In a preview nothing is written and we stays clear, so the line below is still reported as
    // it would be for a real run.
    if (!preview) {
      dm->PutResolve(*m, &we);
      DmrResolve track;
      track.Init(m->RStfile, m->RSffile);
      if (!we.Test()) dm->PutResolveX(track, &we);
    }
    if (we.Test()) {
      rh->ReportError(&we);
      continue;
    }
    Error msg;
    StrBuf rev;
    // The shelf as a revision: shelved change 1234 gives "@=1234".
    rev << "@=" << proc.Shelf();
    msg.Set(MsgDm::UnshelveResolve) << m->RSbfile << m->RSbfile << rev;
    rh->ReportError(&msg);
  }
}

}  // namespace

// Runs in stages: options and lock, the target change, the choice of files, the content checks,
// then one pass over the rows. In that pass Merge and Same rows are written here, while files the
// client must write or remove are sent with signed records for dm-UnshelveFile to confirm.
void userUnshelve(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("unshelve"), 47, MsgServer::UseUnshelve, e);
  if (e->Test()) return;
  StrPtr* s = opts['s'];
  if (!s) {
    e->Set(MsgServer::UseUnshelve);
    return;
  }
  int shelf = 0;
  DmtScanChange(shelf, *s, e);
  if (e->Test()) return;
  const int force = opts['f'] != nullptr;
  const int preview = opts['n'] != nullptr;

  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  DmCaller* caller = rh->GetCaller();
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), caller, kDmAccessOpen, e);
  if (!e->Test()) fm.SetArg(nullptr, kDmArgNoRev1, e);
  if (!e->Test() && !preview) rh->GetCommandEnv()->CheckDiskSpace(kDmFsRoot | kDmFsJournal, 0, e);
  if (!e->Test())
    rh->GetServerLocks()->Lock(StrRef("clients"), caller->Client().DOname, 1, e);
  if (e->Test()) return;

  DmContext* dm = rh->GetDm();
  int target = 0;
  if (StrPtr* c = opts['c']) {
    DmtScanChange(target, *c, e);
    if (e->Test()) return;
    // With -c the files go to a pending change that must belong to this user and client; a target
    // of 0 needs no such check.
    if (target &&
        !dm->GetOwnPendingChange(target, caller->Client().DOname, caller->User().USuser, e))
      return;
  } else {
    DmrChange row;
    if (!dm->GetChange(shelf, row, e)) {
      if (!e->Test()) e->Set(MsgDm::NoSuchChange) << DmtFmtChange(&shelf);
      return;
    }
    // Asked with the row's own client and user, not the caller's, so a shelf made by somebody else
    // is not refused on that ground.
    if (!dm->GetOwnPendingChange(shelf, row.CHclient, row.CHuser, e)) return;
  }
  if (e->Test()) return;

  const int merging = rh->ApiLevel() > kLevelMerging;
  std::unique_ptr<DmUnshelveData> proc(new DmUnshelveData(&fm, shelf, merging));
  if (!args.Count()) {
    Error warn;
    proc->AddFiles(&fm, nullptr, &warn, e);
  }
  for (int i = 0; i < args.Count() && !e->Test(); ++i) {
    // A fresh mapper for each argument. A warning is reported and the loop goes on; an error ends
    // the command before Run.
    DmFileMapper pm;
    pm.Init(dm, rh->GetCommandEnv(), caller, kDmAccessOpen, e);
    if (!e->Test()) pm.SetArg(args.Arg(i), kDmArgNoRev1, e);
    if (e->Test()) break;
    Error warn;
    proc->AddFiles(&pm, args.Arg(i), &warn, e);
    rh->ReportIfError(&warn);
  }
  if (!e->Test()) proc->Run(e);
  if (e->Test()) return;

  if (merging) {
    StrBuf name(kData);
    rh->handles->Install(&name, proc.get(), e);
    if (e->Test()) return;
    ContentChecks(rh, *proc);
  }
  proc->CheckMovePairs();
  proc->Reset();

  const int tagged = rh->TaggedRows() && rh->ApiLevel() > kLevelTagged;
  const int level = rh->ActionNameLevel();
  DbSchema* workSchema = RhTableSchema(kDmtTabWorking);
  DbSchema* haveSchema = RhTableSchema(dm->HaveTable());
  bool heldOut = false;
  while (!rh->Cancelled(0)) {
    DmpUnshelveRow* r = proc->Next();
    if (!r) break;
    // What the client must first write or remove is announced with its
    // acknowledgement: a file it refuses is not.
    RhHeld held;
    RhHeld* hold = !preview && ClientActs(r->state) ? &held : nullptr;
    // A line reported directly must not overtake those of earlier files still waiting for the
    // client, so these are settled first.
    if (hold) heldOut = true;
    else RhSettleHeld(rh, heldOut);
    Error le;
    const StrPtr* lp = caller->ClientPathToLocal(r->clientfile, &le);
    if (!lp) {
      RhSettleHeld(rh, heldOut);
      rh->ReportError(&le);
      continue;
    }
    StrBuf local(*lp);
    // Rows that open nothing take the message form even for a tagged client.
    if (tagged && Opens(r->state)) {
      RhRow row;
      row.Set("depotFile", r->shelved.WOdfile);
      row.Set("rev", DmtFmtIntOrNone(&r->shelved.WOhrev));
      row.Set("action", DmtFmtAction(r->shelved.WOaction, level));
      if (hold) hold->Row(row);
      else row.Send(rh);
    } else {
      Error msg;
      DmUnshelveData::FormatRow(*r, level, &msg);
      if (hold) hold->Message(msg);
      else rh->ReportError(&msg);
    }
    if (!Opens(r->state)) continue;
    if (merging) ScheduleMerges(rh, *proc, *r, preview);
    while (const DmrLocks* l = proc->NextLock()) {
      Error msg;
      msg.Set(l->LOislocked ? MsgDm::OpenIsLocked : MsgDm::OpenIsOpened)
          << r->shelved.WOdfile << l->LOuser << l->LOclient;
      if (hold) hold->Message(msg);
      else rh->ReportError(&msg);
    }
    // Everything above only reports in a preview; everything below writes rows or changes the
    // client's files.
    if (preview) continue;
    if (r->state == DmpUnshelveMerge || r->state == DmpUnshelveSame) {
      if (!merging) continue;
      Error we;
      // The first row that fails to go in ends the loop and also keeps the working row below from
      // being written.
      while (DmrResolve* item = proc->Item()) {
        dm->PutResolve(*item, &we);
        if (we.Test()) break;
      }
      // target is 0 without -c too, so the option itself is tested. With -c 120, a file open in
      // change 95 moves to 120; without -c it stays in 95.
      int moves = opts['c'] && r->work.WOchange != target;
      if (!we.Test() && (moves || r->retyped)) {
        DmrWorking moved = r->work;
        if (moves) moved.WOchange = target;
        dm->PutWorking(moved, &we);
      }
      if (we.Test()) rh->ReportError(&we);
      continue;
    }
    if (r->state == DmpUnshelveDelete) {
      rh->SendDeleteFile(force, local, kHandle, r->work.WOtype);
    } else {
      // A copy, so that the base change and date, where set, replace those sent to the client
      // without altering the procedure's row.
      DmrRev sent = r->rev;
      if (r->basechange) sent.REchange = r->basechange;
      if (r->basedate) sent.REdate = r->basedate;
      int a = r->shelved.WOaction;
      // Narrower than addLike below: a branched or imported file counts as an add there, yet is
      // sent read-only.
      int writable = a == DmtActAdd || a == DmtActEdit || a == DmtActMoveAdd;
      Error se;
      rh->SendFile(force, writable, local, kHandle, sent, r->shelved.WOtype, kAuditUnshelve,
                   &se);
      // A file that could not be sent is reported and skipped before the acknowledgement is asked
      // for, so its held lines are never attached to one.
      if (se.Test()) {
        RhSettleHeld(rh, heldOut);
        rh->ReportError(&se);
        continue;
      }
    }
    PackSignedRecordVar(rh, "workRec", workSchema, &r->shelved);
    int a = r->shelved.WOaction;
    const bool addLike = a == DmtActAdd || a == DmtActBranch || a == DmtActImport || a == DmtActMoveAdd;
    // A file opened at no revision (an integration shelved #none) over one
    // the workspace has: its have row goes (HArev 0), so that have, a
    // revert and the disk agree.
    bool withHave = r->state == DmpUnshelveDelete ? r->hasHave
                                                  : !addLike && (r->shelved.WOhrev || r->hasHave);
    // For example, an edit shelved at revision 3 carries the have record even if the workspace had
    // no such file; an add never does; a delete does only when there is a have row.
    if (withHave) PackSignedRecordVar(rh, QXTag::v_haveRec, haveSchema, &r->have);
    rh->SetSignedVar("clientFile", r->clientfile);
    rh->SetVar("clientFile", r->clientfile);
    rh->SetSignedVar(QXTag::v_client, caller->Client().DOname);
    rh->SetVar(QXTag::v_client, caller->Client().DOname);
    rh->SetSignedVar(QXTag::v_user, caller->User().USuser);
    rh->SetVar(QXTag::v_user, caller->User().USuser);
    rh->SetSignedVar("change", DmtFmtChange(&target));
    rh->SetVar("change", DmtFmtChange(&target));
    rh->SetSignedFunc2("dm-UnshelveFile", 0, nullptr);
    rh->SetVar(QXTag::v_confirm, "dm-UnshelveFile");
    rh->SetVar(QXTag::v_handle, kHandle);
    // Only rows the client acts on, outside a preview, get this far, so held has their lines. They
    // are set before the call so that they travel with this file's acknowledgement.
    held.SetVars(rh);
    rh->InvokeDuplex(QXTag::c_Ack);
  }
  // No row is read after the loop, so the procedure is let go before the flushes instead of being
  // kept while the client answers.
  proc.reset();
  rh->FlushDuplex();
  rh->FlushUnshelveBatch(2, e);
  rh->EndCommand(e);
}

// Takes the client's answer to one of the ContentChecks calls, while userUnshelve is still waiting
// in it.
void serverUnshelveFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("server-UnshelveFile", {"index"}, e)) return;
  StrPtr* status = rh->GetVar(QXTag::v_status, e);
  StrPtr* index = rh->GetVar("index", e);
  if (e->Test()) return;
  if (!rh->IsSignedVar("index")) {
    e->Set(MsgServer::IllegalCommand);
    return;
  }
  StrBuf name(kData);
  // The cast gives null when the name holds an object of another type, and the answer is then
  // ignored.
  auto* proc = dynamic_cast<DmUnshelveData*>(rh->handles->Get(&name, e));
  if (e->Test() || !proc) return;
  DmpUnshelveRow* r = proc->At(index->Atoi());
  // Just "same" on a row still in Merge changes anything: index 3 with "same" makes row 3 Same,
  // while any other status leaves its merge to be scheduled. An index with no row is ignored.
  if (r && r->state == DmpUnshelveMerge && *status == "same") r->state = DmpUnshelveSame;
}
