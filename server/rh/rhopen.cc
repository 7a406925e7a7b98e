// "user-add", "user-edit", "user-open" and "user-delete": files opened in a
// pending change of the workspace. The open procedure decides each file;
// files opened anew are recorded only when the client confirms them
// ("dm-OpenFile", through the open batch), after it checked, made writable
// or deleted its copy; files merely reopened are written at once.

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpopen.h"
#include "server/dm/serverlocks.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhheld.h"
#include "server/rh/rhopen.h"
#include "server/rh/rhpack.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/tunable.h"

namespace {

// Client levels: tagged rows, merged -t types, stream warnings, ignore rules.
constexpr int kLevelTagged = 57;
constexpr int kLevelTypeMerge = 60;
constexpr int kLevelStreamWarning = 67;
constexpr int kLevelIgnore = 70;
const char kDeleteHandle[] = "delete";
const char kEditHandle[] = "edit";

bool Is(const StrPtr* func, const char* name) { return func && !strcmp(func->Text(), name); }

struct Settings {
  int action = DmtActEdit;
  int argMode = kDmArgNoRev1;
  bool changeGiven = false;
  int change = 0;
  int fileType = kDmpOpenNoType;
  bool keep = false;
  bool preview = false;
  bool virtualDelete = false;
  bool readd = false;
  bool ignore = false;
  bool tagged = false;
  StrBuf stream;  // the client's stream the stream warnings compare with
};

bool Opened(int state) {
  switch (state) {
    case DmpOpenAdd:
    case DmpOpenEdit:
    case DmpOpenInteg:
    case DmpOpenDelete:
    case DmpOpenReAdd:
    case DmpOpenReEdit:
      return true;
    default:
      return false;
  }
}

bool ConfirmedByClient(int state) {
  return state == DmpOpenAdd || state == DmpOpenEdit || state == DmpOpenInteg ||
         state == DmpOpenDelete;
}

// Whether the row goes to the client, whose confirmation alone makes it
// an open (or, in a preview, says that it would be one).
bool AwaitsClient(const Settings& s, const DmpOpenRow& row) {
  if (!ConfirmedByClient(row.state)) return false;
  if (!s.preview) return true;
  return (s.tagged && row.typeUndetermined) || (row.state == DmpOpenAdd && s.ignore);
}

bool OnlyModifiers(int type) {
  return type != kDmpOpenNoType && (type & kFtBaseMask) == kFtPartial;
}

// Whether the client's confirmation announces the row: an edit the client
// makes writable, a delete whose file it removes (it keeps a changed one),
// or an add whose file it reads, may be refused there, and is then neither
// recorded nor announced.
bool AnnouncedOnConfirm(const Settings& s, const DmpOpenRow& row) {
  // A preview's add still meets the client's ignore rules.
  if (s.preview) return row.state == DmpOpenAdd && s.ignore;
  if (row.state == DmpOpenAdd) return true;
  return (row.state == DmpOpenEdit || row.state == DmpOpenDelete) &&
         !(s.keep && s.action != DmtActAdd) && !row.typeUndetermined;
}

// A row's message, reported now, or held for the confirmation to report.
void Report(Rh* rh, int set, Error& msg, RhHeld* held) {
  if (!set) return;
  if (held) held->Message(msg);
  else rh->ReportError(&msg);
}

// The messages of one row: its state (unless its tagged form or the
// client's confirmation reports it), warnings and the other clients' opens;
// with held, kept there for the confirmation instead.
void RowMessages(Rh* rh, const Settings& s, DmpOpenRow& row, const StrPtr& local,
                 DmOpenData& od, RhHeld* held) {
  int level = rh->ActionNameLevel();
  if (s.tagged && Opened(row.state)) {
    // A held row's confirmation reports its tagged form itself.
    if (!row.typeUndetermined && !held) {
      rh->SetVar("depotFile", row.work.WOdfile);
      rh->SetVar("clientFile", local);
      rh->SetVar("workRev", DmtFmtInt(row.work.WOwrev));
      rh->SetVar("action", DmtFmtAction(row.work.WOaction, level));
      rh->SetVar("type", DmtFmtFileType(&row.work.WOtype, 0));
      rh->Invoke(QXTag::c_FstatInfo);
    }
  } else {
    Error msg;
    Report(rh, DmpOpenStateMessage(row, level, &msg), msg, held);
  }
  Error msg;
  Report(rh, DmpOpenStateWarning(row, level, &msg), msg, held);
  Report(rh, DmpOpenOutOfDateWarning(row, &msg), msg, held);
  const StrPtr& client = rh->GetCaller()->Client().DOname;
  while (const DmrLocks* lock = od.NextLock()) {
    if (!lock->LOclient.SCompare(client)) continue;
    DmpOpenLockMessage(*lock, &msg);
    Report(rh, 1, msg, held);
  }
  if (rh->OutputLevel() > kLevelStreamWarning && Opened(row.state)) {
    DmCommandEnv* env = rh->GetCommandEnv();
    bool streamDepot = env && env->DepotTypeOf(row.work.WOdfile) == kDmDepotStream;
    Report(rh, DmpOpenStreamWarning(row, s.stream, streamDepot, &msg), msg, held);
  }
}

void ClientWork(Rh* rh, const Settings& s, DmpOpenRow& row, const StrPtr& local,
                const RhHeld* held, Error* e) {
  DmrWorking& w = row.work;
  bool keepFile = s.keep && s.action != DmtActAdd;
  switch (row.state) {
    case DmpOpenEdit:
    case DmpOpenReAdd:
    case DmpOpenReEdit:
      if (keepFile) break;
      rh->SetVar(QXTag::v_path, local);
      rh->SetTypeVar(w.WOtype, 0, 0);
      rh->SetPermsVar(w.WOtype, 1);
      rh->SetClientRootVar();
      // A refused change fails the handle: the confirmation is declined.
      if (held) rh->SetVar(QXTag::v_handle, kEditHandle);
      rh->Invoke(QXTag::c_ChmodFile);
      break;
    case DmpOpenDelete:
      if (!keepFile) rh->SendDeleteFile(0, local, kDeleteHandle, w.WOtype);
      break;
    default:
      break;
  }

  if (row.state == DmpOpenReAdd || row.state == DmpOpenReEdit || row.state == DmpOpenReDelete) {
    DmContext* dm = rh->GetDm();
    memset(w.WOdigest, 0, sizeof w.WOdigest);
    w.WOtampered = 0;
    w.WOvirtual = 0;
    // A moved file added back keeps its history as a branch, not a move.
    if (row.state == DmpOpenReAdd && row.workingAction == DmtActMoveAdd)
      dm->ResolveMovedToBranch(w, e);
    if (!e->Test()) dm->PutWorking(w, e);
    return;
  }
  if (!ConfirmedByClient(row.state)) return;
  // A re-add's resolve is the confirmation's to write: an add the client
  // refuses leaves none behind.
  if (row.state == DmpOpenAdd && w.WOhrev) rh->SetSignedVar(kReaddVar, StrRef(""));
  RhOpenRoundTrip(rh, row, local, s.tagged, s.preview, s.ignore, held);
}

// A preview does no client work, but a tagged client still learns the type
// its check would give, and a client with ignore rules still applies them
// before the add is announced.
void PreviewWork(Rh* rh, const Settings& s, DmpOpenRow& row, const StrPtr& local,
                 const RhHeld* held) {
  if (AwaitsClient(s, row)) RhOpenRoundTrip(rh, row, local, s.tagged, s.preview, s.ignore, held);
}

// Arguments decided in one lock set, at most this many: the locks are held
// while they are decided, never while the client is asked.
constexpr size_t kGroupArguments = 256;

// One argument decided ahead of its client work: the argument's own error
// (reported and passed over) or the decision's (which stops the command).
struct Decided {
  const StrPtr* arg = nullptr;
  Error argError;
  Error error;
  std::unique_ptr<DmOpenData> od;
};

// A revision or label in an argument may read tables of its own while the
// mapper takes it, which a group's locks would put out of order.
bool MayReadTables(const StrPtr& arg) { return strchr(arg.Text(), '@') || strchr(arg.Text(), '#'); }

// The client checks and answers each file while the next are decided:
// rows go out every so many bytes instead of when the connection's buffer
// is full, which left the client idle while the server filled it.
constexpr int kPushBytes = 16 * 1024;

// One decided argument through the client work; false when the command
// must stop.
bool OpenArgument(Rh* rh, const Settings& s, Decided& d, RhOpenedHere& here, bool& heldOut,
                  Error* e) {
  DmCaller* caller = rh->GetCaller();
  DmOpenData& od = *d.od;
  if (d.error.Test()) *e = d.error;
  while (!e->Test() && !rh->Cancelled(0)) {
    DmpOpenRow* row = od.Next(e);
    if (!row) break;
    if (here.Check(*row, s.action, AwaitsClient(s, *row))) heldOut = false;
    Error le;
    const StrPtr* lp = caller->ClientPathToLocal(row->work.WOcfile, &le);
    if (!lp) {
      RhSettleHeld(rh, heldOut);
      rh->ReportError(&le);
      continue;
    }
    StrBuf local(*lp);
    rh->PushOutput(kPushBytes);
    RhHeld held;
    const bool holding = AnnouncedOnConfirm(s, *row);
    if (holding) heldOut = true;
    else RhSettleHeld(rh, heldOut);
    RowMessages(rh, s, *row, local, od, holding ? &held : nullptr);
    if (s.preview)
      PreviewWork(rh, s, *row, local, holding ? &held : nullptr);
    else
      ClientWork(rh, s, *row, local, holding ? &held : nullptr, e);
  }
  if (!e->Test() && !od.Count()) {
    Error msg;
    od.EmptyResult(d.arg, &msg);
    if (msg.Test()) RhSettleHeld(rh, heldOut);
    rh->ReportError(&msg);
  }
  if (e->Test() || rh->Cancelled(0)) {
    rh->FlushDuplex();
    Error ignored;
    rh->FlushOpenBatch(2, &ignored);
    return false;
  }
  return true;
}

// Decides the arguments from next on, up to a group's worth or the first
// that fails, in one lock set given back before it returns.
void DecideArguments(const Settings& s, int clientTypeLevel, RhArgs& args, int& next,
                     DmFileMapper& fm, DmFileMapper& whole, DmOpenGroup& group,
                     std::vector<Decided>& decided) {
  decided.clear();
  decided.reserve(kGroupArguments);
  while (next < args.Count() && decided.size() < kGroupArguments) {
    decided.emplace_back();
    Decided& d = decided.back();
    d.arg = args.Arg(next++);
    if (MayReadTables(*d.arg)) group.End();
    fm.SetArg(d.arg, s.argMode, &d.argError);
    if (d.argError.GetSeverity() > E_INFO) continue;
    d.od.reset(new DmOpenData(&fm, &whole, s.changeGiven, s.virtualDelete, s.action, s.change,
                              s.fileType, clientTypeLevel, s.readd, d.arg, &d.error, &group));
    // A name refused is that argument's alone: the others are still judged.
    if (DmtIsNameRefusal(d.error)) {
      d.argError = d.error;
      d.error.Clear();
      d.od.reset();
      continue;
    }
    if (d.error.Test()) break;
  }
  group.End();
}

}  // namespace

const char kOpenedHereHandle[] = "openedhere";

RhOpenedHere::RhOpenedHere(Rh* rh, Error* e) : rh(rh) {
  StrRef key(kOpenedHereHandle);
  rh->handles->Install(&key, this, e);
}

bool RhOpenedHere::Fold::operator()(const std::string& a, const std::string& b) const {
  return StrPtr::SCompare(a.c_str(), b.c_str()) < 0;
}

bool RhOpenedHere::Check(DmpOpenRow& row, int requested, bool awaits) {
  if (!Opened(row.state)) return false;
  const DmrWorking& w = row.work;
  auto at = rows.find(w.WOdfile.Text());
  bool flushed = false;
  if (at != rows.end()) {
    const DmrWorking& first = at->second.work;
    if (first.WOdfile == w.WOdfile && first.WOcfile == w.WOcfile) {
      if (at->second.state == kDeclined) at->second = {w, awaits ? kAsked : kOpened};
      return false;
    }
    // Whether the earlier spelling was opened is the client's to say.
    if (at->second.state == kAsked) {
      rh->FlushDuplex();
      flushed = true;
      if (at->second.state == kAsked) at->second.state = kDeclined;
    }
  }
  if (at == rows.end()) {
    rows.emplace(w.WOdfile.Text(), Entry{w, awaits ? kAsked : kOpened});
    return flushed;
  }
  if (at->second.state == kDeclined) {
    at->second = {w, awaits ? kAsked : kOpened};
    return flushed;
  }
  const DmrWorking& first = at->second.work;
  row.oldAction = first.WOaction;
  row.work = first;
  row.state = DmpOpenAlreadyOpened(first.WOaction, requested);
  row.warn = DmpOpenSame;
  row.outOfDate = 0;
  return flushed;
}

void RhOpenedHere::Confirmed(Rh* rh, const DmrWorking& row) {
  StrRef key(kOpenedHereHandle);
  Handler* h = rh->handles->Find(&key);
  RhOpenedHere* here = h ? dynamic_cast<RhOpenedHere*>(h->lastChance) : nullptr;
  if (!here) return;
  auto at = here->rows.find(row.WOdfile.Text());
  if (at == here->rows.end() || at->second.state != kAsked) return;
  const DmrWorking& sent = at->second.work;
  if (sent.WOdfile == row.WOdfile && sent.WOcfile == row.WOcfile) at->second.state = kOpened;
}

// The stream the files must lie in: a virtual stream's first real
// ancestor, a stream pinned at a change by its name alone.
void RhClientStream(Rh* rh, StrBuf& stream, Error* e) {
  DmCaller* caller = rh->GetCaller();
  const StrBuf& name = caller->Client().DOstream;
  if (!name.Length()) return;
  if (DmtStreamSpecHasChange(*caller)) {
    const char* at = strchr(name.Text(), '@');
    stream.Set(name.Text(), at ? static_cast<int>(at - name.Text()) : name.Length());
    return;
  }
  DmrStream row;
  if (rh->GetDm()->GetNonVirtualStream(name, row, e)) stream = row.STstream;
  else if (!e->Test()) stream = name;
}

bool RhScanTypeAndChange(Options& opts, int* fileType, bool& changeGiven, int& change,
                         Error* e) {
  if (fileType) *fileType = kDmpOpenNoType;
  if (StrPtr* t = fileType ? opts['t'] : nullptr) {
    *fileType = 0;
    DmtScanFileTypeNoAuto(*fileType, *t, e);
    if (e->Test()) return false;
  }
  changeGiven = false;
  change = 0;
  if (StrPtr* c = opts['c']) {
    changeGiven = true;
    DmtScanChange(change, *c, e);
    if (e->Test()) return false;
  }
  return true;
}

bool RhCheckOwnChange(Rh* rh, int change, bool log, Error* e) {
  DmCaller* caller = rh->GetCaller();
  if (change &&
      !rh->GetDm()->GetOwnPendingChange(change, caller->Client().DOname, caller->User().USuser,
                                        e))
    return false;
  if (e->Test()) return false;
  if (log) rh->GetDm()->LogChange(change);
  return true;
}

const char kReaddVar[] = "readd";
const char kTypeKnownVar[] = "typeKnown";

void RhOpenRoundTrip(Rh* rh, DmpOpenRow& row, const StrPtr& local, bool tagged, bool preview,
                     bool ignore, const RhHeld* held) {
  DmrWorking& w = row.work;
  PackSignedRecordVar(rh, "workRec", RhTableSchema(kDmtTabWorking), &w);
  // A preview reads no file but to tell a tagged client the type it would
  // detect; its other adds meet only the ignore rules.
  const bool onlyIgnore = preview && !(tagged && row.typeUndetermined);
  // An add of a known type still has the client look at the file.
  const bool lookAtAdd = row.state == DmpOpenAdd && (!row.typeUndetermined || onlyIgnore);
  if (lookAtAdd) rh->SetSignedVar(kTypeKnownVar, StrRef(""));
  rh->SetSignedFunc2("dm-OpenFile", 0, nullptr);
  rh->SetVar("confirm", "dm-OpenFile");
  if (row.state == DmpOpenDelete) rh->SetVar(QXTag::v_handle, kDeleteHandle);
  if (held) {
    // The row's messages and tagged form are the confirmation's to
    // report; an edit's comes under the handle of the client's chmod.
    if (row.state == DmpOpenEdit) rh->SetVar(QXTag::v_handle, kEditHandle);
    held->SetVars(rh);
    if (tagged) {
      rh->SetVar("tag", "");
      rh->SetVar(QXTag::v_path, local);
    }
  }
  if (onlyIgnore) {
    // The confirmation reports what the add would do, and records nothing.
    rh->SetVar("nodm", "");
    rh->SetVar(QXTag::v_type, DmtFmtFileType(&w.WOtype, 0));
    rh->SetVar(QXTag::v_path, local);
    rh->SetVar("ignore", "client-Ack");
    rh->SetClientRootVar();
    rh->InvokeDuplex(QXTag::c_CheckFile);
    return;
  }
  if (row.typeUndetermined) {
    if (tagged) rh->SetVar("tag", "");
    if (preview) rh->SetVar("nodm", "");
    if (ignore) rh->SetVar("ignore", "");
    if (OnlyModifiers(w.WOtype))
      rh->SetVar("type2", DmtFmtFileType(&w.WOtype, 0));
    else if (w.WOtype != kDmpOpenNoType)
      rh->SetVar("forceType", DmtFmtFileType(&w.WOtype, 0));
    rh->SetVar("fileSize", DmtFmtInt(qxtunable.Get(TUN_FILETYPE_MAXTEXTSIZE)));
    if (qxtunable.IsSet(TUN_FILESYS_BINARYSCAN))
      rh->SetVar("scanSize", DmtFmtInt(qxtunable.Get(TUN_FILESYS_BINARYSCAN)));
    rh->SetVar(QXTag::v_path, local);
    rh->SetClientRootVar();
    rh->InvokeDuplex(QXTag::c_CheckFile);
    return;
  }
  if (lookAtAdd) {
    // So that a file it may not read (through a link out of its root) is
    // refused there rather than recorded; its ignore rules come first. The
    // type goes in the client's form; the confirmation keeps the row's.
    rh->SetTypeVar(w.WOtype, 0, 0);
    rh->SetVar(QXTag::v_path, local);
    if (ignore) rh->SetVar("ignore", "");
    rh->SetClientRootVar();
    rh->InvokeDuplex(QXTag::c_CheckFile);
    return;
  }
  rh->SetVar(QXTag::v_type, DmtFmtFileType(&w.WOtype, 0));
  rh->InvokeDuplex(QXTag::c_Ack);
}

void userOpen(Rh* rh, Error* e) {
  rh->SetLanguage();
  StrPtr* func = rh->GetVar("func", e);
  if (e->Test()) return;
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("edit"), Options::OPT_SOME, MsgServer::UseOpen, e);
  if (e->Test()) return;

  Settings s;
  if (Is(func, "user-add")) {
    if (opts['k']) {
      e->Set(MsgServer::UseOpen2);
      return;
    }
    s.action = DmtActAdd;
    s.argMode = opts['f'] ? kDmArgWild : kDmArgAddFile;
  } else if (Is(func, "user-delete")) {
    s.action = DmtActDelete;
  }
  s.keep = opts['k'] != nullptr;
  s.preview = opts['n'] != nullptr;
  s.virtualDelete = s.action == DmtActDelete && opts['v'];
  s.readd = s.action == DmtActAdd && opts['d'];
  if (StrPtr* t = opts['t']) {
    s.fileType = 0;
    DmtScanFileType(s.fileType, *t, e);
    if (e->Test()) return;
  }
  if (StrPtr* c = opts['c']) {
    s.changeGiven = true;
    DmtScanChange(s.change, *c, e);
    if (e->Test()) return;
  }
  s.ignore = !opts['I'] && rh->ClientLevel() > kLevelIgnore;

  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;

  DmCaller* caller = rh->GetCaller();
  DmFileMapper fm, whole;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), caller, kDmAccessOpen, e);
  if (!e->Test()) whole.Init(rh->GetDm(), rh->GetCommandEnv(), caller, kDmAccessOpen, e);
  if (!e->Test()) whole.SetArg(nullptr, kDmArgNoRev1, e);
  if (e->Test()) return;
  if (!s.preview) {
    rh->GetCommandEnv()->CheckDiskSpace(kDmFsRoot | kDmFsJournal, 0, e);
    if (e->Test()) return;
  }
  rh->GetServerLocks()->Lock(StrRef("clients"), caller->Client().DOname, 1, e);
  if (e->Test()) return;

  s.tagged = rh->TaggedRows() && rh->OutputLevel() > kLevelTagged;
  if (s.changeGiven && !RhCheckOwnChange(rh, s.change, true, e)) return;
  RhClientStream(rh, s.stream, e);
  if (e->Test()) return;

  DmOpenGroup group;
  RhOpenedHere here(rh, e);
  if (e->Test()) return;
  std::vector<Decided> decided;
  bool stopped = false;
  bool heldOut = false;
  for (int next = 0; next < args.Count() && !stopped;) {
    DecideArguments(s, rh->ClientLevel() > kLevelTypeMerge, args, next, fm, whole, group,
                    decided);
    for (Decided& d : decided) {
      if (d.argError.Test()) RhSettleHeld(rh, heldOut);
      if (rh->ReportIfError(&d.argError)) continue;
      if (!OpenArgument(rh, s, d, here, heldOut, e)) {
        stopped = true;
        break;
      }
    }
  }

  rh->FlushDuplex();
  rh->FlushOpenBatch(2, e);
  rh->EndCommand(e);
}
