/*
 * Rewrites, splits, escapes and serializes counted text. Expansion, Indent and the Pack calls add
 * to what the output already holds, while Replace and the escape routines clear it first, so their
 * source must be another buffer unless the code copies it. Small helpers work on half-open ranges
 * (from, end), so embedded NULs do not end a search. Character counts go through a CharStep for
 * the process character set; other lengths are bytes. Each Unpack call moves its StrRef past what
 * it consumed, so fields must be read in the order they were packed.
 */
#include "support/strops.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "support/charset.h"
#include "support/charstep.h"
#include "support/debug.h"
#include "support/strdict.h"

namespace {

// Placeholder names of message formats are looked up by at most this many
// bytes.
const int kMaxFormatName = 63;

// The bytes WildToStr escapes by default.
const char kWildBytes[] = "@#%*";

const char kHexUpper[] = "0123456789ABCDEF";
const char kHexLower[] = "0123456789abcdef";

// Gives -1 for a byte that is no hex digit, which IsHex and HexPair both rely on.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsHex(unsigned char c) { return HexValue(c) >= 0; }

// Digits that are not hexadecimal count as 0, as the raw converters do.
unsigned char HexPair(const char* p) {
  int hi = HexValue(static_cast<unsigned char>(p[0]));
  int lo = HexValue(static_cast<unsigned char>(p[1]));
  return static_cast<unsigned char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void AppendHexEscape(StrBuf& o, unsigned char c) {
  char e[3] = {'%', kHexUpper[c >> 4], kHexUpper[c & 15]};
  o.Append(e, 3);
}

// An empty or reversed range gives null, so callers may start one past a match without checking
// for the end.
const char* Find(const char* from, const char* end, char c) {
  if (from >= end) return nullptr;
  return static_cast<const char*>(std::memchr(from, c, end - from));
}

// Steps back before reading, so the byte at end is not touched.
const char* FindLast(const char* from, const char* end, char c) {
  for (const char* p = end; p > from;) {
    if (*--p == c) return p;
  }
  return nullptr;
}

void Copy(StrBuf& o, const char* from, const char* to) {
  if (to > from) o.Append(from, static_cast<unsigned long>(to - from));
}

// The name sits inside a longer text, so it is copied out to stand alone. A negative maxLen means
// no limit; otherwise a longer name is cut before the lookup.
StrPtr* Lookup(StrDict& d, const char* from, const char* to, int maxLen) {
  int n = static_cast<int>(to - from);
  if (maxLen >= 0 && n > maxLen) n = maxLen;
  StrBuf name;
  name.Set(from, n);
  return d.VGetVar(name);
}

// Where n characters from p end under the process character set, never
// past end (a lead byte near the end may claim bytes that are not there).
const char* SkipChars(const char* p, const char* end, int n) {
  if (n <= 0 || p >= end) return p;
  std::unique_ptr<CharStep> step(CharStep::Create(const_cast<char*>(p), GlobalCharSet::globCharSet));
  while (n-- > 0 && step->Ptr() < end) step->Next();
  return step->Ptr() < end ? step->Ptr() : end;
}

int CountChars(const char* p, const char* end) {
  if (p >= end) return 0;
  std::unique_ptr<CharStep> step(CharStep::Create(const_cast<char*>(p), GlobalCharSet::globCharSet));
  return step->CountChars(end);
}

// Lowest byte first, whatever the host order: 258 in 4 bytes is 02 01 00 00. The local array
// limits bytes to 8.
void PutLE(StrBuf& o, unsigned long long v, int bytes) {
  char b[8];
  for (int k = 0; k < bytes; ++k) b[k] = static_cast<char>((v >> (8 * k)) & 0xff);
  o.Append(b, bytes);
}

unsigned long long GetLE(const char* p, int bytes) {
  unsigned long long v = 0;
  // The inner cast to unsigned char matters: where char is signed, a byte of 0x80 or more would
  // otherwise extend its sign over the higher bytes.
  for (int k = 0; k < bytes; ++k) v |= static_cast<unsigned long long>(static_cast<unsigned char>(p[k])) << (8 * k);
  return v;
}

// A length read from packed input, clamped to what the input still holds.
int ClampLength(long long len, const StrRef& i) {
  if (len < 0) return 0;
  return len > i.Length() ? i.Length() : static_cast<int>(len);
}

}  // namespace

// Appends s to o with each %name% replaced by its value. An unknown name yields nothing and "%%"
// yields "%": with x=1, "a%x%b%%" becomes "a1b%".
void StrOps::Expand(StrBuf& o, const StrPtr& s, StrDict& d) {
  const char* p = s.Text();
  const char* end = s.End();
  for (;;) {
    const char* open = Find(p, end, '%');
    if (!open) break;
    Copy(o, p, open);
    const char* close = Find(open + 1, end, '%');
    if (!close) {
      // A lone "%" is dropped.
      p = open + 1;
      break;
    }
    if (close == open + 1) {
      o.Append("%", 1);
    } else if (StrPtr* v = Lookup(d, open + 1, close, -1)) {
      o.Append(v);
    }
    p = close + 1;
  }
  Copy(o, p, end);
  o.Terminate();
}

// Like Expand, but a placeholder may sit in a section "[text|alternative]". "[-u %user%|none]"
// gives "-u bob" when user is bob, and "none" when it is unset or empty. Without a "|" the section
// then vanishes.
void StrOps::Expand2(StrBuf& o, const StrPtr& s, StrDict& d) {
  const char* p = s.Text();
  const char* end = s.End();
  for (;;) {
    const char* open = Find(p, end, '%');
    const char* close = open ? Find(open + 1, end, '%') : nullptr;
    if (!close) break;
    if (close == open + 1) {
      // Copying up to the second "%" leaves exactly one in the output.
      Copy(o, p, close);
      p = close + 1;
      continue;
    }
    StrPtr* v = Lookup(d, open + 1, close, kMaxFormatName);

    // The bracket nearest the placeholder opens its optional section.
    const char* b = FindLast(p, open, '[');
    if (!b) {
      Copy(o, p, open);
      if (v) o.Append(v);
      p = close + 1;
      continue;
    }
    const char* e = Find(close + 1, end, ']');
    // With no closing bracket, the rest is copied as it stands, placeholder included. An unpaired
    // "%" ends the loop the same way and is kept, where Expand drops it.
    if (!e) break;
    Copy(o, p, b);
    const char* bar = Find(close + 1, e, '|');
    if (v && v->Length()) {
      Copy(o, b + 1, open);
      o.Append(v);
      Copy(o, close + 1, bar ? bar : e);
    } else if (bar) {
      Copy(o, bar + 1, e);
    }
    p = e + 1;
  }
  Copy(o, p, end);
  o.Terminate();
}

// Blank lines get a tab too, and a last line without a newline is given one. Empty input adds
// nothing.
void StrOps::Indent(StrBuf& o, const StrPtr& s) {
  const char* p = s.Text();
  const char* end = s.End();
  while (p < end) {
    const char* nl = Find(p, end, '\n');
    const char* next = nl ? nl + 1 : end;
    o.Append("\t", 1);
    Copy(o, p, next);
    if (!nl) o.Append("\n", 1);
    p = next;
  }
  o.Terminate();
}

// Scans left to right and does not rescan replaced text: "aa" to "b" turns "aaa" into "ba". An
// empty s copies the input unchanged. s and r are read after o is cleared, so neither may be o.
void StrOps::Replace(StrBuf& o, const StrPtr& i, const StrPtr& s, const StrPtr& r) {
  // The input may be the output buffer itself.
  StrBuf saved;
  const StrPtr* in = &i;
  if (i.Text() == o.Text()) {
    saved.Set(i.Text(), i.Length());
    in = &saved;
  }
  o.Clear();
  const char* p = in->Text();
  const char* end = in->End();
  int n = s.Length();
  if (n > 0) {
    while (end - p >= n) {
      // The search stops at the last place where n bytes still fit, which keeps the comparison
      // inside the input.
      const char* hit = Find(p, end - n + 1, s.Text()[0]);
      if (!hit) break;
      if (!std::memcmp(hit, s.Text(), n)) {
        Copy(o, p, hit);
        o.Append(&r);
        p = hit + n;
      } else {
        // Just the first byte matched, so it is copied and the search resumes right after it.
        Copy(o, p, hit + 1);
        p = hit + 1;
      }
    }
  }
  Copy(o, p, end);
  o.Terminate();
}

// Cuts o in place by writing NULs over the line ends, so the pointers in vec last only as long as
// o's text stays put. "\r\n" is one break, and a final line end adds no empty line. Past maxVec
// the text is left uncut.
int StrOps::Lines(StrBuf& o, char** vec, int maxVec) {
  char* p = o.Text();
  char* end = o.End();
  int count = 0;
  while (p < end && count < maxVec) {
    vec[count++] = p;
    while (p < end && *p != '\n' && *p != '\r') ++p;
    if (p < end && *p == '\r') {
      *p++ = 0;
      if (p < end && *p == '\n') *p++ = 0;
    } else if (p < end) {
      *p++ = 0;
    }
  }
  return count;
}

// Splits at white space outside quotes and drops the quotes. A doubled quote stands for one quote
// character, inside quotes or out, so a "b c" d""e gives three words: a, then b c, then d"e. An
// unclosed quote runs to the end of the text. Words past maxVec are ignored.
int StrOps::Words(StrBuf& tmp, const char* w, char** vec, int maxVec) {
  int len = static_cast<int>(std::strlen(w));
  tmp.Clear();
  // Words never take more room than the text plus one NUL, so the pointers
  // recorded into the reserved room stay valid.
  char* out = tmp.Alloc(len + 1);
  char* base = out;
  int count = 0;
  const char* p = w;
  while (count < maxVec) {
    while (*p && IsSpace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    vec[count++] = out;
    bool quoted = false;
    while (*p && (quoted || !IsSpace(static_cast<unsigned char>(*p)))) {
      if (*p == '"') {
        if (p[1] == '"') {
          *out++ = '"';
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
        continue;
      }
      *out++ = *p++;
    }
    *out++ = 0;
  }
  // The reserved room was sized for the worst case; the length is cut to the bytes written,
  // counting each word's NUL.
  tmp.SetLength(static_cast<int>(out - base));
  tmp.Terminate();
  return count;
}

// Walks to the first NUL rather than by length, so s must be NUL-ended and writable.
void StrOps::Sub(StrPtr& s, char oldc, char newc) {
  for (char* p = s.Text(); *p; ++p)
    if (*p == oldc) *p = newc;
}

// Changes a to z only; bytes of multibyte characters outside ASCII are left alone.
void StrOps::Upper(StrBuf& o) {
  for (char* p = o.Text(); p < o.End(); ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

void StrOps::Lower(StrBuf& o) {
  for (char* p = o.Text(); p < o.End(); ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}

void StrOps::Caps(StrBuf& o) {
  char* p = o.Text();
  if (o.Length() && *p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

// Removes a single line end, be it "\n", "\r\n" or "\r": "a\n\n" keeps its first newline.
void StrOps::StripNewline(StrBuf& o) {
  int n = o.Length();
  if (n && o.Text()[n - 1] == '\n') {
    --n;
    if (n && o.Text()[n - 1] == '\r') --n;
  } else if (n && o.Text()[n - 1] == '\r') {
    --n;
  } else {
    return;
  }
  o.SetLength(n);
  o.Terminate();
}

// out is cleared before in is read, so the two must be different buffers.
void StrOps::LFtoCRLF(const StrBuf* in, StrBuf* out) {
  out->Clear();
  const char* p = in->Text();
  const char* end = in->End();
  while (p < end) {
    const char* nl = Find(p, end, '\n');
    if (!nl) break;
    Copy(*out, p, nl);
    out->Append("\r\n", 2);
    p = nl + 1;
  }
  Copy(*out, p, end);
  out->Terminate();
}

void StrOps::OtoX(const StrPtr& octet, StrBuf& hex) { OtoX(octet.UText(), octet.Length(), hex); }

void StrOps::OtoX(const unsigned char* octet, int len, StrBuf& hex, char sep, bool lower) {
  if (len <= 0) {
    hex.Terminate();
    return;
  }
  const char* digits = lower ? kHexLower : kHexUpper;
  // Two digits a byte plus a separator between bytes: 3 bytes with ':' need 8, as in 01:AB:FF.
  char* out = hex.Alloc(2 * len + (sep ? len - 1 : 0));
  for (int k = 0; k < len; ++k) {
    if (sep && k) *out++ = sep;
    *out++ = digits[octet[k] >> 4];
    *out++ = digits[octet[k] & 15];
  }
  *out = 0;
}

// An odd last digit is ignored: "4A4" gives the one byte 0x4A.
void StrOps::XtoO(const StrPtr& hex, StrBuf& octet) {
  int n = hex.Length() / 2;
  char* out = octet.Alloc(n);
  for (int k = 0; k < n; ++k) out[k] = static_cast<char>(HexPair(hex.Text() + 2 * k));
  out[n] = 0;
}

// Nothing is bounds-checked here: the caller must supply 2 * n characters in hex and n bytes of
// room in octet.
int StrOps::XtoO(char* hex, unsigned char* octet, int n) {
  for (int k = 0; k < n; ++k) octet[k] = HexPair(hex + 2 * k);
  return n;
}

// The length test comes first, so the loop can read 32 bytes without further checks. Either letter
// case passes.
bool StrOps::IsDigest(const StrPtr& s) {
  if (s.Length() != 32) return false;
  for (int k = 0; k < 32; ++k)
    if (!IsHex(s.UText()[k])) return false;
  return true;
}

void StrOps::WildToStr(const StrPtr& i, StrBuf& o) { WildToStr(i, o, kWildBytes); }

void StrOps::WildToStr(const StrPtr& i, StrBuf& o, const char* set) {
  o.Clear();
  for (const char* p = i.Text(); p < i.End(); ++p) {
    // strchr also matches the set's own terminator, so without the test on *p a NUL byte would be
    // escaped. By default "50%*" becomes "50%25%2A".
    if (*p && std::strchr(set, *p)) AppendHexEscape(o, static_cast<unsigned char>(*p));
    else o.Append(p, 1);
  }
  o.Terminate();
}

// Undoes WildToStr for its four default bytes alone: "%2A" becomes "*", but "%41" stays as
// written. "%%" is copied as a pair so that its second "%" cannot start an escape.
void StrOps::StrToWild(const StrPtr& i, StrBuf& o) {
  o.Clear();
  const char* p = i.Text();
  const char* end = i.End();
  while (p < end) {
    if (*p != '%') {
      o.Append(p++, 1);
    } else if (p + 1 < end && p[1] == '%') {
      o.Append(p, 2);
      p += 2;
    } else if (end - p < 3) {
      o.Append(p++, 1);
    } else {
      unsigned char c = HexPair(p + 1);
      // HexPair reads a bad digit as 0, so without this test "%4z" would come out as 0x40, an "@".
      bool digits = IsHex(static_cast<unsigned char>(p[1])) && IsHex(static_cast<unsigned char>(p[2]));
      if (digits && (c == '#' || c == '%' || c == '*' || c == '@')) {
        char b = static_cast<char>(c);
        o.Append(&b, 1);
      } else {
        o.Append(p, 3);
      }
      p += 3;
    }
  }
  o.Terminate();
}

// Turns "%%1" into "%1"; "%%" not followed by a digit is kept. The digit itself is copied on the
// next pass.
void StrOps::WildCompat(const StrPtr& i, StrBuf& o) {
  o.Clear();
  const char* p = i.Text();
  const char* end = i.End();
  while (p < end) {
    if (p + 2 < end && p[0] == '%' && p[1] == '%' && p[2] >= '0' && p[2] <= '9') {
      o.Append("%", 1);
      p += 2;
    } else {
      o.Append(p++, 1);
    }
  }
  o.Terminate();
}

// A tab becomes "%09". "%" itself is not escaped, and bytes of 0x80 and up pass through.
void StrOps::EncodeNonPrintable(const StrPtr& i, StrBuf& o) {
  o.Clear();
  for (const char* p = i.Text(); p < i.End(); ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (IsControl(c)) AppendHexEscape(o, c);
    else o.Append(p, 1);
  }
  o.Terminate();
}

void StrOps::DecodeNonPrintable(const StrPtr& i, StrBuf& o) {
  o.Clear();
  const char* p = i.Text();
  const char* end = i.End();
  while (p < end) {
    // Taking the pair whole keeps "%%41" from being decoded as "%" and "A".
    if (*p == '%' && p + 1 < end && p[1] == '%') {
      o.Append(p, 2);
      p += 2;
    } else if (*p == '%' && end - p >= 3 && IsHex(static_cast<unsigned char>(p[1])) &&
               IsHex(static_cast<unsigned char>(p[2]))) {
      char b = static_cast<char>(HexPair(p + 1));
      o.Append(&b, 1);
      p += 3;
    } else {
      o.Append(p++, 1);
    }
  }
  o.Terminate();
}

// Swaps byte for byte, so the output has the input's length and positions still line up.
void StrOps::MaskNonPrintable(const StrPtr& i, StrBuf& o) {
  o.Clear();
  char* out = o.Alloc(i.Length());
  for (int k = 0; k < i.Length(); ++k) {
    unsigned char c = i.UText()[k];
    out[k] = IsControl(c) ? '_' : static_cast<char>(c);
  }
  out[i.Length()] = 0;
}

void StrOps::Dump(const StrPtr& s) {
  StrBuf line;
  for (int k = 0; k < s.Length(); ++k) {
    unsigned char c = s.UText()[k];
    if (c >= 0x20 && c < 0x7f) {
      line.Append(s.Text() + k, 1);
    } else {
      char e[8];
      std::snprintf(e, sizeof(e), "<%02x>", c);
      line.Append(e);
    }
  }
  line.Append("\n", 1);
  // Passed as an argument, not as the format, since the text may hold "%".
  qxdebug.printf("%s", line.Text());
}

// Narrows o to the prefix it shares with n, called once per name. The first name seeds o up to its
// last slash: "//depot/a/x" gives "//depot/a/". A following "//depot/ab/y" leaves "//depot/a" and
// sets mdir.
void StrOps::CommonPath(StrBuf& o, int& mdir, const StrPtr& n) {
  if (!o.Length()) {
    const char* slash = FindLast(n.Text(), n.End(), '/');
    o.Set(n.Text(), slash ? static_cast<int>(slash - n.Text()) + 1 : (n.Length() ? 1 : 0));
    return;
  }
  const unsigned char* a = o.UText();
  const unsigned char* b = n.UText();
  int limit = o.Length() < n.Length() ? o.Length() : n.Length();
  int len = 0;
  while (len < limit) {
    unsigned char x = a[len], y = b[len];
    // Two cases of an ASCII letter differ by exactly 0x20, so other mismatches end the scan
    // cheaply. Pairs such as "@" and "`" also differ by that, so SEqualF has the last word.
    if (x != y && !((x ^ y) == 0x20 && StrPtr::SEqualF(x, y))) break;
    ++len;
  }
  // A slash after the shared part of either name means they lie in different directories. mdir is
  // never reset here, so it carries over to later calls. A trailing "." is then dropped: "/a.b/"
  // and "/a.c/x" share "/a".
  bool slashAfter = Find(o.Text() + len, o.End(), '/') || Find(n.Text() + len, n.End(), '/');
  if (mdir || slashAfter) {
    mdir = 1;
    if (len && o.Text()[len - 1] == '.') --len;
  }
  o.SetLength(len);
  o.Terminate();
}

// "//depot/a" appends "depot". Without the leading "//" or a later slash, n is left untouched.
void StrOps::GetDepotName(const char* d, StrBuf& n) {
  if (d[0] != '/' || d[1] != '/') return;
  const char* slash = std::strchr(d + 2, '/');
  if (slash) n.Append(d + 2, static_cast<unsigned long>(slash - d - 2));
}

long long StrOps::Count(const char* p, const char* end, char c) {
  // Byte lanes that the compiler compares as vectors, summed before one
  // could wrap.
  constexpr int kLanes = 32;
  long long n = 0;
  while (end - p >= kLanes) {
    unsigned char lanes[kLanes] = {};
    // A lane gains at most 1 a row, so 255 rows is the most an unsigned char can hold before it
    // must be added to n.
    for (int rows = 0; end - p >= kLanes && rows < 255; p += kLanes, ++rows)
      for (int i = 0; i < kLanes; ++i) lanes[i] += p[i] == c;
    for (unsigned char l : lanes) n += l;
  }
  for (; p < end; ++p) n += *p == c;
  return n;
}

int StrOps::CharCnt(const StrPtr& s) { return CountChars(s.Text(), s.End()); }

// Counts n in characters, not bytes, so a multibyte character is not split.
void StrOps::CharCopy(const StrPtr& s, StrBuf& t, int n) {
  const char* to = SkipChars(s.Text(), s.End(), n);
  t.Set(s.Text(), static_cast<int>(to - s.Text()));
}

void StrOps::ScrunchArgs(StrBuf& out, int argc, StrPtr* argv, int width, int delim,
                         const char* unsafe) {
  if (argc <= 0) return;
  // Each argument gets an equal share of the width, though never less than a quarter. The check
  // above also keeps argc from being 0 here.
  int per = width / (argc < 4 ? argc : 4);
  int start = CharCnt(out);
  int lastLen = CharCnt(argv[argc - 1]);
  // Holds back room for the last argument, up to one share, because it is always printed, and in
  // full.
  int limit = start + width - (per < lastLen ? per : lastLen);
  char sep = static_cast<char>(delim);

  StrBuf escaped, wild;
  // The result may refer to a buffer that the next call overwrites, so use one before asking for
  // another. Control bytes are escaped second; the other way round, a "%" in unsafe would turn a
  // tab's "%09" into "%2509".
  auto arg = [&](int i) -> const StrPtr& {
    if (!unsafe) return argv[i];
    WildToStr(argv[i], wild, unsafe);
    EncodeNonPrintable(wild, escaped);
    return escaped;
  };

  for (int i = 0; i < argc; ++i) {
    int k = argc - 1 - i;
    const StrPtr& a = arg(i);
    if (k == 0) {
      out.Append(&a);
      break;
    }
    int n = CharCnt(a);
    int m = per < n ? per : n;
    if (CharCnt(out) + m > limit) {
      out << "(" << (k - 1) << ")";
      out.Append(&sep, 1);
      out.Append(&arg(argc - 1));
      break;
    }
    if (n > m) {
      // Keeps both ends around the dots: a share of 10 leaves (10 - 3) / 2 = 3 characters each
      // side, so "abcdefghijklmno" prints as "abc...mno".
      int h = (m - 3) / 2;
      if (h < 0) h = 0;
      const char* headEnd = SkipChars(a.Text(), a.End(), h);
      const char* tail = SkipChars(a.Text(), a.End(), n - h);
      Copy(out, a.Text(), headEnd);
      out.Append("...", 3);
      Copy(out, tail, a.End());
    } else {
      out.Append(&a);
    }
    out.Append(&sep, 1);
  }
  out.Terminate();
}

void StrOps::PackInt(StrBuf& o, int v) { PutLE(o, static_cast<unsigned int>(v), 4); }

int StrOps::UnpackInt(StrRef& i) {
  // Short input gives 0 and does not advance i, so callers cannot tell it from a packed 0.
  if (i.Length() < 4) return 0;
  int v = static_cast<int>(static_cast<unsigned int>(GetLE(i.Text(), 4)));
  i += 4;
  return v;
}

void StrOps::PackInt64(StrBuf& o, long long v) { PutLE(o, static_cast<unsigned long long>(v), 8); }

long long StrOps::UnpackInt64(StrRef& i) {
  if (i.Length() < 8) return 0;
  long long v = static_cast<long long>(GetLE(i.Text(), 8));
  i += 8;
  return v;
}

void StrOps::PackIntA(StrBuf& o, int v) {
  char b[24];
  o.Append(StrPtr::Itoa(v, b + sizeof(b)));
  // This NUL is data and counts in the length, since UnpackIntA uses it to find the end of the
  // number: 12 packs as 3 bytes.
  o.Extend('\0');
  o.Terminate();
}

int StrOps::UnpackIntA(StrRef& i) {
  const char* p = i.Text();
  const char* end = i.End();
  bool neg = p < end && *p == '-';
  if (neg) ++p;
  // Unsigned, so that overlong input wraps instead of overflowing.
  unsigned int v = 0;
  while (p < end && *p) v = v * 10 + static_cast<unsigned int>(static_cast<unsigned char>(*p++) - 48);
  if (p < end) ++p;  // the NUL
  // Skips sign, digits and NUL together: "-12" with its NUL moves i by 4.
  i += static_cast<int>(p - i.Text());
  return static_cast<int>(neg ? 0u - v : v);
}

// A 4-byte length, then the bytes with no NUL: "abc" takes 7 bytes.
void StrOps::PackString(StrBuf& o, const StrPtr& s) {
  PackInt(o, s.Length());
  o.Append(&s);
}

void StrOps::UnpackString(StrRef& i, StrRef& s) {
  // ClampLength gets i by reference and so measures what is left after the length field, not
  // before it.
  int n = ClampLength(UnpackInt(i), i);
  // s points into the packed buffer and is valid only while that is; the StrBuf overload takes its
  // own copy.
  s.Set(i.Text(), n);
  i += n;
}

void StrOps::UnpackString(StrRef& i, StrBuf& s) {
  StrRef r;
  UnpackString(i, r);
  s.Set(r.Text(), r.Length());
}

// The length goes as text: "abc" packs as "3", a NUL and the 3 bytes.
void StrOps::PackStringA(StrBuf& o, const StrPtr& s) {
  PackIntA(o, s.Length());
  o.Append(&s);
}

void StrOps::UnpackStringA(StrRef& i, StrRef& s) {
  int n = ClampLength(UnpackIntA(i), i);
  s.Set(i.Text(), n);
  i += n;
}

void StrOps::UnpackStringA(StrRef& i, StrBuf& s) {
  StrRef r;
  UnpackStringA(i, r);
  s.Set(r.Text(), r.Length());
}

// No length is written, so the reader must already know the size; UnpackOctet takes it from the
// length of s.
void StrOps::PackOctet(StrBuf& o, const StrPtr& s) { o.Append(&s); }

int StrOps::UnpackOctet(StrRef& i, const StrPtr& s) {
  int n = s.Length() < i.Length() ? s.Length() : i.Length();
  if (n <= 0) return 0;
  // Overwrites the bytes s points to, despite the const, so s must refer to writable storage.
  // Short input fills just the front, and the return value tells how much.
  std::memcpy(s.Text(), i.Text(), n);
  i += n;
  return n;
}

// Sends a fixed field up to and including its first NUL: "ab" in an 8-byte field costs 3 bytes. A
// field with no NUL is sent whole.
void StrOps::PackChar(StrBuf& o, const char* c, int len) {
  if (len <= 0) return;
  const void* nul = std::memchr(c, 0, len);
  int n = nul ? static_cast<int>(static_cast<const char*>(nul) - c) + 1 : len;
  o.Append(c, n);
}

// Stops after a NUL, after len bytes, or at the end of the input. In the last two cases c gets no
// NUL, so use the returned count.
int StrOps::UnpackChar(StrRef& i, char* c, int len) {
  int limit = len < i.Length() ? len : i.Length();
  int n = 0;
  while (n < limit) {
    char b = i.Text()[n];
    c[n++] = b;
    if (!b) break;
  }
  i += n;
  return n;
}
