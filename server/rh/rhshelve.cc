// "user-shelve", "dm-ShelveChange" and "dm-ShelveOpen": the content of the
// files opened in a pending change stored on the server as the change's
// shelf, replaced or deleted. Two collections of the same files under two
// lock sets, with the client's transfer between them and no table lock
// held while content travels; shelved copies being replaced are marked
// locked meanwhile, so another shelve backs off instead of reading a
// half-written shelf.

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "net/qxtag.h"
#include "server/db/dbatomic.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmspecchange.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/dmserver.h"
#include "server/dm/proc/dmpshelve.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrdurable.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhcasetwins.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhpack.h"
#include "server/rh/rhspeccmd.h"
#include "server/rh/rhtrigger.h"
#include "support/error.h"
#include "support/handler.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

const char kHandle[] = "shelve";
constexpr int kLevelTagged = 57;
// File type bit of files only one workspace may open at a time (+l).
constexpr int kFtExclusive = 0x40;

class ShelveCmd {
 public:
  ShelveCmd(Rh* rh, int level, int argc, const StrPtr* argv, Error* e)
      : rh(rh), fm(new DmFileMapper), level(level) {
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    for (const StrBuf& a : args) refs.emplace_back(a.Text(), a.Length());
    fm->Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), level, e);
    if (!e->Test()) fm->SetArg(nullptr, kDmArgNoRev1, e);
    if (!e->Test())
      rh->GetServerLocks()->Lock(StrRef("clients"), rh->GetCaller()->Client().DOname, 1, e);
  }
  ~ShelveCmd() {
    if (markLock) {
      Error ue;
      rh->GetServerLocks()->Unlock(StrRef(kHandle), DmtFmtInt(change), &ue);
    }
    LbrDurable::DropReplacements();
    delete lockSet;
    delete proc;
    delete fm;
    delete triggers;
  }
  ShelveCmd(const ShelveCmd&) = delete;
  ShelveCmd& operator=(const ShelveCmd&) = delete;

  void Run(Error* e);

  int change = 0;
  int tag = 0;
  int openFiles = 0;
  int force = 0, del = 0, replace = 0;

 private:
  DmContext* Dm() { return rh->GetDm(); }
  void Aborted(Error* e) { e->Set(MsgServer::ShelveAborted) << DmtFmtInt(change); }
  void ReleaseLockSet() {
    delete lockSet;
    lockSet = nullptr;
  }
  void LoadTriggers(Error* e);
  void RunTriggers(int type, Error* e);
  void BuildProcedure(int first, Error* e);
  void Check(Error* e);
  void CheckMovePairs(Error* e);
  void ReportBlocked(Error* e);
  bool TakeMarkLock(Error* e);
  void MarkShelved(int flag, Error* e);
  void SendFiles(Error* e);
  void CopyFromSource(DmpShelveRow& r, Error* e);
  void WriteShelf(Error* e);
  int ShelvedLeft(Error* e);
  void DeleteOldArchives();
  void DropNewArchives();

  Rh* rh;
  DmFileMapper* fm;
  int level;
  std::vector<StrBuf> args;
  std::vector<StrRef> refs;  // args as the array the trigger loader takes
  DmpShelve* proc = nullptr;
  DbQuery* lockSet = nullptr;
  std::vector<DmrWorking> snapshot;
  bool snapshotTaken = false;
  // The archive revisions the transfer writes that no shelved revision
  // named before: a shelf that does not stand leaves none of them.
  std::vector<DmrRev> newArchives;
  RhTrigger* triggers = nullptr;
  bool markLock = false;  // the change's lock that the marks stand under
};

void ShelveCmd::LoadTriggers(Error* e) {
  delete triggers;
  triggers = new RhTrigger(rh);
  if (!args.empty())
    triggers->LoadForFileArgs(refs.data(), static_cast<int>(refs.size()), level, change, e);
  else
    triggers->LoadForChange(fm, change, e);
  triggers->SetVar("changelist", DmtFmtChange(&change));
  triggers->SetVar("change", DmtFmtChange(&change));
}

void ShelveCmd::RunTriggers(int type, Error* e) {
  if (!triggers) return;
  triggers->Run(type, e);
  if (e->Test() && type != kTriggerShelveCommit) e->Set(MsgServer::ShelveTriggersFailed);
}

void ShelveCmd::BuildProcedure(int first, Error* e) {
  delete proc;
  proc = new DmpShelve(fm, change);
  if (args.empty()) {
    proc->AddFiles(fm, del, nullptr, e, e);
  } else {
    for (const StrBuf& a : args) {
      DmFileMapper pm;
      pm.Init(Dm(), rh->GetCommandEnv(), rh->GetCaller(), level, e);
      if (!e->Test()) pm.SetArg(&a, kDmArgNoRev1, e);
      if (e->Test()) return;
      Error warn;
      proc->AddFiles(&pm, del, &a, &warn, e);
      if (e->Test()) return;
      if (first) rh->ReportIfError(&warn);
    }
  }
  if (e->Test()) return;
  bool changed = false;
  if (first) {
    snapshot = proc->Files();
    snapshotTaken = true;
  } else if (snapshotTaken && proc->SameFiles(snapshot)) {
    proc->SetFiles(snapshot);
    changed = true;
  }
  ReleaseLockSet();
  lockSet = new DbQuery(Dm()->Tables());
  lockSet->GetDb(kDmtTabResolvex, first ? 1 : 2);
  lockSet->GetDb(kDmtTabRevsh, first ? 1 : 2);
  lockSet->GetDb(kDmtTabWorkingx, 2);
  lockSet->GetDb(kDmtTabResolve, 1);
  lockSet->GetDb(kDmtTabWorking, 1);
  lockSet->GetDb(kDmtTabLocks, 1);
  lockSet->GetDb(kDmtTabRevsx, 1);
  lockSet->GetDb(kDmtTabRev, 1);
  if (!first && proc->AttrCount()) lockSet->GetDb(kDmtTabTraits, 2);
  if (!lockSet->LockAll(e)) {
    ReleaseLockSet();
    return;
  }
  proc->Run(force, replace, del, first, e);
  if (!e->Test() && changed) {
    e->Set(MsgServer::SubmitDataChanged);
    Aborted(e);
  }
  if (e->Test()) ReleaseLockSet();
}

void ShelveCmd::Check(Error* e) {
  int refused = 0, toShelve = 0, toDelete = 0;
  // A root naming its archives as its depot files are, on a disk that
  // folds names: two copies this shelf stores that the disk takes for one
  // would be one archive, the later written over the earlier.
  const DmServer* server = rh->GetServer();
  const bool plainOnFolding = server && server->RootFolding() && !server->EscapesArchiveNames();
  std::vector<std::string> stored;
  proc->Reset();
  while (DmpShelveRow* r = proc->Next()) {
    if (plainOnFolding && r->shelveop != DmpShelveRemove &&
        (r->content == DmpShelveFromClient || r->content == DmpShelveCopyArchive))
      stored.emplace_back(r->rev.REafile.Text(), static_cast<size_t>(r->rev.REafile.Length()));
    int s = r->shelvestate;
    if (s == DmpShelveNoPerm || s == DmpShelveShelfResolve || s == DmpShelveUnshelvedBy) {
      Error m;
      DmpShelve::FormatRow(*r, change, &m);
      rh->ReportError(&m);
      ++refused;
    } else if (r->shelveop == DmpShelveRemove) {
      ++toDelete;
    } else {
      ++toShelve;
    }
  }
  for (const auto& pair : RhCaseTwins::OnOneArchive(stored, nullptr, ".")) {
    Error m;
    m.Set(MsgServer::ShelveArchiveTwin) << StrRef(pair.first.c_str(), static_cast<int>(pair.first.size()))
                                        << StrRef(pair.second.c_str(), static_cast<int>(pair.second.size()));
    rh->ReportError(&m);
    ++refused;
  }
  if (refused) Aborted(e);
  else if (!del && !toShelve) e->Set(MsgServer::NoShelve);
  else if (del && !toDelete) e->Set(MsgServer::NoShelveDelete);
}

void ShelveCmd::CheckMovePairs(Error* e) {
  if (!proc->CheckMovePairs()) return;
  proc->Reset();
  while (DmpShelveRow* r = proc->Next()) {
    if (r->shelvestate != DmpShelveMoveHalf) continue;
    Error m;
    DmpShelve::FormatRow(*r, change, &m);
    rh->ReportError(&m);
  }
  Aborted(e);
}

void ShelveCmd::ReportBlocked(Error* e) {
  proc->Reset();
  while (DmpShelveRow* r = proc->Next()) {
    if (r->shelvestate != DmpShelveLocked && r->shelvestate != DmpShelveUnlocked) continue;
    Error m;
    DmpShelve::FormatRow(*r, change, &m);
    rh->ReportError(&m);
  }
  Aborted(e);
}

// The marks of the shelved copies of a change stand for as long as the
// shelve that set them holds the change's lock "shelve"/change: a mark
// found while no one holds it was left by a shelve that was killed or could
// not take it back (the journal full), and is taken over. Taken under the
// first pass's table locks, so it is never waited for there.
bool ShelveCmd::TakeMarkLock(Error* e) {
  bool marks = false;
  proc->Reset();
  while (DmpShelveRow* r = proc->Next())
    marks = marks || (r->shelveop != DmpShelveStore && r->hasShelved);
  if (!marks || !rh->GetServerLocks()->Enabled()) return true;
  markLock = rh->GetServerLocks()->TryLock(StrRef(kHandle), DmtFmtInt(change), 1, e);
  if (e->Test()) return false;
  proc->SettleMarks(!markLock);
  return true;
}

void ShelveCmd::MarkShelved(int flag, Error* e) {
  proc->Reset();
  while (DmpShelveRow* r = proc->Next()) {
    if (r->shelveop == DmpShelveStore || !r->hasShelved) continue;
    r->shelved.WOislocked = flag;
    Dm()->PutWorkingX(r->shelved, e);
    if (e->Test()) return;
  }
}

// The integration source's archive copied into the shelved revision's.
void ShelveCmd::CopyFromSource(DmpShelveRow& r, Error* e) {
  const DmrRev* source = nullptr;
  while (DmpShelveResolve* item = proc->Item())
    if (item->resolve.RShow >= 2 && item->resolve.RShow <= 5 && item->source.REdfile.Length()) {
      source = &item->source;
      break;
    }
  if (!source) {
    e->Set(MsgServer::NoInteg) << r.rev.REdfile;
    return;
  }
  if (source->REaction == DmtActPurge) {
    e->Set(MsgServer::SubmitPurgedCopy) << r.rev.REdfile << DmtFmtRev(&r.rev.RErev);
    return;
  }
  std::unique_ptr<Lbr> from(rh->OpenRevArchive(*source, 0, kAuditShelve, e));
  std::unique_ptr<Lbr> to(e->Test() ? nullptr : rh->OpenRevArchive(r.rev, 0, kAuditShelve, e));
  if (!e->Test()) Lbr::CopyArchive(to.get(), from.get(), e);
}

void ShelveCmd::SendFiles(Error* e) {
  int failures = 0;
  DmCaller* caller = rh->GetCaller();
  const int actionLevel = rh->ActionNameLevel();
  DbSchema* revSchema = RhTableSchema(kDmtTabRev);
  DbSchema* workSchema = RhTableSchema(kDmtTabWorking);
  StrBuf handle(kHandle);
  // A failure left from an earlier shelve on this connection is not ours.
  rh->handles->AnyErrors(&handle);
  proc->Reset();
  bool first = true;
  while (!rh->Cancelled(0)) {
    DmpShelveRow* r = proc->Next();
    if (!r) break;
    if (r->shelveop == DmpShelveRemove) continue;
    const DmrWorking& w = r->work;
    if (tag) {
      // The change travels with the first row only.
      if (first && change) rh->SetVar("change", DmtFmtInt(change));
      if (first && openFiles) rh->SetVar("openFiles", DmtFmtInt(openFiles));
      first = false;
      rh->SetVar("depotFile", r->rev.REdfile);
      rh->SetVar("rev", DmtFmtIntOrNone(&r->rev.RErev));
      rh->SetVar("action", DmtFmtAction(w.WOaction, actionLevel));
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error m;
      m.Set(MsgDm::SubmitTransfer) << DmtFmtAction(w.WOaction, actionLevel) << r->rev.REdfile
                                   << DmtFmtRev(&r->rev.RErev);
      rh->ReportError(&m);
    }
    if (w.WOtype & kFtExclusive) {
      Error m;
      m.Set(MsgServer::ShelveXOpen) << w.WOdfile;
      rh->ReportError(&m);
    }
    Error le;
    const StrPtr* lp = caller->ClientPathToLocal(w.WOcfile, &le);
    if (!lp) {
      rh->ReportError(&le);
      ++failures;
      continue;
    }
    StrBuf local(*lp);
    const bool inPlace = r->hasOld && r->oldafile == r->rev.REafile && r->oldarev == r->rev.REarev;
    if ((r->content == DmpShelveCopyArchive || r->content == DmpShelveFromClient) &&
        !r->rev.REalazy && !inPlace)
      newArchives.push_back(r->rev);
    if (r->content == DmpShelveCopyArchive) {
      Error ce;
      CopyFromSource(*r, &ce);
      if (ce.IsFatal()) {
        *e = ce;
        return;
      }
      if (ce.Test()) {
        rh->ReportError(&ce);
        ++failures;
        continue;
      }
    } else if (r->content == DmpShelveFromClient) {
      const DmrWorking& old = r->shelved;
      if (r->shelveop == DmpShelveReplace && r->hasOld && old.WOtype == w.WOtype &&
          w.WOaction == DmtActEdit &&
          (old.WOaction == DmtActEdit || old.WOaction == DmtActInteg) &&
          DmtDigestIsSet(old.WOdigest)) {
        StrBuf hex;
        DmtFmtDigest(old.WOdigest, hex);
        rh->SetVar("serverDigest", hex);
      }
      rh->SetVar(QXTag::v_path, local);
      rh->SetTypeVar(w.WOtype, 0, 0);
      PackSignedRecordVar(rh, "depotRec", revSchema, &r->rev);
      PackSignedRecordVar(rh, "workRec", workSchema, &r->work);
      rh->SetSignedVar(QXTag::v_handle, handle);
      rh->SetSignedFunc2("dm-Transfer", 0, nullptr);
      rh->SetVar(QXTag::v_handle, kHandle);
      rh->SetVar("shelved", "");
      rh->SetVar(QXTag::v_open, "dm-ShelveOpen");
      rh->SetVar(QXTag::v_write, "lbr-WriteFile");
      rh->SetVar(QXTag::v_confirm, "dm-SubmitFile");
      rh->SetVar(QXTag::v_decline, "lbr-ForsakeFile");
      rh->SetClientRootVar();
      rh->InvokeDuplexRev(QXTag::c_SendFile);
      continue;
    }
    if ((r->content == DmpShelveCopyArchive || r->content == DmpShelveLazyCopy) &&
        DmtDigestIsSet(w.WOdigest) && !w.WOvirtual && w.WOtampered) {
      StrBuf hex;
      DmtFmtDigest(w.WOdigest, hex);
      rh->SetVar(QXTag::v_path, local);
      rh->SetVar("digest", hex);
      rh->SetTypeVar(w.WOtype, 0, 0);
      PackSignedRecordVar(rh, "workRec", workSchema, &r->work);
      rh->SetSignedVar(QXTag::v_handle, handle);
      rh->SetSignedFunc2("dm-LazyCheck", 0, nullptr);
      rh->SetVar(QXTag::v_handle, kHandle);
      rh->SetVar(QXTag::v_confirm, "dm-LazyCheck");
      rh->SetClientRootVar();
      rh->InvokeDuplex(QXTag::c_CheckFile);
    }
  }
  rh->FlushDuplex();
  rh->FlushSubmitBatch(2, e);
  if (e->Test()) {
    Aborted(e);
    return;
  }
  if (failures) Aborted(e);
  if (rh->handles->AnyErrors(&handle)) {
    e->Set(MsgServer::BadTransfers);
    Aborted(e);
  }
}

void ShelveCmd::WriteShelf(Error* e) {
  int now = 0;
  DmtDateNow(now);
  proc->Reset();
  while (DmpShelveRow* r = proc->Next()) {
    if (r->shelvestate) continue;
    if (r->shelveop != DmpShelveStore && r->hasShelved) {
      DmrWorking old = r->shelved;
      Dm()->PutTraits(&old.WOtraitlot, DmContext::TraitsRelease, e);
      if (!e->Test()) Dm()->DeleteWorkingX(old, r->shelveop == DmpShelveReplace, e);
      if (!e->Test()) {
        DmrRev onShelf;
        DmpShelvedRevKey(old, onShelf);
        Dm()->DeleteRevSh(onShelf, e);
      }
      if (e->Test()) return;
      if (r->shelveop == DmpShelveRemove) continue;
    }
    DmrWorking x = r->work;
    DmpShelvedName(change, x.WOdfile, x.WOcfile);
    x.WOclient = DmtFmtInt(change);
    x.WOislocked = 0;
    DmrRev& rev = r->rev;
    if (r->content != DmpShelveLazyCopy || !DmtDigestIsSet(rev.REdigest)) {
      memcpy(rev.REdigest, x.WOdigest, sizeof rev.REdigest);
      rev.REsize = x.WOsize;
    }
    // A client whose file equals the shelf's sends nothing, nor its size.
    if (rev.REsize == -1 && r->hasShelved && DmtDigestIsSet(x.WOdigest) &&
        !memcmp(x.WOdigest, r->shelved.WOdigest, sizeof x.WOdigest))
      rev.REsize = x.WOsize = r->shelved.WOsize;
    rev.REmodtime = x.WOmodtime;
    rev.REdate = now;
    Dm()->PutTraits(&x.WOtraitlot, DmContext::TraitsShare, e);
    rev.REtraitlot = x.WOtraitlot;
    if (!e->Test()) Dm()->PutWorkingX(x, e);
    while (!e->Test()) {
      DmpShelveResolve* item = proc->Item();
      if (!item) break;
      DmrResolve res = item->resolve;
      res.RStfile = x.WOcfile;
      Dm()->PutResolveX(res, e);
    }
    if (!e->Test()) Dm()->PutRevSh(rev, e);
    if (e->Test()) return;
  }
}

// Archives of replaced or deleted shelved revisions go only once the
// journal holds their removal, so a crash in between leaves a replayable
// record, never a shelved revision whose content vanished unrecorded.
void ShelveCmd::DeleteOldArchives() {
  proc->Reset();
  while (DmpShelveRow* r = proc->Next()) {
    if (r->shelvestate || r->shelveop == DmpShelveStore || !r->hasOld) continue;
    if (r->shelveop == DmpShelveReplace && r->rev.REafile == r->oldafile &&
        r->rev.REarev == r->oldarev && !r->rev.REalazy && !DmtIsDeleting(r->rev.REaction))
      continue;
    DmrRev old;
    old.REdfile = r->oldafile;
    old.REafile = r->oldafile;
    old.REarev = r->oldarev;
    old.REatype = r->oldatype;
    // The shelf stands whatever befalls the archive it no longer names.
    Error de;
    rh->RemoveRevArchive(old, 0, kAuditShelve, "shelve", StrRef::Null(), &de);
    rh->ReportFollowUpFailed(&de);
  }
  Error fe;
  Dm()->Flush(&fe);
}

// The shelved files of the change, once the shelf is written.
int ShelveCmd::ShelvedLeft(Error* e) {
  DmpShelve rest(fm, change);
  Error ignored;
  rest.AddFiles(fm, 1, nullptr, &ignored, e);
  return static_cast<int>(rest.Files().size());
}

// No journal record goes with these: none named them.
void ShelveCmd::DropNewArchives() {
  for (const DmrRev& rev : newArchives) {
    Error de;
    std::unique_ptr<Lbr> a(rh->OpenRevArchive(rev, 0, kAuditShelve, &de));
    if (a && !de.Test()) a->Delete(&de);
  }
  newArchives.clear();
}

void ShelveCmd::Run(Error* e) {
  DmCaller* caller = rh->GetCaller();
  if (!(del && force)) {
    if (!Dm()->GetOwnPendingChange(change, caller->Client().DOname, caller->User().USuser, e))
      return;
  }
  if (!del && !tag) {
    Error m;
    m.Set(MsgServer::ShelveBegin) << DmtFmtChange(&change);
    rh->ReportError(&m);
  }
  LoadTriggers(e);
  if (!e->Test()) BuildProcedure(1, e);
  if (!e->Test()) Check(e);
  if (!e->Test()) CheckMovePairs(e);
  if (!e->Test() && !TakeMarkLock(e)) Aborted(e);
  if (e->Test()) {
    ReleaseLockSet();
    return;
  }
  if (proc->LockCount()) {
    ReleaseLockSet();
    ReportBlocked(e);
    return;
  }
  MarkShelved(1, e);
  ReleaseLockSet();
  // Marks the journal could not take stop the shelve before any content
  // travels over the shelved copies.
  if (!e->Test()) Dm()->Tables()->HandOut(e);
  if (e->Test()) return;
  auto unmark = [this](Error* err) {
    LbrDurable::DropReplacements();
    DropNewArchives();
    Error me;
    if (proc) MarkShelved(0, &me);
    if (me.Test() && !err->Test()) *err = me;
  };
  RunTriggers(del ? kTriggerShelveDelete : kTriggerShelveSubmit, e);
  // New content of files already shelved waits beside their archives
  // until the shelf naming it stands, so a shelve cut anywhere never
  // shows it under the old records.
  if (!e->Test() && !del) {
    LbrDurable::HoldReplacements();
    SendFiles(e);
  }
  if (!e->Test() && rh->Cancelled(0)) e->Set(MsgServer::ShelveAborted) << DmtFmtInt(change);
  if (e->Test()) {
    unmark(e);
    return;
  }
  BuildProcedure(0, e);
  if (e->Test()) {
    if (!e->CheckId(MsgServer::ShelveAborted)) Aborted(e);
    unmark(e);
    return;
  }
  if (proc->LockCount()) {
    ReleaseLockSet();
    ReportBlocked(e);
    unmark(e);
    return;
  }
  int left = 0;
  {
    // The shelf and the change's shelved flag (what is left on the shelf
    // decides it) go in whole or not at all, so a shelve that fails leaves
    // nothing of its shelf and the cure it names starts afresh.
    DbAtomic group(Dm()->Tables(), false);
    WriteShelf(e);
    ReleaseLockSet();
    if (!e->Test()) left = ShelvedLeft(e);
    if (!e->Test()) Dm()->SetChangeShelved(change, left == 0, e);
    if (e->Test()) group.Undo(e);
    else group.Commit(e);
  }
  if (e->Test()) {
    unmark(e);
    Aborted(e);
    return;
  }
  newArchives.clear();
  {
    // One not put in is settled by recovery once this process is gone.
    Error pe;
    LbrDurable::PutReplacements(&pe);
    rh->ReportFollowUpFailed(&pe);
  }
  DeleteOldArchives();
  if (!del) {
    Error te;
    RunTriggers(kTriggerShelveCommit, &te);
    if (te.Test()) rh->ReportError(&te);
    if (!tag) {
      Error m;
      m.Set(MsgServer::ShelveComplete) << DmtFmtChangeTitle(&change);
      rh->ReportError(&m);
    }
  } else {
    Error m;
    if (left) m.Set(MsgServer::ShelveDelete) << DmtFmtInt(change) << DmtFmtInt(left);
    else m.Set(MsgServer::ShelveDelete) << DmtFmtInt(change);
    rh->ReportError(&m);
  }
  rh->EndCommand(e);
}

}  // namespace

void userShelve(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("shelve"), Options::OPT_ANY, MsgServer::UseShelve, e);
  if (e->Test()) return;
  const bool i = opts['i'], d = opts['d'], f = opts['f'], r = opts['r'];
  // Known once the command has started.
  auto tagged = [rh] { return rh->TaggedRows() && rh->ApiLevel() > kLevelTagged; };
  if (StrPtr* c = opts['c']) {
    if (i) {
      e->Set(MsgServer::UseShelvei);
      return;
    }
    if (r && (d || f)) {
      e->Set(MsgServer::UseShelvec);
      return;
    }
    if (r && !d && !args.Recheck(Options::OPT_NONE, MsgServer::UseShelver, e)) return;
    if (!rh->StartContentCommand(e)) return;
    std::vector<StrBuf> pats;
    for (int n = 0; n < args.Count(); ++n) pats.push_back(*args.Arg(n));
    ShelveCmd s(rh, d && f ? kDmAccessAdmin : kDmAccessOpen, static_cast<int>(pats.size()),
                pats.data(), e);
    if (e->Test()) return;
    DmtScanChange(s.change, *c, e);
    if (e->Test()) return;
    s.tag = tagged();
    s.force = f;
    s.del = d;
    s.replace = r || d;
    s.Run(e);
    return;
  }
  if (!i && (r || d || f)) {
    e->Set(MsgServer::UseShelvec);
    return;
  }
  if (i && (d || (r && f))) {
    e->Set(MsgServer::UseShelvei);
    return;
  }
  if (!args.Recheck(i ? Options::OPT_NONE : Options::OPT_DEFAULT,
                    i ? MsgServer::UseShelvei : MsgServer::UseShelveNoOpts, e))
    return;
  if (!rh->StartContentCommand(e)) return;
  {
    // Nothing opened in the default change: no form is worth editing.
    DmFileMapper fm;
    fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessOpen, e);
    if (!e->Test()) fm.SetArg(args.Arg(0), kDmArgNoRev1, e);
    if (e->Test()) return;
    DmpShelve opened(&fm, 0);
    Error warn;
    opened.AddFiles(&fm, 0, nullptr, &warn, e);
    if (e->Test()) return;
    if (opened.Files().empty()) {
      e->Set(MsgServer::NoDefaultShelve);
      rh->EndCommand(e);
      return;
    }
  }
  StrBufDict vars;
  if (tagged()) vars.SetVar("tag", "");
  if (f) vars.SetVar("doForce", "");
  if (r) vars.SetVar("replace", "");
  SpecCmd spec(rh, SpecSubmitChange);
  spec.Run(nullptr, i ? ActionInput : ActionEdit, 0, kDmAccessOpen, "dm-ShelveChange",
           args.Arg(0), nullptr, &vars, 0, e);
}

void dmShelveChange(Rh* rh, Error* e) {
  rh->CheckSignedFunc2("dm-ShelveChange", e);
  if (e->Test()) return;
  const int force = rh->GetVar("doForce") != nullptr;
  const int replace = rh->GetVar("replace") != nullptr;
  const int tagged = rh->GetVar("tag") != nullptr;
  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  SpecCmd spec(rh, SpecSubmitChange);
  if (!spec.ChangeForm(e)) return;
  ChangeMgr* changes = spec.Changes();
  if (e->Test() || !changes) return;
  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  ShelveCmd s(rh, kDmAccessOpen, 0, nullptr, e);
  if (e->Test()) return;
  s.change = changes->SavedChange();
  s.openFiles = changes->SavedFiles();
  s.tag = tagged;
  s.force = force;
  s.replace = replace;
  s.Run(e);
}

// The archive a shelved file's content is written into: the same opening
// as a submit's, under the shelve's handle.
void dmShelveOpen(Rh* rh, Error* e) { dmLbrOpen(rh, e); }
