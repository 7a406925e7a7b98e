#include "server/dm/dmspecdriver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "server/db/dbatomic.h"
#include "server/db/dbquery.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmjobmgr.h"
#include "server/dm/dmspecmgr.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/spec.h"
#include "support/specdata.h"

namespace {

// Whether the save just made was undone (or writes stopped) by a journal
// failure at the end of one of its lock sets, which no one reported: its
// failure, not "saved", is then the answer, in e.
bool Undone(DmSpecMgr& mgr, Error* e) {
  DmContext* dm = mgr.Context();
  if (e->Test() || !dm) return false;
  Error lost;
  if (!dm->Tables()->TakeUnreported(&lost)) return false;
  *e = lost;
  return true;
}

// Saves through the manager; a save of several lock sets whole, when the
// manager names its tables (DmSaveWhole).
int SaveWhole(DmSpecMgr& mgr, SpecData* data, Error* e) {
  std::vector<int> tables;
  mgr.WholeSaveTables(&tables);
  std::vector<std::pair<int, int>> locks;
  for (int t : tables) locks.emplace_back(t, 2);
  return DmSaveWhole(mgr.Context(), locks, [&](Error* se) { return mgr.Save(data, se); }, e);
}

}  // namespace

int DmSaveWhole(DmContext* dm, std::vector<std::pair<int, int>> tables,
                const std::function<int(Error*)>& save, Error* e) {
  if (tables.empty() || !dm || !dm->Tables()->Journal()) return save(e);
  std::sort(tables.begin(), tables.end());
  DbQuery q(dm->Tables());
  for (const auto& t : tables) q.GetDb(t.first, t.second);
  if (!q.LockAll(e)) return 0;
  if (dm->Tables()->GroupOpen()) return save(e);
  DbAtomic group(dm->Tables(), false);
  const int written = save(e);
  if (e->Test()) return written;
  // The save's own message stays, unless the commit failed.
  Error commit;
  group.Commit(&commit);
  if (!commit.Test()) return written;
  *e = commit;
  return 0;
}

namespace {

// The spec kind the old desktop client may no longer edit once it is
// customised, and the one whose in-place updates are not archived.
const char kJobKind[] = "job";
const char kChangeKind[] = "change";

bool IsKind(const DmSpecMgr& mgr, const char* kind) {
  return !std::strcmp(mgr.SpecKind().Text(), kind);
}

}  // namespace

void DmSpecDriver::CheckOldClient(DmSpecMgr& mgr, Error* e) {
  if (IsKind(mgr, kJobKind) && mgr.IsCustomSpec() && io->SendsSpec())
    e->Set(MsgServer::Jobs982Win);
}

void DmSpecDriver::RunTrigger(DmSpecMgr& mgr, int type, StrBuf& form, Error* e) {
  if (e->Test()) return;
  StrRef name = mgr.Name().Length() ? StrRef(mgr.Name()) : StrRef("new");
  io->RunFormTrigger(type, mgr.SpecKind(), name, nullptr, form, e);
}

int DmSpecDriver::LoadForm(DmSpecMgr& mgr, const StrPtr& name, int force, int showAll,
                           StrBuf& form, Error* e) {
  mgr.SetName(name);
  std::unique_ptr<SpecData> data(mgr.NewData(force, showAll, e));
  if (e->Test()) return 0;
  mgr.Load(name, data.get(), e);
  if (e->Test()) return 0;
  mgr.GetSpec()->Format(data.get(), &form);
  return !mgr.IsEmpty();
}

void DmSpecDriver::Output(DmSpecMgr& mgr, const StrPtr& name, int force, Error* e) {
  CheckOldClient(mgr, e);
  StrBuf form;
  if (e->Test() || !LoadForm(mgr, name, 1, force, form, e)) return;
  RunTrigger(mgr, kTriggerFormOut, form, e);
  if (e->Test()) return;
  StrDict* tags = io->TaggedOutput();
  if (!tags) {
    io->Output(&form, mgr.SpecDef(), e);
    return;
  }
  // A form-out trigger may have left text that no longer parses.
  SpecDataTable fields(tags);
  mgr.GetSpec()->Parse(form, &fields, e, 0);
  if (e->Test()) {
    e->Set(MsgServer::SpecCheckTriggers);
    return;
  }
  mgr.ExtraTags(tags);
  io->Output(nullptr, mgr.SpecDef(), e);
}

void DmSpecDriver::Edit(DmSpecMgr& mgr, const StrPtr& name, int force, const StrPtr& reply,
                        Error* e) {
  CheckOldClient(mgr, e);
  StrBuf form;
  if (e->Test() || !LoadForm(mgr, name, force, 0, form, e)) return;
  RunTrigger(mgr, kTriggerFormOut, form, e);
  if (e->Test()) return;
  if (!force && mgr.IsReadOnly()) {
    io->Edit(form, mgr.SpecDef(), nullptr, e);
    return;
  }
  StrBuf func(reply);
  if (force) func << "F";
  io->Edit(form, mgr.SpecDef(), &func, e);
}

int DmSpecDriver::Change(DmSpecMgr& mgr, const StrPtr& text, const StrPtr& reply, int noRetry,
                         int same, Error* e) {
  if (same) {
    e->Set(MsgServer::SpecNotCorrect);
    return 1;
  }
  const int force = reply.Length() && reply.Text()[reply.Length() - 1] == 'F';
  Spec* spec = mgr.GetSpec();
  std::unique_ptr<SpecData> data(mgr.NewData(force, 0, e));
  if (e->Test()) return 0;
  StrBuf form(text);

  if (io->HasFormTrigger(kTriggerFormIn, mgr.SpecKind(), e)) {
    // A first pass names the spec for the trigger; its errors are the
    // real pass's to report.
    Error ignored;
    spec->Parse(form, data.get(), &ignored, 1);
    if (!ignored.Test()) mgr.Validate(data.get(), &ignored);
    RunTrigger(mgr, kTriggerFormIn, form, e);
    if (!e->Test()) data.reset(mgr.NewData(force, 0, e));
  }
  if (!e->Test()) spec->Parse(form, data.get(), e, 1);
  if (!e->Test()) mgr.Validate(data.get(), e);
  RunTrigger(mgr, kTriggerFormSave, form, e);
  if (e->Test()) {
    e->Set(MsgServer::ErrorInSpec) << mgr.SpecKind();
    if (!noRetry && !e->IsFatal()) io->Retry(form, reply, e);
    return 0;
  }

  int change = 0;
  StrBuf removed, added;
  if (mgr.FixedJobs(data.get(), change, removed, added) && (removed.Length() || added.Length())) {
    io->RunFixTriggers(change, removed, added, e);
    if (e->Test()) return 0;
  }
  int written = SaveWhole(mgr, data.get(), e);
  if (Undone(mgr, e)) written = 0;
  DrainTouchedJobs(mgr, e);
  if (e->Test() || !written) return !e->Test();
  StrBuf saved;
  spec->Format(data.get(), &saved);
  io->Archive(mgr.SpecKind(), mgr.Name(), &saved, e);
  RunTrigger(mgr, kTriggerFormCommit, saved, e);
  return !e->Test();
}

void DmSpecDriver::Delete(DmSpecMgr& mgr, const StrPtr& name, int force, Error* e) {
  mgr.SetName(name);
  if (!mgr.Exists(name, e) || e->Test()) return;
  StrBuf form;
  if (!LoadForm(mgr, name, force, 0, form, e)) return;
  RunTrigger(mgr, kTriggerFormDelete, form, e);
  if (e->Test()) return;
  if (mgr.Delete(name, force, e) && !e->Test()) io->Archive(mgr.SpecKind(), name, nullptr, e);
}

void DmSpecDriver::Update(DmSpecMgr& mgr, const StrPtr& name, int force, Error* e) {
  mgr.SetName(name);
  std::unique_ptr<SpecData> data(mgr.NewData(force, 0, e));
  if (e->Test()) return;
  mgr.Load(name, data.get(), e);
  if (e->Test()) return;
  const int in = io->HasFormTrigger(kTriggerFormIn, mgr.SpecKind(), e);
  const int save = !e->Test() && io->HasFormTrigger(kTriggerFormSave, mgr.SpecKind(), e);
  if (e->Test()) return;
  // The form's text only for those who read it: a change of a million
  // files makes one of tens of megabytes.
  const bool archived = !IsKind(mgr, kChangeKind);
  StrBuf form;
  if (in || save || archived) mgr.GetSpec()->Format(data.get(), &form);
  if (in || save) {
    // The triggers see the form as if it had come back from the client.
    data.reset(mgr.NewData(force, 0, e));
    RunTrigger(mgr, kTriggerFormIn, form, e);
    if (!e->Test()) mgr.GetSpec()->Parse(form, data.get(), e, 1);
    if (!e->Test()) mgr.Validate(data.get(), e);
    RunTrigger(mgr, kTriggerFormSave, form, e);
    if (e->Test()) {
      e->Set(MsgServer::ErrorInSpec) << mgr.SpecKind();
      return;
    }
  } else {
    mgr.Validate(data.get(), e);
    if (e->Test()) return;
  }
  SaveWhole(mgr, data.get(), e);
  Undone(mgr, e);
  DrainTouchedJobs(mgr, e);
  if (!e->Test() && archived) io->Archive(mgr.SpecKind(), mgr.Name(), &form, e);
}

void DmSpecDriver::DrainTouchedJobs(DmSpecMgr& mgr, Error* e) { ArchiveJobs(mgr.TouchedJobs(), e); }

void DmSpecDriver::ArchiveJobs(JobMgr* jobs, Error* e) {
  if (!jobs) return;
  // A job whose fix went through is archived and committed even when a
  // later step of the save failed.
  const StrRef kind(kJobKind);
  while (const JobTouch* t = jobs->NextTouched()) {
    Error step;
    io->Archive(kind, t->job, &t->jobText, &step);
    StrBuf text(t->jobText);
    if (!step.Test()) io->RunFormTrigger(kTriggerFormCommit, kind, t->job, &t->description, text, &step);
    if (step.Test() && !e->Test()) *e = step;
  }
}

void DmSpecDriver::Rearchive(DmSpecMgr& mgr, const StrPtr& name, Error* e) {
  StrBuf form;
  if (!LoadForm(mgr, name, 1, 0, form, e)) return;
  RunTrigger(mgr, kTriggerFormOut, form, e);
  if (!e->Test()) io->Archive(mgr.SpecKind(), name, &form, e);
}
