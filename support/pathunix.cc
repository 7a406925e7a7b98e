/*
 * Joins, splits and compares "/"-separated paths byte by byte, so case matters. A shared helper
 * finds where the part below a root starts, and the canonical form is that remainder with a
 * leading "/". Local joins resolve leading "." and ".." components through the parent step, which
 * leaves a leading "/" in place.
 */
#include "support/pathsys.h"

namespace {

// Offset of what follows root (and one separator after it) in text, or -1
// when text is not root or below it.
int UnderRoot(const StrPtr& text, const StrPtr& root) {
  int rl = root.Length();
  if (text.Length() < rl || std::memcmp(text.Text(), root.Text(), rl) != 0) return -1;
  if (rl > 0 && root.Text()[rl - 1] == '/') return rl;
  if (text.Length() == rl) return rl;
  // The byte after the root must be a separator, so "/ab" does not count as lying under "/a".
  if (text.Text()[rl] == '/') return rl + 1;
  return -1;
}

}  // namespace

bool PathUNIX::IsUnderRoot(const StrPtr& root) { return UnderRoot(*this, root) >= 0; }

bool PathUNIX::GetCanon(const StrPtr& root, StrBuf& target) {
  int rest = UnderRoot(*this, root);
  if (rest < 0) return false;
  const char* p = Text() + rest;
  int n = Length() - rest;
  if (n > 0 && *p != '/') target.Append("/");
  target.Append(p, n);
  return true;
}

void PathUNIX::SetCanon(const StrPtr& root, const StrPtr& canon) {
  StrBuf keep;
  const StrPtr* c = &canon;
  // Writing the root below would destroy an argument that points into this text, hence the copy.
  if (IsSelf(canon)) { keep.Set(canon); c = &keep; }
  SetTo(root);
  if (!Length() || Text()[Length() - 1] != '/') Append("/");
  Append(c);
}

void PathUNIX::SetLocal(const StrPtr& root, const StrPtr& local) {
  StrBuf keep;
  StrRef l(local);
  if (IsSelf(local)) { keep.Set(local); l = keep; }
  if (l.Length() && l.Text()[0] == '/') { SetTo(l); return; }
  SetTo(root);

  // Only leading dots are resolved: "../c" on "/a/b" gives "/a/c", while "c/../d" is appended as
  // it is.
  for (;;) {
    const char* p = l.Text();
    int n = l.Length();
    if (n >= 2 && p[0] == '.' && p[1] == '.' && (n == 2 || p[2] == '/')) {
      l += n == 2 ? 2 : 3;
      ToParent();
    } else if (n >= 1 && p[0] == '.' && (n == 1 || p[1] == '/')) {
      l += n == 1 ? 1 : 2;
    } else {
      break;
    }
  }

  if (Length() && Text()[Length() - 1] != '/' && l.Length()) Append("/");
  Append(&l);
}

bool PathUNIX::ToParent(StrBuf* leaf) {
  const char* p = Text();
  int keep = (Length() && p[0] == '/') ? 1 : 0;  // the root "/" stays
  int end = Length();
  if (end > keep && p[end - 1] == '/') --end;
  int start = end;
  while (start > keep && p[start - 1] != '/') --start;
  if (leaf) leaf->Set(p + start, Length() - start);
  if (start >= Length()) return false;
  int cut = start;
  // "/a/b/" gives leaf "b/" and leaves "/a"; "/a" leaves "/", since keep guards the first byte.
  if (cut > keep && p[cut - 1] == '/') --cut;
  SetLength(cut);
  Terminate();
  return true;
}
