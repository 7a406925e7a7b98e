// "user-counters": every counter of the server, or with -u every name-value
// pair, one row each.

#include "net/qxtag.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/proc/dmpcounters.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"

void userCounters(Rh* rh, Error* e) {
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, "u", Options::OPT_NONE, MsgServer::UseCounters, e);
  if (e->Test()) return;
  int nameval = opts['u'] != nullptr;

  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckPerm(kDmAccessList, e)) return;

  DmpCounters counters(rh->GetDm(), nameval, e);
  if (e->Test()) return;
  int cancelled = 0;
  while (!(cancelled = rh->Cancelled(0))) {
    DmrCounters* row = counters.Next();
    if (!row) break;
    if (rh->TaggedRows()) {
      rh->SetVar("counter", row->COname);
      rh->SetVar("value", row->COvalue);
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error line;
      DmpCounters::FormatRow(*row, &line);
      rh->ReportError(&line);
    }
  }
  if (!cancelled) rh->EndCommand(e);
}
