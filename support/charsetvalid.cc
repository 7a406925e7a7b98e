#include "support/charsetvalid.h"

// Class bits: 0x80 continuation, 0x40 lead, 0x07 continuation bytes that
// follow a lead, 0x38 the check on the first of them; for continuation
// bytes 0x30 tells the ranges 80-8F (0x30), 90-9F (0x10) and A0-BF (0x00).
const unsigned char CharSetUTF8Valid::validmap[256] = {
#define R16(v) v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v
    R16(0x40), R16(0x40), R16(0x40), R16(0x40), R16(0x40), R16(0x40), R16(0x40), R16(0x40),
    R16(0xB0), R16(0x90), R16(0x80), R16(0x80),
    0x00, 0x00, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
    R16(0x41),
    0x72, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x4A, 0x42, 0x42,
    0x63, 0x43, 0x43, 0x43, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
#undef R16
};

int CharSetUTF8Valid::Valid(const char* buf, int len, const char** lastStart) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buf);
  const unsigned char* const end = p + (len > 0 ? len : 0);
  for (; p < end; ++p) {
    const unsigned char c = validmap[*p];
    if (!followBytes) {
      // Recorded before the test, so a failure points at the byte at fault.
      if (lastStart) *lastStart = reinterpret_cast<const char*>(p);
      if (!(c & 0x40)) return 0;
      followBytes = c & 7;
      check = c & 0x38;
      continue;
    }
    if (!(c & 0x80)) return 0;
    --followBytes;
    switch (check) {
      case 0: break;
      case 8: if (!(c & 0x30)) return 0; break;    // ED: not a surrogate
      case 16: if (!(c & 0x20)) return 0; break;   // F4: not above U+10FFFF
      case 32: if (c & 0x20) return 0; break;      // F0: not over-long
      case 48: if (c & 0x10) return 0; break;      // E0: not over-long
      default: return 0;
    }
    check = 0;
  }
  if (followBytes) return 3;
  if (lastStart) *lastStart = reinterpret_cast<const char*>(end);
  return 1;
}
