/*
 * Converts double-byte code pages to and from UTF-8 through an index with one slot for each 16-bit
 * key. Towards UTF-8, Cvt forms a key of one or two bytes and encodes the code point found there,
 * moving source and target only past whole characters so that a stream can come in pieces. The
 * other way, CvtThroughTable runs the loop and the lambda supplies the code. Clone and ReverseCvt
 * tie together the two classes of each set.
 */
#include "support/charsetcp.h"

#include "support/charsetutf8.h"
#include "support/charstep.h"
#include "support/debug.h"

namespace {

const unsigned short kNoMap = 0xFFFD;
const unsigned short kUnknown = 0xFFFE;

}  // namespace

int CharSetCvtCptoUTF8::Cvt(const char** source, const char* send, char** target, char* tend) {
  // isDoubleByte is pure virtual in this class and cannot be called from its constructor, so the
  // lead bytes are asked for on the first call.
  if (!leadsKnown) {
    for (int b = 0; b < 256; ++b) leads[b] = isDoubleByte(b);
    leadsKnown = true;
  }
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*source);
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(send);
  char* t = *target;
  while (s < end && t < tend) {
    unsigned int key = *s;
    int len = 1;
    if (leads[key]) {
      // The lead byte stays unread, so the caller can pass it again together with its trail byte.
      if (s + 1 >= end) {
        lastError = PARTIALCHAR;
        break;
      }
      key = (key << 8) | s[1];
      len = 2;
    }
    if (key < 0x80) {
      *t++ = static_cast<char>(key);
      Count(key);
      ++s;
      continue;
    }
    // Bytes B0 A1 give key 0xB0A1; a slot without an entry holds 0xFFFD, DirectMap's filler, which
    // is kNoMap.
    const unsigned int v = index[key];
    if (v == kNoMap) {
      lastError = NOMAPPING;
      break;
    }
    const int n = Utf8Char::Length(v);
    // PARTIALCHAR here means too little room; s has not moved, so the character is converted again
    // on the next call.
    if (tend - t < n) {
      lastError = PARTIALCHAR;
      break;
    }
    Utf8Char::Put(t, v, n);
    Count(v);
    s += len;
  }
  *source = reinterpret_cast<const char*>(s);
  *target = t;
  return 0;
}

void CharSetCvtCptoUTF8::printmap(unsigned short from, unsigned short to, unsigned short back) {
  if (back == kUnknown)
    qxdebug.printf("%04x -> U+%04x -> unknown\n", from, to);
  else
    qxdebug.printf("%04x -> U+%04x -> %04x\n", from, to, back);
}

void CharSetCvtCptoUTF8::printmap(unsigned short from, unsigned short to) {
  qxdebug.printf("%04x -> U+%04x\n", from, to);
}

int CharSetCvtUTF8toCp::Cvt(const char** source, const char* send, char** target, char* tend) {
  return CvtThroughTable(source, send, target, tend, 0x80, [this](unsigned int c, unsigned char* out) {
    // Characters of up to three UTF-8 bytes stay below 0x10000, so the mask loses nothing.
    const unsigned int v = index[c & 0xFFFF];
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

void CharSetCvtUTF8toCp::printmap(unsigned short from, unsigned short to, unsigned short back) {
  if (back == kUnknown)
    qxdebug.printf("U+%04x -> %04x -> unknown\n", from, to);
  else
    qxdebug.printf("U+%04x -> %04x -> U+%04x\n", from, to, back);
}

void CharSetCvtUTF8toCp::printmap(unsigned short from, unsigned short to) {
  qxdebug.printf("U+%04x -> %04x\n", from, to);
}

CharSetCvt* CharSetCvtCp936toUTF8::Clone() { return new CharSetCvtCp936toUTF8; }
CharSetCvt* CharSetCvtCp936toUTF8::ReverseCvt() { return new CharSetCvtUTF8toCp936; }
CharStep* CharSetCvtCp936toUTF8::FromCharStep(char* position) { return new CharStepCN(position); }
CharSetCvt* CharSetCvtUTF8toCp936::Clone() { return new CharSetCvtUTF8toCp936; }
CharSetCvt* CharSetCvtUTF8toCp936::ReverseCvt() { return new CharSetCvtCp936toUTF8; }

CharSetCvt* CharSetCvtCp949toUTF8::Clone() { return new CharSetCvtCp949toUTF8; }
CharSetCvt* CharSetCvtCp949toUTF8::ReverseCvt() { return new CharSetCvtUTF8toCp949; }
CharStep* CharSetCvtCp949toUTF8::FromCharStep(char* position) { return new CharStepCP949(position); }
CharSetCvt* CharSetCvtUTF8toCp949::Clone() { return new CharSetCvtUTF8toCp949; }
CharSetCvt* CharSetCvtUTF8toCp949::ReverseCvt() { return new CharSetCvtCp949toUTF8; }

CharSetCvt* CharSetCvtCp950toUTF8::Clone() { return new CharSetCvtCp950toUTF8; }
CharSetCvt* CharSetCvtCp950toUTF8::ReverseCvt() { return new CharSetCvtUTF8toCp950; }
// CP950 text is stepped with the same class as CP936; CP949 has its own.
CharStep* CharSetCvtCp950toUTF8::FromCharStep(char* position) { return new CharStepCN(position); }
CharSetCvt* CharSetCvtUTF8toCp950::Clone() { return new CharSetCvtUTF8toCp950; }
CharSetCvt* CharSetCvtUTF8toCp950::ReverseCvt() { return new CharSetCvtCp950toUTF8; }
