#include "support/pathsys.h"

namespace {

// Character-set numbers whose characters may span several bytes.
enum { kUtf8 = 1, kShiftJis = 4, kEucJp = 5, kCp949 = 27, kCp936 = 28, kCp950 = 29 };

// Length of the character whose lead byte is at p, by the lead-byte rules of
// the multi-byte sets; a character cut off by a NUL or the end is shorter.
int LeadLength(const char* p, const char* end, int charSet) {
  unsigned char b = static_cast<unsigned char>(*p);
  int n = 1;
  switch (charSet) {
    case kUtf8:
      n = b >= 0xC0 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF7 ? 4
        : b >= 0xF8 && b <= 0xFB ? 5 : b >= 0xFC && b <= 0xFD ? 6 : 1;
      break;
    case kShiftJis: n = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF) ? 2 : 1; break;
    case kEucJp: n = b == 0x8F ? 3 : (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) ? 2 : 1; break;
    case kCp949: n = b >= 0x81 && b <= 0xFD && b != 0xC9 ? 2 : 1; break;
    case kCp936:
    case kCp950: n = b >= 0x81 && b <= 0xFE ? 2 : 1; break;
    default: break;
  }
  int i = 1;
  while (i < n && p + i < end && p[i]) ++i;
  return i;
}

inline bool IsSep(char c) { return c == '/' || c == '\\'; }

inline int Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Bytes of the character that starts at p (never past end).
inline int CharLen(const char* p, const char* end, int charSet) {
  return LeadLength(p, end, charSet);
}

// A drive path begins with a one-byte character and ":".
inline bool HasDrive(const char* p, int n, int charSet) {
  return n >= 2 && CharLen(p, p + n, charSet) == 1 && p[1] == ':';
}

inline bool IsNetwork(const char* p, int n) { return n >= 2 && IsSep(p[0]) && IsSep(p[1]); }

// Offset of what follows root (and one separator after it) in text, or -1.
// Letters fold, any separator matches any separator, other bytes of a
// character compare exactly.
int UnderRoot(const StrPtr& text, const StrPtr& root, int charSet) {
  const char* t = text.Text();
  const char* te = text.End();
  const char* r = root.Text();
  const char* re = root.End();
  bool rootEndsSep = false;
  while (r < re) {
    if (t >= te) return -1;
    int n = CharLen(r, re, charSet);
    if (n == 1) {
      if (IsSep(*r)) {
        if (!IsSep(*t)) return -1;
        rootEndsSep = true;
      } else {
        if (Fold(*r) != Fold(*t)) return -1;
        rootEndsSep = false;
      }
    } else {
      if (te - t < n || std::memcmp(r, t, n) != 0) return -1;
      rootEndsSep = false;
    }
    r += n;
    t += n;
  }
  if (rootEndsSep || t == te) return static_cast<int>(t - text.Text());
  if (CharLen(t, te, charSet) == 1 && IsSep(*t)) return static_cast<int>(t + 1 - text.Text());
  return -1;
}

// Appends p..p+n to out, turning every separator character `from` into `to`.
void AppendConverted(StrBuf& out, const char* p, int n, char from, char to, int charSet) {
  const char* e = p + n;
  while (p < e) {
    int len = CharLen(p, e, charSet);
    if (len == 1 && *p == from)
      out.Extend(to);
    else
      out.Extend(p, len);
    p += len;
  }
  out.Terminate();
}

}  // namespace

PathNT::PathNT() : charSet(0) {}

bool PathNT::EndsWithSlash() const {
  const char* p = Text();
  const char* e = End();
  const char* last = nullptr;
  while (p < e) {
    last = p;
    p += CharLen(p, e, charSet);
  }
  return last && e - last == 1 && IsSep(*last);
}

bool PathNT::IsUnderRoot(const StrPtr& root) { return UnderRoot(*this, root, charSet) >= 0; }

bool PathNT::GetCanon(const StrPtr& root, StrBuf& target) {
  int rest = root == "null" ? 0 : UnderRoot(*this, root, charSet);
  if (rest < 0) return false;
  const char* p = Text() + rest;
  int n = Length() - rest;
  if (n > 0 && *p != '/') target.Append("/");
  AppendConverted(target, p, n, '\\', '/', charSet);
  return true;
}

void PathNT::SetCanon(const StrPtr& root, const StrPtr& canon) {
  StrBuf r(root);
  StrBuf c(canon);
  Clear();
  if (r != "null") {
    Append(&r);
    if (Length() && !EndsWithSlash()) Append("\\");
  }
  AppendConverted(*this, c.Text(), c.Length(), '/', '\\', charSet);
}

void PathNT::SetLocal(const StrPtr& root, const StrPtr& local) {
  StrBuf r(root);
  StrBuf keep(local);
  StrRef l(keep);
  StrRef rc(r);
  bool bareDrive = false;
  Clear();

  if (HasDrive(l.Text(), l.Length(), charSet)) {
    Append(l.Text(), 2);
    // A drive-relative local path ("D:foo") only takes the root when the
    // root is on the same drive; otherwise it stays relative to that drive.
    if (HasDrive(rc.Text(), rc.Length(), charSet) && Fold(rc.Text()[0]) == Fold(l.Text()[0])) {
      rc += 2;
    } else if (HasDrive(rc.Text(), rc.Length(), charSet) || IsNetwork(rc.Text(), rc.Length())) {
      rc = StrRef::Null();
      bareDrive = true;
    }
    l += 2;
  } else if (!IsNetwork(l.Text(), l.Length()) && HasDrive(rc.Text(), rc.Length(), charSet)) {
    Append(rc.Text(), 2);
    rc += 2;
  }

  if (l.Length() && IsSep(l.Text()[0])) {
    Append(&l);
    return;
  }

  Append(&rc);
  for (;;) {
    const char* p = l.Text();
    int n = l.Length();
    if (n >= 2 && p[0] == '.' && p[1] == '.' && (n == 2 || IsSep(p[2]))) {
      l += n == 2 ? 2 : 3;
      ToParent();
    } else if (n >= 1 && p[0] == '.' && (n == 1 || IsSep(p[1]))) {
      l += n == 1 ? 1 : 2;
    } else {
      break;
    }
  }
  if (bareDrive && Length() == 2) {
    Append(&l);
    return;
  }
  if (Length() && !EndsWithSlash() && l.Length()) Append("\\");
  Append(&l);
}

bool PathNT::ToParent(StrBuf* leaf) {
  const char* b = Text();
  const char* e = End();
  int len = Length();

  // The part that is never removed: "C:" with its separator, "\\srv\shr\",
  // or a single leading separator.
  int keep = 0;
  if (HasDrive(b, len, charSet)) {
    keep = 2;
    if (len > 2 && IsSep(b[2])) keep = 3;
  } else if (IsNetwork(b, len)) {
    keep = 2;
    for (int names = 0; names < 2 && keep < len; ++names) {
      const char* p = b + keep;
      while (p < e) {
        int n = CharLen(p, e, charSet);
        if (n == 1 && IsSep(*p)) break;
        p += n;
      }
      keep = static_cast<int>(p - b);
      if (p < e) ++keep;  // the separator after the name
    }
  } else if (len && IsSep(b[0])) {
    keep = 1;
  }

  // Walk the rest by character, noting separators.
  int lastSep = -1, prevSep = -1;
  int lastChar = -1;
  for (const char* p = b + keep; p < e;) {
    int n = CharLen(p, e, charSet);
    lastChar = static_cast<int>(p - b);
    if (n == 1 && IsSep(*p)) {
      prevSep = lastSep;
      lastSep = lastChar;
    }
    p += n;
  }
  // One trailing separator belongs to the leaf.
  int sep = (lastSep >= 0 && lastSep == lastChar) ? prevSep : lastSep;
  int start = sep >= 0 ? sep + 1 : keep;

  if (leaf) leaf->Set(b + start, len - start);
  if (start >= len) return false;
  int cut = start;
  if (sep >= 0 && cut - 1 == sep && sep >= keep) cut = sep;
  SetLength(cut);
  Terminate();
  return true;
}
