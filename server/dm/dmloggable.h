// DmLoggable: one event for the structured server logs, which formats
// itself as a line of a log format. DmEventLoggable is a server event
// (start, stop, maintenance), DmRevLoggable a revision audit event; neither
// owns the rows it is given. DmLogFieldNames lists each type's field names.
// One thread per object.

#ifndef QX_SERVER_DM_DMLOGGABLE_H
#define QX_SERVER_DM_DMLOGGABLE_H

#include "support/strbuf.h"

class StrArray;
struct DmrRev;

// Event types.
enum {
  kLogCmdStart = 0,
  kLogCmdCompute = 1,
  kLogCmdEnd = 2,
  kLogErrorInfo = 3,
  kLogErrorFailed = 4,
  kLogErrorFatal = 5,
  kLogAudit = 6,
  kLogTrackUsage = 7,
  kLogTrackRpc = 8,
  kLogTrackDb = 9,
  kLogUser = 10,
  kLogTrigger = 11,
  kLogEvent = 12,
  kLogRevAudit = 13,
  kLogTypeCount = 14,
};

// Format codes.
enum { kLogFmtTxt = 1, kLogFmtCsv = 2, kLogFmtXml = 3, kLogFmtJson = 4, kLogFmtJnl = 5 };

// Server event codes.
enum {
  kLogEvJournal = 1,
  kLogEvDatabase = 2,
  kLogEvStartup = 3,
  kLogEvShutdown = 4,
  kLogEvRestart = 5,
};

class DmLoggable {
 public:
  explicit DmLoggable(int type) : eventType(type), firstField(true) {}
  virtual ~DmLoggable() {}
  virtual void Fmt(StrBuf& buf, int format) = 0;

  int Type() const { return eventType; }

  void FmtHeader(StrBuf& buf, int format);
  // Values are escaped for the format, so no value can end the line or
  // forge a field.
  void FmtField(StrBuf& buf, int format, const char* name, const StrPtr& value);
  void FmtField(StrBuf& buf, int format, const char* name, long long value);
  // Also escapes the characters : % , " ' as %XX.
  void FmtQuotedField(StrBuf& buf, int format, const char* name, const StrPtr& value);
  void FmtTrailer(StrBuf& buf, int format);

 protected:
  int eventType;
  bool firstField;
};

class DmEventLoggable : public DmLoggable {
 public:
  DmEventLoggable(int code, const StrPtr& info);
  void Fmt(StrBuf& buf, int format) override;

 private:
  int code;
  StrBuf info;
};

class DmRevLoggable : public DmLoggable {
 public:
  DmRevLoggable(const DmrRev* rev, const StrPtr* action);
  void Fmt(StrBuf& buf, int format) override;

 private:
  const DmrRev* rev;
  const StrPtr* action;
};

// A new list of the type's field names, common names first; null above 13.
StrArray* DmLogFieldNames(int type);
// The shared lists, built on first use; null for a type out of range.
const StrArray* DmLogFieldNamesOf(int type);

// Event words of the serverlog.events. settings into their type bits.
unsigned DmLogEventBits(const StrPtr& list);
// The format code of a word, or 0 for an unknown word.
int DmLogFormatCode(const StrPtr& word);

#endif
