/*
 * Creates the path object for a syntax, chosen by number or by name, and holds the text helpers
 * the syntaxes share.
 */
#include "support/pathsys.h"

#include "support/error.h"
#include "support/msgsupp.h"
#include "support/strops.h"

PathSys::~PathSys() = default;

bool PathSys::IsSelf(const StrPtr& s) const {
  return s.Text() >= buffer && s.Text() <= buffer + BufSize();
}

void PathSys::SetTo(const StrPtr& s) {
  if (s.Text() == Text() && s.Length() == Length()) return;
  if (IsSelf(s)) {
    // Setting the text may overwrite or move the buffer that s points into, so the piece is copied
    // out first.
    StrBuf copy(s);
    Set(copy);
  } else {
    Set(s);
  }
}

void PathSys::Expand() {
  if (!std::memchr(Text(), '%', Length())) return;
  StrBuf out;
  StrOps::StrToWild(*this, out);
  Set(out);
}

PathSys* PathSys::Create() { return new PathUNIX; }

PathSys* PathSys::Create(int syntax) {
  switch (syntax) {
    case SyntaxUNIX: return new PathUNIX;
    case SyntaxVMS: return new PathVMS;
    case SyntaxNT: return new PathNT;
    case SyntaxMAC: return new PathMAC;
    // An unknown number gives null with no message; the overload below reports an unknown name
    // through e.
    default: return nullptr;
  }
}

PathSys* PathSys::Create(const StrPtr& os, Error* e) {
  // Names are matched exactly: "nt" is not "NT".
  static const struct { const char* name; int syntax; } kNames[] = {
      {"UNIX", SyntaxUNIX}, {"vms", SyntaxVMS}, {"NT", SyntaxNT}, {"Mac", SyntaxMAC}};
  for (const auto& n : kNames)
    if (os == n.name) return Create(n.syntax);
  e->Set(MsgSupp::BadOS) << os;
  return nullptr;
}

const char* PathSys::GetOS() { return "UNIX"; }
