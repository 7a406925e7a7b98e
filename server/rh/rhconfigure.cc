// "user-configure show allservers" and "user-configure show <server>": the
// configurables stored for every server, or for one. The other forms of the
// command answer as an unknown function until their work is built.

#include "net/qxtag.h"
#include "server/dm/dmcontext.h"
#include "server/dm/proc/dmpconfig.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhdispatch.h"
#include "server/rh/rhhandlers.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"

namespace {

const char kAllServers[] = "allservers";
// Never listed: the server's own count of configuration changes.
const char kConfigVersion[] = "configurationVersion";

// The stored configurables, all of them or those of one server (compared
// exactly): the rows reported, or -1 when the command was cancelled.
int ShowStored(Rh* rh, const StrPtr* server, Error* e) {
  DmpConfig config(rh->GetDm(), e);
  if (e->Test()) return 0;
  int shown = 0;
  for (;;) {
    if (rh->Cancelled(0)) return -1;
    DmrConfig* row = config.Next();
    if (!row) break;
    if (row->CFname == kConfigVersion) continue;
    if (server && !(row->CFsname == *server)) continue;
    ++shown;
    if (rh->TaggedRows()) {
      rh->SetVar("Type", "configure");
      rh->SetVar("ServerName", row->CFsname);
      rh->SetVar("Name", row->CFname);
      rh->SetVar("Value", row->CFvalue);
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error line;
      DmpConfig::FormatRow(*row, &line);
      rh->ReportError(&line);
    }
  }
  return shown;
}

}  // namespace

void userConfigure(Rh* rh, Error* e) {
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, "", Options::OPT_SOME, MsgServer::UseConfigure, e);
  if (e->Test()) return;

  const StrPtr& sub = *args.Arg(0);
  if (!(sub == "show") && !(sub == "set") && !(sub == "unset")) {
    e->Set(MsgServer::UseConfigure);
    return;
  }
  if (sub == "show" && args.Count() > 2) {
    e->Set(MsgServer::UseConfigure);
    return;
  }
  const StrPtr* what = args.Arg(1);
  bool stored = sub == "show" && what && !(*what == "env") && !(*what == "undoc") &&
                !DmContext::IsKnownConfig(*what);
  if (!stored) {
    rhNotServed(rh, e);
    return;
  }

  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;

  const StrPtr* server = *what == kAllServers ? nullptr : what;
  int shown = ShowStored(rh, server, e);
  if (shown < 0) return;
  if (!shown && !e->Test()) {
    if (server) e->Set(MsgServer::ConfigureServerNone) << *server;
    else e->Set(MsgServer::ConfigureNone);
    rh->ReportError(e);
  }
  rh->EndCommand(e);
}
