// The reports about integration: "user-integrated" (the integration
// records of files), "user-interchanges" (the changes not yet integrated
// from a source into a target) and "user-istat" (whether a stream has
// changes to copy or merge to or from its parent, kept as a cache in the
// stream's record).

#include <string.h>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmstreams.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpinteged.h"
#include "server/dm/proc/dmpinterchanges.h"
#include "server/dm/proc/dmpstreaminteg.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhinteg.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/tunable.h"

namespace {

// Output levels: tagged records, long how names, tagged changes.
constexpr int kLevelTaggedInteged = 52;
// Tested against ApiLevel(), while the other two levels are tested against OutputLevel(). The test
// is a strict greater-than: a client at 64 still gets moves as adds, one at 65 gets them as moves.
constexpr int kLevelHowMoves = 64;
constexpr int kLevelTaggedChanges = 57;
constexpr int kArgMask = Options::OPT_ONE | Options::OPT_TWO | Options::OPT_THREE |
                         Options::OPT_MORE | Options::OPT_MAKEONE;

const char* TrueFalse(int v) { return v ? "true" : "false"; }

// Sets one member of a list sent as separate variables: name "depotFile" with n 2 sets
// "depotFile2".
void Numbered(Rh* rh, const char* name, int n, const StrPtr& value) {
  StrBuf var;
  var << name << n;
  rh->SetVar(var.Text(), value);
}

}  // namespace

// Each file argument gets its own DmpInteged query, whose rows go out one by one as they are read,
// either as tagged variables or as formatted messages.
void userInteged(Rh* rh, Error* e) {
  rh->SetLanguage();
  // Only the error counts here; the value itself is not used.
  rh->GetVar("func", e);
  if (e->Test()) return;
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("integrated"), kArgMask, MsgServer::UseInteged, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (e->Test()) return;
  StrBuf branch;
  if (StrPtr* b = opts['b']) branch = *b;
  const bool tagged = rh->TaggedRows() && rh->OutputLevel() > kLevelTaggedInteged;
  // Clients that know no move actions read moves as adds.
  const int moves = rh->ApiLevel() > kLevelHowMoves;

  for (int i = 0; i < args.Count() && !e->Test() && !rh->Cancelled(0); ++i) {
    const StrPtr* arg = args.Arg(i);
    // An argument that can't be mapped fails into its own Error, is reported, and the loop goes on
    // to the next one. An error in e ends the whole loop.
    Error ae;
    fm.SetArg(arg, kDmArgPlain, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpInteged di(&fm, branch.Length() ? &branch : nullptr, opts['r'] != nullptr, e);
    if (e->Test()) break;
    while (const DmrInteged* r = di.Next()) {
      if (rh->Cancelled(0)) break;
      if (tagged) {
        rh->SetVar("toFile", r->INtfile);
        rh->SetVar("fromFile", r->INffile);
        rh->SetVar("startToRev", DmtFmtRev(&r->INstrev));
        rh->SetVar("endToRev", DmtFmtRev(&r->INetrev));
        rh->SetVar("startFromRev", DmtFmtRev(&r->INsfrev));
        rh->SetVar("endFromRev", DmtFmtRev(&r->INefrev));
        rh->SetVar("how", DmtFmtIntegHow(r->INhow, moves));
        rh->SetVar("change", DmtFmtInt(r->INchange));
        rh->Invoke(QXTag::c_FstatInfo);
      } else {
        Error msg;
        DmpInteged::FormatRow(*r, moves, &msg);
        rh->ReportError(&msg);
      }
    }
    if (!di.Count()) {
      Error msg;
      di.EmptyResult(arg, &msg);
      rh->ReportError(&msg);
    }
  }
  rh->EndCommand(e);
}

// Each round maps a source and a target, for a stream first asks DmpStreamInteg whether there is
// anything to do and from which change on, then lets DmpInterchanges list the changes.
void userIchanges(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  // Any number of arguments passes here, because the right number depends on the options: Recheck
  // below asks for two when neither -b nor -S is given.
  args.Parse(opts, ServerCommandFlags("interchanges"), Options::OPT_ANY, MsgServer::UseInterChanges,
             e);
  if (e->Test()) return;
  DmpInterchangesArgs a;
  StrBuf branch, stream, parent, source;
  if (StrPtr* b = opts['b']) branch = *b;
  if (StrPtr* s = opts['S']) stream = *s;
  if (StrPtr* p = opts['P']) parent = *p;
  const bool hasSource = opts['s'] != nullptr;
  if (hasSource) source = *opts['s'];
  if (StrPtr* c = opts['C']) DmtScanChange(a.changeLimit, *c, e);
  if (e->Test()) return;
  const bool reverse = opts['r'] != nullptr;
  const bool longDesc = opts['l'] != nullptr;
  a.listFiles = opts['f'] != nullptr;
  a.showTime = opts['t'] != nullptr;
  // A source given with -s turns on both directions, whatever -r says. Without -s exactly one is
  // on: forward by default, reverse with -r.
  a.forward = hasSource || !reverse;
  a.reverse = reverse || hasSource;
  // The options go before the tunable, and -3 before -2. With neither, every tunable level other
  // than 2 selects engine 3.
  a.engine3 = opts['3'] ? 1 : opts['2'] ? 0 : qxtunable.GetLevel("dm.integ.engine") != 2;
  // These pointers refer to the local buffers above, so the buffers must stay unchanged as long as
  // the rounds below use a.
  a.branch = branch.Length() ? &branch : nullptr;
  a.stream = stream.Length() ? &stream : nullptr;
  a.parent = parent.Length() ? &parent : nullptr;

  const bool byView = opts['b'] || opts['S'];
  if ((opts['b'] && opts['S']) || (opts['P'] && !opts['S'])) {
    e->Set(MsgServer::UseInterChanges);
    return;
  }
  int argc = args.Count();
  if (byView) {
    // A view can stand without a file argument. The count is raised so that one round still runs,
    // and RhIntegRound is then called with i = 0 although args holds no argument 0.
    if (!argc) argc = 1;
  } else if (!args.Recheck(Options::OPT_TWO, MsgServer::UseInterChanges, e)) {
    return;
  }
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmFileMapper src, tgt;
  src.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (!e->Test()) tgt.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (e->Test()) return;
  tgt.SetNoFilesError();
  const bool tagged = rh->TaggedRows() && rh->OutputLevel() > kLevelTaggedChanges;

  // With a view each argument is a round of its own; without one, arguments 0 and 1 are the from
  // and to of a single round.
  for (int i = 0; i < argc && !e->Test() && !rh->Cancelled(0); i += byView ? 1 : 2) {
    Error ae;
    const StrPtr* from = nullptr;
    const StrPtr* to = nullptr;
    RhIntegRound(args, i, byView, hasSource ? &source : nullptr, kDmArgNoRev1, src, tgt, from, to,
                 &ae);
    if (rh->ReportIfError(&ae)) continue;
    // The mapper whose revision limits select the changes. It has to agree with RhIntegRound,
    // which lets the target carry the limits only when no source argument does.
    DmFileMapper* revisions = hasSource || !byView ? &src : &tgt;

    // With -F this check is skipped: a.copyDirection keeps its initial value and the revisions are
    // not narrowed by highChange.
    if (stream.Length() && !opts['F']) {
      DmpStreamInteg check(&src, &tgt, nullptr, stream, a.parent, !reverse || hasSource,
                           reverse || hasSource, 1, 0, 0, e);
      if (e->Test()) break;
      // A stream that is not configured is an error for the whole command, while nothing
      // outstanding, below, is a message for this round only. A parent overridden by the user
      // suppresses both.
      if (check.notConfigured && !check.parentOverridden && !check.isVirtual) {
        e->Set(MsgDm::StreamNotConfigured) << stream;
        break;
      }
      a.copyDirection = check.copyDirection;
      if (check.nothingOutstanding && !check.parentOverridden) {
        Error msg;
        msg.Set(MsgDm::ExINTEGED) << (from ? *from : to ? *to : StrRef());
        rh->ReportError(&msg);
        continue;
      }
      // Narrows the scan to changes from highChange on, but only if the user gave no limits, as
      // the suffix can't be added to an argument that already has a revision. With highChange
      // 1200, "//depot/main/..." becomes "//depot/main/...@>=1200"; with no argument it is
      // "//...@>=1200".
      if (check.highChange && !revisions->Limits().Count()) {
        StrBuf limited;
        if (const StrPtr* arg = revisions == &src ? from : to) limited << *arg;
        else limited << "//...";
        limited << "@>=" << check.highChange;
        revisions->SetArg(&limited, kDmArgAtOrBefore, e);
        if (e->Test()) break;
      }
    }

    // Built only now, since it takes the copyDirection and the narrowed revisions that the stream
    // check may have set.
    DmpInterchanges ic(a, &src, revisions, &tgt, e);
    if (e->Test()) break;
    const int level = rh->ActionNameLevel();
    while (const DmpInterchangesRow* row = ic.Next()) {
      if (rh->Cancelled(0)) break;
      if (tagged) {
        rh->SetVar("change", DmtFmtInt(row->change.CHchange));
        rh->SetVar("time", DmtFmtInt(row->change.CHdate));
        rh->SetVar("user", row->change.CHuser);
        rh->SetVar("client", row->change.CHclient);
        StrBuf desc(ic.Description(*row, longDesc));
        rh->SetVar("desc", longDesc ? StrRef(desc) : DmtFmtDescShort(desc, 32));
        // A row owns the revisions from first up to, but not including, end. The numbers sent
        // start again at 0 for each change: first 5 and end 8 give depotFile0 to depotFile2.
        for (int j = row->first; j < row->end; ++j) {
          const DmrRev& r = ic.Revision(j);
          const int n = j - row->first;
          Numbered(rh, "depotFile", n, r.REdfile);
          Numbered(rh, "rev", n, DmtFmtInt(r.RErev));
          Numbered(rh, "action", n, DmtFmtAction(r.REaction, level));
          Numbered(rh, "type", n, DmtFmtFileType(&r.REtype, 0));
        }
        rh->Invoke(QXTag::c_FstatInfo);
        continue;
      }
      Error msg;
      ic.FormatRow(*row, longDesc, &msg);
      rh->ReportError(&msg);
      for (int j = row->first; j < row->end; ++j) {
        ic.FormatRevision(j, level, &msg);
        rh->ReportError(&msg);
      }
    }
    if (!ic.Count()) {
      Error msg;
      ic.EmptyResult(from, to, &msg);
      rh->ReportError(&msg);
    }
  }
  rh->EndCommand(e);
}

// Runs one DmpStreamInteg check per direction and collects the answers as variables, which a
// single Invoke at the end sends as one row.
void userIstat(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("istat"), Options::OPT_ONE, MsgServer::UseIstat, e);
  if (e->Test()) return;
  // Write access is asked for too, unlike in the other two handlers, because -c, -C and WriteCache
  // change the stream's record.
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmContext* dm = rh->GetDm();
  StrBuf stream(*args.Arg(0));
  const bool cacheOnly = opts['s'] != nullptr;

  // Clearing comes before the checks, so that they start from the cleared record. -c resets only
  // the status; -C also resets the stored change numbers and the hash.
  if (opts['c'] || opts['C']) {
    DmrStream row;
    if (!dm->GetStream(stream, row, 2, e)) return;
    row.STstatus = 0;
    if (opts['C']) {
      row.SThighchg = 0;
      row.SThash = 0;
      row.STcopychg = row.STmergechg = 0;
    }
    dm->PutStreamStatus(row, e);
    if (e->Test()) return;
  }

  // 1 stands for to the parent, 0 for from it. The default checks {1}, -r checks {0} and -a checks
  // {1, 0}; -r wins when both are given.
  int directions[2] = {1, 0};
  int count = 1;
  if (opts['r']) directions[0] = 0;
  else if (opts['a']) count = 2;

  for (int d = 0; d < count; ++d) {
    const int toParent = directions[d];
    // New mappers for each direction, so nothing set during the first check carries over into the
    // second.
    DmFileMapper src, tgt, extra;
    src.Init(dm, rh->GetCommandEnv(), rh->GetCaller(), kDmAccessBranch, e);
    if (!e->Test()) tgt.Init(dm, rh->GetCommandEnv(), rh->GetCaller(), kDmAccessOpen, e);
    if (!e->Test()) extra.Init(dm, rh->GetCommandEnv(), rh->GetCaller(), kDmAccessBranch, e);
    if (!e->Test()) src.SetArg(nullptr, kDmArgNoRev1, e);
    if (!e->Test()) tgt.SetArg(nullptr, kDmArgNoRev1, e);
    if (!e->Test()) extra.SetArg(nullptr, kDmArgNoRev1, e);
    if (e->Test()) return;
    DmFileMapper* from = toParent ? &src : &tgt;
    DmFileMapper* into = toParent ? &tgt : &src;
    DmpStreamInteg si(from, into, &extra, stream, nullptr, toParent, !toParent, cacheOnly, 1, 0, e);
    if (e->Test()) return;
    const DmrStream& s = si.record;
    // What describes the stream itself is the same for both directions and is set in the first
    // pass only.
    if (d == 0) {
      rh->SetVar("stream", s.STstream);
      rh->SetVar("parent", s.STparent);
      // SCompare is nonzero when the names differ: the base is sent only if the stream has a
      // parent and that base is another stream than the parent.
      if (s.STparent.SCompare(DmtNoStreamParent()) && si.hasParentBase &&
          si.parentBase.STstream.SCompare(s.STparent))
        rh->SetVar("parentBase", si.parentBase.STstream);
      rh->SetVar("type", DmtFmtStreamType(&s.STtype));
      if (si.hasParentBase) rh->SetVar("parentType", DmtFmtStreamType(&si.parentBase.STtype));
      int firmer = s.STtype == 1;
      rh->SetVar("firmerThanParent", TrueFalse(firmer));
      DmrDomain domain;
      // If no domain is found, both flow variables are left out of the row rather than sent as
      // false.
      if (dm->GetDomain('s', stream, domain, 0, e)) {
        rh->SetVar("changeFlowsToParent", TrueFalse(domain.DOoptions & 4));
        rh->SetVar("changeFlowsFromParent", TrueFalse(domain.DOoptions & 8));
      }
      if (e->Test()) return;
    }
    // With -s the stored numbers are sent as they are, with no verdict on either direction, and
    // nothing is written back.
    if (cacheOnly) {
      rh->SetVar("change", DmtFmtInt(s.STchange));
      if (si.hasParentBase) rh->SetVar("parentChange", DmtFmtInt(si.parentBase.STchange));
      rh->SetVar("copyParent", DmtFmtInt(s.STcopychg));
      rh->SetVar("mergeParent", DmtFmtInt(s.STmergechg));
      rh->SetVar("mergeHighVal", DmtFmtInt(s.SThighchg));
      rh->SetVar("branchHash", DmtFmtInt(s.SThash));
      rh->SetVar("status", DmtFmtInt(s.STstatus));
      continue;
    }
    const char* integ = toParent ? "integToParent" : "integFromParent";
    const char* how = toParent ? "integToParentHow" : "integFromParentHow";
    const char* result = toParent ? "toResult" : "fromResult";
    rh->SetVar(integ, TrueFalse(si.outstanding));
    // No result variable is set in this case, and the cache is left alone.
    if (si.notConfigured) {
      rh->SetVar(how, "none");
      continue;
    }
    rh->SetVar(how, si.copyDirection ? "copy" : "merge");
    rh->SetVar(result, si.queried ? "query" : "cache");
    // Only an answer that was just worked out is stored; one taken from the cache is not written
    // again. If storing fails, the handler returns before Invoke and no row is sent.
    if (si.queried) si.WriteCache(e);
    if (e->Test()) return;
  }
  rh->Invoke(QXTag::c_FstatInfo);
  rh->EndCommand(e);
}
