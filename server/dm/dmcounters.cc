// Counters and configurables of the data-manager object.

#include <string.h>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserverconfig.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtconfig.h"
#include "server/dm/dmtservices.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/tunable.h"

namespace {

const char* const kConfigCounters[] = {"minClient", "minClientMessage", "monitor", "security",
                                       "unicode", nullptr};
const char* const kProtectedCounters[] = {"archiveNames", "change", "job", "journal", "traits",
                                          "upgrade", nullptr};
const char kAnyServer[] = "any";
const char kConfigVersion[] = "configurationVersion";
const char kFreeTextCounter[] = "minClientMessage";
constexpr long long kCounterMax = 2147483647LL;

bool InList(const char* const* list, const StrPtr& name) {
  for (; *list; ++list)
    if (!StrPtr::SCompare(name.Text(), *list)) return true;
  return false;
}

int CounterTable(int nameval) { return nameval ? kDmtTabNameval : kDmtTabCounters; }

void CheckCounterName(StrBuf& name, Error* e) { DmtCheckName(name, kDmtNameBlanksToUnderscore, e); }

}  // namespace

int DmContext::IsConfigCounter(const StrPtr& name, int nameval) {
  return !nameval && InList(kConfigCounters, name);
}

int DmContext::IsProtectedCounter(const StrPtr& name, int nameval) {
  return !nameval && (InList(kProtectedCounters, name) || InList(kConfigCounters, name));
}

void DmContext::SetCounter(const StrPtr& name, const StrPtr& value, int force, int nameval,
                           Error* e) {
  DmrCounters row;
  row.COname = name;
  CheckCounterName(row.COname, e);
  if (e->Test()) return;

  if (IsProtectedCounter(row.COname, nameval)) {
    // A number past 64 bits is out of range, not the number it wraps to.
    long long v = value.Atoi64();
    bool fits = !value.IsNumeric() || DmtCounterNumber(value, &v);
    if (!fits || v < 0 || v > kCounterMax) {
      e->Set(MsgDm::MayNotBeNegative) << row.COname;
      return;
    }
    if (!value.IsNumeric() && StrPtr::SCompare(row.COname.Text(), kFreeTextCounter)) {
      e->Set(MsgDm::MustBeNumeric) << row.COname;
      return;
    }
    if (!force) {
      e->Set(MsgDm::NotThatCounter) << row.COname;
      return;
    }
  }

  if (IsConfigCounter(row.COname, nameval)) {
    SetConfig(StrRef(kAnyServer), row.COname, value, e);
    return;
  }

  DbQuery q(tables);
  DbTable* t = q.GetDb(CounterTable(nameval), 2);
  if (!q.LockAll(e)) return;
  row.COvalue = value;
  t->Put(Rec(&row), e);
}

void DmContext::SetCounterInt(const StrPtr& name, int value, int force, int nameval, Error* e) {
  StrBuf v;
  v << value;
  SetCounter(name, v, force, nameval, e);
}

void DmContext::GetCounter(const StrPtr& name, StrBuf& value, int nameval, Error* e) {
  if (IsConfigCounter(name, nameval)) {
    GetConfig(StrRef(kAnyServer), name, value, 1, e);
    return;
  }
  DbQuery q(tables);
  DbTable* t = q.GetDb(CounterTable(nameval), 1);
  if (!q.LockAll(e)) return;
  DmrCounters row;
  row.COname = name;
  CheckCounterName(row.COname, e);
  if (e->Test()) return;
  if (!t->Get(Rec(&row), e)) row.COvalue = "0";
  if (!e->Test()) value = row.COvalue;
}

int DmContext::GetCounterInt(const StrPtr& name, int nameval, Error* e) {
  StrBuf v;
  GetCounter(name, v, nameval, e);
  if (e->Test()) return 0;
  return v.Atoi();
}

int DmContext::NextCounter(const StrPtr& name, int expected, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabCounters, 2);
  if (!q.LockAll(e)) return 0;
  DmrCounters row;
  row.COname = name;
  if (!t->Get(Rec(&row), e)) row.COvalue = "0";
  if (e->Test()) return 0;

  long long current = row.COvalue.Atoi64();
  if (expected) {
    if (expected == current) return expected;
    if (expected > current) {
      e->Set(MsgDm::OutOfSequence) << row.COvalue << expected;
      return 0;
    }
  }
  long long next = current + 1;
  if (next < 0 || next > kCounterMax) {
    e->Set(MsgDm::MayNotBeNegative) << row.COname;
    return 0;
  }
  row.COvalue.Clear();
  row.COvalue << next;
  t->Put(Rec(&row), e);
  return e->Test() ? 0 : static_cast<int>(next);
}

void DmContext::DeleteCounter(const StrPtr& name, int force, int nameval, Error* e) {
  DmrCounters row;
  row.COname = name;
  CheckCounterName(row.COname, e);
  if (e->Test()) return;
  if (!force && IsProtectedCounter(row.COname, nameval)) {
    e->Set(MsgDm::NotThatCounter) << row.COname;
    return;
  }
  if (IsConfigCounter(row.COname, nameval)) {
    UnsetConfig(StrRef(kAnyServer), row.COname, e);
    return;
  }
  DbQuery q(tables);
  DbTable* t = q.GetDb(CounterTable(nameval), 2);
  if (!q.LockAll(e)) return;
  if (!t->Del(Rec(&row), e) && !e->Test()) e->Set(MsgDm::NoSuchCounter) << name;
}

void DmContext::JournalCounter(const StrPtr& name, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabCounters, 1);
  if (!q.LockAll(e)) return;
  DmrCounters row;
  row.COname = name;
  if (!t->Get(Rec(&row), e)) row.COvalue = "0";
  if (!e->Test()) t->Verify(Rec(&row), e);
}

int DmContext::IsKnownConfig(const StrPtr& var) {
  return qxtunable.IsKnown(var.Text()) || ServerConfigKnown(var.Text());
}

// The config table write-locked and the key of one setting filled in;
// null after an error.
DbTable* DmContext::LockConfigRow(DbQuery& q, const StrPtr& server, const StrPtr& var,
                                  DmrConfig& row, Error* e) {
  if (!IsKnownConfig(var)) {
    e->Set(MsgDm::NoSuchConfig) << var;
    return nullptr;
  }
  DbTable* t = q.GetDb(kDmtTabConfig, 2);
  if (!q.LockAll(e)) return nullptr;
  row.CFsname = server;
  CheckCounterName(row.CFsname, e);
  if (e->Test()) return nullptr;
  row.CFname = var;
  return t;
}

void DmContext::SetConfig(const StrPtr& server, const StrPtr& var, const StrPtr& value,
                          Error* e) {
  // Whichever command sets it (configure, a counter that stands for it,
  // qxd -c), a value outside what the server reads of it is refused.
  if (IsKnownConfig(var) && !ServerConfigValueCheck(var, value, e)) return;
  DbQuery q(tables);
  DmrConfig row;
  DbTable* t = LockConfigRow(q, server, var, row, e);
  if (!t) return;
  row.CFvalue = value;
  t->Put(Rec(&row), e);
  BumpConfigVersion(row.CFsname, t, e);
}

int DmContext::GetConfig(const StrPtr& server, const StrPtr& var, StrBuf& value, int fallback,
                         Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabConfig, 1);
  if (!q.LockAll(e)) return 0;
  DmrConfig row;
  row.CFname = var;
  if (server.Length()) {
    row.CFsname = server;
    CheckCounterName(row.CFsname, e);
    if (e->Test()) return 0;
    if (t->Get(Rec(&row), e)) {
      value = row.CFvalue;
      return 1;
    }
    if (e->Test()) return 0;
  }
  if (!fallback) return 0;
  row.CFsname = kAnyServer;
  row.CFname = var;
  if (t->Get(Rec(&row), e)) {
    value = row.CFvalue;
    return 1;
  }
  if (!e->Test()) value = "0";
  return 0;
}

void DmContext::UnsetConfig(const StrPtr& server, const StrPtr& var, Error* e) {
  DbQuery q(tables);
  DmrConfig row;
  DbTable* t = LockConfigRow(q, server, var, row, e);
  if (!t) return;
  if (!t->Del(Rec(&row), e) && !e->Test()) e->Set(MsgDm::ConfigWasNotSet) << var;
  BumpConfigVersion(row.CFsname, t, e);
}

void DmContext::BumpConfigVersion(const StrPtr& server, DbTable* config, Error* e) {
  if (e->Test()) return;
  DmrConfig row;
  row.CFsname = server;
  row.CFname = kConfigVersion;
  long long version = config->Get(Rec(&row), e) ? row.CFvalue.Atoi64() : 0;
  if (e->Test()) return;
  row.CFvalue.Clear();
  row.CFvalue << version + 1;
  config->Put(Rec(&row), e);
}

void DmtScanConfigCommand(const StrPtr& text, StrBuf& server, StrBuf& var, StrBuf& value,
                          int wantValue, Error* e) {
  const char* s = text.Text();
  const char* hash = strchr(s, '#');
  const char* eq = strchr(s, '=');
  if ((eq && hash && eq < hash) || (!eq) == (wantValue != 0)) {
    e->Set(MsgDm::UseConfigure);
    return;
  }
  const char* end = eq ? eq : s + text.Length();
  if (eq) {
    value.Set(eq + 1);
    value.TrimBlanks();
  } else {
    value.Clear();
    value.Terminate();
  }
  if (hash) {
    server.Set(s, static_cast<int>(hash - s));
    server.TrimBlanks();
    var.Set(hash + 1, static_cast<int>(end - hash - 1));
  } else {
    server.Set(kAnyServer);
    var.Set(s, static_cast<int>(end - s));
  }
  var.TrimBlanks();
}
