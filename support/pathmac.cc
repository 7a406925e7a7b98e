/*
 * Converts and joins paths whose components are separated by ":", comparing ASCII letters without
 * case. The under-root test and the canonical conversion share one helper, which yields the offset
 * where the relative part starts. The joins copy the relative argument before they write the root,
 * since that argument may point into the text being replaced.
 */
#include "support/pathsys.h"

namespace {

inline int Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Offset of what follows root (and one ":" after it) in text, or -1.
int UnderRoot(const StrPtr& text, const StrPtr& root) {
  int rl = root.Length();
  if (text.Length() < rl) return -1;
  for (int i = 0; i < rl; ++i)
    if (Fold(text.UText()[i]) != Fold(root.UText()[i])) return -1;
  // A root ending in ":" has already matched its separator, so "HD:" and "HD" both give 3 for
  // "HD:a", while "HD" gives -1 for "HDX:a".
  if (rl > 0 && root.Text()[rl - 1] == ':') return rl;
  if (text.Length() == rl) return rl;
  if (text.Text()[rl] == ':') return rl + 1;
  return -1;
}

void AppendConverted(StrBuf& out, const char* p, int n, char from, char to) {
  char* d = out.Alloc(n);
  for (int i = 0; i < n; ++i) d[i] = p[i] == from ? to : p[i];
  out.Terminate();
}

}  // namespace

bool PathMAC::IsUnderRoot(const StrPtr& root) { return UnderRoot(*this, root) >= 0; }

bool PathMAC::GetCanon(const StrPtr& root, StrBuf& target) {
  int rest = UnderRoot(*this, root);
  if (rest < 0) return false;
  const char* p = Text() + rest;
  int n = Length() - rest;
  if (!n) return true;
  if (*p != '/') target.Append("/");
  AppendConverted(target, p, n, ':', '/');
  return true;
}

void PathMAC::SetCanon(const StrPtr& root, const StrPtr& canon) {
  StrBuf c(canon);
  SetTo(root);
  if (!Length() || Text()[Length() - 1] != ':') Append(":");
  AppendConverted(*this, c.Text(), c.Length(), '/', ':');
}

void PathMAC::SetLocal(const StrPtr& root, const StrPtr& local) {
  StrBuf keep(local);
  StrRef l(keep);
  // "HD:a:b" names a volume; ":a" and "a" are relative to the root.
  if (l.Length() && l.Text()[0] != ':' && std::memchr(l.Text(), ':', l.Length())) {
    Set(&l);
    return;
  }
  SetTo(root);
  if (l.Length() && l.Text()[0] == ':') l += 1;
  // Each ":" beyond the first climbs one level: "::c" on root "HD:a:b" drops "b" and ends as
  // "HD:a:c".
  while (l.Length() && l.Text()[0] == ':') {
    l += 1;
    ToParent();
  }
  if (!Length() || (Text()[Length() - 1] != ':' && l.Length())) Append(":");
  Append(&l);
}

bool PathMAC::ToParent(StrBuf* leaf) {
  const char* p = Text();
  int end = Length();
  if (end && p[end - 1] == ':') --end;
  int start = end;
  while (start > 0 && p[start - 1] != ':') --start;
  // The leaf is set even when the call then returns false, and it leaves out a trailing ":".
  if (leaf) leaf->Set(p + start, end - start);
  if (start == 0) return false;  // a volume name, or nothing
  SetLength(start - 1);
  Terminate();
  return true;
}
