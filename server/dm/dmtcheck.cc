/*
 * Vets names and file arguments and copies the accepted text to the caller's buffer, reporting
 * refusals only through Error. DmtCheckName does the common work, one pass over the bytes steered
 * by option bits. The Scan and Check functions first test the shape particular to their argument,
 * then set the output and finish in DmtCheckName with their own bits. As the output is written
 * before that last check, it can hold a refused name, and callers must look at the Error first.
 */
#include "server/dm/dmtcheck.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "server/dm/dmtnum.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything but a hex digit, which DmtCheckEscapedFile relies on to spot a malformed
// escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a path component ends at i: a "/" or the end of the name.
bool ComponentEnd(const StrBuf& s, int i) { return i >= s.Length() || s[i] == '/'; }

// An ellipsis would match files already opened rather than name a new
// one, and no escape keeps it a name.
bool RefusedEllipsis(const StrPtr& text, Error* e) {
  for (int i = 0; i + 2 < text.Length(); ++i) {
    if (text[i] == '.' && text[i + 1] == '.' && text[i + 2] == '.') {
      e->Set(MsgDm::WildAddTripleDots);
      return true;
    }
  }
  return false;
}

}  // namespace

// The list has to match the ids DmtCheckName sets: a new rule there with an id of its own would
// otherwise not count as a name's own fault.
bool DmtIsNameRefusal(const Error& e) {
  for (const ErrorId* id : {&MsgDm::IdEmpty, &MsgDm::IdHasComma, &MsgDm::IdHasDash, &MsgDm::IdHasPercent,
                            &MsgDm::IdHasRev, &MsgDm::IdHasSlash, &MsgDm::IdNonPrint, &MsgDm::IdNullDir,
                            &MsgDm::IdNumber, &MsgDm::IdRelPath, &MsgDm::IdTooLong, &MsgDm::IdWild})
    if (e.CheckId(*id)) return true;
  return false;
}

// Length is counted in bytes, so a two-byte UTF-8 letter uses up two of the limit.
void DmtCheckName(StrBuf& name, int bits, Error* e) {
  if (name.Length() > qxtunable.Get(TUN_DM_MAXKEY)) {
    e->Set(MsgDm::IdTooLong);
    return;
  }
  // An exact comparison, not a bit test: combined with another option, kDmtNameLengthOnly does not
  // end the check here.
  if (bits == kDmtNameLengthOnly) return;

  if (name.Length() && name[0] == '-' && !(bits & kDmtNameAllowDashAndNumber)) {
    e->Set(MsgDm::IdHasDash) << name;
    return;
  }
  if (!name.Length() && !(bits & kDmtNameAllowEmpty)) {
    e->Set(MsgDm::IdEmpty);
    return;
  }

  // False for an empty name, so one that is allowed to be empty is not refused as a number at the
  // end.
  bool onlyDigits = name.Length() > 0;
  char* s = name.Text();
  int n = name.Length();
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes of multi-byte characters pass without further rules; the tests below concern ASCII
    // only.
    if (c >= 0x80) {
      onlyDigits = false;
      continue;
    }
    if (!Digit(static_cast<char>(c))) onlyDigits = false;
    if (c < 0x20 || c == 0x7f) {
      // Shown escaped: raw, an escape sequence in a name would drive the
      // terminal that shows the refusal.
      StrBuf shown;
      StrOps::EncodeNonPrintable(name, shown);
      e->Set(MsgDm::IdNonPrint) << shown;
      return;
    }
    // Without the option a blank is accepted and kept.
    if (c == ' ') {
      if (bits & kDmtNameBlanksToUnderscore) s[i] = '_';
      continue;
    }
    if ((c == '@' || c == '#') && !(bits & kDmtNameAllowRevChars)) {
      e->Set(MsgDm::IdHasRev) << name;
      return;
    }
    if (c == '/') {
      if (!(bits & kDmtNameAllowSlash)) {
        e->Set(MsgDm::IdHasSlash) << name;
        return;
      }
      if (!(bits & kDmtNameNoPathChecks)) {
        // The slash at index 0 is exempt so that "//depot/x" passes. "//a//b" and a trailing slash
        // as in "a/" are reported.
        if (i > 0 && ComponentEnd(name, i + 1)) {
          // Reported, and the walk goes on.
          e->Set(MsgDm::IdNullDir) << name;
        } else if (i + 1 < n && s[i + 1] == '.' &&
                   (ComponentEnd(name, i + 2) || (s[i + 2] == '.' && ComponentEnd(name, i + 3)))) {
          e->Set(MsgDm::IdRelPath) << name;
          return;
        }
      }
      continue;
    }
    // A single or double dot is no wildcard: "a..b" passes here, "a...b" does not.
    if (!(bits & kDmtNameAllowWild) &&
        (c == '*' || (c == '.' && i + 2 < n && s[i + 1] == '.' && s[i + 2] == '.'))) {
      e->Set(MsgDm::IdWild) << name;
      return;
    }
    if (c == '%' && (bits & kDmtNameNoPercent)) {
      e->Set(MsgDm::IdHasPercent) << name;
      return;
    }
    // Refuses "%%1" but lets "%1" through.
    if (c == '%' && (bits & kDmtNameNoDoublePercent) && i + 1 < n && s[i + 1] == '%') {
      e->Set(MsgDm::IdWild) << name;
      return;
    }
    if (c == ',' && (bits & kDmtNameNoComma)) {
      e->Set(MsgDm::IdHasComma) << name;
      return;
    }
  }

  // "1234" is refused, "1234a" is not; either of the two options lifts the rule.
  if (onlyDigits && !(bits & (kDmtNameAllowDashAndNumber | kDmtNameAllowNumber)))
    e->Set(MsgDm::IdNumber) << name;
}

// 0x309 turns blanks into underscores and refuses "%%" and commas, so "my client" becomes
// "my_client". Slashes stay refused, which leaves the path-check bit without effect.
void DmtSetCheckedName(StrBuf& out, const StrPtr& text, Error* e) {
  out.Set(text);
  DmtCheckName(out, 0x309, e);
}

// The length is checked after escaping, which can make the name longer. Character rules are left
// out because the escapes themselves contain "%".
void DmtCheckWildName(StrBuf& out, const StrPtr& text, Error* e) {
  if (RefusedEllipsis(text, e)) return;
  StrOps::WildToStr(text, out);
  DmtCheckName(out, kDmtNameLengthOnly, e);
}

void DmtScanStreamName(StrBuf& out, const StrBuf& text, Error* e) {
  if (text.Length() < 2 || text[0] != '/' || text[1] != '/' ||
      (text.Length() > 2 && text[2] == '/')) {
    e->Set(MsgDm::StreamRootErr) << text;
    return;
  }
  const char* rest = text.Text() + 2;
  const char* slash = std::strchr(rest, '/');
  // "//depot/main" passes; "//depot", "//depot/" and "//depot/a/b" do not.
  if (!slash || slash == rest || !slash[1] || std::strchr(slash + 1, '/')) {
    e->Set(MsgDm::InvalidStreamFmt) << text;
    return;
  }
  out.Set(text);
  // 0x605 allows the slashes, turns blanks into underscores and refuses commas and percent signs.
  // Path checks stay on, so "//depot/.." still fails here.
  DmtCheckName(out, 0x605, e);
}

void DmtScanStreamAtChange(DmtStreamAtChange& out, const StrBuf& text, Error* e) {
  StrBuf name(text);
  char* at = std::strchr(name.Text(), '@');
  if (at) {
    *at = 0;
    name.SetLength(static_cast<int>(at - name.Text()));
  }
  // Messages are counted because e may already hold some from earlier calls; the change is scanned
  // only if the name added none.
  int before = e->IsEmpty() ? 0 : e->GetErrorCount();
  DmtScanStreamName(out.stream, name, e);
  out.change = 0;
  int after = e->IsEmpty() ? 0 : e->GetErrorCount();
  if (at && after == before) DmtScanChange(out.change, StrRef(at + 1), e);
}

void DmtCheckEscapedFile(StrBuf& out, const StrPtr& text, Error* e) {
  const char* s = text.Text();
  int n = text.Length();
  for (int i = 0; i < n; ++i) {
    if (s[i] != '%') continue;
    if (i + 1 < n && s[i + 1] == '%') {
      ++i;
      continue;
    }
    // Both digits must lie inside the text. "%40" gives 4 * 16 + 0 = 64, which is "@" and allowed;
    // "%20" gives 32, a blank, and is refused.
    int hi = i + 2 < n ? HexValue(s[i + 1]) : -1;
    int lo = i + 2 < n ? HexValue(s[i + 2]) : -1;
    int byte = hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
    if (byte != '@' && byte != '#' && byte != '*' && byte != '%') {
      e->Set(MsgDm::InvalidEscape);
      break;
    }
    i += 2;
  }
  out.Set(text);
  DmtCheckName(out, kDmtNameLengthOnly, e);
}

void DmtCheckAddFile(StrBuf& out, const StrPtr& text, Error* e) {
  for (int i = 0; i < text.Length(); ++i) {
    // strchr also finds the terminating zero, hence the second test for a zero byte in text.
    if (std::strchr("@#%*", text[i]) && text[i]) {
      e->Set(MsgDm::WildAdd);
      return;
    }
  }
  if (RefusedEllipsis(text, e)) return;
  out.Set(text);
  DmtCheckName(out, kDmtNameLengthOnly, e);
}

void DmtCheckRevPath(StrBuf& out, const StrPtr& text, Error* e) {
  const char* s = text.Text();
  int n = text.Length();
  if (!(n > 0 && s[0] == '/') && !(n > 1 && s[1] == '/')) {
    e->Set(MsgDm::IdRelPath) << text;
    return;
  }
  int i = 0;
  for (; i < n && s[i] != '#'; ++i) {
    if (s[i] == '@') {
      e->Set(MsgDm::IdHasRev) << text;
      return;
    }
  }
  long long rev = 0;
  int digits = i + 1;
  int end = digits;
  while (end < n && Digit(s[end])) {
    // The value stops growing at a billion, so a long run of digits cannot overflow; it is only
    // compared with 0.
    if (rev < 1000000000LL) rev = rev * 10 + (s[end] - '0');
    ++end;
  }
  // Refuses a missing "#", "#0" and anything after the digits, as in "#3,#5".
  if (i >= n || rev == 0 || end != n) {
    e->Set(MsgDm::BadRevision) << text;
    return;
  }
  out.Set(text);
  // 0x014 lets "#" and slashes pass, while wildcards and "." or ".." parts are still refused.
  DmtCheckName(out, 0x014, e);
}

bool DmtAbsoluteRoot(const StrPtr& root) {
  const char* r = root.Text();
  const int n = root.Length();
  if (!root.CCompare(StrRef("null")) || (n >= 1 && r[0] == '/')) return true;
  // "C:/" and "C:\work" pass, but "C:" and "C:work" do not, being relative to the drive's current
  // directory. isalpha needs the cast, as a negative char is undefined there.
  if (n >= 3 && std::isalpha(static_cast<unsigned char>(r[0])) && r[1] == ':' &&
      (r[2] == '/' || r[2] == '\\'))
    return true;
  return n >= 3 && r[0] == '\\' && r[1] == '\\' && r[2] != '\\';
}
