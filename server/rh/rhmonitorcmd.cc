// "user-monitor": the running commands shown, cleared, terminated, paused
// and resumed; "user-lockstat": the tables other processes hold locked.

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "net/qxtag.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/dmpmonitor.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/pid.h"
#include "support/servercommands.h"

namespace {

// A row older than this whose process is gone is dropped by show.
constexpr int kStaleSeconds = 15;

struct Subcommand {
  const char* word;
  // The server command table's name of its flags.
  const char* command;
  int mask;
  const ErrorId* usage;
  int action;
};

const Subcommand kSubcommands[] = {
    {"show", "monitor show", Options::OPT_ANY, &MsgServer::UseMonitors, DmpMonitor::kShow},
    {"clear", "monitor clear", Options::OPT_ONE, &MsgServer::UseMonitorc, DmpMonitor::kClear},
    {"terminate", "monitor terminate", Options::OPT_ONE, &MsgServer::UseMonitorf,
     DmpMonitor::kTerminate},
    {"pause", "monitor pause", Options::OPT_ONE, &MsgServer::UseMonitorP, DmpMonitor::kPause},
    {"resume", "monitor resume", Options::OPT_ONE, &MsgServer::UseMonitorR, DmpMonitor::kResume},
};

// The state filter's letter as a run state; 3 for idle rows, -1 for none,
// -2 for a bad letter.
int StateFilter(const StrPtr* letter) {
  if (!letter) return -1;
  if (letter->Length() != 1) return -2;
  switch (letter->Text()[0]) {
    case 'R':
    case 'r':
      return 0;
    case 'T':
    case 't':
      return 1;
    case 'P':
    case 'p':
      return 2;
    case 'I':
    case 'i':
      return 3;
    default:
      return -2;
  }
}

bool PassesFilter(const DmrMonitor& row, int filter) {
  if (filter < 0) return true;
  bool idle = !row.MOfunc.SCompare(StrRef("IDLE"));
  if (filter == 3) return idle;
  return !idle && row.MOrunstate == filter;
}

}  // namespace

void userMonitor(Rh* rh, Error* e) {
  rh->SetLanguage();
  if (!rh->GetServer()->Monitor()) {
    e->Set(MsgServer::MonitorDisabled);
    return;
  }
  RhArgs args(rh);
  Options first;
  args.Parse(first, ServerCommandFlags("monitor"), Options::OPT_SOME, MsgServer::UseMonitor, e);
  if (e->Test()) return;
  const Subcommand* sub = nullptr;
  for (const Subcommand& s : kSubcommands)
    if (*args.Arg(0) == s.word) sub = &s;
  if (!sub) {
    e->Set(MsgServer::UseMonitor);
    return;
  }
  args.Shift();
  Options opts;
  args.Parse(opts, ServerCommandFlags(sub->command), sub->mask, *sub->usage, e);
  if (e->Test()) return;

  int id = 0;
  int filter = -1;
  int showArgs = 0, longForm = 0, extended = 0;
  if (sub->action == DmpMonitor::kShow) {
    filter = StateFilter(opts['s']);
    if (filter == -2) {
      e->Set(MsgServer::UseMonitors);
      return;
    }
    longForm = opts['l'] != nullptr;
    showArgs = opts['a'] != nullptr || longForm;
    extended = opts['e'] != nullptr;
  } else {
    const StrPtr& arg = *args.Arg(0);
    if (!(sub->action == DmpMonitor::kClear && arg == "all")) {
      id = atoi(arg.Text());
      if (!id) {
        e->Set(MsgServer::MonitorBadId) << arg;
        return;
      }
    }
  }

  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  bool super = sub->action != DmpMonitor::kShow || showArgs || extended;
  if (!rh->CheckPerm(super ? kDmAccessSuper : kDmAccessList, e)) return;

  int now = static_cast<int>(time(nullptr));
  DmpMonitor monitor(rh->GetDm(), sub->action, id, now, showArgs, extended, longForm, e);
  if (e->Test()) return;
  int output = 0;
  Pid pid;
  while (!rh->Cancelled(0)) {
    DmrMonitor* row = monitor.Next(e);
    if (!row) break;
    if (sub->action == DmpMonitor::kShow) {
      if (!PassesFilter(*row, filter)) continue;
      if (now - row->MOstart > kStaleSeconds && !pid.CheckID(row->MOid)) {
        rh->ClearMonitorEntry(*row);
        continue;
      }
    } else if (id && row->MOid != id) {
      continue;
    }
    ++output;
    if (sub->action == DmpMonitor::kShow && rh->TaggedRows()) {
      StrBuf v;
      v << row->MOid;
      rh->SetVar("id", v);
      if (extended) {
        rh->SetVar("prog", row->MOApp);
        rh->SetVar("host", row->MOhost);
        rh->SetVar("client", row->MOclient);
      }
      const char* state = row->MOrunstate == 0 ? "R" : row->MOrunstate == 2 ? "P" : "T";
      rh->SetVar("status", state);
      rh->SetVar("user", row->MOuser);
      int start = row->MOstart;
      int when = now;
      rh->SetVar("time", DmtFmtElapsed(&start, &when));
      const char* func = row->MOfunc.Text();
      if (!strncmp(func, "user-", 5)) func += 5;
      rh->SetVar("command", func);
      if (showArgs) rh->SetVar("args", row->MOargs);
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error line;
      monitor.FormatRow(*row, &line);
      rh->ReportError(&line);
    }
  }
  if (rh->ReportIfError(e)) return;
  if (!output && filter < 0) {
    Error none;
    none.Set(MsgServer::MonitorBadId) << id;
    rh->ReportError(&none);
  }
  rh->EndCommand(e);
}

void userLockstat(Rh* rh, Error* e) {
  rh->SetLanguage();
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;
  DmpLockstat locks(rh->GetDm(), e);
  if (e->Test()) return;
  int any = 0;
  while (const StrPtr* name = locks.NextWrite()) {
    if (rh->Cancelled(0)) return;
    Error line;
    DmpLockstat::FormatWrite(*name, &line);
    rh->ReportError(&line);
    ++any;
  }
  while (const StrPtr* name = locks.NextRead()) {
    if (rh->Cancelled(0)) return;
    Error line;
    DmpLockstat::FormatRead(*name, &line);
    rh->ReportError(&line);
    ++any;
  }
  if (!any) {
    Error none;
    none.Set(MsgServer::AdminNothingLocked);
    rh->ReportError(&none);
  }
  rh->EndCommand(e);
}
