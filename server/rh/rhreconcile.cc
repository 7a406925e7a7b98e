// "user-reconcile" and "user-status": work done in a workspace outside the
// system (files edited, deleted or added without being opened) found by
// asking the client, then opened through the open exchange or, for status
// and previews, only reported. "server-ReconcileFile" and
// "server-ReconcileAdds" are the client's answers; they work on the
// reconcile procedure the command keeps under "reconciledata".

#include <ctype.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpreconcile.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhopen.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// For each argument the command builds one reconcile procedure, installs it among the handles and
// sends the client two kinds of request through it. First the known files go out as numbered rows
// and the answers mark each row with an action; then the folders of the view go out and the
// answers append rows for new files. A last pass over the rows reports each one and, unless
// previewing, opens it. The callbacks share nothing with the command but the installed procedure,
// so it has to be in place before the first request, and the answers have to be in before the rows
// are read again.
const char kReconcileData[] = "reconciledata";
const char kHandle[] = "reconcile";
// Client levels: reconcile at all, tagged rows, stream warnings.
constexpr int kLevelReconcile = 70;
// The limits are exclusive: a client at level 70 is refused, and tagged rows begin at 58. This one
// and the next are compared with ApiLevel(), the one above with ClientLevel().
constexpr int kLevelTagged = 57;
constexpr int kLevelStreamWarning = 67;
constexpr int kArgMask = Options::OPT_ONE | Options::OPT_TWO | Options::OPT_THREE |
                         Options::OPT_MORE | Options::OPT_MAKEONE;

// Filled once by userReconcile before the first argument; the steps below take it as const, so
// what one argument does cannot change the settings of the next.
struct Settings {
  bool edits = false;
  bool deletes = false;
  bool adds = false;
  bool force = false;
  bool noIgnore = false;
  bool localPaths = false;
  bool preview = false;
  bool statusForm = false;
  int change = 0;
  bool tagged = false;
  StrBuf stream;
};

// Finds the procedure for a callback. An answer that comes while no reconcile has installed one,
// or while the key holds another kind of handler, ends in IllegalCommand and a null result.
DmReconcileData* Installed(Rh* rh, Error* e) {
  StrRef key(kReconcileData);
  Handler* h = rh->handles->Find(&key);
  DmReconcileData* proc = h ? dynamic_cast<DmReconcileData*>(h->lastChance) : nullptr;
  if (!proc) e->Set(MsgServer::IllegalCommand);
  return proc;
}

bool HasWildcard(const StrPtr& s) { return strchr(s.Text(), '*') || strstr(s.Text(), "..."); }

// The local form of the user's argument: how a path below it is shown.
struct UserForm {
  StrBuf absolute;  // the argument's folder as a local path
  StrBuf written;   // the same as the user wrote it
  // Stays false for an argument in // syntax, which has no local spelling to give back; Show then
  // returns the full local path.
  bool active = false;

  void Set(const StrPtr& arg, const StrPtr& cwd) {
    if (arg.Length() >= 2 && arg[0] == '/' && arg[1] == '/') return;
    const char* text = arg.Text();
    const char* wild = text + arg.Length();
    for (const char* w : {"*", "...", "%%"})
      if (const char* p = strstr(text, w)) wild = std::min(wild, p);
    const char* slash = nullptr;
    for (const char* p = text; p < wild; ++p)
      if (*p == '/') slash = p;
    written.Set(text, slash ? static_cast<int>(slash + 1 - text) : 0);
    if (text[0] == '/') absolute = written;
    else absolute << cwd << "/" << written;
    active = true;
  }
  void Show(const StrPtr& local, StrBuf& out) const {
    int n = absolute.Length();
    if (!active || local.Length() < n || strncasecmp(local.Text(), absolute.Text(), n)) {
      out = local;
      return;
    }
    out = written;
    out << (local.Text() + n);
  }
};

// A folder the add walk starts in: the view entry up to its wildcard.
struct Root {
  StrBuf dir;
  bool traverse = false;
};

// Turns the view into the folders to search. /ws/src/... gives /ws/src with traverse set,
// /ws/src/a*.c gives the same folder without it, and an entry with no wildcard gives its whole
// path. Unmapped entries and those without a local form are passed over, so the result can be
// empty, as it is for a null view.
void Roots(Rh* rh, MapTable* view, std::vector<Root>& out) {
  std::set<std::string> seen;
  for (int i = 0; view && i < view->Count(); ++i) {
    MapItem* m = view->Get(i);
    if (MapTable::GetFlag(m) == MapFlagUnmap) continue;
    Error le;
    const StrPtr* local = rh->GetCaller()->ClientPathToLocal(MapTable::GetStr(m, RHS)->Text(), &le);
    if (!local) continue;
    Root r;
    const char* text = local->Text();
    const char* wild = nullptr;
    for (const char* w : {"*", "...", "%%"})
      if (const char* p = strstr(text, w)) wild = wild ? std::min(wild, p) : p;
    if (wild) {
      const char* slash = wild;
      while (slash > text && *slash != '/') --slash;
      r.dir.Set(text, static_cast<int>(slash - text));
      r.traverse = strstr(text, "...") != nullptr;
    } else {
      r.dir = *local;
    }
    // The suffix keeps a folder wanted with its subfolders apart from the same folder wanted
    // alone; exact repeats are dropped.
    if (seen.insert(std::string(r.dir.Text()) + (r.traverse ? "/..." : "")).second)
      out.push_back(r);
  }
}

// Prefers the digest stored with the revision. Without one the archive is opened in expanded form
// and read to compute it, which costs far more on large files.
void Digest(Rh* rh, const DmrRev& rev, StrBuf& out, Error* e) {
  if (DmtDigestIsSet(rev.REdigest)) {
    DmtFmtDigest(rev.REdigest, out);
    return;
  }
  std::unique_ptr<Lbr> archive(rh->OpenRevArchive(rev, kRhArchiveExpanded, kAuditArchive, e));
  if (archive) rh->LbrDigest(archive.get(), out, e);
}

// The client compares each file it has with the have revision.
bool CheckEdits(Rh* rh, const Settings& s, DmReconcileData& proc, Error* e) {
  // The caller comes here with edits, deletes or both set, so "deletes" is right once the first
  // two tests fail. The word returns with each answer and goes to ActionOf.
  const char* what = s.edits && s.deletes ? "all" : s.edits ? "edits" : "deletes";
  int index = 0;
  proc.Reset();
  while (DmReconcileRow* row = proc.Next()) {
    if (rh->Cancelled(0)) return false;
    // Counted before any of the skips below, so the number stays the row's position in the
    // procedure. If row 2 has no local path, the next request still carries 3, and FileAt finds
    // the right row.
    int at = index++;
    Error le;
    const StrPtr* local = rh->GetCaller()->ClientPathToLocal(row->file, &le);
    if (!local) {
      rh->ReportError(&le);
      continue;
    }
    StrBuf path(*local);
    // Files that cannot be opened here are only reported: their archives
    // are not read for a digest they do not store.
    if (s.edits && (row->open.state != DmpOpenNotLocal || DmtDigestIsSet(row->rev.REdigest))) {
      // Reached only when edits are wanted; a run for deletes alone opens no archive. A digest
      // that fails is reported and its file left out, and the remaining rows go on.
      StrBuf digest;
      Digest(rh, row->rev, digest, &le);
      if (rh->ReportIfError(&le)) continue;
      rh->SetVar(QXTag::v_digest, digest);
    }
    // "do" and "index" are the names serverReconcileFile passes to CheckCallback, so the two
    // places have to change together.
    rh->SetSignedVar("do", StrRef(what));
    rh->SetSignedVar("index", DmtFmtInt(at));
    rh->SetSignedFunc2("server-ReconcileFile", 0, nullptr);
    rh->SetVar(QXTag::v_path, path);
    // The client makes its file from the type's code, as for a transfer.
    rh->SetTypeVar(row->open.work.WOtype, 0, 0);
    rh->SetVar(QXTag::v_handle, kHandle);
    rh->SetVar(QXTag::v_confirm, "server-ReconcileFile");
    rh->SetClientRootVar();
    rh->InvokeDuplex(QXTag::c_ReconcileEdit);
  }
  // Each answer writes an action into its row. They must be in before the rows are rewound and
  // read for results.
  rh->FlushDuplex();
  proc.Reset();
  return !e->Test() && !rh->Cancelled(0);
}

// The client lists the files below each folder of the limited view.
bool FindAdds(Rh* rh, const Settings& s, DmReconcileData& proc, MapTable* view, Error* e) {
  std::vector<Root> roots;
  Roots(rh, view, roots);
  bool dropped = false;
  for (const Root& r : roots) {
    if (rh->Cancelled(0)) return false;
    rh->SetSignedFunc2("server-ReconcileAdds", 0, nullptr);
    if (r.traverse) rh->SetVar("traverse", "");
    if (s.force) rh->SetVar(QXTag::v_force, "");
    if (s.noIgnore) rh->SetVar("skipIgnore", "");
    rh->SetVar(QXTag::v_dir, r.dir);
    rh->SetVar(QXTag::v_handle, kHandle);
    rh->SetVar(QXTag::v_confirm, "server-ReconcileAdds");
    int n = 0;
    // The view is sent from its last entry to its first. The counter n moves only for entries that
    // have a local form, so the names have no gaps: of three entries whose middle one is skipped,
    // the last becomes mapTable0 and the first mapTable1.
    for (int i = view->Count() - 1; i >= 0; --i) {
      MapItem* m = view->Get(i);
      Error le;
      const StrPtr* local =
          rh->GetCaller()->ClientPathToLocal(MapTable::GetStr(m, RHS)->Text(), &le);
      if (!local) continue;
      StrBuf line, name;
      switch (MapTable::GetFlag(m)) {
        case MapFlagUnmap: line << "-"; break;
        case MapFlagOverlay: line << "+"; break;
        case MapFlagHavemap: line << "$"; break;
        default: break;
      }
      line << *local;
      name << "mapTable" << n++;
      rh->SetVar(name, line);
    }
    rh->InvokeDuplex(QXTag::c_ReconcileAdd);
    // Done once per argument, after the first request is queued. The actions of the known files
    // were settled by CheckEdits, which runs before this method.
    if (!dropped) {
      // The unchanged files are let go while the client walks its folders.
      rh->FlushTransport();
      proc.DropUndecided();
      dropped = true;
    }
    // The answers for one folder are taken in before the next folder is asked for;
    // serverReconcileAdds appends its rows to the procedure meanwhile.
    rh->FlushDuplex();
    if (e->Test()) return false;
  }
  proc.Reset();
  return !rh->Cancelled(0);
}

// Reports one row and, unless previewing, opens it; false when the row
// is not one to report.
bool Result(Rh* rh, const Settings& s, DmReconcileData& proc, DmReconcileRow& row,
            const UserForm& form, RhOpenedHere& here, Error* e) {
  DmrWorking& w = row.open.work;
  if (w.WOaction != DmtActAdd && w.WOaction != DmtActEdit && w.WOaction != DmtActDelete)
    return false;
  Error le;
  const StrPtr* lp = rh->GetCaller()->ClientPathToLocal(w.WOcfile, &le);
  if (!lp) {
    // The row counts as reported, so the caller does not add the message for an empty result.
    rh->ReportError(&le);
    return true;
  }
  StrBuf local(*lp), shown;
  form.Show(local, shown);
  bool add = w.WOaction == DmtActAdd;
  // A row without a type is excluded first, since kDmpOpenNoType marks the absence of a type and
  // its bits say nothing.
  if (add && w.WOtype != kDmpOpenNoType && (w.WOtype & 0x40)) {
    proc.CheckExclusiveAdd(row, e);
    if (e->Test()) return true;
  }
  int level = rh->ActionNameLevel();
  bool toOpen = row.open.state == DmpOpenAdd || row.open.state == DmpOpenEdit;
  row.open.typeUndetermined = w.WOtype == kDmpOpenNoType || (w.WOtype & kFtBaseMask) == kFtPartial;
  if (toOpen) {
    // Two new files whose names differ only in case are one file where
    // the server folds case: the later is refused as an add of it would be.
    here.Check(row.open, w.WOaction, !s.preview || (add && s.tagged && row.open.typeUndetermined));
    // The check above may have changed the state, so it is read again here. A refused file is
    // reported and not opened.
    if (row.open.state != DmpOpenAdd && row.open.state != DmpOpenEdit) {
      Error msg;
      if (DmpOpenStateMessage(row.open, level, &msg)) rh->ReportError(&msg);
      return true;
    }
  }
  // Three ways out: a tagged row when the file is to be opened and its type is known; a plain
  // message when output is untagged or the file is not to be opened; and nothing yet for a tagged
  // add of undetermined type, which is left to the open exchange below.
  if (s.tagged && toOpen && !(add && row.open.typeUndetermined)) {
    rh->SetVar("depotFile", w.WOdfile);
    rh->SetVar("clientFile", local);
    if (s.localPaths) rh->SetVar("localFile", shown);
    rh->SetVar("workRev", DmtFmtInt(w.WOwrev));
    rh->SetVar("action", DmtFmtAction(w.WOaction, level));
    rh->SetVar("type", DmtFmtFileType(&w.WOtype, 0));
    rh->Invoke(QXTag::c_FstatInfo);
  } else if (!s.tagged || !toOpen) {
    Error msg;
    if (DmReconcileData::StateMessage(row, level, s.localPaths ? &shown : nullptr, s.statusForm,
                                      &msg))
      rh->ReportError(&msg);
  }
  // Such a row has had its message; the warnings and the open below are for files that can be
  // opened.
  if (!toOpen) return true;

  Error msg;
  if (DmReconcileData::OutOfDateWarning(row, &msg)) rh->ReportError(&msg);
  if (rh->ApiLevel() > kLevelStreamWarning) {
    DmCommandEnv* env = rh->GetCommandEnv();
    bool streamDepot = env && env->DepotTypeOf(w.WOdfile) == kDmDepotStream;
    if (DmpOpenStreamWarning(row.open, s.stream, streamDepot, &msg)) rh->ReportError(&msg);
  }
  while (const DmrLocks* lock = proc.NextLock()) {
    DmReconcileData::LockMessage(*lock, &msg);
    rh->ReportError(&msg);
  }

  // The open exchange decides by the open states: a delete is one of its own.
  DmpOpenRow open = row.open;
  // Set on a copy, and only after the messages above have read the row's own state.
  if (w.WOaction == DmtActDelete) open.state = DmpOpenDelete;
  if (s.preview) {
    // Even a preview has to run the exchange here, because the tagged row was held back above for
    // want of a type.
    if (add && s.tagged && open.typeUndetermined) {
      if (s.localPaths) rh->SetVar("localFile", shown);
      RhOpenRoundTrip(rh, open, local, true, true, false);
    }
    return true;
  }
  // The mode change is sent ahead of the open request, and for edits alone: a deleted file is no
  // longer there to change.
  if (w.WOaction == DmtActEdit) {
    rh->SetVar(QXTag::v_path, local);
    rh->SetTypeVar(w.WOtype, 0, 0);
    rh->SetPermsVar(w.WOtype, 1);
    rh->SetClientRootVar();
    rh->Invoke(QXTag::c_ChmodFile);
  }
  if (add && s.localPaths) rh->SetVar("localFile", shown);
  RhOpenRoundTrip(rh, open, local, s.tagged, false, false);
  return true;
}

// One argument; false when the command must stop.
bool ReconcileArgument(Rh* rh, const Settings& s, DmFileMapper& fm, const StrPtr& arg,
                       RhOpenedHere& here, Error* e) {
  // Trouble with the argument itself goes to this error, is reported and returns true, so the next
  // argument still runs. Errors in e stop the command.
  Error ae;
  bool wild = HasWildcard(arg);
  // A pattern may not carry a revision. A plain name is checked as a file to add, unless force
  // lets wildcard characters stand in it; the WildAdd refusal is reworded below to tell the user
  // that force is needed.
  fm.SetArg(&arg, wild ? kDmArgNoRev1 : s.force ? kDmArgWild : kDmArgAddFile, &ae);
  if (ae.CheckId(MsgDm::WildAdd)) {
    ae.Clear();
    ae.Set(MsgDm::ReconcileNeedForce) << arg;
  }
  if (rh->ReportIfError(&ae)) return true;

  MapTable* view = fm.ClientMap();
  bool adds = s.adds;
  // When nothing in the view can be searched, adds are switched off before the procedure is built,
  // and FindAdds is not called.
  if (adds) {
    std::vector<Root> roots;
    Roots(rh, view, roots);
    adds = !roots.empty();
  }
  DmReconcileData* proc = new DmReconcileData(&fm, s.change, s.edits || s.deletes, adds, e);
  std::unique_ptr<DmReconcileData> owned(proc);
  if (e->Test()) return false;
  StrRef key(kReconcileData);
  // Has to come before the first request: the callbacks find the procedure by this key.
  rh->handles->Install(&key, proc, e);
  if (e->Test()) return false;
  UserForm form;
  if (s.localPaths) form.Set(arg, rh->GetCaller()->Cwd());

  // Known files come first, then new ones. A failure or cancel in the first step skips the second.
  bool ok = (!(s.edits || s.deletes) || CheckEdits(rh, s, *proc, e)) &&
            (!adds || FindAdds(rh, s, *proc, view, e));
  // Sent even when a step above failed or was cancelled, hence before the test of ok.
  rh->Invoke(QXTag::c_ReconcileFlush);
  if (!ok) return false;

  int counted = 0;
  proc->Reset();
  while (!e->Test() && !rh->Cancelled(0)) {
    DmReconcileRow* row = proc->Next();
    if (!row) break;
    if (Result(rh, s, *proc, *row, form, here, e)) ++counted;
  }
  // An argument that yields no row gets a message, not a failure, and the command goes on to the
  // next one.
  if (!counted && !e->Test()) {
    Error msg;
    DmReconcileData::EmptyResult(&arg, &msg);
    rh->ReportError(&msg);
  }
  return !e->Test() && !rh->Cancelled(0);
}

}  // namespace

// Serves both commands, told apart by "func". Flags and client level are checked before the
// command starts, so a usage error touches no lock or table.
void userReconcile(Rh* rh, Error* e) {
  rh->SetLanguage();
  StrPtr* func = rh->GetVar("func", e);
  if (e->Test()) return;
  bool status = *func == "user-status";
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags(status ? "status" : "reconcile"), kArgMask,
             status ? MsgServer::UseStatus : MsgServer::UseReconcile, e);
  if (e->Test()) return;
  Settings s;
  s.adds = opts['a'];
  s.edits = opts['e'];
  s.deletes = opts['d'];
  // With status, -A already stands for the full set, so naming single kinds beside it is a usage
  // error.
  if (status && opts['A'] && (s.adds || s.edits || s.deletes)) {
    e->Set(MsgServer::UseStatus);
    return;
  }
  if (!s.adds && !s.edits && !s.deletes) s.adds = s.edits = s.deletes = true;
  s.force = opts['f'];
  s.noIgnore = opts['I'];
  s.localPaths = status || opts['l'];
  // Plain status previews in the status form; status -A opens files and uses the ordinary form;
  // reconcile -n previews in the ordinary form.
  s.preview = status ? !opts['A'] : opts['n'] != nullptr;
  s.statusForm = status && !opts['A'];
  if (rh->ClientLevel() <= kLevelReconcile) {
    e->Set(MsgServer::OldReconcileClient);
    return;
  }
  bool changeGiven;
  if (!RhScanTypeAndChange(opts, nullptr, changeGiven, s.change, e)) return;

  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  // A preview opens nothing, so it asks for reading alone when the replica decides whether to
  // forward.
  int needs = s.preview ? Rh::kNeedReadMeta : Rh::kNeedReadMeta | Rh::kNeedWriteMeta;
  if (rh->ForwardIfReplica(needs, e)) return;
  DmCaller* caller = rh->GetCaller();
  DmContext* dm = rh->GetDm();
  DmFileMapper fm;
  fm.Init(dm, rh->GetCommandEnv(), caller, kDmAccessOpen, e);
  if (e->Test()) return;
  rh->GetServerLocks()->Lock(StrRef("clients"), caller->Client().DOname, 1, e);
  if (e->Test()) return;
  if (changeGiven && !RhCheckOwnChange(rh, s.change, true, e)) return;
  s.tagged = rh->TaggedRows() && rh->ApiLevel() > kLevelTagged;
  RhClientStream(rh, s.stream, e);
  if (e->Test()) return;

  // One object for all arguments, so that a clash between new files is also seen when they come
  // from different arguments.
  RhOpenedHere here(rh, e);
  if (e->Test()) return;
  // Stands in for a missing argument: everything below the current directory.
  StrRef below("...");
  for (int i = 0; i < args.Count(); ++i) {
    const StrPtr* arg = args.Arg(i);
    if (!ReconcileArgument(rh, s, fm, arg ? *arg : below, here, e)) {
      // The opens already batched are still flushed, with an error of their own so that the one in
      // e is not overwritten.
      Error ignored;
      rh->FlushOpenBatch(2, &ignored);
      return;
    }
  }
  rh->FlushDuplex();
  rh->FlushOpenBatch(2, e);
  rh->EndCommand(e);
}

// Runs for each answer to CheckEdits and only records the action; reporting and opening wait for
// the last pass.
void serverReconcileFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("server-ReconcileFile", {"do", "index"}, e)) return;
  StrPtr* status = rh->GetVar(QXTag::v_status, e);
  StrPtr* what = rh->GetVar("do", e);
  StrPtr* index = rh->GetVar("index", e);
  if (e->Test()) return;
  DmReconcileData* proc = Installed(rh, e);
  if (!proc) return;
  // Only a plain count below the row total names a row.
  int at = -1;
  // At most nine digits, so the largest value, 999999999, fits an int. Anything else, an empty
  // value or a sign included, leaves -1.
  bool digits = index->Length() > 0 && index->Length() < 10;
  for (int i = 0; digits && i < index->Length(); ++i) digits = isdigit((*index)[i]) != 0;
  if (digits) at = index->Atoi();
  DmReconcileRow* row = proc->FileAt(at, e);
  if (!row) return;
  row->open.work.WOaction =
      static_cast<unsigned char>(DmReconcileData::ActionOf(*what, *status));
}

// Takes the files the client found below one folder and appends a row for each that is new. A bad
// name is reported and skipped without losing the rest of the list.
void serverReconcileAdds(Rh* rh, Error* e) {
  if (!rh->CheckCallback("server-ReconcileAdds", {}, e)) return;
  bool force = rh->GetVar(QXTag::v_force) != nullptr;
  DmReconcileData* proc = Installed(rh, e);
  if (!proc) return;
  DmContext* dm = rh->GetDm();
  // A mapper of its own, because SetArg below changes it for each file, while the command's mapper
  // still holds the argument the procedure was built on.
  DmFileMapper fm;
  fm.Init(dm, rh->GetCommandEnv(), rh->GetCaller(), kDmAccessOpen, e);
  if (e->Test()) return;
  std::unique_ptr<MapTable> typeMap(dm->GetView(StrRef("typemap"), e));
  if (e->Test()) return;
  int added = 0;
  // The names are numbered from 0 and the first missing number ends the list.
  for (int i = 0;; ++i) {
    StrBuf var;
    var << QXTag::v_file << i;
    StrPtr* file = rh->GetVar(var);
    if (!file) break;
    StrBuf name(*file);
    Error fe;
    fm.SetArg(&name, force ? kDmArgWild : kDmArgAddFile, &fe);
    if (fe.Test()) {
      bool wild = fe.CheckId(MsgDm::WildAdd);
      fe.Clear();
      fe.Set(wild ? MsgDm::ReconcileNeedForce : MsgDm::ReconcileBadName) << name;
      rh->ReportError(&fe);
      continue;
    }
    MapTable* view = fm.ClientMap();
    MapItem* line = nullptr;
    for (int j = 0; view && j < view->Count() && !line; ++j)
      if (MapTable::GetFlag(view->Get(j)) != MapFlagUnmap) line = view->Get(j);
    // A file the view does not map is passed over without a message.
    if (!line) continue;
    StrBuf dfile(MapTable::GetStr(line, LHS)->Text()), cfile(MapTable::GetStr(line, RHS)->Text());
    // Folders can overlap, as when /ws/src is searched both with and without its subfolders, so
    // the same file may be listed twice.
    if (proc->Known(dfile)) continue;
    // The view may map files the user may not open.
    MapTable* access = fm.AccessMap();
    if (access && !access->Check(LHS, dfile)) {
      fe.Set(MsgDm::ExPROTECT2) << name;
      rh->ReportError(&fe);
      continue;
    }
    proc->AddNewFile(typeMap.get(), dfile, cfile, proc->AddRevision(dfile), &fe);
    if (rh->ReportIfError(&fe)) continue;
    ++added;
  }
  // New rows are appended in the order of the client's list, so the results are sorted again once
  // something was added.
  if (added) proc->SortResults();
}
