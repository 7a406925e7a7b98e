#include "server/rh/rhloggable.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "rpc/rpc.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmdomains.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/rh/rh.h"
#include "support/error.h"
#include "support/errorid.h"
#include "support/secrets.h"
#include "support/strarray.h"
#include "support/strops.h"
#include "support/timer.h"
#include "support/usagemeter.h"

namespace {

// Arguments and the other free-text fields are escaped for these, so a
// value can neither split a comma-separated entry nor close a quoted one.
const char kUnsafe[] = ":%,\"'";
constexpr int kArgsWidth = 80;

const char* const kActionWords[] = {
    "archive", "branch",  "annotate", "diff",    "digest",  "deliver", "import", "merge",
    "print",   "purge",   "refresh",  "revert",  "resolve", "restore", "retype", "size",
    "snap",    "submit",  "sync",     "shelve",  "grep",    "unshelve",
};
constexpr int kActionCount = sizeof(kActionWords) / sizeof(kActionWords[0]);

const StrPtr& VarOrEmpty(Rh* rh, const char* name) {
  static const StrRef empty("");
  if (StrPtr* v = rh->GetVar(name)) return *v;
  return empty;
}

}  // namespace

bool RhHidesArgs(const StrPtr* func) { return func && HidesArguments(*func); }

void RhShownArgs(const StrPtr* func, const StrPtrArray* argv, int argc,
                 std::vector<StrBuf>& shown) {
  shown.clear();
  const bool configureSet = func && func->Same("user-configure") && argc > 1 && argv->Get(0) &&
                            *argv->Get(0) == "set";
  for (int i = 0; i < argc && argv->Get(i); ++i) {
    const StrPtr& arg = *argv->Get(i);
    shown.emplace_back(arg);
    const int from = configureSet && i ? SecretAssignmentFrom(arg) : -1;
    if (from < 0) continue;
    shown.back().SetLength(from);
    shown.back() << kSecretMask;
  }
}

void RhLoggable::Unexpected(StrBuf& buf) { buf << "Unexpected event type " << eventType; }

void RhLoggable::FmtCommand(StrBuf& buf, int format) {
  FmtHeader(buf, format);
  FmtField(buf, format, "cmdno", static_cast<long long>(rh->UserCommands()));
  FmtQuotedField(buf, format, "user", VarOrEmpty(rh, "user"));

  StrBuf client(VarOrEmpty(rh, "client"));
  if (client.Length()) {
    StrBuf checked(client);
    Error e;
    DmtCheckName(checked, kDmtDomainLookupName, &e);
    if (!e.Test()) client = checked;
  }
  FmtQuotedField(buf, format, "client", client);

  const StrPtr* func = rh->GetVar("func");
  FmtQuotedField(buf, format, "func", VarOrEmpty(rh, "func"));
  if (rh->PeerAddress().Length()) FmtQuotedField(buf, format, "host", rh->PeerAddress());
  else FmtQuotedField(buf, format, "host", VarOrEmpty(rh, "host"));
  FmtQuotedField(buf, format, "prog", VarOrEmpty(rh, "prog"));

  StrBuf version;
  if (StrPtr* v = rh->GetVar("version")) version = *v;
  else version << "v" << rh->ApiLevel();
  FmtQuotedField(buf, format, "version", version);

  StrBuf args;
  if (RhHidesArgs(func)) {
    args = "(hidden)";
  } else {
    const StrPtrArray* argv = rh->GetArgv();
    int argc = argv ? argv->Count() : 0;
    std::vector<StrBuf> shown;
    RhShownArgs(func, argv, argc, shown);
    if (!shown.empty()) {
      std::vector<StrRef> list(shown.begin(), shown.end());
      StrOps::ScrunchArgs(args, static_cast<int>(list.size()), list.data(), kArgsWidth, ':',
                          kUnsafe);
    }
  }
  FmtField(buf, format, "args", args);
}

void RhLoggable::Fmt(StrBuf& buf, int format) {
  if (eventType < kLogCmdStart || eventType > kLogCmdEnd) {
    Unexpected(buf);
    return;
  }
  FmtCommand(buf, format);
  FmtTrailer(buf, format);
}

RhErrorLoggable::RhErrorLoggable(Rh* rh, const Error* e)
    : RhLoggable(rh, e->GetSeverity() == E_FATAL    ? kLogErrorFatal
                     : e->GetSeverity() == E_FAILED ? kLogErrorFailed
                                                    : kLogErrorInfo),
      error(e) {}

void RhErrorLoggable::Fmt(StrBuf& buf, int format) {
  if (eventType < kLogErrorInfo || eventType > kLogErrorFatal) {
    Unexpected(buf);
    return;
  }
  for (int i = error->GetErrorCount(); i >= 1; --i) {
    const ErrorId* id = error->GetId(i - 1);
    StrBuf text;
    error->Fmt(i, text);
    FmtCommand(buf, format);
    FmtField(buf, format, "severity", StrRef(error->FmtSeverity()));
    FmtField(buf, format, "subsys", static_cast<long long>(id ? id->Subsystem() : 0));
    FmtField(buf, format, "subcode", static_cast<long long>(id ? id->SubCode() : 0));
    FmtQuotedField(buf, format, "text", text);
    FmtTrailer(buf, format);
  }
}

RhAuditLoggable::RhAuditLoggable(Rh* rh, const DmrRev* r, int action)
    : RhLoggable(rh, kLogAudit), file(&r->REdfile), rev(r->RErev), action(action) {}

void RhAuditLoggable::ActionWord(int action, StrBuf& out) {
  out.Clear();
  if (action >= 0 && action < kActionCount) out = kActionWords[action];
  else out << "(" << action << ")";
}

void RhAuditLoggable::Fmt(StrBuf& buf, int format) {
  if (eventType != kLogAudit) {
    Unexpected(buf);
    return;
  }
  StrBuf word, revText;
  ActionWord(action, word);
  if (rev) revText << "#" << rev;
  else revText = "#none";
  FmtCommand(buf, format);
  FmtField(buf, format, "action", word);
  FmtQuotedField(buf, format, "file", *file);
  FmtField(buf, format, "rev", revText);
  FmtTrailer(buf, format);
}

void RhTrackLoggable::Fmt(StrBuf& buf, int format) {
  int level = rh->GetServer()->TrackingLevel() - 1;

  Timer* timer = rh->CommandTimer();
  UsageMeter* meter = rh->CommandUsage();
  if (timer && meter) {
    eventType = kLogTrackUsage;
    StrBuf elapsed;
    elapsed << StrMs(timer->Time()) << "s";
    UsageRecord u = meter->Usage();
    FmtCommand(buf, format);
    FmtField(buf, format, "trackType", StrRef("usage"));
    FmtField(buf, format, "timer", elapsed);
    FmtField(buf, format, "utime", static_cast<long long>(u.userMs));
    FmtField(buf, format, "stime", static_cast<long long>(u.systemMs));
    FmtField(buf, format, "io_in", static_cast<long long>(u.blocksIn));
    FmtField(buf, format, "io_out", static_cast<long long>(u.blocksOut));
    FmtField(buf, format, "net_in", static_cast<long long>(u.msgsIn));
    FmtField(buf, format, "net_out", static_cast<long long>(u.msgsOut));
    FmtField(buf, format, "maxrss", static_cast<long long>(u.maxRss));
    FmtField(buf, format, "page_faults", static_cast<long long>(u.pageFaults));
    FmtTrailer(buf, format);
  }

  RpcTrack t;
  rh->GetTrack(level, &t);
  if (t.trackable) {
    eventType = kLogTrackRpc;
    FmtCommand(buf, format);
    FmtField(buf, format, "trackType", StrRef("rpc"));
    FmtField(buf, format, "recvCount", static_cast<long long>(t.recvCount));
    FmtField(buf, format, "sendCount", static_cast<long long>(t.sendCount));
    FmtField(buf, format, "recvBytes", static_cast<long long>(t.recvBytes));
    FmtField(buf, format, "sendBytes", static_cast<long long>(t.sendBytes));
    FmtField(buf, format, "rpc_hi_mark_fwd", static_cast<long long>(t.hiMark));
    FmtField(buf, format, "rpc_hi_mark_rev", static_cast<long long>(t.revHiMark));
    FmtField(buf, format, "recvTime", static_cast<long long>(t.recvTime));
    FmtField(buf, format, "sendTime", static_cast<long long>(t.sendTime));
    FmtTrailer(buf, format);
  }

  DbTables* tables = rh->GetDm() ? rh->GetDm()->Tables() : nullptr;
  for (int i = 0; tables && i < tables->Count(); ++i) {
    DbTableStats s;
    if (!tables->TableStats(level, i, &s) || !s.reported) continue;
    eventType = kLogTrackDb;
    FmtCommand(buf, format);
    FmtField(buf, format, "trackType", StrRef("db"));
    FmtField(buf, format, "dbName", StrRef(s.name, s.nameLength));
    FmtField(buf, format, "pagesIn", static_cast<long long>(s.pagesRead));
    FmtField(buf, format, "pagesOut", static_cast<long long>(s.pagesWritten));
    FmtField(buf, format, "pagesCached", static_cast<long long>(s.pagesCached));
    FmtField(buf, format, "reorderIntl", static_cast<long long>(s.reorderedInternal));
    FmtField(buf, format, "reorderLeaf", static_cast<long long>(s.reorderedLeaf));
    FmtField(buf, format, "readLocks", static_cast<long long>(s.readLocks));
    FmtField(buf, format, "writeLocks", static_cast<long long>(s.writeLocks));
    FmtField(buf, format, "gets", static_cast<long long>(s.gets));
    FmtField(buf, format, "positions", static_cast<long long>(s.positions));
    FmtField(buf, format, "scans", static_cast<long long>(s.scans));
    FmtField(buf, format, "puts", static_cast<long long>(s.puts));
    FmtField(buf, format, "deletes", static_cast<long long>(s.deletes));
    FmtTrailer(buf, format);
  }

  // The next log's filter sees the kind the event was made with.
  eventType = kLogTrackUsage;
}

void RhUserLoggable::Fmt(StrBuf& buf, int format) {
  if (eventType != kLogUser) {
    Unexpected(buf);
    return;
  }
  FmtCommand(buf, format);
  int n = count < kRhUserLogMaxArgs ? count : kRhUserLogMaxArgs;
  for (int i = 0; i < n; ++i) {
    char name[16];
    snprintf(name, sizeof(name), "arg_%d", i + 1);
    FmtQuotedField(buf, format, name, values[i]);
  }
  FmtTrailer(buf, format);
}

void RhTriggerLoggable::Fmt(StrBuf& buf, int format) {
  if (eventType != kLogTrigger) {
    Unexpected(buf);
    return;
  }
  FmtCommand(buf, format);
  FmtField(buf, format, "triggerAction", static_cast<long long>(action));
  FmtQuotedField(buf, format, "triggerData", StrRef(text ? text : "", text ? length : 0));
  FmtTrailer(buf, format);
}
