/*
 * Converts numbers, dates and digests to text and back. Most formatters build into a rotating
 * buffer or number slot and hand back a reference to it, so a result lasts only until its pool
 * wraps round; those taking a StrBuf write into the caller's storage instead. The change and
 * revision scanners share one path: AllDigits rejects stray characters, LeadingValue turns
 * overflow into -1, and a single range test then reports either case. Scanners signal failure
 * through the Error alone, so callers test it before using the value.
 */
#include "server/dm/dmtnum.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "server/dm/dmtpool.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

bool AllDigits(const StrPtr& s) {
  if (!s.Length()) return false;
  for (int i = 0; i < s.Length(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The value of the leading digits, or -1 past the int range.
long long LeadingValue(const StrPtr& s) {
  // Accumulation stops once v passes INT_MAX, so a digit string of any length cannot overflow the
  // long long. "2147483647" is returned as it is, "2147483648" gives -1, and text without a
  // leading digit gives 0.
  long long v = 0;
  for (int i = 0; i < s.Length() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (v <= INT_MAX) v = v * 10 + (s[i] - '0');
  return v > INT_MAX ? -1 : v;
}

// The digits by hand: a sync formats a revision for each file's message,
// and a formatted print costs more than the rest of the message.
const StrPtr& CharBufRef(const char* prefix, int n, const char* suffix = "") {
  char digits[24];
  // Itoa fills the buffer backwards from the end it is given and returns the first character.
  const char* number = StrPtr::Itoa(n, digits + sizeof digits);
  char* out = DmtCharBuf();
  int at = 0;
  // One byte is held back for the terminator, so an overlong text is cut at 79 characters rather
  // than overrunning the slot.
  const int room = kDmtCharBufSize - 1;
  for (const char* p = prefix; *p && at < room; ++p) out[at++] = *p;
  for (const char* p = number; *p && at < room; ++p) out[at++] = *p;
  for (const char* p = suffix; *p && at < room; ++p) out[at++] = *p;
  out[at] = 0;
  return DmtStrRef(out);
}

const char* const kSpecialWords[] = {"closed", "ignore", "(default)", "same"};

}  // namespace

const StrPtr& DmtFmtInt(int n) { return DmtStrNum(n); }
const StrPtr& DmtFmtInt(const int* n) { return DmtStrNum(*n); }

const StrPtr& DmtFmtInt64(const long long* n) {
  long long v;
  // Copying the bytes avoids an aligned eight-byte load through n.
  std::memcpy(&v, n, sizeof v);
  return DmtStrNum(v);
}

const StrPtr& DmtFmtIntOrNone(const int* n) { return *n ? DmtStrNum(*n) : DmtStrRef("none"); }

const StrPtr& DmtFmtPaddedNum(const int* n) {
  char* out = DmtCharBuf();
  std::snprintf(out, kDmtCharBufSize, "%012d", *n);
  return DmtStrRef(out);
}

void DmtFmtPrefixedNum(StrBuf& out, const char* prefix, int n) {
  char digits[32];
  // Six is a minimum width: 42 becomes "000042", while 1234567 keeps all seven digits.
  std::snprintf(digits, sizeof digits, "%06d", n);
  out.Set(prefix);
  out.Append(digits);
}

const StrPtr& DmtFmtNumAfterPrefix(const StrBuf& s) {
  // The marker itself is not examined; a text of two characters or fewer counts as 0.
  return DmtStrNum(s.Length() > 2 ? StrPtr::Atoi64(s.Text() + 2) : 0);
}

const StrPtr& DmtFmtAtEqualsNum(const StrBuf& s) {
  long long n = s.Length() > 2 ? StrPtr::Atoi64(s.Text() + 2) : 0;
  char* out = DmtCharBuf();
  std::snprintf(out, kDmtCharBufSize, "@=%lld", n);
  return DmtStrRef(out);
}

void DmtFmtRcsRev(StrBuf& out, const int* n) {
  out.Set("1.");
  out << *n;
}

void DmtFmtRcsRevName(StrBuf& out, const int* n) { DmtFmtRcsRev(out, n); }

const StrPtr& DmtFmtRev(const int* rev) {
  return *rev ? CharBufRef("#", *rev) : DmtStrRef("#none");
}

const StrPtr& DmtFmtRevRange(const int* start, const int* end) {
  // With start 3 and end 4 the range holds one revision and prints "#4"; with start 3 and end 7 it
  // prints "#4,#7". An end of 0 prints "#none".
  if (!*end || *end == *start + 1) return DmtFmtRev(end);
  char* out = DmtCharBuf();
  std::snprintf(out, kDmtCharBufSize, "#%d,#%d", *start + 1, *end);
  return DmtStrRef(out);
}

const StrPtr& DmtFmtChange(const int* change) {
  return *change ? DmtStrNum(*change) : DmtStrRef("default");
}

const StrPtr& DmtFmtChangeLower(const int* change) {
  return *change ? CharBufRef("change ", *change) : DmtStrRef("default change");
}

const StrPtr& DmtFmtChangeTitle(const int* change) {
  return *change ? CharBufRef("Change ", *change) : DmtStrRef("Default change");
}

void DmtScanChange(int& out, const StrPtr& text, Error* e) {
  if (text.Same("default")) {
    out = 0;
    return;
  }
  long long v = AllDigits(text) ? LeadingValue(text) : -1;
  // Zero is refused here because "default" is the one accepted spelling of change 0. Overflow and
  // non-digits arrive as -1 and fail the same test.
  if (v < 1) {
    out = 0;
    e->Set(MsgDm::BadChange) << text;
    return;
  }
  out = static_cast<int>(v);
}

void DmtScanRev(int& out, const StrPtr& text, Error* e) {
  out = 0;
  if (!text.Length() || text.Same("none")) return;
  long long v = AllDigits(text) ? LeadingValue(text) : -1;
  // Unlike a change number, a plain "0" is accepted and means the same as "none" or empty text.
  if (v < 0) {
    e->Set(MsgDm::BadRevision) << text;
    return;
  }
  out = static_cast<int>(v);
}

void DmtScanGroupLimit(int& out, const StrPtr& text, Error* e) {
  if (text.Same("unset")) {
    out = 0;
    return;
  }
  if (text.Same("unlimited")) {
    out = -1;
    return;
  }
  long long v = LeadingValue(text);
  // The -1 that LeadingValue returns on overflow must not reach out, where it would mean
  // unlimited, so every value below 1 is stored as 0.
  out = v > 0 ? static_cast<int>(v) : 0;
  if (v < 1) e->Set(MsgDm::BadMaxResult) << text;
}

const StrPtr& DmtFmtGroupLimit(const int* limit) {
  if (*limit > 0) return DmtStrNum(*limit);
  return DmtStrRef(*limit == -1 ? "unlimited" : "unset");
}

// The index goes straight into kSpecialWords, so i must be 0 to 3.
void DmtSetSpecialWord(StrBuf& out, int i) { out.Set(kSpecialWords[i]); }

bool DmtIsSpecialWord(const StrBuf& s, int i) { return s == kSpecialWords[i]; }

void DmtDateNow(int& out) { out = static_cast<int>(DateTime::Now()); }

void DmtScanDate(int& out, const StrPtr& text, Error* e) {
  DateTime d;
  d.Set(text.Text(), e);
  out = static_cast<int>(d.Value());
}

const StrPtr& DmtFmtDate(const int* date) {
  char* out = DmtCharBuf();
  // Fmt is given no size, so its text has to fit the kDmtCharBufSize bytes of the slot.
  DateTime(*date).Fmt(out);
  return DmtStrRef(out);
}

const StrPtr& DmtFmtDay(const int* date) {
  char* out = DmtCharBuf();
  DateTime(*date).FmtDay(out);
  return DmtStrRef(out);
}

const StrPtr& DmtFmtDateTz(const int* date) {
  char* out = DmtCharBuf();
  DateTime(*date).FmtTz(out);
  return DmtStrRef(out);
}

const StrPtr& DmtFmtDateUnifiedDiff(const int* date) {
  char* out = DmtCharBuf();
  DateTime(*date).FmtUnifiedDiff(out);
  return DmtStrRef(out);
}

const StrPtr& DmtFmtElapsed(const int* a, const int* b) {
  char* out = DmtCharBuf();
  DateTime(*a).FmtElapsed(out, DateTime(*b));
  return DmtStrRef(out);
}

void DmtDigestClear(unsigned char d[kDmtDigestBytes]) { std::memset(d, 0, kDmtDigestBytes); }

int DmtDigestDiffers(const unsigned char* d1, const unsigned char* d2) {
  return std::memcmp(d1, d2, kDmtDigestBytes) != 0;
}

// An all-zero digest, as DmtDigestClear leaves it, stands for no digest.
int DmtDigestIsSet(const unsigned char* d) {
  for (int i = 0; i < kDmtDigestBytes; ++i)
    if (d[i]) return 1;
  return 0;
}

void DmtFmtDigest(const unsigned char* d, StrBuf& out) {
  out.Clear();
  StrOps::OtoX(d, kDmtDigestBytes, out);
}

void DmtScanDigest(unsigned char d[kDmtDigestBytes], const StrPtr& text, Error* e) {
  // Two hex characters make a byte, so exactly 32 are required. The check comes before the clear,
  // which leaves d untouched when the length is wrong.
  if (text.Length() != 2 * kDmtDigestBytes) {
    e->Set(MsgDm::BadDigest) << text;
    return;
  }
  DmtDigestClear(d);
  StrOps::XtoO(text.Text(), d, kDmtDigestBytes);
}

void DmtFmtHexBytes(const StrPtr& bytes, StrBuf& out) {
  out.Clear();
  StrOps::OtoX(bytes, out);
}

void DmtScanHexBytes(const StrPtr& text, StrBuf& out) {
  out.Clear();
  StrOps::XtoO(text, out);
}
