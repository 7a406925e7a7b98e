// Text forms of numeric values: numbers, revisions and revision ranges,
// change numbers, group limits, dates and digests. Formatters never fail and
// return texts in the result pools of dmtpool.h; scanners add one message to
// the Error they get. Single-threaded, as the pools are.

#ifndef QX_SERVER_DM_DMTNUM_H
#define QX_SERVER_DM_DMTNUM_H

#include "support/strbuf.h"

class Error;

const StrPtr& DmtFmtInt(int n);
const StrPtr& DmtFmtInt(const int* n);
const StrPtr& DmtFmtInt64(const long long* n);
// "none" for 0.
const StrPtr& DmtFmtIntOrNone(const int* n);
// Zero-padded to 12 characters, so numbers sort as text.
const StrPtr& DmtFmtPaddedNum(const int* n);
// out = prefix and n padded to at least 6 digits.
void DmtFmtPrefixedNum(StrBuf& out, const char* prefix, int n);
// The number after a two-character marker.
const StrPtr& DmtFmtNumAfterPrefix(const StrBuf& s);
// "@=" and the number after a two-character marker.
const StrPtr& DmtFmtAtEqualsNum(const StrBuf& s);
// The archive revision name "1.n".
void DmtFmtRcsRev(StrBuf& out, const int* n);
void DmtFmtRcsRevName(StrBuf& out, const int* n);

// "#n", or "#none" for 0.
const StrPtr& DmtFmtRev(const int* rev);
// A range kept as (start exclusive, end inclusive): "#s+1,#e", or one
// revision when it spans one.
const StrPtr& DmtFmtRevRange(const int* start, const int* end);
// "default" for 0.
const StrPtr& DmtFmtChange(const int* change);
const StrPtr& DmtFmtChangeLower(const int* change);
const StrPtr& DmtFmtChangeTitle(const int* change);
void DmtScanChange(int& out, const StrPtr& text, Error* e);
void DmtScanRev(int& out, const StrPtr& text, Error* e);

// Group limits: "unset" 0, "unlimited" -1, else the number.
void DmtScanGroupLimit(int& out, const StrPtr& text, Error* e);
const StrPtr& DmtFmtGroupLimit(const int* limit);

// Reserved form words: 0 "closed", 1 "ignore", 2 "(default)", 3 "same".
void DmtSetSpecialWord(StrBuf& out, int i);
bool DmtIsSpecialWord(const StrBuf& s, int i);

// Dates are seconds since 1970 in an int.
void DmtDateNow(int& out);
void DmtScanDate(int& out, const StrPtr& text, Error* e);
const StrPtr& DmtFmtDate(const int* date);
const StrPtr& DmtFmtDay(const int* date);
const StrPtr& DmtFmtDateTz(const int* date);
const StrPtr& DmtFmtDateUnifiedDiff(const int* date);
const StrPtr& DmtFmtElapsed(const int* a, const int* b);

// Digests: 16 raw bytes.
constexpr int kDmtDigestBytes = 16;
void DmtDigestClear(unsigned char d[kDmtDigestBytes]);
int DmtDigestDiffers(const unsigned char* d1, const unsigned char* d2);
int DmtDigestIsSet(const unsigned char* d);
void DmtFmtDigest(const unsigned char* d, StrBuf& out);
void DmtScanDigest(unsigned char d[kDmtDigestBytes], const StrPtr& text, Error* e);
void DmtFmtHexBytes(const StrPtr& bytes, StrBuf& out);
void DmtScanHexBytes(const StrPtr& text, StrBuf& out);

#endif
