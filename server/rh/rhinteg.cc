// "user-integ", "user-integrate", "user-copy" and "user-merge": target files
// opened for integration from their sources (a branch view, a stream and
// its parent, or a source and a target argument). The integrate procedure
// decides each target; files that need no client work are written through
// the integration batch, files the client must first delete, receive or
// check where they are are written when the client confirms them
// ("dm-IntegFile"), and files already opened only get one more pending
// resolve.

#include <string.h>

#include <memory>
#include <vector>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpinteg.h"
#include "server/dm/proc/dmpstreaminteg.h"
#include "server/dm/serverlocks.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhheld.h"
#include "server/rh/rhinteg.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhpack.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/tunable.h"

namespace {

const char kHandle[] = "integ";
// Client levels: tagged rows, the empty result of copy, old resolve rules.
constexpr int kLevelTagged = 57;
constexpr int kLevelUpToDate = 68;
constexpr int kApiResolveOld = 69;
constexpr int kClientResolveOld = 64;

enum Variant { kIntegrate, kCopy, kMerge };

struct Usages {
  const ErrorId* general;
  const ErrorId* branch;
  const ErrorId* stream;
};

// The command of each variant, whose flags it parses.
const char* const kCommands[] = {"integrate", "copy", "merge"};

struct Settings {
  Variant variant = kIntegrate;
  DmpIntegArgs args;
  StrBuf branch, stream, parent, source;
  bool hasSource = false;
  bool preview = false;
  bool showBase = false;
  bool skipStreamCheck = false;
  bool changeGiven = false;
  bool tagged = false;
};

bool Letters(const StrPtr* text, const char* letters, int& word) {
  if (!text) return true;
  for (const char* c = text->Text(); *c; ++c) {
    const char* at = strchr(letters, *c);
    if (!at) return false;
    word |= 1 << (at - letters);
  }
  return true;
}

// A stream check refuses the direction, or copy over outstanding merges.
bool StreamChecks(Rh* rh, const Settings& s, DmFileMapper& src, DmFileMapper& tgt, Error* e) {
  const bool reverse = s.args.reverse && !s.hasSource;
  const StrPtr* parent = s.parent.Length() ? &s.parent : nullptr;
  DmpStreamInteg first(&src, &tgt, nullptr, s.stream, parent, !reverse, reverse, 1, 0, 0, e);
  if (e->Test()) return false;
  if (!first.parentOverridden && !first.isVirtual) {
    if (first.notConfigured)
      e->Set(MsgDm::StreamNotConfigured) << s.stream;
    else if (s.variant == kCopy && !first.copyDirection)
      e->Set(MsgDm::StreamNeedsMerge) << s.stream;
    else if (s.variant == kMerge && first.copyDirection)
      e->Set(MsgDm::StreamNeedsCopy) << s.stream;
    if (e->Test()) return false;
  }
  if (s.variant != kCopy) return true;
  DmFileMapper extra;
  extra.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessBranch, e);
  if (e->Test()) return false;
  DmpStreamInteg second(&tgt, &src, &extra, s.stream, parent, reverse, !reverse, 0, 0, 1, e);
  if (e->Test()) return false;
  if (second.outstanding) {
    e->Set(MsgDm::StreamCopyOverMerge) << s.stream;
    return false;
  }
  return true;
}

void Tagged(Rh* rh, const Settings& s, const DmpIntegResult& row, const StrPtr& local,
            RhHeld* held) {
  const DmrWorking& w = row.work;
  const DmrResolve& r = row.res;
  RhRow out;
  out.Set("depotFile", w.WOdfile);
  out.Set("clientFile", local);
  out.Set("workRev", DmtFmtIntOrNone(&w.WOwrev));
  out.Set("action", DmtFmtAction(w.WOaction, rh->ActionNameLevel()));
  if (row.outcome >= kIntegDeliverNew && row.outcome <= kIntegDeleteNoHave)
    out.Set("otherAction", "sync");
  out.Set("fromFile", r.RSffile);
  out.Set("startFromRev", DmtFmtIntOrNone(&r.RSsfrev));
  out.Set("endFromRev", DmtFmtIntOrNone(&r.RSefrev));
  bool baseRow = row.outcome == kIntegOpen || row.outcome == kIntegSyncOpen ||
                 row.outcome == kIntegAddResolve || row.outcome == kIntegReopen;
  if (s.showBase && baseRow && r.RSbfile.Length() && r.RSbrev) {
    out.Set("baseName", r.RSbfile);
    out.Set("baseRev", DmtFmtRev(&r.RSbrev));
  }
  if (row.moveFile.Length()) out.Set("remappedFrom", row.moveFile);
  if (held) held->Row(out);
  else out.Send(rh);
}

// A copy the client keeps is checked there. copy -v gives this outcome
// also to a target the client need not have, which nothing will write.
bool ChecksKept(const Settings& s, int outcome) {
  return outcome == kIntegOpen && !(s.variant == kCopy && s.args.virtualOpen);
}

// Files opened only once the client deleted or received its copy, or
// checked the copy it keeps.
bool ConfirmedByClient(const Settings& s, int outcome) {
  return outcome == kIntegDeleteHave || outcome == kIntegDeliverNew ||
         outcome == kIntegSyncOpen || ChecksKept(s, outcome);
}

bool IsResult(int outcome) {
  return (outcome >= 24 && outcome <= kIntegAddResolve) || outcome == kIntegReopen;
}

// A row's line or tagged row, said now or held for its confirmation.
void Output(Rh* rh, const Settings& s, const DmpIntegResult& row, const StrPtr& local,
            RhHeld* held) {
  if (row.outcome == kIntegExtraResolve) return;
  if (s.tagged && IsResult(row.outcome)) {
    Tagged(rh, s, row, local, held);
    return;
  }
  Error msg;
  DmpInteg::FormatRow(row, s.showBase, rh->ActionNameLevel(), &msg);
  if (held) held->Message(msg);
  else rh->ReportError(&msg);
}

// The variables of the client's "dm-IntegFile", which records the row and
// reports the output held with it.
void SetConfirmation(Rh* rh, DmpInteg& di, const DmpIntegResult& row, const RhHeld& held) {
  PackSignedRecordVar(rh, "workRec", RhTableSchema(kDmtTabWorking), &row.work);
  PackSignedRecordVar(rh, "integRec", RhTableSchema(kDmtTabResolve), &row.res);
  if (const DmrResolve* second = di.SourceRecord(row))
    PackSignedRecordVar(rh, "integRec2", RhTableSchema(kDmtTabResolve), second);
  rh->SetSignedFunc2("dm-IntegFile", 0, nullptr);
  rh->SetVar("confirm", "dm-IntegFile");
  held.SetVars(rh);
}

// A file the client deleted or received.
void Confirm(Rh* rh, DmpInteg& di, const DmpIntegResult& row, const RhHeld& held) {
  SetConfirmation(rh, di, row, held);
  rh->SetVar(QXTag::v_handle, kHandle);
  rh->InvokeDuplex(QXTag::c_Ack);
}

// A copy the client keeps is not touched now, but the resolve will write
// it: the client checks its path as an edit's before the file is opened.
void CheckKept(Rh* rh, DmpInteg& di, const DmpIntegResult& row, const StrPtr& local,
               const RhHeld& held) {
  SetConfirmation(rh, di, row, held);
  rh->SetTypeVar(row.oldType, 0, 0);
  rh->SetVar(QXTag::v_path, local);
  rh->SetVar(QXTag::v_toChange, "");
  rh->SetClientRootVar();
  rh->InvokeDuplex(QXTag::c_CheckFile);
}

void Deliver(Rh* rh, DmpInteg& di, DmpIntegResult& row, const StrPtr& local,
             const RhHeld& held, Error* e) {
  DmrRev rev = row.rev;
  rh->TransferType(rev);
  if (rh->ProxyCacheable(rev)) {
    rh->AuditFileAccess(rev, kAuditSync, 1);
    rh->SetVar(QXTag::v_path, local);
    rh->SetNoClobber(row.oldType, 0);
    rh->SetPermsVar(row.work.WOtype, 0);
    rh->SetVar(QXTag::v_handle, kHandle);
    PackSignedRecordVar(rh, "workRec", RhTableSchema(kDmtTabWorking), &row.work);
    PackSignedRecordVar(rh, "integRec", RhTableSchema(kDmtTabResolve), &row.res);
    if (const DmrResolve* second = di.SourceRecord(row))
      PackSignedRecordVar(rh, "integRec2", RhTableSchema(kDmtTabResolve), second);
    rh->SetVar("confirm", "dm-IntegFile");
    rh->SetTypeVar(row.work.WOtype, 0, 0);
    rh->SetFaultFileVars(rev, e);
    if (e->Test()) return;
    rh->SetSignedFunc2("dm-IntegFile", 0, nullptr);
    held.SetVars(rh);
    rh->Invoke("px-DeliverFile");
    row.oldType = row.work.WOtype;
    return;
  }
  rh->SendFile(0, 0, local, kHandle, rev, row.oldType, kAuditSync, e);
  if (e->Test()) return;
  row.oldType = row.work.WOtype;
  Confirm(rh, di, row, held);
}

// One row's client and database work; true when a client-Ack went out.
// held: the row's output, for a row the client confirms.
bool Work(Rh* rh, const Settings& s, DmpInteg& di, DmpIntegResult& row, const StrPtr& local,
          const RhHeld& held, bool& heldOut, Error* e) {
  DmContext* dm = rh->GetDm();
  if (ChecksKept(s, row.outcome)) {
    CheckKept(rh, di, row, local, held);
    return true;
  }
  switch (row.outcome) {
    case kIntegOpenVirtual:
    case kIntegOpen:
    case kIntegDeleteNoHave:
    case kIntegReopen:
      rh->AddIntegBatch(row.work, row.res, di.SourceRecord(row), e);
      return false;
    case kIntegOpenWritable:
      rh->SetVar(QXTag::v_path, local);
      rh->SetTypeVar(row.work.WOtype, 0, 0);
      rh->SetVar("perms", "rw");
      rh->SetClientRootVar();
      rh->Invoke(QXTag::c_ChmodFile);
      rh->AddIntegBatch(row.work, row.res, di.SourceRecord(row), e);
      return false;
    case kIntegDeleteHave:
      rh->SendDeleteFile(0, local, kHandle, row.oldType);
      Confirm(rh, di, row, held);
      return true;
    case kIntegDeliverNew:
    case kIntegSyncOpen: {
      Error de;
      Deliver(rh, di, row, local, held, &de);
      if (de.Test()) {
        RhSettleHeld(rh, heldOut);
        rh->ReportError(&de);
        return false;
      }
      return true;
    }
    case kIntegAddResolve:
    case kIntegExtraResolve:
      dm->PutResolve(row.res, e);
      return false;
    default:
      return false;
  }
}

bool NeedsStreamChecks(const Settings& s) {
  return s.stream.Length() && !s.skipStreamCheck && s.variant != kIntegrate;
}

// The rows of one argument to the client and the tables; false when the
// command must stop.
bool Emit(Rh* rh, Settings& s, DmpInteg& di, const StrPtr* from, const StrPtr* to, bool last,
          Error* e) {
  rh->LogComputeEnd(e);
  DmCaller* caller = rh->GetCaller();
  bool acked = false;
  bool heldOut = false;
  while (!rh->Cancelled(0) && !e->Test()) {
    DmpIntegResult* row = di.Next();
    if (!row) break;
    Error le;
    const StrPtr* lp = caller->ClientPathToLocal(row->work.WOcfile, &le);
    if (!lp && row->outcome != kIntegMovedNotInView) {
      RhSettleHeld(rh, heldOut);
      rh->ReportError(&le);
      continue;
    }
    StrBuf local(lp ? *lp : row->work.WOcfile);
    // What the client must first delete, receive or check is announced
    // with its confirmation: a file it refuses is not.
    const bool confirmed = !s.preview && ConfirmedByClient(s, row->outcome);
    RhHeld held;
    if (confirmed) {
      heldOut = true;
      Output(rh, s, *row, local, &held);
    } else {
      RhSettleHeld(rh, heldOut);
    }
    if (!s.preview && Work(rh, s, di, *row, local, held, heldOut, e)) acked = true;
    if (e->Test()) break;
    if (!confirmed) Output(rh, s, *row, local, nullptr);
  }
  if (!e->Test()) di.ReadBack(e);
  if (!e->Test()) {
    Error msg;
    di.EmptyResult(from, to, rh->ApiLevel() > kLevelUpToDate, &msg);
    if (msg.Test()) {
      RhSettleHeld(rh, heldOut);
      rh->ReportError(&msg);
    }
  }
  if (e->Test() || rh->Cancelled(0)) {
    rh->FlushDuplex();
    Error ignored;
    rh->FlushIntegBatch(2, &ignored);
    return false;
  }
  if (acked || last) rh->FlushDuplex();
  rh->FlushIntegBatch(2, e);
  return !e->Test();
}

// One pass of the procedure; false when the command must stop.
bool Pass(Rh* rh, Settings& s, DmFileMapper& src, DmFileMapper& tgt, const StrPtr* from,
          const StrPtr* to, bool last, Error* e) {
  if (NeedsStreamChecks(s) && !StreamChecks(rh, s, src, tgt, e)) return false;

  DmFileMapper* revisions = s.hasSource || !(s.branch.Length() || s.stream.Length()) ? &src : &tgt;
  DmpInteg di(s.args, &src, revisions, &tgt, e);
  if (e->Test()) return false;
  return Emit(rh, s, di, from, to, last, e);
}

// Target files of a branch or stream named one by one (a pull names
// hundreds): one run of the procedure over all of them, its rows then
// given argument by argument, where that cannot differ from a pass per
// argument. Null where it could: an argument with a revision or in client
// syntax, -m, -s, a stream check to run per pass, or rows DmpInteg::Split
// refuses to divide. The run writes nothing, so dropping it costs only
// its time.
std::unique_ptr<DmpInteg> OneRun(Settings& s, const RhArgs& args, int argc, DmFileMapper& src,
                                 DmFileMapper& tgt) {
  if (argc < 2 || s.hasSource || s.args.maxFiles || !(s.branch.Length() || s.stream.Length()) ||
      NeedsStreamChecks(s))
    return nullptr;
  std::vector<StrBuf> paths;
  std::vector<std::unique_ptr<MapTable>> parts;
  for (int i = 0; i < argc; ++i) {
    Error ae;
    const StrPtr* from = nullptr;
    const StrPtr* to = nullptr;
    RhIntegRound(args, i, true, nullptr, kDmArgPlain, src, tgt, from, to, &ae);
    if (ae.Test() || !to || tgt.ClientSyntax() || tgt.Limits().Count()) return nullptr;
    paths.push_back(tgt.ArgText());
    parts.push_back(std::make_unique<MapTable>());
    parts.back()->Insert(tgt.TranslatedPath(), tgt.TranslatedPath());
  }
  Error e;
  tgt.SetPaths(paths, &e);
  if (e.Test()) return nullptr;
  auto di = std::make_unique<DmpInteg>(s.args, &src, &tgt, &tgt, &e);
  std::vector<MapTable*> maps;
  for (auto& m : parts) maps.push_back(m.get());
  if (e.Test() || !di->Split(maps)) return nullptr;
  return di;
}

}  // namespace

void RhIntegRound(const RhArgs& args, int i, bool byView, const StrPtr* source, int targetKind,
                  DmFileMapper& src, DmFileMapper& tgt, const StrPtr*& from, const StrPtr*& to,
                  Error* e) {
  from = to = nullptr;
  if (byView) {
    to = args.Arg(i);
    if (source) {
      from = source;
      src.SetArg(from, kDmArgAtOrBefore, e);
      if (!e->Test()) tgt.SetArg(to, targetKind, e);
    } else {
      src.SetArg(nullptr, kDmArgNoRev1, e);
      if (!e->Test()) tgt.SetArg(to, kDmArgAtOrBefore, e);
    }
    return;
  }
  from = args.Arg(i);
  to = args.Arg(i + 1);
  for (const StrPtr* p : {from, to}) {
    if (p && !p->Length()) {
      e->Set(MsgServer::EmptyFilePath) << *p;
      return;
    }
  }
  src.SetArg(from, kDmArgAtOrBefore, e);
  if (!e->Test()) tgt.SetArg(to, targetKind, e);
}

void userInteg(Rh* rh, Error* e) {
  rh->SetLanguage();
  StrPtr* func = rh->GetVar("func", e);
  if (e->Test()) return;
  Settings s;
  if (!strcmp(func->Text(), "user-copy")) s.variant = kCopy;
  else if (!strcmp(func->Text(), "user-merge")) s.variant = kMerge;
  static const Usages kUsages[] = {
      {&MsgServer::UseInteg, &MsgServer::UseIntegb, &MsgServer::UseIntegS},
      {&MsgServer::UseCopy, &MsgServer::UseCopyb, &MsgServer::UseCopyS},
      {&MsgServer::UseMerge, &MsgServer::UseMergeb, &MsgServer::UseMergeS},
  };
  const Usages& use = kUsages[s.variant];

  const int wingui = rh->Wingui();
  const bool oldGui = wingui >= 1 && wingui <= 6;
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags(kCommands[s.variant]), Options::OPT_ANY, *use.general, e);
  if (e->Test()) return;

  DmpIntegArgs& a = s.args;
  a.isCopy = s.variant == kCopy;
  a.isMerge = s.variant == kMerge;
  if (s.variant == kIntegrate) {
    int engine = qxtunable.GetLevel("dm.integ.engine");
    int engineA = engine != 2, engineB = engine != 1;
    if (opts['1']) engineB = 0;
    if (opts['2']) engineA = 0;
    if (opts['3']) engineA = 1;
    a.engine3 = engineA;
    a.indirect = engineB;
  } else {
    a.engine3 = a.indirect = 1;
  }
  a.force = opts['f'] != nullptr;
  a.virtualOpen = opts['v'] != nullptr;
  a.baseless = opts['i'] || opts['I'] || opts['f'] || oldGui;
  a.haveRevs = opts['h'] || (wingui >= 1 && wingui <= 7);
  a.changeTypes = opts['t'] != nullptr;
  a.deleteFlags = opts['d'] ? 7 : oldGui ? 6 : 0;
  a.resolveFlags = rh->ApiLevel() <= kApiResolveOld ? 8 : 0;
  if (rh->ClientLevel() <= kClientResolveOld) a.resolveFlags |= 16;
  if (StrPtr* m = opts['m']) a.maxFiles = static_cast<int>(m->Atoi64());
  if (StrPtr* z = opts['Z']) a.tweaks = static_cast<int>(z->Atoi64());
  if (StrPtr* c = opts['c']) {
    s.changeGiven = true;
    DmtScanChange(a.change, *c, e);
  }
  if (StrPtr* c = opts['C']) DmtScanChange(a.changeLimit, *c, e);
  if (e->Test()) return;
  if (!Letters(opts['D'], "ist", a.deleteFlags) || !Letters(opts['R'], "sbdo", a.resolveFlags)) {
    e->Set(*use.general);
    return;
  }
  s.preview = opts['n'] != nullptr;
  s.showBase = opts['o'] != nullptr;
  s.skipStreamCheck = opts['F'] != nullptr;
  if (StrPtr* b = opts['b']) s.branch = *b;
  if (StrPtr* st = opts['S']) s.stream = *st;
  if (StrPtr* p = opts['P']) s.parent = *p;
  if (StrPtr* src = opts['s']) {
    s.source = *src;
    s.hasSource = true;
  }
  const bool reverse = opts['r'] != nullptr;
  a.forward = s.hasSource || !reverse;
  a.reverse = reverse || s.hasSource;
  a.branch = s.branch.Length() ? &s.branch : nullptr;
  a.stream = s.stream.Length() ? &s.stream : nullptr;
  a.parent = s.parent.Length() ? &s.parent : nullptr;

  // The argument shape.
  const bool byView = opts['b'] || opts['S'];
  if ((opts['b'] && opts['S']) || (opts['P'] && !opts['S'])) {
    e->Set(*use.general);
    return;
  }
  int argc = args.Count();
  if (byView) {
    // No argument: the whole target side, as one null argument.
    if (argc == 0) argc = 1;
  } else if (reverse) {
    e->Set(*use.general);
    return;
  } else if (!args.Recheck(Options::OPT_TWO, *use.general, e)) {
    return;
  }

  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(s.preview ? Rh::kNeedReadMeta : Rh::kNeedReadMeta | Rh::kNeedWriteMeta,
                           e))
    return;

  DmCaller* caller = rh->GetCaller();
  if (s.variant == kIntegrate && caller->Client().DOstream.Length() && !opts['2'])
    a.engine3 = 1;

  DmFileMapper src, tgt;
  src.Init(rh->GetDm(), rh->GetCommandEnv(), caller, kDmAccessBranch, e);
  if (!e->Test()) tgt.Init(rh->GetDm(), rh->GetCommandEnv(), caller, kDmAccessOpen, e);
  if (e->Test()) return;
  if (!s.preview) {
    rh->GetCommandEnv()->CheckDiskSpace(kDmFsRoot | kDmFsJournal, 0, e);
    if (e->Test()) return;
  }
  tgt.SetNoFilesError();
  if (s.changeGiven) {
    if (a.change &&
        !rh->GetDm()->GetOwnPendingChange(a.change, caller->Client().DOname,
                                          caller->User().USuser, e))
      return;
    if (e->Test()) return;
    rh->GetDm()->LogChange(a.change);
  }
  rh->GetServerLocks()->Lock(StrRef("clients"), caller->Client().DOname, 1, e);
  if (e->Test()) return;
  s.tagged = rh->TaggedRows() && rh->ApiLevel() > kLevelTagged;

  std::unique_ptr<DmpInteg> together = byView ? OneRun(s, args, argc, src, tgt) : nullptr;
  for (int i = 0; i < argc; i += byView ? 1 : 2) {
    const bool last = i + (byView ? 1 : 2) >= argc;
    // An argument the one run found nothing for runs alone, for the
    // message that says why.
    if (together && !together->PartEmpty(static_cast<size_t>(i))) {
      together->Select(static_cast<size_t>(i));
      if (!Emit(rh, s, *together, nullptr, args.Arg(i), last, e)) break;
      continue;
    }
    Error ae;
    const StrPtr* from = nullptr;
    const StrPtr* to = nullptr;
    RhIntegRound(args, i, byView, s.hasSource ? &s.source : nullptr, kDmArgPlain, src, tgt, from,
                 to, &ae);
    if (rh->ReportIfError(&ae)) continue;
    if (!Pass(rh, s, src, tgt, from, to, last, e)) break;
  }
  rh->EndCommand(e);
}
