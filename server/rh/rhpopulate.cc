// "user-populate": files branched into an empty target and submitted at
// once as a new change, on the server alone: no workspace, no opened
// files. The populate procedure plans the rows; here the change is taken,
// archives that cannot be shared are copied, the change triggers run, and
// revisions and integration records are written in one lock set under
// which the target is checked to be empty again.

#include <memory>
#include <vector>

#include "net/qxtag.h"
#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmspecstream.h"
#include "server/dm/dmstreams.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmppopulate.h"
#include "server/dm/proc/integ/dminteg.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrdurable.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhtrigger.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// A submitted change row.
constexpr unsigned char kChangeSubmitted = 1;
// Kinds of Rh::OpenRevArchive: as stored, keywords expanded.
constexpr int kArchiveAsStored = 0;
constexpr int kArchiveExpanded = 2;

struct PopSettings {
  DmpPopArgs args;
  StrBuf branch, stream, parent, source, description;
  bool hasSource = false;
  bool preview = false;
  bool list = false;
  StrBuf checkedStream;  // the stream that receives the files, if any
};

// Whether an argument names a path before its revision part.
bool HasPath(const StrPtr* arg) {
  if (!arg) return true;
  const char* t = arg->Text();
  return *t && *t != '#' && *t != '@';
}

// The stream the files are submitted to, refused when only its owner may
// submit there and that is someone else.
bool CheckStream(Rh* rh, PopSettings& s, Error* e) {
  DmContext* dm = rh->GetDm();
  DmrStream st;
  if (!dm->GetStream(s.stream, st, 1, e)) return false;
  DmrStream base = st;
  if (st.STtype == DmtStreamVirtual &&
      !dm->GetNonVirtualStream(s.parent.Length() ? s.parent : st.STstream, base, e))
    return !e->Test();
  // Without -r or -s the files go to the parent.
  DmrStream target = base;
  const bool toStream = s.args.reverse || s.hasSource;
  if (!toStream && !dm->GetNonVirtualStream(base.STparent, target, e)) return !e->Test();
  DmrDomain d;
  if (!dm->GetDomain('s', target.STstream, d, 0, e)) return !e->Test();
  s.checkedStream = target.STstream;
  if ((d.DOoptions & kDmStreamOwnerSubmit) &&
      d.DOowner.SCompare(rh->GetCaller()->User().USuser)) {
    e->Set(MsgServer::StreamOwnerSubmit) << d.DOowner << target.STstream;
    return false;
  }
  return true;
}

void SetChangeVars(RhTrigger& t, int change) {
  t.SetVar("changelist", DmtFmtChange(&change));
  t.SetVar("change", DmtFmtChange(&change));
}

// Each row of the populate as a pending revision of change, put in or
// taken out through the table of one lock of db.revpx: a row costs its
// table write and journal record, not a lock set of its own. None is held
// after (the triggers run between). With stopAtError the first failure
// ends it; otherwise every row is tried.
void EachPendingRev(DmContext* dm, DmpPop& pop, int change, bool put, bool stopAtError, Error* e) {
  DbQuery lock(dm->Tables());
  DbTable* revpx = lock.GetDb(kDmtTabRevpx, 2);
  if (!lock.LockAll(e)) return;
  pop.Rewind();
  while (DmpPopRow* r = pop.Next()) {
    DmrRev& px = r->rev;
    px.REchange = change;
    Error one;
    if (put)
      revpx->Put(CRec(&px), &one);
    else
      revpx->Del(CRec(&px), &one);
    if (one.Test()) {
      if (!e->Test()) *e = one;
      if (stopAtError) break;
    }
  }
}

// The change-content triggers see the change as pending revisions of a
// temporary change, gone again whatever they answer.
void ContentTriggers(Rh* rh, DmpPop& pop, RhTrigger& trig, int change, Error* e) {
  if (!trig.Find(kTriggerChangeContent)) return;
  DmContext* dm = rh->GetDm();
  DmrChange ch;
  ch.CHchange = ch.CHkey = change;
  ch.CHclient = pop.Client();
  ch.CHuser = pop.User();
  DmtDateNow(ch.CHdate);
  DmrDesc desc;
  desc.DEdesc = pop.Description();
  dm->PutChange(ch, desc, e);
  if (e->Test()) return;
  EachPendingRev(dm, pop, change, true, true, e);
  Error te;
  if (!e->Test()) trig.Run(kTriggerChangeContent, &te);
  Error ce;
  EachPendingRev(dm, pop, change, false, false, &ce);
  dm->DeleteChange(ch, &ce);
  if (e->Test()) return;
  if (te.Test()) {
    *e = te;
    e->Set(MsgServer::PopulateAborted);
  } else if (ce.Test()) {
    *e = ce;
  }
}

// Revisions, integration records and the change, all under one lock set.
void Commit(Rh* rh, DmpPop& pop, int& change, Error* e) {
  DmContext* dm = rh->GetDm();
  DbQuery lock(dm->Tables());
  for (int t : {kDmtTabRev, kDmtTabRevhx, kDmtTabRevdx, kDmtTabRevcx, kDmtTabArchmap,
                kDmtTabChange, kDmtTabChangex, kDmtTabDesc, kDmtTabCounters, kDmtTabLogger})
    lock.GetDb(t, 2);
  // Two records a row, written through the held table, not a lock set each.
  DbTable* integed = lock.GetDb(kDmtTabInteged, 2);
  if (pop.TraitRows()) lock.GetDb(kDmtTabTraits, 2);
  if (!lock.LockAll(e)) return;
  pop.CheckTargetEmpty(e);
  if (e->Test()) return;
  change = rh->GetCommandEnv()->NextChangeNumber(change, e);
  if (e->Test()) return;

  DmrChange ch;
  ch.CHchange = ch.CHkey = change;
  ch.CHclient = pop.Client();
  ch.CHuser = pop.User();
  ch.CHstatus = kChangeSubmitted;
  ch.CHroot = pop.PathPattern();
  DmtDateNow(ch.CHdate);
  DmrDesc desc;
  desc.DEdesc = pop.Description();
  dm->PutChange(ch, desc, e);
  if (e->Test()) return;

  MapTable archMap;
  pop.SetSubmitted(change, ch.CHdate);
  pop.Rewind();
  while (DmpPopRow* r = pop.Next()) {
    DmrRev& rev = r->rev;
    // Only the attributes that propagate follow a file into its branch,
    // under a trait lot of the new revision's own.
    if (rev.REtraitlot) {
      dm->PutTraits(&rev.REtraitlot, DmContext::TraitsPropagate, e);
      pop.SetTraitLot(rev.REtraitlot);
    }
    if (!e->Test()) dm->SubmitRev(nullptr, nullptr, rev, 0, e);
    if (!e->Test()) integed->Put(CRec(&r->integ), e);
    if (e->Test()) return;
    // The archive map takes depot paths to the archive paths they use.
    if (rev.REalazy) archMap.InsertByPattern(rev.REdfile, rev.REafile, MapFlagOverlay);
  }
  // The mirrors after every target's record: each walk writes one part of
  // db.integed in key order instead of two far apart by turns. No mirror
  // can share a key with a target's record, as no target has revisions.
  pop.Rewind();
  while (DmpPopRow* r = pop.Next()) {
    DmrInteged mirror;
    mirror.SetReverse(r->integ);
    mirror.INhow = static_cast<unsigned char>(DmIntegMirror(r->integ.INhow));
    integed->Put(CRec(&mirror), e);
    if (e->Test()) return;
  }
  if (archMap.Count()) dm->PutArchMap(archMap, e);
  if (!e->Test()) lock.UnlockAll();
}

// Keyword revisions: their digest and size are those of the content as
// the new revision expands it.
void CompleteDigests(Rh* rh, DmpPop& pop) {
  if (!pop.TypedRows()) return;
  Error de;
  while (DmpPopRow* r = pop.NextTyped()) {
    Error fe;
    std::unique_ptr<Lbr> a(rh->OpenRevArchive(r->rev, kArchiveExpanded, kAuditDigest, &fe));
    if (!fe.Test()) Lbr::Digest(a.get(), nullptr, r->rev.REdigest, &fe, &r->rev.REsize);
    if (!fe.Test()) rh->GetDm()->PutRev(r->rev, 0, &fe);
    rh->ReportIfError(&fe);
  }
}

void Populate(Rh* rh, PopSettings& s, DmFileMapper& src, DmFileMapper& tgt, const StrPtr* from,
              const StrPtr* to, Error* e) {
  DmFileMapper* limits = s.hasSource || !(s.branch.Length() || s.stream.Length()) ? &src : &tgt;
  DmpPop pop(&src, limits, &tgt, s.args, e);
  if (e->Test()) return;
  if (!pop.Count()) {
    Error msg;
    pop.EmptyResult(from, to, &msg);
    rh->ReportError(&msg);
    rh->EndCommand(e);
    return;
  }
  const bool tagged = rh->TaggedRows();
  if (s.list) {
    const int level = rh->ActionNameLevel();
    while (DmpPopRow* r = pop.Next()) {
      if (tagged) {
        rh->SetVar("action", DmtFmtAction(r->rev.REaction, level));
        rh->SetVar("depotFile", r->rev.REdfile);
        rh->SetVar("rev", DmtFmtInt(r->rev.RErev));
        rh->SetVar("type", DmtFmtFileType(&r->rev.REtype, 0));
        // What a preview is asked for: the source tells its stream.
        rh->SetVar("fromFile", r->source.REdfile);
        rh->Invoke(QXTag::c_FstatInfo);
        continue;
      }
      Error msg;
      msg.Set(MsgDm::SubmitTransfer) << DmtFmtAction(r->rev.REaction, level) << r->rev.REdfile
                                     << DmtFmtRev(&r->rev.RErev);
      rh->ReportError(&msg);
    }
  }
  const int files = pop.Count();
  if (s.preview) {
    if (tagged) {
      rh->SetVar("fileCount", DmtFmtInt(files));
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error msg;
      msg.Set(MsgServer::PopulateComplete) << DmtFmtInt(files) << "";
      rh->ReportError(&msg);
    }
    rh->EndCommand(e);
    return;
  }

  int change = rh->GetCommandEnv()->NextChangeNumber(0, e);
  if (e->Test()) return;
  // Content that cannot be shared gets an archive of its own before
  // anything points at it. The sources of a remote depot are asked for
  // ahead, in the order they are copied; the new archives are made durable
  // together, as a submit's are, before any row names them.
  while (DmpPopRow* r = pop.NextToCopy()) rh->GetCommandEnv()->PrefetchArchive(r->source);
  pop.RewindCopies();
  pop.SetCopyChange(change);
  LbrDurable::Begin(pop.CopyRows());
  while (DmpPopRow* r = pop.NextToCopy()) {
    std::unique_ptr<Lbr> from(rh->OpenRevArchive(r->source, kArchiveAsStored, kAuditBranch, e));
    std::unique_ptr<Lbr> into(e->Test() ? nullptr
                                        : rh->OpenRevArchive(r->rev, kArchiveAsStored,
                                                             kAuditBranch, e));
    if (!e->Test()) Lbr::CopyArchive(into.get(), from.get(), e);
    if (e->Test()) {
      LbrDurable::Abandon();
      return;
    }
  }
  LbrDurable::Commit(e);
  if (e->Test()) return;

  RhTrigger trig(rh);
  {
    // Triggers are matched by the target's name alone.
    DbArray integs(DmtTableList()[kDmtTabInteged].schema);
    DmrInteged target;
    pop.Rewind();
    while (DmpPopRow* r = pop.Next()) {
      target.INtfile = r->integ.INtfile;
      integs.Add(reinterpret_cast<char*>(&target));
    }
    trig.LoadForFiles(integs, e);
  }
  if (e->Test()) return;
  SetChangeVars(trig, change);
  ContentTriggers(rh, pop, trig, change, e);
  if (e->Test()) return;

  Commit(rh, pop, change, e);
  if (e->Test()) return;

  if (tagged) {
    rh->SetVar("fileCount", DmtFmtInt(files));
    rh->SetVar("change", DmtFmtInt(change));
    rh->Invoke(QXTag::c_FstatInfo);
  } else {
    Error msg;
    msg.Set(MsgServer::PopulateComplete) << DmtFmtInt(files) << DmtFmtInt(change);
    rh->ReportError(&msg);
  }
  // On its way before the change-commit triggers, which may take long or
  // see the process end: the change stands either way.
  rh->FlushTransport();
  SetChangeVars(trig, change);
  Error ce;
  trig.Run(kTriggerChangeCommit, &ce);
  rh->ReportIfError(&ce);

  CompleteDigests(rh, pop);
  if (s.checkedStream.Length()) {
    Error se;
    rh->GetDm()->SetStreamChange(s.checkedStream, change, &se);
    rh->ReportIfError(&se);
  }
  rh->EndCommand(e);
}

}  // namespace

void userPopulate(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("populate"), Options::OPT_ANY, MsgServer::UsePopulate, e);
  if (e->Test()) return;
  if ((opts['b'] && opts['S']) || (opts['P'] && !opts['S'])) {
    e->Set(MsgServer::UsePopulate);
    return;
  }
  PopSettings s;
  const bool byView = opts['b'] || opts['S'];
  const bool reverse = opts['r'] != nullptr;
  if (!byView && reverse) {
    e->Set(MsgServer::UsePopulate);
    return;
  }
  if (!byView && !args.Recheck(Options::OPT_TWO, MsgServer::UsePopulate, e)) return;
  if (StrPtr* b = opts['b']) s.branch = *b;
  if (StrPtr* st = opts['S']) s.stream = *st;
  if (StrPtr* p = opts['P']) s.parent = *p;
  if (StrPtr* src = opts['s']) {
    s.source = *src;
    s.hasSource = true;
  }
  if (StrPtr* d = opts['d']) {
    s.description = *d;
    s.args.description = &s.description;
  }
  if (StrPtr* m = opts['m']) s.args.maxFiles = static_cast<int>(m->Atoi64());
  s.args.includeDeleted = opts['f'] != nullptr;
  s.args.forward = s.hasSource || !reverse;
  s.args.reverse = reverse || s.hasSource;
  s.args.branch = s.branch.Length() ? &s.branch : nullptr;
  s.args.stream = s.stream.Length() ? &s.stream : nullptr;
  s.args.parent = s.parent.Length() ? &s.parent : nullptr;
  s.preview = opts['n'] != nullptr;
  s.list = opts['o'] != nullptr;

  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(s.preview ? Rh::kNeedReadMeta : Rh::kNeedReadMeta | Rh::kNeedWriteMeta,
                           e))
    return;

  DmFileMapper src, tgt;
  src.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessBranch, e);
  if (!e->Test()) tgt.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessWrite, e);
  if (e->Test()) return;
  if (!s.preview) {
    rh->GetCommandEnv()->CheckDiskSpace(kDmFsRoot | kDmFsJournal, 0, e);
    if (e->Test()) return;
  }
  tgt.SetNoFilesError();

  const StrPtr* from = nullptr;
  const StrPtr* to = nullptr;
  if (byView) {
    to = args.Arg(0);
    if (s.hasSource) {
      from = &s.source;
      src.SetArg(from, kDmArgNoRange, e);
      if (!e->Test()) tgt.SetArg(to, kDmArgEscaped, e);
    } else {
      src.SetArg(nullptr, kDmArgNoRev1, e);
      if (!e->Test()) tgt.SetArg(to, kDmArgNoRange, e);
    }
  } else {
    from = args.Arg(0);
    to = args.Arg(1);
    for (const StrPtr* p : {from, to}) {
      if (!HasPath(p)) {
        e->Set(MsgServer::EmptyFilePath) << *p;
        return;
      }
    }
    src.SetArg(from, kDmArgNoRange, e);
    if (!e->Test()) tgt.SetArg(to, kDmArgEscaped, e);
  }
  if (e->Test()) return;
  if (s.stream.Length() && !CheckStream(rh, s, e)) return;
  Populate(rh, s, src, tgt, from, to, e);
}
