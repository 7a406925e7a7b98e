// "user-describe": each change argument's header and description, its
// fixed jobs, its files (submitted revisions, shelved files or a pending
// change's opened files), the files it moved and, computed here, the
// differences of each revision against the one before.

#include <string.h>

#include <functional>
#include <memory>

#include "net/qxtag.h"
#include "rpc/rpc.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmjobmgr.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpdescribe.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhdiff.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgrpc.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// The first client level told the files a change moved.
constexpr int kLevelMoves = 64;
// Bits of CHstatus, tested with a mask and not by equality.
constexpr unsigned char kSubmitted = 1, kShelved = 2;

void Text(Rh* rh, const ErrorId& id) {
  Error line;
  line.Set(id);
  rh->OutputErrorText(&line);
}

// Counts the bytes the variables set would take in a message body.
class BodyLength : public StrDict {
 public:
  // Wide enough that the sum for a huge change does not wrap before Tagged compares it with the
  // limit.
  long long bytes = 0;

 protected:
  // Nothing is kept, so there is nothing to find: the measuring pass costs no memory for the
  // variables.
  StrPtr* VGetVar(const StrPtr&) override { return nullptr; }
  void VSetVar(const StrPtr& var, const StrPtr& val) override { bytes += Rpc::VarBytes(var, val); }
};

// The tagged message of a change into out: its header, the variables of
// each file, its jobs. part runs after each file's.
void TaggedVars(Rh* rh, StrDict& out, DmpDescribe& p, const DmrChange& c, int shelvedFiles,
                const std::function<void()>& part, Error* e) {
  const char* st = reinterpret_cast<const char*>(&c.CHstatus);
  out.SetVar("change", DmtFmtChange(&c.CHchange));
  out.SetVar("user", c.CHuser);
  out.SetVar("client", c.CHclient);
  out.SetVar("time", DmtFmtInt(c.CHdate));
  out.SetVar("desc", p.Description());
  out.SetVar("status", DmtFmtStatus(st));
  out.SetVar("changeType", DmtFmtStatusType(st));
  if (c.CHstatus & kSubmitted) out.SetVar("path", c.CHroot);
  if (c.CHstatus & kShelved) out.SetVar("shelved", "");
  // Sent only when the change's key differs from its number: key 12 with number 15 gives oldChange
  // 12.
  if (c.CHkey != c.CHchange) out.SetVar("oldChange", DmtFmtInt(c.CHkey));
  int i = 0;
  // Submitted changes, and those asked for with -S, list revisions; otherwise the opened files of
  // a pending change are listed. i numbers the variables of each file: depotFile0, action0, then
  // depotFile1.
  if ((c.CHstatus & kSubmitted) || shelvedFiles) {
    while (DmpDescribeRev* r = p.NextRev(e)) {
      const DmrRev& v = r->rev;
      out.SetVar("depotFile", i, v.REdfile);
      out.SetVar("action", i, DmtFmtAction(v.REaction, rh->ActionNameLevel()));
      out.SetVar("type", i, DmtFmtFileType(&v.REtype, 0));
      out.SetVar("rev", i, DmtFmtIntOrNone(&v.RErev));
      // prev is read only when hasPrev says there is one; a moved file without it goes out without
      // its source.
      if (v.REaction == DmtActMoveAdd && r->hasPrev) {
        out.SetVar("fromFile", i, r->prev.REdfile);
        out.SetVar("fromRev", i, DmtFmtIntOrNone(&r->prev.RErev));
      }
      if (v.REsize >= 0) out.SetVar("fileSize", i, DmtFmtInt(static_cast<int>(v.REsize)));
      static const unsigned char kNone[kDmtDigestSize] = {};
      // A digest of zero bytes alone counts as none, and the variable is left out.
      if (memcmp(v.REdigest, kNone, kDmtDigestSize)) {
        StrBuf d;
        DmtFmtDigest(v.REdigest, d);
        out.SetVar("digest", i, d);
      }
      ++i;
      part();
    }
  } else {
    while (DmrWorking* w = p.NextFile(e)) {
      out.SetVar("depotFile", i, w->WOdfile);
      out.SetVar("action", i, DmtFmtAction(w->WOaction, rh->ActionNameLevel()));
      out.SetVar("type", i, DmtFmtFileType(&w->WOtype, 0));
      out.SetVar("rev", i, DmtFmtIntOrNone(&w->WOwrev));
      ++i;
      part();
    }
  }
  // Jobs are numbered from zero again, apart from the files. part is not called for them, so they
  // leave with the final Invoke.
  i = 0;
  while (DmpDescribeFix* f = p.NextFix()) {
    out.SetVar("job", i, f->fix.FXjob);
    out.SetVar("jobstat", i, f->fix.FXstatus);
    ++i;
  }
}

// One message of a change of any number of files: measured first, then
// sent as its variables are made, so that the server never holds it
// whole; the client reads the same bytes.
void Tagged(Rh* rh, DmpDescribe& p, const DmrChange& c, int shelvedFiles, Error* e) {
  // Both passes must set the same variables, or the length announced by StartParts would not match
  // the bytes sent. They walk the same p, so its Next calls have to begin again after reaching
  // their end.
  BodyLength length;
  TaggedVars(rh, length, p, c, shelvedFiles, [] {}, e);
  if (e->Test()) return;
  // Invoke adds the function's name to the body itself, so TaggedVars has not counted it.
  length.bytes += Rpc::VarBytes(StrRef(QXTag::v_func), StrRef(QXTag::c_FstatInfo));
  // This must be settled before StartParts: here the change can still be refused with an ordinary
  // error, as none of it has been sent.
  if (length.bytes > RpcFrame::kMaxBody) {
    e->Set(MsgRpc::TooBig);
    return;
  }
  // A part goes once a few blocks of the body are made.
  constexpr int kPartBytes = 64 << 10;
  rh->StartParts(static_cast<int>(length.bytes));
  TaggedVars(rh, *rh, p, c, shelvedFiles,
             [&] {
               // Checked after each file, so a part can exceed 65536 bytes by what the last file
               // added. What remains below that goes with Invoke.
               if (rh->GetSendBody()->Length() >= kPartBytes) rh->SendPart();
             },
             e);
  // A row that could not be read back the second time leaves the body
  // short of its header: the conversation ends with the failure.
  rh->Invoke(QXTag::c_FstatInfo);
}

void Differences(Rh* rh, DmpDescribe& p, const StrPtr& flags, Error* e) {
  Text(rh, MsgServer::DescribeDifferences);
  while (DmpDescribeRev* r = p.NextDiff(e)) {
    if (rh->Cancelled(0)) return;
    Error head;
    DmpDescribe::FormatDiff(*r, &head);
    rh->OutputErrorText(&head);
    // A revision not marked for a text difference gets its heading and nothing more.
    if (!r->difftext) continue;
    // Archive failures go to this error, separate from e, so one unreadable revision is reported
    // and the next still follows. e is left for failures of reading the rows.
    Error de;
    std::unique_ptr<Lbr> a(rh->OpenRevArchive(r->prev, kRhArchiveExpanded, kAuditDiff, &de));
    std::unique_ptr<Lbr> b(a ? rh->OpenRevArchive(r->rev, kRhArchiveExpanded, kAuditDiff, &de)
                             : nullptr);
    // The newer revision's type decides the translation for both sides, even if the type changed
    // between them.
    if (a && b) rh->DiffArchives(RhContentTrans(r->rev.REtype), a.get(), b.get(), flags, &de);
    rh->ReportIfError(&de);
  }
}

void Untagged(Rh* rh, DmpDescribe& p, const DmrChange& c, int shortForm, int shelvedFiles,
              const StrPtr& flags, JobMgr* jobs, Error* e) {
  Error line;
  p.FormatChange(c, &line);
  rh->OutputErrorText(&line);
  if (p.HasFixes()) {
    Text(rh, MsgServer::DescribeFixed);
    while (DmpDescribeFix* f = p.NextFix()) {
      Error job;
      if (jobs) jobs->JobSummaryLine(f->fix.FXjob, &job);
      rh->OutputErrorText(&job);
    }
  }
  bool submitted = c.CHstatus & kSubmitted;
  // Submitted wins over -S: a submitted change is headed as affected files even with -S, and so is
  // a pending change without it. Only an unsubmitted change with -S gets the shelved heading.
  Text(rh, submitted || !shelvedFiles ? MsgServer::DescribeAffected : MsgServer::DescribeShelved);
  if (submitted || shelvedFiles) {
    while (DmpDescribeRev* r = p.NextRev(e)) {
      Error l;
      DmpDescribe::FormatRev(*r, rh->ActionNameLevel(), &l);
      rh->OutputErrorText(&l);
    }
    if (e->Test()) return;
  } else {
    while (DmrWorking* w = p.NextFile(e)) {
      Error l;
      DmpDescribe::FormatFile(*w, rh->ActionNameLevel(), &l);
      rh->OutputErrorText(&l);
    }
    if (e->Test()) return;
  }
  // Differences need revisions, so the short form and a pending change's opened files end with an
  // empty line instead.
  if (!shortForm && (submitted || shelvedFiles)) {
    if (rh->ClientLevel() > kLevelMoves && p.Moved()) {
      Text(rh, MsgServer::DescribeMovedFiles);
      while (DmpDescribeRev* r = p.NextMoved(e)) {
        Error l;
        DmpDescribe::FormatMove(*r, &l);
        rh->OutputErrorText(&l);
      }
    }
    Differences(rh, p, flags, e);
  } else {
    rh->SetVar("data", "\n");
    rh->Invoke(QXTag::c_OutputText);
  }
}

}  // namespace

void userDescribe(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("describe"), Options::OPT_SOME, MsgServer::UseDescribe, e);
  if (e->Test()) return;
  int shortForm = opts['s'] != nullptr;
  int shelvedFiles = opts['S'] != nullptr;
  int forced = opts['f'] != nullptr;
  StrBuf flags;
  if (StrPtr* d = opts['d']) flags = *d;

  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  // The short form reads no file content, so a replica needs only metadata for it; the full form
  // opens archives for the differences.
  if (rh->ForwardIfReplica(shortForm ? Rh::kNeedReadMeta
                                     : Rh::kNeedReadMeta | Rh::kNeedReadArchive,
                           e))
    return;
  // The first match decides: -f asks for admin access even together with -s, -s alone for list,
  // and the full form for read, since it shows content.
  int level = forced ? kDmAccessAdmin : shortForm ? kDmAccessList : kDmAccessRead;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), level, e);
  if (e->Test()) return;
  std::unique_ptr<JobMgr> jobs;
  if (!rh->TaggedRows()) {
    // Jobs are looked up only for the untagged form. Failing to set this up does not stop the
    // command: jobs becomes null, which Untagged checks for.
    Error je;
    jobs.reset(new JobMgr(rh->GetDm(), rh->GetCaller(), nullptr, &je));
    if (je.Test()) jobs.reset();
  }

  for (int i = 0; i < args.Count(); ++i) {
    const StrPtr* arg = args.Arg(i);
    int number = 0;
    // An error of one argument goes here, is reported, and the next argument follows; an error in
    // e ends the loop.
    Error ae;
    DmtScanChange(number, *arg, &ae);
    if (rh->ReportIfError(&ae)) continue;
    // With -O the number is looked up first and replaced by the CHchange of the row found: if 12
    // leads to a row whose CHchange is 15, change 15 is described. A lookup that finds nothing and
    // gives no error becomes NoSuchChange.
    if (opts['O']) {
      DmrChange found;
      if (!rh->GetDm()->GetChangeChecked(number, found, &ae)) {
        if (!ae.Test()) ae.Set(MsgDm::NoSuchChange) << *arg;
        rh->ReportIfError(&ae);
        continue;
      }
      number = found.CHchange;
    }
    DmpDescribe p(&fm, number, shortForm, shelvedFiles, forced, e);
    if (e->Test()) break;
    Error notes(p.Notes());
    rh->ReportError(&notes);
    while (!rh->Cancelled(0)) {
      DmrChange* c = p.Next(e);
      if (!c) break;
      if (rh->TaggedRows())
        Tagged(rh, p, *c, shelvedFiles, e);
      else
        Untagged(rh, p, *c, shortForm, shelvedFiles, flags, jobs.get(), e);
    }
    if (e->Test()) break;
    // Asked once the changes have been walked; a message goes out only if EmptyResult set one.
    Error empty;
    p.EmptyResult(arg, &empty);
    rh->ReportIfError(&empty);
    if (rh->Cancelled(0)) break;
  }
  // Reached from the breaks above too, so an error in e is handed over here.
  rh->EndCommand(e);
}
