/*
 * Edits and converts paths of the form dev:[dir.sub]name.ext. Joins start from the root text and
 * then add or remove one directory level at a time inside the brackets, and the file name is
 * appended last. Each directory step first rescans the text for its brackets, because the stored
 * positions go stale as soon as the text is spliced. Conversion to canonical form walks the
 * bracket part by "." and writes "/" after each level.
 */
#include "support/pathsys.h"

namespace {

// The directory part of a device's top level.
const char kRootDir[] = "[000000]";
const int kRootDirLen = sizeof(kRootDir) - 1;

inline int Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Appends a file name, giving it the "." a file name must have.
void AppendFile(StrBuf& out, const char* p, int n) {
  out.Append(p, n);
  // "c" becomes "c.", while an empty name adds nothing, so a path that ends at its "]" stays a
  // directory.
  if (n && !std::memchr(p, '.', n)) out.Append(".");
}

}  // namespace

void PathVMS::Scan() {
  const char* p = Text();
  const char* l = static_cast<const char*>(std::memchr(p, '[', Length()));
  const char* r = l ? static_cast<const char*>(std::memchr(l, ']', End() - l)) : nullptr;
  // A "[" without its "]" is no directory part: the text is a file name.
  lbr = r ? static_cast<int>(l - p) : -1;
  rbr = r ? static_cast<int>(r - p) : -1;
  // A text without brackets also counts as being at the root, so code that needs a real "[000000]"
  // must test lbr as well.
  atRoot = lbr < 0 ||
           (rbr - lbr + 1 == kRootDirLen && std::memcmp(p + lbr, kRootDir, kRootDirLen) == 0);
}

// Where a directory part goes when there is none: after the device.
static int DirInsertPoint(const StrPtr& s) {
  // The search runs from the end, so the place is just after the last ":", or 0 when the text
  // names no device.
  for (int i = s.Length(); i > 0; --i)
    if (s.Text()[i - 1] == ':') return i;
  return 0;
}

static void Splice(StrBuf& s, int at, int remove, const char* ins, int insLen) {
  StrBuf out;
  out.Append(s.Text(), at);
  out.Append(ins, insLen);
  out.Append(s.Text() + at + remove, s.Length() - at - remove);
  s.Set(out);
}

void PathVMS::ToRootDir() {
  Scan();
  if (lbr >= 0)
    Splice(*this, lbr, rbr - lbr + 1, kRootDir, kRootDirLen);
  else
    Splice(*this, DirInsertPoint(*this), 0, kRootDir, kRootDirLen);
}

void PathVMS::AddDir(const char* name, int len) {
  Scan();
  StrBuf d;
  // "[000000]" only stands for the top level and is replaced by the first real directory: adding
  // "a" and then "b" to "dev:[000000]" gives "dev:[a]" and then "dev:[a.b]".
  if (lbr < 0 || atRoot) {
    d << "[";
    d.Append(name, len);
    d << "]";
    if (lbr < 0)
      Splice(*this, DirInsertPoint(*this), 0, d.Text(), d.Length());
    else
      Splice(*this, lbr, rbr - lbr + 1, d.Text(), d.Length());
  } else {
    d << ".";
    d.Append(name, len);
    Splice(*this, rbr, 0, d.Text(), d.Length());
  }
}

bool PathVMS::ToParentDir() {
  Scan();
  if (lbr < 0) return false;
  if (rbr + 1 < Length()) {  // a file name: its directory is the parent
    SetLength(rbr + 1);
    Terminate();
    return true;
  }
  if (atRoot) return false;
  const char* p = Text();
  int dot = -1;
  for (int i = rbr - 1; i > lbr; --i)
    if (p[i] == '.') { dot = i; break; }
  // With no "." left this is the last level, so "dev:[a]" becomes "dev:[000000]" rather than empty
  // brackets; "dev:[a.b]" loses ".b" and keeps its "]".
  if (dot < 0) {
    ToRootDir();
  } else {
    Splice(*this, dot, rbr - dot, "", 0);
  }
  return true;
}

bool PathVMS::IsUnderRoot(const StrPtr&) { return false; }

bool PathVMS::GetCanon(const StrPtr& root, StrBuf& target) {
  const unsigned char* t = UText();
  const unsigned char* r = root.UText();
  int tl = Length(), rl = root.Length();
  int i = 0;
  while (i < rl && i < tl && Fold(t[i]) == Fold(r[i])) ++i;
  if (i < rl) {
    // The root may end at its "]" where the text goes on into a subdirectory.
    if (!(i == rl - 1 && r[i] == ']' && i < tl && t[i] == '.')) return false;
  }

  const char* p = Text() + i;
  const char* e = End();
  // A root that is only a device, such as "dev:", stops right before the "[", which is not part of
  // the first name.
  if (i == rl && p < e && *p == '[') ++p;
  if (p >= e) return true;
  target.Append("/");

  const char* close = static_cast<const char*>(std::memchr(p, ']', e - p));
  if (close) {
    while (p < close) {
      const char* dot = static_cast<const char*>(std::memchr(p, '.', close - p));
      const char* ce = dot ? dot : close;
      // Empty levels are skipped. With root "dev:[a]" and text "dev:[a.b]c.", the rest starts at
      // the "." before "b"; that empty piece is dropped and the result is "/b/c".
      if (ce > p) {
        target.Append(p, ce - p);
        target.Append("/");
      }
      p = ce + (dot ? 1 : 0);
    }
    p = close + 1;
  }
  int n = static_cast<int>(e - p);
  const char* dot = static_cast<const char*>(std::memchr(p, '.', n));
  if (n && dot == p + n - 1) --n;  // "name." is written "name"
  target.Append(p, n);
  return true;
}

void PathVMS::SetCanon(const StrPtr& root, const StrPtr& canon) {
  StrBuf c(canon);
  SetTo(root);
  const char* p = c.Text();
  const char* e = c.End();
  for (;;) {
    const char* slash = static_cast<const char*>(std::memchr(p, '/', e - p));
    if (!slash) break;
    if (slash > p) AddDir(p, static_cast<int>(slash - p));
    p = slash + 1;
  }
  AppendFile(*this, p, static_cast<int>(e - p));
}

void PathVMS::SetLocal(const StrPtr& root, const StrPtr& local) {
  StrBuf keep(local);
  // A ":" means the local path names its own device, so the root is ignored.
  if (std::memchr(keep.Text(), ':', keep.Length())) {
    Set(keep);
    return;
  }
  SetTo(root);
  const char* p = keep.Text();
  const char* e = keep.End();
  if (p < e && *p == '[') {
    ++p;
    // A bracket part starting with a name counts from the device's top level; one starting with
    // "-" or "." counts from the root's directory. "[-.c]d.e" on "dev:[a.b]" climbs to "dev:[a]"
    // and ends as "dev:[a.c]d.e".
    if (p >= e || (*p != '-' && *p != '.')) ToRootDir();
    while (p < e && *p == '-') {
      ToParentDir();
      ++p;
    }
    if (p < e && *p == '.') ++p;
    while (p < e && *p != ']') {
      const char* s = p;
      while (p < e && *p != '.' && *p != ']') ++p;
      if (p > s) AddDir(s, static_cast<int>(p - s));
      if (p < e && *p == '.') ++p;
    }
    if (p < e) ++p;  // the "]"
  }
  AppendFile(*this, p, static_cast<int>(e - p));
}

bool PathVMS::ToParent(StrBuf* leaf) {
  Scan();
  // The leaf is only the file name after the "]". It is taken before the text changes, and it is
  // empty when the step removes a directory level instead.
  if (leaf) {
    if (lbr < 0)
      leaf->Set(*this);
    else
      leaf->Set(Text() + rbr + 1, Length() - rbr - 1);
  }
  return ToParentDir();
}
