#include "server/rh/rhspeccmd.h"

#include <string.h>

#include <memory>
#include <vector>

#include "net/qxtag.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmjobmgr.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmspecadmin.h"
#include "server/dm/dmspecchange.h"
#include "server/dm/dmspecdepot.h"
#include "server/dm/dmspecdepotmgr.h"
#include "server/dm/dmspecdomain.h"
#include "server/dm/dmspecedit.h"
#include "server/dm/dmspecstream.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhauth.h"
#include "server/rh/rhtrigger.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/maptable.h"
#include "support/md5.h"
#include "support/msgserver.h"
#include "support/strdict.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

const char kAbort[] = "dm-AbortCommand";
const char kEditedBy[] = "# The form data below was edited by ";
const char kAllSpecs[] = "all";
// The service bit of a server that keeps a spec depot, and the bits of a
// build server's service word.
constexpr long long kServiceSpecDepot = 0x02;
// Client levels: tagged forms, the newer user and group forms.
constexpr int kLevelTaggedForms = 57;
constexpr int kLevelNewForms = 67;
// A user form may carry a password from this protocol level on.
constexpr int kLevelFormPasswords = 4;
// "wingui" levels of the old desktop client's client and change forms.
constexpr int kOldClientWingui = 8;
constexpr int kOldChangeWingui = 4;

// A file type that keeps only its newest revisions.
bool Limited(const DmrRev& rev) {
  const int kind = rev.REatype & 0xF;
  return (rev.REtype & kFtLimited) && ((rev.REatype & 0x80) || kind == LbrKindTempobj ||
                                       kind == LbrKindCompTempobj);
}

bool EndsWalkBeforeKept(int action) {
  return action == DmtActAdd || action == DmtActBranch || action == DmtActImport ||
         action == DmtActMoveAdd;
}

bool EndsWalkAfterKept(int action) {
  return action == DmtActDelete || action == DmtActPurge || action == DmtActMoveDelete ||
         action == DmtActArchive;
}

// The optional variables a form coming back may carry.
const char* const kCarriedNames[] = {
    "specdef", "compare", "noretry", "altArg", "altArg2", "altArg3", "fixStatus", "reopen",
    "force", "tag", "revertUnchanged", "leaveUnchanged", "allTamperCheck", "state", "signed"};
// The names of the variables a signature covers.
const char kSignedNames[] = "signed";

}  // namespace

void SpecArchiveFile(const DmrDepot& depot, const StrPtr& kind, const StrPtr& key, int buckets,
                     StrBuf& out) {
  DmtMakeDepotPath(out, depot.DPname);
  out << "/" << kind;
  const char* rest = key.Text();
  while (*rest == '/') ++rest;
  StrBuf escaped;
  StrOps::WildToStr(StrRef(rest), escaped, "%/");
  if (escaped.Length()) {
    if (buckets > 0) {
      int sum = 0;
      for (int i = 0; i < escaped.Length(); ++i) sum += static_cast<signed char>(escaped.Text()[i]);
      out << "/" << sum % buckets << ",d";
    }
    out << "/" << escaped;
  }
  out << depot.DPextra;
}

// --- SpecArchiver ---

SpecArchiver::SpecArchiver(Rh* rh, DmContext* dm, DmCommandEnv* env, DmServer* server,
                           ServerLocks* locks, const StrPtr& user)
    : rh(rh), dm(dm), env(env), server(server), locks(locks), user(user) {}

SpecArchiver::SpecArchiver(Rh* r)
    : rh(r),
      dm(r->GetDm()),
      env(r->GetCommandEnv()),
      server(r->GetServer()),
      locks(r->GetServerLocks()) {
  if (DmCaller* c = r->GetCaller()) user = c->User().USuser;
}

int SpecArchiver::Covers(const StrPtr& kind, const StrPtr& key, StrBuf& path) {
  const DmrDepot* depot = env ? env->SpecDepot() : nullptr;
  if (!depot) return 0;
  const long long services = server ? server->Services() : 0;
  if (services && !(services & kServiceSpecDepot)) return 0;
  DmSpecDepotPath(*depot, kind, key, path);
  MapTable* map = env->SpecDepotView();
  return !(map && map->Count() && !map->Check(LHS, path));
}

int SpecArchiver::Archive(const StrPtr& kind, const StrPtr& key, const StrPtr* text, Error* e) {
  StrBuf depotFile;
  if (!Covers(kind, key, depotFile)) return 0;
  StrBuf archiveFile;
  SpecArchiveFile(*env->SpecDepot(), kind, key, qxtunable.GetLevel("spec.hashbuckets"),
                  archiveFile);

  StrBuf content;
  unsigned char digest[MD5::kDigestSize] = {};
  if (text) {
    content << kEditedBy << user << "\n" << *text;
    MD5 md;
    md.Update(content);
    md.Final(digest);
  }
  DmrRev rev;
  const int added = dm->NextSpecRev(text ? DmtActAdd : DmtActDelete, depotFile, archiveFile, rev,
                                    text ? digest : nullptr, text ? content.Length() : -1, e);
  if (e->Test() || !added) return 0;
  // Replicas follow the journal: nothing the new revision replaces may go
  // before the revision itself is there.
  dm->Flush(e);
  if (e->Test() || !text) return 0;

  const StrPtr& lockName = key.Length() ? key : static_cast<const StrPtr&>(StrRef(kAllSpecs));
  std::unique_ptr<Lbr> archive(env->ArchivePathOf(rev, e));
  if (archive) {
    locks->Lock(kind, lockName, 1, e);
    if (!e->Test() && rh) rh->SetArchiveTrigger(archive.get(), rev.REafile, rev.REatype, e);
    if (!e->Test()) archive->Open(LbrWrite, e);
    if (!e->Test()) archive->Write(content.Text(), content.Length(), e);
    if (!e->Test()) archive->Close(e);
    if (!e->Test()) archive->Checkin(e);
    Error unlock;
    locks->Unlock(kind, lockName, &unlock);
  }
  if (e->Test()) {
    e->Set(MsgServer::SpecArchiveWarning) << rev.REafile;
    return 0;
  }
  PurgeOld(rev, e);
  return 1;
}

void SpecArchiver::PurgeOld(const DmrRev& rev, Error* e) {
  if ((rev.REaction != DmtActEdit && rev.REaction != DmtActInteg) || !Limited(rev)) return;
  const int keep = DmtFileTypeStoredRevs(&rev.REtype);

  DbQuery q(dm->Tables());
  DbTable* revs = q.GetDb(kDmtTabRevsx, 2);
  if (!q.LockAll(e)) return;

  // The rows go after the walk: the cursor does not follow rows put under it.
  std::vector<DmrRev> purge;
  {
    DmrRev row;
    row.REdfile = rev.REdfile;
    row.RErev = rev.RErev;
    DbCursor c(revs);
    c.Pos(CRec(&row));
    int passed = 0;
    while (c.Scan(Rec(&row), e)) {
      if (row.REdfile.SCompare(rev.REdfile) || !Limited(row)) break;
      if (passed < keep) {
        if (EndsWalkBeforeKept(row.REaction)) break;
        ++passed;
        continue;
      }
      if (EndsWalkAfterKept(row.REaction)) break;
      purge.push_back(row);
    }
    if (e->Test()) return;
  }

  DbJournalFile* journal = dm->Tables()->Journal();
  for (DmrRev& row : purge) {
    row.REaction = DmtActPurge;
    revs->Put(CRec(&row), e);
    if (e->Test()) return;
    Error step;
    std::unique_ptr<Lbr> archive(env->ArchivePathOf(row, &step));
    if (archive && journal) {
      DbJournalLbr record;
      record.file = row.REafile;
      record.rev = row.REarev;
      record.type = row.REatype;
      record.action = "specpurge";
      journal->PutLbr(&record, &step);
      // A replica that never hears of the purge must still find the file.
      if (!step.Test()) journal->Flush(&step);
    }
    if (archive && !step.Test()) archive->Delete(&step);
  }
}

// --- SpecCmd ---

SpecCmd::SpecCmd(Rh* rh, SpecCmdType type)
    : rh(rh), type(type), msg(rh), extra(nullptr), state(0), awaiting(0), archived(0) {}

SpecCmd::~SpecCmd() {
  mapper.reset();
  manager.reset();
  archiver.reset();
}

bool SpecCmd::IsChangeType() const {
  return type == SpecChange || type == SpecChangeFix || type == SpecSubmitChange ||
         type == SpecSubmitChangeFix;
}

ChangeMgr* SpecCmd::Changes() {
  return IsChangeType() ? static_cast<ChangeMgr*>(manager.get()) : nullptr;
}

void SpecCmd::Mapper(int level, Error* e) {
  if (mapper) return;
  mapper.reset(new DmFileMapper);
  mapper->Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), level, e);
}

void SpecCmd::MakeManagers(const StrPtr* arg1, const StrPtr* arg2, int flag, SpecAction action,
                           int force, int st, Error* e) {
  DmContext* dm = rh->GetDm();
  DmCaller* caller = rh->GetCaller();
  const int wingui = rh->Wingui();
  Mapper(IsChangeType() ? kDmAccessOpen : kDmAccessList, e);
  if (e->Test()) return;

  switch (type) {
    case SpecBranch:
    case SpecClient:
    case SpecLabel: {
      DmDomainMgr::Args a;
      a.kind = type == SpecBranch ? kDmDomainBranch
                                  : type == SpecClient ? kDmDomainClient : kDmDomainLabel;
      a.protections = mapper->DepotMap();
      a.templ = arg1;
      a.env = rh->GetCommandEnv();
      a.locks = rh->GetServerLocks();
      a.streamsEnabled = rh->Streams();
      if (type != SpecLabel) a.stream = arg2;
      if (type == SpecBranch) a.change = flag;
      if (type == SpecClient) {
        a.oldClient = wingui >= 1 && wingui <= kOldClientWingui;
        if (action == ActionUpdateInPlace && (arg1 || arg2)) {
          a.switchMode = 1;
          a.forceSwitch = flag;
        } else {
          a.change = flag;
        }
      }
      manager.reset(new DmDomainMgr(dm, caller, &msg, a, e));
      break;
    }
    case SpecChange:
    case SpecChangeFix:
    case SpecSubmitChange:
    case SpecSubmitChangeFix: {
      const int submit = type == SpecSubmitChange || type == SpecSubmitChangeFix;
      ChangeArgs a;
      a.withFixStatus = type == SpecChangeFix || type == SpecSubmitChangeFix;
      a.submitMode = submit;
      a.oldClient = wingui >= 1 && wingui <= kOldChangeWingui;
      a.apiLevel = rh->ActionNameLevel();
      a.force = force;
      // A submit's second argument is its -d description; a change's, -u.
      if (submit)
        a.description = arg2;
      else
        a.update = arg2 != nullptr;
      if (!submit) a.type = arg1;
      a.access = mapper->ListMap();
      manager.reset(new ChangeMgr(dm, rh->GetCommandEnv(), caller, &msg, a, e));
      if (!e->Test() && action != ActionInput && action != ActionRearchive) {
        mapper->SetArg(submit ? arg1 : nullptr, kDmArgPlain, e);
        if (!e->Test() && submit && arg1)
          static_cast<ChangeMgr*>(manager.get())->LimitFiles(mapper.get());
      }
      break;
    }
    case SpecForm:
      manager.reset(new EditSpecMgr(dm, caller, &msg, wingui,
                                    arg1 ? *arg1 : static_cast<const StrPtr&>(StrRef("job")), e));
      break;
    case SpecDepot:
      manager.reset(new DepotMgr(dm, caller, &msg, force, e));
      break;
    case SpecGroup:
      manager.reset(new GroupMgr(dm, caller, &msg, st, rh->ApiLevel() > kLevelNewForms, e));
      break;
    case SpecJob:
      manager.reset(new JobMgr(dm, caller, &msg, e));
      break;
    case SpecProtect:
      manager.reset(new ProtectMgr(dm, caller, &msg, e));
      break;
    case SpecServer:
      manager.reset(new ServerMgr(dm, caller, &msg, force, e));
      break;
    case SpecStream:
      manager.reset(new StreamMgr(dm, caller, &msg, mapper->AccessMap(), arg1, arg2,
                                  action == ActionOutput && flag, e));
      break;
    case SpecTriggers:
      manager.reset(new TriggerMgr(dm, caller, &msg, e));
      break;
    case SpecTypeMap:
      manager.reset(new DmTypeMapMgr(dm, caller, &msg, e));
      break;
    case SpecUser:
    case SpecUserSecure: {
      DmUserMgr* users =
          new DmUserMgr(dm, caller, &msg, rh->ClientLevel() > kLevelFormPasswords,
                        type == SpecUserSecure, rh->ApiLevel() > kLevelNewForms,
                        rh->GetServer()->ServerKey(), e);
      manager.reset(users);
      // A form's password is held to the password command's rules.
      users->SetPasswordRule(RhCheckPasswordStrength, rh->SecurityAtLeast1());
      break;
    }
  }
  if (e->Test()) return;
  archiver.reset(new SpecArchiver(rh));
}

void SpecCmd::SendExtraVars(StrDict* vars, int sign) {
  StrRef var, val;
  for (int i = 0; vars && vars->GetVar(i, var, val); ++i) {
    // The arguments must come back as they went; the state and user are
    // bound into the signature itself.
    if (sign && var != QXTag::v_state && var != QXTag::v_user)
      rh->SetSignedVar(var.Text(), val);
    else
      rh->SetVar(var, val);
  }
}

void SpecCmd::SetSpecDef(const StrPtr& specDef) {
  if (rh->SpecString()) rh->SetVar(QXTag::v_specdef, specDef);
}

void SpecCmd::SignCallback(const char* name) {
  rh->SetSignedFunc2(name, state, state ? &stateUser : nullptr);
}

void SpecCmd::Run(const StrPtr* key, SpecAction action, int force, int level,
                  const char* callback, const StrPtr* arg1, const StrPtr* arg2, StrDict* vars,
                  int flag, Error* e) {
  extra = vars;
  if (extra) {
    if (StrPtr* u = extra->GetVar(QXTag::v_user)) stateUser = *u;
    if (StrPtr* s = extra->GetVar(QXTag::v_state)) state = static_cast<int>(s->Atoi64());
  }
  // A refill reports its own messages only for what it archived.
  Error aside;
  if (action == ActionRearchive) {
    aside = *e;
    e->Clear();
  }

  Mapper(level, e);
  if (e->Test()) return;
  MakeManagers(arg1, arg2, flag, action, force, state, e);
  if (e->Test()) return;
  if (rh->SendSpec() && action != ActionDelete) {
    e->Set(MsgServer::No973Wingui);
    return;
  }

  StrBuf name;
  if (key) name = *key;
  DmSpecDriver driver(this);
  switch (action) {
    case ActionInput: {
      StrBuf reply(callback);
      if (force) reply << "F";
      SendExtraVars(extra, 1);
      SetSpecDef(manager->SpecDef());
      rh->ResendClientVars();
      rh->SetVar(QXTag::v_noretry, "");
      rh->SetVar(QXTag::v_confirm, reply);
      SignCallback(reply.Text());
      rh->Invoke(QXTag::c_InputData);
      awaiting = 1;
      return;
    }
    case ActionOutput:
      driver.Output(*manager, name, force, e);
      if (!e->Test()) rh->EndCommand(e);
      return;
    case ActionDelete:
      driver.Delete(*manager, name, force, e);
      if (e->Test()) return;
      rh->ReportError(e);
      rh->EndCommand(e);
      return;
    case ActionEdit:
      driver.Edit(*manager, name, force, StrRef(callback ? callback : ""), e);
      // An empty submit form is the submit's to answer.
      if (!e->Test() && !awaiting && !manager->IsEmpty()) rh->EndCommand(e);
      return;
    case ActionUpdateInPlace:
      driver.Update(*manager, name, force, e);
      if (e->Test()) return;
      SetSpecDef(manager->SpecDef());
      if (type == SpecChange || type == SpecChangeFix || type == SpecClient)
        rh->ReportError(e);
      else
        e->Clear();
      return;
    case ActionRearchive: {
      archived = 0;
      driver.Rearchive(*manager, name, e);
      if (!e->Test() && archived) *e = aside;
      return;
    }
  }
}

bool SpecCmd::ChangeForm(Error* e) {
  StrPtr* funcVar = rh->GetVar(QXTag::v_func, e);
  StrPtr* dataVar = rh->GetVar(QXTag::v_data, e);
  StrPtr* func2Var = rh->GetVar(QXTag::v_func2, e);
  if (e->Test() || rh->Cancelled(0)) return false;
  func = *funcVar;
  StrBuf text(*dataVar);
  func2 = *func2Var;
  received.Clear();
  for (const char* v : kCarriedNames)
    if (StrPtr* value = rh->GetVar(v)) received.SetVar(v, *value);

  const int force = func.Length() && func.Text()[func.Length() - 1] == 'F';
  if (Carried(QXTag::v_compare) && *Carried(QXTag::v_compare) == "same") {
    e->Set(MsgServer::SpecNotCorrect);
    rh->ReportError(e);
    rh->EndCommand(e);
    return false;
  }
  const StrPtr* st = Carried(QXTag::v_state);
  state = st ? static_cast<int>(st->Atoi64()) : 0;
  if (StrPtr* u = rh->GetVar(QXTag::v_user)) stateUser = *u;
  MakeManagers(Carried(QXTag::v_altArg), Carried(QXTag::v_altArg2),
               Carried(QXTag::v_altArg3) != nullptr, ActionEdit, force, state, e);
  if (e->Test()) return false;

  const int noRetry = Carried(QXTag::v_noretry) || rh->ClientLevel() < 1;
  DmSpecDriver driver(this);
  if (!driver.Change(*manager, text, func, noRetry, 0, e)) return false;
  if (Carried(QXTag::v_tag))
    e->Clear();
  else
    rh->ReportError(e);
  return true;
}

void SpecCmd::Update(Error* e) {
  StrPtr* f = rh->GetVar(QXTag::v_func, e);
  if (e->Test()) return;
  StrBuf name(*f);
  if (!rh->CheckCallback(name.Text(), {"altArg", "altArg2", "altArg3", "fixStatus"}, e)) return;
  if (ChangeForm(e) && !e->Test()) rh->EndCommand(e);
}

// --- DmSpecIo ---

int SpecCmd::HasFormTrigger(int t, const StrPtr& kind, Error* e) {
  RhTrigger triggers(rh, kind, e);
  return !e->Test() && triggers.Find(t);
}

void SpecCmd::RunFormTrigger(int t, const StrPtr& kind, const StrPtr& name, const StrPtr* action,
                             StrBuf& form, Error* e) {
  RhTrigger triggers(rh, kind, e);
  if (e->Test() || !triggers.Find(t)) return;
  std::unique_ptr<FileSys> file(FileSys::Create(FileText | FileModPrivate));
  file->isTemp = 1;
  file->MakeGlobalTemp();
  file->WriteFile(&form, e);
  if (!e->Test()) {
    triggers.SetVar("formfile", *file->Path());
    triggers.SetVar("formtype", kind);
    triggers.SetVar("formname", name.Length() ? name : static_cast<const StrPtr&>(StrRef("new")));
    if (action) triggers.SetVar("action", *action);
    triggers.Run(t, e);
  }
  if (!e->Test() && (t == kTriggerFormIn || t == kTriggerFormOut)) file->ReadFile(&form, e);
  file->Cleanup();
}

void SpecCmd::RunFixTriggers(int change, const StrPtr& removed, const StrPtr& added, Error* e) {
  RhTrigger triggers(rh, StrRef("fix"), e);
  if (e->Test()) return;
  const StrPtr& number = DmtFmtChange(&change);
  triggers.SetVar("change", number);
  triggers.SetVar("changelist", number);
  if (removed.Length()) {
    triggers.SetVar("jobs", removed);
    triggers.Run(kTriggerFixDelete, e);
  }
  if (!e->Test() && added.Length()) {
    triggers.SetVar("jobs", added);
    triggers.Run(kTriggerFixAdd, e);
  }
  if (e->Test() && (type == SpecSubmitChange || type == SpecSubmitChangeFix))
    e->Set(MsgServer::TriggersFailed) << DmtFmtChange(&change);
}

int SpecCmd::SendsSpec() { return rh->SendSpec(); }

StrDict* SpecCmd::TaggedOutput() {
  return rh->Tagged() && rh->ApiLevel() > kLevelTaggedForms ? rh : nullptr;
}

void SpecCmd::Output(const StrPtr* text, const StrPtr& specDef, Error*) {
  SendExtraVars(extra, 0);
  SetSpecDef(specDef);
  if (!text) {
    rh->SetVar(QXTag::v_specFormatted, "");
    rh->Invoke(QXTag::c_FstatInfo);
    return;
  }
  rh->SetVar(QXTag::v_data, *text);
  rh->Invoke(rh->Tagged() ? QXTag::c_FstatInfo : QXTag::c_OutputData);
}

void SpecCmd::Edit(const StrPtr& text, const StrPtr& specDef, const StrPtr* reply, Error*) {
  SendExtraVars(extra, reply != nullptr);
  SetSpecDef(specDef);
  rh->SetVar(QXTag::v_data, text);
  if (reply) {
    StrBuf name(*reply);
    rh->ResendClientVars();
    rh->SetVar(QXTag::v_confirm, name);
    rh->SetVar(QXTag::v_decline, kAbort);
    SignCallback(name.Text());
    awaiting = 1;
  }
  rh->Invoke(QXTag::c_EditData);
}

void SpecCmd::Retry(const StrPtr& text, const StrPtr&, Error* e) {
  rh->ErrorPause(e);
  rh->ResendClientVars();
  for (const char* v : {QXTag::v_altArg, QXTag::v_state})
    if (const StrPtr* value = Carried(v)) rh->SetVar(v, *value);
  for (const char* v : {QXTag::v_altArg2, "fixStatus", "reopen", "force", "leaveUnchanged",
                        "revertUnchanged", "allTamperCheck"})
    if (Carried(v)) rh->SetVar(v, "");
  rh->SetVar(QXTag::v_compare, "");
  rh->SetVar(QXTag::v_data, text);
  if (const StrPtr* def = Carried(QXTag::v_specdef)) rh->SetVar(QXTag::v_specdef, *def);
  rh->SetVar(QXTag::v_confirm, func);
  rh->SetVar(QXTag::v_func2, func2);
  if (const StrPtr* covered = Carried(kSignedNames)) rh->SetVar(kSignedNames, *covered);
  rh->SetVar(QXTag::v_decline, kAbort);
  rh->Invoke(QXTag::c_EditData);
  awaiting = 1;
}

void SpecCmd::Archive(const StrPtr& kind, const StrPtr& name, const StrPtr* text, Error* e) {
  if (!archiver) archiver.reset(new SpecArchiver(rh));
  if (archiver->Archive(kind, name, text, e)) archived = 1;
}

void SpecCmd::ArchiveJobs(JobMgr* jobs, Error* e) {
  DmSpecDriver driver(this);
  driver.ArchiveJobs(jobs, e);
}
