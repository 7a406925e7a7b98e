/*
 * Converts between UTF-8 and UTF-16 or UTF-32 in either byte order, and copies UTF-8 to UTF-8 with
 * mark handling and optional validation. The 16- and 32-bit classes only choose a direction and a
 * unit size for the shared loops FromUtf8 and ToUtf8. These loops consume whole characters and
 * leave the one that stopped them unread, with the reason in lastError. atStart limits mark
 * handling to the start of the stream, and a swapped mark flips currentByteOrder while byteOrder
 * keeps the configured value.
 */
#include "support/charsetunicode.h"

#include <cstring>

#include "support/charsetvalid.h"

namespace {

const unsigned int kBom = 0xFEFF;
const unsigned int kSwappedBom16 = 0xFFFE;
const unsigned int kSwappedBom32 = 0xFFFE0000;
const unsigned int kMaxCodePoint = 0x10FFFF;
const unsigned char kUtf8Bom[3] = {0xEF, 0xBB, 0xBF};

// Noncharacters and surrogates never come out of a 16- or 32-bit reader.
inline bool Rejected(unsigned int c) {
  // The mask catches the last two code points of each plane, for example 0x1FFFF & 0xFFFE =
  // 0xFFFE. A low surrogate without a preceding high one is also stopped here.
  return (c & 0xFFFE) == 0xFFFE || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) ||
         c > kMaxCodePoint;
}

inline int Utf8Length(unsigned int c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The caller must pass the length from Utf8Length and have checked the room; t moves on by len.
// U+20AC with len 3 becomes E2 82 AC.
inline void PutUtf8(char*& t, unsigned int c, int len) {
  unsigned char* u = reinterpret_cast<unsigned char*>(t);
  switch (len) {
    case 1: u[0] = static_cast<unsigned char>(c); break;
    case 2:
      u[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      u[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      break;
    case 3:
      u[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      u[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      u[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      break;
    default:
      u[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
      u[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      u[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      u[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      break;
  }
  t += len;
}

}  // namespace

int CharSetCvtUTF16::HostOrder() {
  const unsigned short one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1 ? 1 : 0;
}

// The host order is resolved once here, so clones and reverses receive a concrete order, and
// IgnoreBOM can return to it after a swapped mark.
CharSetCvtUTF16::CharSetCvtUTF16(int order, int bom)
    : byteOrder(order == -1 ? HostOrder() : order), currentByteOrder(0), writeBom(bom) {
  currentByteOrder = byteOrder;
}

void CharSetCvtUTF16::Put16(char*& t, unsigned int u) const {
  const unsigned char lo = static_cast<unsigned char>(u & 0xFF);
  const unsigned char hi = static_cast<unsigned char>((u >> 8) & 0xFF);
  t[0] = static_cast<char>(currentByteOrder == 1 ? lo : hi);
  t[1] = static_cast<char>(currentByteOrder == 1 ? hi : lo);
  t += 2;
}

void CharSetCvtUTF16::Put32(char*& t, unsigned int u) const {
  for (int i = 0; i < 4; ++i) {
    // The shifts run 0, 8, 16, 24 for little-endian and 24, 16, 8, 0 for big-endian.
    const int shift = currentByteOrder == 1 ? 8 * i : 8 * (3 - i);
    t[i] = static_cast<char>((u >> shift) & 0xFF);
  }
  t += 4;
}

unsigned int CharSetCvtUTF16::Get16(const unsigned char* s) const {
  return currentByteOrder == 1 ? s[0] | (s[1] << 8) : (s[0] << 8) | s[1];
}

unsigned int CharSetCvtUTF16::Get32(const unsigned char* s) const {
  unsigned int v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | s[currentByteOrder == 1 ? 3 - i : i];
  return v;
}

void CharSetCvtUTF16::FromUtf8(const char** source, const char* send, char** target, char* tend,
                               int unit) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*source);
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(send);
  char* t = *target;
  if (atStart && writeBom) {
    // The mark goes out with each call until a first character is through,
    // so a caller that retries into a bigger buffer still gets it.
    if (tend - t < unit + 1) {
      // Room for the mark alone is refused too: with unit 2, a 2-byte target stops here with
      // nothing written.
      lastError = PARTIALCHAR;
      return;
    }
    if (unit == 2)
      Put16(t, kBom);
    else
      Put32(t, kBom);
  }
  while (s < end) {
    const long room = tend - t;
    if (room < unit) {
      // An exactly full target ends the loop without an error; only a leftover too small for a
      // unit is reported.
      if (room > 0) lastError = PARTIALCHAR;
      break;
    }
    unsigned int c = *s;
    int n = 0;
    if (c >= 0x80) {
      n = bytesFromUTF8[c];
      if (s + n >= end) {
        lastError = PARTIALCHAR;
        break;
      }
      // A four-byte sequence becomes a surrogate pair of 4 bytes. Testing before any output keeps
      // the pair from being split.
      if (unit == 2 && n == 3 && room < 4) {
        lastError = PARTIALCHAR;
        break;
      }
      // High bytes with no followers are stray continuation bytes; 4 or 5 followers would be five-
      // and six-byte forms, which Unicode does not use.
      if (n == 0 || n == 4 || n == 5) {
        lastError = NOMAPPING;
        break;
      }
      c = 0;
      // The bytes are summed with their marker bits, which the offset then removes at once: C3 A9
      // gives 0x3169, less 0x3080 is 0xE9.
      for (int i = 0; i <= n; ++i) c = (c << 6) + s[i];
      c -= offsetsFromUTF8[n];
      // Leads F5-F7 (and malformed sequences) decode beyond Unicode; they
      // would otherwise turn into bogus surrogates.
      if (c > kMaxCodePoint) {
        lastError = NOMAPPING;
        break;
      }
    }
    s += n + 1;
    // A leading mark in the input is dropped, so with writeBom set the output does not get two.
    // Later U+FEFF is converted as a character.
    if (atStart && c == kBom) {
      atStart = 0;
      continue;
    }
    atStart = 0;
    Count(c);
    if (unit == 4) {
      Put32(t, c);
    } else if (c > 0xFFFF) {
      // 0xD7C0 is 0xD800 less 0x10000 >> 10, which folds the 0x10000 bias into one addition:
      // U+1F600 gives 0x7D + 0xD7C0 = 0xD83D, then 0xDE00.
      Put16(t, (c >> 10) + 0xD7C0);
      Put16(t, 0xDC00 | (c & 0x3FF));
    } else {
      Put16(t, c);
    }
  }
  *source = reinterpret_cast<const char*>(s);
  *target = t;
}

void CharSetCvtUTF16::ToUtf8(const char** source, const char* send, char** target, char* tend,
                             int unit) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*source);
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(send);
  char* t = *target;
  while (end - s >= unit && t < tend) {
    // Kept so that an error can put back the whole character, including both halves of a pair.
    const unsigned char* const start = s;
    unsigned int c = unit == 2 ? Get16(s) : Get32(s);
    s += unit;
    if (atStart) {
      atStart = 0;
      if (c == kBom) continue;
      if (c == (unit == 2 ? kSwappedBom16 : kSwappedBom32)) {
        // The flipped order holds for later calls as well, until IgnoreBOM restores the configured
        // one.
        currentByteOrder = !currentByteOrder;
        continue;
      }
    }
    if (unit == 2 && c >= 0xD800 && c <= 0xDBFF) {
      // The low half may arrive with the next buffer, so the high half is left unread.
      if (end - s < 2) {
        lastError = PARTIALCHAR;
        s = start;
        break;
      }
      const unsigned int low = Get16(s);
      if (low < 0xDC00 || low > 0xDFFF) {
        lastError = NOMAPPING;
        s = start;
        break;
      }
      s += 2;
      // The constant is (0xD800 << 10) + 0xDC00 - 0x10000, so D83D DE00 gives 0x1F600.
      c = (c << 10) + low - 0x35FDC00;
    }
    if (Rejected(c)) {
      lastError = NOMAPPING;
      s = start;
      break;
    }
    const int len = Utf8Length(c);
    if (tend - t < len) {
      lastError = PARTIALCHAR;
      s = start;
      break;
    }
    PutUtf8(t, c, len);
    Count(c);
  }
  // Reports a cut-off unit at the end of the input. The stops above rewind to at least one full
  // unit, so their error is not overwritten.
  if (end - s > 0 && end - s < unit && t < tend) lastError = PARTIALCHAR;
  *source = reinterpret_cast<const char*>(s);
  *target = t;
}

int CharSetCvtUTF816::Cvt(const char** source, const char* send, char** target, char* tend) {
  FromUtf8(source, send, target, tend, 2);
  return 0;
}
CharSetCvt* CharSetCvtUTF816::Clone() { return new CharSetCvtUTF816(byteOrder, writeBom); }
CharSetCvt* CharSetCvtUTF816::ReverseCvt() { return new CharSetCvtUTF168(byteOrder, writeBom); }

int CharSetCvtUTF168::Cvt(const char** source, const char* send, char** target, char* tend) {
  ToUtf8(source, send, target, tend, 2);
  return 0;
}
CharSetCvt* CharSetCvtUTF168::Clone() { return new CharSetCvtUTF168(byteOrder, writeBom); }
// ToUtf8 does not consult writeBom; the reader carries it so that its reverse writes the same
// form.
CharSetCvt* CharSetCvtUTF168::ReverseCvt() { return new CharSetCvtUTF816(byteOrder, writeBom); }

int CharSetCvtUTF832::Cvt(const char** source, const char* send, char** target, char* tend) {
  FromUtf8(source, send, target, tend, 4);
  return 0;
}
CharSetCvt* CharSetCvtUTF832::Clone() { return new CharSetCvtUTF832(byteOrder, writeBom); }
CharSetCvt* CharSetCvtUTF832::ReverseCvt() { return new CharSetCvtUTF328(byteOrder, writeBom); }

int CharSetCvtUTF328::Cvt(const char** source, const char* send, char** target, char* tend) {
  ToUtf8(source, send, target, tend, 4);
  return 0;
}
CharSetCvt* CharSetCvtUTF328::Clone() { return new CharSetCvtUTF328(byteOrder, writeBom); }
CharSetCvt* CharSetCvtUTF328::ReverseCvt() { return new CharSetCvtUTF832(byteOrder, writeBom); }

CharSetCvtUTF8UTF8::CharSetCvtUTF8UTF8(int dir, int flags)
    : direction(dir),
      checkFlags(flags),
      validator((flags & 2) && dir == -1 ? new CharSetUTF8Valid : nullptr) {}

CharSetCvtUTF8UTF8::~CharSetCvtUTF8UTF8() { delete validator; }

CharSetCvt* CharSetCvtUTF8UTF8::Clone() { return new CharSetCvtUTF8UTF8(direction, checkFlags); }

// Negating the direction turns writer into reader; the constructor then decides anew whether a
// validator is needed.
CharSetCvt* CharSetCvtUTF8UTF8::ReverseCvt() {
  return new CharSetCvtUTF8UTF8(-direction, checkFlags);
}

int CharSetCvtUTF8UTF8::Cvt(const char** source, const char* send, char** target, char* tend) {
  const char* s = *source;
  char* t = *target;
  if (atStart && s < send && static_cast<unsigned char>(*s) == kUtf8Bom[0]) {
    // Three bytes are needed to tell a mark from another character starting with EF, so a shorter
    // start waits with both pointers unchanged.
    if (send - s < 3) {
      lastError = PARTIALCHAR;
      return 0;
    }
    if (std::memcmp(s, kUtf8Bom, 3) == 0) s += 3;
  }
  if (atStart && (checkFlags & 1) && direction == 1) {
    // atStart stays set here, so the retry with a larger target still writes the mark.
    if (tend - t <= 2) {
      lastError = PARTIALCHAR;
      *source = s;
      return 0;
    }
    std::memcpy(t, kUtf8Bom, 3);
    t += 3;
  }
  atStart = 0;
  long len = send - s < tend - t ? send - s : tend - t;
  if (len < 0) len = 0;
  if (validator) {
    const char* lastStart = s;
    const int r = validator->Valid(s, static_cast<int>(len), &lastStart);
    // Only the part before lastStart is copied. The validator is reset because the next call
    // begins again at that character's first byte.
    if (r == 0 || r == 3) {
      lastError = r == 0 ? NOMAPPING : PARTIALCHAR;
      len = lastStart - s;
      validator->Reset();
    }
    // Counting after len is trimmed keeps bytes that will be offered again from being counted
    // twice.
    for (long i = 0; i < len; ++i)
      if (s[i] == '\n') ++currentLine;
  }
  // Without a validator the copy may end inside a character; the bytes pass unchanged, so the next
  // call simply continues.
  std::memcpy(t, s, static_cast<size_t>(len));
  *source = s + len;
  *target = t + len;
  return 0;
}
