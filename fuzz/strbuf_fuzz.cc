// Comparisons and number parsing over arbitrary NUL-terminated input.
#include "support/strbuf.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StrBuf a, b;
  // An odd size gives b the extra byte: 5 splits into 2 and 3.
  size_t half = size / 2;
  a.Append(reinterpret_cast<const char*>(data), half);
  b.Append(reinterpret_cast<const char*>(data + half), size - half);
  for (int mode = 0; mode < 3; ++mode) {
    // caseUse is static, so it affects every comparison until it is set again; the loop would
    // otherwise leave it at 2.
    StrPtr::caseUse = mode;
    int x = StrPtr::SCompare(a.Text(), b.Text());
    int y = StrPtr::SCompare(b.Text(), a.Text());
    if ((x > 0) != (y < 0)) __builtin_trap();
  }
  StrPtr::caseUse = 1;
  (void)StrPtr::NCompare(a.Text(), b.Text());
  (void)a.Atoi64();
  (void)a.IsNumeric();
  a.TrimBlanks();
  return 0;
}
