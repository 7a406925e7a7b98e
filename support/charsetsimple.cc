/*
 * Converts buffers between UTF-8 and single-byte sets, through a shared constant record or, for
 * ISO 8859-1, by arithmetic. The loops written out here advance local copies of the source and
 * target pointers by whole characters and store them back on exit. A character that cannot be
 * converted or does not fit therefore stays unread, with the reason in lastError, while Cvt
 * returns 0.
 */
#include "support/charsetsimple.h"

#include "support/charsetutf8.h"

namespace {

const unsigned short kNoMap = 0xFFFD;
const unsigned char kUtf8Bom[3] = {0xEF, 0xBB, 0xBF};

}  // namespace

int CharSetCvtSimpletoUTF8::Cvt(const char** source, const char* send, char** target,
                                char* tend) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*source);
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(send);
  char* t = *target;
  while (s < end && t < tend) {
    const unsigned int b = *s;
    if (b < 0x80) {
      *t++ = static_cast<char>(b);
      Count(b);
      ++s;
      continue;
    }
    // This test must precede the lookup, because toUnicode starts at firstByte: with firstByte
    // 0xA0, byte 0xA4 reads entry 4, while 0x85 would index before the array.
    if (static_cast<int>(b) < map->firstByte) {
      lastError = NOMAPPING;
      break;
    }
    const unsigned int c = map->toUnicode[b - static_cast<unsigned int>(map->firstByte)];
    if (c == kNoMap) {
      lastError = NOMAPPING;
      break;
    }
    const int n = Utf8Char::Length(c);
    if (tend - t < n) {
      lastError = PARTIALCHAR;
      break;
    }
    Utf8Char::Put(t, c, n);
    Count(c);
    ++s;
  }
  *source = reinterpret_cast<const char*>(s);
  *target = t;
  return 0;
}

CharSetCvt* CharSetCvtSimpletoUTF8::Clone() { return new CharSetCvtSimpletoUTF8(map); }
CharSetCvt* CharSetCvtSimpletoUTF8::ReverseCvt() { return new CharSetCvtUTF8toSimple(map); }

int CharSetCvtUTF8toSimple::Cvt(const char** source, const char* send, char** target,
                                char* tend) {
  return CvtThroughTable(source, send, target, tend, 0x80, [this](unsigned int c, unsigned char* out) {
    // ASCII keeps its value, and a result above 0xFF, kNoMap included, reports 0 bytes through one
    // test.
    unsigned int v = c;
    if (c > 0x7F) v = MapThru(static_cast<unsigned short>(c), map->fromUnicode, map->fromUnicodeCount, kNoMap);
    if (v > 0xFF) return 0;
    out[0] = static_cast<unsigned char>(v);
    return 1;
  });
}

CharSetCvt* CharSetCvtUTF8toSimple::Clone() { return new CharSetCvtUTF8toSimple(map); }
CharSetCvt* CharSetCvtUTF8toSimple::ReverseCvt() { return new CharSetCvtSimpletoUTF8(map); }

int CharSetCvt8859_1toUTF8::Cvt(const char** source, const char* send, char** target,
                                char* tend) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*source);
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(send);
  char* t = *target;
  while (s < end && t < tend) {
    const unsigned int b = *s;
    if (b < 0x80) {
      *t++ = static_cast<char>(b);
    } else {
      // Bytes 0x80-0xFF equal their code points and take two bytes of UTF-8 (0xE9 becomes C3 A9),
      // so one free byte is not enough.
      if (tend - t < 2) {
        lastError = PARTIALCHAR;
        break;
      }
      Utf8Char::Put(t, b, 2);
    }
    Count(b);
    ++s;
  }
  *source = reinterpret_cast<const char*>(s);
  *target = t;
  return 0;
}

CharSetCvt* CharSetCvt8859_1toUTF8::Clone() { return new CharSetCvt8859_1toUTF8; }
CharSetCvt* CharSetCvt8859_1toUTF8::ReverseCvt() { return new CharSetCvtUTF8to8859_1; }

// Only leads C2 and C3 reach U+0080-U+00FF. After C2 the second byte is already the result; after
// C3 it is 0x40 short, so C3 A9 gives 0xA9 + 0x40 = 0xE9.
int CharSetCvtUTF8to8859_1::Cvt(const char** source, const char* send, char** target,
                                char* tend) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*source);
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(send);
  char* t = *target;
  while (s < end && t < tend) {
    const unsigned int b = *s;
    if (b < 0x80) {
      *t++ = static_cast<char>(b);
      Count(b);
      atStart = 0;
      ++s;
      continue;
    }
    const int n = bytesFromUTF8[b];
    // n counts the bytes after the lead, so s + n is the character's last byte; the reads of s[1]
    // and s[2] below rely on this check.
    if (s + n >= end) {
      lastError = PARTIALCHAR;
      break;
    }
    // A mark is dropped only before the first character; later it ends in NOMAPPING like other
    // leads above C3.
    if (b == kUtf8Bom[0] && atStart && s[1] == kUtf8Bom[1] && s[2] == kUtf8Bom[2]) {
      atStart = 0;
      s += 3;
      continue;
    }
    // The byte after C2 or C3 is taken as it stands.
    if (b == 0xC2) {
      *t++ = static_cast<char>(s[1]);
    } else if (b == 0xC3) {
      *t++ = static_cast<char>(s[1] + 0x40);
    } else {
      lastError = NOMAPPING;
      break;
    }
    Count(static_cast<unsigned char>(t[-1]));
    atStart = 0;
    s += 2;
  }
  *source = reinterpret_cast<const char*>(s);
  *target = t;
  return 0;
}

CharSetCvt* CharSetCvtUTF8to8859_1::Clone() { return new CharSetCvtUTF8to8859_1; }
CharSetCvt* CharSetCvtUTF8to8859_1::ReverseCvt() { return new CharSetCvt8859_1toUTF8; }
