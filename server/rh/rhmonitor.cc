#include "server/rh/rhmonitor.h"

#include <time.h>
#include <unistd.h>

#include <vector>

#include "server/db/dbtable.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/pid.h"

namespace {

// Seconds between reads of the row by the cancellation probe and by the
// pause check.
constexpr long long kTerminateEvery = 10;
constexpr long long kPauseEvery = 5;
// The user name as the monitor table keeps it.
constexpr int kMonitorUserRules = kDmtNameBlanksToUnderscore | kDmtNameAllowSlash |
                                  kDmtNameNoPathChecks | kDmtNameAllowDashAndNumber;

RhMonitorClock systemClock;
RhMonitorFactory installed = nullptr;

}  // namespace

long long RhMonitorClock::Now() { return static_cast<long long>(time(nullptr)); }

void RhMonitorClock::Sleep(int seconds) { sleep(static_cast<unsigned>(seconds)); }

RhMonitor::RhMonitor(DbTables* tables, RhMonitorClock* clock)
    : tables(tables), clock(clock ? clock : &systemClock), lastTerminate(0), lastPause(0) {}

int RhMonitor::Read(DmrMonitor& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabMonitor, 1);
  if (!q.LockAll(e)) return 0;
  row.MOid = Pid().GetID();
  return t->Get(Rec(&row), e) ? 1 : 0;
}

bool RhMonitor::IsAlive(Opt kind, int, Error* e) {
  if (static_cast<int>(kind) == kCancelProbe) {
    long long now = clock->Now();
    if (!lastTerminate || now - lastTerminate < kTerminateEvery) {
      if (!lastTerminate) lastTerminate = now;
      return true;
    }
    lastTerminate = now;
  }
  DmrMonitor row;
  if (!Read(row, e)) return !e->Test();
  if (row.MOrunstate != kTerminate) return true;
  e->Set(MsgServer::CommandCancelled);
  return false;
}

int RhMonitor::IsPaused(Error* e) {
  DmrMonitor row;
  return Read(row, e) && row.MOrunstate == kPause;
}

void RhMonitor::WaitWhilePaused(Error* e) {
  long long now = clock->Now();
  if (!lastPause || now - lastPause < kPauseEvery) {
    if (!lastPause) lastPause = now;
    return;
  }
  lastPause = now;
  while (IsPaused(e) && !e->Test()) clock->Sleep(static_cast<int>(kPauseEvery));
}

void RhMonitor::Update(int pid, const StrPtr& user, const StrPtr& client, const StrPtr& app,
                       const StrPtr& host, const StrPtr& func, const StrPtr& args,
                       long long startTime, Error* e) {
  DmrMonitor row;
  row.MOid = pid;
  row.MOuser = user;
  DmtCheckName(row.MOuser, kMonitorUserRules, e);
  if (e->Test()) return;
  row.MOfunc = func;
  row.MOargs = args;
  row.MOstart = static_cast<int>(startTime);
  row.MOrunstate = kRunning;
  row.MOclient = client;
  row.MOhost = host;
  row.MOApp = app;
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabMonitor, 2);
  if (!q.LockAll(e)) return;
  t->Put(CRec(&row), e);
}

void RhMonitor::SetArgs(const StrPtr& args, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabMonitor, 2);
  if (!q.LockAll(e)) return;
  DmrMonitor row;
  row.MOid = Pid().GetID();
  if (!t->Get(Rec(&row), e)) return;
  row.MOargs = args;
  t->Put(CRec(&row), e);
}

void RhMonitor::Remove(int pid, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabMonitor, 2);
  if (!q.LockAll(e)) return;
  DmrMonitor row;
  row.MOid = pid;
  t->Del(CRec(&row), e);
}

void RhMonitor::Cleanup(Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabMonitor, 2);
  if (!q.LockAll(e)) return;
  std::vector<int> dead;
  {
    DbCursor c(t);
    DmrMonitor row;
    Pid pid;
    while (c.Scan(Rec(&row), e))
      if (!pid.CheckID(row.MOid)) dead.push_back(row.MOid);
  }
  if (e->Test()) return;
  for (int id : dead) {
    DmrMonitor row;
    row.MOid = id;
    t->Del(CRec(&row), e);
    if (e->Test()) return;
  }
}

RhMonitorFactory RhSetMonitorFactory(RhMonitorFactory factory) {
  RhMonitorFactory old = installed;
  installed = factory;
  return old;
}

RhMonitor* RhNewMonitor(DbTables* tables) {
  return installed ? installed(tables) : new RhMonitor(tables);
}
