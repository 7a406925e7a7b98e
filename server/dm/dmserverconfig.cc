/*
 * Keeps one constant table of settings and answers questions about it by linear scans that stop at
 * the row with a null name. Two lookups read it: one also accepts members of a numbered family by
 * prefix, the other wants the exact name and hands back the row. The value check builds on the
 * exact lookup, taking the row's kind and range to choose a test, and turns to the support
 * library's tunables when no row matches. A thin wrapper turns its refusal into an error. Names
 * are compared case-sensitively.
 */
#include "server/dm/dmserverconfig.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "support/error.h"
#include "support/msgserver.h"
#include "support/strbuf.h"
#include "support/tunable.h"

// Levels beyond those the server reads (security 3, monitor 2) and
// negative times or caps are refused when set.
const ServerConfigVar ServerConfigVars[] = {
    {"r", "QXROOT", "QXROOT", ".", kSvcDirectory},
    {"p", "QXPORT", "QXPORT", "1666", kSvcAddress},
    {"J", "QXJOURNAL", "QXJOURNAL", "journal", kSvcFile},
    {"In", "QXNAME", "QXNAME", nullptr, kSvcName},
    {nullptr, "QXDEBUG", "QXDEBUG", nullptr, kSvcText},
    {"Id", "QXDESCRIPTION", "QXDESCRIPTION", nullptr, kSvcText},
    {"L", "QXLOG", "QXLOG", nullptr, kSvcFile},
    {"A", "QXAUDIT", "QXAUDIT", nullptr, kSvcFile},
    {"a", "QXAUTH", "QXAUTH", nullptr, kSvcAddress},
    {"g", "QXCHANGE", "QXCHANGE", nullptr, kSvcAddress},
    {"0", "QXZEROCONF", "QXZEROCONF", nullptr, kSvcNumber},
    {nullptr, "QXTICKETS", "QXTICKETS", nullptr, kSvcText},
    {"u", "serviceUser", nullptr, nullptr, kSvcText},
    {"d", "threadingmode", nullptr, nullptr, kSvcText},
    {"t", "QXTARGET", "QXTARGET", nullptr, kSvcText},
    {nullptr, "security", nullptr, nullptr, kSvcNumber, 0, 3},
    {nullptr, "unicode", nullptr, nullptr, kSvcNumber},
    {nullptr, "monitor", nullptr, nullptr, kSvcNumber, 0, 2},
    {nullptr, "minClient", nullptr, nullptr, kSvcNumber},
    {nullptr, "minClientMessage", nullptr, nullptr, kSvcText},
    {nullptr, "net.mimcheck", nullptr, nullptr, kSvcNumber},
    {nullptr, "startup.", nullptr, nullptr, kSvcFamily},
    {"M", "db.replication", nullptr, nullptr, kSvcText},
    {"D", "lbr.replication", nullptr, nullptr, kSvcText},
    {nullptr, "statefile", nullptr, nullptr, kSvcText},
    {nullptr, "rpl.journalwait.timeout", nullptr, "600", kSvcNumber, 0, kSvcIntMax},
    // A restored replica position with no mark, confirmed as the master's.
    {nullptr, "rpl.unmarked.confirm", nullptr, nullptr, kSvcText},
    {nullptr, "journalPrefix", nullptr, nullptr, kSvcText},
    {nullptr, "filesys.QXROOT.min", nullptr, "10M", kSvcSize},
    {nullptr, "filesys.QXJOURNAL.min", nullptr, "10M", kSvcSize},
    {nullptr, "filesys.QXLOG.min", nullptr, "10M", kSvcSize},
    {nullptr, "filesys.TEMP.min", nullptr, "10M", kSvcSize},
    {nullptr, "filesys.depot.min", nullptr, "10M", kSvcSize},
    {nullptr, "server.locks.dir", nullptr, nullptr, kSvcText},
    {nullptr, "serverlog.file.", nullptr, nullptr, kSvcFamily},
    {nullptr, "serverlog.events.", nullptr, nullptr, kSvcFamily},
    {nullptr, "serverlog.format.", nullptr, nullptr, kSvcFamily},
    {nullptr, "serverlog.maxmb.", nullptr, nullptr, kSvcFamily},
    {nullptr, "serverlog.name.", nullptr, nullptr, kSvcFamily},
    {nullptr, "serverlog.retain.", nullptr, nullptr, kSvcFamily},
    {nullptr, "server.rolechecks", nullptr, nullptr, kSvcNumber},
    {nullptr, "triggers.timeout", nullptr, "600", kSvcNumber, 0, kSvcIntMax},
    {nullptr, "rpl.fetch.timeout", nullptr, "600", kSvcNumber, 0, kSvcIntMax},
    {nullptr, "net.firstcommand.timeout", nullptr, "60", kSvcNumber, 0, kSvcIntMax},
    {nullptr, "net.firstcommand.maxperpeer", nullptr, "32", kSvcNumber, 0, kSvcIntMax},
    {nullptr, "net.firstcommand.max", nullptr, "256", kSvcNumber, 0, kSvcIntMax},
    // The built-in scrambling values, so existing user rows still read.
    {nullptr, "security.scramblekey", nullptr, "069a1285", kSvcText},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

bool ServerConfigKnown(const char* name) {
  for (const ServerConfigVar* v = ServerConfigVars; v->name; ++v) {
    size_t n = strlen(v->name);
    // A trailing dot marks a family, so serverlog.file.3 matches the row serverlog.file. by its
    // first 15 characters. The test of n keeps an empty row name from being indexed at -1.
    if (n && v->name[n - 1] == '.') {
      if (!strncmp(name, v->name, n)) return true;
    } else if (!strcmp(name, v->name)) {
      return true;
    }
  }
  return false;
}

// Family members get null here although ServerConfigKnown accepts them, so a null result does not
// mean the name is unknown.
const ServerConfigVar* ServerConfigRow(const char* name) {
  for (const ServerConfigVar* v = ServerConfigVars; v->name; ++v)
    if (!strcmp(v->name, name)) return v;
  return nullptr;
}

namespace {

// Steps over the digits, then judges what is left: 10M leaves one known letter and passes, 99%
// passes, while M, 10MB and 100% fail.
bool IsSizeValue(const char* p) {
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == digits) return false;
  // Must come before the strchr below, which would also match the terminating null.
  if (!*p) return true;
  if (p[1]) return false;
  if (*p == '%') return atoi(digits) <= 99;
  return strchr("KMGTkmgt", *p) != nullptr;
}

// A number too long to read is out of every range.
bool InRange(const char* value, const ServerConfigVar& v) {
  // strtoll sets errno on overflow but does not clear it on success, so a stale value would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long n = strtoll(value, &end, 10);
  return errno == 0 && n >= v.min && n <= v.max;
}

}  // namespace

bool ServerConfigValueFits(const char* name, const char* value) {
  if (const ServerConfigVar* v = ServerConfigRow(name)) {
    if (v->kind == kSvcSize) return IsSizeValue(value);
    // The whole text is tested first because InRange ignores where strtoll stopped. For security,
    // 3 passes, while 4 and the empty text are refused.
    if (v->kind == kSvcNumber) return *value && StrRef(value).IsNumeric() && InRange(value, *v);
    return true;
  }
  if (qxtunable.IsKnown(name)) return QXTunable::IsNumeric(value);
  // Family members and names found nowhere end here and pass; refusing an unknown name takes a
  // separate call to ServerConfigKnown.
  return true;
}

// Leaves e untouched when the value fits.
bool ServerConfigValueCheck(const StrPtr& name, const StrPtr& value, Error* e) {
  if (ServerConfigValueFits(name.Text(), value.Text())) return true;
  e->Set(MsgServer::InvalidConfigValue) << name << value;
  return false;
}
