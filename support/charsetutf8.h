// One character in UTF-8, for the table converters: its length, writing it,
// and reading a sequence of at most three bytes. Pure functions on buffers
// the caller owns.

#ifndef QX_SUPPORT_CHARSETUTF8_H
#define QX_SUPPORT_CHARSETUTF8_H

#include "support/charset.h"

struct Utf8Char {
  static const unsigned int kByteOrderMark = 0xFEFF;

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

template <class Encode>
int CharSetCvtFromUTF8::CvtThroughTable(const char** source, const char* send, char** target,
                                        char* tend, unsigned int direct, Encode encode) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*source);
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(send);
  char* t = *target;
  while (s < end && t < tend) {
    const unsigned int b = *s;
    if (b < direct) {
      *t++ = static_cast<char>(b);
      Count(b);
      atStart = 0;
      ++s;
      continue;
    }
    const int n = bytesFromUTF8[b];
    if (s + n >= end) {
      lastError = PARTIALCHAR;
      break;
    }
    // No table reaches past three bytes; a stray continuation byte is no
    // character of its own.
    if (n > 2 || (n == 0 && b >= 0x80)) {
      lastError = NOMAPPING;
      break;
    }
    const unsigned int c = n ? Utf8Char::Decode(s, n) : b;
    unsigned char out[3];
    const int len = encode(c, out);
    if (!len) {
      if (atStart && c == Utf8Char::kByteOrderMark) {
        atStart = 0;
        s += n + 1;
        continue;
      }
      lastError = NOMAPPING;
      break;
    }
    if (tend - t < len) {
      lastError = PARTIALCHAR;
      break;
    }
    for (int i = 0; i < len; ++i) *t++ = static_cast<char>(out[i]);
    Count(c);
    atStart = 0;
    s += n + 1;
  }
  *source = reinterpret_cast<const char*>(s);
  *target = t;
  return 0;
}

#endif
