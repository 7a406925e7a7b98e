/*
 * Describes character sets by number or name, picks the converter for a pair, and runs converters
 * over whole buffers. FindCvt turns two set numbers into an object whose virtual Cvt does the
 * work. CvtBuffer and FastLoop call that Cvt, read its stop position and lastError, and start over
 * from the first byte with a larger target when room ran out. DirectMap gives table converters an
 * index that the whole process shares and that is built under a lock.
 */
#include "support/charset.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "support/charstep.h"
#include "support/charsetcp.h"
#include "support/charsetjp.h"
#include "support/charsetsimple.h"
#include "support/charsetunicode.h"
#include "support/debug.h"

namespace {

struct CharSetRow {
  const char* name;
  bool unicode;
  int granularity;
};

// Row i describes the set with enum number i, and Lookup returns a row's position as the set, so a
// new row has to stand at its enum number.
const CharSetRow kCharSets[CharSetApi::kCharSetCount] = {
    {"none", false, 1},
    {"utf8", true, 1},
    {"iso8859-1", false, 1},
    {"utf16-nobom", true, 2},
    {"shiftjis", false, 1},
    {"eucjp", false, 1},
    {"winansi", false, 1},
    {"winoem", false, 1},
    {"macosroman", false, 1},
    {"iso8859-15", false, 1},
    {"iso8859-5", false, 1},
    {"koi8-r", false, 1},
    {"cp1251", false, 1},
    {"utf16le", true, 2},
    {"utf16be", true, 2},
    {"utf16le-bom", true, 2},
    {"utf16be-bom", true, 2},
    {"utf16", true, 2},
    {"utf8-bom", true, 1},
    {"utf32-nobom", true, 4},
    {"utf32le", true, 4},
    {"utf32be", true, 4},
    {"utf32le-bom", true, 4},
    {"utf32be-bom", true, 4},
    {"utf32", true, 4},
    {"utf8unchecked", true, 1},
    {"utf8unchecked-bom", true, 1},
    {"cp949", false, 1},
    {"cp936", false, 1},
    {"cp950", false, 1},
};

// The cast turns -1 (CSLOOKUP_ERROR) into a huge value, so the one comparison rejects numbers
// below 0 as well as those from 30 up.
inline const CharSetRow* Row(CharSetApi::CharSet cs) {
  const unsigned int n = static_cast<unsigned int>(cs);
  return n < static_cast<unsigned int>(CharSetApi::kCharSetCount) ? &kCharSets[n] : nullptr;
}

// Bytes of the longest character a stepper steps over.
const int kStepCopy = 6;

// Byte orders of the 16- and 32-bit forms as their converters take them.
const int kHost = -1;
const int kLittle = 1;
const int kBig = 0;

// The UTF-16 and UTF-32 rows: byte order and whether a mark is carried.
struct WideForm {
  int order;
  int bom;
};

// Each case pairs a UTF-16 number with the UTF-32 number of the same form, such as 13 and 20, both
// little-endian without a mark. The width is not reported: FindCvt tells it from the number. On
// false, f is left unset.
bool WideFormOf(int cs, WideForm* f) {
  switch (cs) {
    case 3: case 19: *f = {kHost, 0}; return true;
    case 13: case 20: *f = {kLittle, 0}; return true;
    case 14: case 21: *f = {kBig, 0}; return true;
    case 15: case 22: *f = {kLittle, 1}; return true;
    case 16: case 23: *f = {kBig, 1}; return true;
    case 17: case 24: *f = {kHost, 1}; return true;
    default: return false;
  }
}

// The table number of each single-byte set, or -1.
int SimpleMapOf(int cs) {
  switch (cs) {
    case CharSetApi::WIN_US_OEM: return 0;
    case CharSetApi::MACOS_ROMAN: return 1;
    case CharSetApi::ISO8859_15: return 2;
    case CharSetApi::ISO8859_5: return 3;
    case CharSetApi::KOI8_R: return 4;
    case CharSetApi::WIN_CP_1251: return 5;
    case CharSetApi::WIN_US_ANSI: return 6;
    default: return -1;
  }
}

}  // namespace

int GlobalCharSet::globCharSet = 0;

const char* CharSetApi::Name(CharSet cs) {
  const CharSetRow* r = Row(cs);
  return r ? r->name : nullptr;
}

// The name "none" gives NOCONV, which is 0, so a caller has to compare the result with
// CSLOOKUP_ERROR rather than test it for zero.
CharSetApi::CharSet CharSetApi::Lookup(const char* name) {
  if (!name) return CSLOOKUP_ERROR;
  for (int i = 0; i < kCharSetCount; ++i)
    if (std::strcmp(kCharSets[i].name, name) == 0) return static_cast<CharSet>(i);
  return CSLOOKUP_ERROR;
}

bool CharSetApi::isUnicode(CharSet cs) {
  const CharSetRow* r = Row(cs);
  return r && r->unicode;
}

int CharSetApi::Granularity(CharSet cs) {
  const CharSetRow* r = Row(cs);
  return r ? r->granularity : 0;
}

const signed char CharSetCvt::bytesFromUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

// Adding up the raw bytes, with a shift by 6 before each next one, leaves the marker bits in the
// sum; subtracting the entry for the number of continuation bytes removes them. For C3 A9 the sum
// is 0x3169, and less 0x3080 that is 0xE9.
const unsigned int CharSetCvt::offsetsFromUTF8[6] = {0x00000000, 0x00003080, 0x000E2080,
                                                     0x03C82080, 0xFA082080, 0x82082080};

CharSetCvt::~CharSetCvt() { delete[] fastBuffer; }

CharSetCvt* CharSetCvt::Clone() { return new CharSetCvt; }

CharSetCvt* CharSetCvt::ReverseCvt() { return Clone(); }

// Copies as much as both sides allow and sets no error, so input left over means only that the
// target was full.
int CharSetCvt::Cvt(const char** source, const char* send, char** target, char* tend) {
  const long in = send - *source;
  const long room = tend - *target;
  const long n = in < room ? in : room;
  if (n > 0) {
    std::memcpy(*target, *source, static_cast<size_t>(n));
    *source += n;
    *target += n;
  }
  return 0;
}

void CharSetCvt::printmap(unsigned short from, unsigned short to, unsigned short back) {
  if (back == 0xFFFE)
    qxdebug.printf("%04x -> %04x -> unknown\n", from, to);
  else
    qxdebug.printf("%04x -> %04x -> %04x\n", from, to, back);
}

void CharSetCvt::printmap(unsigned short from, unsigned short to) {
  qxdebug.printf("%04x -> %04x\n", from, to);
}

CharStep* CharSetCvt::FromCharStep(char* position) { return new CharStep(position); }

CharStep* CharSetCvtFromUTF8::FromCharStep(char* position) { return new CharStepUTF8(position); }

// Binary search over a table sorted by cfrom; if the key is present, its last entry stays within
// the n entries from base. With 5 entries and the key in entry 3, base moves to 2, then 3, stays
// there when entry 4 proves larger, and the final comparison confirms the match.
unsigned short CharSetCvt::MapThru(unsigned short key, const MapEnt* table, int count,
                                   unsigned short notFound) {
  if (count <= 0) return notFound;
  // Narrows to the last entry not above the key without a branch on the
  // comparison: the tables are large and their lookups unpredictable.
  const MapEnt* base = table;
  int n = count;
  while (n > 1) {
    const int half = n / 2;
    base = base[half].cfrom <= key ? base + half : base;
    n -= half;
  }
  return base->cfrom == key ? base->cto : notFound;
}

const unsigned short* CharSetCvt::DirectMap(const MapEnt* table, int count) {
  struct Built {
    const MapEnt* table;
    int count;
    unsigned short* index;
  };
  static std::mutex lock;
  // Converters may run while statics are destroyed: the indexes stay.
  static std::vector<Built>* built = new std::vector<Built>;
  // Held through the build as well, so two threads asking for the same table cannot both build it.
  std::lock_guard<std::mutex> hold(lock);
  for (const Built& b : *built)
    if (b.table == table && b.count == count) return b.index;
  const int keys = 0x10000;
  unsigned short* index = new unsigned short[keys];
  std::fill(index, index + keys, static_cast<unsigned short>(0xFFFD));
  // Of equal keys the binary search settles on the last: so does this.
  for (int i = 0; i < count; ++i) index[table[i].cfrom] = table[i].cto;
  built->push_back(Built{table, count, index});
  return index;
}

char* CharSetCvt::CvtBuffer(const char* data, int len, int* retlen) {
  if (len < 0 || len > INT_MAX / 2 - 2) return nullptr;
  // Rounds up to an even size: 5 bytes start with room for 6. Only empty input gives 0, and that
  // succeeds on the first pass, so the doubling below never works on 0.
  long n = (len + 1) & ~1;
  const char* lastStop = nullptr;
  for (;;) {
    char* buf = new char[n + 2];
    ResetErr();
    const char* s = data;
    char* t = buf;
    Cvt(&s, data + len, &t, buf + n);
    if (s >= data + len) {
      if (retlen) *retlen = static_cast<int>(t - buf);
      t[0] = t[1] = 0;
      return buf;
    }
    delete[] buf;
    if (LastErr() == NOMAPPING) return nullptr;
    // PARTIALCHAR can mean a full target or input that ends inside a character. A larger target
    // moves the stop only in the first case, so a second stop at the same byte is taken as cut-off
    // input.
    if (LastErr() == PARTIALCHAR) {
      if (s == lastStop) return nullptr;
      lastStop = s;
    }
    // Sizes stay within int, as the converters count in int.
    if (n > INT_MAX / 4) return nullptr;
    n *= 2;
  }
}

const char* CharSetCvt::FastCvt(const char* data, int len, int* retlen) {
  return FastLoop(data, len, retlen, false);
}

const char* CharSetCvt::FastCvtQues(const char* data, int len, int* retlen) {
  return FastLoop(data, len, retlen, true);
}

const char* CharSetCvt::FastLoop(const char* data, int len, int* retlen, bool ques) {
  if (len < 0 || len > INT_MAX / 2 - 2) return nullptr;
  // The buffer is kept between calls and replaced only when too small: 10 input bytes then get 22,
  // of which 20 are for output.
  if (fastBufferSize < len + 2) {
    fastBufferSize = 2 * len + 2;
    delete[] fastBuffer;
    fastBuffer = new char[fastBufferSize];
  }
  const char* const end = data + len;
  const char* lastStop = nullptr;
  for (;;) {
    ResetErr();
    const char* s = data;
    char* t = fastBuffer;
    char* const te = fastBuffer + fastBufferSize - 2;
    Cvt(&s, end, &t, te);
    if (ques) {
      bool substituted = false;
      // Each round puts one '?' for the character at s, steps over it and converts on. If the
      // target fills up first, NOMAPPING stays set with input left, and the whole pass is repeated
      // in a larger buffer.
      while (LastErr() == NOMAPPING && s < end && t < te) {
        *t++ = '?';
        // Steppers look ahead for a terminating NUL; the input has none, so
        // the character is stepped over in a terminated copy.
        char one[kStepCopy + 1] = {};
        const long avail = end - s < kStepCopy ? end - s : kStepCopy;
        std::memcpy(one, s, static_cast<size_t>(avail));
        CharStep* step = FromCharStep(one);
        const long skip = step->Next() - one;
        delete step;
        s = skip < end - s ? s + skip : end;
        substituted = true;
        // A Cvt that succeeds need not clear lastError; without this the loop could write another
        // '?' for a character that did convert.
        ResetErr();
        Cvt(&s, end, &t, te);
      }
      // The caller still learns that something had no mapping.
      if (substituted && LastErr() == NONE) lastError = NOMAPPING;
    }
    if (s >= end) {
      if (retlen) *retlen = static_cast<int>(t - fastBuffer);
      t[0] = t[1] = 0;
      return fastBuffer;
    }
    if (LastErr() == NOMAPPING && !ques) return nullptr;
    if (LastErr() == PARTIALCHAR) {
      // With more than 10 bytes of room left, the target is not taken as the reason: the input
      // ends inside a character.
      if (te > t + 10) return nullptr;
      if (s == lastStop) return nullptr;
      lastStop = s;
    }
    if (fastBufferSize > INT_MAX / 2) return nullptr;
    delete[] fastBuffer;
    fastBufferSize *= 2;
    fastBuffer = new char[fastBufferSize];
  }
}

// One side has to be UTF-8; ISO8859_1 to KOI8_R, for example, gives null.
CharSetCvt* CharSetCvt::FindCvt(CharSet from, CharSet to) {
  if (from == UTF_8 && to == UTF_8) return new CharSetCvtUTF8UTF8(1, 2);
  const bool toUtf8 = to == UTF_8;
  if (!toUtf8 && from != UTF_8) return nullptr;
  const int other = toUtf8 ? from : to;
  WideForm w;
  if (WideFormOf(other, &w)) {
    // UTF_32 is 19, the lowest of the 32-bit numbers, and the 16-bit ones are 3 and 13 to 17.
    if (other < UTF_32) {
      if (toUtf8) return new CharSetCvtUTF168(w.order, w.bom);
      return new CharSetCvtUTF816(w.order, w.bom);
    }
    if (toUtf8) return new CharSetCvtUTF328(w.order, w.bom);
    return new CharSetCvtUTF832(w.order, w.bom);
  }
  switch (other) {
    case UTF_8_BOM: return new CharSetCvtUTF8UTF8(toUtf8 ? -1 : 1, 3);
    // The base class copies bytes unchanged, so malformed UTF-8 passes through in both directions.
    case UTF_8_UNCHECKED: return new CharSetCvt;
    case UTF_8_UNCHECKED_BOM: return new CharSetCvtUTF8UTF8(toUtf8 ? -1 : 1, 1);
    case ISO8859_1:
      if (toUtf8) return new CharSetCvt8859_1toUTF8;
      return new CharSetCvtUTF8to8859_1;
    case SHIFTJIS:
      if (toUtf8) return new CharSetCvtShiftJistoUTF8;
      return new CharSetCvtUTF8toShiftJis;
    case EUCJP:
      if (toUtf8) return new CharSetCvtEUCJPtoUTF8;
      return new CharSetCvtUTF8toEUCJP;
    case CP936:
      if (toUtf8) return new CharSetCvtCp936toUTF8;
      return new CharSetCvtUTF8toCp936;
    case CP949:
      if (toUtf8) return new CharSetCvtCp949toUTF8;
      return new CharSetCvtUTF8toCp949;
    case CP950:
      if (toUtf8) return new CharSetCvtCp950toUTF8;
      return new CharSetCvtUTF8toCp950;
    default: {
      const int map = SimpleMapOf(other);
      if (map < 0) return nullptr;
      if (toUtf8) return new CharSetCvtSimpletoUTF8(map);
      return new CharSetCvtUTF8toSimple(map);
    }
  }
}
