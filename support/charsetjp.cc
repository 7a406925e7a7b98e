/*
 * Converts Shift-JIS and EUC-JP to and from UTF-8. Both decoders form a table key from the bytes
 * of one character, look it up, and for a code without an entry try the user-defined rows, which
 * are computed rather than stored. The encoders do the same in reverse inside the lambda given to
 * CvtThroughTable, so each user-row formula must stay the exact inverse of its counterpart. EUC-JP
 * has to fit several byte forms into one 16-bit key, and its decoder, its encoder and EucKeyText
 * depend on the same key layout.
 */
#include "support/charsetjp.h"

#include <cstdio>

#include "support/charsetutf8.h"
#include "support/charstep.h"
#include "support/debug.h"

namespace {

const unsigned short kNoMap = 0xFFFD;
const unsigned short kUnknown = 0xFFFE;

// The user-defined areas of both sets land on these private-use points.
const unsigned int kPrivateFirst = 0xE000;
// The range holds 1880 points, which is 10 rows of 188 in Shift-JIS and 20 rows of 94 in EUC-JP,
// so changing a row constant means changing this too.
const unsigned int kPrivateLast = 0xE757;

// Shift-JIS user rows 0xF0-0xF9 have 188 trail bytes 0x40-0xFC, less 0x7F.
const unsigned int kSjisUserLeadFirst = 0xF0;
const unsigned int kSjisUserLeadLast = 0xF9;
const unsigned int kSjisTrailsPerRow = 188;

// EUC-JP user rows 0xF5-0xFE of 94 cells, two-byte then three-byte form.
const unsigned int kEucUserRowFirst = 0xF5;
const unsigned int kEucUserRowLast = 0xFE;
const unsigned int kEucCells = 94;
const unsigned int kEucUserTwoByteCount = 940;
const unsigned char kEucSingleShift2 = 0x8E;  // half-width katakana follows
const unsigned char kEucSingleShift3 = 0x8F;  // a JIS X 0212 code follows
// Three-byte codes are keyed without these bits, which keeps them apart from two-byte keys: 8F B0
// A1 is keyed 0x3021, while B0 A1 is keyed 0xB0A1.
const unsigned int kEucHighBits = 0x8080;
const unsigned int kEucShift3LowestSmall = 0xFD;

// Writes one BMP code point; false (error 2 set by the caller) when the
// room left is too small.
inline bool PutChar(char*& t, char* tend, unsigned int v) {
  // The room is checked before the first byte is written, so no half character is left in the
  // target.
  const int n = Utf8Char::Length(v);
  if (tend - t < n) return false;
  Utf8Char::Put(t, v, n);
  return true;
}

}  // namespace

// --- Shift-JIS ---

int CharSetCvtShiftJistoUTF8::Cvt(const char** source, const char* send, char** target,
                                  char* tend) {
  // A function-local static is initialised once even with several threads, so later calls skip
  // DirectMap's lock and search.
  static const unsigned short* const index = DirectMap(ShiftJistoUCS2, MapCount);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*source);
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(send);
  char* t = *target;
  while (s < end && t < tend) {
    const unsigned int b = *s;
    unsigned int key = b;
    int len = 1;
    // 0xA1 to 0xDF are half-width katakana in one byte; the other bytes from 0x80 up take a trail
    // byte.
    if (b >= 0x80 && !(b >= 0xA1 && b <= 0xDF)) {
      if (s + 1 >= end) {
        lastError = PARTIALCHAR;
        break;
      }
      key = (b << 8) | s[1];
      len = 2;
    }
    unsigned int v = key;
    // Controls and the space stand for themselves; printable ASCII already goes through the table.
    if (key > 0x20) v = index[key];
    if (v == kNoMap) {
      const unsigned int trail = key & 0xFF;
      if (len == 2 && b >= kSjisUserLeadFirst && b <= kSjisUserLeadLast && trail >= 0x40 &&
          trail <= 0xFC && trail != 0x7F) {
        // F1 80 gives 0xE000 + 1 * 188 + 0x40, then one less because 0x7F is left out of the row:
        // 0xE0FB.
        v = kPrivateFirst + (b - kSjisUserLeadFirst) * kSjisTrailsPerRow + (trail - 0x40);
        if (trail >= 0x80) --v;
      } else {
        lastError = NOMAPPING;
        break;
      }
    }
    // Too little room is reported like a cut-off character; s still points at it, so nothing is
    // lost.
    if (!PutChar(t, tend, v)) {
      lastError = PARTIALCHAR;
      break;
    }
    Count(v);
    s += len;
  }
  *source = reinterpret_cast<const char*>(s);
  *target = t;
  return 0;
}

CharSetCvt* CharSetCvtShiftJistoUTF8::Clone() { return new CharSetCvtShiftJistoUTF8; }
CharSetCvt* CharSetCvtShiftJistoUTF8::ReverseCvt() { return new CharSetCvtUTF8toShiftJis; }
CharStep* CharSetCvtShiftJistoUTF8::FromCharStep(char* position) {
  return new CharStepShiftJis(position);
}

void CharSetCvtShiftJistoUTF8::printmap(unsigned short from, unsigned short to,
                                        unsigned short back) {
  if (back == kUnknown)
    qxdebug.printf("%04x -> U+%04x -> unknown\n", from, to);
  else
    qxdebug.printf("%04x -> U+%04x -> %04x\n", from, to, back);
}

void CharSetCvtShiftJistoUTF8::printmap(unsigned short from, unsigned short to) {
  qxdebug.printf("%04x -> U+%04x\n", from, to);
}

int CharSetCvtUTF8toShiftJis::Cvt(const char** source, const char* send, char** target,
                                  char* tend) {
  static const unsigned short* const index = DirectMap(UCS2toShiftJis, MapCount);
  return CvtThroughTable(source, send, target, tend, 0x80, [](unsigned int c, unsigned char* out) {
    unsigned int v = index[c & 0xFFFF];
    // The table comes first; the formula serves only the private-use points it lacks.
    if (v == kNoMap && c >= kPrivateFirst && c <= kPrivateLast) {
      const unsigned int h = c - kPrivateFirst;
      const unsigned int cell = h % kSjisTrailsPerRow;
      // Undoes the decoder's sum: 0xE0FB is offset 251, so row 1 and cell 63; cells past 62 skip
      // 0x7F, which gives 0xF180.
      v = ((kSjisUserLeadFirst + h / kSjisTrailsPerRow) << 8) | (0x40 + cell + (cell > 62 ? 1 : 0));
    }
    if (v == kNoMap) return 0;
    if (v <= 0xFF) {
      out[0] = static_cast<unsigned char>(v);
      return 1;
    }
    out[0] = static_cast<unsigned char>(v >> 8);
    out[1] = static_cast<unsigned char>(v & 0xFF);
    return 2;
  });
}

CharSetCvt* CharSetCvtUTF8toShiftJis::Clone() { return new CharSetCvtUTF8toShiftJis; }
CharSetCvt* CharSetCvtUTF8toShiftJis::ReverseCvt() { return new CharSetCvtShiftJistoUTF8; }

void CharSetCvtUTF8toShiftJis::printmap(unsigned short from, unsigned short to,
                                        unsigned short back) {
  if (back == kUnknown)
    qxdebug.printf("U+%04x -> %04x -> unknown\n", from, to);
  else
    qxdebug.printf("U+%04x -> %04x -> U+%04x\n", from, to, back);
}

void CharSetCvtUTF8toShiftJis::printmap(unsigned short from, unsigned short to) {
  qxdebug.printf("U+%04x -> %04x\n", from, to);
}

// --- EUC-JP ---

namespace {

// An EUC-JP table key as debug text, the way the bytes are written.
struct EucKeyText {
  char text[16];
  // Each form comes out six characters wide, so columns line up. Key 0xB1 shows as 8eb1 after two
  // spaces, and 0x3021 as 8fb0a1 once the high bits are put back.
  explicit EucKeyText(unsigned int key) {
    if (key < 0x80 || key >= 0x8000)
      std::snprintf(text, sizeof text, "%6x", key);
    else if (key < 0x100)
      std::snprintf(text, sizeof text, "  8e%2x", key);
    else
      std::snprintf(text, sizeof text, "8f%4x", key ^ kEucHighBits);
  }
};

}  // namespace

int CharSetCvtEUCJPtoUTF8::Cvt(const char** source, const char* send, char** target,
                               char* tend) {
  static const unsigned short* const index = DirectMap(EUCJPtoUCS2, MapCount);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*source);
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(send);
  char* t = *target;
  while (s < end && t < tend) {
    const unsigned int b = *s;
    unsigned int key = b;
    int len = 1;
    // Both shift bytes are also above 0x7F, so they must be tested before the general two-byte
    // case.
    if (b == kEucSingleShift2) {
      len = 2;
    } else if (b == kEucSingleShift3) {
      len = 3;
    } else if (b >= 0x7F) {
      len = 2;
    }
    // Checked before s[1] and s[2] are read below; the whole character waits for more input.
    if (end - s < len) {
      lastError = PARTIALCHAR;
      break;
    }
    bool threeByte = false;
    if (b == kEucSingleShift2) {
      // Only half-width katakana follow this shift; anything else would be
      // read as a character the bytes do not hold.
      key = s[1];
      if (key < 0xA1 || key > 0xDF) {
        lastError = NOMAPPING;
        break;
      }
    } else if (b == kEucSingleShift3) {
      const unsigned int code = (static_cast<unsigned int>(s[1]) << 8) | s[2];
      // Bytes below the high half would wrap onto a two-byte key or read as
      // a control; of the small keys only 0xFD-0xFF are written this way.
      if (code < kEucHighBits || code - kEucHighBits < kEucShift3LowestSmall) {
        lastError = NOMAPPING;
        break;
      }
      key = code - kEucHighBits;
      threeByte = true;
    } else if (len == 2) {
      key = (b << 8) | s[1];
    }
    unsigned int v = key;
    if (key > 0x20) v = index[key];
    if (v == kNoMap) {
      // With the high bits back, the two-byte and three-byte user rows can share one range test.
      const unsigned int code = threeByte ? key + kEucHighBits : key;
      const unsigned int first = code >> 8;
      const unsigned int second = code & 0xFF;
      if (b != kEucSingleShift2 && first >= kEucUserRowFirst && first <= kEucUserRowLast &&
          second >= 0xA1 && second <= 0xFE) {
        // F5 A1 gives 0xE000; 8F F5 A1 gives 0xE000 + 940, which is 0xE3AC, as the three-byte rows
        // follow the two-byte ones.
        v = kPrivateFirst + (first - kEucUserRowFirst) * kEucCells + (second - 0xA1) +
            (threeByte ? kEucUserTwoByteCount : 0);
      } else {
        lastError = NOMAPPING;
        break;
      }
    }
    if (!PutChar(t, tend, v)) {
      lastError = PARTIALCHAR;
      break;
    }
    Count(v);
    s += len;
  }
  *source = reinterpret_cast<const char*>(s);
  *target = t;
  return 0;
}

CharSetCvt* CharSetCvtEUCJPtoUTF8::Clone() { return new CharSetCvtEUCJPtoUTF8; }
CharSetCvt* CharSetCvtEUCJPtoUTF8::ReverseCvt() { return new CharSetCvtUTF8toEUCJP; }
CharStep* CharSetCvtEUCJPtoUTF8::FromCharStep(char* position) { return new CharStepEUCJP(position); }

void CharSetCvtEUCJPtoUTF8::printmap(unsigned short from, unsigned short to, unsigned short back) {
  const EucKeyText f(from);
  if (back == kUnknown) {
    qxdebug.printf("%s -> U+%04x -> unknown\n", f.text, to);
  } else {
    const EucKeyText k(back);
    qxdebug.printf("%s", f.text);
    qxdebug.printf(" -> U+%04x -> %s\n", to, k.text);
  }
}

void CharSetCvtEUCJPtoUTF8::printmap(unsigned short from, unsigned short to) {
  const EucKeyText f(from);
  qxdebug.printf("%s -> U+%04x\n", f.text, to);
}

int CharSetCvtUTF8toEUCJP::Cvt(const char** source, const char* send, char** target,
                               char* tend) {
  // Controls and the space pass as they are; the rest of ASCII goes
  // through the table.
  static const unsigned short* const index = DirectMap(UCS2toEUCJP, MapCount);
  return CvtThroughTable(source, send, target, tend, 0x21, [](unsigned int c, unsigned char* out) {
    unsigned int v = index[c & 0xFFFF];
    if (v == kNoMap && c >= kPrivateFirst && c <= kPrivateLast) {
      const unsigned int h = c - kPrivateFirst;
      const unsigned int row = h / kEucCells;
      const unsigned int cell = h % kEucCells;
      // Rows from 10 on become three-byte keys without the high bits: offset 940 is row 10, cell
      // 0, so 0x0A00 + 0x6B21 = 0x7521, written below as 8F F5 A1.
      v = row < 10 ? (row << 8) + cell + 0xF5A1 : (row << 8) + cell + 0x6B21;
    }
    if (v == kNoMap) return 0;
    // The tests run from small to large and depend on that order: 0xB1 has a zero high byte and
    // would be written in three bytes if the katakana test did not catch it first.
    if (v <= 0xA0) {
      out[0] = static_cast<unsigned char>(v);
      return 1;
    }
    if (v <= 0xDF) {
      out[0] = kEucSingleShift2;
      out[1] = static_cast<unsigned char>(v);
      return 2;
    }
    if ((v >> 8) <= 0xA0) {
      const unsigned int w = v + kEucHighBits;
      out[0] = kEucSingleShift3;
      out[1] = static_cast<unsigned char>(w >> 8);
      out[2] = static_cast<unsigned char>(w & 0xFF);
      return 3;
    }
    // What remains has a high byte above 0xA0 and is a two-byte code as it stands.
    out[0] = static_cast<unsigned char>(v >> 8);
    out[1] = static_cast<unsigned char>(v & 0xFF);
    return 2;
  });
}

CharSetCvt* CharSetCvtUTF8toEUCJP::Clone() { return new CharSetCvtUTF8toEUCJP; }
CharSetCvt* CharSetCvtUTF8toEUCJP::ReverseCvt() { return new CharSetCvtEUCJPtoUTF8; }

void CharSetCvtUTF8toEUCJP::printmap(unsigned short from, unsigned short to, unsigned short back) {
  // Here the target is the EUC-JP key, so it is the one spelled out as bytes; from and back are
  // code points.
  const EucKeyText k(to);
  if (back == kUnknown)
    qxdebug.printf("U+%04x -> %s -> unknown\n", from, k.text);
  else
    qxdebug.printf("U+%04x -> %s -> U+%04x\n", from, k.text, back);
}

void CharSetCvtUTF8toEUCJP::printmap(unsigned short from, unsigned short to) {
  const EucKeyText k(to);
  qxdebug.printf("U+%04x -> %s\n", from, k.text);
}
