// Untrusted path texts (client workspaces name their own syntax and roots)
// through every path operation of every syntax.
#include "support/pathsys.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void CheckText(const PathSys& p) {
  // The terminator must sit exactly at the stated length; a NUL earlier in the text passes.
  if (p.Length() < 0 || p.Text()[p.Length()] != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kCharSets[] = {0, 1, 4, 5, 27, 28};
  int syntax = data[0] & 3;
  // A first byte of 29 gives syntax 1, and 29 >> 2 is 7, which wraps to index 1.
  int charSet = kCharSets[(data[0] >> 2) % 6];
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t n = size - 1;
  const char* nul = static_cast<const char*>(std::memchr(text, 0, n));
  StrBuf root, other;
  root.Append(text, nul ? nul - text : n);
  // Splits at the first NUL only, so later ones stay inside other; without one, other is empty.
  if (nul) other.Append(nul + 1, n - (nul + 1 - text));

  std::unique_ptr<PathSys> p(PathSys::Create(syntax));
  p->SetCharSet(charSet);

  p->SetLocal(root, other);
  CheckText(*p);
  StrBuf canon;
  p->GetCanon(root, canon);
  p->IsUnderRoot(root);

  p->SetCanon(root, other);
  CheckText(*p);
  canon.Clear();
  p->GetCanon(root, canon);

  p->Set(other);
  // The object is passed as its own root, so SetLocal reads an argument it is also overwriting.
  p->SetLocal(*p, root);
  CheckText(*p);

  StrBuf leaf;
  for (int i = 0; i < 64 && p->ToParent(&leaf); ++i) CheckText(*p);
  // Covers the state left by the ToParent call that returned zero, which the loop body skips.
  CheckText(*p);
  p->Set(root);
  p->Expand();
  CheckText(*p);
  return 0;
}
