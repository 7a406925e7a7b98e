// "user-fix" (jobs linked to a change, or unlinked with -d), "user-fixes"
// (the links listed) and "user-have" with its other name "user-got" (the
// revisions the client has).

#include <memory>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmjobmgr.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpfix.h"
#include "server/dm/proc/dmphave.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhspeccmd.h"
#include "server/rh/rhtrigger.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// The first API level that reads tagged rows of these commands.
constexpr int kLevelTagged = 57;

// The comparison is strict: a client at API level 57 still gets message text, and one at 58 gets
// tagged rows.
bool Tagged(Rh* rh) { return rh->TaggedRows() && rh->ApiLevel() > kLevelTagged; }

// The name rules of a job name given to fixes -j.
constexpr int kJobNameBits = 2063;

// Each job a fix changed goes to the spec depot and through the job form's
// commit triggers; a failure is reported and the next job follows.
void ArchiveJobs(Rh* rh, JobMgr& jobs) {
  SpecArchiver archiver(rh);
  SpecCmd forms(rh, SpecJob);
  const StrRef kind("job");
  // Drains the jobs that the fix run left in the shared JobMgr. Each pass makes its own Error, so
  // one job's failure cannot stop the next, and a failed archive step skips the form trigger for
  // that job.
  while (const JobTouch* t = jobs.NextTouched()) {
    Error step;
    archiver.Archive(kind, t->job, &t->jobText, &step);
    StrBuf text(t->jobText);
    if (!step.Test()) forms.RunFormTrigger(kTriggerFormCommit, kind, t->job, &t->description, text, &step);
    rh->ReportIfError(&step);
  }
}

}  // namespace

void userGot(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("have"), Options::OPT_ANY | Options::OPT_MAKEONE,
             MsgServer::UseHave, e);
  if (e->Test()) return;
  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  // A nonzero return means the command was forwarded, or refused with e set, so the handler must
  // stop here. ForwardIfReplica looks at the caller's workspace just while nesting is above 0.
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (e->Test()) return;
  // With no arguments the loop still makes one pass, for i = 0.
  for (int i = 0; i < (args.Count() ? args.Count() : 1); ++i) {
    const StrPtr* arg = args.Arg(i);
    if (!RhMapArg(rh, fm, arg, kDmArgNoRev1)) continue;
    DmpHave p(&fm, e);
    if (e->Test()) break;
    while (DmrHave* row = p.Next(e)) {
      if (rh->Cancelled(0)) break;
      // A path that cannot be turned into a local one costs its own row: le is reported and the
      // listing goes on, while e stays clear.
      Error le;
      const StrPtr* lp = rh->GetCaller()->ClientPathToLocal(row->HAcfile, &le);
      if (!lp) {
        rh->ReportIfError(&le);
        continue;
      }
      StrBuf local(*lp);
      if (Tagged(rh)) {
        rh->SetVar("depotFile", row->HAdfile);
        rh->SetVar("clientFile", row->HAcfile);
        rh->SetVar("path", local);
        rh->SetVar("haveRev", DmtFmtIntOrNone(&row->HArev));
        rh->Invoke(QXTag::c_FstatInfo);
      } else {
        // Error serves here as a message carrier: FormatRow fills it with the row's text and
        // ReportError sends it.
        Error line;
        DmpHave::FormatRow(*row, local, &line);
        rh->ReportError(&line);
      }
    }
    Error empty;
    p.EmptyResult(arg, &empty);
    rh->ReportIfError(&empty);
    // Leaves by break, not return, so that EndCommand still runs after a failure or a cancel.
    if (e->Test() || rh->Cancelled(0)) break;
  }
  rh->EndCommand(e);
}

void userFix(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("fix"), Options::OPT_SOME, MsgServer::UseFix, e);
  if (e->Test()) return;
  // The parser leaves a missing -c to this test, which answers with the usage message.
  StrPtr* changeArg = opts['c'];
  if (!changeArg) {
    e->Set(MsgServer::UseFix);
    return;
  }
  int remove = opts['d'] != nullptr;
  // The write bit makes ForwardIfReplica set writesMeta and clear what the journal had marked as
  // written, so this call has to come before any job is changed.
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessOpen, e);
  if (e->Test()) return;
  int change = 0;
  DmtScanChange(change, *changeArg, e);
  if (e->Test()) return;

  // One run of the fix triggers for every job named.
  StrBuf names;
  // Jobs a and b become "a b ", with a space after each name, the last one too.
  for (int i = 0; i < args.Count(); ++i) names << *args.Arg(i) << " ";
  {
    RhTrigger triggers(rh, StrRef("fix"), e);
    if (e->Test()) return;
    triggers.SetVar("jobs", names);
    triggers.SetVar("change", *changeArg);
    triggers.SetVar("changelist", *changeArg);
    // The triggers run before DmpFix exists, so a refusal returns with no job changed and covers
    // all the named jobs at once.
    triggers.Run(remove ? kTriggerFixDelete : kTriggerFixAdd, e);
    if (e->Test()) return;
  }

  JobMgr jobs(rh->GetDm(), rh->GetCaller(), nullptr, e);
  if (e->Test()) return;
  // DmpFix and ArchiveJobs share this JobMgr: the first works through it, the second reads the
  // touched jobs back from it.
  DmpFix p(&fm, change, opts['s'], &jobs, e);
  if (e->Test()) return;
  for (int i = 0; i < args.Count() && !rh->Cancelled(0); ++i) {
    const StrPtr& job = *args.Arg(i);
    // je has two uses. If Test() is true it holds a failure, which is reported before the next
    // job; otherwise it may hold the success message, which text output sends and tagged output
    // drops.
    Error je;
    if (remove)
      p.Unfix(job, &je);
    else
      p.Fix(job, &je);
    if (je.Test()) {
      rh->ReportIfError(&je);
      continue;
    }
    if (Tagged(rh)) {
      rh->SetVar("job", job);
      rh->SetVar("change", DmtFmtChange(&p.Change().CHchange));
      if (remove) {
        rh->SetVar("action", "unfixed");
      } else {
        rh->SetVar("status", p.Status());
        rh->SetVar("action", "fixed");
      }
      rh->Invoke(QXTag::c_FstatInfo);
      je.Clear();
    } else {
      rh->ReportError(&je);
    }
  }
  // Runs after a cancel too, so the jobs changed before the loop stopped are still archived.
  ArchiveJobs(rh, jobs);
  rh->EndCommand(e);
}

void userFixes(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("fixes"), Options::OPT_ANY | Options::OPT_MAKEONE,
             MsgServer::UseFixes, e);
  if (e->Test()) return;
  StrBuf job;
  if (StrPtr* j = opts['j']) {
    job = *j;
    DmtCheckName(job, kJobNameBits, e);
    if (e->Test()) return;
  }
  int change = 0;
  // The presence of -c is passed to DmpFixes apart from the number, because change stays 0 when
  // the option is not given.
  if (StrPtr* c = opts['c']) {
    DmtScanChange(change, *c, e);
    if (e->Test()) return;
  }
  // Each argument's DmpFixes gets the full value: with -m 5 and two arguments, both are built with
  // 5.
  int max = opts['m'] ? opts['m']->Atoi() : 0;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (e->Test()) return;
  for (int i = 0; i < (args.Count() ? args.Count() : 1); ++i) {
    const StrPtr* arg = args.Arg(i);
    // A null argument skips the mapping, and DmpFixes is told so through its second parameter.
    if (arg && !RhMapArg(rh, fm, arg, kDmArgAtOrBefore)) continue;
    DmpFixes p(&fm, arg != nullptr, opts['j'] ? &job : nullptr, opts['c'] != nullptr, change,
               opts['i'] != nullptr, max, e);
    if (e->Test()) break;
    while (DmrFix* f = p.Next()) {
      if (rh->Cancelled(0)) break;
      // Unlike Tagged(), this does not test the API level, so the two listings can choose
      // different forms for one client.
      if (rh->TaggedRows()) {
        rh->SetVar("Job", f->FXjob);
        rh->SetVar("Change", DmtFmtInt(f->FXchange));
        rh->SetVar("Date", DmtFmtInt(f->FXdate));
        rh->SetVar("User", f->FXuser);
        rh->SetVar("Client", f->FXclient);
        rh->SetVar("Status", f->FXstatus);
        rh->Invoke(QXTag::c_FstatInfo);
      } else {
        Error line;
        DmpFixes::FormatRow(*f, &line);
        rh->ReportError(&line);
      }
    }
    if (rh->Cancelled(0)) break;
  }
  rh->EndCommand(e);
}
