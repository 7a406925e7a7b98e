// "user-fix" (jobs linked to a change, or unlinked with -d), "user-fixes"
// (the links listed) and "user-have" with its other name "user-got" (the
// revisions the client has).

#include <memory>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/dmphave.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"

namespace {

// The first API level that reads tagged rows of these commands.
constexpr int kLevelTagged = 57;

bool Tagged(Rh* rh) { return rh->TaggedRows() && rh->ApiLevel() > kLevelTagged; }

}  // namespace

void userGot(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, "", Options::OPT_ANY | Options::OPT_MAKEONE, MsgServer::UseHave, e);
  if (e->Test()) return;
  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (e->Test()) return;
  for (int i = 0; i < (args.Count() ? args.Count() : 1); ++i) {
    const StrPtr* arg = args.Arg(i);
    Error ae;
    StrBuf text;
    if (arg) text = *arg;
    fm.SetArg(arg ? &text : nullptr, kDmArgNoRev1, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpHave p(&fm, e);
    if (e->Test()) break;
    while (DmrHave* row = p.Next()) {
      if (rh->Cancelled(0)) break;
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
        Error line;
        DmpHave::FormatRow(*row, local, &line);
        rh->ReportError(&line);
      }
    }
    Error empty;
    p.EmptyResult(arg, &empty);
    rh->ReportIfError(&empty);
    if (e->Test() || rh->Cancelled(0)) break;
  }
  rh->EndCommand(e);
}
