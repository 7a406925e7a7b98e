// "user-lock" and "user-unlock": opened files locked so that no other
// workspace can submit them, and released again; with unlock -f an admin
// releases the locks of any workspace. Each row is written at once; there
// is no client round trip.

#include <string.h>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/dmplock.h"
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

constexpr int kArgMask = Options::OPT_ONE | Options::OPT_TWO | Options::OPT_THREE |
                         Options::OPT_MORE | Options::OPT_MAKEONE;

void LockOrUnlock(Rh* rh, bool lock, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags(lock ? "lock" : "unlock"), kArgMask,
             lock ? MsgServer::UseLock : MsgServer::UseUnlock, e);
  if (e->Test()) return;
  bool force = !lock && opts['f'];
  bool changeGiven;
  int change;
  if (!RhScanTypeAndChange(opts, nullptr, changeGiven, change, e)) return;

  rh->StartCommand(force ? Rh::kCmdPlain : Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;

  DmCaller* caller = rh->GetCaller();
  int level = force ? kDmAccessAdmin : lock ? kDmAccessWrite : kDmAccessOpen;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), caller, level, e);
  if (e->Test()) return;
  if (!force) {
    rh->GetServerLocks()->Lock(StrRef("clients"), caller->Client().DOname, 1, e);
    if (e->Test()) return;
    if (changeGiven && !RhCheckOwnChange(rh, change, false, e)) return;
  }

  bool tagged = rh->TaggedRows();
  for (int i = 0; i < args.Count(); ++i) {
    const StrPtr* arg = args.Arg(i);
    Error ae;
    fm.SetArg(arg, kDmArgNoRev1, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpLock proc(&fm, force, changeGiven, change, e);
    if (e->Test()) return;
    while (!rh->Cancelled(0)) {
      DmpLockRow* row = proc.Next();
      if (!row) break;
      bool acts = lock ? row->state == DmpLockFree : row->state == DmpLockOwn;
      if (acts) {
        Error we;
        if (lock)
          rh->GetDm()->PutWorkingLocked(row->work, &we);
        else
          rh->GetDm()->PutWorkingUnlocked(row->work, &we);
        if (rh->ReportIfError(&we)) continue;
        if (tagged) {
          rh->SetVar("depotFile", row->work.WOdfile);
          rh->Invoke(QXTag::c_FstatInfo);
          continue;
        }
      }
      Error msg;
      if (lock)
        DmpLock::LockMessage(*row, &msg);
      else
        DmpLock::UnlockMessage(*row, &msg);
      rh->ReportError(&msg);
    }
    if (!e->Test() && !proc.Count()) {
      Error msg;
      proc.CheckChange(arg, &msg);
      rh->ReportError(&msg);
    }
    if (e->Test() || rh->Cancelled(0)) return;
  }
  rh->EndCommand(e);
}

}  // namespace

void userLock(Rh* rh, Error* e) { LockOrUnlock(rh, true, e); }

void userUnlock(Rh* rh, Error* e) { LockOrUnlock(rh, false, e); }
