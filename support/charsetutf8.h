// One character in UTF-8, for the table converters: its length, writing it,
// and reading a sequence of at most three bytes. Pure functions on buffers
// the caller owns.

#ifndef QX_SUPPORT_CHARSETUTF8_H
#define QX_SUPPORT_CHARSETUTF8_H

#include "support/charset.h"

struct Utf8Char {
  // Bytes needed for a code point of the Basic Multilingual Plane.
  static int Length(unsigned int c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }

  static void Put(char*& t, unsigned int c, int len) {
    unsigned char* u = reinterpret_cast<unsigned char*>(t);
    if (len == 1) {
      u[0] = static_cast<unsigned char>(c);
    } else if (len == 2) {
      u[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      u[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      u[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      u[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      u[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    t += len;
  }

  // The code point of the n + 1 bytes at s (n from bytesFromUTF8).
  static unsigned int Decode(const unsigned char* s, int n) {
    unsigned int c = 0;
    for (int i = 0; i <= n; ++i) c = (c << 6) + s[i];
    return c - CharSetCvt::offsetsFromUTF8[n];
  }
};

#endif
