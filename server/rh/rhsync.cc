// "user-sync" and its relatives ("user-get", "user-update", "user-refresh",
// "user-flush"): a workspace brought to the revisions its arguments name,
// and "server-CheckFile", the client's answer to a safe sync's check. The
// have list changes only when the client acknowledges a file it took, so a
// client that goes away mid-transfer leaves a have list that matches what
// it has on disk.

#include <string.h>

#include <vector>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpsync.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhpack.h"
#include "support/error.h"
#include "support/handler.h"
#include "support/msgclient.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/strops.h"

namespace {

// A safe sync installs its DmSyncData in rh->handles under this name, and serverCheckFile looks it
// up by the same name.
const char kSyncData[] = "syncdata";
const char kHandle[] = "sync";
// A revision type with this bit is sent as binary: its size is checked.
constexpr int kTypeBinaryClass = 0x10000;
// Client API levels: tagged sync rows, action names, attribute resolves.
constexpr int kLevelTaggedSync = 57;
// Levels are compared with >, so each constant is the last level without its feature: a client at
// 64 gets action level 0, one at 65 gets ActionNameLevel().
constexpr int kLevelActionNames = 64;
constexpr int kLevelAttributes = 69;
// Argument count mask: one or more arguments, none becoming one null one.
constexpr int kArgMask = Options::OPT_ONE | Options::OPT_TWO | Options::OPT_THREE |
                         Options::OPT_MORE | Options::OPT_MAKEONE;

bool Is(const StrPtr* func, const char* name) { return func && !strcmp(func->Text(), name); }

const char* TaggedWord(int state) {
  switch (state) {
    case kSyncAdd: return "added";
    case kSyncDelete: return "deleted";
    case kSyncReplace: return "replaced";
    case kSyncUpdate: return "updated";
    case kSyncRefresh: return "refreshed";
    default: return nullptr;
  }
}

struct Settings {
  int force = 0, keep = 0, safe = 0, refresh = 0, populate = 0, preview = 0, quiet = 0;
  int list = 0;
  long max = 0;
};

// Changes no have row itself: the signed row and action go to the client, which is told to confirm
// with dm-TookFile.
void Acknowledge(Rh* rh, const DmrHave& have, const char* action) {
  PackSignedRecordVar(rh, QXTag::v_haveRec, RhTableSchema(rh->GetDm()->HaveTable()), &have);
  rh->SetSignedVar("action", StrRef(action));
  rh->SetSignedFunc2("dm-TookFile", 0, nullptr);
  rh->SetVar("confirm", "dm-TookFile");
  rh->SetVar(QXTag::v_handle, kHandle);
  rh->InvokeDuplex(QXTag::c_Ack);
}

// The client checks its copy of each file the sync would change.
void CheckFiles(Rh* rh, DmSyncData* sd, Error* e) {
  DmCaller* caller = rh->GetCaller();
  while (!rh->Cancelled(0)) {
    DmSyncRow* row = sd->NextToCheck(e);
    if (!row) break;
    Error le;
    const StrPtr* local = caller->ClientPathToLocal(row->have.HAcfile, &le);
    if (!local) {
      rh->ReportError(&le);
      continue;
    }
    // For an add the client's file is compared with the target revision, so that an answer of
    // "same" can spare the transfer. In other states it is compared with the digest in
    // row->opened.
    bool add = row->state == kSyncAdd;
    const unsigned char* digest = add ? row->target.REdigest : row->opened.WOdigest;
    // With no digest there is nothing to compare: no question goes out and the row keeps its
    // state.
    if (DmSyncDigestUnset(digest)) continue;
    int type = add ? row->target.REtype : row->opened.WOtype;
    long long size = add ? row->target.REsize : row->opened.WOsize;
    StrBuf hex;
    StrOps::OtoX(digest, kDmtDigestSize, hex);
    rh->SetTypeVar(type, 0, 0);
    // A type of 0x10001 with size 120 sends fileSize 120; a type of 0x1, or a size of -1, sends
    // none.
    if ((type & kTypeBinaryClass) && size >= 0) rh->SetVar("fileSize", DmtFmtInt64(&size));
    rh->SetVar(QXTag::v_path, *local);
    rh->SetVar("digest", hex);
    rh->SetVar("index", DmtFmtInt(sd->IndexOf(row)));
    rh->SetSignedFunc2("server-CheckFile", 0, nullptr);
    rh->SetVar("confirm", "server-CheckFile");
    rh->SetVar(QXTag::v_handle, kHandle);
    rh->SetClientRootVar();
    rh->InvokeDuplex(QXTag::c_CheckFile);
  }
  // Answers change row states through serverCheckFile, so they are drained before the check
  // position is reset and SyncArgument starts to act on the states.
  rh->FlushDuplex();
  sd->ResetCheck();
}

// Content has two routes: a revision the proxy may cache goes as a px-DeliverFile request, any
// other through SendFile. A failure is left in e, for which SyncArgument passes an Error of this
// file's own.
void Deliver(Rh* rh, const Settings& s, DmSyncRow* row, const StrPtr& local, Error* e) {
  rh->TransferType(row->target);
  if (rh->ProxyCacheable(row->target)) {
    rh->SetVar(QXTag::v_path, local);
    rh->SetPermsVar(row->target.REtype, 0);
    rh->SetNoClobber(row->oldType, s.force);
    // A refresh resends what the have list already records, so it carries no have row, action or
    // confirmation.
    bool refresh = row->state == kSyncRefresh;
    if (!refresh) {
      PackSignedRecordVar(rh, QXTag::v_haveRec, RhTableSchema(rh->GetDm()->HaveTable()),
                          &row->have);
      if (!s.populate) rh->SetVar("confirm", "dm-TookFile");
      rh->SetSignedVar("action", StrRef("add"));
    }
    rh->AuditFileAccess(row->target, kAuditSync, 1);
    rh->SetVar(QXTag::v_handle, kHandle);
    rh->SetTypeVar(row->target.REtype, 0, 0);
    rh->SetFaultFileVars(row->target, e);
    if (e->Test()) return;
    if (!refresh && !s.populate) {
      rh->SetSignedFunc2("dm-TookFile", 0, nullptr);
      rh->Invoke("px-DeliverFile");
    } else {
      rh->InvokeDuplex("px-DeliverFile");
    }
    return;
  }
  rh->SendFile(s.force, 0, local, kHandle, row->target, row->oldType, kAuditSync, e);
}

// The have list follows what the client now has.
void HaveStep(Rh* rh, const Settings& s, DmSyncData* sd, DmSyncRow* row, int sent, Error* e) {
  // keep transfers nothing and quiet wants no line per file, so together they let have rows go
  // straight to the batch, without a round trip to the client.
  const bool batch = s.keep && s.quiet;
  switch (row->state) {
    case kSyncAdd:
    case kSyncUpdate:
    case kSyncAddSame:
      if (batch)
        rh->AddSyncBatch(DmtActAdd, row->have, e);
      else
        Acknowledge(rh, row->have, "add");
      break;
    case kSyncDelete:
    case kSyncDeleteMissing:
      if (batch)
        rh->AddSyncBatch(DmtActDelete, row->have, e);
      else
        Acknowledge(rh, row->have, "delete");
      break;
    case kSyncReplace:
      // A file whose content was not sent (the client's copy already is
      // the new revision's) needs no word back from the client: its have
      // row goes with the batch.
      if (!sent || batch)
        rh->AddSyncBatch(DmtActAdd, row->have, e);
      else
        Acknowledge(rh, row->have, "add");
      break;
    case kSyncOpenedResolve:
    case kSyncOpenedDeleted:
    case kSyncOpenedLater: {
      if (DmSyncLeavesOpened(*row)) break;
      DmContext* dm = rh->GetDm();
      // No content is sent for an opened file, so its have row is written here without waiting for
      // the client. A file opened as a move-add gets no have row from this step.
      if (row->opened.WOaction != DmtActMoveAdd) dm->UpdateHave(row->target.REaction, row->have, e);
      while (!e->Test()) {
        DmrResolve* r = sd->NextResolve();
        if (!r) break;
        // The message follows the stored resolve, and the working row is written only when every
        // resolve went in, so an error here leaves the opened row unwritten.
        dm->PutResolve(*r, e);
        if (e->Test()) break;
        Error msg;
        DmSyncData::ResolveMessage(*r, &msg);
        rh->ReportError(&msg);
      }
      if (!e->Test()) dm->PutWorking(row->opened, e);
      break;
    }
    default:
      break;
  }
}

// A delete is described by its have row, other states by the target revision. Revision 0 is shown
// as "none", and a negative size is left out.
void TaggedRow(Rh* rh, DmSyncData* sd, const DmSyncRow& row, const StrPtr& local, int& first) {
  bool del = row.state == kSyncDelete;
  rh->SetVar("depotFile", del ? row.have.HAdfile : row.target.REdfile);
  rh->SetVar("clientFile", local);
  int rev = del ? row.have.HArev : row.target.RErev;
  rh->SetVar("rev", rev ? DmtFmtInt(rev) : StrRef("none"));
  rh->SetVar("action", TaggedWord(row.state));
  if (!del && row.target.REsize >= 0) rh->SetVar("fileSize", DmtFmtInt64(&row.target.REsize));
  // Totals ride on the first tagged row only. The flag belongs to one SyncArgument call, so with
  // two arguments the first tagged row of each carries that argument's totals.
  if (first) {
    long long total = sd->TransferSize();
    rh->SetVar("totalFileSize", DmtFmtInt64(&total));
    rh->SetVar("totalFileCount", DmtFmtInt(sd->TransferCount()));
    rh->SetVar("change", DmtFmtInt(sd->HighChange()));
    first = 0;
  }
  rh->Invoke(QXTag::c_FstatInfo);
}

// One argument from query to have list; false when the command must stop.
// clears: set when the argument brought the whole workspace to its view, so
// that the view's havemap lines have done their work.
bool SyncArgument(Rh* rh, const Settings& s, DmFileMapper& fm, const StrPtr* arg, int& clears,
                  Error* e) {
  DmCaller* caller = rh->GetCaller();
  DmSyncData* sd = new DmSyncData(&fm, s.force, s.populate, s.safe,
                                  rh->ApiLevel() > kLevelAttributes, e);
  if (!e->Test() && s.safe) {
    StrRef name(kSyncData);
    // Must come before CheckFiles: the client's answers arrive in serverCheckFile, which reaches
    // the rows only through this handle.
    rh->handles->Install(&name, sd, e);
    if (!e->Test()) CheckFiles(rh, sd, e);
  }
  if (e->Test()) {
    delete sd;
    return false;
  }
  rh->LogComputeEnd(e);

  const bool noTransfer = s.preview || s.keep;
  const bool tagged = rh->TaggedRows() && rh->ApiLevel() > kLevelTaggedSync;
  int actionLevel = rh->ApiLevel() > kLevelActionNames ? rh->ActionNameLevel() : 0;
  int firstTagged = 1;
  long handled = 0;
  int any = 0;
  // A have row the sync leaves outside the view once the havemap lines are
  // gone would never be deleted by a later sync.
  int leftBehind = 0;
  // A message and a local path per file: kept across files, they keep
  // their memory.
  Error msg;
  StrBuf local;
  while (!rh->Cancelled(0) && !e->Test()) {
    DmSyncRow* row = sd->Next(e);
    if (!row) break;
    any = 1;
    // Next has already produced a further row when this is tested. With max 2 and exactly two rows
    // the loop ends by itself and leftBehind stays 0; a third row sets it. Rows skipped for a bad
    // path are not counted.
    if (s.max && handled >= s.max) {
      leftBehind = 1;
      break;
    }
    // The client keeps its modified file and the have row stays, so the havemap lines must stay
    // too.
    if (row->state == kSyncDeleteModified) leftBehind = 1;
    Error le;
    const StrPtr* lp = caller->ClientPathToLocal(row->have.HAcfile, &le);
    if (!lp) {
      rh->ReportError(&le);
      continue;
    }
    local = *lp;
    // A relative root stored before such roots were refused would put the
    // file outside any workspace: refused as the client refuses the write,
    // in a preview too.
    const StrPtr& root = caller->Root();
    if (!s.keep && root.Length() && !DmtAbsoluteRoot(root)) {
      Error refused;
      refused.Set(MsgClient::RootNotAbsolute) << local << root;
      rh->ReportError(&refused);
      continue;
    }

    if (tagged && TaggedWord(row->state)) {
      TaggedRow(rh, sd, *row, local, firstTagged);
    } else {
      msg.Clear();
      if (DmSyncData::StateMessage(*row, local, actionLevel, s.quiet, &msg)) rh->ReportError(&msg);
    }
    ++handled;

    // A preview drains the row's resolves to report them, and moves on before any transfer,
    // PutResolve or have change.
    if (s.preview) {
      while (DmrResolve* r = sd->NextResolve()) {
        msg.Clear();
        DmSyncData::ResolveMessage(*r, &msg);
        rh->ReportError(&msg);
      }
      continue;
    }

    int sent = 0;
    if (!noTransfer) {
      Error de;
      switch (row->state) {
        case kSyncAdd:
        case kSyncUpdate:
        case kSyncRefresh:
          Deliver(rh, s, row, local, &de);
          sent = 1;
          break;
        case kSyncReplace:
          if (DmSyncData::ReplaceSendsContent(*row)) {
            Deliver(rh, s, row, local, &de);
            sent = 1;
          }
          break;
        case kSyncDelete:
          rh->SendDeleteFile(s.force, local, kHandle, row->have.HAtype);
          break;
        default:
          break;
      }
      if (de.Test()) {
        // This file's have row stays as it was; the others go on.
        rh->ReportError(&de);
        continue;
      }
    } else if (row->state == kSyncReplace) {
      // Only keep gets here, since a preview has moved on above. Nothing is sent, but the value
      // tells HaveStep whether the content would have been, so that it picks the batch or an
      // acknowledgement.
      sent = DmSyncData::ReplaceSendsContent(*row);
    }
    // populate leaves the have list alone, which is why userSync asks for no metadata write for
    // it.
    if (s.populate) continue;
    HaveStep(rh, s, sd, row, sent, e);
  }

  // Havemap lines may go only after a sync of the whole workspace that met no opened file and left
  // nothing behind. A refresh always passes an argument text, so it does not set this.
  if (!e->Test() && !s.preview && !arg && !s.list && fm.HavemapCount() && !sd->OpenedSeen() &&
      !leftBehind)
    clears = 1;
  // An empty result is reported to the user and not put in e, so the remaining arguments still
  // run.
  if (!e->Test() && !any && !s.quiet) {
    Error msg;
    sd->EmptyResult(arg, &msg);
    rh->ReportError(&msg);
  }
  delete sd;
  // After an error or a cancel, what is pending for files already handled is still flushed. The
  // batch gets an Error of its own so that e keeps the first failure.
  if (e->Test() || rh->Cancelled(0)) {
    rh->FlushDuplex();
    Error ignored;
    rh->FlushSyncBatch(2, &ignored);
    return false;
  }
  return true;
}

}  // namespace

// Settles the options first, then where the command runs, then takes the lock and works through
// the arguments one by one. What they leave pending is flushed after the last one.
void userSync(Rh* rh, Error* e) {
  rh->SetLanguage();
  StrPtr* func = rh->GetVar("func");
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("sync"), kArgMask, MsgServer::UseSync, e);
  if (e->Test()) return;

  Settings s;
  s.force = opts['f'] || Is(func, "user-refresh");
  s.keep = opts['k'] || Is(func, "user-flush");
  s.safe = opts['s'] || Is(func, "user-update");
  s.refresh = Is(func, "user-refresh");
  s.populate = opts['p'] != nullptr;
  s.preview = opts['n'] != nullptr;
  s.quiet = opts['q'] != nullptr;
  s.list = opts['L'] != nullptr;
  if (StrPtr* m = opts['m']) s.max = static_cast<long>(m->Atoi64());
  // Tested after the command names are folded in, so user-update with -f is refused just as -s
  // with -f is. -s with -p ends here, which leaves the next test only -p with -k or -f.
  if (s.safe && (s.force || s.keep || s.populate)) {
    e->Set(MsgServer::UseSyncs);
    return;
  }
  if (s.populate && (s.keep || s.force)) {
    e->Set(MsgServer::UseSyncp);
    return;
  }

  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  // A plain sync needs all four; a preview only reads metadata; a populate reads metadata and
  // archives; keep writes metadata but reads no archive.
  int needs = Rh::kNeedReadMeta;
  if (!s.preview && !s.populate) needs |= Rh::kNeedWriteMeta | Rh::kNeedBoundHere;
  if (!s.preview && !s.keep) needs |= Rh::kNeedReadArchive;
  if (rh->ForwardIfReplica(needs, e)) return;

  DmCaller* caller = rh->GetCaller();
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), caller, kDmAccessRead, e);
  if (e->Test()) return;
  if (!s.preview && !s.populate) {
    rh->GetCommandEnv()->CheckDiskSpace(kDmFsRoot | kDmFsJournal, 0, e);
    if (e->Test()) return;
  }

  int argc = args.Count();
  std::vector<StrRef> argv;
  for (int i = 0; i < argc; ++i) {
    const StrPtr* a = args.Arg(i);
    argv.emplace_back(a ? a->Text() : "", a ? a->Length() : 0);
  }
  // argv turns a null argument into an empty one, so the no-argument case is remembered here. It
  // later gives a null arg, which SyncArgument takes as the whole workspace.
  bool nullArg = argc == 1 && !args.Arg(0);
  if (s.list) {
    const StrPtr* list = argv.data();
    fm.ListLazyCopies(argc, list, e);
    if (e->Test()) return;
    // The list was handed over whole, so the loop below runs once, whatever the number of
    // arguments.
    argc = 1;
  }

  rh->GetServerLocks()->Lock(StrRef("clients"), caller->Client().DOname, 0, e);
  if (e->Test()) return;

  if (DmtStreamSpecHasChange(*caller)) {
    DmtStreamAtChange at;
    DmtScanStreamAtChange(at, caller->Client().DOstream, e);
    if (e->Test()) return;
    fm.SetDefaultChange(at.change);
  }

  int clears = 0;
  for (int i = 0; i < argc; ++i) {
    Error ae;
    StrBuf text;
    const StrPtr* arg = nullptr;
    if (s.list) {
      fm.SetArg(nullptr, kDmArgLazy, &ae);
    } else {
      if (!nullArg) {
        text = argv[static_cast<size_t>(i)];
        arg = &text;
      }
      // An argument of //depot/a/... becomes //depot/a/...#have, and no argument becomes
      // //...#have, so a refresh stays at the revisions already held.
      if (s.refresh) {
        if (!arg) text = "//...";
        text << "#have";
        arg = &text;
      }
      fm.SetArg(arg, kDmArgPlain, &ae);
    }
    if (rh->ReportIfError(&ae)) continue;
    if (!SyncArgument(rh, s, fm, arg, clears, e)) return;
  }

  // The order matters: acknowledgements are drained, then the batch is flushed, and the havemap
  // lines are deleted only if that gave no error, since a later sync would otherwise still need
  // them.
  rh->FlushDuplex();
  rh->FlushSyncBatch(2, e);
  if (clears && !e->Test()) rh->GetDm()->DeleteHaveMaps(caller->Client().DOname, e);
  rh->EndCommand(e);
}

// Moves one row to the state the client's answer calls for. The signed function is checked before
// the index or the installed rows are used.
void serverCheckFile(Rh* rh, Error* e) {
  StrPtr* status = rh->GetVar("status", e);
  StrPtr* index = rh->GetVar("index", e);
  if (e->Test()) return;
  rh->CheckSignedFunc2("server-CheckFile", e);
  if (e->Test()) return;
  StrRef name(kSyncData);
  DmSyncData* sd = dynamic_cast<DmSyncData*>(rh->handles->Get(&name, e));
  if (e->Test()) return;
  if (!sd) {
    e->Set(MsgServer::IllegalCommand);
    return;
  }
  const long long at = index->Atoi64();
  DmSyncRow* row = sd->Item(at, e);
  if (!row) return;
  int st = row->state;
  // The states set here appear in no transfer or have case of SyncArgument and HaveStep, so a file
  // modified on the client is left alone along with its have row. A kSyncDelete, for example,
  // becomes kSyncDeleteModified and no delete is sent.
  if (!strcmp(status->Text(), "exists")) {
    if (st == kSyncAdd) st = kSyncAddExists;
    else if (st == kSyncDelete) st = kSyncDeleteModified;
    else if (st == kSyncReplace) st = kSyncReplaceModified;
    else if (st == kSyncUpdate) st = kSyncUpdateModified;
  } else if (!strcmp(status->Text(), "same")) {
    if (st == kSyncAdd) st = kSyncAddSame;
  } else if (!strcmp(status->Text(), "missing")) {
    // The file is already gone: no delete is sent, yet HaveStep still handles the row as a delete,
    // so that its have row goes too.
    if (st == kSyncDelete) st = kSyncDeleteMissing;
  }
  sd->SetState(at, st, e);
}
