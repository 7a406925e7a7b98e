// RhLoggable and its subclasses: the structured log events of one client
// connection (command start, compute end and end, errors, file audit,
// performance tracking, user entries, triggers). Every entry carries the
// connection's command fields. Built on the reporter's stack, handed to the
// server state's LogEvent and destroyed; they borrow the handler and the
// reported data for that time only. One thread.

#ifndef QX_SERVER_RH_RHLOGGABLE_H
#define QX_SERVER_RH_RHLOGGABLE_H

#include <vector>

#include "server/dm/dmloggable.h"
#include "support/strbuf.h"

class Error;
class Rh;
class StrPtrArray;
struct DmrRev;

// Content-access codes of audit entries.
enum {
  kAuditArchive = 0,
  kAuditBranch = 1,
  kAuditAnnotate = 2,
  kAuditDiff = 3,
  kAuditDigest = 4,
  kAuditDeliver = 5,
  kAuditImport = 6,
  kAuditMerge = 7,
  kAuditPrint = 8,
  kAuditPurge = 9,
  kAuditRefresh = 10,
  kAuditRevert = 11,
  kAuditResolve = 12,
  kAuditRestore = 13,
  kAuditRetype = 14,
  kAuditSize = 15,
  kAuditSnap = 16,
  kAuditSubmit = 17,
  kAuditSync = 18,
  kAuditShelve = 19,
  kAuditGrep = 20,
  kAuditUnshelve = 21,
};

// Trigger event actions.
enum { kTriggerLogStart = 1, kTriggerLogPass = 2, kTriggerLogFail = 3 };

// The most values a user entry carries.
constexpr int kRhUserLogMaxArgs = 25;

// The rule of the start line and the structured log alike: the arguments of
// the password commands, "user-passwd" and "user-password", are shown as
// "(hidden)".
bool RhHidesArgs(const StrPtr* func);

// The first argc arguments of a command as the logs show them, into
// shown: the value "user-configure set" gives a secret configurable (a
// password, the scramble key) is masked.
void RhShownArgs(const StrPtr* func, const StrPtrArray* argv, int argc, std::vector<StrBuf>& shown);

// Kinds 0 to 2: command start, compute end, command end.
class RhLoggable : public DmLoggable {
 public:
  RhLoggable(Rh* rh, int kind) : DmLoggable(kind), rh(rh) {}
  void Fmt(StrBuf& buf, int format) override;

 protected:
  // The common fields and the eight command fields.
  void FmtCommand(StrBuf& buf, int format);
  void Unexpected(StrBuf& buf);

  Rh* rh;
};

// Kinds 3 to 5 by the error's severity; one entry per message, newest first.
class RhErrorLoggable : public RhLoggable {
 public:
  RhErrorLoggable(Rh* rh, const Error* e);
  void Fmt(StrBuf& buf, int format) override;

 private:
  const Error* error;
};

// Kind 6: a command reached a revision's content.
class RhAuditLoggable : public RhLoggable {
 public:
  RhAuditLoggable(Rh* rh, const StrPtr& depotFile, int rev, int action)
      : RhLoggable(rh, kLogAudit), file(&depotFile), rev(rev), action(action) {}
  RhAuditLoggable(Rh* rh, const DmrRev* r, int action);
  void Fmt(StrBuf& buf, int format) override;

  // The word written for an action code: "(N)" for an unknown one.
  static void ActionWord(int action, StrBuf& out);

 private:
  const StrPtr* file;
  int rev;
  int action;
};

// Kinds 7 to 9: the usage, RPC and per-table figures of a finished command
// at the server's tracking level less one. Its kind runs through 8 and 9
// while it writes and is 7 again after.
class RhTrackLoggable : public RhLoggable {
 public:
  explicit RhTrackLoggable(Rh* rh) : RhLoggable(rh, kLogTrackUsage) {}
  void Fmt(StrBuf& buf, int format) override;
};

// Kind 10: values a user appended to the log (the first 25 of them).
class RhUserLoggable : public RhLoggable {
 public:
  RhUserLoggable(Rh* rh, int count, const StrPtr* values)
      : RhLoggable(rh, kLogUser), count(count), values(values) {}
  void Fmt(StrBuf& buf, int format) override;

 private:
  int count;
  const StrPtr* values;
};

// Kind 11: a trigger's command line or output.
class RhTriggerLoggable : public RhLoggable {
 public:
  RhTriggerLoggable(Rh* rh, int action, const char* text, int length)
      : RhLoggable(rh, kLogTrigger), action(action), text(text), length(length) {}
  void Fmt(StrBuf& buf, int format) override;

 private:
  int action;
  const char* text;
  int length;
};

#endif
