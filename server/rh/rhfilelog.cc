// "user-filelog": each selected file's revisions, newest first, with the
// integrations that reached them, through the history procedure.

#include "net/qxtag.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpfilelog.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// Above this client level moves are named as such and reaching the
// revision limit also stops the following.
constexpr int kLevelNewerHistory = 64;
// Characters of "desc" without -l or -L.
constexpr int kTaggedShortDesc = 31;

void TaggedFile(Rh* rh, DmpFilelog& log, const DmpFilelogFile& f, const DmpFilelogSwitches& s,
                Error* e) {
  rh->SetVar("depotFile", f.rev.REdfile);
  const int newer = rh->ClientLevel() > kLevelNewerHistory;
  for (int i = 0; const DmpFilelogRev* r = log.Rev(e); ++i) {
    const DmrRev& rev = r->rev;
    rh->SetVar("rev", i, DmtFmtIntOrNone(&rev.RErev));
    rh->SetVar("change", i, DmtFmtChange(&rev.REchange));
    rh->SetVar("action", i, DmtFmtAction(rev.REaction, rh->ActionNameLevel()));
    rh->SetVar("type", i, DmtFmtFileType(&rev.REtype, 0));
    rh->SetVar("time", i, DmtFmtInt(&rev.REdate));
    rh->SetVar("user", i, r->change.CHuser);
    rh->SetVar("client", i, r->change.CHclient);
    if (rev.REsize != -1) rh->SetVar("fileSize", i, DmtFmtInt64(&rev.REsize));
    if (DmtDigestIsSet(rev.REdigest)) {
      StrBuf digest;
      DmtFmtDigest(rev.REdigest, digest);
      rh->SetVar("digest", i, digest);
    }
    if (s.truncatedDesc)
      rh->SetVar("desc", i, r->text);
    else if (s.longDesc)
      rh->SetVar("desc", i, log.Description());
    else
      rh->SetVar("desc", i, DmtFmtDescShort(log.Description(), kTaggedShortDesc));
    for (int j = 0; const DmrInteged* in = log.Item(); ++j) {
      rh->SetVar("how", i, j, DmtFmtIntegHow(in->INhow, newer));
      rh->SetVar("file", i, j, in->INffile);
      rh->SetVar("srev", i, j, DmtFmtRev(&in->INsfrev));
      rh->SetVar("erev", i, j, DmtFmtRev(&in->INefrev));
    }
  }
  rh->Invoke(QXTag::c_FstatInfo);
}

void UntaggedFile(Rh* rh, DmpFilelog& log, const DmpFilelogFile& f, Error* e) {
  Error line;
  DmpFilelog::FormatRow(f, &line);
  rh->ReportError(&line);
  const int newer = rh->ClientLevel() > kLevelNewerHistory;
  while (const DmpFilelogRev* r = log.Rev(e)) {
    log.FormatRev(*r, rh->ActionNameLevel(), &line);
    rh->ReportError(&line);
    while (const DmrInteged* in = log.Item()) {
      DmpFilelog::FormatItem(*in, newer, &line);
      rh->ReportError(&line);
    }
  }
}

}  // namespace

void userFilelog(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("filelog"), Options::OPT_SOME, MsgServer::UseFilelog, e);
  if (e->Test()) return;
  DmpFilelogSwitches s;
  if (StrPtr* m = opts['m']) s.maxRevs = m->Atoi();
  s.contentHistory = opts['h'] != nullptr;
  s.followBranches = opts['i'] || opts['h'];
  s.longDesc = opts['l'] != nullptr;
  s.truncatedDesc = opts['L'] != nullptr;
  s.times = opts['t'] != nullptr;
  s.noMoves = opts['1'] != nullptr;
  s.shortForm = opts['s'] != nullptr;
  if (StrPtr* c = opts['c']) {
    s.changeGiven = 1;
    DmtScanChange(s.change, *c, e);
    if (e->Test()) return;
  }
  s.newerClient = rh->ClientLevel() > kLevelNewerHistory;

  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (e->Test()) return;
  const bool tagged = rh->TaggedRows();

  for (int i = 0; i < args.Count(); ++i) {
    const StrPtr* arg = args.Arg(i);
    Error ae;
    fm.SetArg(arg, kDmArgAtOrBefore, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpFilelog log(&fm, s, e);
    if (e->Test()) return;
    rh->LogComputeEnd(e);
    while (const DmpFilelogFile* f = log.Next()) {
      if (rh->Cancelled(0)) return;
      if (tagged)
        TaggedFile(rh, log, *f, s, e);
      else
        UntaggedFile(rh, log, *f, e);
      if (e->Test()) return;
    }
    Error empty;
    log.EmptyResult(arg, &empty);
    rh->ReportIfError(&empty);
  }
  rh->EndCommand(e);
}
