/*
 * Formats log records as text, csv, xml, json or jnl lines, and supplies the field names, event
 * masks and format codes that go with them. Each Fmt calls FmtHeader, then its fields, then
 * FmtTrailer, in that order, because the header resets the firstField flag that FmtField uses to
 * place separators. Csv, json and jnl write values without names, so a reader can identify a field
 * only by its position in the name lists. The fields a Fmt writes and the matching list must
 * therefore change together.
 */
#include "server/dm/dmloggable.h"

#include <string.h>
#include <unistd.h>

#include "server/dm/dmrows.h"
#include "server/dm/dmtnum.h"
#include "support/datetime.h"
#include "support/strarray.h"
#include "support/strops.h"

namespace {

// These follow the order in which FmtHeader writes its fields. The null at the end of each list is
// where AddAll stops.
const char* const kCommonFields[] = {"eventtype", "timestamp", "timestamp2", "date", "pid",
                                     nullptr};
const char* const kCommandFields[] = {"cmdno", "user", "client", "func", "host",
                                      "prog", "version", "args", nullptr};
const char* const kErrorFields[] = {"severity", "subsys", "subcode", "text", nullptr};
const char* const kAuditFields[] = {"action", "file", "rev", nullptr};
const char* const kUsageFields[] = {"trackType", "timer", "utime", "stime", "io_in",
                                    "io_out", "net_in", "net_out", "maxrss", "page_faults",
                                    nullptr};
const char* const kRpcFields[] = {"trackType", "recvCount", "sendCount", "recvBytes",
                                  "sendBytes", "rpc_hi_mark_fwd", "rpc_hi_mark_rev",
                                  "recvTime", "sendTime", nullptr};
const char* const kDbFields[] = {"trackType", "dbName", "pagesIn", "pagesOut", "pagesCached",
                                 "reorderIntl", "reorderLeaf", "readLocks", "writeLocks",
                                 "gets", "positions", "scans", "puts", "deletes", nullptr};
const char* const kTriggerFields[] = {"triggerAction", "triggerData", nullptr};
const char* const kEventFields[] = {"eventCode", "eventInfo", nullptr};
constexpr int kUserArgs = 25;

void AddAll(StrArray* a, const char* const* names) {
  for (; *names; ++names) a->Put(StrRef(*names));
}

struct EventWord {
  const char* word;
  unsigned bits;
};
// Sets bits lo to hi inclusive: Bits(3, 5) is 63 & ~7, or 56. The test on hi avoids shifting a
// 32-bit value by 32, which is undefined; lo must stay below 32 for the same reason.
constexpr unsigned Bits(int lo, int hi) {
  return ((hi >= 31 ? 0xffffffffu : ((1u << (hi + 1)) - 1)) & ~((1u << lo) - 1));
}
// Words may overlap, as their bits are or-ed together: "errors-all" includes "errors-failed",
// which includes "errors". The range of "all" has to grow with any bit added above 13.
const EventWord kEventWords[] = {
    {"command-start", 1u << 0},
    {"command-compute", 1u << 1},
    {"command-end", 1u << 2},
    {"errors-failed", Bits(4, 5)},
    {"errors-all", Bits(3, 5)},
    {"errors", 1u << 5},
    {"event", 1u << 12},
    {"audit", (1u << 6) | (1u << 13)},
    {"track", Bits(7, 9)},
    {"triggers", 1u << 11},
    {"user", 1u << 10},
    {"all", Bits(0, 13)},
};

// The index is the format code, so the order must match the kLogFmt constants; slot 0 is no
// format.
const char* const kFormatWords[] = {nullptr, "txt", "csv", "xml", "json", "jnl"};

// Per-format escapes of a value: nothing in it may end the line or close
// the field it sits in.
void AppendEscaped(StrBuf& buf, int format, const StrPtr& value) {
  // Line breaks are replaced in every format because a record is one line. The other escapes
  // depend on what closes the field: in jnl, a@b is written as @a@@b@. Commas pass through
  // unchanged, even in csv.
  for (const char* p = value.Text(); p < value.End(); ++p) {
    char c = *p;
    if (c == '\n') {
      buf << "%0A";
    } else if (c == '\r') {
      buf << "%0D";
    } else if (format == kLogFmtXml && c == '<') {
      buf << "&lt;";
    } else if (format == kLogFmtXml && c == '&') {
      buf << "&amp;";
    } else if (format == kLogFmtXml && c == '"') {
      buf << "&quot;";
    } else if (format == kLogFmtJnl && c == '@') {
      buf << "@@";
    } else {
      buf.Extend(c);
    }
  }
  // Characters are appended one by one without a terminator, so it is added once here, also after
  // an empty value.
  buf.Terminate();
}

}  // namespace

void DmLoggable::FmtHeader(StrBuf& buf, int format) {
  DateTimeHighPrecision now;
  // The clock is read once, so the seconds, the nanoseconds and the printed date all describe the
  // same moment.
  now.Now();
  switch (format) {
    case kLogFmtXml: buf << "<logEntry "; break;
    case kLogFmtJson: buf << "JSON:"; break;
    case kLogFmtJnl: buf << "JNL:"; break;
    case kLogFmtTxt:
    case kLogFmtCsv: break;
    default: buf << "Don't know how to format a header for log type " << format;
  }
  // Must be set for each record; otherwise an object formatted a second time would begin with a
  // separator.
  firstField = true;
  char date[64];
  now.Fmt(date);
  FmtField(buf, format, "eventtype", eventType);
  FmtField(buf, format, "timestamp", now.Seconds());
  FmtField(buf, format, "timestamp2", now.Nanos());
  FmtField(buf, format, "date", StrRef(date));
  FmtField(buf, format, "pid", static_cast<long long>(getpid()));
}

void DmLoggable::FmtField(StrBuf& buf, int format, const char* name, const StrPtr& value) {
  // The separator goes before a field rather than after it, so no field needs to know whether it
  // is the last.
  if (!firstField) {
    switch (format) {
      case kLogFmtTxt: buf << ", "; break;
      case kLogFmtCsv:
      case kLogFmtJson: buf << ","; break;
      case kLogFmtXml:
      case kLogFmtJnl: buf << " "; break;
      default: break;
    }
  }
  firstField = false;
  // An event code of 5 comes out as "eventCode: 5" in text, eventCode="5" in xml, @5@ in jnl and a
  // bare 5 in csv and json.
  switch (format) {
    case kLogFmtTxt:
      buf << name << ": ";
      AppendEscaped(buf, format, value);
      break;
    case kLogFmtCsv:
    case kLogFmtJson: AppendEscaped(buf, format, value); break;
    case kLogFmtXml:
      buf << name << "=\"";
      AppendEscaped(buf, format, value);
      buf << "\"";
      break;
    case kLogFmtJnl:
      buf << "@";
      AppendEscaped(buf, format, value);
      buf << "@";
      break;
    default: buf << "Don't know how to format an entry for log type " << format;
  }
}

void DmLoggable::FmtField(StrBuf& buf, int format, const char* name, long long value) {
  StrBuf v;
  v << value;
  FmtField(buf, format, name, v);
}

void DmLoggable::FmtQuotedField(StrBuf& buf, int format, const char* name,
                                const StrPtr& value) {
  // Meant for free text such as file names: AppendEscaped leaves commas alone, so the characters
  // that need care are passed to WildToStr before the value reaches FmtField.
  StrBuf wild, printable;
  StrOps::WildToStr(value, wild, ":%,\"'");
  StrOps::EncodeNonPrintable(wild, printable);
  FmtField(buf, format, name, printable);
}

void DmLoggable::FmtTrailer(StrBuf& buf, int format) {
  // Format 0 adds nothing. For xml this closes the element that FmtHeader opened, so a header
  // without its trailer leaves a broken record.
  switch (format) {
    case 0: break;
    case kLogFmtXml: buf << "/>\n"; break;
    case kLogFmtTxt:
    case kLogFmtCsv:
    case kLogFmtJson:
    case kLogFmtJnl: buf << "\n"; break;
    default: buf << "Don't know how to format a trailer for log type " << format;
  }
}

DmEventLoggable::DmEventLoggable(int code, const StrPtr& info)
    : DmLoggable(kLogEvent), code(code), info(info) {}

void DmEventLoggable::Fmt(StrBuf& buf, int format) {
  if (eventType != kLogEvent) {
    buf << "Unexpected event type " << eventType;
    return;
  }
  FmtHeader(buf, format);
  FmtField(buf, format, "eventCode", code);
  FmtQuotedField(buf, format, "eventInfo", info);
  FmtTrailer(buf, format);
}

// Only the pointers are kept, so the revision and the action text must outlive this object, and
// neither may be null when Fmt runs.
DmRevLoggable::DmRevLoggable(const DmrRev* rev, const StrPtr* action)
    : DmLoggable(kLogRevAudit), rev(rev), action(action) {}

void DmRevLoggable::Fmt(StrBuf& buf, int format) {
  FmtHeader(buf, format);
  FmtQuotedField(buf, format, "action", *action);
  FmtQuotedField(buf, format, "file", rev->REdfile);
  FmtField(buf, format, "rev", DmtFmtRev(&rev->RErev));
  FmtTrailer(buf, format);
}

// The caller owns the returned array; a type out of range gives null.
StrArray* DmLogFieldNames(int type) {
  if (type < 0 || type >= kLogTypeCount) return nullptr;
  StrArray* a = new StrArray;
  AddAll(a, kCommonFields);
  if (type == kLogEvent) {
    AddAll(a, kEventFields);
    return a;
  }
  // This type gets no command fields and has 5 + 3 = 8 names, while kLogAudit below has the same
  // audit fields after the command ones, 5 + 8 + 3 = 16.
  if (type == kLogRevAudit) {
    AddAll(a, kAuditFields);
    return a;
  }
  AddAll(a, kCommandFields);
  switch (type) {
    case kLogErrorInfo:
    case kLogErrorFailed:
    case kLogErrorFatal: AddAll(a, kErrorFields); break;
    case kLogAudit: AddAll(a, kAuditFields); break;
    case kLogTrackUsage: AddAll(a, kUsageFields); break;
    case kLogTrackRpc: AddAll(a, kRpcFields); break;
    case kLogTrackDb: AddAll(a, kDbFields); break;
    case kLogTrigger: AddAll(a, kTriggerFields); break;
    // User records have no fixed names for their arguments, so arg_1 to arg_25 are generated,
    // giving 38 names in all.
    case kLogUser:
      for (int i = 1; i <= kUserArgs; ++i) {
        StrBuf n;
        n << "arg_" << i;
        a->Put(n);
      }
      break;
    // The remaining types have just the common and command fields.
    default: break;
  }
  return a;
}

const StrArray* DmLogFieldNamesOf(int type) {
  struct Table {
    StrArray* lists[kLogTypeCount];
    Table() {
      for (int t = 0; t < kLogTypeCount; ++t) lists[t] = DmLogFieldNames(t);
    }
    ~Table() {
      for (StrArray* a : lists) delete a;
    }
  };
  // Built for all types on the first call and kept until the program ends. Unlike the arrays from
  // DmLogFieldNames, these belong to the table and must not be deleted by the caller.
  static Table table;
  if (type < 0 || type >= kLogTypeCount) return nullptr;
  return table.lists[type];
}

unsigned DmLogEventBits(const StrPtr& list) {
  unsigned bits = 0;
  const char* p = list.Text();
  const char* end = list.End();
  // The test is <= so that an empty list or a trailing comma yields one last empty word, which
  // matches nothing.
  while (p <= end) {
    const char* comma = static_cast<const char*>(memchr(p, ',', end - p));
    const char* stop = comma ? comma : end;
    StrBuf word;
    word.Set(p, static_cast<int>(stop - p));
    word.TrimBlanks();
    // Unknown words are ignored without an error. "errors-all,audit" gives 56 | 8256, or 8312.
    for (const EventWord& w : kEventWords)
      if (word == w.word) bits |= w.bits;
    if (!comma) break;
    p = comma + 1;
  }
  return bits;
}

int DmLogFormatCode(const StrPtr& word) {
  // Starts at 1 because slot 0 holds a null pointer; an unknown word returns 0.
  for (int i = 1; i <= kLogFmtJnl; ++i)
    if (word == kFormatWords[i]) return i;
  return 0;
}
