// "user-counter": one counter shown, set, incremented or deleted;
// "user-counters": every counter of the server, or with -u every
// name-value pair, one row each.

#include <climits>

#include "net/qxtag.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtservices.h"
#include "server/dm/proc/dmpcounters.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// Increments under one write lock on the counter table, held across the
// read and the write, so that concurrent increments lose no step.
void Increment(DmContext* dm, const StrPtr& name, int force, int nameval, StrBuf& value,
               Error* e) {
  DbQuery q(dm->Tables());
  // The configurables that stand in for counters are read and written
  // through lock sets of their own, which may only count further uses.
  if (DmContext::IsConfigCounter(name, nameval)) q.GetDb(kDmtTabConfig, 2);
  q.GetDb(nameval ? kDmtTabNameval : kDmtTabCounters, 2);
  if (!q.LockAll(e)) return;
  dm->GetCounter(name, value, nameval, e);
  if (e->Test()) return;
  // A value past 64 bits reads as no number, and the largest has no next:
  // refused, never wrapped to another number.
  long long current = 0;
  if (!DmtCounterNumber(value, &current)) {
    e->Set(MsgServer::CounterNotNumeric) << name;
    return;
  }
  if (current == LLONG_MAX) {
    e->Set(MsgServer::CounterAtLargest) << name << value;
    return;
  }
  long long next = current + 1;
  value.Clear();
  value << next;
  dm->SetCounter(name, value, force, nameval, e);
}

}  // namespace

void userCounter(Rh* rh, Error* e) {
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("counter"), Options::OPT_ONE | Options::OPT_TWO,
             MsgServer::UseCounter, e);
  if (e->Test()) return;
  int del = opts['d'] != nullptr;
  int force = opts['f'] != nullptr;
  int incr = opts['i'] != nullptr;
  int nameval = opts['u'] != nullptr;
  const StrPtr* newValue = args.Arg(1);
  if (incr && newValue) {
    e->Set(MsgServer::UseCounteri);
    return;
  }
  StrBuf name;
  name.Set(args.Arg(0));
  int writes = del || incr || newValue;

  if (rh->ForwardIfReplica(writes ? Rh::kNeedReadMeta | Rh::kNeedWriteMeta : Rh::kNeedReadMeta,
                           e))
    return;
  int level = force ? kDmAccessSuper : writes ? kDmAccessReview : kDmAccessList;
  if (!rh->CheckPerm(level, e)) return;

  DmContext* dm = rh->GetDm();
  StrBuf value;
  Error msg;
  if (del) {
    dm->DeleteCounter(name, force, nameval, e);
    if (!e->Test()) msg.Set(MsgServer::CounterDelete) << name;
  } else if (newValue) {
    value.Set(newValue);
    if (!nameval && !name.SCompare(StrRef("minClient"))) {
      StrBuf level;
      DmtScanMinClient(level, value, rh->ClientLevel(), e);
      if (!e->Test()) value = level;
    }
    if (!e->Test()) dm->SetCounter(name, value, force, nameval, e);
    if (!e->Test()) msg.Set(MsgServer::CounterSet) << name;
  } else if (incr) {
    Increment(dm, name, force, nameval, value, e);
    if (!e->Test()) msg.Set(MsgServer::CounterGet) << value;
  } else {
    dm->GetCounter(name, value, nameval, e);
    if (!e->Test()) msg.Set(MsgServer::CounterGet) << value;
  }

  if (!rh->ReportIfError(e)) {
    if (rh->TaggedRows()) {
      rh->SetVar("counter", name);
      rh->SetVar("value", value);
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      rh->ReportError(&msg);
    }
  }
  rh->EndCommand(e);
}

void userCounters(Rh* rh, Error* e) {
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("counters"), Options::OPT_NONE, MsgServer::UseCounters, e);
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
