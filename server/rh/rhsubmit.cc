// "user-submit", "dm-CommitSubmit" and "dm-LazyCheck": a pending change
// validated, locked and checked by its change-submit triggers, its contents
// pipelined in from the client, then committed as revisions. Each phase
// rebuilds the submit procedure and compares its checksum with the one the
// client returns, so a change whose file set moved between the phases is
// refused. No table lock is held while content travels.

#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/qxtag.h"
#include "server/db/dbatomic.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmjobmgr.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmspecchange.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpsubmit.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrdurable.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhcasetwins.h"
#include "server/rh/rhdispatch.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhheld.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhpack.h"
#include "server/rh/rhspeccmd.h"
#include "server/rh/rhtrigger.h"
#include "support/error.h"
#include "support/handler.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/msgos.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/strops.h"

namespace {

const char kHandle[] = "submit";
constexpr int kKeywordBits = 0x30;
constexpr int kStoredRevs = 0x80;
constexpr int kCounterMax = 2147483647;
constexpr unsigned kOptRevert = 0x1000;
constexpr unsigned kOptLeave = 0x2000;
constexpr unsigned kOptReopen = 0x4000;

// Reverse integration kinds by the record's kind and the resolve-result
// selector (0, 1, 2 and above).
int ReverseHow(int how, int selector) {
  static const int table[20][3] = {
      {10, 1, 10}, {10, 10, 10}, {10, 3, 11}, {10, 10, 10}, {10, 5, 10},
      {10, 10, 10}, {7, 10, 10}, {10, 10, 10}, {9, 9, 9},   {10, 10, 10},
      {10, 10, 10}, {10, 10, 10}, {10, 10, 10}, {10, 11, 11}, {15, 15, 15},
      {10, 10, 10}, {17, 10, 10}, {10, 10, 10}, {19, 10, 10}, {10, 10, 10}};
  if (how < 0 || how > 19) return 10;
  return table[how][selector > 2 ? 2 : selector < 0 ? 0 : selector];
}

bool Pending(int state) { return state & 0x555; }

void Info(Rh* rh, Error& msg) { rh->ReportError(&msg); }

// Has the client set the workspace file's mode: writable with force, else
// the one its type gives a file that is not open.
void SendChmod(Rh* rh, const StrPtr& local, int type, int force) {
  rh->SetVar(QXTag::v_path, local);
  rh->SetTypeVar(type, 0, 0);
  rh->SetPermsVar(type, force);
  rh->SetClientRootVar();
  rh->Invoke(QXTag::c_ChmodFile);
}

class SubmitCmd {
 public:
  SubmitCmd(Rh* rh, Error* e) : rh(rh), fm(new DmFileMapper) {
    fm->Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessWrite, e);
    if (!e->Test()) fm->SetArg(nullptr, kDmArgPlain, e);
    const DmrDomain& client = rh->GetCaller()->Client();
    stream = client.DOstream;
    base = stream;
    if (stream.Length() && !e->Test()) {
      DmrStream row;
      if (rh->GetDm()->GetNonVirtualStream(stream, row, e)) base = row.STstream;
    }
  }
  ~SubmitCmd() {
    delete proc;
    delete lockSet;
    delete triggers;
    delete fm;
  }

  void Validate(Error* e);
  void Commit(const StrPtr* checksum, int needsInteg, Error* e);
  // The info lines naming the caller's numbered pending changes with files.
  void ListPendingChanges(Error* e);

  int change = 0;
  int oldChange = 0;
  int revertUnchanged = 0, leaveUnchanged = 0, reopen = 0, tag = 0, allTamperCheck = 0;
  int openFiles = 0, fixes = 0, traitCount = 0;
  bool submitted = false;  // the commit went in

 private:
  DmContext* Dm() { return rh->GetDm(); }
  // 1 for the caller's pending change, 2 when it has shelved files. The
  // default change has no row: it is always the caller's own.
  int OwnPendingChange(Error* e) {
    if (!change) return 1;
    const DmCaller* caller = rh->GetCaller();
    return Dm()->GetOwnPendingChange(change, caller->Client().DOname, caller->User().USuser, e);
  }
  void LoadTriggers(Error* e);
  void RunTriggers(int type, Error* e);
  void NewLockSet() {
    delete lockSet;
    lockSet = new DbQuery(Dm()->Tables());
  }
  void ReleaseLockSet() {
    delete lockSet;
    lockSet = nullptr;
  }
  void BuildProcedure(const StrPtr* checksum, int needsInteg, int mode, Error* e);
  void CheckAndLock(int hasShelved, Error* e);
  // Of the files new to the depot (added) or stored in archives of their
  // own paths (stored), each the root's disk takes for another of them,
  // or a new one for a file the tables hold, named; how many.
  int ArchiveTwins(const std::vector<std::string>& added, const std::vector<std::string>& stored);
  void CheckMovePairs(int pass, Error* e);
  void SendFiles(Error* e);
  // The revision the current row's archive is copied from; null if none.
  const DmrRev* CopySource();
  // Said once: each pass the failure goes back through would add it again.
  void Aborted(Error* e) {
    if (!e->HasId(MsgServer::SubmitAborted)) e->Set(MsgServer::SubmitAborted) << DmtFmtChange(&change);
  }

 public:
  // A file fault that stopped the submit before its commit went in: the
  // change waits, its files locked, and the client is told so once.
  void SayWhereItWaits(Error* e) {
    if (e->Test() && e->CheckId(MsgOs::Sys) && !submitted && change &&
        !e->CheckId(MsgServer::SubmitAborted) && !e->CheckId(MsgServer::SubmitFailed))
      Aborted(e);
  }

 private:
  bool Unchanged(const DmSubmitRow& r) const;
  void SkipUnchanged(int pass, Error* e);
  void VerifyLocks(Error* e);
  void WriteIntegRecords(int needsInteg, Error* e);
  void DeleteResolves(Error* e);
  void CommitChange(Error* e);
  void WriteRevisions(Error* e);
  void ReportSubmitted();
  void UpdateFixes(Error* e);
  void ArchiveFixedJobs(Error* e);
  void PurgeRevisions();
  void CompleteDigests();
  void ReportUnchanged();
  void RefreshFiles(Error* e);
  void RestoreWritable();
  void AddToRoot(const StrPtr& file, int& more) { StrOps::CommonPath(changeRoot, more, file); }
  void EndRoot(int more) {
    if (changeRoot.Length()) changeRoot << (more ? "..." : "*");
  }

  Rh* rh;
  DmFileMapper* fm;
  StrBuf stream, base;
  StrBuf changeRoot;
  DmpSubmit* proc = nullptr;
  DbQuery* lockSet = nullptr;
  RhTrigger* triggers = nullptr;
  // The jobs the commit's fixes moved, for the spec depot afterwards.
  std::unique_ptr<JobMgr> fixedJobs;
  int contentTriggers = 0;
  int nothingLeft = 0;
  int lockedCount = 0;
  int submitDate = 0;
};

void SubmitCmd::LoadTriggers(Error* e) {
  delete triggers;
  triggers = new RhTrigger(rh);
  triggers->LoadForChange(fm, change, e);
  triggers->SetVar("changelist", DmtFmtChange(&change));
  triggers->SetVar("change", DmtFmtChange(&change));
  contentTriggers = triggers->Find(kTriggerChangeContent) != nullptr;
}

void SubmitCmd::RunTriggers(int type, Error* e) {
  if (!triggers) return;
  triggers->SetVar("changelist", DmtFmtChange(&change));
  triggers->SetVar("change", DmtFmtChange(&change));
  if (type == kTriggerChangeCommit) {
    triggers->SetVar("oldchangelist", DmtFmtChange(&oldChange));
    if (changeRoot.Length()) triggers->SetVar("changeroot", changeRoot);
  }
  triggers->Run(type, e);
  if (e->Test() && type != kTriggerChangeCommit)
    e->Set(MsgServer::TriggersFailed) << DmtFmtChange(&change);
}

void SubmitCmd::BuildProcedure(const StrPtr* checksum, int needsInteg, int mode, Error* e) {
  delete proc;
  proc = nullptr;
  const bool unchangedOpts = revertUnchanged || leaveUnchanged;
  if (mode == 2) {
    if (needsInteg) lockSet->GetDb(kDmtTabInteged, 2);
    lockSet->GetDb(kDmtTabCounters, 2);
    if (!unchangedOpts && !needsInteg) lockSet->GetDb(kDmtTabResolve, 2);
  }
  if (mode == 0 || (mode == 2 && unchangedOpts)) {
    lockSet->GetDb(kDmtTabResolve, 2);
    lockSet->GetDb(kDmtTabLocks, 2);
    lockSet->GetDb(kDmtTabWorking, 2);
    lockSet->GetDb(kDmtTabRev, 1);
    lockSet->GetDb(kDmtTabRevhx, 1);
    lockSet->GetDb(kDmtTabRevdx, 1);
    lockSet->GetDb(kDmtTabRevsx, 1);
  }
  if (!lockSet->LockAll(e)) return;
  proc = new DmpSubmit(fm, stream, base, change, reopen, rh->GetServer()->Unicode(),
                       rh->ClientLevel() > 60, rh->ApiLevel() >= 70, e);
  if (e->Test()) return;
  if (checksum && *checksum != proc->Checksum()) {
    e->Set(MsgServer::SubmitDataChanged);
    Aborted(e);
  }
}

void SubmitCmd::CheckAndLock(int hasShelved, Error* e) {
  lockedCount = 0;
  int toLock = 0, already = 0, lockErrors = 0, unicodeErrors = 0, streamErrors = 0;
  int resolveErrors = 0, mergeErrors = 0;
  const int level = rh->ActionNameLevel();
  // A root naming its archives as its depot files are, on a disk that
  // folds names: a new depot file that disk takes for another would share
  // that one's archive, one revision written over the other's.
  const DmServer* server = rh->GetServer();
  const bool plainOnFolding = server && server->RootFolding() && !server->EscapesArchiveNames();
  std::vector<std::string> added, stored;
  proc->Reset();
  while (!rh->Cancelled(0) && !e->Test()) {
    DmSubmitRow* r = proc->Next();
    if (!r) break;
    if (plainOnFolding) {
      const std::string file(r->opened.WOdfile.Text(), static_cast<size_t>(r->opened.WOdfile.Length()));
      if (r->rev.RErev == 1) added.push_back(file);
      else if (r->content == kSubmitFromClient || r->content == kSubmitCopyArchive) stored.push_back(file);
    }
    switch (r->lockState) {
      case kSubmitLockable: ++toLock; break;
      case kSubmitLockedHere: ++already; break;
      case kSubmitLockedElsewhere:
      case kSubmitNoPermission: ++lockErrors; break;
      case kSubmitUnicodeServer:
      case kSubmitUtf16Client: ++unicodeErrors; break;
      case kSubmitWrongStream:
      case kSubmitNotInStream: ++streamErrors; break;
      default: break;
    }
    Error msg;
    if (r->lockState != kSubmitNeedsPartner && proc->LockMessage(*r, &msg)) Info(rh, msg);
    if (r->resolveState) {
      ++resolveErrors;
      Error m;
      DmpSubmit::ResolveStateMessage(*r, level, rh->ClientLevel() > 66, &m);
      Info(rh, m);
      if (r->resolveState == kSubmitMustResolve) {
        Dm()->PutWorking(r->opened, e);
        while (!e->Test()) {
          DmrResolve* p = proc->NextResolve();
          if (!p) break;
          Dm()->PutResolve(*p, e);
          Error pm;
          DmpSubmit::PendingMessage(*p, &pm);
          Info(rh, pm);
        }
      }
    }
    while (DmSubmitResolve* item = proc->Item()) {
      if (!Pending(item->resolve.RSstate)) continue;
      Error m;
      DmpSubmit::ItemMessage(*item, &m);
      Info(rh, m);
      ++mergeErrors;
    }
  }
  // A row that could not be read back ends the pass: nothing is locked.
  if (e->Test() || proc->Failed(e)) return;
  const int twinErrors = added.empty() && stored.empty() ? 0 : ArchiveTwins(added, stored);
  if (lockErrors || unicodeErrors || streamErrors || mergeErrors || resolveErrors || twinErrors)
    e->Set(MsgServer::SubmitFailed) << DmtFmtChange(&change);
  if (lockErrors) e->Set(MsgServer::CouldntLock);
  if (mergeErrors) e->Set(MsgServer::MergesPending);
  if (resolveErrors) e->Set(MsgServer::ResolveOrRevert);
  if (!toLock && !already) e->Set(MsgServer::NoSubmit);
  if (e->Test() || rh->Cancelled(0) || !toLock) return;
  if (hasShelved) {
    e->Set(MsgServer::SubmitIsShelved) << DmtFmtChange(&change);
    return;
  }
  lockedCount = toLock;
  if (!tag) {
    Error m;
    m.Set(MsgServer::SubmitLocking) << toLock;
    Info(rh, m);
  }
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    if (r->lockState != kSubmitLockable) continue;
    Dm()->PutWorkingLocked(r->opened, e);
    if (e->Test()) return;
  }
  proc->Failed(e);
}

int SubmitCmd::ArchiveTwins(const std::vector<std::string>& added, const std::vector<std::string>& stored) {
  // For a new file, the depot's files of its key with a head, deleted or
  // not (a pair it holds already was kept as it is).
  const std::set<std::string> isNew(added.begin(), added.end());
  const auto held = [&](const std::string& file) {
    std::vector<std::string> all;
    const size_t slash = file.find('/', 2);
    if (slash == std::string::npos || !isNew.count(file)) return all;
    for (int table : {kDmtTabRevhx, kDmtTabRevdx}) {
      DbCursor cursor(lockSet->GetDb(table, 0));
      Error e;
      RhCaseTwins::Cursor<DmrRev> source(cursor, &DmrRev::REdfile, e);
      std::vector<std::string> rows;
      RhCaseTwins::RowsOfKey(&RhCaseTwins::Cursor<DmrRev>::First, &source, file.substr(0, slash + 1),
                             StrRef(file.c_str(), static_cast<int>(file.size())), rows);
      all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
  };
  std::vector<std::string> files = added;
  files.insert(files.end(), stored.begin(), stored.end());
  const auto pairs = RhCaseTwins::OnOneArchive(files, held, ".");
  for (const auto& pair : pairs) {
    Error m;
    m.Set(MsgServer::SubmitArchiveTwin) << StrRef(pair.first.c_str(), static_cast<int>(pair.first.size()))
                                        << StrRef(pair.second.c_str(), static_cast<int>(pair.second.size()));
    Info(rh, m);
  }
  return static_cast<int>(pairs.size());
}

void SubmitCmd::CheckMovePairs(int pass, Error* e) {
  const int broken = proc->CheckMovePairs(pass);
  if (proc->Failed(e) || !broken) return;
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    if (r->lockState != kSubmitNeedsPartner) continue;
    Error m;
    DmpSubmit::MoveMessage(*r, &m);
    Info(rh, m);
  }
  Aborted(e);
}

void SubmitCmd::Validate(Error* e) {
  // A failed transfer of an earlier submit on this connection must not
  // stop this one.
  StrRef handle(kHandle);
  rh->handles->AnyErrors(&handle);
  int state = OwnPendingChange(e);
  if (e->Test()) return;
  if (tag) {
    rh->SetVar("change", DmtFmtChange(&change));
    if (openFiles) rh->SetVar("openFiles", DmtFmtInt(openFiles));
    if (fixes) rh->SetVar("fixes", DmtFmtInt(fixes));
  } else {
    Error m;
    m.Set(MsgServer::SubmitBegin) << DmtFmtChange(&change);
    Info(rh, m);
  }
  LoadTriggers(e);
  if (e->Test()) return;
  NewLockSet();
  BuildProcedure(nullptr, 0, 0, e);
  if (!e->Test()) {
    // The files are marked locked (and out-of-date ones scheduled for
    // resolve) all at once, or not at all: a crash leaves no lock without
    // its opened file marked.
    DbAtomic group(Dm()->Tables(), false);
    CheckAndLock(state == 2, e);
    Error ce;
    group.Commit(&ce);
    if (ce.Test() && !e->Test()) {
      *e = ce;
      Aborted(e);
    }
    if (!e->Test()) rh->SubmitWaits(DmtFmtChange(&change));
  }
  ReleaseLockSet();
  if (e->Test()) {
    if (tag) rh->Invoke(QXTag::c_FstatInfo);
    return;
  }
  if (tag) {
    rh->SetVar("locked", DmtFmtInt(lockedCount));
    rh->Invoke(QXTag::c_FstatInfo);
  }
  if (rh->Cancelled(0)) return;
  RunTriggers(kTriggerChangeSubmit, e);
  if (e->Test() || rh->Cancelled(0)) return;
  CheckMovePairs(0, e);
  if (e->Test() || rh->Cancelled(0)) return;
  SendFiles(e);
  if (e->Test() || rh->Cancelled(0)) return;

  rh->ResendClientVars();
  rh->SetSignedVar("checkSum", proc->Checksum());
  rh->SetSignedVar("changeNo", DmtFmtChange(&change));
  if (proc->IntegCount()) rh->SetSignedVar("needsInteg", StrRef(""));
  if (leaveUnchanged) rh->SetSignedVar("leaveUnchanged", StrRef(""));
  if (revertUnchanged) rh->SetSignedVar("revertUnchanged", StrRef(""));
  if (reopen) rh->SetSignedVar("reopen", StrRef(""));
  if (traitCount) rh->SetSignedVar("traitCount", StrRef(""));
  if (tag) rh->SetSignedVar("tag", StrRef(""));
  rh->SetSignedFunc2("dm-CommitSubmit", 0, nullptr);
  rh->SetVar(QXTag::v_handle, kHandle);
  rh->SetVar("confirm", "dm-CommitSubmit");
  rh->SetVar("decline", "dm-AbortCommand");
  rh->InvokeOver(QXTag::c_Ack);
}

const DmrRev* SubmitCmd::CopySource() {
  while (DmSubmitResolve* item = proc->Item())
    if (item->resolve.RShow >= 2 && item->resolve.RShow <= 5 && item->source.REdfile.Length())
      return &item->source;
  return nullptr;
}

void SubmitCmd::SendFiles(Error* e) {
  // The archives written for this submit are synced once, at its commit.
  LbrDurable::Begin(proc->Count());
  // Sources on a remote depot are asked for ahead, in the order they are
  // copied below, instead of one round trip each.
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    if (r->content != kSubmitCopyArchive) continue;
    const DmrRev* source = CopySource();
    if (source && (source->REatype & 0xf) != 6) rh->GetCommandEnv()->PrefetchArchive(*source);
  }
  int failures = 0;
  DmCaller* caller = rh->GetCaller();
  const int level = rh->ActionNameLevel();
  DbSchema* revSchema = rh->RevisionFormat() ? rh->RevisionFormat() : RhTableSchema(kDmtTabRev);
  DbSchema* workSchema = RhTableSchema(kDmtTabWorking);
  proc->Reset();
  while (!rh->Cancelled(0)) {
    DmSubmitRow* r = proc->Next();
    if (!r) break;
    const DmrWorking& w = r->opened;
    const DmrRev& head = r->head;
    // A file the client may find unchanged is reverted or left, not
    // submitted: its line waits for the client's answer, which says it
    // only when the file came.
    const bool mayBeUnchanged = r->content == kSubmitFromClient && (revertUnchanged || leaveUnchanged) &&
                                DmtDigestIsSet(r->rev.REdigest) && w.WOaction == DmtActEdit &&
                                w.WOtype == head.REtype && (!w.WOtraitlot || w.WOtraitlot == r->rev.REtraitlot);
    RhHeld held;
    if (tag) {
      RhRow row;
      row.Set("depotFile", r->rev.REdfile);
      row.Set("rev", DmtFmtIntOrNone(&r->rev.RErev));
      row.Set("action", DmtFmtAction(r->rev.REaction, level));
      if (mayBeUnchanged) held.Row(row);
      else row.Send(rh);
    } else {
      Error m;
      m.Set(MsgDm::SubmitTransfer) << DmtFmtAction(r->rev.REaction, level) << r->rev.REdfile
                                   << DmtFmtRev(&r->rev.RErev);
      if (mayBeUnchanged) held.Message(m);
      else Info(rh, m);
    }
    Error le;
    const StrPtr* lp = caller->ClientPathToLocal(w.WOcfile, &le);
    if (!lp) {
      rh->ReportError(&le);
      ++failures;
      continue;
    }
    StrBuf local(*lp);
    if (r->reopen && w.WOtraitlot) ++traitCount;

    if (r->content == kSubmitCopyArchive) {
      const DmrRev* source = CopySource();
      if (!source) {
        e->Set(MsgServer::NoInteg) << r->rev.REdfile;
        return;
      }
      Error ce;
      if ((source->REatype & 0xf) == 6) {
        ce.Set(MsgServer::SubmitPurgedCopy) << r->rev.REdfile << DmtFmtRev(&r->rev.RErev);
      } else {
        std::unique_ptr<Lbr> from(rh->OpenRevArchive(*source, 0, kAuditImport, &ce));
        std::unique_ptr<Lbr> to(ce.Test() ? nullptr : rh->OpenRevArchive(r->rev, 0, kAuditImport, &ce));
        if (!ce.Test()) Lbr::CopyArchive(to.get(), from.get(), &ce);
      }
      if (ce.Test()) {
        rh->ReportError(&ce);
        ++failures;
        continue;
      }
    } else if (r->content == kSubmitFromClient) {
      if (mayBeUnchanged) {
        StrBuf hex;
        DmtFmtDigest(r->rev.REdigest, hex);
        rh->SetVar("serverDigest", hex);
        if (revertUnchanged) rh->SetVar(QXTag::v_revertUnchanged, "");
        if (r->reopen && rh->ClientLevel() > 60) {
          rh->SetVar(QXTag::v_reopen, "");
          rh->SetPermsVar(w.WOtype, 0);
        }
      } else if (DmtDigestIsSet(r->rev.REdigest) && proc->MaySkipTransfer(*r)) {
        // Unchanged, the commit makes it a lazy copy of its source: content
        // sent now would be an archive revision nothing uses.
        StrBuf hex;
        DmtFmtDigest(r->rev.REdigest, hex);
        rh->SetVar("serverDigest", hex);
        rh->SetVar(QXTag::v_revertUnchanged, "");
      }
      rh->SetVar(QXTag::v_path, local);
      rh->SetTypeVar(w.WOtype, 0, 0);
      if (!r->reopen) rh->SetPermsVar(w.WOtype, 0);
      PackSignedRecordVar(rh, "depotRec", revSchema, &r->rev);
      PackSignedRecordVar(rh, "workRec", workSchema, &r->opened);
      rh->SetSignedVar(QXTag::v_handle, StrRef(kHandle));
      rh->SetSignedFunc2("dm-Transfer", 0, nullptr);
      rh->SetVar(QXTag::v_handle, kHandle);
      rh->SetVar(QXTag::v_open, "dm-LbrOpen");
      rh->SetVar(QXTag::v_write, "lbr-WriteFile");
      rh->SetVar(QXTag::v_confirm, "dm-SubmitFile");
      rh->SetVar(QXTag::v_decline, "lbr-ForsakeFile");
      rh->SetClientRootVar();
      held.SetVars(rh);
      rh->InvokeDuplexRev(QXTag::c_SendFile);
      if (r->reopen || rh->ClientLevel() > 8) continue;
      SendChmod(rh, local, w.WOtype, 0);
      continue;
    }
    if (r->content == kSubmitCopyArchive || r->content == kSubmitLazyCopy) {
      // Her file is checked against the bytes the commit takes instead of
      // it, with -t or not: an edit made after the resolve (or the branch)
      // is refused with its name, never dropped.
      if (DmtDigestIsSet(w.WOdigest) && !w.WOvirtual && w.WOtampered) {
        StrBuf hex;
        DmtFmtDigest(w.WOdigest, hex);
        rh->SetVar(QXTag::v_path, local);
        rh->SetVar("digest", hex);
        rh->SetTypeVar(w.WOtype, 0, 0);
        PackSignedRecordVar(rh, "workRec", workSchema, &r->opened);
        rh->SetSignedVar(QXTag::v_handle, StrRef(kHandle));
        rh->SetSignedFunc2("dm-LazyCheck", 0, nullptr);
        rh->SetVar(QXTag::v_handle, kHandle);
        rh->SetVar(QXTag::v_confirm, "dm-LazyCheck");
        // Without -t, a file not in the workspace (a virtual copy, one
        // removed from disk) holds no edit to lose.
        if (!allTamperCheck) rh->SetVar("missingKept", "");
        rh->SetClientRootVar();
        rh->InvokeDuplex(QXTag::c_CheckFile);
      }
      if (r->reopen && !(w.WOtype & kKeywordBits)) {
        SendChmod(rh, local, w.WOtype, 1);
      } else if (!r->reopen && !w.WOvirtual && !DmtIsDeleting(w.WOaction)) {
        // No content travels, so nothing else gives the workspace file back
        // the mode of a submitted file, as a sent file gets it.
        SendChmod(rh, local, w.WOtype, 0);
      }
    }
  }
  rh->FlushDuplex();
  rh->FlushSubmitBatch(2, e);
  if (!e->Test()) proc->Failed(e);
  if (!e->Test() && failures) Aborted(e);
}

bool SubmitCmd::Unchanged(const DmSubmitRow& r) const {
  const DmrWorking& w = r.opened;
  return w.WOaction == DmtActEdit && DmtDigestIsSet(w.WOdigest) && w.WOtype == r.head.REtype &&
         (!w.WOtraitlot || w.WOtraitlot == r.head.REtraitlot) &&
         !memcmp(w.WOdigest, r.head.REdigest, sizeof w.WOdigest);
}

void SubmitCmd::SkipUnchanged(int pass, Error* e) {
  if (!revertUnchanged && !leaveUnchanged) return;
  changeRoot.Clear();
  int left = 0, more = 0;
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    if (Unchanged(*r)) {
      r->skip = 1;
      if (pass != 2) continue;
      if (leaveUnchanged && !revertUnchanged) {
        r->opened.WOchange = 0;
        Dm()->PutWorkingUnlocked(r->opened, e);
      } else {
        Dm()->DeleteWorking(r->opened, 0, e);
      }
      if (e->Test()) return;
      continue;
    }
    ++left;
    if (pass == 2) AddToRoot(r->rev.REdfile, more);
  }
  if (proc->Failed(e)) return;
  if (pass == 2) {
    if (!left) nothingLeft = 1;
    EndRoot(more);
  }
}

void SubmitCmd::VerifyLocks(Error* e) {
  int more = 0;
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    const DmrLocks& l = r->lock;
    if (!l.LOdfile.Length())
      e->Set(MsgServer::GotUnlocked) << r->opened.WOdfile;
    else if (l.LOclient.SCompare(r->opened.WOclient) || l.LOuser.SCompare(r->opened.WOuser))
      e->Set(MsgServer::GotLocked) << r->opened.WOdfile << l.LOuser << l.LOclient;
    if (!revertUnchanged && !leaveUnchanged) AddToRoot(r->rev.REdfile, more);
  }
  if (!revertUnchanged && !leaveUnchanged) EndRoot(more);
  proc->Failed(e);
}

void SubmitCmd::WriteIntegRecords(int needsInteg, Error* e) {
  for (int pass = 1; pass <= 2 && !e->Test(); ++pass) {
    proc->Reset();
    while (DmSubmitRow* r = proc->Next()) {
      if (r->skip) continue;
      while (DmSubmitResolve* item = proc->Item()) {
        const DmrResolve& s = item->resolve;
        if (Pending(s.RSstate)) {
          e->Set(MsgServer::GotUnresolved) << s.RStfile;
          return;
        }
        if ((s.RSffile == r->rev.REdfile && s.RShow != DmtHowMergeAndEdit) || !(s.RSstate & 0x2) ||
            DmtIsNumericDepotPath(s.RSffile))
          continue;
        if (!needsInteg) {
          e->Set(MsgServer::SubmitDataChanged);
          Aborted(e);
          return;
        }
        DmrInteged in;
        int rev = r->rev.RErev;
        if (pass == 1) {
          in.INtfile = r->rev.REdfile;
          in.INffile = s.RSffile;
          in.INsfrev = s.RSsfrev;
          in.INefrev = s.RSefrev;
          in.INstrev = rev - 1;
          in.INetrev = rev;
          in.INhow = s.RShow;
        } else {
          in.INtfile = s.RSffile;
          in.INffile = r->rev.REdfile;
          in.INsfrev = rev - 1;
          in.INefrev = rev;
          in.INstrev = s.RSsfrev;
          in.INetrev = s.RSefrev;
          in.INhow = static_cast<unsigned char>(ReverseHow(s.RShow, r->resultKind));
        }
        in.INchange = change;
        Dm()->PutInteged(in, e);
        if (e->Test()) return;
      }
    }
  }
}

void SubmitCmd::DeleteResolves(Error* e) {
  // One write lock for them all: a lock given back writes the table's
  // changed pages, once for every record otherwise.
  DbQuery q(Dm()->Tables());
  DbTable* resolves = q.GetDb(kDmtTabResolve, 2);
  // A merge from a shelf is settled too: the shelf stops tracking it.
  bool shelved = false;
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    while (DmSubmitResolve* item = proc->Item())
      shelved = shelved || (!r->skip && DmtIsNumericDepotPath(item->resolve.RSffile));
  }
  if (shelved) q.GetDb(kDmtTabResolvex, 2);
  if (!q.LockAll(e)) return;
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    if (r->skip) continue;
    while (DmSubmitResolve* item = proc->Item()) {
      if (shelved) Dm()->DeleteShelfTracking(q, item->resolve, e);
      if (e->Test()) return;
      resolves->Del(CRec(&item->resolve), e);
      if (e->Test()) return;
    }
  }
}

void SubmitCmd::CommitChange(Error* e) {
  lockSet->GetDb(Dm()->HaveTable(), 2);
  lockSet->GetDb(kDmtTabArchmap, 2);
  lockSet->GetDb(kDmtTabRev, 2);
  lockSet->GetDb(kDmtTabRevcx, 2);
  lockSet->GetDb(kDmtTabRevdx, 2);
  lockSet->GetDb(kDmtTabRevhx, 2);
  if (reopen && traitCount) lockSet->GetDb(kDmtTabTraits, 2);
  lockSet->GetDb(kDmtTabWorking, 2);
  lockSet->GetDb(kDmtTabLocks, 2);
  lockSet->GetDb(kDmtTabChange, 2);
  lockSet->GetDb(kDmtTabChangex, 2);
  if (!oldChange) lockSet->GetDb(kDmtTabDesc, 2);
  // The fixes of the change and their jobs are updated in the same group.
  for (int t : {kDmtTabJob, kDmtTabFix, kDmtTabFixrev, kDmtTabBodtext, kDmtTabIxtext})
    lockSet->GetDb(t, 2);
  if (!lockSet->LockAll(e)) return;
  DmtDateNow(submitDate);
  int from = oldChange;
  if (!from) {
    // The default change becomes a change of its own at its new number.
    const DmCaller* caller = rh->GetCaller();
    DmrChange row;
    row.CHchange = row.CHkey = from = change;
    row.CHclient = caller->Client().DOname;
    row.CHuser = caller->User().USuser;
    row.CHdate = submitDate;
    DmrDesc desc;
    Dm()->PutChange(row, desc, e);
    if (e->Test()) return;
  }
  Dm()->CommitChange(from, change, submitDate, changeRoot, e);
}

void SubmitCmd::WriteRevisions(Error* e) {
  const int clientLevel = rh->ClientLevel();
  MapTable archMap;
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    if (r->skip) continue;
    DmrWorking& w = r->opened;
    DmrRev& rev = r->rev;
    rev.REtype = w.WOtype;
    rev.REtraitlot = w.WOtraitlot;
    if (r->reopen && traitCount) Dm()->PutTraits(&rev.REtraitlot, DmContext::TraitsPropagate, e);
    if (!w.WOvirtual) {
      DmrHave have;
      have.HAcfile = w.WOcfile;
      have.HAdfile = w.WOdfile;
      have.HArev = rev.RErev;
      have.HAtype = w.WOtype;
      int action = (w.WOtype & kKeywordBits) ? int(DmtActDelete) : int(rev.REaction);
      Dm()->UpdateHave(action, have, e);
    }
    rev.REchange = change;
    rev.REdate = submitDate;
    if (r->content == kSubmitFromClient) {
      rev.REmodtime = clientLevel < 9 ? submitDate : w.WOmodtime;
      if (DmtDigestIsSet(w.WOdigest) && !(w.WOtype & kKeywordBits))
        memcpy(rev.REdigest, w.WOdigest, sizeof rev.REdigest);
      else
        memset(rev.REdigest, 0, sizeof rev.REdigest);
      if (w.WOsize != -1 && !(w.WOtype & kKeywordBits)) rev.REsize = w.WOsize;
    }
    if (e->Test()) break;
    Dm()->SubmitRev(&w, nullptr, rev, r->reopen, e);
    while (!e->Test()) {
      DmrRev* p = proc->Rev();
      if (!p) break;
      Dm()->PurgeRev(*p, e);
    }
    if (e->Test()) break;
    // The archive map takes depot paths to the archive paths they use.
    if (rev.REafile != rev.REdfile) archMap.InsertByPattern(rev.REdfile, rev.REafile, MapFlagOverlay);
  }
  if (!e->Test() && archMap.Count()) Dm()->PutArchMap(archMap, e);
  if (e->Test()) Aborted(e);
}

// Said only once the change's records are in the journal and the tables.
void SubmitCmd::ReportSubmitted() {
  if (kCounterMax - change <= 999999) {
    Error w;
    w.Set(MsgServer::CounterWarning) << "change" << DmtFmtInt(change) << DmtFmtInt(kCounterMax);
    rh->ReportError(&w);
  }
  if (tag) {
    rh->SetVar("submittedChange", DmtFmtInt(change));
    rh->Invoke(QXTag::c_FstatInfo);
  } else {
    Error m;
    if (change == oldChange || !oldChange)
      m.Set(MsgServer::SubmitComplete) << DmtFmtChangeTitle(&change);
    else m.Set(MsgServer::SubmitRenamed) << DmtFmtChangeTitle(&oldChange) << DmtFmtChangeLower(&change);
    Info(rh, m);
  }
  // On its way now: what follows (the change-commit triggers) may take
  // long, or the process may end in it, and the change stands either way.
  rh->FlushTransport();
}

// Runs inside the commit's group: the fixes move to the submitted number
// and their jobs take the fix status with the change itself, or not at all.
void SubmitCmd::UpdateFixes(Error* e) {
  DmpSubmitFixes fx(Dm(), oldChange, e);
  if (e->Test()) return;
  while (DmSubmitFix* f = fx.Next()) {
    if (change != oldChange) Dm()->RenumberFix(f->fix, change, e);
    if (e->Test()) return;
    if (!f->job.JOjob.Length()) continue;
    if (!fixedJobs) fixedJobs.reset(new JobMgr(Dm(), rh->GetCaller(), nullptr, e));
    if (e->Test()) return;
    fixedJobs->FixJob(JobMgr::FixSubmitted, f->fix.FXjob, change, 1, f->fix.FXstatus, e);
    if (e->Test()) return;
  }
}

void SubmitCmd::ArchiveFixedJobs(Error* e) {
  if (!fixedJobs) return;
  SpecCmd spec(rh, SpecJob);
  spec.ArchiveJobs(fixedJobs.get(), e);
  rh->ReportError(e);
}

void SubmitCmd::ListPendingChanges(Error* e) {
  DmpSubmitChanges pending(fm, e);
  while (!e->Test() && !rh->Cancelled(0)) {
    const int* c = pending.Next();
    if (!c) break;
    Error m;
    m.Set(MsgDm::SubmitChanges) << DmtFmtChange(c) << DmtFmtChangeLower(c);
    Info(rh, m);
  }
}

void SubmitCmd::PurgeRevisions() {
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    if (r->skip) continue;
    while (DmrRev* p = proc->Rev()) {
      int kind = p->REatype & 0xf;
      if (kind == 4 || kind == 6) continue;
      // The change stands; an archive the journal could not record the
      // removal of stays.
      Error pe;
      rh->RemoveRevArchive(*p, 0, kAuditPurge, "submit", StrRef::Null(), &pe);
    }
  }
  Error fe;
  Dm()->Flush(&fe);
}

void SubmitCmd::CompleteDigests() {
  std::vector<DmrRev> fixed;
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    if (r->skip || DmtIsDeleting(r->rev.REaction)) continue;
    bool keywords = r->rev.REtype & kKeywordBits;
    bool needDigest = keywords || !DmtDigestIsSet(r->rev.REdigest);
    bool needSize = keywords || r->rev.REsize == -1;
    if (!needDigest && !needSize) continue;
    Error de;
    std::unique_ptr<Lbr> a(rh->OpenRevArchive(r->rev, 2, kAuditDigest, &de));
    if (!de.Test() && needDigest)
      Lbr::Digest(a.get(), nullptr, r->rev.REdigest, &de, needSize ? &r->rev.REsize : nullptr);
    else if (!de.Test())
      r->rev.REsize = Lbr::FileSize(a.get(), &de);
    if (de.Test()) {
      rh->ReportError(&de);
      continue;
    }
    r->fixDigest = 1;
    fixed.push_back(r->rev);
  }
  if (fixed.empty()) return;
  Error pe;
  for (const DmrRev& r : fixed) {
    Dm()->PutRev(r, 0, &pe);
    if (pe.Test()) break;
  }
  if (pe.Test()) rh->ReportError(&pe);
}

// A file whose archive expands keywords was recorded without its have row:
// the client's copy is replaced by the revision as stored, and the client's
// word that it took it writes the have row back.
void SubmitCmd::RefreshFiles(Error* e) {
  DmCaller* caller = rh->GetCaller();
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    if (r->skip || r->opened.WOvirtual || DmtIsDeleting(r->rev.REaction) || !(r->rev.REtype & kKeywordBits))
      continue;
    DmrRev rev = r->rev;
    if (tag) {
      rh->SetVar("refreshFile", rev.REdfile);
      rh->SetVar("refreshRev", DmtFmtInt(rev.RErev));
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error m;
      m.Set(MsgDm::SubmitRefresh) << rev.REdfile << DmtFmtRev(&rev.RErev);
      Info(rh, m);
    }
    Error fe;
    const StrPtr* local = caller->ClientPathToLocal(r->opened.WOcfile, &fe);
    DmrHave have;
    have.HAcfile = r->opened.WOcfile;
    have.HAdfile = r->opened.WOdfile;
    have.HArev = rev.RErev;
    have.HAtype = rev.REtype;
    if (local) {
      rh->TransferType(rev);
      if (rh->ProxyCacheable(rev)) {
        rh->SetVar(QXTag::v_path, *local);
        rh->SetPermsVar(rev.REtype, r->reopen);
        rh->SetNoClobber(rev.REtype, 1);
        PackSignedRecordVar(rh, QXTag::v_haveRec, RhTableSchema(Dm()->HaveTable()), &have);
        rh->SetVar(QXTag::v_confirm, "dm-TookFile");
        rh->SetSignedVar("action", StrRef("add"));
        rh->AuditFileAccess(rev, kAuditRefresh, 1);
        rh->SetVar(QXTag::v_handle, kHandle);
        rh->SetTypeVar(rev.REtype, 0, 0);
        rh->SetFaultFileVars(rev, &fe);
        if (!fe.Test()) {
          rh->SetSignedFunc2("dm-TookFile", 0, nullptr);
          rh->Invoke("px-DeliverFile");
        }
      } else {
        rh->SendFile(1, r->reopen, *local, kHandle, rev, rev.REtype, kAuditRefresh, &fe);
        if (!fe.Test()) {
          PackSignedRecordVar(rh, QXTag::v_haveRec, RhTableSchema(Dm()->HaveTable()), &have);
          rh->SetSignedVar("action", StrRef("add"));
          rh->SetSignedFunc2("dm-TookFile", 0, nullptr);
          rh->SetVar(QXTag::v_confirm, "dm-TookFile");
          rh->SetVar(QXTag::v_handle, kHandle);
          rh->InvokeDuplex(QXTag::c_Ack);
        }
      }
    }
    // The change stands: a file not refreshed is told, and a sync brings
    // it, since its have row is not there.
    if (fe.Test()) rh->ReportError(&fe);
  }
  rh->FlushDuplex();
  rh->FlushSyncBatch(2, e);
}

void SubmitCmd::ReportUnchanged() {
  if (!revertUnchanged && !leaveUnchanged) return;
  const bool moved = leaveUnchanged && !revertUnchanged;
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    if (!r->skip) continue;
    if (tag) {
      rh->SetVar("depotFile", r->rev.REdfile);
      rh->SetVar("rev", DmtFmtIntOrNone(&r->rev.RErev));
      rh->SetVar("action", moved ? "moved to default" : "reverted");
      rh->Invoke(QXTag::c_FstatInfo);
      continue;
    }
    Error m;
    if (moved) m.Set(MsgDm::SubmitMovedToDefault) << r->rev.REdfile << DmtFmtRev(&r->head.RErev);
    else m.Set(MsgDm::SubmitReverted) << r->rev.REdfile << DmtFmtRev(&r->head.RErev);
    Info(rh, m);
  }
}

void SubmitCmd::RestoreWritable() {
  DmCaller* caller = rh->GetCaller();
  proc->Reset();
  while (DmSubmitRow* r = proc->Next()) {
    // The files whose mode the submit changed: those it sent, and those it
    // stored without their content.
    const int a = r->opened.WOaction;
    const bool sent = r->content == kSubmitFromClient &&
                      (a == DmtActAdd || a == DmtActEdit || a == DmtActMoveAdd);
    const bool copied = (r->content == kSubmitCopyArchive || r->content == kSubmitLazyCopy) &&
                        !r->opened.WOvirtual && !DmtIsDeleting(a);
    if (!sent && !copied) continue;
    Error le;
    const StrPtr* lp = caller->ClientPathToLocal(r->opened.WOcfile, &le);
    if (!lp) {
      rh->ReportError(&le);
      continue;
    }
    SendChmod(rh, *lp, r->opened.WOtype, 1);
  }
  rh->FlushDuplex();
}

void SubmitCmd::Commit(const StrPtr* checksum, int needsInteg, Error* e) {
  const DmCaller* caller = rh->GetCaller();
  OwnPendingChange(e);
  if (e->Test()) return;
  LoadTriggers(e);
  if (e->Test()) return;
  NewLockSet();
  if (contentTriggers) {
    BuildProcedure(checksum, 0, 1, e);
    ReleaseLockSet();
    if (e->Test()) return;
    SkipUnchanged(1, e);
    int now = 0;
    DmtDateNow(now);
    proc->Reset();
    while (DmSubmitRow* r = proc->Next()) {
      if (r->skip) continue;
      DmrRev p = r->rev;
      if (r->content == kSubmitFromClient) {
        memcpy(p.REdigest, r->opened.WOdigest, sizeof p.REdigest);
        p.REsize = r->opened.WOsize;
      }
      p.REchange = change;
      p.REdate = now;
      p.REmodtime = r->opened.WOmodtime;
      Dm()->PutRevPx(p, e);
      if (e->Test()) return;
    }
    Error te;
    RunTriggers(kTriggerChangeContent, &te);
    proc->Reset();
    while (DmSubmitRow* r = proc->Next()) {
      DmrRev p = r->rev;
      p.REchange = change;
      Error de;
      Dm()->DeleteRevPx(p, &de);
    }
    if (te.Test()) {
      if (!reopen) RestoreWritable();
      *e = te;
      return;
    }
    NewLockSet();
  }
  BuildProcedure(checksum, needsInteg, 2, e);
  if (e->Test()) return;
  VerifyLocks(e);
  if (e->Test()) return;
  CheckMovePairs(1, e);
  if (e->Test()) return;
  SkipUnchanged(2, e);
  if (e->Test()) return;
  if (revertUnchanged || leaveUnchanged) LoadTriggers(e);
  if (e->Test()) return;
  if (nothingLeft) {
    ReleaseLockSet();
    ReportUnchanged();
    e->Set(MsgServer::NoSubmit);
    return;
  }
  if (revertUnchanged || leaveUnchanged) {
    if (needsInteg) lockSet->Release(kDmtTabResolve);
    for (int t : {kDmtTabLocks, kDmtTabWorking, kDmtTabRev, kDmtTabRevhx, kDmtTabRevdx, kDmtTabRevsx})
      lockSet->Release(t);
  }
  oldChange = change;
  change = rh->GetCommandEnv()->NextChangeNumber(oldChange, e);
  if (!(reopen && traitCount)) lockSet->Release(kDmtTabCounters);
  if (e->Test()) return;
  Error fixError;
  {
    // A crash leaves the change wholly submitted or wholly pending, its
    // fixes and jobs with it.
    DbAtomic group(Dm()->Tables());
    WriteIntegRecords(needsInteg, e);
    if (!e->Test()) DeleteResolves(e);
    if (!e->Test()) CommitChange(e);
    if (!e->Test()) WriteRevisions(e);
    // A fix that cannot be moved does not hold the change back: it is
    // reported once the change is in.
    if (!e->Test()) UpdateFixes(&fixError);
    // Every pass above saw every row, or the group is undone.
    if (!e->Test()) proc->Failed(e);
    if (!e->Test()) group.Commit(e);
  }
  ReleaseLockSet();
  if (e->Test()) {
    // Undone: the change is pending as it was, under its old number.
    change = oldChange;
    Aborted(e);
    return;
  }
  submitted = true;
  rh->SubmitMade();
  ReportSubmitted();
  if (fixError.Test()) {
    *e = fixError;
    return;
  }
  if (stream.Length()) Dm()->SetStreamChange(stream, change, e);
  if (e->Test()) return;
  ArchiveFixedJobs(e);
  if (e->Test()) return;
  PurgeRevisions();
  CompleteDigests();
  Error ue;
  ServerLocks* locks = rh->GetServerLocks();
  locks->Unlock(StrRef("clients"), caller->Client().DOname, &ue);
  locks->UnlockMetaDb(&ue);
  Error te;
  RunTriggers(kTriggerChangeCommit, &te);
  if (te.Test()) rh->ReportError(&te);
  ReportUnchanged();
  // The change stands; what its last passes could not read back is told.
  Error lost;
  if (proc->Failed(&lost)) rh->ReportError(&lost);
  else RefreshFiles(e);
}

// The option word of -f, or of the workspace's options and -r.
unsigned SubmitOptionWord(Rh* rh, Options& opts, Error* e) {
  unsigned word = 0;
  if (StrPtr* f = opts['f']) {
    DmtScanSubmitOptions(word, *f, e);
    return word;
  }
  word = static_cast<unsigned>(rh->GetCaller()->Client().DOoptions);
  if (opts['r']) word |= kOptReopen;
  return word;
}

void SubmitFlags(Rh* rh, SubmitCmd& s, Options& opts, Error* e) {
  unsigned word = SubmitOptionWord(rh, opts, e);
  if (e->Test()) return;
  s.revertUnchanged = (word & kOptRevert) != 0;
  s.leaveUnchanged = !s.revertUnchanged && (word & kOptLeave);
  s.reopen = (word & kOptReopen) != 0;
  s.tag = rh->TaggedRows() && rh->ApiLevel() > 57;
  s.allTamperCheck = opts['t'] != nullptr;
}

// Without -c: the default change's files become a numbered change through
// the change form (edited, read from standard input, or made at once from
// -d), which is then validated.
void SubmitDefaultChange(Rh* rh, RhArgs& args, Options& opts, Error* e) {
  if (opts['d'] && opts['i']) {
    e->Set(MsgServer::UseSubmitd);
    return;
  }
  if (!rh->StartContentCommand(e)) return;
  SubmitCmd flags(rh, e);
  if (!e->Test()) SubmitFlags(rh, flags, opts, e);
  if (e->Test()) return;

  StrBufDict vars;
  const StrRef set("");
  if (opts['s']) vars.SetVar("fixStatus", set);
  if (flags.revertUnchanged) vars.SetVar("revertUnchanged", set);
  if (flags.leaveUnchanged) vars.SetVar("leaveUnchanged", set);
  if (flags.reopen) vars.SetVar("reopen", set);
  if (flags.tag) vars.SetVar("tag", set);
  if (flags.allTamperCheck) vars.SetVar("allTamperCheck", set);

  StrPtr* desc = opts['d'];
  const SpecAction action = desc ? ActionUpdateInPlace : opts['i'] ? ActionInput : ActionEdit;
  SpecCmd spec(rh, opts['s'] ? SpecSubmitChangeFix : SpecSubmitChange);
  spec.Run(nullptr, action, 0, kDmAccessWrite, "dm-SubmitChange", args.Arg(0), desc, &vars, 0, e);
  if (e->Test()) return;
  if (action != ActionInput && spec.Manager()->IsEmpty()) {
    e->Set(MsgServer::NoDefaultSubmit);
    rh->ReportIfError(e);
    flags.ListPendingChanges(e);
    rh->EndCommand(e);
    return;
  }
  if (!desc) return;
  flags.change = spec.Changes()->SavedChange();
  flags.Validate(e);
  flags.SayWhereItWaits(e);
}

}  // namespace

void userSubmit(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("submit"), 31, MsgServer::UseSubmit, e);
  if (e->Test()) return;
  // A bad -f word stops the command before its prologue.
  if (StrPtr* f = opts['f']) {
    unsigned word = 0;
    DmtScanSubmitOptions(word, *f, e);
    if (e->Test()) return;
  }
  StrPtr* c = opts['c'];
  if (!c) {
    if (!args.Recheck(Options::OPT_DEFAULT, MsgServer::UseSubmit, e)) return;
    SubmitDefaultChange(rh, args, opts, e);
    return;
  }
  if (opts['d']) {
    e->Set(MsgServer::UseSubmitc);
    return;
  }
  if (!args.Recheck(Options::OPT_MAKEONE, MsgServer::UseSubmitc, e)) return;
  if (!rh->StartContentCommand(e)) return;
  SubmitCmd s(rh, e);
  if (e->Test()) return;
  DmtScanChange(s.change, *c, e);
  if (e->Test()) return;
  SubmitFlags(rh, s, opts, e);
  if (e->Test()) return;
  s.Validate(e);
  s.SayWhereItWaits(e);
}

void dmSubmitChange(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-SubmitChange", {"fixStatus", "revertUnchanged", "leaveUnchanged",
                                             "reopen", "tag", "allTamperCheck"},
                         e))
    return;
  const bool fixStatus = rh->GetVar("fixStatus") != nullptr;
  SpecCmd spec(rh, fixStatus ? SpecSubmitChangeFix : SpecSubmitChange);
  if (!spec.ChangeForm(e) || e->Test()) return;
  ChangeMgr* changes = spec.Changes();
  SubmitCmd s(rh, e);
  if (e->Test()) return;
  s.change = changes->SavedChange();
  s.openFiles = changes->SavedFiles();
  s.fixes = changes->SavedFixes();
  s.revertUnchanged = rh->GetVar("revertUnchanged") != nullptr;
  s.leaveUnchanged = rh->GetVar("leaveUnchanged") != nullptr;
  s.reopen = rh->GetVar("reopen") != nullptr;
  s.tag = rh->GetVar("tag") != nullptr;
  s.allTamperCheck = rh->GetVar("allTamperCheck") != nullptr;
  s.Validate(e);
  s.SayWhereItWaits(e);
}

void dmCommitSubmit(Rh* rh, Error* e) {
  rh->CheckSignedFunc2("dm-CommitSubmit", e);
  if (e->Test()) return;
  StrPtr* changeNo = rh->GetVar("changeNo", e);
  StrPtr* handle = rh->GetVar(QXTag::v_handle, e);
  if (e->Test()) return;
  StrPtr* sum = rh->GetVar("checkSum");
  StrBuf checksum;
  if (sum) checksum = *sum;
  // Asking clears the handle's mark: ask once.
  const int failed = rh->handles->AnyErrors(handle);
  Error durable;
  if (!failed) LbrDurable::Commit(&durable);
  // Reporting clears the error: what it said decides first.
  const bool unstored = durable.Test();
  if (unstored) rh->ReportError(&durable);
  if (failed || unstored) {
    LbrDurable::Abandon();
    e->Set(MsgServer::BadTransfers);
    e->Set(MsgServer::SubmitAborted) << *changeNo;
    return;
  }
  ServerLocks* locks = rh->GetServerLocks();
  locks->LockMetaDbShared(e);
  if (!e->Test()) locks->Lock(StrRef("clients"), rh->GetCaller()->Client().DOname, 1, e);
  if (e->Test()) {
    // The change waits, its files locked, for the submit to go on.
    LbrDurable::Abandon();
    e->Set(MsgServer::SubmitAborted) << *changeNo;
    return;
  }
  SubmitCmd s(rh, e);
  if (e->Test()) return;
  DmtScanChange(s.change, *changeNo, e);
  if (e->Test()) return;
  s.leaveUnchanged = rh->GetVar("leaveUnchanged") != nullptr;
  s.revertUnchanged = rh->GetVar("revertUnchanged") != nullptr;
  s.reopen = rh->GetVar("reopen") != nullptr;
  s.tag = rh->GetVar("tag") != nullptr;
  s.traitCount = rh->GetVar("traitCount") != nullptr;
  int needsInteg = rh->GetVar("needsInteg") != nullptr;
  s.Commit(sum ? &checksum : nullptr, needsInteg, e);
  s.SayWhereItWaits(e);
  if (!e->Test()) rh->EndCommand(e);
}

void dmLazyCheck(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-LazyCheck", {"workRec", "handle"}, e)) return;
  StrPtr* status = rh->GetVar(QXTag::v_status, e);
  StrPtr* handle = rh->GetVar(QXTag::v_handle, e);
  if (e->Test()) return;
  DmrWorking row;
  if (!UnpackRecord(rh, "workRec", RhTableSchema(kDmtTabWorking), &row, e)) return;
  if (!rh->OwnRow(row, e)) return;
  bool same = *status == "same" || (*status == "missing" && rh->GetVar("missingKept"));
  if ((same && row.WOtampered == 2) || (!same && row.WOtampered != 2)) {
    row.WOtampered = same ? 1 : 2;
    rh->GetDm()->PutWorking(row, e);
    if (e->Test()) return;
  }
  if (row.WOtampered == 2) {
    rh->handles->SetError(handle, e);
    Error t;
    t.Set(MsgServer::SubmitTampered) << row.WOcfile;
    rh->ReportError(&t);
  }
}
