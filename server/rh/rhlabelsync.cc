// "user-labelsync" (a label made to hold the client's revisions or the
// named ones, added to or removed from) and "user-tag" (the named
// revisions added to a label, created when it is new). The procedure
// decides each argument's rows and they are written, argument after
// argument, in one group; none is reported before the group stands.

#include <string.h>

#include <memory>
#include <vector>

#include "net/qxtag.h"
#include "server/db/dbatomic.h"
#include "server/db/dbquery.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/dmplabsync.h"
#include "server/dm/serverlocks.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhspeccmd.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// The first API level that reads tagged rows of this command.
constexpr int kLevelTagged = 57;

// Writes (or deletes) every planned row under one write lock of db.label.
void WriteRows(Rh* rh, DmpLabSync& plan, Error* e) {
  DmContext* dm = rh->GetDm();
  DbQuery q(dm->Tables(), rh->GetCaller());
  q.GetDb(kDmtTabLabel, 2);
  if (!q.LockAll(e)) return;
  while (const DmpLabSyncResult* r = plan.Next()) {
    dm->UpdateLabel(r->action, r->row, e);
    if (e->Test()) return;
  }
  plan.Rewind();
}

// The group keeps each table it writes locked until it commits, and a lock
// set may not take a table below one held: every table the command reads
// or writes is taken here first, in table order, so that the form a tag
// saves, each argument's query and each argument's rows only count uses.
bool LockCommandTables(Rh* rh, DbQuery& q, int isTag, Error* e) {
  DmContext* dm = rh->GetDm();
  const int form = isTag ? 2 : 1;
  // The depots a new label's form is checked against.
  q.GetDb(kDmtTabDepot, 1);
  q.GetDb(kDmtTabDomain, form);
  q.GetDb(dm->ViewTable(), form);
  q.GetDb(dm->HaveTable(), 1);
  q.GetDb(kDmtTabLabel, 2);
  for (int t : {kDmtTabRev, kDmtTabRevdx, kDmtTabRevhx}) q.GetDb(t, 1);
  // A spec depot's revisions are listed, and a tag's new form is archived
  // there.
  if (rh->GetCommandEnv()->SpecDepot()) q.GetDb(kDmtTabRevsx, form);
  return q.LockAll(e);
}

// A tag of a new label saves the default label form first; what that save
// reports is not the tag's to show.
void CreateLabel(Rh* rh, const StrPtr& label, Error* e) {
  DmrDomain row;
  if (rh->GetDm()->GetDomain('l', label, row, 0, e) || e->Test()) return;
  SpecCmd forms(rh, SpecLabel);
  forms.Run(&label, ActionUpdateInPlace, 0, kDmAccessList, nullptr, nullptr, nullptr, nullptr, 0,
            e);
}

}  // namespace

void userLabelsync(Rh* rh, Error* e) {
  rh->SetLanguage();
  StrPtr* func = rh->GetVar(QXTag::v_func);
  const int isTag = func && !strcmp(func->Text(), "user-tag");
  const ErrorId& usage = isTag ? MsgServer::UseTag : MsgServer::UseLabelSync;
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags(isTag ? "tag" : "labelsync"),
             isTag ? Options::OPT_SOME : Options::OPT_SOME | Options::OPT_MAKEONE, usage, e);
  if (e->Test()) return;
  StrPtr* labelArg = opts['l'];
  if (!labelArg) {
    e->Set(usage);
    return;
  }
  const int add = opts['a'] != nullptr;
  const int remove = opts['d'] != nullptr;
  const int preview = opts['n'] != nullptr;
  const int quiet = opts['q'] != nullptr;
  if (add && remove) {
    e->Set(MsgServer::LabelAddAndDelete);
    return;
  }
  int mode = DmpLabSync::kSync;
  if (add)
    mode = DmpLabSync::kAdd;
  else if (remove)
    mode = DmpLabSync::kDelete;
  else if (isTag && !opts['s'])
    mode = DmpLabSync::kAdd;

  rh->StartCommand(isTag ? Rh::kCmdPlain : Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(preview ? Rh::kNeedReadMeta : Rh::kNeedReadMeta | Rh::kNeedWriteMeta,
                           e))
    return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (e->Test()) return;
  if (!preview) {
    rh->GetCommandEnv()->CheckDiskSpace(kDmFsRoot | kDmFsJournal, 0, e);
    if (e->Test()) return;
  }
  StrBuf label(*labelArg);
  if (!isTag) {
    rh->GetServerLocks()->Lock(StrRef("clients"), rh->GetCaller()->Client().DOname, 1, e);
    if (e->Test()) return;
  }
  // The label a tag creates and every argument's rows commit together, or
  // none of them.
  DbQuery held(rh->GetDm()->Tables(), rh->GetCaller());
  std::unique_ptr<DbAtomic> group;
  if (!preview && rh->GetDm()->Tables()->Journal()) {
    if (!LockCommandTables(rh, held, isTag, e)) return;
    group.reset(new DbAtomic(rh->GetDm()->Tables(), false));
  }
  if (isTag) {
    CreateLabel(rh, label, e);
    if (e->Test()) return;
  }
  const int tagged = rh->TaggedRows() && rh->ApiLevel() > kLevelTagged;

  struct Planned {
    const StrPtr* arg;
    std::unique_ptr<DmpLabSync> plan;
  };
  std::vector<Planned> planned;
  for (int i = 0; i < args.Count(); ++i) {
    const StrPtr* arg = args.Arg(i);
    if (!RhMapArg(rh, fm, arg, kDmArgPlain)) continue;
    planned.push_back({arg, std::make_unique<DmpLabSync>(&fm, label, mode, isTag, e)});
    if (e->Test()) return;
    if (!preview) {
      WriteRows(rh, *planned.back().plan, e);
      if (e->Test()) return;
    }
    if (rh->Cancelled(0)) return;
  }
  if (group) {
    group->Commit(e);
    if (e->Test()) return;
    group.reset();
  }
  held.UnlockAll();

  // What is reported stands.
  for (Planned& p : planned) {
    while (const DmpLabSyncResult* r = p.plan->Next()) {
      if (rh->Cancelled(0)) return;
      if (quiet) continue;
      if (tagged) {
        rh->SetVar("depotFile", r->row.LAfile);
        rh->SetVar("rev", DmtFmtIntOrNone(&r->row.LArev));
        rh->SetVar("action", DmpLabSync::ActionWord(*r));
        rh->Invoke(QXTag::c_FstatInfo);
      } else {
        Error line;
        DmpLabSync::FormatRow(*r, &line);
        rh->ReportError(&line);
      }
    }
    if (!quiet) {
      Error empty;
      p.plan->EmptyResult(p.arg, &empty);
      rh->ReportIfError(&empty);
    }
    if (rh->Cancelled(0)) return;
  }
  rh->EndCommand(e);
}
