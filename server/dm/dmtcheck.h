// Checks of names before they become table keys (clients, labels, users,
// depots, streams, jobs, counters ...) and of a few kinds of file argument.
// Each caller picks its rules with the option bits below; the length limit
// is the tunable dm.maxkey. Stateless apart from reading that tunable.

#ifndef QX_SERVER_DM_DMTCHECK_H
#define QX_SERVER_DM_DMTCHECK_H

#include "support/strbuf.h"

class Error;

// Option bits of DmtCheckName.
enum : int {
  kDmtNameBlanksToUnderscore = 0x001,
  kDmtNameAllowEmpty = 0x002,
  kDmtNameAllowSlash = 0x004,
  kDmtNameNoPathChecks = 0x008,  // with AllowSlash: no "//", "." or ".." checks
  kDmtNameAllowRevChars = 0x010,
  kDmtNameAllowWild = 0x020,
  kDmtNameAllowDashAndNumber = 0x040,
  kDmtNameLengthOnly = 0x080,    // alone: only the length is checked
  kDmtNameNoDoublePercent = 0x100,
  kDmtNameNoComma = 0x200,
  kDmtNameNoPercent = 0x400,
  kDmtNameAllowNumber = 0x800,
};

// The rules a depot file named through a mapping passes before it is
// created: empty parts, slashes, a leading dash or a number are the
// mapping's business, but "//", "." and ".." parts are not.
constexpr int kDmtNameMappedTarget =
    kDmtNameAllowEmpty | kDmtNameAllowSlash | kDmtNameAllowDashAndNumber;

// Checks name under the bits; with kDmtNameBlanksToUnderscore blanks are
// replaced in place. Stops at the first failing rule (a null directory
// excepted).
void DmtCheckName(StrBuf& name, int bits, Error* e);
// Whether e is one of DmtCheckName's refusals: a name's own fault, which
// refuses that name alone.
bool DmtIsNameRefusal(const Error& e);

// A client root the client can keep to: "null" (paths taken whole), an
// absolute path of this platform, or the drive-letter and UNC roots of
// others.
bool DmtAbsoluteRoot(const StrPtr& root);
// out = text, checked with 0x309.
void DmtSetCheckedName(StrBuf& out, const StrPtr& text, Error* e);
// out = text with its wildcards escaped, then the length check; an
// ellipsis, which no escape makes a name, is refused.
void DmtCheckWildName(StrBuf& out, const StrPtr& text, Error* e);

// A stream name of exactly "//depot/name".
void DmtScanStreamName(StrBuf& out, const StrBuf& text, Error* e);

struct DmtStreamAtChange {
  StrBuf stream;
  int change;
};
// "//depot/name" with an optional "@change".
void DmtScanStreamAtChange(DmtStreamAtChange& out, const StrBuf& text, Error* e);

// A target file name whose only %-escapes are those of @ # * and %.
void DmtCheckEscapedFile(StrBuf& out, const StrPtr& text, Error* e);
// A file to add: no @ # % * or "...".
void DmtCheckAddFile(StrBuf& out, const StrPtr& text, Error* e);
// An absolute path followed by "#" and a revision above 0.
void DmtCheckRevPath(StrBuf& out, const StrPtr& text, Error* e);

#endif
