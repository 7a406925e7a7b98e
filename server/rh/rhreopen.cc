// "user-reopen": opened files moved to another pending change, given
// another type, or taken over from another user of the same workspace.
// Each changed row is written at once; there is no client round trip.

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/dmpreopen.h"
#include "server/dm/serverlocks.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhopen.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// Client levels above this one get partial -t types merged.
constexpr int kLevelTypeMerge = 60;

}  // namespace

// Flags are checked before the command starts, and the "clients" lock is held before the target
// change is checked or a row is read. Each argument then gets its own DmpReopen, whose rows are
// told to the client and written one by one. A bad argument is reported from ae and skipped, while
// an error in e ends the whole command before EndCommand.
void userReopen(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("reopen"), Options::OPT_SOME, MsgServer::UseReopen, e);
  if (e->Test()) return;
  int fileType;
  bool changeGiven;
  int change;
  if (!RhScanTypeAndChange(opts, &fileType, changeGiven, change, e)) return;

  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  DmCaller* caller = rh->GetCaller();
  DmContext* dm = rh->GetDm();
  DmFileMapper fm;
  fm.Init(dm, rh->GetCommandEnv(), caller, kDmAccessOpen, e);
  if (e->Test()) return;
  rh->GetServerLocks()->Lock(StrRef("clients"), caller->Client().DOname, 1, e);
  if (e->Test()) return;
  if (changeGiven && !RhCheckOwnChange(rh, change, true, e)) return;

  bool tagged = rh->TaggedRows();
  for (int i = 0; i < args.Count(); ++i) {
    const StrPtr* arg = args.Arg(i);
    Error ae;
    fm.SetArg(arg, kDmArgNoRev1, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpReopen proc(&fm, changeGiven, change, fileType, rh->ClientLevel() > kLevelTypeMerge, e);
    while (!e->Test() && !rh->Cancelled(0)) {
      DmpReopenRow* row = proc.Next();
      if (!row) break;
      // A refused row goes out as a message even to a tagged client, because the tagged fields
      // could not say why it was refused.
      if (tagged && !row->refused) {
        rh->SetVar("depotFile", row->work.WOdfile);
        rh->SetVar("workRev", DmtFmtInt(row->work.WOwrev));
        if (row->changed & DmpReopenUser) rh->SetVar("user", row->work.WOuser);
        if (row->changed & DmpReopenType) rh->SetVar("type", DmtFmtFileType(&row->work.WOtype, 0));
        if (row->changed & DmpReopenChange)
          rh->SetVar("change", DmtFmtChangeLower(&row->work.WOchange));
        rh->Invoke(QXTag::c_FstatInfo);
      } else {
        Error msg;
        DmpReopen::FormatRow(*row, &msg);
        rh->ReportError(&msg);
      }
      // The number logged is the one the file leaves: a file going from change 12 to change 15
      // logs 12, as row->work already holds 15.
      if (row->changed & DmpReopenChange) dm->LogChange(row->old.WOchange);
      // A row without a changed bit is still told to the client, but nothing is written for it.
      if (row->changed) {
        dm->PutWorking(row->work, e);
        if (e->Test()) break;
      }
    }
    // Count() is zero when the argument gave no row at all, and EmptyResult then words the reason
    // for that argument.
    if (!e->Test() && !proc.Count()) {
      Error msg;
      proc.EmptyResult(arg, &msg);
      rh->ReportError(&msg);
    }
    if (e->Test() || rh->Cancelled(0)) return;
  }
  rh->FlushDuplex();
  rh->EndCommand(e);
}
