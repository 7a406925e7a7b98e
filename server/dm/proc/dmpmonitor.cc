#include "server/dm/proc/dmpmonitor.h"

#include <string.h>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/msgdm.h"

namespace {

// Widths of the show line's columns.
constexpr int kIdWidth = 5;
constexpr int kProgWidth = 9;
constexpr int kClientWidth = 10;
constexpr int kHostWidth = 15;
constexpr int kUserWidth = 10;
// The line the arguments are cut to fit, and what the fixed columns take.
constexpr int kLineWidth = 80;
constexpr int kFixedWidth = 24;
constexpr int kExtendedWidth = 60;

// Padded with blanks to width; cut to it unless keep.
void Column(StrBuf& out, const StrPtr& value, int width, int keep) {
  out.Clear();
  int n = value.Length();
  if (n > width && !keep) n = width;
  out.Set(value.Text(), n);
  for (int i = n; i < width; ++i) out.Extend(' ');
  out.Terminate();
}

}  // namespace

DmpMonitor::DmpMonitor(DmContext* dm, int action, int id, int now, int showArgs, int extended,
                       int longForm, Error* e)
    : dm(dm),
      action(action),
      id(id),
      now(now),
      showArgs(showArgs),
      extended(extended),
      longForm(longForm),
      cursor(0),
      changed(0) {
  DbQuery q(dm->Tables());
  DbTable* t = q.GetDb(kDmtTabMonitor, 1);
  if (!q.LockAll(e)) return;
  DbCursor c(t);
  DmrMonitor row;
  while (c.Scan(Rec(&row), e)) rows.push_back(row);
}

DmrMonitor* DmpMonitor::Next(Error* e) {
  if (cursor >= rows.size()) return nullptr;
  DmrMonitor* row = &rows[cursor++];
  changed = 0;
  if (action == kShow) return row;
  DbQuery q(dm->Tables());
  DbTable* t = q.GetDb(kDmtTabMonitor, 2);
  if (!q.LockAll(e)) return nullptr;
  if (id && id != row->MOid) return row;
  if (action == kClear) {
    t->Del(CRec(row), e);
  } else if (now - row->MOstart > kMinRuntime) {
    int state = action == kTerminate ? 1 : action == kPause ? 2 : 0;
    row->MOrunstate = state;
    DmrMonitor copy = *row;
    t->Put(CRec(&copy), e);
    changed = 1;
  }
  return e->Test() ? nullptr : row;
}

void DmpMonitor::FormatRow(const DmrMonitor& row, Error* e) const {
  switch (action) {
    case kClear:
      e->Set(MsgDm::MonitorClear) << row.MOid;
      return;
    case kTerminate:
      if (row.MOrunstate) e->Set(MsgDm::MonitorTerminate) << row.MOid;
      else e->Set(MsgDm::MonitorCantTerminate) << row.MOid;
      return;
    // A command too young to be paused or resumed says so, as terminate does.
    case kPause:
      if (changed) e->Set(MsgDm::MonitorPause) << row.MOid;
      else e->Set(MsgDm::MonitorCantPause) << row.MOid;
      return;
    case kResume:
      if (changed) e->Set(MsgDm::MonitorResume) << row.MOid;
      else e->Set(MsgDm::MonitorCantResume) << row.MOid;
      return;
    default:
      break;
  }
  StrBuf idText;
  idText << row.MOid;
  StrBuf idCol;
  for (int i = idText.Length(); i < kIdWidth; ++i) idCol.Extend(' ');
  idCol.Terminate();
  idCol << idText;

  StrBuf prog, client, host, user;
  if (extended) {
    Column(prog, row.MOApp, kProgWidth, longForm);
    Column(client, row.MOclient, kClientWidth, longForm);
    Column(host, row.MOhost, kHostWidth, longForm);
  }
  Column(user, row.MOuser, kUserWidth, longForm);

  const char* func = row.MOfunc.Text();
  if (!strncmp(func, "user-", 5)) func += 5;
  StrBuf args;
  if (showArgs) {
    args = row.MOargs;
    int room = kLineWidth - (extended ? kExtendedWidth : kFixedWidth) - idCol.Length() -
               static_cast<int>(strlen(func));
    if (!longForm && room >= 0 && args.Length() > room) {
      args.SetLength(room);
      args.Terminate();
    }
  }
  int start = row.MOstart;
  int when = now;
  e->Set(MsgDm::MonitorData) << idCol << prog << host << DmtFmtRunState(&row.MOrunstate) << user
                             << client << DmtFmtElapsed(&start, &when) << func << args;
}

DmpLockstat::DmpLockstat(DmContext* dm, Error* e) : nextWrite(0), nextRead(0) {
  DbTables* tables = dm->Tables();
  DbQuery q(tables);
  for (int i = 0; i < tables->Count(); ++i) {
    if (tables->Info(i)->levelObsolete) continue;
    int mode = q.LockState(i, e);
    if (e->Test()) return;
    if (mode == 2) writes.emplace_back(tables->Info(i)->name);
    else if (mode == 1) reads.emplace_back(tables->Info(i)->name);
  }
}

void DmpLockstat::FormatWrite(const StrPtr& name, Error* e) {
  e->Set(MsgDm::AdminLockDataEx) << name;
}

void DmpLockstat::FormatRead(const StrPtr& name, Error* e) {
  e->Set(MsgDm::AdminLockDataSh) << name;
}

DmpLogger::DmpLogger(DmContext* dm, int first, int last, Error* e) : cursor(0) {
  if (first > last) return;
  DbQuery q(dm->Tables());
  DbTable* t = q.GetDb(kDmtTabLogger, 1);
  if (!q.LockAll(e)) return;
  DbCursor c(t);
  DmrLogger row;
  row.LGseq = first;
  c.Pos(CRec(&row));
  while (c.Scan(Rec(&row), e)) {
    if (row.LGseq > last) break;
    if (row.LGseq >= first) rows.push_back(row);
  }
}

void DmpLogger::FormatRow(const DmrLogger& row, Error* e) {
  e->Set(MsgDm::LoggerData) << row.LGseq << row.LGkey << row.LGattr;
}
